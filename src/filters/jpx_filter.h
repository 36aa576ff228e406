#pragma once

#include "filters/filter.h"
#include "filters/image_data.h"
#include "filters/jpx_codec.h"

/// JPXDecode. It gives no bytes: the final Write reads the header, Decode decodes as many resolution levels as the
/// matrix needs, and the pixels are then read from the filter. An embedded ICC profile is ignored, and samples are not
/// converted between colour spaces.
class CPdfJPXFilter final : public CPdfFilter, public IPdfImageData, public IPdfSampleReader {
public:
    TPdfError Write(TPdfBytes data, bool final) override;
    TPdfError Read(TPdfBytes&) override { return TPdfError::Unexpected; }
    IPdfImageData* ImageData() override { return this; }

    bool NeedReload(const CPdfMatrix& ctm) const override;

    /// NotImplemented when no colour space fits the number of components.
    TPdfError Decode(const CPdfMatrix& ctm) override;
    const uint8_t* Data() const override { return nullptr; }
    size_t Width() const override { return 0; }
    size_t Height() const override { return 0; }
    size_t Size() const override { return m_input.Size() + m_codec.MemorySize() + m_bytes.Size(); }
    IPdfSampleReader* Reader() override { return this; }

    void SetImageColorSpace(TImageColorSpace colorSpace) override { m_imageColorSpace = colorSpace; }
    TPdfError SetColorKey(std::span<const int32_t> ranges) override;
    TColorSpace ColorSpace() const override { return m_colorSpace; }
    uint32_t Components() const override { return m_colorComponents; }
    bool readPixel(int32_t x, int32_t y, uint8_t* components) const override;
    void ReadPixels(std::span<const int32_t> xs, std::span<const int32_t> ys, uint8_t* components,
                    uint8_t* masked) const override;
    uint8_t ReadAlpha(int32_t x, int32_t y) const override;

private:
    uint32_t ChooseReduction(const CPdfMatrix& ctm) const;
    TPdfError ChooseColorSpace();
    TPdfError PackBytes();
    uint32_t SampleAt(size_t component, int32_t x, int32_t y) const;

    template <size_t Count>
    void ReadPlainPixels(std::span<const int32_t> xs, std::span<const int32_t> ys, uint8_t* components) const;

    CPdfByteVector m_input;
    CPdfJpxCodec m_codec;
    CPdfVector<TPdfJpxComponent> m_components;
    uint32_t m_reduction = 0;

    TImageColorSpace m_imageColorSpace;
    TColorSpace m_colorSpace = TColorSpace::Image;
    uint32_t m_colorComponents = 0;
    CPdfVector<int32_t> m_colorKey;

    /// When every component is of unsigned bytes on the image's own grid, the samples are kept here, interleaved, in a
    /// quarter of the codec's memory, and the components lend none.
    CPdfByteVector m_bytes;
};
