/*
 * Turns text into XML character data, attribute values and tags, one code point at a time. Each
 * code point is looked up in an escape table, then dropped, copied or written as a reference. The
 * UTF-16 writer emits only ASCII, while the attribute writer copies well-formed UTF-8 through. The
 * refusing check shares its rule for forbidden characters with the writers, so text that it
 * accepts loses nothing when serialized.
 */
#include "richtext/xml_text.h"

#include "core/failure_note.h"
#include "core/strings/text.h"

#include <unicode/utf8.h>

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr std::string_view kReplacementCharacterUtf8 = "\xEF\xBF\xBD";

struct TEscape {
    char32_t character;
    std::string_view reference;
};

// A parser turns a literal carriage return into a line feed, and any white space in an attribute into a space.
constexpr TEscape kTextEscapes[] = {
    {'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\r', "&#x000d;"},
};
// The apostrophe needs no entry, because the value is written between double quotes.
constexpr TEscape kAttributeEscapes[] = {
    {'"', "&quot;"}, {'&', "&amp;"}, {'<', "&lt;"}, {'\t', "&#x0009;"}, {'\n', "&#x000a;"}, {'\r', "&#x000d;"},
};

const TEscape* FindEscape(std::span<const TEscape> escapes, char32_t character)
{
    const auto found = std::ranges::find(escapes, character, &TEscape::character);
    return found == escapes.end() ? nullptr : &*found;
}

// Surrogates are not covered here: the refusing check tests for them itself, and the text writer
// replaces them.
bool IsForbidden(char32_t character)
{
    return (character < ' ' && !PdfIsXmlSpace(character)) || character == 0xFFFE || character == 0xFFFF;
}

}  // namespace

TPdfError PdfRefuseTextOutsideXml(std::u16string_view text)
{
    // GetUtf32Char takes the character off the front of the view, which is what ends the loop.
    for (std::u16string_view rest = text; !rest.empty();) {
        const char32_t character = GetUtf32Char(rest);
        if (U_IS_SURROGATE(character))
            return PdfNoteFailure(TPdfError::InvalidArgument, "the text holds half of a surrogate pair");
        if (IsForbidden(character))
            return PdfNoteFailure(TPdfError::InvalidArgument,
                                  "the text holds a control character that rich text cannot hold");
    }
    return TPdfError::None;
}

TPdfError PdfSerializeXmlText(std::u16string_view text, CPdfAsciiStringBuffer& out)
{
    while (!text.empty()) {
        const char32_t character = GetUtf32Char(text);
        if (IsForbidden(character))
            continue;
        // The table comes before the ASCII test, since its characters are ASCII too. Beyond ASCII,
        // U+00E9 becomes "&#x00e9;", U+1F600 becomes "&#x1f600;" and half of a surrogate pair
        // becomes "&#xfffd;".
        if (const TEscape* escape = FindEscape(kTextEscapes, character))
            PDF_TRY(out.Append(escape->reference));
        else if (character < 0x80)
            PDF_TRY(out.AppendChar(char(character)));
        else
            PDF_TRY(out.AppendFormatted("&#x%.4x;", U_IS_SURROGATE(character) ? kReplacementCharacter : character));
    }
    return TPdfError::None;
}

TPdfError PdfSerializeXmlAttributeValue(std::string_view value, CPdfAsciiStringBuffer& out)
{
    const uint8_t* const bytes = AsBytes(value).data();
    for (size_t end = 0; end < value.size();) {
        const size_t start = end;
        UChar32 character = 0;
        // Moves `end` past at least one byte and yields a negative character for an ill-formed
        // sequence, so bad input cannot stall the loop.
        U8_NEXT(bytes, end, value.size(), character);
        if (character < 0)
            PDF_TRY(out.Append(kReplacementCharacterUtf8));
        else if (const TEscape* escape = FindEscape(kAttributeEscapes, character))
            PDF_TRY(out.Append(escape->reference));
        else if (!IsForbidden(character))
            PDF_TRY(out.Append(value.substr(start, end - start)));
    }
    return TPdfError::None;
}

// Only the value is escaped; the name must already be a valid XML name.
TPdfError PdfSerializeXmlAttribute(std::string_view name, std::string_view value, CPdfAsciiStringBuffer& out)
{
    PDF_TRY(out.AppendChar(' '));
    PDF_TRY(out.Append(name));
    PDF_TRY(out.Append("=\""));
    PDF_TRY(PdfSerializeXmlAttributeValue(value, out));
    return out.AppendChar('"');
}

TPdfError PdfSerializeXmlEndTag(std::string_view name, CPdfAsciiStringBuffer& out)
{
    PDF_TRY(out.Append("</"));
    PDF_TRY(out.Append(name));
    return out.AppendChar('>');
}
