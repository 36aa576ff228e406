#include "fonts/freetype/scaled_glyph_cache.h"

CPdfScaledGlyphCache::~CPdfScaledGlyphCache()
{
    for (TEntry* first : m_buckets) {
        for (std::unique_ptr<TEntry> entry(first); entry;)
            entry.reset(entry->next);
    }
}

/// Two threads may add one glyph at the same time; the entries are equal, and the older is never found again.
TPdfError CPdfScaledGlyphCache::Add(const TKey& key, CPdfScaledGlyph glyph, const CPdfScaledGlyph*& result)
{
    std::atomic<TEntry*>& bucket = m_buckets[BucketOf(key)];
    TEntry* entry = PdfMakeUnique<TEntry>(TEntry{key, bucket.load(), std::move(glyph)}).release();
    if (!entry)
        return TPdfError::NoMemory;
    m_bytes += entry->glyph.ByteSize();
    while (!bucket.compare_exchange_weak(entry->next, entry)) {
    }
    result = &entry->glyph;
    return TPdfError::None;
}
