#pragma once

#include "content/xobject/xobject_image.h"
#include "core/containers/map.h"
#include "core/objects/object_identifier.h"

#include <string>

/// The stencil bitmaps that one page's export has handed to the application, so that a stencil drawn again, such as
/// the image of a Type 3 glyph shown many times, refers to the image part it was given the first time. A stencil's
/// bitmap does not depend on where it is drawn: its pixels follow from the image XObject, or from the samples of an
/// inline image with their size and decoding, and from the colour it paints in.
/// Keeps at most kMaxSampleBytes of inline samples; stencils beyond them are drawn each time. Belongs to the page's
/// graphics, on the thread of Encode.
class CXpsStencilCache {
public:
    static constexpr size_t kMaxSampleBytes = size_t(16) << 20;

    /// What decides a stencil's pixels; the samples are borrowed.
    struct TKey {
        CPdfObjectIdentifier id;  ///< Of an image XObject; null for an inline image, which its samples stand for.
        uint32_t color = 0;       ///< 0xRRGGBB.
        int32_t width = 0;
        int32_t height = 0;
        CPdfXObjectImage::TDecode decode;
        TPdfBytes samples;
    };

    struct TImagePart {
        std::string uri;
        size_t width = 0;
        size_t height = 0;
    };

    /// An image XObject's samples are left out, since its id stands for them.
    static TKey KeyOf(CPdfObjectIdentifier id, const CPdfXObjectImage& stencil, uint32_t color);

    /// Null for a stencil that has not been handed over.
    const TImagePart* Find(const TKey& key) const;

    /// Copies the samples, or keeps nothing once they would pass the limit.
    TPdfError Add(const TKey& key, TImagePart part);

private:
    /// A key that owns its samples.
    struct TStoredKey {
        TKey key;
        CPdfByteVector samples;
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
