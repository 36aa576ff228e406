#pragma once

#include "core/containers/list.h"
#include "core/containers/map.h"

/// Keeps values within a byte budget, and drops those that were used longest ago. It takes no lock.
template <typename Key, typename Value>
class CPdfLruCache {
public:
    explicit CPdfLruCache(size_t budget) : m_budget(budget) {}

    size_t Budget() const { return m_budget; }

    size_t Used() const { return m_used; }

    /// The key that was used longest ago. The cache must not be empty.
    const Key& Oldest() { return m_items.Last().key; }

    /// Null when the key is absent. The pointer is good until the cache changes.
    const Value* Find(const Key& key)
    {
        const TPosition* position = m_positions.Find(key);
        if (!position)
            return nullptr;
        m_items.MoveToFront(*position);
        return &(*position)->value;
    }

    /// Replaces the key's value. One that exceeds the budget is not kept.
    TPdfError Add(const Key& key, Value value, size_t size)
    {
        Remove(key);
        if (m_budget == 0 || size > m_budget)
            return TPdfError::None;
        while (size > m_budget - m_used)
            Remove(Oldest());

        PDF_TRY(m_items.AddFirst({key, std::move(value), size}));
        const TPdfError error = m_positions.SetEx(key, m_items.begin());
        if (Failed(error))
            m_items.RemoveFirst();
        else
            m_used += size;
        return error;
    }

    void Remove(Key key)
    {
        if (const TPosition* position = m_positions.Find(key)) {
            m_used -= (*position)->size;
            m_items.Erase(*position);
            m_positions.Remove(key);
        }
    }

    void Clear()
    {
        m_positions.Clear();
        m_items.Clear();
        m_used = 0;
    }

private:
    struct TItem {
        Key key;
        Value value;
        size_t size;
    };
    using TPosition = typename CPdfList<TItem>::TPosition;

    CPdfList<TItem> m_items;  ///< Most recently used first.
    CPdfMap<Key, TPosition> m_positions;
    size_t m_budget;
    size_t m_used = 0;
};
