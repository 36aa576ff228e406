/*
 * Embeds a font file in a document as a composite font with the glyphs in use. Load must succeed
 * first, as looking up and saving go through m_wrapper. GlyphForUnicode gives the key that text
 * uses for a character and records its glyph and width; Save then writes the subset, the
 * descriptor, the ToUnicode map and the dictionaries. The ids of written objects are kept, so a
 * later save replaces them. The subset, the glyph map and the widths all follow m_usedGlyphs and
 * rely on its order by key.
 */
#include "fonts/editing/embedded_font.h"

#include "core/strings/text.h"
#include "document/document_base.h"
#include "fonts/editing/to_unicode_writer.h"
#include "fonts/encoding/differences.h"
#include "fonts/subset/font_wrapper.h"

namespace {

// The program gives its italic angle in 16.16 fixed point: -786432 / 65536 is -12 degrees.
constexpr double kFixedPointOne = 1 << 16;
constexpr char16_t kAsciiMask = 0x7F;

// PDF measures glyphs in thousandths of the em: 1024 units of a 2048-unit em become 500. The
// factor is a double, so the product neither overflows nor loses its fraction; unitsPerEm must not
// be 0.
double Thousandths(int32_t fontUnits, const TFontProgramMetrics& program)
{
    return fontUnits * 1000.0 / program.unitsPerEm;
}

TPdfError ReadWhole(CPdfFile& file, CPdfByteVector& bytes)
{
    uint64_t size = 0;
    size_t count = 0;
    PDF_TRY(file.Size(size));
    PDF_TRY(file.Seek(0));
    PDF_TRY(bytes.SetSizeUninitialized(size));
    PDF_TRY(file.Read(bytes, count));
    // The buffer was not initialised, so a short read would leave stray bytes at its end.
    return count == size ? TPdfError::None : TPdfError::Unexpected;
}

/// Both replace the object, or add it when `id` is null.
TPdfError WriteObject(CPdfDocumentBase& document, CPdfObjectIdentifier& id, const CPdfObject& value)
{
    return id.IsNull() ? document.AddObject(value, id) : document.SetObject(id, value);
}

TPdfError WriteStream(CPdfDocumentBase& document, CPdfObjectIdentifier& id, TPdfBytes data,
                      const CPdfDictionary& dictionary)
{
    constexpr TPdfStreamOptions kOptions = {.compress = true};
    return id.IsNull() ? document.AddObject(dictionary, data, id, kOptions)
                       : document.SetObject(id, dictionary, data, kOptions);
}

TPdfError WriteStream(CPdfDocumentBase& document, CPdfObjectIdentifier& id, TPdfBytes data)
{
    CPdfDictionaryPtr dictionary;
    PDF_TRY(PdfCreate(dictionary));
    return WriteStream(document, id, data, *dictionary);
}

/// The name of a subset: six capitals that tell its glyphs from those of other subsets of the font, a plus sign and
/// the font's name, so that no reader takes one subset for another.
TPdfError FormatSubsetName(std::string_view name, const CPdfEmbeddedFont::TUsedGlyphs& glyphs,
                           CPdfAsciiStringBuffer& result)
{
    constexpr size_t kTagLength = 6;
    constexpr uint64_t kOffsetBasis = 14695981039346656037U;
    constexpr uint64_t kPrime = 1099511628211U;
    // An FNV-1a hash of the name and the keys, so the same glyphs give the same tag at every save.
    uint64_t hash = kOffsetBasis;
    const auto mix = [&](uint64_t value) { hash = (hash ^ value) * kPrime; };
    for (const char c : name)
        mix(uint8_t(c));
    for (const auto& [key, glyph] : glyphs)
        mix(key);
    PDF_TRY(result.Set(""));
    // Base-26 digits, lowest first: a hash of 27 gives BBAAAA.
    for (size_t i = 0; i < kTagLength; ++i, hash /= 26)
        PDF_TRY(result.AppendChar(char('A' + hash % 26)));
    PDF_TRY(result.AppendChar('+'));
    return result.Append(name);
}

TPdfError CreateFontHead(std::string_view subtype, std::string_view name, CPdfDictionaryPtr& font)
{
    PDF_TRY(PdfCreate(font));
    PDF_TRY(font->SetValueEx("Type", CPdfName("Font")));
    PDF_TRY(font->SetValueEx("Subtype", CPdfName(subtype)));
    return font->SetValueEx("BaseFont", CPdfName(name));
}

}  // namespace

CPdfEmbeddedFont::CPdfEmbeddedFont() = default;
CPdfEmbeddedFont::~CPdfEmbeddedFont() = default;

bool CPdfEmbeddedFont::Load(CPdfFile& file, int32_t faceIndex, std::string_view fallbackName)
{
    CPdfByteVector bytes;
    auto wrapper = PdfMakeUnique<CSfntlyFontWrapper>();
    if (!wrapper || Failed(ReadWhole(file, bytes)) || !wrapper->Load(std::move(bytes), faceIndex) ||
        Failed(Init(*wrapper, fallbackName)))
        return false;
    // The wrapper is kept only when Init has succeeded, which is why Init gets it as an argument.
    // It has to be set before the loop, since IsNamedForAnother reads m_wrapper.
    m_wrapper = std::move(wrapper);
    // Names may stand for more than one character, so only a map that has another letter's glyph for a Latin one is
    // held against them.
    for (char32_t letter = U'A'; letter <= U'Z' && !m_mapsAnEncoding; ++letter) {
        const uint16_t glyphIndex = m_wrapper->GlyphForCharacter(letter);
        m_mapsAnEncoding = glyphIndex != 0 && IsNamedForAnother(glyphIndex, letter);
    }
    return true;
}

TPdfError CPdfEmbeddedFont::Init(const CSfntlyFontWrapper& wrapper, std::string_view fallbackName)
{
    const TFontProgramMetrics& program = wrapper.Metrics();
    const auto scaled = [&](int32_t fontUnits) { return Thousandths(fontUnits, program); };
    CPdfFontDescriptor& descriptor = m_metrics.Descriptor();
    descriptor.Metrics() = {
        .fontBBox = CPdfRect::FromCorners({scaled(program.xMin), scaled(program.yMin)},
                                          {scaled(program.xMax), scaled(program.yMax)}),
        .ascent = scaled(program.ascent),
        .descent = scaled(program.descent),
        .capHeight = scaled(program.capHeight),
        .italicAngle = program.italicAngle / kFixedPointOne,
        .stemV = double(program.stemV),
        .fontWeight = double(program.weightClass),
        .avgWidth = scaled(program.averageWidth),
    };
    descriptor.SetFlags(CPdfFontDescriptor::EFlags(program.flags));
    PDF_TRY(descriptor.SetWidthClass(program.widthClass));

    CPdfAsciiStringBuffer name, family;
    // Each UTF-16 unit keeps its low seven bits, so the name is ASCII whatever the program holds:
    // U+00E9 becomes `i` (0x69).
    for (const char16_t unit : wrapper.PostScriptName())
        PDF_TRY(name.AppendChar(char(unit & kAsciiMask)));
    PDF_TRY(descriptor.SetFontName(name.IsEmpty() ? fallbackName : name.View()));
    PDF_TRY(ConvertToAscii(wrapper.FamilyName(), family));
    return descriptor.SetFontFamily(family);
}

// Applies the same tests as GlyphForUnicode but records nothing, so measuring text does not
// enlarge the subset. No value means that the font is not to be used for the character.
std::optional<double> CPdfEmbeddedFont::Advance(char32_t codePoint) const
{
    const uint16_t glyphIndex = m_wrapper->GlyphForCharacter(codePoint);
    int32_t advance = 0;
    if (glyphIndex == 0 || (m_mapsAnEncoding && IsNamedForAnother(glyphIndex, codePoint)) ||
        !m_wrapper->AdvanceWidth(glyphIndex, advance))
        return std::nullopt;
    return Thousandths(advance, m_wrapper->Metrics());
}

TPdfError CPdfEmbeddedFont::GlyphForUnicode(char32_t codePoint, uint16_t& key)
{
    // Characters that the font lacks are remembered as well, with key 0.
    if (const uint16_t* known = m_keys.Find(codePoint)) {
        key = *known;
        return TPdfError::None;
    }

    uint16_t glyphIndex = m_wrapper->GlyphForCharacter(codePoint);
    if (glyphIndex != 0 && m_mapsAnEncoding && IsNamedForAnother(glyphIndex, codePoint))
        glyphIndex = 0;
    const CCffGIDtoCIDMap& cids = m_wrapper->GlyphToCidMap();
    // With a CID map the key is the glyph's CID: glyph 500 may have the key 7000. Otherwise it is
    // the glyph index itself. Glyph 0 is not looked up, so a missing character keeps key 0.
    const std::optional<uint32_t> found = glyphIndex == 0 || cids.IsEmpty() ? glyphIndex : cids.CidOf(glyphIndex);
    if (!found)
        return TPdfError::Unexpected;
    key = uint16_t(*found);

    // The key is remembered last, so that a known key always has its glyph in the subset. A character that the font
    // lacks adds nothing: a font that is only tried for it need not be written.
    if (key != 0)
        PDF_TRY(UseGlyph(key, codePoint, glyphIndex));
    return m_keys.SetEx(codePoint, key);
}

/// A character map may give a symbol font's glyphs the codes of its own encoding, where "H" is Eta, but their names say
/// what they show. A glyph is another character's when its name says so and the map does not give it that character.
bool CPdfEmbeddedFont::IsNamedForAnother(uint16_t glyphIndex, char32_t codePoint) const
{
    const std::optional<std::string_view> name = m_wrapper->GlyphName(glyphIndex);
    char16_t text[2];
    size_t count = 0;
    // Without a name that can be read there is no evidence against the map.
    if (!name || Failed(PdfGlyphNameText(*name, TPdfGlyphList::AdobeAndDingbats, text, count)) || count == 0)
        return false;
    std::u16string_view rest(text, count);
    const char32_t named = GetUtf32Char(rest);
    // Text left over means a name for several characters, which proves nothing. A glyph named
    // "Eta" found for U+0048 is another's if the map does not give it to U+0397. Where Eta and
    // Latin H share a glyph named "H", a lookup of U+0397 finds that the map gives U+0048 the same
    // glyph, so it is accepted.
    return rest.empty() && named != codePoint && m_wrapper->GlyphForCharacter(named) != glyphIndex;
}

TPdfError CPdfEmbeddedFont::UseGlyph(uint16_t key, char32_t codePoint, uint16_t glyphIndex)
{
    // Glyph 0, shown for missing characters, goes into the subset with the first glyph used.
    // Having the lowest key, it also comes first there, as a font program requires.
    if (!m_usedGlyphs.Contains(0))
        PDF_TRY(AddGlyph(0, kMissingCharacter, 0));
    TCidInfo* const used = m_usedGlyphs.Find(key);
    if (!used)
        return AddGlyph(key, codePoint, glyphIndex);
    // Characters may share a glyph, but a key maps back to one. The lowest wins whatever the order
    // of the text: U+0041 over U+0391.
    used->codePoint = std::min(used->codePoint, codePoint);
    return TPdfError::None;
}

TPdfError CPdfEmbeddedFont::AddGlyph(uint16_t key, char32_t codePoint, uint16_t glyphIndex)
{
    int32_t advance = 0;
    if (!m_wrapper->AdvanceWidth(glyphIndex, advance))
        return TPdfError::Unexpected;
    // The width comes first, so that a key in m_usedGlyphs has one. If the second step fails, the
    // spare width is not written, as WriteWidths goes by m_usedGlyphs.
    PDF_TRY(m_metrics.SetWidth(key, Thousandths(advance, m_wrapper->Metrics())));
    return m_usedGlyphs.SetEx(key, {codePoint, glyphIndex});
}

TPdfError CPdfEmbeddedFont::Save(CPdfDocumentBase& document, CPdfObjectIdentifier& fontId, bool embedProgram)
{
    bool hasProgram = false;
    // A program that cannot be subset is no error unless memory ran out: hasProgram stays false,
    // and the font goes out under its plain name without a font file.
    if (embedProgram && !m_usedGlyphs.IsEmpty())
        PDF_TRY(WriteProgram(document, hasProgram));

    CPdfDictionaryPtr descriptor;
    PDF_TRY(m_metrics.Descriptor().Serialize(descriptor));
    CPdfAsciiStringBuffer name;
    if (hasProgram) {
        PDF_TRY(descriptor->SetValueEx(m_wrapper->HasGlyfOutlines() ? "FontFile2" : "FontFile3", m_fontFileId));
        // Only the dictionary gets the tagged name. The descriptor in m_metrics keeps the plain
        // one, from which the next save makes its tag.
        PDF_TRY(FormatSubsetName(m_metrics.Descriptor().FontName(), m_usedGlyphs, name));
        PDF_TRY(descriptor->SetValueEx("FontName", CPdfName(name.View())));
    }
    // On the first save this gives the descriptor its id, so it must come before the reference is
    // made.
    PDF_TRY(WriteObject(document, m_descriptorId, *descriptor));
    if (!m_usedGlyphs.IsEmpty())
        PDF_TRY(WriteToUnicode(document));

    const CPdfObjectPtr reference = CPdfSimpleObject::CreateReference(m_descriptorId);
    if (!reference)
        return TPdfError::NoMemory;
    CPdfDictionaryPtr font;
    // A glyph map left from an earlier save belongs to that save's program, so it is passed on
    // only when this one wrote a program.
    PDF_TRY(CreateFontDictionary(*reference, m_toUnicodeId, hasProgram ? m_cidToGidMapId : CPdfObjectIdentifier(), font,
                                 name));
    return WriteObject(document, fontId, *font);
}

TPdfError CPdfEmbeddedFont::WriteProgram(CPdfDocumentBase& document, bool& isWritten)
{
    CPdfVector<uint32_t> glyphs;
    CPdfVector<char32_t> characters;
    for (const auto& [key, glyph] : m_usedGlyphs) {
        PDF_TRY(glyphs.Add(glyph.glyphIndex));
        // Runs parallel to `glyphs`. Key 0 stands for no character of its own and gets 0.
        PDF_TRY(characters.Add(key == 0 ? 0 : glyph.codePoint));
    }

    // Inside an OpenType file some readers take a CID for a glyph index; in a bare program all go by the charset. A
    // font that names its glyphs becomes CID-keyed where it can, so that its subset holds no slot for each glyph left
    // out.
    using TForm = CSfntlyFontWrapper::TForm;
    TForm form = TForm::BareCff;
    CPdfByteVector program;
    // BareCff is what is asked for; `form` receives what came out, and the stream's Subtype
    // depends on it.
    const TPdfError subset = m_wrapper->SubsetFont(glyphs, program, TForm::BareCff, &form, characters);
    isWritten = Succeeded(subset);
    if (!isWritten)
        return subset == TPdfError::NoMemory ? subset : TPdfError::None;

    CPdfDictionaryPtr dictionary;
    PDF_TRY(PdfCreate(dictionary));
    PDF_TRY(dictionary->SetValueEx("Length1", int32_t(program.Size())));
    // TrueType outlines go as a TrueType program, which every reader takes for a CIDFontType2 font.
    if (!m_wrapper->HasGlyfOutlines())
        PDF_TRY(dictionary->SetValueEx("Subtype", CPdfName(form == TForm::BareCff ? "CIDFontType0C" : "OpenType")));
    PDF_TRY(WriteStream(document, m_fontFileId, program, *dictionary));
    return m_wrapper->HasGlyfOutlines() ? WriteCIDToGIDMap(document) : TPdfError::None;
}

/// The subset has its glyphs in the order of their keys.
TPdfError CPdfEmbeddedFont::WriteCIDToGIDMap(CPdfDocumentBase& document)
{
    CPdfByteVector map;
    // Entry n, two bytes with the high one first, is the position of key n in the subset. Growing
    // the map to 2 * key bytes fills the gap before a key with zeros, which mean glyph 0. Keys 0,
    // 3 and 5 write 0, 1 and 2 at bytes 0, 6 and 10. A key out of order would cut off entries
    // already written.
    uint16_t position = 0;
    for (const auto& [key, glyph] : m_usedGlyphs) {
        PDF_TRY(map.SetSize(2 * size_t(key)));
        PDF_TRY(map.Add(uint8_t(position >> 8)));
        PDF_TRY(map.Add(uint8_t(position++)));
    }
    return WriteStream(document, m_cidToGidMapId, map);
}

TPdfError CPdfEmbeddedFont::WriteToUnicode(CPdfDocumentBase& document)
{
    CPdfAsciiStringBuffer program;
    PDF_TRY(PdfFormatToUnicodeCMap(m_usedGlyphs, program));
    return WriteStream(document, m_toUnicodeId, AsBytes(program));
}

TPdfError CPdfEmbeddedFont::CreateFontDictionary(CPdfObject& descriptor, CPdfObjectIdentifier toUnicodeId,
                                                 CPdfObjectIdentifier cidToGidMapId, CPdfDictionaryPtr& result,
                                                 std::string_view name) const
{
    if (name.empty())
        name = m_metrics.Descriptor().FontName();
    CPdfDictionaryPtr descendant;
    CPdfArrayPtr descendants;
    PDF_TRY(CreateDescendant(descriptor, cidToGidMapId, name, descendant));
    PDF_TRY(PdfCreate(descendants));
    PDF_TRY(descendants->AddValueEx(descendant));

    PDF_TRY(CreateFontHead("Type0", name, result));
    // Under the Identity encodings the two-byte codes of the text are the CIDs, that is the keys
    // from GlyphForUnicode.
    PDF_TRY(result->SetValueEx("Encoding", CPdfName(m_isVertical ? "Identity-V" : "Identity-H")));
    if (!toUnicodeId.IsNull())
        PDF_TRY(result->SetValueEx("ToUnicode", toUnicodeId));
    return result->SetValueEx("DescendantFonts", descendants);
}

TPdfError CPdfEmbeddedFont::CreateDescendant(CPdfObject& descriptor, CPdfObjectIdentifier cidToGidMapId,
                                             std::string_view name, CPdfDictionaryPtr& result) const
{
    CPdfDictionaryPtr systemInfo;
    PDF_TRY(PdfCreate(systemInfo));
    // These three entries say that the CIDs follow no character collection; they have meaning in
    // this font alone.
    PDF_TRY(systemInfo->SetValueEx("Registry", CPdfByteString("Adobe")));
    PDF_TRY(systemInfo->SetValueEx("Ordering", CPdfByteString("Identity")));
    PDF_TRY(systemInfo->SetValueEx("Supplement", 0));
    CPdfArrayPtr widths;
    PDF_TRY(PdfCreate(widths));
    PDF_TRY(WriteWidths(*widths));

    const std::string_view subtype = m_wrapper->HasGlyfOutlines() ? "CIDFontType2" : "CIDFontType0";
    PDF_TRY(CreateFontHead(subtype, name, result));
    PDF_TRY(result->SetValueEx("FontDescriptor", &descriptor));
    PDF_TRY(result->SetValueEx("CIDSystemInfo", systemInfo));
    if (!cidToGidMapId.IsNull())
        PDF_TRY(result->SetValueEx("CIDToGIDMap", cidToGidMapId));
    return result->SetValueEx("W", widths);
}

/// Consecutive keys of one width become a range; the other consecutive keys share a list.
TPdfError CPdfEmbeddedFont::WriteWidths(CPdfArray& widths) const
{
    // Keys 0, 1, 2, 3, 5 and 6 with widths 500, 600, 600, 600, 250 and 300 become 0 [500] 1 3 600
    // 5 [250 300].
    CPdfArrayPtr list;
    int32_t keyAfterList = -1;
    for (auto glyph = m_usedGlyphs.begin(); glyph != m_usedGlyphs.end();) {
        const int32_t first = glyph->first;
        const double width = m_metrics.GetWidth(glyph->first);
        int32_t last = first;
        // The increment in the condition moves on to the next group, so the outer loop has none.
        while (++glyph != m_usedGlyphs.end() && glyph->first == last + 1 && m_metrics.GetWidth(glyph->first) == width)
            ++last;

        if (last > first) {
            PDF_TRY(widths.AddValueEx(first));
            PDF_TRY(widths.AddValueEx(last));
            PDF_TRY(widths.AddValueEx(width));
            continue;
        }
        // After a range, keyAfterList is at most the range's first key, so the next single key,
        // even a neighbour, opens a new list.
        if (first != keyAfterList) {
            PDF_TRY(PdfCreate(list));
            PDF_TRY(widths.AddValueEx(first));
            PDF_TRY(widths.AddValueEx(list));
        }
        PDF_TRY(list->AddValueEx(width));
        keyAfterList = first + 1;
    }
    return TPdfError::None;
}
