#pragma once

// The two forms of DCTDecode. Both give interleaved 8-bit grey, RGB or CMYK samples, the last not inverted, and follow
// the JPEG data's own markers, not the parameter ColorTransform. Data that cannot be decoded is Unexpected.

#include "filters/filter.h"
#include "filters/image_data.h"

class CPdfJpegDecoder;

/// Gives whole rows, at full size, as their bytes arrive.
class CPdfIncrementalDCTFilter final : public CPdfFilter {
public:
    CPdfIncrementalDCTFilter();

    TPdfError Init();
    TPdfError Write(TPdfBytes data, bool final) override;
    TPdfError Read(TPdfBytes& data) override;
    bool IsEndOfData() const override;
    bool CanDetectEndOfData() const override { return true; }

private:
    ~CPdfIncrementalDCTFilter() override;

    std::unique_ptr<CPdfJpegDecoder> m_decoder;
    CPdfByteVector m_rows;
};

/// Collects the stream and decodes it once: through Decode at 1/8 to 8/8 of its size, or through Read at full size.
/// The missing part of a truncated image is grey.
class CPdfCDTFilter final : public CPdfFilter, public IPdfImageData {
public:
    CPdfCDTFilter();

    /// Decode keeps the number of pixels below the budget, if a scale of 1/8 can.
    TPdfError Init(uint64_t pixelBudget);

    TPdfError Write(TPdfBytes data, bool final) override;
    TPdfError Read(TPdfBytes& data) override;
    IPdfImageData* ImageData() override { return this; }

    bool NeedReload(const CPdfMatrix& ctm) const override { return ChooseScale(ctm) > m_scale; }
    TPdfError Decode(const CPdfMatrix& ctm) override { return DecodeFor(&ctm); }
    const uint8_t* Data() const override { return m_pixels.Data(); }
    size_t Width() const override { return m_outputWidth; }
    size_t Height() const override { return m_outputHeight; }
    size_t Size() const override { return m_pixels.Size(); }
    IPdfSampleReader* Reader() override { return nullptr; }
    bool CanReadDownward() const override { return true; }
    void ReadDownward() override { m_isReadDownward = true; }
    bool IsReadDownward() const override { return m_isReadDownward; }
    TPdfError ReadRows(size_t first, size_t end) override;
    size_t HeldRows() const override { return m_heldRows; }

private:
    ~CPdfCDTFilter() override;

    int ChooseScale(const CPdfMatrix& ctm) const;

    /// At full size without a matrix.
    TPdfError DecodeFor(const CPdfMatrix* ctm);

    /// Holds the compressed bytes; null once they have been decoded.
    std::unique_ptr<CPdfJpegDecoder> m_decoder;
    bool m_expectsMoreData = true;
    uint64_t m_pixelBudget = 0;
    uint64_t m_imageWidth = 0;
    uint64_t m_imageHeight = 0;
    int m_scale;
    size_t m_outputWidth = 0;
    size_t m_outputHeight = 0;
    CPdfByteVector m_pixels;

    /// Read downward, the decoder goes on with the rows that are asked for; null once all are decoded.
    bool m_isReadDownward = false;
    std::unique_ptr<CPdfJpegDecoder> m_rowDecoder;
    size_t m_heldRows = 0;
};
