#include "fonts/simple_fonts.h"

#include "core/strings/charset.h"
#include "document/document.h"
#include "fonts/cmap/cmap.h"
#include "fonts/encoding/standard_fonts.h"

namespace {

constexpr int kMaxEncodingDepth = 8;
constexpr const CPdfCharset& kStandard = CPdfStandardCharset::kInstance;
constexpr const CPdfCharset& kMacRoman = CPdfMacRomanCharset::kInstance;

/// Below 127 the named encodings differ from the standard one in these two only. Empty for any other character.
std::string_view NameOfStraightQuote(char16_t character)
{
    return character == u'\'' ? "quotesingle" : character == u'`' ? "grave" : "";
}

/// The first code of the character in the encoding, which need not be one that answers FromUnicode.
std::optional<uint8_t> CodeOf(const CPdfCharset& charset, char16_t character)
{
    for (int code = 0; code <= UINT8_MAX; ++code) {
        if (charset.ToUnicode(uint8_t(code)) == character)
            return uint8_t(code);
    }
    return std::nullopt;
}

}  // namespace

TPdfError CPdfType1Font::Load(const CPdfDictionary& dictionary)
{
    PDF_TRY(CPdfFreeTypeFont::Load(dictionary, std::nullopt));
    ReadToUnicodeEntry(dictionary);
    if (!Select(Face().UnicodeCharmap()))
        Select(Face().FirstCharmap());

    if (Descriptor().FontNameWithoutSubsetPrefix().find("Dingbats") != std::string_view::npos)
        m_differences.ReadDingbatsNames();

    CPdfResolver resolver(Document());
    PDF_TRY(LoadWidths(dictionary, resolver));
    PDF_TRY(LoadEncoding(dictionary.Find("Encoding"), resolver, 0));
    if (m_standardWidths)
        FitStandardWidthsToEncoding();
    return TPdfError::None;
}

TPdfError CPdfType1Font::LoadWidths(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    const CPdfObject* entry = dictionary.Find("Widths");
    if (!entry || (!entry->IsReference() && !entry->Array())) {
        // With no widths of its own, an embedded program advances by its own metrics.
        return IsEmbedded() ? TPdfError::None
                            : LoadStandardWidths(dictionary.GetValueOr("BaseFont", CPdfName(), resolver));
    }

    const CPdfArray* widths = nullptr;
    PDF_TRY(dictionary.GetValueEx("Widths", widths, resolver));
    const int32_t first = std::clamp(dictionary.GetValueOr("FirstChar", 0, resolver), 0, UINT8_MAX);
    const int32_t last = std::clamp(dictionary.GetValueOr("LastChar", UINT8_MAX, resolver), first, UINT8_MAX);
    m_firstChar = first;
    PDF_TRY(m_widths.SetSize(last - first + 1));
    for (size_t i = 0; i < std::min(m_widths.Size(), widths->Size()); ++i)
        PDF_TRY(widths->GetValueEx(i, m_widths[i], resolver));
    return TPdfError::None;
}

TPdfError CPdfType1Font::LoadStandardWidths(std::string_view baseFont)
{
    const std::string_view name = PdfResolveStandardFontAlias(baseFont);
    const TPdfStandardCodeWidths table = PdfStandardFontCodeWidths(name);
    m_standardWidths = PdfStandardFontGlyphWidths(name);
    m_firstChar = table.firstCode;
    PDF_TRY(m_widths.SetSize(table.widths.size()));
    std::ranges::copy(table.widths, m_widths.begin());

    if (name == "Helvetica") {
        CPdfFontDescriptor standard;
        PDF_TRY(PdfStandardFontDescriptor(name, standard));
        SetExtent({standard.Metrics().ascent, standard.Metrics().descent});
    }
    return TPdfError::None;
}

/// The standard widths by code are those of the built-in encoding, and the file may put other glyphs there.
void CPdfType1Font::FitStandardWidthsToEncoding()
{
    for (size_t i = 0; i < m_widths.Size(); ++i) {
        const uint8_t code = uint8_t(m_firstChar + i);
        const CPdfAsciiStringBuffer* difference = m_differences.Find(code);
        const std::string_view name = difference ? *difference : NameOfStraightQuote(m_baseEncoding->ToUnicode(code));
        m_widths[i] = PdfStandardFontGlyphWidth(*m_standardWidths, name, m_widths[i]);
    }
}

TPdfError CPdfType1Font::LoadEncoding(const CPdfObject* encoding, CPdfResolver& resolver, int depth)
{
    if (!encoding)
        return SelectBaseEncoding({});
    if (depth > kMaxEncodingDepth)
        return TPdfError::InvalidArgument;
    PDF_TRY(resolver.Resolve(encoding));

    if (const CPdfDictionary* dictionary = encoding->Dictionary()) {
        PDF_TRY(LoadEncoding(dictionary->Find("BaseEncoding"), resolver, depth + 1));
        return m_differences.Load(*dictionary, resolver);
    }
    CPdfName name;
    PDF_TRY(encoding->GetValueEx(name));
    return SelectBaseEncoding(name);
}

TPdfError CPdfType1Font::SelectBaseEncoding(std::string_view name)
{
    if (!IsEmbedded() && !Select(Face().UnicodeCharmap()))
        return TPdfError::Unexpected;
    if (name == "MacExpertEncoding")
        return TPdfError::NotImplemented;

    const CPdfCharset* named = PdfNamedEncoding(name);
    if (IsEmbedded())
        SelectEmbeddedEncoding(named);
    else
        m_baseEncoding = named ? named : &BuiltInEncoding();
    return TPdfError::None;
}

void CPdfType1Font::SelectEmbeddedEncoding(const CPdfCharset* named)
{
    const bool hasUnicode = Select(TPdfCharmap::kWindowsUnicode);
    m_baseEncoding = named;
    if (named == &CPdfMacRomanEncodingCharset::kInstance) {
        Select(TPdfCharmap::kMacRoman);
    } else if (named) {
        if (!hasUnicode && IsSymbolic())
            Select(TPdfCharmap::kAdobeCustom);
    } else if (!IsSymbolic() || !Select(TPdfCharmap::kAdobeCustom)) {
        m_baseEncoding = &kStandard;
        Select(TPdfCharmap::kAdobeStandard);
    }
}

bool CPdfType1Font::Select(std::optional<TPdfCharmap> charmap)
{
    if (charmap)
        m_charmap = charmap;
    return charmap.has_value();
}

const CPdfCharset& CPdfType1Font::BuiltInEncoding() const
{
    const std::string_view name = Descriptor().FontNameWithoutSubsetPrefix();
    if (name == "Symbol")
        return CPdfSymbolCharset::kInstance;
    return name == "ZapfDingbats" ? CPdfDingbatsCharset::kInstance : kStandard;
}

TPdfError CPdfType1Font::GlyphIndex(uint16_t code, TGlyphId& glyph)
{
    if (!IsEmbedded())
        return SubstituteGlyph(uint8_t(code), glyph);

    if (const CPdfAsciiStringBuffer* name = m_differences.Find(code))
        glyph = {&Face(), Face().NameIndex(name->Data())};
    else if (m_baseEncoding && IsSelected(TPdfCharmap::kWindowsUnicode))
        glyph = GlyphOf(m_baseEncoding->ToUnicode(uint8_t(code)));
    else
        glyph = GlyphOf(code);
    return TPdfError::None;
}

/// The substitute is asked for the glyph's name before its character. The faces that stand in for Symbol and
/// ZapfDingbats map the codes of their own encoding, not Unicode, in their Unicode character map.
TPdfError CPdfType1Font::SubstituteGlyph(uint8_t code, TGlyphId& glyph)
{
    const CPdfAsciiStringBuffer* difference = m_differences.Find(code);
    const char16_t character = m_differences.Character(code).value_or(m_baseEncoding->ToUnicode(code));
    if (IsControlCharacter(character))
        return TPdfError::None;

    const char* name = difference ? difference->Data() : m_baseEncoding->GlyphName(code);
    if (const uint32_t index = name && *name ? Face().NameIndex(name) : 0) {
        glyph = {&Face(), index};
        return TPdfError::None;
    }
    const CPdfCharset& builtIn = BuiltInEncoding();
    if (const std::optional<uint8_t> builtInCode =
            HoldsBuiltInCodes(builtIn) ? CodeOf(builtIn, character) : std::nullopt) {
        glyph = GlyphOf(*builtInCode);
        return TPdfError::None;
    }
    return FindSubstituteGlyph(character, glyph);
}

/// Told by a letter of the encoding that the face has under its code and not under its character.
bool CPdfType1Font::HoldsBuiltInCodes(const CPdfCharset& builtIn) const
{
    constexpr uint8_t kLetter = 'a';
    return &builtIn != &kStandard && Face().CharIndex(m_charmap, kLetter) != 0 &&
           Face().CharIndex(m_charmap, builtIn.ToUnicode(kLetter)) == 0;
}

std::optional<double> CPdfType1Font::GetWidth(uint16_t code) const
{
    if (code >= m_firstChar && code - m_firstChar < m_widths.Size())
        return m_widths[code - m_firstChar] / 1000;

    // Codes that the file's widths leave out take the descriptor's width for them, which is 0 unless it says.
    if (m_widths.IsEmpty() || m_standardWidths || !HasDescriptor())
        return std::nullopt;
    return Descriptor().Metrics().missingWidth / 1000;
}

std::optional<char32_t> CPdfType1Font::EncodedCharacter(uint16_t code) const
{
    if (code > UINT8_MAX)
        return std::nullopt;
    if (m_differences.Find(code))
        return m_differences.Character(code);
    const char16_t character = m_baseEncoding ? m_baseEncoding->ToUnicode(uint8_t(code)) : u'\0';
    return character != 0 ? std::optional<char32_t>(character) : std::nullopt;
}

TPdfError CPdfType1Font::ToUnicode(std::string_view code, std::span<char16_t> buffer, size_t& count)
{
    const CPdfGenericCMap* cmap = nullptr;
    PDF_TRY(GetToUnicodeCMap(cmap));
    if (code.empty())
        return TPdfError::InvalidArgument;

    // Some writers give the map of a simple font codes of two bytes.
    const uint8_t byte = uint8_t(code[0]);
    const char padded[] = {0, code[0]};
    if (cmap && (cmap->DecodeMapped({padded + 1, 1}, buffer, count) || cmap->DecodeMapped({padded, 2}, buffer, count)))
        return TPdfError::None;

    if (m_differences.Find(byte))
        return m_differences.ToUnicode(byte, buffer, count);
    if (!m_baseEncoding)
        return IsEmbedded() ? BuiltInText(byte, buffer, count) : TPdfError::Unsupported;
    const char16_t character = m_baseEncoding->ToUnicode(byte);
    return PdfCopyUnits({&character, 1}, buffer, count);
}

/// A program with an encoding of its own names the glyph of each code.
TPdfError CPdfType1Font::BuiltInText(uint8_t code, std::span<char16_t> buffer, size_t& count)
{
    TGlyphId glyph;
    PDF_TRY(GlyphIndex(code, glyph));
    char name[64];
    const std::string_view found = glyph.index ? Face().GlyphName(glyph.index, name) : std::string_view();
    return found.empty() ? TPdfError::Unsupported : PdfGlyphNameText(found, m_differences.GlyphList(), buffer, count);
}

TPdfError CPdfTrueTypeFont::SelectBaseEncoding(std::string_view name)
{
    if (IsEmbedded() && IsSymbolic() && (Select(TPdfCharmap::kWindowsSymbol) || Select(TPdfCharmap::kMacRoman)))
        return TPdfError::None;

    m_baseEncoding = PdfNamedEncoding(name);
    if (!m_baseEncoding)
        m_baseEncoding = name.empty() && !IsEmbedded() ? &BuiltInEncoding() : &kStandard;

    if (Select(Face().UnicodeCharmap()))
        return TPdfError::None;
    m_cmapCharset = &kMacRoman;
    // An embedded program finds its glyphs through whatever maps it has, or by code without any.
    return Select(TPdfCharmap::kMacRoman) || IsEmbedded() ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfTrueTypeFont::GlyphIndex(uint16_t code, TGlyphId& glyph)
{
    if (!m_baseEncoding) {
        glyph = ProgramGlyph(uint8_t(code), std::nullopt);
        return TPdfError::None;
    }

    // A name such as "a.sc" or "four.sups" reads as its base character, but the program may have a glyph of its own
    // for it.
    const std::optional<char16_t> named = m_differences.Character(code);
    if (const CPdfAsciiStringBuffer* name = m_differences.Find(code);
        name && IsEmbedded() && (!named || name->View().find('.') != std::string_view::npos)) {
        if (const uint32_t index = Face().NameIndex(name->Data())) {
            glyph = {&Face(), index};
            return TPdfError::None;
        }
    }

    const char16_t encoded = m_baseEncoding->ToUnicode(uint8_t(code));
    const char16_t character = named.value_or(encoded ? encoded : kStandard.ToUnicode(uint8_t(code)));
    if (IsEmbedded()) {
        glyph = ProgramGlyph(uint8_t(code), character);
    } else {
        uint8_t cmapCode = 0;
        glyph = GlyphOf(m_cmapCharset && m_cmapCharset->FromUnicode(character, cmapCode) ? cmapCode : character);
    }

    // A control character draws nothing, unless the file's own program has a glyph for it: some writers number the
    // glyphs of a subset from 1 and map those codes to them.
    if (IsControlCharacter(character) && (!IsEmbedded() || glyph.index == 0))
        glyph = {};
    return TPdfError::None;
}

/// Each map of the program is asked in turn, as the writers of such files expect. A symbolic font keeps its glyphs
/// under codes: in the symbol map at the code in one of the private blocks of 256 where most of them put it, or at the
/// code itself, in the Unicode map at the code in the first of those blocks, in the Macintosh map at the code. Any
/// other font's glyphs stand at the encoding's characters, in the Macintosh map at their codes in its encoding, and
/// then where a symbolic font's would. A program without any map numbers its glyphs by the codes.
CPdfFreeTypeFont::TGlyphId CPdfTrueTypeFont::ProgramGlyph(uint8_t code, std::optional<char16_t> character) const
{
    CPdfSharedFace& face = Face();
    const bool symbolic = !character || IsSymbolic();
    const std::optional<TPdfCharmap> symbol = face.FindCharmap(TPdfCharmap::kWindowsSymbol);
    const std::optional<TPdfCharmap> unicode = face.UnicodeCharmap();
    const std::optional<TPdfCharmap> macintosh = face.FindCharmap(TPdfCharmap::kMacRoman);
    uint32_t index = 0;
    const auto find = [&](const std::optional<TPdfCharmap>& charmap, uint32_t at) {
        if (index == 0 && charmap)
            index = face.CharIndex(charmap, at);
    };

    if (symbolic) {
        for (const uint32_t block : {0xF000, 0xF100, 0xF200})
            find(symbol, block + code);
        find(symbol, code);
    }
    if (character)
        find(unicode, *character);
    if (symbolic)
        find(unicode, 0xF000 + code);
    uint8_t macintoshCode = 0;
    find(macintosh, symbolic || !kMacRoman.FromUnicode(*character, macintoshCode) ? code : macintoshCode);
    // Writers flag some symbol fonts as others.
    if (!symbolic) {
        find(symbol, code);
        find(symbol, 0xF000 + code);
        find(unicode, 0xF000 + code);
    }
    if (!face.FirstCharmap())
        index = code;
    return {&face, index};
}
