/*
 * Cuts CSS text into identifiers, strings, numbers, lengths and colours for a reader that knows
 * the properties. The scanner's position is the view of the text still unread: each method takes
 * what it accepts off the front, so a copy of the scanner is enough to come back to a place. A
 * read that fails does not go back by itself, and may leave part of its result in its argument.
 * Text is handled byte by byte as UTF-8, with escapes decoded on the way.
 */
#include "richtext/css_scanner.h"

#include "core/strings/text.h"

#include <cmath>

namespace {

// The longest escape and the exact length of a hex colour. Six digits are 24 bits, so HexValue
// cannot overflow.
constexpr size_t kMaxHexDigits = 6;

bool IsSpace(char character)
{
    return character == ' ' || character == '\t' || CPdfCssScanner::IsNewline(character);
}

bool IsDigit(char character)
{
    return character >= '0' && character <= '9';
}

bool IsHexDigit(char character)
{
    return PdfHexDigitValue(character) >= 0;
}

bool IsAscii(char character)
{
    // The cast matters where char is signed, as the bytes of a multi-byte character are negative
    // there.
    return uint8_t(character) < 0x80;
}

bool IsLetter(char character)
{
    // Setting bit 0x20 turns capitals into small letters and brings no other ASCII character into
    // the range: `@` becomes a backquote, `[` an opening brace.
    return (character | 0x20) >= 'a' && (character | 0x20) <= 'z';
}

bool IsNameStart(char character)
{
    // Every byte of a multi-byte UTF-8 character counts, so such characters pass through names
    // whole.
    return IsLetter(character) || character == '_' || !IsAscii(character);
}

bool IsNameCharacter(char character)
{
    return IsNameStart(character) || IsDigit(character) || character == '-';
}

uint32_t HexValue(std::string_view digits)
{
    uint32_t value = 0;
    for (const char digit : digits)
        value = value << 4 | PdfHexDigitValue(digit);
    return value;
}

TPdfError AppendEscapedCharacter(char32_t codePoint, CPdfAsciiStringBuffer& text)
{
    // Zero, surrogates and values above 0x10FFFF are no characters and become U+FFFD.
    const bool isCharacter = codePoint != 0 && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
    CPdfStringBuffer utf16;
    PDF_TRY(utf16.AppendCodePoint(isCharacter ? codePoint : U'\uFFFD'));
    CPdfAsciiStringBuffer utf8;
    PDF_TRY(ConvertToUTF8(utf16, utf8));
    return text.Append(utf8);
}

}  // namespace

// Stricter than ReadIdentifier: no escapes, no bytes beyond ASCII and at most one leading hyphen.
// `Times New Roman` fails for its spaces.
bool CPdfCssScanner::IsPlainIdentifier(std::string_view text)
{
    text.remove_prefix(text.starts_with('-'));
    return !text.empty() && IsNameStart(text.front()) && std::ranges::all_of(text, IsNameCharacter) &&
           std::ranges::all_of(text, IsAscii);
}

// The text must not be at its end.
char CPdfCssScanner::Take()
{
    const char character = m_text.front();
    m_text.remove_prefix(1);
    return character;
}

std::string_view CPdfCssScanner::TakeWhile(bool (*accepts)(char), size_t limit)
{
    std::string_view run = m_text.substr(0, limit);
    run = run.substr(0, std::ranges::find_if_not(run, accepts) - run.begin());
    m_text.remove_prefix(run.size());
    return run;
}

bool CPdfCssScanner::Skip(std::string_view expected)
{
    if (!m_text.starts_with(expected))
        return false;
    m_text.remove_prefix(expected.size());
    return true;
}

void CPdfCssScanner::SkipSpace()
{
    TakeWhile(IsSpace);
}

bool CPdfCssScanner::SkipNewline()
{
    // The pair goes first, so that CR LF counts as one newline.
    return Skip("\r\n") || !TakeWhile(IsNewline, 1).empty();
}

// Stops before the character, or at the end of the text when there is none.
void CPdfCssScanner::SkipTo(char character)
{
    m_text.remove_prefix(std::min(m_text.find(character), m_text.size()));
}

TPdfError CPdfCssScanner::Expect(std::string_view mark)
{
    SkipSpace();
    if (!Skip(mark))
        return TPdfError::Unexpected;
    SkipSpace();
    return TPdfError::None;
}

std::string_view CPdfCssScanner::ReadToken()
{
    return TakeWhile([](char character) { return !IsSpace(character) && character != ';'; });
}

// Expects the backslash to be taken already. One white space after hex digits belongs to the
// escape: `\41 B` reads as `AB`.
TPdfError CPdfCssScanner::ReadEscape(CPdfAsciiStringBuffer& text)
{
    if (AtEnd() || IsNewline(m_text.front()))
        return TPdfError::Unexpected;
    const std::string_view digits = TakeWhile(IsHexDigit, kMaxHexDigits);
    if (digits.empty())
        return text.AppendChar(Take());
    if (!SkipNewline())
        TakeWhile(IsSpace, 1);
    return AppendEscapedCharacter(HexValue(digits), text);
}

// Appends to `text`, which lets a caller join several words in one buffer.
TPdfError CPdfCssScanner::ReadIdentifier(CPdfAsciiStringBuffer& text)
{
    if (Skip("-"))
        PDF_TRY(text.AppendChar('-'));
    if (AtEnd() || !(IsNameStart(m_text.front()) || IsAt('\\')))
        return TPdfError::Unexpected;
    for (;;) {
        PDF_TRY(text.Append(TakeWhile(IsNameCharacter)));
        if (!Skip("\\"))
            return TPdfError::None;
        PDF_TRY(ReadEscape(text));
    }
}

// The scanner must stand on the opening quote. A backslash before a newline continues the string
// without adding anything; a string that is not closed fails.
TPdfError CPdfCssScanner::ReadString(CPdfAsciiStringBuffer& text)
{
    const char quote = Take();
    while (!AtEnd()) {
        const char character = Take();
        if (character == quote)
            return TPdfError::None;
        if (character != '\\')
            PDF_TRY(text.AppendChar(character));
        else if (!SkipNewline())
            PDF_TRY(ReadEscape(text));
    }
    return TPdfError::Unexpected;
}

// A digit must come first, so `.5` and `+5` are refused.
TPdfError CPdfCssScanner::ReadNumber(double& number)
{
    const bool isNegative = Skip("-");
    if (AtEnd() || !IsDigit(m_text.front()))
        return TPdfError::Unexpected;
    const std::string_view text = TakeWhile([](char character) { return IsDigit(character) || character == '.'; });
    double digits = 0;
    for (const char character : text)
        digits = character == '.' ? digits : digits * 10 + (character - '0');
    // The digits are gathered as if there were no point, then divided: `12.75` gives 1275 and 5 -
    // 1 - 2 = 2 decimals. Without a point the count is 0.
    const size_t decimals = text.size() - 1 - std::min(text.find('.'), text.size() - 1);
    number = (isNegative ? -digits : digits) / std::pow(10.0, double(decimals));
    return std::isfinite(number) ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfCssScanner::ReadLength(CPdfRichTextStyle::length_t& length)
{
    using enum CPdfRichTextStyle::Unit;
    constexpr std::pair<std::string_view, CPdfRichTextStyle::Unit> kUnits[] = {
        {"", None}, {"%", Percent}, {"pt", Pt}, {"pc", Pc}, {"in", In}};

    PDF_TRY(ReadNumber(length.value));
    // Takes the whole word, so that `12ptx` fails instead of being read as 12 pt.
    const std::string_view word = TakeWhile([](char c) { return IsLetter(c) || c == '%' || c == '-'; });
    for (const auto& [name, unit] : kUnits) {
        if (CompareCaseInsensitive(word, name) == 0) {
            length.unit = unit;
            return TPdfError::None;
        }
    }
    return TPdfError::Unexpected;
}

TPdfError CPdfCssScanner::ReadColor(uint32_t& rgb)
{
    if (Skip("#")) {
        const std::string_view digits = TakeWhile(IsHexDigit, kMaxHexDigits);
        rgb = HexValue(digits);
        return digits.size() == kMaxHexDigits ? TPdfError::None : TPdfError::Unexpected;
    }
    if (!Skip("rgb"))
        return TPdfError::Unexpected;
    rgb = 0;
    for (const std::string_view mark : {"(", ",", ","}) {
        PDF_TRY(Expect(mark));
        double component = 0;
        PDF_TRY(ReadNumber(component));
        if (component < 0 || component > 255)
            return TPdfError::Unexpected;
        // Fractions are cut off, and the range check keeps each component within its 8 bits:
        // `rgb(255, 128, 0)` grows from 0xFF to 0xFF80 to 0xFF8000.
        rgb = rgb << 8 | uint32_t(component);
    }
    return Expect(")");
}
