/*
 * Lets an image that was drawn before be found again by what decides its pixels. KeyOf builds the
 * key, Find returns a stored part that is large enough, and Add stores a part or replaces the one
 * under the same key. The map compares borrowed and stored keys alike, so a lookup copies no
 * samples.
 */
#include "xps/image_cache.h"

#include <algorithm>
#include <tuple>

std::optional<CXpsImageCache::TKey> CXpsImageCache::KeyOf(CPdfObjectIdentifier id, const CPdfXObjectImage& image,
                                                          bool isKept, uint32_t color)
{
    const bool isStencil = image.IsImageMask();
    if (!isStencil && !isKept)
        return std::nullopt;
    const CPdfXObjectImage::TDecode decode =
        !isStencil || image.DecodeRanges().empty() ? CPdfXObjectImage::TDecode{} : image.DecodeRanges()[0];
    const bool isSampled = id.IsNull() && !isKept;
    // The colour loses its alpha, so 0x80FF0000 and 0xFFFF0000 share the key colour 0xFF0000.
    return TKey{id,
                isKept ? &image : nullptr,
                isStencil ? color & 0xFFFFFF : 0,
                image.Width(),
                image.Height(),
                decode,
                isSampled ? image.Samples() : TPdfBytes()};
}

bool CXpsImageCache::TLess::Before(const TKey& left, const TKey& right)
{
    const auto fields = [](const TKey& key) {
        return std::tuple(key.id, key.kept, key.color, key.width, key.height, key.decode.low, key.decode.high);
    };
    if (fields(left) != fields(right))
        return fields(left) < fields(right);
    return std::ranges::lexicographical_compare(left.samples, right.samples);
}

const CXpsImageCache::TImagePart* CXpsImageCache::Find(const TKey& key, size_t width, size_t height) const
{
    const TImagePart* part = m_parts.Find(key);
    return part && part->width >= width && part->height >= height ? part : nullptr;
}

TPdfError CXpsImageCache::Add(const TKey& key, TImagePart part)
{
    if (TImagePart* found = m_parts.Find(key)) {
        *found = std::move(part);
        return TPdfError::None;
    }
    // The count never passes the limit, so this subtraction cannot wrap.
    if (key.samples.size() > kMaxSampleBytes - m_sampleBytes)
        return TPdfError::None;
    // Retaining the image keeps its address from passing to another image while the key is stored.
    TStoredKey stored{key, {}, PdfRetain(key.kept)};
    PDF_TRY(stored.samples.Set(key.samples));
    // The bytes stay where they are when the vector moves into the map.
    stored.key.samples = {stored.samples.Data(), stored.samples.Size()};
    PDF_TRY(m_parts.SetEx(std::move(stored), std::move(part)));
    // Counted after the insertion, so a failed one uses up none of the limit.
    m_sampleBytes += key.samples.size();
    return TPdfError::None;
}
