#pragma once

// A picture clause turns a canonical value into display text and back. The canonical forms are numbers written
// -1234.5 (always with a full stop), dates 2024-03-05, times 14:05:00 and date-times 2024-03-05T14:05:00; display
// texts use the words, patterns and symbols of a locale.
//
//   picture      alternatives separated by "|":            num{z,zz9.99}|num{zzz9}
//   alternative  literals and category clauses in a row:   date{YYYY-MM-DD} 'at' time{HH:MM}
//   category     [name[.subcategory]] [(locale)] {body}:   date.short(fr_FR){} or date{MMM D, YYYY|MM/DD/YY}
//                or a bare body whose category is inferred: MM/DD/YYYY is a date, 999-99-9999 is text
//
// A subcategory takes its picture from the locale (num.currency, date.long); a locale that the set lacks is the
// built-in one. Format tries the alternatives in order and answers the first that fits the value; parse answers
// the first that reads the whole text. A parse answers the value of the last category clause of its alternative.
// A clause is immutable once made, so one may serve any number of values, on any thread.

#include "xfa/picture/category.h"

namespace xfa::pc {

/// One category clause of an alternative: its pictures, which are alternatives of one another, and what reads them.
/// A literal between category clauses is a clause of the text category that leaves the parsed value alone.
struct TCategoryClause {
    CPdfVector<TSimpleClause> pictures;
    const Category* category = nullptr;
    CPdfAutoReleasePtr<locale::Locale> locale;
    bool isLiteral = false;
};

using TAlternative = CPdfVector<TCategoryClause>;

class PictureClause final : public CPdfRefObjectBase {
public:
    /// Unexpected for a malformed picture: a quoted literal without its closing apostrophe, a locale without ")", a
    /// body without "}", a "}" outside braces, a subcategory that the category lacks, symbols that fit no category,
    /// and a pattern that a locale of the set lacks. The set is read only here; it may be null.
    static TPdfError Create(std::string_view picture, const locale::LocaleSet* localeSet,
                            CPdfAutoReleasePtr<PictureClause>& result);

    /// Replaces the buffer's text with the display text of the first alternative that fits the canonical value;
    /// Unexpected when none does. A date picture given a value that is no date fails with the date's error.
    TPdfError Format(std::string_view value, CPdfAsciiStringBuffer& result) const;

    /// Replaces the buffer's text with the canonical value that the first alternative to read all of the text
    /// gives; Unexpected when none does. Empty text parses into the empty value wherever it fits.
    TPdfError Parse(std::string_view text, CPdfAsciiStringBuffer& result) const;

private:
    friend class CPictureParser;

    CPdfVector<TAlternative> m_alternatives;
};

}  // namespace xfa::pc
