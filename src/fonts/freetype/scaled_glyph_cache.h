#pragma once

#include "core/ref.h"
#include "fonts/freetype/scaled_glyph.h"

#include <array>

/// The scaled glyphs of one document. Threads find and add them without a lock, which works because nothing is ever
/// removed: when the cache is full, its owner starts another.
class CPdfScaledGlyphCache final : public CPdfRefObjectBase {
public:
    struct TKey {
        uint32_t glyph;                 ///< From NewGlyphNumber.
        std::array<int32_t, 4> matrix;  ///< Font units to pixels, in 16.16.
        std::array<int32_t, 7> pen{};   ///< For a stroked outline, what the stroke depends on; none for a filled one.

        bool operator==(const TKey&) const = default;
    };

    /// Tells a glyph from all others that use this cache.
    uint32_t NewGlyphNumber() { return m_glyphCount++; }

    /// Lent for the life of the cache; null when the glyph is not there.
    const CPdfScaledGlyph* Find(const TKey& key) const
    {
        for (TEntry* entry = m_buckets[BucketOf(key)].load(std::memory_order_acquire); entry; entry = entry->next) {
            if (entry->key == key)
                return &entry->glyph;
        }
        return nullptr;
    }

    TPdfError Add(const TKey& key, CPdfScaledGlyph glyph, const CPdfScaledGlyph*& result);
    bool IsFull() const { return m_bytes >= kByteBudget; }

private:
    static constexpr size_t kByteBudget = 16 << 20;
    static constexpr int kBucketBits = 12;

    struct TEntry {
        TKey key;
        TEntry* next;  ///< Owned.
        CPdfScaledGlyph glyph;
    };

    ~CPdfScaledGlyphCache() override;

    static size_t BucketOf(const TKey& key)
    {
        constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;
        uint64_t hash = key.glyph;
        for (const int32_t factor : key.matrix)
            hash = hash * kMultiplier + uint32_t(factor);
        for (const int32_t value : key.pen)
            hash = hash * kMultiplier + uint32_t(value);
        return hash * kMultiplier >> (64 - kBucketBits);
    }

    std::array<std::atomic<TEntry*>, 1 << kBucketBits> m_buckets{};
    std::atomic<size_t> m_bytes = 0;
    std::atomic<uint32_t> m_glyphCount = 0;
};
