#pragma once

// The locales of an XFA form: month and meridiem names, date, time and number patterns and number symbols, read from
// the form's localeSet packet or, for a locale without an element, from the built-in United States English data.
//
//   <localeSet>
//     <locale name="de_DE">
//       <calendarSymbols>
//         <monthNames><month>Januar</month>...</monthNames>
//         <monthNames abbr="1"><month>Jan</month>...</monthNames>
//         <dayNames>...</dayNames> <meridiemNames><meridiem>AM</meridiem><meridiem>PM</meridiem></meridiemNames>
//       </calendarSymbols>
//       <datePatterns><datePattern name="short">DD.MM.YY</datePattern>...</datePatterns>
//       <timePatterns>...</timePatterns> <dateTimePatterns>...</dateTimePatterns>
//       <numberPatterns><numberPattern name="numeric">zzz.zz9,zzz</numberPattern>...</numberPatterns>
//       <numberSymbols><numberSymbol name="decimal">,</numberSymbol>...</numberSymbols>
//       <currencySymbols><currencySymbol name="symbol">€</currencySymbol>...</currencySymbols>
//     </locale>
//   </localeSet>
//
// Element and attribute names compare exactly. A locale with an element answers only from it: an entry that it lacks
// is Unexpected, never the built-in answer. Texts are UTF-8. Both classes are immutable, so any thread may read them.

#include "core/ref.h"
#include "core/strings/string_buffer.h"
#include "richtext/dom.h"

namespace xfa::locale {

using TElement = CPdfDOMElement<CPdfDummyDOMElementExtension>;

/// The locale elements of a localeSet packet. A set without an element is empty.
class LocaleSet final : public CPdfRefObjectBase {
public:
    static TPdfError Create(TElement* root, CPdfAutoReleasePtr<LocaleSet>& result);

    /// The child whose name attribute equals the name; else the first whose language (the name up to its first '_')
    /// equals the name's language ignoring case, so that en_GB and EN find en_US; else null.
    TElement* FindLocale(std::string_view name) const;

private:
    CPdfAutoReleasePtr<TElement> m_root;
};

/// One locale element, or the built-in locale when there is none.
class Locale final : public CPdfRefObjectBase {
public:
    /// The entries of the pattern and symbol sections, by section and name.
    enum class TEntry {
        FullDatePattern,
        LongDatePattern,
        MedDatePattern,
        ShortDatePattern,
        FullTimePattern,
        LongTimePattern,
        MedTimePattern,
        ShortTimePattern,
        FullDateTimePattern,
        LongDateTimePattern,
        MedDateTimePattern,
        ShortDateTimePattern,
        NumericPattern,
        CurrencyPattern,
        PercentPattern,
        DecimalSymbol,
        GroupingSymbol,
        CurrencySymbol,
        PercentSymbol,
        CurrencyDecimal,
    };

    static TPdfError Create(TElement* element, CPdfAutoReleasePtr<Locale>& result);

    bool IsBuiltIn() const { return !m_element; }

    /// Replaces the buffer's text. Unexpected for an entry that the element lacks. The grouping symbol is the one
    /// entry with a default: a locale that names none groups with ",". The currency's symbol is read from the number
    /// symbols or else, as locale sets usually keep it, from the currency symbols; its decimal the other way round.
    TPdfError Get(TEntry entry, CPdfAsciiStringBuffer& result) const;

    TPdfError FullDatePattern(CPdfAsciiStringBuffer& result) const { return Get(TEntry::FullDatePattern, result); }
    TPdfError LongDatePattern(CPdfAsciiStringBuffer& result) const { return Get(TEntry::LongDatePattern, result); }
    TPdfError MedDatePattern(CPdfAsciiStringBuffer& result) const { return Get(TEntry::MedDatePattern, result); }
    TPdfError ShortDatePattern(CPdfAsciiStringBuffer& result) const { return Get(TEntry::ShortDatePattern, result); }
    TPdfError FullTimePattern(CPdfAsciiStringBuffer& result) const { return Get(TEntry::FullTimePattern, result); }
    TPdfError LongTimePattern(CPdfAsciiStringBuffer& result) const { return Get(TEntry::LongTimePattern, result); }
    TPdfError MedTimePattern(CPdfAsciiStringBuffer& result) const { return Get(TEntry::MedTimePattern, result); }
    TPdfError ShortTimePattern(CPdfAsciiStringBuffer& result) const { return Get(TEntry::ShortTimePattern, result); }
    TPdfError DecimalSymbol(CPdfAsciiStringBuffer& result) const { return Get(TEntry::DecimalSymbol, result); }
    TPdfError CurrencySymbol(CPdfAsciiStringBuffer& result) const { return Get(TEntry::CurrencySymbol, result); }
    TPdfError PercentSymbol(CPdfAsciiStringBuffer& result) const { return Get(TEntry::PercentSymbol, result); }

    /// Names by number, from 1. Meridiem 1 is for the hours 0 to 11, meridiem 2 for 12 to 23. A locale with an
    /// element reads the first list of the name for full names, and the first with abbr="1" for abbreviations.
    TPdfError MonthName(int month, CPdfAsciiStringBuffer& result) const;
    TPdfError AbbrMonthName(int month, CPdfAsciiStringBuffer& result) const;
    TPdfError MeridiemName(int meridiem, CPdfAsciiStringBuffer& result) const;

    /// The number, from 1, of a whole name; Unexpected when there is none. The built-in months compare ignoring
    /// case, the names of an element exactly. The built-in locale has no day names and answers 0 for any text.
    TPdfError MonthIndex(std::string_view name, int& number) const;
    TPdfError AbbrMonthIndex(std::string_view name, int& number) const;
    TPdfError DayIndex(std::string_view name, int& number) const;
    TPdfError AbbrDayIndex(std::string_view name, int& number) const;

private:
    enum class TList { Months, Days, Meridiems };

    TPdfError CalendarSymbol(TList list, bool abbreviated, int number, CPdfAsciiStringBuffer& result) const;
    TPdfError CalendarIndex(TList list, bool abbreviated, std::string_view name, int& number) const;
    const TElement* FindList(TList list, bool abbreviated) const;

    CPdfAutoReleasePtr<TElement> m_element;
};

}  // namespace xfa::locale
