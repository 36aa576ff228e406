#pragma once

#include "core/ref.h"

#include <span>

struct CPdfMatrix;

/// The pixels of an image whose decoder keeps them in a layout of its own (JPEG 2000).
/// Positions are in the image's full-resolution grid, whatever resolution was decoded, and are clamped to it.
/// Components are delivered on the scale 0 to 255. Once set up, any number of threads may read.
class IPdfSampleReader : public virtual IPdfRefObject {
public:
    /// What the image dictionary's colour space expects; no components when it has none.
    struct TImageColorSpace {
        uint32_t components = 0;
        bool isIndexed = false;  ///< Its samples are palette indexes, which must not be scaled.
    };

    /// `Image` is the image dictionary's own, which is used when it has as many components as the data.
    enum class TColorSpace { Image, DeviceGray, DeviceRGB, DeviceCMYK };

    /// Before IPdfImageData::Decode.
    virtual void SetImageColorSpace(TImageColorSpace colorSpace) = 0;

    /// After Decode: copies a least and a greatest sample for each component.
    /// Unexpected when there are fewer pairs than the data has components.
    virtual TPdfError SetColorKey(std::span<const int32_t> ranges) = 0;

    /// After Decode: the colour space of the pixels, and the number of components that each one delivers.
    virtual TColorSpace ColorSpace() const = 0;
    virtual uint32_t Components() const = 0;

    /// Stores Components() bytes and answers whether the colour key masks the pixel.
    /// Before Decode it stores nothing and answers true.
    virtual bool readPixel(int32_t x, int32_t y, uint8_t* components) const = 0;

    /// The same for the positions (xs[i], ys[i]), with the components interleaved. Unless `masked` is null it receives
    /// 1 or 0 for each pixel.
    virtual void ReadPixels(std::span<const int32_t> xs, std::span<const int32_t> ys, uint8_t* components,
                            uint8_t* masked) const = 0;

    /// The last component of the data, which serves as its soft mask; 0 before Decode.
    virtual uint8_t ReadAlpha(int32_t x, int32_t y) const = 0;

protected:
    ~IPdfSampleReader() = default;
};

/// The samples of an image. A matrix maps the image's unit square to device pixels.
class IPdfImageData : public virtual IPdfRefObject {
public:
    /// The most memory that decoding one image may take, for its samples and for the decoder's own records: a few
    /// kilobytes of stream can ask for any amount.
    static constexpr uint64_t kMaxDecodingBytes = uint64_t(1) << 30;

    /// Whether the resolution that was decoded is too low for this matrix. The stream must then be read again.
    virtual bool NeedReload(const CPdfMatrix& ctm) const = 0;

    /// Decodes, once, at the resolution that the matrix needs.
    virtual TPdfError Decode(const CPdfMatrix& ctm) = 0;

    /// Interleaved samples, top row first, each row padded to a whole byte. Null, 0 and 0 when there is a reader.
    virtual const uint8_t* Data() const = 0;
    virtual size_t Width() const = 0;
    virtual size_t Height() const = 0;

    /// The number of bytes at Data, or the memory that the reader takes.
    virtual size_t Size() const = 0;

    /// Null when the pixels are at Data.
    virtual IPdfSampleReader* Reader() = 0;

    /// Whether the decoder can decode the rows only as they are asked for, from the top down, and let go of those
    /// above; it does so when ReadDownward comes before Decode, and the rows will be read once.
    virtual bool CanReadDownward() const { return false; }
    virtual void ReadDownward() {}
    virtual bool IsReadDownward() const { return false; }

    /// When the data is read downward: makes the rows before `end` readable at Data, and lets go of those before
    /// `first`. Rows are asked for in order.
    virtual TPdfError ReadRows(size_t /*first*/, size_t /*end*/) { return TPdfError::None; }

    /// 0 when Data holds all the rows. Otherwise it holds the latest so many, a power of two, in turns: row y lies
    /// where row y % HeldRows() would. Read downward, the matrix given to Decode shows the image upright, and no call
    /// of ReadRows asks for more rows than a row of its pixels covers, and three.
    virtual size_t HeldRows() const { return 0; }

protected:
    ~IPdfImageData() = default;
};
