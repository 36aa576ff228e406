/*
 * Turns a stencil into a lookup key, orders keys by value, and stores image parts under keys that
 * own their samples.
 */
#include "xps/stencil_cache.h"

#include <algorithm>
#include <tuple>

CXpsStencilCache::TKey CXpsStencilCache::KeyOf(CPdfObjectIdentifier id, const CPdfXObjectImage& stencil, uint32_t color)
{
    const CPdfXObjectImage::TDecode decode =
        stencil.DecodeRanges().empty() ? CPdfXObjectImage::TDecode{} : stencil.DecodeRanges()[0];
    // The top byte of the colour is dropped, so 0xFF336699 and 0x80336699 share one entry.
    return {
        id, color & 0xFFFFFF, stencil.Width(), stencil.Height(), decode, id.IsNull() ? stencil.Samples() : TPdfBytes()};
}

bool CXpsStencilCache::TLess::Before(const TKey& left, const TKey& right)
{
    const auto fields = [](const TKey& key) {
        return std::tuple(key.id, key.color, key.width, key.height, key.decode.low, key.decode.high);
    };
    if (fields(left) != fields(right))
        return fields(left) < fields(right);
    // Bytes are compared last, and only between keys whose other fields all match.
    return std::ranges::lexicographical_compare(left.samples, right.samples);
}

const CXpsStencilCache::TImagePart* CXpsStencilCache::Find(const TKey& key) const
{
    return m_parts.Find(key);
}

TPdfError CXpsStencilCache::Add(const TKey& key, TImagePart part)
{
    // Subtracting cannot wrap, since the total never passes the limit; with 16,000,000 bytes held,
    // 777,216 still fit.
    if (key.samples.size() > kMaxSampleBytes - m_sampleBytes)
        return TPdfError::None;
    TStoredKey stored{key, {}};
    PDF_TRY(stored.samples.Set(key.samples));
    // The bytes stay where they are when the vector moves into the map.
    stored.key.samples = {stored.samples.Data(), stored.samples.Size()};
    PDF_TRY(m_parts.SetEx(std::move(stored), std::move(part)));
    // Counted only after the insertion succeeds, so a failure uses up no room.
    m_sampleBytes += key.samples.size();
    return TPdfError::None;
}
