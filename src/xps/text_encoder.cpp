#include "xps/text_encoder.h"

#include "content/color/color_space.h"
#include "core/scope.h"
#include "fonts/type0_font.h"
#include "fonts/type3_font.h"
#include "xps/glyph_outline.h"
#include "xps/numbers.h"

#include <cmath>

namespace {

constexpr size_t kMaxUnits = 255;

enum class TPaint { None, Fill, Stroke, Raster };

/// What a text rendering mode asks of markup. Stroking and clipping are left to the rasterizer.
TPaint PaintOf(int32_t mode)
{
    switch (mode) {
    case 1: return TPaint::Stroke;
    case 3: return TPaint::None;
    case 4:
    case 5:
    case 6:
    case 7: return TPaint::Raster;
    default: return TPaint::Fill;
    }
}

/// Markup must stay well-formed: a lone surrogate and the two non-characters cannot stand in it.
bool IsWritable(char16_t unit)
{
    return !(unit >= 0xD800 && unit <= 0xDFFF) && unit != 0xFFFE && unit != 0xFFFF;
}

void AppendUtf8(std::string& text, char16_t unit)
{
    if (unit < 0x80) {
        text += char(unit);
    } else if (unit < 0x800) {
        text += char(0xC0 | unit >> 6);
        text += char(0x80 | (unit & 0x3F));
    } else {
        text += char(0xE0 | unit >> 12);
        text += char(0x80 | (unit >> 6 & 0x3F));
        text += char(0x80 | (unit & 0x3F));
    }
}

}  // namespace

CPdfFreeTypeFont* CXpsTextEncoder::GlyphFont() const
{
    CPdfFont* font = m_graphics.State().font;
    switch (font->FontType()) {
    case CPdfFont::TFontType::Type0: return &static_cast<CPdfType0Font*>(font)->Descendant();
    case CPdfFont::TFontType::Simple:
    case CPdfFont::TFontType::CID: return static_cast<CPdfFreeTypeFont*>(font);
    default: return nullptr;
    }
}

double CXpsTextEncoder::SpacingOf(std::string_view code) const
{
    const TXpsState& state = m_graphics.State();
    return state.charSpacing + (code == " " ? state.wordSpacing : 0);
}

TPdfError CXpsTextEncoder::AddText(std::string_view bytes)
{
    if (bytes.empty() || !m_graphics.State().font)
        return TPdfError::None;
    PDF_TRY(TryToEmbedFont());
    if (!m_fontUri)
        return EncodeGlyphSequence(bytes);

    const CPdfMatrix start = m_graphics.TextMatrix();
    const std::string indices = m_indices, text = m_text;
    const double pending = m_pendingAdvance;
    PDF_TRY(OnlyFatal(EncodeChars(bytes)));
    if (m_fontUri)
        return TPdfError::None;

    // The run gives up its Glyphs form: what the earlier strings collected is written, and this string and the rest
    // of the run become outlines from where the string began.
    m_indices = indices;
    m_text = text;
    m_pendingAdvance = pending;
    m_graphics.TextMatrix() = start;
    PDF_TRY(Flush());
    m_fontUri.reset();
    return EncodeGlyphSequence(bytes);
}

TPdfError CXpsTextEncoder::TryToEmbedFont()
{
    if (!m_isLookupPending)
        return TPdfError::None;
    m_isLookupPending = false;
    const TXpsState& state = m_graphics.State();
    const CPdfFont::TFontType type = state.font->FontType();
    if (type == CPdfFont::TFontType::Type3)
        return TPdfError::None;
    CPdfFreeTypeFont* font = GlyphFont();
    if (!font)
        return TPdfError::Unexpected;
    m_programId = font->ProgramId();
    if ((state.renderingMode != 0 && state.renderingMode != 3) || font->IsEmbedded() || !m_graphics.CanPaint() ||
        HasFlag(font->Descriptor().Flags(), CPdfFontDescriptor::EFlags::Symbolic))
        return TPdfError::None;

    m_runOrigin = m_graphics.TextMatrix();
    return m_graphics.Output().Call([&] {
        const PDF::FontDescriptor descriptor(font->Descriptor());
        if (const auto uri = m_graphics.Output().Resources().FindFont(descriptor, font->CIDFontId()))
            m_fontUri = uri->ToString();
    });
}

/// Fails, for the caller to fall back to outlines, where XPS advance widths cannot say what the text does.
TPdfError CXpsTextEncoder::EncodeChars(std::string_view bytes)
{
    CPdfFont& font = *m_graphics.State().font;
    CPdfFreeTypeFont& glyphs = *GlyphFont();
    const TXpsState& state = m_graphics.State();
    if (!font.IsHorizontal() || m_pendingAdvance < 0 || state.charSpacing < 0 || state.wordSpacing < 0) {
        m_fontUri.reset();
        return TPdfError::None;
    }
    uint16_t code = 0;
    for (size_t length; (length = font.NextCode(bytes, code)) != 0; bytes.remove_prefix(length)) {
        const std::string_view codeBytes = bytes.substr(0, length);
        std::array<char16_t, kMaxUnits> units;
        size_t count = 0;
        if (Failed(font.ToUnicode(codeBytes, units, count)) || count != 1 || !IsWritable(units[0])) {
            m_fontUri.reset();
            return TPdfError::None;
        }
        if (units[0] < u' ')
            continue;  // Control codes add no text and do not advance.

        if (!m_text.empty()) {
            if (!m_indices.empty())
                m_indices += ";";
            m_indices += "," + XpsGeneral(m_pendingAdvance * 100);
        }
        if (units[0] == u'{' && m_text.empty())
            m_text = "{}{";
        else
            AppendUtf8(m_text, units[0]);

        double width = 1;
        if (const auto given = glyphs.GetWidth(code)) {
            width = *given;
        } else {
            const TPdfGlyph* glyph = nullptr;
            PDF_TRY(OnlyFatal(glyphs.GetCachedGlyph(code, glyph)));
            if (glyph)
                width = glyph->advance;
        }
        const double spacing = SpacingOf(codeBytes);
        m_graphics.TextMatrix() =
            CPdfMatrix::Translation((state.fontSize * width + spacing) * state.horizontalScaling / 100, 0) *
            m_graphics.TextMatrix();
        // The entry follows the text matrix, in ems of the run's size.
        m_pendingAdvance = width + (state.fontSize != 0 ? spacing / state.fontSize : 0);
    }
    return TPdfError::None;
}

void CXpsTextEncoder::AddSpace(double thousandths)
{
    const TXpsState& state = m_graphics.State();
    if (!state.font)
        return;
    const double n = thousandths / 1000;
    m_pendingAdvance -= n;
    const CPdfMatrix move = state.font->IsHorizontal()
                                ? CPdfMatrix::Translation(-state.horizontalScaling / 100 * state.fontSize * n, 0)
                                : CPdfMatrix::Translation(0, -state.fontSize * n);
    m_graphics.TextMatrix() = move * m_graphics.TextMatrix();
}

TPdfError CXpsTextEncoder::Flush()
{
    if (!m_fontUri || (m_indices.empty() && m_text.empty()))
        return TPdfError::None;
    const TXpsState& state = m_graphics.State();
    const CPdfMatrix placement =
        CPdfMatrix{state.horizontalScaling * state.fontSize / 100, 0, 0, -state.fontSize, 0, state.textRise} *
        m_runOrigin * state.ctm;
    const TPaint paint = PaintOf(state.renderingMode);
    if (paint == TPaint::Stroke || (paint == TPaint::Fill && !state.fillSpace) || state.renderingMode == 2)
        return m_graphics.SuppressDrawing();
    if (paint != TPaint::Fill)
        return TPdfError::None;

    CXpsOutput& output = m_graphics.Output();
    PDF_TRY(output.Start("Glyphs"));
    PDF_TRY(output.Attribute("OriginX", "0"));
    PDF_TRY(output.Attribute("OriginY", "0"));
    PDF_TRY(output.Attribute("FontRenderingEmSize", "1"));
    PDF_TRY(output.Attribute("RenderTransform", CXpsGraphics::EncodeMatrix(placement)));
    PDF_TRY(output.Attribute("FontUri", *m_fontUri));
    if (!m_indices.empty())
        PDF_TRY(output.Attribute("Indices", m_indices));
    PDF_TRY(output.Attribute("UnicodeString", m_text));
    PDF_TRY(output.Attribute("Fill", CXpsGraphics::EncodeColor(state.fillAlpha, state.fillSpace.get())));
    return output.End();
}

TPdfError CXpsTextEncoder::EncodeGlyphSequence(std::string_view bytes)
{
    CPdfFont& font = *m_graphics.State().font;
    CPdfFreeTypeFont* glyphs = GlyphFont();
    uint16_t code = 0;
    for (size_t length; (length = font.NextCode(bytes, code)) != 0; bytes.remove_prefix(length)) {
        double advance = 0;
        PDF_TRY(glyphs ? EncodeGlyph(*glyphs, code, advance) : EncodeType3Glyph(code, advance));
        const TXpsState& state = m_graphics.State();
        const double spacing = SpacingOf(bytes.substr(0, length));
        const CPdfMatrix move =
            font.IsHorizontal()
                ? CPdfMatrix::Translation((state.fontSize * advance + spacing) * state.horizontalScaling / 100, 0)
                : CPdfMatrix::Translation(0, state.fontSize * advance + spacing);
        m_graphics.TextMatrix() = move * m_graphics.TextMatrix();
    }
    return TPdfError::None;
}

TPdfError CXpsTextEncoder::EncodeGlyph(CPdfFreeTypeFont& font, uint16_t code, double& advance)
{
    const TPdfGlyph* glyph = nullptr;
    const TPdfError found = font.GetCachedGlyph(code, glyph);
    PDF_TRY(OnlyFatal(found));
    // A glyph that cannot be read is drawn as nothing and still advances by its width, as on screen, so that what
    // follows it stays in place and is written.
    if (Failed(found)) {
        advance = font.GetWidth(code).value_or(0);
        return TPdfError::None;
    }
    advance = 0;
    if (!glyph)
        return TPdfError::None;
    advance = font.GetWidth(code).value_or(glyph->advance);

    const TXpsState& state = m_graphics.State();
    const TPaint paint = PaintOf(state.renderingMode);
    if (paint == TPaint::None || !m_graphics.CanPaint() || glyph->isBlank)
        return TPdfError::None;
    if (paint == TPaint::Raster || paint == TPaint::Stroke || (paint == TPaint::Fill && !state.fillSpace))
        PDF_TRY(m_graphics.SuppressDrawing());
    if (paint == TPaint::Raster || (paint == TPaint::Fill && !state.fillSpace) ||
        (paint == TPaint::Stroke && !state.strokeSpace))
        return TPdfError::None;

    CXpsOutput& output = m_graphics.Output();
    const std::string key = GlyphKey(*glyph);
    bool isShared = false;
    if (!key.empty())
        PDF_TRY(output.Call([&] { isShared = output.Resources().ContainsResource(key); }));
    std::string data;
    if (!isShared) {
        // An outline that cannot be written is left to the raster fragments.
        if (Failed(XpsEncodeGlyphOutline(*glyph->outline, glyph->face->UnitsPerEm(), data)))
            return m_graphics.SuppressDrawing();
        if (data.empty())
            return TPdfError::None;
        if (!key.empty())
            PDF_TRY(output.Call([&] { isShared = output.Resources().AddGlyphOutline(key, data); }));
    }
    if (isShared)
        data = "{StaticResource " + key + "}";
    else
        data.insert(0, "F1 ");  // Contours of a glyph may overlap, and fill by the nonzero rule.

    CPdfMatrix placement =
        CPdfMatrix{state.horizontalScaling * state.fontSize / 100, 0, 0, state.fontSize, 0, state.textRise} *
        m_graphics.TextMatrix() * state.ctm;
    if (!font.IsHorizontal() && font.FontType() == CPdfFont::TFontType::CID) {
        const CPdfCIDFont::TMetrics metrics = static_cast<CPdfCIDFont&>(font).GetMetrics(code);
        placement = CPdfMatrix::Translation(-metrics.vx / 1000, -metrics.vy / 1000) * placement;
    }
    PDF_TRY(output.Start("Path"));
    PDF_TRY(output.Attribute("RenderTransform", CXpsGraphics::EncodeMatrix(placement)));
    if (paint == TPaint::Fill)
        PDF_TRY(output.Attribute("Fill", CXpsGraphics::EncodeColor(state.fillAlpha, state.fillSpace.get())));
    else
        PDF_TRY(output.Attribute("Stroke", CXpsGraphics::EncodeColor(state.strokeAlpha, state.strokeSpace.get())));
    // Filled and stroked text, often a bold face made from a regular one: the line width is measured in user space,
    // and the outline in ems of the text space.
    const CPdfMatrix text = CPdfMatrix{state.horizontalScaling * state.fontSize / 100, 0, 0, state.fontSize, 0, 0} *
                            m_graphics.TextMatrix();
    const double ems = (std::hypot(text.a, text.b) + std::hypot(text.c, text.d)) / 2;
    if (state.renderingMode == 2 && state.strokeSpace && state.lineWidth > 0 && ems > 0) {
        PDF_TRY(output.Attribute("Stroke", CXpsGraphics::EncodeColor(state.strokeAlpha, state.strokeSpace.get())));
        PDF_TRY(output.Attribute("StrokeThickness", XpsGeneral(state.lineWidth / ems)));
    }
    PDF_TRY(output.Attribute("Data", data));
    return output.End();
}

std::string CXpsTextEncoder::GlyphKey(const TPdfGlyph& glyph) const
{
    // A glyph of an installed face, which a font without a program of its own draws, or a font whose program lacks
    // the character, is named by the face, whose outlines are the same for every font that draws with it.
    if (glyph.face->Program().empty())
        return "S" + std::to_string(glyph.face->Serial()) + "_" + std::to_string(glyph.index);
    if (m_programId.IsNull())
        return {};
    return "F" + std::to_string(m_programId.number) + "_" + std::to_string(m_programId.generation) + "_" +
           std::to_string(glyph.index);
}

TPdfError CXpsTextEncoder::EncodeType3Glyph(uint16_t code, double& advance)
{
    auto& font = static_cast<CPdfType3Font&>(*m_graphics.State().font);
    advance = font.HAdvance(code);
    if (PaintOf(m_graphics.State().renderingMode) == TPaint::None || !m_graphics.CanPaint())
        return TPdfError::None;

    // A glyph that shows its own font, directly or not, stops at the depth limit.
    TPdfDrawingRecord& record = m_graphics.DrawingRecord();
    const CPdfNestingScope nesting(record, {});
    const CPdfNestingGuard glyphNesting(record.glyphDepth, CPdfType3Font::kMaxGlyphDepth);
    TPdfBytes procedure;
    PDF_TRY(OnlyFatal(font.LoadProcedure(code, procedure)));
    if (procedure.empty() || nesting.IsRefused() || glyphNesting.IsTooDeep())
        return TPdfError::None;

    const size_t depth = m_graphics.SavedStates();
    PDF_TRY(m_graphics.SaveState());
    const TXpsState& state = m_graphics.State();
    m_graphics.ConcatenateCTM(m_graphics.TextMatrix());
    m_graphics.ConcatenateCTM(
        {state.horizontalScaling * state.fontSize / 100, 0, 0, state.fontSize, 0, state.textRise});
    m_graphics.ConcatenateCTM(font.FontMatrix());
    const CPdfMatrix textMatrix = m_graphics.TextMatrix(), lineMatrix = m_graphics.TextLineMatrix();
    TPdfError result;
    {
        CXpsCharProcOperatorExecutor executor(m_executor.Document(), m_graphics, font, code, procedure);
        executor.SetResources(font.Resources());
        executor.SetDefaultMatrix(font.FontMatrix());
        result = executor.Exec(procedure, true);
    }
    m_graphics.TextMatrix() = textMatrix;
    m_graphics.TextLineMatrix() = lineMatrix;
    const TPdfError restored = m_graphics.RestoreStates(depth);
    // A damaged procedure leaves what it drew; only running out of memory ends the text.
    PDF_TRY(OnlyFatal(result));
    return restored;
}
