// Showing text, painting glyphs and the text clip.

#include "core/scope.h"
#include "fonts/font.h"
#include "raster/color_sources.h"
#include "raster/text_loader.h"

#include <algorithm>

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

// Only the first unit carries the code and the advance, so the advances reported for a string add
// up to the movement of the pen. A code with the text "ffi" and advance 9 gives f with 9, then f
// and i with code 0 and advance 0.
TPdfError ReportCode(IPdfTextLoader& loader, CPdfCodeTextCache& cache, CPdfFont& font, std::string_view bytes,
                     uint16_t code, double advance)
{
    constexpr size_t kMaxUnits = 255;
    char16_t units[kMaxUnits];
    std::u16string_view text;
    if (const TPdfError error = cache.Find(font, bytes, units, text); Failed(error)) {
        // After an error that is not fatal, the code itself stands in for the missing text.
        PDF_TRY(OnlyFatal(error));
        units[0] = code;
        text = {units, 1};
    }
    if (text.empty() || text[0] == 0)
        return loader.AddChar(kReplacementCharacter, code, advance);

    PDF_TRY(loader.AddChar(text[0], code, advance));
    for (const char16_t unit : text.substr(1))
        PDF_TRY(loader.AddChar(unit, 0, 0));
    return TPdfError::None;
}

const uint8_t* CoverageAt(const TPdfGlyphBitmap& glyph, int32_t x, int32_t y)
{
    // Offsets count from the glyph's own box, which may start at negative coordinates. With x0 =
    // -2, y0 = 5 and a stride of 8, pixel (1, 7) is byte 2 * 8 + 3 = 19.
    return glyph.coverage + (ptrdiff_t(y) - glyph.box.y0) * glyph.stride + (ptrdiff_t(x) - glyph.box.x0);
}

// An empty box is not treated specially and would stretch the result, so the caller must rule it
// out first.
TPdfPixelBox Union(const TPdfPixelBox& a, const TPdfPixelBox& b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace

void CPdfGraphics::TranslateTextMatrix(double tx, double ty)
{
    // The shift is given in text space and goes through the matrix first: with a = 2 and b = 0, a
    // tx of 5 adds 10 to e.
    CPdfMatrix& matrix = m_text.matrix;
    matrix.e += matrix.a * tx + matrix.c * ty;
    matrix.f += matrix.b * tx + matrix.d * ty;
}

TPdfError CPdfGraphics::ShowText(std::string_view bytes)
{
    // Counted before any exit, so that hidden strings and strings without a font keep their
    // numbers and the filter stays in step. The filter must be sorted for the binary search.
    ++m_textShowOrdinal;
    // A string that the filter leaves out is shown as hidden content is: it moves the pen and touches no pixel.
    const bool isHidden = m_isTextShowFiltered && !std::ranges::binary_search(m_textShowFilter, m_textShowOrdinal);
    const CPdfScopeExit restoreClipOnly([this, wasClipOnly = m_clipOnly] { m_clipOnly = wasClipOnly; });
    m_clipOnly |= isHidden;
    const CPdfGraphicsState& state = *m_state;
    CPdfFont* const font = state.GetFont();
    if (!font)
        return TPdfError::Unexpected;

    // The rules and bitmaps of Type 3 glyphs would grow if they were snapped to whole pixels.
    const CPdfScopeExit restore(
        [this, snapped = std::exchange(m_snapRectangles, false)] { m_snapRectangles = snapped; });

    const bool isHorizontal = font->IsHorizontal();
    IPdfTextLoader* const loader = m_textLoader;
    if (loader) {
        // Vertical writing is read as text turned by a quarter turn clockwise, its line the column's axis, which
        // runs down from the first glyph's top.
        const double height = (font->BoxAscent() - font->BoxDescent()) * state.fontSize;
        // Maps a line whose y runs from 0 at the descent to the full height at the ascent. For
        // ascent 0.8, descent -0.2 and size 10, horizontal text starts 2 below the baseline, while
        // vertical text spans -5 to 5 across the column.
        const CPdfMatrix toDescentLine =
            isHorizontal ? CPdfMatrix::Translation(0, font->BoxDescent() * state.fontSize + state.textRise)
                         : CPdfMatrix{0, -1, 1, 0, -height / 2, state.textRise};
        PDF_TRY(loader->BeginTextShow(toDescentLine * m_text.matrix * state.ctm, state, font->BoxAscent(),
                                      font->BoxDescent(), m_textShowOrdinal));
    }

    PDF_TRY(font->LoadGlyphs(bytes, *this));
    const double scale = isHorizontal ? state.horizontalScaling : 1;
    while (!bytes.empty()) {
        PDF_TRY(CheckCancelled());
        uint16_t code = 0;
        const std::string_view codeBytes = bytes.substr(0, font->NextCode(bytes, code));
        // A code of no bytes would never shorten the string, and the loop would not end.
        if (codeBytes.empty())
            return TPdfError::Unexpected;
        bytes.remove_prefix(codeBytes.size());

        double advance = 0;
        const TPdfError drawn = font->DrawGlyph(code, *this, advance);
        // In horizontal text a glyph that fails without a fatal error is passed over, and the pen
        // still moves by the spacing and whatever advance was set. In vertical text any error ends
        // the string.
        PDF_TRY(isHorizontal ? OnlyFatal(drawn) : drawn);
        advance += state.charSpacing * scale;
        // Word spacing belongs to the single byte 32 only; a two-byte code with the value 32 does
        // not get it.
        if (codeBytes == " ")
            advance += state.wordSpacing * scale;
        // Reported before the matrix moves on. Vertical advances are negative, as the pen goes
        // down, while the loader's line runs downwards, so -10 is reported as 10.
        if (loader && !m_clipOnly)
            PDF_TRY(ReportCode(*loader, m_codeTexts, *font, codeBytes, code, isHorizontal ? advance : -advance));
        TranslateTextMatrix(isHorizontal ? advance : 0, isHorizontal ? 0 : advance);
    }
    return TPdfError::None;
}

TPdfError CPdfGraphics::FillGlyph(const TPdfGlyphBitmap& glyph)
{
    return PaintGlyph(glyph, TPdfPaint::Fill);
}

TPdfError CPdfGraphics::StrokeGlyph(const TPdfGlyphBitmap& glyph)
{
    return PaintGlyph(glyph, TPdfPaint::Stroke);
}

// Patterns supply their colours run by run. A single colour takes the direct blend over the whole
// box where the compositor allows it, and otherwise also goes run by run.
TPdfError CPdfGraphics::PaintGlyph(const TPdfGlyphBitmap& glyph, TPdfPaint paint)
{
    const CPdfColorSpace& space = m_state->Color(paint).Space();
    if (space.IsPattern()) {
        const CPdfPatternColorSource pattern(*this, paint);
        CPdfRunSource source([&](TPdfPixelRun run) { pattern.PaintGlyphRun(run, CoverageAt(glyph, run.x, run.y)); });
        return FillRectDirect(glyph.box, source);
    }

    const uint32_t color = space.RGB();
    // The direct blend below does no clipping of its own, so the box must be cut to the clip here.
    const TPdfPixelBox box = glyph.box.Intersection(m_state->clipBox);
    if (box.IsEmpty() || PdfAlphaOf(color) == 0)
        return CheckCancelled();

    const CPdfCompositor compositor(*this, m_state->Alpha(paint));
    // The direct blend is given neither an opacity nor a mask, and one flag describes the backdrop
    // for the whole glyph, hence both conditions.
    if (compositor.IsPlain() && compositor.HasUniformBackdrop()) {
        PDF_TRY(CheckCancelled());
        // The row distance comes from the pointers because the rows of an in-place group are
        // further apart than its width.
        PdfBlendNormalGlyph(m_target.Row(box.y0) + box.x0, m_target.Row(1) - m_target.Row(0), size_t(box.Width()),
                            size_t(box.Height()), color, CoverageAt(glyph, box.x0, box.y0), glyph.stride,
                            compositor.HasOpaqueBackdrop());
        return TPdfError::None;
    }
    CPdfRunSource source([&](TPdfPixelRun run) {
        const uint8_t* const coverage = CoverageAt(glyph, run.x, run.y);
        compositor.Composite(run, color, coverage, coverage);
    });
    return FillRectDirect(box, source);
}

TPdfError CPdfGraphics::AddGlyphToTextClip(const TPdfGlyphBitmap& glyph)
{
    const TPdfPixelBox box = glyph.box.Intersection(m_state->clipBox);
    if (box.IsEmpty())
        return TPdfError::None;
    PDF_TRY(m_text.clipCoverage.SetSize(m_target.Pixels().size()));
    // Coverage outside clipBox is zero between text clips. The box therefore grows before the rows
    // are written, so that ResetTextClip also clears a glyph that was cancelled halfway. The test
    // for empty keeps a first glyph at 100 to 110 from giving a box of 0 to 110.
    m_text.clipBox = m_text.clipBox.IsEmpty() ? box : Union(m_text.clipBox, box);
    for (int32_t y = box.y0; y < box.y1; ++y) {
        PDF_TRY(CheckCancelled());
        uint8_t* const row = &m_text.clipCoverage[y * m_target.width + box.x0];
        std::transform(row, row + box.Width(), CoverageAt(glyph, box.x0, y), row, PdfAlphaUnion);
    }
    return TPdfError::None;
}

void CPdfGraphics::ResetTextClip()
{
    m_text.clips = false;
    // Clearing just the box that glyphs touched leaves the whole layer zero again without a pass
    // over the page.
    const TPdfPixelBox box = std::exchange(m_text.clipBox, {});
    for (int32_t y = box.y0; y < box.y1; ++y)
        std::fill_n(&m_text.clipCoverage[y * m_target.width + box.x0], box.Width(), 0);
}

TPdfError CPdfGraphics::ApplyTextClip()
{
    if (!m_text.clips)
        return TPdfError::None;
    // From here on every exit, errors included, drops the collected glyphs, so they cannot leak
    // into the next text clip.
    const CPdfScopeExit dropGlyphs([this] { ResetTextClip(); });
    // If no glyph left coverage, the text box is empty and so is the clip: nothing painted
    // afterwards shows.
    m_state->IntersectClipBox(m_text.clipBox);
    const TPdfPixelBox& box = m_state->clipBox;
    if (box.IsEmpty())
        return TPdfError::None;

    PDF_TRY(m_state->DetachClipMask());
    for (int32_t y = box.y0; y < box.y1; ++y) {
        PDF_TRY(CheckCancelled());
        uint8_t* const row = m_state->OwnClipMask().At(box.x0, y);
        // The new clip is the product of both coverages, so a pixel shut by either stays shut. The
        // box now lies within the text's box, where the layer is valid.
        std::transform(row, row + box.Width(), &m_text.clipCoverage[y * m_target.width + box.x0], row,
                       PdfMultiplyAlpha);
    }
    return TPdfError::None;
}
