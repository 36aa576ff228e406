#pragma once

#include "content/pattern/pattern.h"
#include "core/environment/bitmap.h"

/// Repeats a cell that is painted once, at the device's resolution or as near to it as the document's budget allows.
/// The gaps between cells are transparent.
class CPdfTilingPattern final : public CPdfPattern {
public:
    CPdfTilingPattern();

    /// Paints into the cell. Unexpected after the final piece or a failure; what was painted by then stays.
    TPdfError AppendData(TPdfBytes data, bool final) override;

    void ColorRow(const CPdfColorSpace* underlying, int32_t x, int32_t y, std::span<uint32_t> colors) const override;
    size_t CachedDataLen() const override { return sizeof(*this) + m_pixels.Size() * sizeof(uint32_t); }

private:
    struct TCellPainter;

    ~CPdfTilingPattern() override;

    TPdfError LoadEntries(const TPdfPatternContext& context, const CPdfDictionary& dictionary,
                          const CPdfMatrix& toDevice) override;
    TPdfError InitCell(const CPdfMatrix& toDevice, const CPdfRect& box, size_t pixelBudget);
    TPdfError BeginPainting(const TPdfPatternContext& context, const CPdfRect& box, const CPdfDictionary& resources);

    CPdfMatrix m_deviceToPattern;
    CPdfMatrix m_patternToCell;
    int32_t m_stepX = 0;  ///< In the cell's pixels.
    int32_t m_stepY = 0;
    bool m_isUncolored = false;

    CPdfVector<uint32_t> m_pixels;
    TPdfBitmap m_cell;
    std::unique_ptr<TCellPainter> m_painter;  ///< Until the content has ended.
};
