#pragma once

#include "core/containers/node_container.h"

#include <map>
#include <set>
#include <utility>

/// Values by unique keys, in key order: `for (const auto& [key, value] : map)`.
/// A key may be looked up by anything that compares with it, such as a string buffer by a view.
template <typename Key, typename Value, typename Less = std::less<>>
class CPdfMap : public CPdfNodeContainer<std::map<Key, Value, Less>> {
public:
    /// Adds the entry, or replaces the value of a key that is present.
    TPdfError SetEx(Key key, Value value)
    {
        return this->Allocating([&] { this->m_nodes.insert_or_assign(std::move(key), std::move(value)); });
    }

    /// The key's value, or null.
    template <typename Sought = Key>
    Value* Find(const Sought& key)
    {
        return const_cast<Value*>(std::as_const(*this).Find(key));
    }

    template <typename Sought = Key>
    const Value* Find(const Sought& key) const
    {
        const auto found = this->m_nodes.find(key);
        return found == this->end() ? nullptr : &found->second;
    }

    /// Points `value` at the key's value, which is made by default when the key is new.
    TPdfError FindOrAdd(Key key, Value*& value)
    {
        return this->Allocating([&] { value = &this->m_nodes[std::move(key)]; });
    }

    template <typename Sought = Key>
    bool Contains(const Sought& key) const
    {
        return this->m_nodes.contains(key);
    }

    /// False when the key was absent.
    template <typename Sought = Key>
    bool Remove(const Sought& key)
    {
        const auto found = this->m_nodes.find(key);
        if (found == this->end())
            return false;
        this->Erase(found);
        return true;
    }

    /// The first entry whose key is not below, and the first whose key is above, the given one.
    auto LowerBound(const Key& key) { return this->m_nodes.lower_bound(key); }
    auto LowerBound(const Key& key) const { return this->m_nodes.lower_bound(key); }
    auto UpperBound(const Key& key) { return this->m_nodes.upper_bound(key); }
    auto UpperBound(const Key& key) const { return this->m_nodes.upper_bound(key); }
};

/// Unique values in ascending order.
template <typename T, typename Less = std::less<>>
class CPdfSet : public CPdfNodeContainer<std::set<T, Less>> {
public:
    /// Changes nothing when an equal value is present.
    TPdfError Insert(T value)
    {
        return this->Allocating([&] { this->m_nodes.insert(std::move(value)); });
    }

    template <typename Sought = T>
    bool Contains(const Sought& value) const
    {
        return this->m_nodes.contains(value);
    }

    /// False when the value was absent.
    bool Remove(const T& value) { return this->m_nodes.erase(value) != 0; }

    auto LowerBound(const T& value) const { return this->m_nodes.lower_bound(value); }
    auto UpperBound(const T& value) const { return this->m_nodes.upper_bound(value); }
};
