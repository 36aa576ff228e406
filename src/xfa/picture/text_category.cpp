/*
 * Formats and parses values against text, null and zero pictures, each through a stateless
 * category that callers reach by the accessors at the end. The text category walks the pairs of a
 * clause, handling literals as they stand and taking one character of input for each picture
 * symbol. Null and zero share a base that accepts a clause only when it is wholly literal; the
 * derived class says which values it stands for and what their canonical form is. A mismatch is no
 * error: it is told through `matched`, and the output counts only when that is true.
 */
#include "xfa/picture/category.h"

namespace xfa::pc {

namespace {

// The order is that of kTextSymbols: Take casts the row it finds there straight to this type, so a
// symbol added to one must take the same place in the other. O and 0 have rows of their own but
// accept the same characters.
enum class TTextSymbol { Letter, Any, LetterOrDigit, LetterOrDigitToo, Digit };

constexpr std::string_view kTextSymbols[] = {"A", "X", "O", "0", "9"};

bool IsAsciiLetter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

/// Every character beyond ASCII counts as a letter.
bool Fits(TTextSymbol symbol, char32_t c)
{
    switch (symbol) {
    case TTextSymbol::Letter: return IsAsciiLetter(c) || c >= 128;
    case TTextSymbol::Any: return true;
    case TTextSymbol::LetterOrDigit:
    case TTextSymbol::LetterOrDigitToo: return IsAsciiLetter(c) || IsDigit(c) || c >= 128;
    case TTextSymbol::Digit: return IsDigit(c);
    }
    return false;
}

/// Copies characters of a value through a mask of character classes: 999-99-9999.
class CTextCategory final : public Category {
public:
    constexpr CTextCategory() : Category(kTextSymbols) {}

    // An empty value fits any picture and appends nothing, not even the literals. Otherwise
    // 999-99-9999 turns 123456789 into 123-45-6789, while 12345678 runs out at the last symbol and
    // does not match.
    TPdfError Format(const TSimpleClause& clause, const locale::Locale&, std::string_view value, bool& matched,
                     CPdfAsciiStringBuffer& result) const override
    {
        matched = true;
        if (value.empty())
            return TPdfError::None;
        size_t cursor = 0;
        // Stays false until the whole clause is served, because a mismatch halfway returns without
        // an error and leaves the text appended so far in the result.
        matched = false;
        for (const TPair& pair : clause) {
            if (pair.isLiteral) {
                PDF_TRY(result.Append(pair.text));
                continue;
            }
            for (const char symbol : pair.text.View()) {
                size_t length = 0;
                if (!Take(symbol, value.substr(cursor), length))
                    return TPdfError::None;
                PDF_TRY(result.Append(value.substr(cursor, length)));
                // The cursor counts bytes, not characters: a two-byte letter serves one symbol and
                // moves it by 2.
                cursor += length;
            }
        }
        matched = true;  // The characters that the picture does not take are dropped.
        return TPdfError::None;
    }

    // Needs a clause, as there is no default text picture. Literals must be present in the input
    // but stay out of the value, so 123-45-6789 gives 123456789. Text after the last symbol is not
    // looked at; `position` tells the caller how far the clause read.
    TPdfError Parse(const TSimpleClause* clause, const locale::Locale&, std::string_view input, bool& matched,
                    size_t& position, CPdfAsciiStringBuffer& value) const override
    {
        matched = clause && input.empty();
        if (!clause || input.empty())
            return TPdfError::None;
        PDF_TRY(value.Set(""));
        for (const TPair& pair : *clause) {
            if (pair.isLiteral) {
                if (!input.substr(position).starts_with(pair.text))
                    return TPdfError::None;
                position += pair.text.Length();
                continue;
            }
            for (const char symbol : pair.text.View()) {
                size_t length = 0;
                if (!Take(symbol, input.substr(position), length))
                    return TPdfError::None;
                PDF_TRY(value.Append(input.substr(position, length)));
                position += length;
            }
        }
        matched = true;
        return TPdfError::None;
    }

private:
    // On success `length` is the size in bytes of the character at the start of `rest`. An unknown
    // symbol, a failed decoding and a character outside the class all count as a mismatch.
    bool Take(char symbol, std::string_view rest, size_t& length) const
    {
        char32_t character = 0;
        const int row = FindSymbol(std::string_view(&symbol, 1));
        return row >= 0 && Succeeded(DecodeUtf8Char(rest, length, character)) && Fits(TTextSymbol(row), character);
    }
};

/// Whether the clause holds literals only, and their text.
TPdfError Literals(const TSimpleClause& clause, bool& onlyLiterals, CPdfAsciiStringBuffer& text)
{
    onlyLiterals = std::ranges::all_of(clause, &TPair::isLiteral);
    PDF_TRY(text.Set(""));
    for (const TPair& pair : clause)
        PDF_TRY(text.Append(pair.text));
    return TPdfError::None;
}

/// The shared behaviour of null and zero: the picture is a literal text that stands for the one value.
class CConstantCategory : public Category {
public:
    constexpr CConstantCategory() : Category({}) {}

    TPdfError Format(const TSimpleClause& clause, const locale::Locale&, std::string_view value, bool& matched,
                     CPdfAsciiStringBuffer& result) const override
    {
        matched = false;
        CPdfAsciiStringBuffer text;
        PDF_TRY(Literals(clause, matched, text));
        // Literals has already set `matched` to whether the clause is wholly literal; a picture
        // with symbols in it never fits, whatever the value.
        matched = matched && Stands(value);
        return matched ? result.Append(text) : TPdfError::None;
    }

    // With a clause, the literal must come next in the input and is exchanged for the canonical
    // value: a zero picture with the literal nil reads "nil" as "0". Without one, the derived
    // class decides what it accepts.
    TPdfError Parse(const TSimpleClause* clause, const locale::Locale&, std::string_view input, bool& matched,
                    size_t& position, CPdfAsciiStringBuffer& value) const override
    {
        matched = false;
        const std::string_view rest = input.substr(position);
        if (!clause)
            return ParseBare(rest, matched, position, value);
        CPdfAsciiStringBuffer text;
        PDF_TRY(Literals(*clause, matched, text));
        matched = matched && rest.starts_with(text);
        if (!matched)
            return TPdfError::None;
        position += text.Length();
        return value.Set(Canonical());
    }

protected:
    virtual bool Stands(std::string_view value) const = 0;
    virtual std::string_view Canonical() const = 0;
    virtual TPdfError ParseBare(std::string_view rest, bool& matched, size_t& position,
                                CPdfAsciiStringBuffer& value) const = 0;
};

/// The display text of an empty value.
class CNullCategory final : public CConstantCategory {
    bool Stands(std::string_view value) const override { return value.empty(); }
    std::string_view Canonical() const override { return ""; }

    // Fits only at the end of the input, so there is nothing to step over, and the value is left
    // as it was.
    TPdfError ParseBare(std::string_view rest, bool& matched, size_t&, CPdfAsciiStringBuffer&) const override
    {
        matched = rest.empty();
        return TPdfError::None;
    }
};

bool IsZeroNumber(std::string_view text)
{
    // Looks at the digits instead of converting, so no small number is rounded to zero: 0.00
    // passes, 0.001 does not.
    return IsNumberText(text) && text.find_first_of("123456789") == std::string_view::npos;
}

/// The display text of the number zero. A value that is no number is not zero.
class CZeroCategory final : public CConstantCategory {
    bool Stands(std::string_view value) const override { return IsZeroNumber(value); }
    std::string_view Canonical() const override { return "0"; }

    // Takes all of the remaining text or none of it: "0.00" is read to its end and becomes "0".
    // Nothing left to read also fits, but then the value is not set.
    TPdfError ParseBare(std::string_view rest, bool& matched, size_t& position,
                        CPdfAsciiStringBuffer& value) const override
    {
        matched = rest.empty() || IsZeroNumber(rest);
        if (rest.empty())
            return TPdfError::None;
        position += matched ? rest.size() : 0;
        return matched ? value.Set(Canonical()) : TPdfError::None;
    }
};

}  // namespace

const Category& Category::Text()
{
    // One shared instance serves all callers; it holds no state of its own, and the reference
    // stays valid while the program runs.
    static constexpr CTextCategory kCategory;
    return kCategory;
}

const Category& Category::Null()
{
    static const CNullCategory kCategory;
    return kCategory;
}

const Category& Category::Zero()
{
    static const CZeroCategory kCategory;
    return kCategory;
}

}  // namespace xfa::pc
