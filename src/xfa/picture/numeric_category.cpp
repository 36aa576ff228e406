/*
 * Formats canonical numbers for display, and reads displayed numbers back, under a numeric picture
 * such as z,zz9.99. Both directions begin with Prepare, which joins the picture's pairs, cuts the
 * text at its radix and fetches the locale's symbols. ForEachRow then walks the integer part
 * reversed, from the units to the left, and the fraction part forwards, handing each symbol to a
 * lambda that writes or reads it. A picture that does not suit the input leaves matched false, so
 * that the caller can try its next one, while errors are kept for failures such as a locale
 * without a decimal symbol.
 */
#include "xfa/picture/category.h"

#include <algorithm>

namespace xfa::pc {

namespace {

// Matched by prefix in this order. The integer part of a picture is worked reversed, from the units digit to the
// left, which is why the two-letter signs are also listed reversed.
enum TRow {
    // The first eight rows index the table in SignText, so they stay first and in this order.
    kDB,
    kCR,
    kdb,
    kcr,
    kBD,
    kRC,
    kbd,
    krc,
    kDoubleDollar,
    kNine,
    kEight,
    kLowerZ,
    kUpperZ,
    kDollar,
    kLowerS,
    kUpperS,
    kE,
    kUpperV,
    kLowerV,
    kSpace,
    kComma,
    kPeriod,
    kPercent,
    kOpen,
    kClose,
};

// Entry i spells enumerator i, because ForEachRow casts the index it finds to TRow; a symbol added
// to one list needs the same place in the other. $$ stands before $, or its first half would match
// as a single $.
constexpr std::string_view kNumericSymbols[] = {"DB", "CR", "db", "cr", "BD", "RC", "bd", "rc", "$$",
                                                "9",  "8",  "z",  "Z",  "$",  "s",  "S",  "E",  "V",
                                                "v",  " ",  ",",  ".",  "%",  "(",  ")"};

/// The written sign of a two-letter row, in reading order.
std::string_view SignText(TRow row)
{
    constexpr std::string_view kSigns[] = {"DB", "CR", "db", "cr", "DB", "CR", "db", "cr"};
    return kSigns[row];
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsDigitRow(TRow row)
{
    return row == kNine || row == kEight || row == kLowerZ || row == kUpperZ;
}

// Reverses bytes, not characters. A multi-byte symbol such as € is broken up for a while and comes
// out whole when the text is reversed again. The text must not view the result buffer, which is
// emptied first.
TPdfError Reversed(std::string_view text, CPdfAsciiStringBuffer& result)
{
    PDF_TRY(result.Set(""));
    for (size_t i = text.size(); i > 0; --i)
        PDF_TRY(result.AppendChar(text[i - 1]));
    return TPdfError::None;
}

/// The locale's symbols. Currency and percent are looked up only by the pictures that use them.
struct TSymbols {
    CPdfAsciiStringBuffer decimal;
    CPdfAsciiStringBuffer grouping;
    CPdfAsciiStringBuffer currency;
    CPdfAsciiStringBuffer percent;
    // Each flag stays false when the locale has no such symbol, and a picture that uses the symbol
    // then does not match.
    bool hasCurrency = false;
    bool hasPercent = false;
};

/// A picture cut at its radix: the integer part reversed, the fraction part from the radix on.
struct TSplitPicture {
    // Units symbol first: z,zz9.99 is kept as 9zz,z here and as .99 in the fraction.
    CPdfAsciiStringBuffer integer;
    CPdfAsciiStringBuffer fraction;
    bool hasRadix = false;
};

class CNumericCategory final : public Category {
public:
    constexpr CNumericCategory() : Category(kNumericSymbols) {}

    TPdfError Format(const TSimpleClause& clause, const locale::Locale& locale, std::string_view value, bool& matched,
                     CPdfAsciiStringBuffer& result) const override;
    TPdfError Parse(const TSimpleClause* clause, const locale::Locale& locale, std::string_view input, bool& matched,
                    size_t& position, CPdfAsciiStringBuffer& value) const override;

private:
    /// Calls the step for each row of a picture part; false when a point matches no row or a step refuses.
    template <typename Step>
    bool ForEachRow(std::string_view picture, Step&& step) const
    {
        // A refusal stops the walk with the earlier steps already carried out, so Format and Parse
        // drop what they have built when this returns false.
        for (std::string_view rest = picture; !rest.empty();) {
            const int row = FindSymbol(rest);
            if (row < 0 || !step(TRow(row)))
                return false;
            rest.remove_prefix(kNumericSymbols[row].size());
        }
        return true;
    }

    TPdfError Prepare(const TSimpleClause& clause, const locale::Locale& locale, TSplitPicture& picture,
                      TSymbols& symbols, bool& supported) const;
    size_t CountDigitSymbols(std::string_view picture) const;
};

/// Rounds a digit text half away from zero to `decimals` fraction digits; a carry may add an integer digit.
TPdfError RoundDigits(CPdfAsciiStringBuffer& integer, CPdfAsciiStringBuffer& fraction, size_t decimals)
{
    if (fraction.Length() <= decimals)
        return TPdfError::None;
    // Only the first dropped digit decides: 2.449 to one decimal looks at the second 4 and stays
    // 2.4.
    const bool roundsUp = fraction[decimals] >= '5';
    fraction.Remove(decimals, fraction.Length());
    if (!roundsUp)
        return TPdfError::None;
    // The carry runs over both parts joined. With 9 and 99 to one decimal, the digits 99 have none
    // below 9, so they become 100, and cutting one fraction digit off the end gives 10 and 0.
    CPdfAsciiStringBuffer digits, rounded;
    PDF_TRY(digits.Set(integer));
    PDF_TRY(digits.Append(fraction));
    // The last digit below 9 takes the carry and the nines after it turn to 0, so 1299 gives 1300.
    // Empty text gets a new 1, so .5 to no decimals becomes 1.
    const size_t last = digits.View().find_last_not_of('9');
    const size_t kept = last == std::string_view::npos ? 0 : last;
    PDF_TRY(rounded.Set(digits.View().substr(0, kept)));
    PDF_TRY(rounded.AppendChar(last == std::string_view::npos ? '1' : char(digits[last] + 1)));
    for (size_t i = last == std::string_view::npos ? 0 : last + 1; i < digits.Length(); ++i)
        PDF_TRY(rounded.AppendChar('0'));
    const size_t integerLength = rounded.Length() - fraction.Length();
    PDF_TRY(fraction.Set(rounded.View().substr(integerLength)));
    return integer.Set(rounded.View().substr(0, integerLength));
}

}  // namespace

size_t CNumericCategory::CountDigitSymbols(std::string_view picture) const
{
    size_t count = 0;
    // The walk's result is ignored: the count stops at an unknown symbol, and the caller's own
    // walk over the same part refuses the picture there.
    ForEachRow(picture, [&](TRow row) {
        count += IsDigitRow(row);
        return true;
    });
    return count;
}

TPdfError CNumericCategory::Prepare(const TSimpleClause& clause, const locale::Locale& locale, TSplitPicture& picture,
                                    TSymbols& symbols, bool& supported) const
{
    CPdfAsciiStringBuffer text;
    // The picture parser marks unquoted delimiters such as the comma, full stop and brackets as
    // literals, so numeric symbols are spread over both kinds of pair and all are joined.
    for (const TPair& pair : clause)
        PDF_TRY(text.Append(pair.text));
    const size_t radix = text.View().find_first_of(".Vv");
    picture.hasRadix = radix != std::string_view::npos;
    PDF_TRY(Reversed(text.View().substr(0, radix), picture.integer));
    PDF_TRY(picture.fraction.Set(picture.hasRadix ? text.View().substr(radix) : ""));

    // An amount of money takes the decimal that the locale gives its currency.
    const bool isCurrency = text.View().find('$') != std::string_view::npos;
    PDF_TRY(isCurrency ? locale.Get(locale::Locale::TEntry::CurrencyDecimal, symbols.decimal)
                       : locale.DecimalSymbol(symbols.decimal));
    PDF_TRY(locale.Get(locale::Locale::TEntry::GroupingSymbol, symbols.grouping));
    // Both lookups run for each picture, so a missing entry must not fail a picture without $ or
    // %; the buffer that stays null records the absence.
    PDF_TRY(OnlyFatal(locale.CurrencySymbol(symbols.currency)));
    symbols.hasCurrency = !symbols.currency.IsNull();
    PDF_TRY(OnlyFatal(locale.PercentSymbol(symbols.percent)));
    symbols.hasPercent = !symbols.percent.IsNull();
    // Parse would find an empty decimal at the start of any text and take the integer digits for
    // the fraction.
    supported = !symbols.decimal.IsEmpty();
    return TPdfError::None;
}

// Appends to the result only after the whole picture has been written, so a picture that does not
// match leaves the caller's buffer as it was.
TPdfError CNumericCategory::Format(const TSimpleClause& clause, const locale::Locale& locale, std::string_view value,
                                   bool& matched, CPdfAsciiStringBuffer& result) const
{
    matched = value.empty();
    if (matched)
        return TPdfError::None;
    TSplitPicture picture;
    TSymbols symbols;
    bool supported = false;
    PDF_TRY(Prepare(clause, locale, picture, symbols, supported));
    if (!supported || !IsNumberText(value))
        return TPdfError::None;

    // Canonical values always use a full stop; the display uses the locale's symbols.
    const bool isMinus = value.starts_with('-');
    const std::string_view digits = value.substr(isMinus);
    const size_t point = std::min(digits.find('.'), digits.size());
    CPdfAsciiStringBuffer integer, fraction;
    // Leading zeros go, since each integer digit needs a symbol in the picture: 007.5 leaves 7 and
    // 5, and 0.5 leaves an empty integer part, which a 9 shows as 0.
    PDF_TRY(
        integer.Set(digits.substr(0, point).substr(std::min(digits.substr(0, point).find_first_not_of('0'), point))));
    PDF_TRY(fraction.Set(digits.substr(std::min(point + 1, digits.size()))));
    // Rounding comes before the length check, because it can add a digit: 99.96 in z9.9 becomes
    // 100.0, whose three integer digits no longer fit.
    if (picture.hasRadix)
        PDF_TRY(RoundDigits(integer, fraction, CountDigitSymbols(picture.fraction)));
    if (integer.Length() > CountDigitSymbols(picture.integer))
        return TPdfError::None;  // All integer digits are shown, or the picture does not fit.
    // Tested on the rounded digits, so -0.004 in 9.99 shows as zero without a minus.
    const bool isNegative = isMinus && (integer.View().find_first_not_of('0') != std::string_view::npos ||
                                        fraction.View().find_first_not_of('0') != std::string_view::npos);

    // The output grows at both ends: `front` holds what goes before, reversed, and `back` what goes after.
    CPdfAsciiStringBuffer front, back, reversedText;
    const auto putInFront = [&](std::string_view text) -> bool {
        return Succeeded(Reversed(text, reversedText)) && Succeeded(front.Append(reversedText));
    };
    const auto append = [&](std::string_view text) { return Succeeded(back.Append(text)); };
    // Writes the symbols that both walks share; put is the calling walk's own direction.
    // Two-letter signs and the percent symbol go to back even from the integer walk: zz9CR is
    // walked as RC9zz, and its CR belongs after the digits.
    const auto sign = [&](TRow row, const auto& put) -> bool {
        switch (row) {
        // An upper-case sign or a bracket writes a space when the value is not negative, a
        // lower-case sign nothing. Parse relies on this, since S, ( and ) each need a character to
        // read.
        case kUpperS: return putInFront(isNegative ? "-" : " ");
        case kLowerS: return putInFront(isNegative ? "-" : "");
        case kOpen: return put(isNegative ? "(" : " ");
        case kClose: return put(isNegative ? ")" : " ");
        case kDB:
        case kBD:
        case kCR:
        case kRC: return append(isNegative ? SignText(row) : " ");
        case kdb:
        case kbd:
        case kcr:
        case krc: return append(isNegative ? SignText(row) : "");
        case kSpace: return put(" ");
        case kDollar: return symbols.hasCurrency && put(symbols.currency);
        case kPercent: return symbols.hasPercent && append(symbols.percent);
        // Rows without a case end here and refuse the whole picture, among them an 8 in the
        // integer part.
        default: return false;
        }
    };

    size_t used = 0;
    const size_t count = integer.Length();
    // For 1234 in z,zz9 the walk over 9zz,z takes 4, 3, 2, the separator and 1, so front holds
    // 432,1 and is reversed to 1,234 at the end.
    const bool integerFits = ForEachRow(picture.integer, [&](TRow row) {
        const bool hasDigit = used < count;
        const std::string_view digit = hasDigit ? integer.View().substr(count - 1 - used, 1) : "";
        switch (row) {
        // When the digits run out, 9 writes a 0, Z a space and z nothing: 7 gives 007 in 999 and
        // plain 7 in zz9. The comma below also writes nothing then, so 12 in z,zz9 has no stray
        // separator.
        case kNine: ++used; return putInFront(hasDigit ? digit : "0");
        case kUpperZ: ++used; return putInFront(hasDigit ? digit : " ");
        case kLowerZ: used += hasDigit; return putInFront(digit);
        case kComma: return putInFront(hasDigit ? symbols.grouping.View() : "");
        default: return sign(row, putInFront);
        }
    });
    if (!integerFits)
        return TPdfError::None;

    // From here used counts fraction digits to the right. Rounding has cut the fraction to the
    // number of digit symbols, so no digit is left over.
    used = 0;
    const bool fractionFits = ForEachRow(picture.fraction, [&](TRow row) {
        const bool hasDigit = used < fraction.Length();
        const std::string_view digit = hasDigit ? fraction.View().substr(used, 1) : "";
        switch (row) {
        case kPeriod:
        case kUpperV: used = 0; return append(symbols.decimal);
        case kNine: ++used; return append(hasDigit ? digit : "0");
        // Without a digit these write nothing, so 1.5 stays 1.5 in 9.zz, whereas the 9 above pads
        // it to 1.50 in 9.99.
        case kUpperZ:
        case kLowerZ:
        case kEight: used += hasDigit; return append(digit);
        case kComma: return append(hasDigit ? symbols.grouping.View() : "");
        default: return sign(row, append);
        }
    });
    if (!fractionFits)
        return TPdfError::None;

    CPdfAsciiStringBuffer text;
    PDF_TRY(Reversed(front, text));
    PDF_TRY(text.Append(back));
    // A picture without a sign of its own must still show the minus, or -12 in zz9 would read as
    // 12. Parse accepts a leading minus for such pictures.
    if (isNegative) {
        const size_t firstDigit = std::min(text.View().find_first_of("0123456789"), text.Length());
        if (text.View().substr(0, firstDigit).find_first_of("(-") == std::string_view::npos)
            PDF_TRY(text.Insert(firstDigit, "-"));
    }
    matched = true;
    return result.Append(text);
}

TPdfError CNumericCategory::Parse(const TSimpleClause* clause, const locale::Locale& locale, std::string_view input,
                                  bool& matched, size_t& position, CPdfAsciiStringBuffer& value) const
{
    matched = false;
    // ParseClause passes no picture after all its pictures have failed; a number has no other form
    // to fall back on.
    if (!clause)
        return TPdfError::None;
    TSplitPicture picture;
    TSymbols symbols;
    bool supported = false;
    PDF_TRY(Prepare(*clause, locale, picture, symbols, supported));
    if (!supported)
        return TPdfError::None;

    // The number runs as far as the characters that its picture can read, so that a literal may follow it.
    const std::string_view rest = input.substr(position);
    CPdfAsciiStringBuffer readable;
    PDF_TRY(readable.Set("0123456789"));
    // Under zz9 only digits qualify, so 12 kg yields 12 and leaves the rest to the next clauses.
    // This is a set of bytes without order; the walks below check the exact sequence.
    for (const TPair& pair : *clause) {
        for (const char c : pair.text.View()) {
            const std::string_view extra = c == '$'               ? symbols.currency.View()
                                           : c == ','             ? symbols.grouping.View()
                                           : c == '%'             ? symbols.percent.View()
                                           : c == 'Z' || c == ' ' ? std::string_view(" ")
                                           : c == 'S' || c == 's' ? std::string_view("+- ")
                                           : c == '(' || c == ')' ? std::string_view("() ")
                                           : c == '.' || c == 'V' ? symbols.decimal.View()
                                           : std::string_view("DBCRdbcr").find(c) != std::string_view::npos
                                               ? std::string_view(&c, 1)
                                               : std::string_view();
            PDF_TRY(readable.Append(extra));
        }
    }
    size_t extent = rest.starts_with('-');
    while (extent < rest.size() && readable.View().find(rest[extent]) != std::string_view::npos)
        ++extent;
    const std::string_view number = rest.substr(0, extent);

    const size_t radix = std::min(number.find(symbols.decimal.View()), number.size());
    std::string_view integerText = number.substr(0, radix);
    const std::string_view fractionText = number.substr(radix);
    // A picture with a sign symbol reads the minus itself.
    const bool hasSign = std::ranges::any_of(
        *clause, [](const TPair& pair) { return pair.text.View().find_first_of("Ss") != std::string_view::npos; });
    // The minus is removed here because no row of the picture would consume it, and an unread
    // character in the integer part means no match.
    bool isNegative = !hasSign && integerText.starts_with('-');
    integerText.remove_prefix(isNegative);

    CPdfAsciiStringBuffer text, integer, fraction, reversedSymbol;
    PDF_TRY(Reversed(integerText, text));
    size_t cursor = 0;
    bool isIntegerPart = true;
    // Reads one symbol for either walk. Returning true without moving the cursor means that the
    // symbol may be absent at this point.
    const auto step = [&](TRow row, std::string_view part, CPdfAsciiStringBuffer& digits) -> bool {
        const bool atEnd = cursor >= part.size();
        const char c = atEnd ? '\0' : part[cursor];
        // The integer text is reversed byte by byte, so a symbol must be reversed as well before
        // it is compared.
        const auto take = [&](std::string_view symbol) {
            if (isIntegerPart && !Succeeded(Reversed(symbol, reversedSymbol)))
                return false;
            const std::string_view wanted = isIntegerPart ? reversedSymbol.View() : symbol;
            if (wanted.empty() || !part.substr(cursor).starts_with(wanted))
                return false;
            cursor += wanted.size();
            return true;
        };
        switch (row) {
        case kNine:
        case kLowerZ:
        case kUpperZ:
        case kEight:
            if (row == kEight && isIntegerPart)
                return false;
            // Digits may be missing on the left, so 5 is read under 999. Only a Z in the integer
            // part insists on a character, since Format fills its place with a space.
            if (atEnd)
                return row != kUpperZ || !isIntegerPart;
            if (row == kUpperZ && c == ' ')
                return ++cursor, true;
            if (!IsDigit(c))
                return row != kNine && row != kUpperZ;  // An optional digit leaves what it cannot read.
            ++cursor;
            return Succeeded(digits.AppendChar(c));
        case kDollar: return symbols.hasCurrency && take(symbols.currency);
        case kUpperS: isNegative |= c == '-'; return !atEnd && (c == '-' || c == '+' || c == ' ') && ++cursor;
        case kLowerS:
            if (c == '-')
                isNegative = true, ++cursor;
            return atEnd || c == '-';
        // Under z,zz9 the text 1,234 is read, but 1234 is refused: after 4, 3 and 2 the comma
        // meets the digit 1.
        case kComma:
            // Format writes a grouping symbol only between digits, so one that is absent ends the digits read.
            return atEnd || take(symbols.grouping) || !IsDigit(c);
        case kPeriod:
        case kUpperV: return atEnd || take(symbols.decimal);
        case kPercent: return symbols.hasPercent && take(symbols.percent);
        case kOpen:
        case kClose:
            isNegative |= c == '(' || c == ')';
            return !atEnd && (c == '(' || c == ')' || c == ' ') && ++cursor;
        case kSpace: cursor += c == ' '; return !atEnd;
        case kDB:
        case kCR:
        case kdb:
        case kcr:
        case kBD:
        case kRC:
        case kbd:
        case krc:
            isNegative |= take(SignText(row));  // An absent sign leaves the sign that a minus gave.
            return true;
        default: return false;
        }
    };
    // Integer text that the picture leaves unread means no match: 1234 under zz9 stops before the
    // 1.
    if (!ForEachRow(picture.integer, [&](TRow row) { return step(row, text, integer); }) || cursor != text.Length())
        return TPdfError::None;
    // Measured on number rather than integerText, so that a minus removed above still counts
    // towards the position.
    const size_t integerEnd = (number.size() - fractionText.size());
    // The step sees both variables by reference, so they change before the fraction walk. Unread
    // fraction text is not refused here; the position just stops in front of it.
    cursor = 0;
    isIntegerPart = false;
    if (picture.hasRadix && !ForEachRow(picture.fraction, [&](TRow row) { return step(row, fractionText, fraction); }))
        return TPdfError::None;
    PDF_TRY(Reversed(CPdfAsciiStringBuffer::TView(integer), text));
    const size_t read = integerEnd + cursor;
    // Empty text matches and leaves the value empty, the counterpart of Format's empty value. A
    // sign or spaces without a digit do not match.
    if (integer.IsEmpty() && fraction.IsEmpty()) {
        matched = read == 0;  // Only empty text stands for no number.
        return TPdfError::None;
    }
    // Leading zeros go but one digit stays: 007 gives 7, 000 gives 0 and .5 gives 0.5. Zeros at
    // the end of the fraction are kept.
    const std::string_view significant =
        text.View().substr(std::min(text.View().find_first_not_of('0'), text.Length()));
    PDF_TRY(value.Set(isNegative ? "-" : ""));
    PDF_TRY(value.Append(significant.empty() ? "0" : significant));
    if (!fraction.IsEmpty()) {
        PDF_TRY(value.AppendChar('.'));
        PDF_TRY(value.Append(fraction));
    }
    position += read;
    matched = true;
    return TPdfError::None;
}

const Category& Category::Numeric()
{
    // The object has static lifetime, so clauses can keep a plain pointer to it.
    static const CNumericCategory kCategory;
    return kCategory;
}

}  // namespace xfa::pc
