#pragma once

#include "content/xobject/xobject_image.h"
#include "core/containers/map.h"
#include "core/objects/object_identifier.h"

#include <optional>
#include <string>

/// The images that one page's export has drawn itself and handed to the application, so that one drawn again refers
/// to the part it was given the first time: a stencil shown many times, such as the image of a Type 3 glyph, and the
/// inline image of a glyph procedure, which its font decodes once. Such a bitmap follows from the image alone and, for
/// a stencil, the colour it paints in: from the image XObject, from the inline image that its font keeps, or from the
/// samples of an inline stencil with their size and decoding. A part serves wherever it is at least as fine as the
/// drawing needs; a finer drawing replaces it.
/// Keeps at most kMaxSampleBytes of inline samples; stencils beyond them are drawn each time. Belongs to the page's
/// graphics, on the thread of Encode.
class CXpsImageCache {
public:
    static constexpr size_t kMaxSampleBytes = size_t(16) << 20;

    /// What decides an image's pixels; the samples are borrowed.
    struct TKey {
        CPdfObjectIdentifier id;                 ///< Of an image XObject.
        const CPdfXObjectImage* kept = nullptr;  ///< An inline image that its font keeps, which stands for its samples.
        uint32_t color = 0;                      ///< 0xRRGGBB, of a stencil.
        int32_t width = 0;
        int32_t height = 0;
        CPdfXObjectImage::TDecode decode;
        TPdfBytes samples;  ///< Of any other inline stencil.
    };

    struct TImagePart {
        std::string uri;
        size_t width = 0;
        size_t height = 0;
    };

    /// The key of a stencil, or of an image that its font keeps (`isKept`); none for any other image, whose pixels
    /// the cache cannot tell apart.
    static std::optional<TKey> KeyOf(CPdfObjectIdentifier id, const CPdfXObjectImage& image, bool isKept,
                                     uint32_t color);

    /// A part at least `width` × `height` pixels large; null when none has been handed over.
    const TImagePart* Find(const TKey& key, size_t width, size_t height) const;

    /// Copies the samples, or keeps nothing once they would pass the limit.
    TPdfError Add(const TKey& key, TImagePart part);

private:
    /// A key that owns its samples and its image.
    struct TStoredKey {
        TKey key;
        CPdfByteVector samples;
        CPdfAutoReleasePtr<const CPdfXObjectImage> kept;
    };

    struct TLess {
        using is_transparent = void;
        static const TKey& View(const TKey& key) { return key; }
        static const TKey& View(const TStoredKey& stored) { return stored.key; }
        bool operator()(const auto& left, const auto& right) const { return Before(View(left), View(right)); }
        static bool Before(const TKey& left, const TKey& right);
    };

    CPdfMap<TStoredKey, TImagePart, TLess> m_parts;
    size_t m_sampleBytes = 0;
};
