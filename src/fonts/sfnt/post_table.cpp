/*
 * Reads glyph names out of a 'post' table and writes such a table anew. The constructor takes the
 * version and, for 2.0, collects the stored strings once, so a lookup only goes from glyph to
 * index and from index to a name. The builder goes the other way, turning names into indices and
 * gathering the strings that are not standard behind them. Both sides share one numbering: indices
 * below kStandardCount pick from kStandardNames, and the rest count through the stored strings
 * from 0.
 */
#include "fonts/sfnt/post_table.h"

namespace sfntly {
namespace {

constexpr uint32_t kVersion1 = 0x10000;
constexpr uint32_t kVersion2 = 0x20000;
constexpr size_t kCountOffset = PostScriptTable::kHeaderSize;
constexpr size_t kIndicesOffset = kCountOffset + 2;

/// The standard order of Macintosh glyphs.
// clang-format off
constexpr std::string_view kStandardNames[] = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent",
    "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less",
    "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r",
    "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "Adieresis", "Aring",
    "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute", "agrave", "acircumflex", "adieresis", "atilde",
    "aring", "ccedilla", "eacute", "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis",
    "ntilde", "oacute", "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis",
    "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph", "germandbls", "registered", "copyright",
    "trademark", "acute", "dieresis", "notequal", "AE", "Oslash", "infinity", "plusminus", "lessequal", "greaterequal",
    "yen", "mu", "partialdiff", "summation", "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae",
    "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal", "Delta", "guillemotleft",
    "guillemotright", "ellipsis", "nonbreakingspace", "Agrave", "Atilde", "Otilde", "OE", "oe", "endash", "emdash",
    "quotedblleft", "quotedblright", "quoteleft", "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis",
    "fraction", "currency", "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered",
    "quotesinglbase", "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave",
    "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex", "apple", "Ograve", "Uacute", "Ucircumflex",
    "Ugrave", "dotlessi", "circumflex", "tilde", "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut",
    "ogonek", "caron", "Lslash", "lslash", "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth", "Yacute",
    "yacute", "Thorn", "thorn", "minus", "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf",
    "onequarter", "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla", "scedilla", "Cacute",
    "cacute", "Ccaron", "ccaron", "dcroat",
};
// clang-format on
constexpr size_t kStandardCount = std::size(kStandardNames);

}  // namespace

PostScriptTable::PostScriptTable(ReadableFontData data) : m_data(data), m_version(data.ReadU32(0))
{
    if (m_version == kVersion2)
        ReadStoredNames();
}

std::optional<size_t> PostScriptTable::CountOfGlyphs() const
{
    if (m_version == kVersion1)
        return kStandardCount;
    // A table too short for the count has no names either. ReadStoredNames then starts at 34,
    // already past the end, and reads nothing.
    if (m_version == kVersion2 && m_data.Contains(kCountOffset, 2))
        return m_data.ReadU16(kCountOffset);
    return std::nullopt;
}

void PostScriptTable::ReadStoredNames()
{
    // The strings follow the array of indices, two bytes for each glyph: with 3 glyphs they start
    // at 34 + 6 = 40. Each is a length byte and then that many bytes.
    for (size_t offset = kIndicesOffset + 2 * CountOfGlyphs().value_or(0); offset < m_data.Length();) {
        const size_t length = m_data.ReadU8(offset++);
        // Only the last string can be cut short, since its length then carries the offset past the
        // end and stops the loop. Leaving it out therefore shifts no other name from its place.
        if (m_data.Contains(offset, length))
            Allocate(m_storedNames.Add(AsText(m_data.Slice(offset, length).Bytes())));
        offset += length;
    }
}

std::optional<std::string_view> PostScriptTable::NameOfGlyph(size_t glyph) const
{
    // The count is taken as 0 for a version without names, so past this check the version is 1.0
    // or 2.0.
    if (glyph >= CountOfGlyphs().value_or(0))
        return std::nullopt;
    // Version 1.0 stores no indices: the glyph number is itself the place in the standard order.
    const size_t index = m_version == kVersion1 ? glyph : m_data.ReadU16(kIndicesOffset + 2 * glyph);
    if (index < kStandardCount)
        return kStandardNames[index];
    // With 258 standard names, index 258 is the first stored string and 260 the third. The check
    // above keeps the subtraction from wrapping below 0.
    if (index - kStandardCount < m_storedNames.Size())
        return m_storedNames[index - kStandardCount];
    return std::nullopt;
}

WritableFontData PostScriptTableBuilder::Serialize() const
{
    WritableFontData table(m_header);
    if (m_names.IsEmpty())
        return table;
    table.WriteU32(0, kVersion2);
    // The header is kHeaderSize bytes long, so the appended count lands at kCountOffset, where the
    // reader looks for it.
    table.AppendU16(m_names.Size());

    // The strings are gathered apart because all the indices must come before the first of them.
    WritableFontData storedNames;
    size_t nextIndex = kStandardCount;
    for (const std::string_view name : m_names) {
        // A name that is not found gives the end of the array, which is kStandardCount.
        size_t index = std::ranges::find(kStandardNames, name) - kStandardNames;
        if (index == kStandardCount) {
            // Names are numbered in the order in which their strings are stored. For ".notdef",
            // "foo", "A" the indices are 0, 258 and 36, with "foo" as the only string. A repeated
            // name that is not standard is stored again under a new index.
            index = nextIndex++;
            storedNames.AppendU8(name.size());
            storedNames.Append(AsBytes(name));
        }
        table.AppendU16(index);
    }
    table.Append(storedNames.Data());
    return table;
}

}  // namespace sfntly
