/*
 * Converts between numbers and the text of page labels: decimal, roman or repeated letters.
 * Writing and reading share the same tables and limits, so a roman or letter label that can be
 * written reads back as the same number. The two functions at the end pick the helper by style and
 * keep out what the helpers can't take, such as numbers below 1 or empty text.
 */
#include "navigation/page_label_numbers.h"

#include "core/numbers.h"
#include "core/strings/text.h"

namespace {

using TStyle = TPdfPageLabelStyle;

constexpr int32_t kAlphabetSize = 26;
// Makes 26000 the greatest number in letters, which is a thousand times Z.
constexpr int32_t kMaxLetters = 1000;
constexpr int32_t kRomanLimit = 4000;

/// A decimal place of a roman numeral, with its letters for one, five and ten.
struct TRomanPlace {
    int32_t weight;
    std::string_view letters;
    int32_t greatestDigit;
};

// The thousands have no letters for five and ten, so their digit stops at 3, and the patterns up
// to 3 use position 0 alone.
constexpr TRomanPlace kRomanPlaces[] = {{1000, "M", 3}, {100, "CDM", 9}, {10, "XLC", 9}, {1, "IVX", 9}};

/// The digits 0 to 9, as positions among the letters of a place.
constexpr std::string_view kRomanDigits[] = {"", "0", "00", "000", "01", "1", "10", "100", "1000", "02"};

/// An upper-case letter in the case of the style.
char16_t InCase(int letter, TStyle style)
{
    const bool isLower = style == TStyle::LowercaseRoman || style == TStyle::LowercaseLetter;
    return char16_t(isLower ? letter - 'A' + 'a' : letter);
}

// Goes through the places from thousands to ones: 1994 has the digits 1, 9, 9 and 4 and becomes M,
// CM, XC and IV. A digit 0 adds nothing.
TPdfError AppendRoman(int32_t number, TStyle style, CPdfStringBuffer& label)
{
    if (number >= kRomanLimit)
        return TPdfError::NotImplemented;
    for (const TRomanPlace& place : kRomanPlaces) {
        for (const char position : kRomanDigits[number / place.weight % 10])
            PDF_TRY(label.AppendChar(InCase(place.letters[position - '0'], style)));
    }
    return TPdfError::None;
}

// The letter is repeated, not counted on as in a spreadsheet: Z is followed by AA, then BB. For
// 28, 27 / 26 + 1 gives two letters and 27 % 26 gives B, so the label is BB.
TPdfError AppendLetters(int32_t number, TStyle style, CPdfStringBuffer& label)
{
    const int32_t count = (number - 1) / kAlphabetSize + 1;
    if (count > kMaxLetters)
        return TPdfError::NotImplemented;
    for (int32_t i = 0; i < count; ++i)
        PDF_TRY(label.AppendChar(InCase('A' + (number - 1) % kAlphabetSize, style)));
    return TPdfError::None;
}

// Leading zeros are accepted, so "007" is 7. A number beyond 32 bits gives nothing rather than
// wrapping round.
std::optional<uint32_t> ParseDecimal(std::u16string_view text)
{
    uint32_t number = 0;
    for (const char16_t digit : text) {
        if (digit < '0' || digit > '9' || !PdfCheckedMultiply(number, number, 10) ||
            !PdfCheckedAdd(number, number, digit - '0'))
            return std::nullopt;
    }
    return number;
}

std::optional<uint32_t> ParseRoman(std::u16string_view text, TStyle style)
{
    uint32_t number = 0;
    for (const TRomanPlace& place : kRomanPlaces) {
        const auto letterAt = [&](char position) { return InCase(place.letters[position - '0'], style); };
        const auto beginsWith = [&](std::string_view digit) {
            return std::ranges::equal(text.substr(0, digit.size()), digit, {}, {}, letterAt);
        };

        // Of two digits that both match, the greater is the longer.
        int32_t digit = place.greatestDigit;
        // Ends at digit 0 at the latest, whose empty pattern matches any text.
        while (!beginsWith(kRomanDigits[digit]))
            --digit;
        number += digit * place.weight;
        text.remove_prefix(kRomanDigits[digit].size());
    }
    return text.empty() ? std::optional(number) : std::nullopt;
}

// The text must not be empty. It must repeat one letter in the case of the style: "cc" gives 1 *
// 26 + 2 + 1 = 29, while "ab" gives nothing.
std::optional<uint32_t> ParseLetters(std::u16string_view text, TStyle style)
{
    const int32_t letter = text.front() - InCase('A', style);
    if (letter < 0 || letter >= kAlphabetSize || text.size() > kMaxLetters ||
        text.find_first_not_of(text.front()) != text.npos)
        return std::nullopt;
    return (text.size() - 1) * kAlphabetSize + letter + 1;
}

}  // namespace

TPdfError PdfAppendLabelNumber(int32_t number, TStyle style, CPdfStringBuffer& label)
{
    switch (style) {
    case TStyle::Undefined: return TPdfError::None;
    case TStyle::UppercaseRoman:
    case TStyle::LowercaseRoman: return number < 1 ? TPdfError::Unexpected : AppendRoman(number, style, label);
    case TStyle::UppercaseLetter:
    case TStyle::LowercaseLetter: return number < 1 ? TPdfError::Unexpected : AppendLetters(number, style, label);
    // Decimal and unknown styles end here, and they take zero and negative numbers too.
    default: return PdfFormatInteger(number, label);
    }
}

std::optional<uint32_t> PdfParseLabelNumber(std::u16string_view text, TStyle style)
{
    if (text.empty())
        return std::nullopt;
    switch (style) {
    case TStyle::Decimal: return ParseDecimal(text);
    case TStyle::UppercaseRoman:
    case TStyle::LowercaseRoman: return ParseRoman(text, style);
    case TStyle::UppercaseLetter:
    case TStyle::LowercaseLetter: return ParseLetters(text, style);
    default: return std::nullopt;
    }
}
