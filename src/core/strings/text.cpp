/*
 * Compares, classifies and converts 8-bit and UTF-16 text. Most loops over code points rest on
 * GetUtf32Char, which takes one character off the front of a view until the view is empty. The
 * word tests form a chain: PdfIsWordBreak asks PdfIsWordCharacterAt, which asks IsWordCharacter,
 * and they use ICU's properties when it is loaded and simpler rules otherwise. The ConvertTo
 * functions empty their result before they write, while PdfAppendEscapedName and PdfFormatInteger
 * add to what is there.
 */
#include "core/strings/text.h"

#include "core/numbers.h"
#include "core/strings/charset.h"
#include "core/strings/icu.h"

#include <unicode/utf16.h>

namespace {

// Answers the difference of the first folded units that differ, so only its sign has a meaning.
// When one text begins with the other, the shorter comes first: "ab" against "abc" gives -1.
template <typename Unit, typename Fold>
int CompareFolded(CPdfStringT<Unit> left, CPdfStringT<Unit> right, Fold fold)
{
    for (size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
        if (const int difference = fold(left[i]) - fold(right[i]))
            return difference;
    }
    return (left.size() > right.size()) - (left.size() < right.size());
}

/// The bytes that follow the first in the character's UTF-8 form.
int FollowingUtf8Bytes(char32_t codePoint)
{
    return codePoint < 0x80 ? 0 : codePoint < 0x800 ? 1 : codePoint < 0x10000 ? 2 : 3;
}

TPdfError AppendUtf8(char32_t codePoint, CPdfAsciiStringBuffer& result)
{
    if (codePoint < 0x80)
        return result.AppendChar(char(codePoint));
    const int following = FollowingUtf8Bytes(codePoint);
    // The shift leaves the length marker in the low byte, which the cast keeps: C0, E0 or F0 for
    // 1, 2 or 3 following bytes. U+20AC has two, so it gives E0 | 2 = E2, then 82 and AC.
    PDF_TRY(result.AppendChar(char(0xFF80 >> following | codePoint >> 6 * following)));
    for (int i = following - 1; i >= 0; --i)
        PDF_TRY(result.AppendChar(char(0x80 | (codePoint >> 6 * i & 0x3F))));
    return TPdfError::None;
}

bool IsGraphicOtherThan(uint8_t byte, std::string_view excluded)
{
    return byte > ' ' && byte < 0x7F && excluded.find(char(byte)) == std::string_view::npos;
}

/// Whether the PDFDocEncoding bytes of the text would be read back as a byte-order mark.
bool BeginsLikeByteOrderMark(std::u16string_view text)
{
    return text.starts_with(u"\u00FE\u00FF") || text.starts_with(u"\u00FF\u00FE") ||
           text.starts_with(u"\u00EF\u00BB\u00BF");
}

bool IsWordCharacter(char32_t character)
{
    // Setting bit 0x20 folds capitals to small letters, and the unsigned subtraction wraps for
    // anything below the range, so each test needs one comparison. '[' becomes 0x7B, which is 26
    // past 'a' and fails.
    if (character < 0x80)
        return (character | 0x20) - 'a' < 26 || character - '0' < 10 || character == '_';
    if (const CPdfIcu& icu = PdfIcu(); icu.IsLoaded())
        return (U_MASK(icu.u_charType(UChar32(character))) &
                (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_NL_MASK | U_GC_PC_MASK)) != 0;
    // Without ICU, everything beyond ASCII counts except the no-break space and the block of
    // general punctuation.
    return character != 0xA0 && !(character >= 0x2000 && character <= 0x206F);
}

}  // namespace

int CompareCaseSensitive(std::string_view left, std::string_view right)
{
    return CompareFolded(left, right, [](uint8_t unit) { return int(unit); });
}

int CompareCaseSensitive(std::u16string_view left, std::u16string_view right)
{
    return CompareFolded(left, right, [](char16_t unit) { return int(unit); });
}

int CompareCaseInsensitive(std::string_view left, std::string_view right)
{
    return CompareFolded(left, right, [](int8_t unit) { return unit >= 'a' && unit <= 'z' ? unit - 'a' + 'A' : unit; });
}

int CompareCaseInsensitive(std::u16string_view left, std::u16string_view right)
{
    // Units are folded one at a time, so a letter written as a surrogate pair matches only its own
    // case.
    return CompareFolded(left, right, [](char16_t unit) { return int(PdfUpperCase(unit)); });
}

char32_t PdfUpperCase(char32_t character)
{
    // This mapping gives one character for one, so a sharp s stays as it is.
    if (const CPdfIcu& icu = PdfIcu(); icu.IsLoaded())
        return char32_t(icu.u_toupper(UChar32(character)));
    return character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character;
}

// The text must not be empty. An unpaired surrogate is answered as its own value and takes one
// unit, so a loop over the text moves forward even when it is malformed.
char32_t GetUtf32Char(std::u16string_view& text)
{
    size_t length = 0;
    char32_t codePoint = 0;
    U16_NEXT(text, length, text.size(), codePoint);
    text.remove_prefix(length);
    return codePoint;
}

bool PdfIsWordCharacterAt(std::u16string_view text, size_t unit)
{
    char32_t character = 0;
    U16_GET(text, 0, unit, text.size(), character);
    if (character != U'\'' && character != U'\u2019')
        return IsWordCharacter(character);
    // An apostrophe is part of a word only inside one.
    if (unit == 0 || unit + 1 >= text.size())
        return false;
    char32_t before = 0;
    size_t at = unit;
    U16_PREV(text, 0, at, before);
    char32_t after = 0;
    U16_GET(text, 0, unit + 1, text.size(), after);
    // The neighbours are tested without the apostrophe rule, so "don't" holds together but two
    // apostrophes in a row do not join letters.
    return IsWordCharacter(before) && IsWordCharacter(after);
}

// Tells whether a word may begin or end just before the unit. Two adjacent word characters usually
// hold together, but two Chinese ideographs, which ICU puts in no word-break class, have a break
// between them.
bool PdfIsWordBreak(std::u16string_view text, size_t unit)
{
    if (unit == 0 || unit >= text.size())
        return true;
    if (U16_IS_TRAIL(text[unit]) && U16_IS_LEAD(text[unit - 1]))
        return false;
    size_t before = unit;
    U16_BACK_1(text, 0, before);
    if (!PdfIsWordCharacterAt(text, before) || !PdfIsWordCharacterAt(text, unit))
        return true;
    const CPdfIcu& icu = PdfIcu();
    if (!icu.IsLoaded())
        return false;
    const auto wordBreak = [&](size_t at) {
        char32_t character = 0;
        U16_GET(text, 0, at, text.size(), character);
        return icu.u_getIntPropertyValue(UChar32(character), UCHAR_WORD_BREAK);
    };
    const auto isExtension = [](int32_t value) {
        return value == U_WB_EXTEND || value == U_WB_FORMAT || value == U_WB_ZWJ;
    };
    // A mark goes with the letter before it; the letter that a mark follows is the one that counts.
    if (isExtension(wordBreak(unit)))
        return false;
    // Steps back over marks to their letter: for "e", a combining acute and "a", the "e" is
    // compared with the "a".
    while (before > 0 && isExtension(wordBreak(before)))
        U16_BACK_1(text, 0, before);
    // The letters that are word characters but of no class of word-bound letters are those of unspaced scripts.
    return wordBreak(before) == U_WB_OTHER || wordBreak(unit) == U_WB_OTHER;
}

size_t PdfCodePointCount(std::u16string_view text)
{
    size_t count = 0;
    for (; !text.empty(); ++count)
        GetUtf32Char(text);
    return count;
}

TPdfError ConvertToAscii(std::u16string_view text, CPdfAsciiStringBuffer& result)
{
    PDF_TRY(result.Set(""));
    for (const char16_t unit : text)
        PDF_TRY(result.AppendChar(unit < 0x80 ? char(unit) : '?'));
    return TPdfError::None;
}

TPdfError ConvertToUTF8(std::u16string_view text, CPdfAsciiStringBuffer& result)
{
    // Both passes decode through this, so the counted length matches the bytes written. A lead
    // surrogate without its trail is paired with 0xDC00 if more text follows: D83D is written as
    // U+1F400.
    const auto next = [](std::u16string_view& rest) {
        const char32_t codePoint = GetUtf32Char(rest);
        return U16_IS_LEAD(codePoint) && !rest.empty() ? U16_GET_SUPPLEMENTARY(codePoint, 0xDC00) : codePoint;
    };
    size_t length = 0;  // Counted first, so that the text is written without growing the buffer.
    for (std::u16string_view rest = text; !rest.empty();)
        length += 1 + FollowingUtf8Bytes(next(rest));
    PDF_TRY(result.Reserve(length));
    PDF_TRY(result.Set(""));
    while (!text.empty())
        PDF_TRY(AppendUtf8(next(text), result));
    return TPdfError::None;
}

bool PdfHasUnpairedSurrogate(std::u16string_view text)
{
    for (std::u16string_view rest = text; !rest.empty();) {
        // A proper pair has been joined into a code point above 0xFFFF by now, so a surrogate
        // value means one that stood alone.
        if (U_IS_SURROGATE(GetUtf32Char(rest)))
            return true;
    }
    return false;
}

TPdfError ConvertToTextString(std::u16string_view text, CPdfAsciiStringBuffer& result)
{
    PDF_TRY(result.Set(""));
    uint8_t code = 0;
    // Each unit gives one byte, so the length of the result is also the position in the text. The
    // loop stops at the first unit that PDFDocEncoding lacks.
    while (result.Length() < text.size() && CPdfDocEncodingCharset::kInstance.FromUnicode(text[result.Length()], code))
        PDF_TRY(result.AppendChar(char(code)));
    if (result.Length() == text.size() && !BeginsLikeByteOrderMark(text))
        return TPdfError::None;

    // Starts again in big-endian UTF-16, replacing the bytes encoded so far. The mark is what
    // SetPdfTextString recognises when it reads the text back.
    PDF_TRY(result.Set("\xFE\xFF"));
    for (const char16_t unit : text) {
        PDF_TRY(result.AppendChar(char(unit >> 8)));
        PDF_TRY(result.AppendChar(char(unit)));
    }
    return TPdfError::None;
}

TPdfError PdfAppendEscapedName(std::string_view name, CPdfAsciiStringBuffer& result)
{
    // The name ends at its first zero byte. "A B" is written as "A#20B", and the number sign
    // itself as "#23".
    for (const uint8_t byte : name.substr(0, name.find('\0')))
        PDF_TRY(IsGraphicOtherThan(byte, "#%()/<>[]{}") ? result.AppendChar(char(byte))
                                                        : result.AppendFormatted("#%02x", byte));
    return TPdfError::None;
}

TPdfError ConvertToName(std::u16string_view text, CPdfAsciiStringBuffer& result)
{
    PDF_TRY(result.Set(""));
    text = text.substr(0, text.find(u'\0'));
    while (!text.empty()) {
        const char32_t codePoint = GetUtf32Char(text);
        // A character up to U+00FF becomes the single byte of its value, a higher one its UTF-8
        // form: U+00E9 gives E9, U+20AC gives E2 82 AC.
        PDF_TRY(codePoint <= 0xFF ? result.AppendChar(char(codePoint)) : AppendUtf8(codePoint, result));
    }
    return TPdfError::None;
}

TPdfError ConvertToUri(std::string_view text, CPdfAsciiStringBuffer& result)
{
    PDF_TRY(result.Set(""));
    // A percent sign passes unchanged, so escapes already in the text are not escaped twice: "a
    // b%20" becomes "a%20b%20".
    for (const uint8_t byte : text)
        PDF_TRY(IsGraphicOtherThan(byte, "\"<>\\^`{|}") ? result.AppendChar(char(byte))
                                                        : result.AppendFormatted("%%%02X", byte));
    return TPdfError::None;
}

TPdfError PdfFormatInteger(int64_t value, CPdfStringBuffer& result)
{
    return result.AppendUtf8String(CPdfNumberText(value));
}
