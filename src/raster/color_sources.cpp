/*
 * Turns the covered spans of a row into pixels or mask bytes, in a different way for each paint
 * source. The solid and pattern sources cut the spans into runs, scale alpha by coverage and hand
 * the runs to a compositor, which applies the graphics state. The opaque and inverting sources
 * write to the bitmap directly and ignore partial coverage. The clip mask source changes a mask in
 * place and needs its rows from top to bottom, followed by Finish.
 */
#include "raster/color_sources.h"

const uint8_t* PdfScaleRun(uint8_t value, const uint16_t* coverage, int32_t count, TPdfRunBytes& buffer)
{
    // The shared run is returned by address, not copied, because the compositor recognizes a
    // factor of 1 by that pointer. Otherwise the result lies in the caller's buffer and lives as
    // long as that.
    if (!coverage && value == 255)
        return kPdfOpaqueRun.data();
    if (!coverage)
        std::fill_n(buffer.begin(), count, value);
    else
        std::transform(coverage, coverage + count, buffer.begin(),
                       [value](uint16_t c) { return PdfScaleByCoverage(value, c); });
    return buffer.data();
}

void PdfScaleAlphas(std::span<uint32_t> colors, const uint16_t* coverage)
{
    if (!coverage)
        return;
    for (uint32_t& color : colors)
        color = uint32_t(PdfScaleByCoverage(PdfAlphaOf(color), *coverage++)) << 24 | (color & kPdfColorBits);
}

CPdfSolidColorSource::CPdfSolidColorSource(const CPdfGraphics& graphics, TPdfPaint paint)
    : m_compositor(graphics, 255),
      m_color(graphics.State().Color(paint).Space().RGB()),
      m_alpha(graphics.State().Alpha(paint))
{
    const CPdfGraphicsState& state = graphics.State();
    // Where the soft mask misses the clip box entirely, its outside value holds for every pixel
    // that can be painted. It is folded into the alpha once, and this must happen before the shape
    // is taken from the alpha.
    if (state.SoftMask() && state.SoftMask()->Box().Intersection(state.clipBox).IsEmpty()) {
        m_alpha = PdfMultiplyAlpha(m_alpha, state.SoftMaskOutside());
        m_compositor.IgnoreSoftMask();
    }
    m_shape = state.alphaIsShape ? m_alpha : 255;
}

void CPdfSolidColorSource::PaintRow(int32_t y, std::span<const TPdfSpan> spans)
{
    if (PdfAlphaOf(m_color) == 0)
        return;  // The colorant None.
    // Without masks or blending to apply, the whole row is blended in one call. The spans must not
    // be empty here.
    if (m_compositor.IsPlain() && m_compositor.HasUniformBackdrop()) {
        m_compositor.PrefetchBelow(spans.front().x0, y);
        m_compositor.PrefetchBelow(spans.back().x0, y);
        PdfBlendNormalSpans(m_compositor.Pixels({0, y, 0}), spans, m_color, m_alpha, m_compositor.HasOpaqueBackdrop());
        return;
    }

    PdfForEachRun(y, spans, [this](TPdfPixelRun run, const uint16_t* coverage) {
        TPdfRunBytes shape;
        TPdfRunBytes opacity;
        m_compositor.Composite(run, m_color,
                               m_compositor.NeedsShape() ? PdfScaleRun(m_shape, coverage, run.count, shape) : nullptr,
                               PdfScaleRun(m_alpha, coverage, run.count, opacity));
    });
}

CPdfPatternColorSource::CPdfPatternColorSource(const CPdfGraphics& graphics, TPdfPaint paint)
    : m_compositor(graphics, graphics.State().Alpha(paint)), m_color(graphics.State().Color(paint))
{}

void CPdfPatternColorSource::ReadColors(TPdfPixelRun run, uint32_t* colors) const
{
    const CPdfColorSlot::TOffset offset = m_color.PatternOffset();
    m_color.Space().RGBRow(run.x + offset.x, run.y + offset.y, {colors, size_t(run.count)});
}

void CPdfPatternColorSource::PaintRow(int32_t y, std::span<const TPdfSpan> spans)
{
    PdfForEachRun(y, spans, [this](TPdfPixelRun run, const uint16_t* coverage) {
        uint32_t colors[kPdfMaxRun];
        ReadColors(run, colors);
        PdfScaleAlphas({colors, size_t(run.count)}, coverage);
        m_compositor.CompositeArgb(run, colors);
    });
}

void CPdfPatternColorSource::PaintGlyphRun(TPdfPixelRun run, const uint8_t* coverage) const
{
    uint32_t colors[kPdfMaxRun];
    TPdfRunBytes opacity;
    ReadColors(run, colors);
    // The coverage alone is the shape; the opacity also carries the pattern's own alpha.
    for (int32_t i = 0; i < run.count; ++i)
        opacity[i] = PdfMultiplyAlpha(PdfAlphaOf(colors[i]), coverage[i]);
    m_compositor.Composite(run, colors, coverage, opacity.data());
}

void CPdfOpaqueColorSource::PaintRow(int32_t y, std::span<const TPdfSpan> spans)
{
    for (const TPdfSpan& span : spans)
        std::fill(m_target.Row(y) + span.x0, m_target.Row(y) + span.x1, m_color);
}

void CPdfInvertColorSource::PaintRow(int32_t y, std::span<const TPdfSpan> spans)
{
    for (const TPdfSpan& span : spans) {
        for (uint32_t& pixel : std::span(m_target.Row(y) + span.x0, m_target.Row(y) + span.x1))
            pixel = PdfAlphaOf(pixel) == 0 ? m_color : ~(pixel & kPdfColorBits);
    }
}

void CPdfClipMaskSource::PaintRow(int32_t y, std::span<const TPdfSpan> spans)
{
    HideRowsAbove(y);
    ++m_nextRow;

    // Everything between the spans is cleared, so they must ascend. In a box from 10 to 20, a span
    // from 12 to 15 clears 10 and 11, scales 12 to 14 and clears 15 to 19.
    int32_t done = m_box.x0;
    for (const TPdfSpan& span : spans) {
        if (span.x0 > done)
            std::fill_n(m_mask.At(done, y), span.x0 - done, 0);
        if (const int32_t coverage = span.coverage; coverage != kPdfFullCoverage) {
            for (uint8_t& alpha : std::span(m_mask.At(span.x0, y), span.x1 - span.x0))
                alpha = PdfScaleByCoverage(alpha, coverage);
        }
        done = span.x1;
    }
    std::fill_n(m_mask.At(done, y), m_box.x1 - done, 0);
}

void CPdfClipMaskSource::HideRowsAbove(int32_t y)
{
    for (; m_nextRow < y; ++m_nextRow)
        std::fill_n(m_mask.At(m_box.x0, m_nextRow), m_box.Width(), 0);
}
