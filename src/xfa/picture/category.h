#pragma once

#include "xfa/picture/locale.h"

#include <span>

namespace xfa::pc {

/// One piece of a picture: a literal, copied on format and matched exactly on parse, or a run of symbols.
struct TPair {
    CPdfAsciiStringBuffer text;
    bool isLiteral = false;
};

/// One picture of a category: the pieces in reading order.
using TSimpleClause = CPdfVector<TPair>;

/// How one kind of value (number, date, time, text...) is written and read by a picture. The categories hold no
/// state: each is one shared constant. A clause that does not fit a value or text is `matched` false with None;
/// only NoMemory, Canceled and the failures that a category names itself are errors.
class Category {
public:
    /// Appends the display text of the canonical value.
    virtual TPdfError Format(const TSimpleClause& clause, const locale::Locale& locale, std::string_view value,
                             bool& matched, CPdfAsciiStringBuffer& result) const = 0;

    /// Reads `input` from `position` on, moves `position` past what it used and stores the canonical value, which
    /// stays null when the text gives none. Without a clause the category applies its rule for text without a
    /// picture, which only null and zero have.
    virtual TPdfError Parse(const TSimpleClause* clause, const locale::Locale& locale, std::string_view input,
                            bool& matched, size_t& position, CPdfAsciiStringBuffer& value) const = 0;

    /// Whether the category's symbols cut every symbol piece completely, each cut taking the first symbol of the
    /// table that begins the rest.
    bool Accepts(const TSimpleClause& clause) const;

    static const Category& Text();
    static const Category& Numeric();
    static const Category& Date();
    static const Category& Time();
    static const Category& DateTime();
    static const Category& Null();
    static const Category& Zero();

protected:
    explicit constexpr Category(std::span<const std::string_view> symbols) : m_symbols(symbols) {}
    ~Category() = default;

    /// The row of the first symbol that begins the text, or -1.
    int FindSymbol(std::string_view text) const;

private:
    std::span<const std::string_view> m_symbols;
};

/// Whether the text is a canonical number: an optional '-', digits and at most one '.', with at least one digit.
bool IsNumberText(std::string_view text);

/// Reads one UTF-8 character from the start of the bytes, never more than there are. Unexpected for an empty text,
/// a stray continuation byte, a lead byte above 0xF7 and a sequence cut short.
TPdfError DecodeUtf8Char(std::string_view bytes, size_t& length, char32_t& codePoint);

}  // namespace xfa::pc
