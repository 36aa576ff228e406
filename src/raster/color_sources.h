#pragma once

#include "content/graphics_state.h"
#include "raster/compositor.h"

/// The state's fill or stroke colour, when that is not a pattern.
class CPdfSolidColorSource final : public CPdfPaintSource {
public:
    CPdfSolidColorSource(const CPdfGraphics& graphics, TPdfPaint paint);

    void PaintRow(int32_t y, std::span<const TPdfSpan> spans) override;

private:
    CPdfCompositor m_compositor;
    uint32_t m_color;
    uint8_t m_shape;
    uint8_t m_alpha;
};

/// The state's fill or stroke pattern.
class CPdfPatternColorSource final : public CPdfPaintSource {
public:
    CPdfPatternColorSource(const CPdfGraphics& graphics, TPdfPaint paint);

    void PaintRow(int32_t y, std::span<const TPdfSpan> spans) override;

    /// Through the coverage bytes of a glyph.
    void PaintGlyphRun(TPdfPixelRun run, const uint8_t* coverage) const;

private:
    void ReadColors(TPdfPixelRun run, uint32_t* colors) const;

    CPdfCompositor m_compositor;
    const CPdfColorSlot& m_color;
};

/// Stores an opaque colour in every pixel that is covered at all, whatever the state says.
class CPdfOpaqueColorSource final : public CPdfPaintSource {
public:
    CPdfOpaqueColorSource(const TPdfBitmap& target, uint32_t color) : m_target(target), m_color(color | kPdfAlphaBits)
    {}

    void PaintRow(int32_t y, std::span<const TPdfSpan> spans) override;

private:
    const TPdfBitmap& m_target;
    uint32_t m_color;
};

/// Inverts every pixel that is covered at all, whatever the state says. A transparent pixel gets the colour.
class CPdfInvertColorSource final : public CPdfPaintSource {
public:
    CPdfInvertColorSource(const TPdfBitmap& target, uint32_t color) : m_target(target), m_color(color) {}

    void PaintRow(int32_t y, std::span<const TPdfSpan> spans) override;

private:
    const TPdfBitmap& m_target;
    uint32_t m_color;
};

/// Multiplies the bytes of a clip mask inside a box by the coverage.
class CPdfClipMaskSource final : public CPdfPaintSource {
public:
    CPdfClipMaskSource(CPdfGraphicsState::CPdfAlphaBuffer& mask, const TPdfPixelBox& box)
        : m_mask(mask), m_box(box), m_nextRow(box.y0)
    {}

    void PaintRow(int32_t y, std::span<const TPdfSpan> spans) override;

    /// After the fill: hides the rows below the last one painted.
    void Finish() { HideRowsAbove(m_box.y1); }

private:
    void HideRowsAbove(int32_t y);

    CPdfGraphicsState::CPdfAlphaBuffer& m_mask;
    TPdfPixelBox m_box;
    int32_t m_nextRow;
};

/// Paints whole pixels through `paint(run)`.
template <typename Painter>
class CPdfRunSource final : public CPdfPaintSource {
public:
    explicit CPdfRunSource(Painter paint) : m_paint(paint) {}

    void PaintRow(int32_t y, std::span<const TPdfSpan> spans) override
    {
        for (const TPdfSpan& span : spans)
            PdfForEachRun(span.x0, span.x1, y, m_paint);
    }

private:
    Painter m_paint;
};

/// `value` scaled by the coverage of each pixel, or by full coverage when there is none.
const uint8_t* PdfScaleRun(uint8_t value, const uint16_t* coverage, int32_t count, TPdfRunBytes& buffer);

/// Scales the colours' alpha bytes by the coverage, if there is one.
void PdfScaleAlphas(std::span<uint32_t> colors, const uint16_t* coverage);
