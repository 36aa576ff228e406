#pragma once

#include "content/color/color_space.h"
#include "core/containers/vector.h"
#include "core/geometry.h"
#include "core/objects/object_identifier.h"
#include "raster/pixel_box.h"

class CPdfDictionary;
class CPdfGraphics;
class CPdfResourceCache;

using CPdfPatternPtr = CPdfAutoReleasePtr<CPdfPattern>;

/// The content for which a pattern is loaded.
struct TPdfPatternContext {
    CPdfDocument& document;
    const CPdfMatrix& defaultMatrix;  ///< From that content's default space to the device.
    CPdfGraphics& graphics;
    CPdfResourceCache& cache;
};

/// Gives each device pixel a colour. It is placed for one default matrix. One thread uses it at a time.
class CPdfPattern : public CPdfRefObjectBase {
public:
    /// Loads a pattern resource, with its cell if it has one.
    static TPdfError Load(const TPdfPatternContext& context, CPdfObjectIdentifier id, CPdfPatternPtr& result);

    /// By PatternType; Unexpected for one other than 1 and 2. A tiling pattern then needs its content, and must get
    /// the last of it, or be released, while the context lasts.
    static TPdfError Create(const TPdfPatternContext& context, const CPdfDictionary& dictionary,
                            CPdfPatternPtr& result);

    /// The decoded bytes of the pattern's stream.
    virtual TPdfError AppendData(TPdfBytes, bool /*final*/) { return TPdfError::Unexpected; }

    /// The 0xAARRGGBB colours of the pixels from (x, y) to the right. `underlying`, which may be null, colours an
    /// uncoloured pattern.
    virtual void ColorRow(const CPdfColorSpace* underlying, int32_t x, int32_t y, std::span<uint32_t> colors) const = 0;
    uint32_t ColorAt(const CPdfColorSpace* underlying, int32_t x, int32_t y) const;

    /// Whether the pattern may also paint under this clip box, in the device pixels that it was placed for.
    virtual bool Covers(const TPdfPixelBox& /*clipBox*/) const { return true; }

    /// The bytes that keeping the pattern costs.
    virtual size_t CachedDataLen() const = 0;

protected:
    /// `toDevice` is the pattern's Matrix followed by the default matrix.
    virtual TPdfError LoadEntries(const TPdfPatternContext& context, const CPdfDictionary& dictionary,
                                  const CPdfMatrix& toDevice) = 0;
};
