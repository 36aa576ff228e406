/*
 * Converts text to and from URL, XML and HTML escapes for two FormCalc built-ins. PdfEncode and
 * PdfDecode both go through ConvertArgument, which reads the text and an optional kind word and
 * hands them to the routine of that kind. The routines append to a separate buffer, and the result
 * is set from it after the whole text has been converted. Encoding checks the worst-case size
 * before it writes anything, while decoding works from left to right and copies a markup reference
 * it does not know as plain text.
 */
#include "core/numbers.h"
#include "core/strings/text.h"
#include "xfa/formcalc/builtins.h"

#include <algorithm>

namespace xfa::fc {

namespace {

// An HTML entity name, without "&" and ";", and the one UTF-16 unit it stands for. With a single
// unit per entry, a character outside the Basic Multilingual Plane cannot be listed.
struct TEntity {
    std::string_view name;
    char16_t unit;
};

constexpr TEntity kEntities[] = {
#include "xfa/formcalc/entities.inc"
};
// DecodeMarkup finds names by binary search, so an entry out of byte order could be missed. The
// check makes that a build error.
static_assert(std::ranges::is_sorted(kEntities, {}, &TEntity::name));

enum class TKind { Url, Xml, Html };

// The most units that one unit of text becomes: three UTF-8 bytes of three units each, or an entity such as "&quot;".
constexpr size_t kMaxUrlGrowth = 9;
constexpr size_t kMaxMarkupGrowth = 6;

// With a single argument the kind is Url. A second argument must be one of the three words in any
// letter case, so "XML" and "xml" are the same; another word gives Unexpected.
TPdfError ReadArguments(const ArgumentList& arguments, CPdfStringBuffer& text, TKind& kind)
{
    PDF_TRY(arguments.Get(0, text));
    if (arguments.Length() < 2) {
        kind = TKind::Url;
        return TPdfError::None;
    }
    CPdfStringBuffer name;
    PDF_TRY(arguments.Get(1, name));
    constexpr std::pair<std::u16string_view, TKind> kKinds[] = {
        {u"url", TKind::Url}, {u"xml", TKind::Xml}, {u"html", TKind::Html}};
    for (const auto& [word, value] : kKinds) {
        if (CompareCaseInsensitive(name.View(), word) == 0) {
            kind = value;
            return TPdfError::None;
        }
    }
    return TPdfError::Unexpected;
}

/// The bytes that a URL keeps as they are: "*+-./" digits "<>@" letters "\^_`{|}~" and 0x7F.
bool IsUrlSafe(unsigned char byte)
{
    // "]" (0x5D) falls in the gap between the two ranges and is escaped like "[". "%" (0x25) and
    // the space lie below 0x2A and are escaped too; a bare "%" in the output would be read by
    // DecodeUrl as the start of an escape.
    return (byte >= 0x2A && byte <= 0x5C && byte != 0x2C && byte != 0x3A && byte != 0x3B && byte != 0x3D &&
            byte != 0x3F && byte != 0x5B) ||
           (byte >= 0x5E && byte <= 0x7F);
}

TPdfError EncodeUrl(std::u16string_view text, CPdfStringBuffer& out)
{
    // A surrogate pair stays within the bound: its two units become four UTF-8 bytes, so 12 units
    // at most against the 18 allowed for.
    PDF_TRY(CheckTextRoom(text.size() * kMaxUrlGrowth));
    CPdfAsciiStringBuffer bytes;
    PDF_TRY(ConvertToUTF8(text, bytes));
    constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : bytes.View()) {
        // Where char is signed, a byte such as 0xC3 is negative, and shifting it would index kHex
        // below its start. As unsigned, "é" is the bytes C3 A9 and comes out as "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (IsUrlSafe(byte)) {
            PDF_TRY(out.AppendChar(byte));
        } else {
            PDF_TRY(out.AppendChar(u'%'));
            PDF_TRY(out.AppendChar(kHex[byte >> 4]));
            PDF_TRY(out.AppendChar(kHex[byte & 15]));
        }
    }
    return TPdfError::None;
}

TPdfError EncodeMarkup(std::u16string_view text, TKind kind, CPdfStringBuffer& out)
{
    PDF_TRY(CheckTextRoom(text.size() * kMaxMarkupGrowth));
    for (const char16_t unit : text) {
        // Stays empty for a unit that needs no escape, which the append below takes as the sign to
        // copy the unit itself. The grave accent is escaped for HTML alone, where the other four
        // characters get hexadecimal references instead of XML's names.
        std::u16string_view entity;
        switch (unit) {
        case u'"': entity = kind == TKind::Xml ? u"&quot;" : u"&#x22;"; break;
        case u'&': entity = kind == TKind::Xml ? u"&amp;" : u"&#x26;"; break;
        case u'\'': entity = kind == TKind::Xml ? u"&apos;" : u"&#x27;"; break;
        case u'<': entity = kind == TKind::Xml ? u"&lt;" : u"&#x3C;"; break;
        case u'>': entity = kind == TKind::Xml ? u"&gt;" : u"&#x3E;"; break;
        case u'`': entity = kind == TKind::Html ? u"&#x60;" : u""; break;
        }
        PDF_TRY(entity.empty() ? out.AppendChar(unit) : out.Append(entity));
    }
    return TPdfError::None;
}

/// A run of escapes is read as UTF-8 when it is valid UTF-8, else as one unit per byte; Unexpected for a percent
/// sign without a hexadecimal digit after it.
TPdfError DecodeUrl(std::u16string_view text, CPdfStringBuffer& out)
{
    for (size_t i = 0; i < text.size();) {
        if (text[i] != u'%') {
            PDF_TRY(out.AppendChar(text[i++]));
            continue;
        }
        // Adjacent escapes are gathered before they are decoded, because one character may span
        // several: "%C3%A9" gives the two bytes of "é". "%E9" alone is not valid UTF-8 and becomes
        // the unit U+00E9.
        CPdfAsciiStringBuffer bytes;
        while (i < text.size() && text[i] == u'%') {
            int value = 0;
            size_t digits = 0;
            // Takes up to two digits. A single one is accepted only where the text ends, so a
            // final "%4" is the byte 4, whereas "%4G" fails at the "G".
            for (++i; digits < 2 && i < text.size(); ++digits, ++i) {
                const int digit = text[i] < 0x80 ? PdfHexDigitValue(text[i]) : -1;
                if (digit < 0)
                    return TPdfError::Unexpected;
                value = value * 16 + digit;
            }
            if (digits == 0)
                return TPdfError::Unexpected;
            PDF_TRY(bytes.AppendChar(char(value)));
        }
        CPdfStringBuffer decoded;
        if (Failed(decoded.SetUtf8String(bytes))) {
            // The choice holds for the whole run: "%C3%A9%FF" becomes the three units C3, A9 and
            // FF, not "é" and one more. Clearing drops whatever the failed attempt left.
            decoded.Clear();
            for (const char byte : bytes.View())
                PDF_TRY(decoded.AppendChar(static_cast<unsigned char>(byte)));
        }
        PDF_TRY(out.Append(decoded));
    }
    return TPdfError::None;
}

/// The character of a numeric reference's digits ("65" or "x41"); false for anything else or beyond U+10FFFF.
bool NumericReference(std::u16string_view digits, char32_t& character)
{
    const bool hex = !digits.empty() && (digits[0] == u'x' || digits[0] == u'X');
    // Removes one unit for the "x", or none, as the flag converts to 1 or 0. A lone "x" leaves
    // nothing and is refused.
    digits.remove_prefix(hex);
    if (digits.empty())
        return false;
    uint32_t value = 0;
    for (const char16_t unit : digits) {
        const int digit = unit < 0x80 ? PdfHexDigitValue(unit) : -1;
        if (digit < 0 || (!hex && digit > 9))
            return false;
        value = value * (hex ? 16 : 10) + uint32_t(digit);
        // Testing after every digit also prevents overflow: a value of at most 0x10FFFF times 16
        // plus 15 still fits in 32 bits, however many digits follow.
        if (value > 0x10FFFF)
            return false;
    }
    character = value;
    return true;
}

TPdfError DecodeMarkup(std::u16string_view text, TKind kind, CPdfStringBuffer& out)
{
    constexpr std::pair<std::u16string_view, char16_t> kXmlEntities[] = {
        {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"apos", u'\''}, {u"quot", u'"'}};
    for (size_t i = 0; i < text.size();) {
        // The semicolon may lie far off and belong to something else. In "&x&lt;" the first
        // candidate name is "x&lt", which is unknown, so "&" and "x" are copied and the scan then
        // finds "&lt;".
        size_t end = text[i] == u'&' ? text.find(u';', i) : std::u16string_view::npos;
        const bool terminated = end != std::u16string_view::npos;
        if (text[i] == u'&' && !terminated && kind == TKind::Html)
            end = text.size();  // A named reference may end the text without its semicolon: "&copy".
        if (end == std::u16string_view::npos) {
            PDF_TRY(out.AppendChar(text[i++]));
            continue;
        }
        const std::u16string_view name = text.substr(i + 1, end - i - 1);
        char32_t character = 0;
        bool known = false;
        if (!name.empty() && name[0] == u'#') {
            // A numeric reference needs its semicolon even in HTML; "&#65" at the end of the text
            // is copied as it stands.
            known = terminated && NumericReference(name.substr(1), character);
        } else if (kind == TKind::Xml) {
            for (const auto& [entity, unit] : kXmlEntities) {
                // XML names match in any letter case, so "&AMP;" is "&". The HTML lookup below
                // compares exactly.
                if (CompareCaseInsensitive(name, entity) == 0) {
                    character = unit;
                    known = true;
                }
            }
        } else if (name.size() < 16 && std::ranges::all_of(name, [](char16_t unit) { return unit < 0x80; })) {
            // The tests on length and on ASCII make this copy possible: at most 15 units fit the
            // array, and narrowing them to char loses nothing.
            char ascii[16] = {};
            std::ranges::copy(name, ascii);
            const std::string_view key(ascii, name.size());
            const auto found = std::ranges::lower_bound(kEntities, key, {}, &TEntity::name);
            known = found != std::end(kEntities) && found->name == key;
            character = known ? found->unit : 0;
        }
        if (!known) {
            // Only the "&" is copied and passed, so a reference that starts inside the rejected
            // name is still found.
            PDF_TRY(out.AppendChar(text[i++]));
            continue;
        }
        PDF_TRY(out.AppendCodePoint(character));
        // Skips the semicolon when there was one. The decoded character is not scanned again, so
        // "&amp;lt;" becomes "&lt;" and not "<".
        i = end + terminated;
    }
    return TPdfError::None;
}

}  // namespace

/// Encode and Decode: the text and kind of the arguments, converted by the routine of the kind.
template <typename Convert>
TPdfError ConvertArgument(const ArgumentList& arguments, Value& result, Convert convert)
{
    // Cleared before anything can fail, so that an error does not leave the value of an earlier
    // call in the result.
    result.Clear();
    CPdfStringBuffer text;
    TKind kind = TKind::Url;
    PDF_TRY(ReadArguments(arguments, text, kind));
    CPdfStringBuffer converted;
    PDF_TRY(convert(text, kind, converted));
    return result.Set(converted.View());
}

TPdfError PdfEncode(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    return ConvertArgument(arguments, result, [](std::u16string_view text, TKind kind, CPdfStringBuffer& out) {
        return kind == TKind::Url ? EncodeUrl(text, out) : EncodeMarkup(text, kind, out);
    });
}

TPdfError PdfDecode(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    return ConvertArgument(arguments, result, [](std::u16string_view text, TKind kind, CPdfStringBuffer& out) {
        return kind == TKind::Url ? DecodeUrl(text, out) : DecodeMarkup(text, kind, out);
    });
}

}  // namespace xfa::fc
