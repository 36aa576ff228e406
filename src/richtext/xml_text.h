#pragma once

// Text on its way into XML. Whatever they are given, the writers append something that every parser accepts:
// characters that XML 1.0 forbids are left out, and broken encodings become U+FFFD.

#include "core/strings/string_buffer.h"

/// InvalidArgument, with a note that says why, when the text holds what XML cannot: half of a surrogate pair, or a
/// character that XML 1.0 forbids, such as NUL. Rich text and the plain text beside it then keep the same text.
TPdfError PdfRefuseTextOutsideXml(std::u16string_view text);

/// Character data, as pure ASCII.
TPdfError PdfSerializeXmlText(std::u16string_view text, CPdfAsciiStringBuffer& out);

/// UTF-8 text that stands between double quotes.
TPdfError PdfSerializeXmlAttributeValue(std::string_view value, CPdfAsciiStringBuffer& out);

/// A space, the name and the quoted value.
TPdfError PdfSerializeXmlAttribute(std::string_view name, std::string_view value, CPdfAsciiStringBuffer& out);
TPdfError PdfSerializeXmlEndTag(std::string_view name, CPdfAsciiStringBuffer& out);

constexpr bool PdfIsXmlSpace(char32_t character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

template <typename Unit>
constexpr CPdfStringT<Unit> PdfTrimXmlSpace(CPdfStringT<Unit> text)
{
    while (!text.empty() && PdfIsXmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && PdfIsXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}
