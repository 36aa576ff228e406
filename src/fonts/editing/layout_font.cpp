#include "fonts/editing/layout_font.h"

#include "document/document_base.h"
#include "fonts/cmap/cmap_parser.h"
#include "fonts/editing/to_unicode_writer.h"
#include "fonts/freetype/shared_face.h"
#include "fonts/system_font_locator.h"
#include "fonts/type0_font.h"

#include <algorithm>

namespace {

constexpr size_t kMaxGlyphTextLength = 255;
constexpr double kMaxAscent = 1000;
constexpr double kMinDescent = -500;

/// Characters whose glyphs draw nothing.
bool IsBlank(char16_t character)
{
    return character == u' ' || character == u'\xA0' || (character >= u'\u2000' && character <= u'\u200B') ||
           character == u'\u3000';
}

/// As the program judges it; a character that draws nothing needs a glyph without an outline.
TPdfError ProgramDrawsCharacter(CPdfFreeTypeFont& program, uint16_t code, char32_t codePoint, bool& draws)
{
    if (codePoint > UINT16_MAX || !IsBlank(char16_t(codePoint)) || !program.IsEmbedded())
        return program.DrawsCharacter(code, codePoint, draws);
    const TPdfGlyph* glyph = nullptr;
    PDF_TRY(OnlyFatal(program.GetCachedGlyph(code, glyph)));
    draws = !glyph || glyph->isBlank;
    return TPdfError::None;
}

std::array<uint8_t, 2> TwoBytes(uint16_t code)
{
    return {uint8_t(code >> 8), uint8_t(code)};
}

}  // namespace

TPdfError CPdfLayoutFont::InitEditable(const CPdfSystemFontLocator& locator, CPdfCMap::TWritingMode mode)
{
    if (mode == CPdfCMap::TWritingMode::Vertical) {
        PDF_TRY(PdfCreate<CPdfCMapIdentityV>(m_encoding));
        m_embeddedFont.SetVertical();
    } else {
        PDF_TRY(PdfCreate<CPdfCMapIdentityH>(m_encoding));
    }
    PDF_TRY(locator.LoadFontForEmbedding(m_embeddedFont));
    PDF_TRY(PdfFontFamily(m_embeddedFont.Metrics().Descriptor(), {}, {}, m_family));
    m_isReadOnly = false;
    return TPdfError::None;
}

bool CPdfLayoutFont::IsVertical() const
{
    return m_encoding && m_encoding->WritingMode() == CPdfCMap::TWritingMode::Vertical;
}

TPdfError CPdfLayoutFont::ToUnicode(std::string_view bytes, size_t& byteCount, uint16_t& code)
{
    char16_t unit = 0;
    size_t unitCount = 0;
    const size_t length = m_encoding->Decode(bytes, {&unit, 1}, unitCount);
    if (length == 0)
        return TPdfError::InvalidArgument;
    byteCount = length;
    code = unit;

    const CPdfAutoSyncLock lock(m_lock);
    if (m_glyphs.Contains(code))
        return TPdfError::None;
    char16_t buffer[kMaxGlyphTextLength];
    return CacheGlyph(code, DecodeText(bytes.substr(0, length), code, buffer));
}

std::u16string_view CPdfLayoutFont::DecodeText(std::string_view bytes, uint16_t code, std::span<char16_t> buffer) const
{
    // As extraction reads it: a code that the font cannot map stands for itself, and 0 for no text.
    if (m_font) {
        size_t count = 0;
        if (Failed(m_font->ToUnicode(bytes, buffer, count))) {
            buffer[0] = code;
            count = 1;
        }
        const std::u16string_view text(buffer.data(), std::min(count, buffer.size()));
        return text.empty() || text[0] == 0 ? std::u16string_view() : text;
    }
    if (!m_toUnicode)
        return {};
    const auto wideCode = TwoBytes(code);
    size_t count = 0;
    if (m_toUnicode->DecodeMapped(m_toUnicodeMapsCIDs ? AsText(wideCode) : bytes, buffer, count))
        return {buffer.data(), count};
    if (!m_isSimple)
        return {};

    // Some writers give the map of a simple font codes of two bytes.
    if (m_toUnicode->DecodeMapped(AsText(wideCode), buffer, count))
        return {buffer.data(), count};
    buffer[0] = code;
    return {buffer.data(), 1};
}

TPdfError CPdfLayoutFont::FromUnicode(char32_t codePoint, uint16_t& code, CPdfByteVector& bytes)
{
    const CPdfAutoSyncLock lock(m_lock);
    if (m_isReadOnly)
        return TPdfError::AccessDenied;
    if (codePoint < U' ')
        return TPdfError::Unexpected;
    PDF_TRY(m_embeddedFont.GlyphForUnicode(codePoint, code));

    // A glyph without text was only ever read, so it is as new to the subset as one that is not cached. The glyph of
    // what the font lacks is no part of the subset until another glyph is.
    if (const TGlyph* glyph = m_glyphs.Find(code); !glyph || !glyph->text) {
        const CPdfEmbeddedFont::TCidInfo* used = m_embeddedFont.UsedGlyphs().Find(code);
        m_isModified |= code != 0;
        CPdfStringBuffer text;
        PDF_TRY(PdfAppendGlyphText(used ? used->codePoint : CPdfEmbeddedFont::kMissingCharacter, text));
        PDF_TRY(CacheGlyph(code, text));
    }
    return bytes.Append(TwoBytes(code));
}

std::optional<double> CPdfLayoutFont::MeasureCharacter(char32_t codePoint) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_isReadOnly ? std::nullopt : m_embeddedFont.Advance(codePoint);
}

TPdfError CPdfLayoutFont::CacheGlyph(uint16_t code, std::u16string_view text)
{
    const bool isVertical = IsVertical();
    TGlyph glyph = {.width = isVertical ? Metrics().GetVerticalAdvance(code) : Metrics().GetWidth(code),
                    .before = isVertical ? Metrics().GetVerticalOrigin(code) : 0,
                    .across = isVertical ? Metrics().GetWidth(code) : 0};
    if (!text.empty()) {
        PDF_TRY(PdfCreate(glyph.text));
        PDF_TRY(glyph.text->Set(text));
    }
    return m_glyphs.SetEx(code, std::move(glyph));
}

TPdfBytes CPdfLayoutFont::FindShownCode(char32_t codePoint)
{
    static constexpr auto kBytes = [] {
        std::array<uint8_t, UINT8_MAX + 1> bytes{};
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i);
        return bytes;
    }();
    if (!m_isSimple || codePoint > UINT16_MAX)
        return {};
    const CPdfAutoSyncLock lock(m_lock);
    // Without memory the font shows only the codes that the content uses, and the rest take another font.
    if (!m_shownCodes && Failed(FindShownCodes()))
        return {};
    const uint8_t* code = m_shownCodes->Find(char16_t(codePoint));
    return code ? TPdfBytes(&kBytes[*code], 1) : TPdfBytes();
}

TPdfError CPdfLayoutFont::FindShownCodes()
{
    m_shownCodes.emplace();
    CPdfFreeTypeFont* program = m_font ? PdfFontProgramOf(*m_font) : nullptr;
    if (!program || m_font->FontType() != CPdfFont::TFontType::Simple)
        return TPdfError::None;  // A Type 3 font's glyph names say nothing of the text.
    for (uint16_t code = 0; code <= UINT8_MAX; ++code) {
        const char byte = char(code);
        char16_t text[2];
        size_t count = 0;
        bool isDrawn = !program->IsEmbedded();
        // A width of 0 is what writers that list only the letters they show give the others: typed there, letters
        // would pile up on one spot, so they take a font that gives them their advance.
        if (!Metrics().HasWidth(code) || !(Metrics().GetWidth(code) > 0) ||
            Failed(m_font->ToUnicode({&byte, 1}, text, count)) || count != 1 || text[0] < u' ' ||
            text[0] == u'\xFFFD' || m_shownCodes->Contains(text[0]))
            continue;
        if (!isDrawn)
            PDF_TRY(program->HoldsGlyph(code, isDrawn));
        // A subset may keep a glyph of every code, with no outline for those that its text did not use.
        if (isDrawn && program->IsEmbedded() && !IsBlank(text[0])) {
            const TPdfGlyph* glyph = nullptr;
            PDF_TRY(OnlyFatal(program->GetCachedGlyph(code, glyph)));
            isDrawn = glyph && !glyph->isBlank;
        }
        // The file's text of a code may name another letter than its glyph draws.
        if (isDrawn)
            PDF_TRY(ProgramDrawsCharacter(*program, code, text[0], isDrawn));
        if (isDrawn)
            PDF_TRY(m_shownCodes->SetEx(text[0], uint8_t(code)));
    }
    return TPdfError::None;
}

TPdfError CPdfLayoutFont::DrawsCharacter(uint16_t code, char32_t codePoint, bool& draws)
{
    draws = true;
    CPdfFreeTypeFont* program = m_font ? PdfFontProgramOf(*m_font) : nullptr;
    return program ? ProgramDrawsCharacter(*program, code, codePoint, draws) : TPdfError::None;
}

const CPdfLayoutFont::TGlyph* CPdfLayoutFont::FindGlyph(uint16_t code) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_glyphs.Find(code);
}

const CPdfFontMetrics& CPdfLayoutFont::Metrics() const
{
    return m_embeddedFont.IsLoaded() ? m_embeddedFont.Metrics() : m_metrics;
}

void CPdfLayoutFont::GetAscentDescent(double& ascent, double& descent) const
{
    CPdfFontDescriptor::TMetrics metrics = Metrics().Descriptor().Metrics();
    if (metrics.ascent == 0 && metrics.descent == 0)
        metrics = {};
    // A descriptor that puts one side of the text on the baseline, or past it, while the font's box reaches beyond,
    // would cut the shapes of the glyphs drawn there, descenders below the line, everything above it: the box's side
    // holds instead.
    const CPdfRect& box = metrics.fontBBox;
    if (metrics.descent >= 0 && box.bottom < 0)
        metrics.descent = box.bottom;
    if (metrics.ascent <= 0 && box.top > 0)
        metrics.ascent = box.top;
    ascent = std::min(metrics.ascent, kMaxAscent);
    descent = std::max(metrics.descent, kMinDescent);
}

CPdfObjectIdentifier CPdfLayoutFont::FontObject() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_fontObject;
}

TPdfError CPdfLayoutFont::EnsureObjectId(CPdfDocumentBase& document)
{
    const CPdfAutoSyncLock lock(m_lock);
    if (!m_embeddedFont.IsLoaded())
        return TPdfError::Unexpected;
    if (!m_fontObject.IsNull())
        return TPdfError::None;
    if (m_isReadOnly)
        return TPdfError::AccessDenied;
    m_isModified = true;
    return document.NewObjectId(m_fontObject);
}

bool CPdfLayoutFont::NeedsWriting() const
{
    const CPdfAutoSyncLock lock(m_lock);
    // A font of the file whose program no edit loaded stays as the file has it.
    return m_embeddedFont.IsLoaded() && (m_isModified || !m_isProgramEmbedded);
}

TPdfError CPdfLayoutFont::WriteIfModified(CPdfDocumentBase& document, bool embedProgram)
{
    const CPdfAutoSyncLock lock(m_lock);
    if (!(embedProgram ? NeedsWriting() : m_isModified))
        return TPdfError::None;
    if (!m_embeddedFont.IsLoaded())
        return TPdfError::Unexpected;

    // A font leaves its set when a save or an undo has settled its objects: writing it then would bring back an
    // object that was taken back, or one that no state records.
    if (m_isReadOnly)
        return TPdfError::AccessDenied;
    PDF_TRY(m_embeddedFont.Save(document, m_fontObject, embedProgram));
    m_isModified = false;
    m_isProgramEmbedded = embedProgram;
    return TPdfError::None;
}

TPdfError CPdfLayoutFont::BuildToUnicodeCMap(CPdfAutoReleasePtr<CPdfGenericCMap>& result) const
{
    const CPdfAutoSyncLock lock(m_lock);
    CPdfAutoReleasePtr<CPdfGenericCMap> map;
    PDF_TRY(PdfCreate(map, CPdfGenericCMap::TKind::Unicode));
    // Key 0 has no text. A font that shows nothing else has none, and a CMap without mappings is no program to read.
    const CPdfEmbeddedFont::TUsedGlyphs& used = m_embeddedFont.UsedGlyphs();
    if (std::ranges::any_of(used, [](const auto& glyph) { return glyph.first != 0; })) {
        CPdfAsciiStringBuffer program;
        PDF_TRY(PdfFormatToUnicodeCMap(used, program));
        CPdfCMapParser parser(*map, nullptr);
        PDF_TRY(parser.AddData(AsBytes(program)));
        PDF_TRY(parser.Flush());
    }
    result = std::move(map);
    return TPdfError::None;
}

TPdfError CPdfLayoutFont::BuildFontDictionary(CPdfDictionaryPtr& result) const
{
    const CPdfAutoSyncLock lock(m_lock);
    if (!m_embeddedFont.IsLoaded())
        return TPdfError::Unexpected;
    CPdfDictionaryPtr descriptor;
    PDF_TRY(Metrics().Descriptor().Serialize(descriptor));
    return m_embeddedFont.CreateFontDictionary(*descriptor, {}, {}, result);
}
