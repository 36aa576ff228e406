/*
 * Supplies the patterns, number symbols and calendar names that pictures need from a locale. A
 * LocaleSet finds the element for a locale name, and a Locale reads from such an element or, when
 * it has none, from the English tables here. Names and numbers are converted by CalendarSymbol and
 * CalendarIndex, which both find their list with FindList and count its elements from 1, so a
 * number means the same in both directions.
 */
#include "xfa/picture/locale.h"

#include "core/strings/text.h"

namespace xfa::locale {

namespace {

using TLocaleEntry = Locale::TEntry;

// Addresses one entry: the local name of the section element and the `name` attribute of the item
// in it.
struct TPlace {
    std::string_view section;
    std::string_view name;
};

/// Where an entry is read, and the place asked when the first holds none: locale sets keep the currency's symbol and
/// decimal under currencySymbols, beside the number symbols.
struct TEntrySource {
    TPlace place;
    // Used when the locale has no element. With an element, Get falls back on it for the grouping
    // symbol alone.
    std::string_view builtIn;
    // An empty section means that there is no second place to ask.
    TPlace otherPlace = {};
};

// In the order of Locale::TEntry.
constexpr TEntrySource kEntries[] = {
    {{"datePatterns", "full"}, "EEEEMMMM D,YYYY"},
    {{"datePatterns", "long"}, "MMMM D,YYYY"},
    {{"datePatterns", "med"}, "MMM D,YYYY"},
    {{"datePatterns", "short"}, "M/D/YY"},
    {{"timePatterns", "full"}, "h:MM:SS A Z"},
    {{"timePatterns", "long"}, "h:MM:SS A Z"},
    {{"timePatterns", "med"}, "h:MM:SS A"},
    {{"timePatterns", "short"}, "h:MM A"},
    {{"dateTimePatterns", "full"}, "EEEEMMMM D,YYYY h:MM:SS A Z"},
    {{"dateTimePatterns", "long"}, "MMMM D,YYYY h:MM:SS A Z"},
    {{"dateTimePatterns", "med"}, "MMM D,YYYY h:MM:SS A"},
    {{"dateTimePatterns", "short"}, "M/D/YY h:MM A"},
    {{"numberPatterns", "numeric"}, "z,zz9.zzz"},
    {{"numberPatterns", "currency"}, "$z,zz9.99"},
    {{"numberPatterns", "percent"}, "z,zz9%"},
    {{"numberSymbols", "decimal"}, "."},
    {{"numberSymbols", "grouping"}, ","},
    {{"numberSymbols", "symbol"}, "$", {"currencySymbols", "symbol"}},
    {{"numberSymbols", "percent"}, "%"},
    {{"currencySymbols", "decimal"}, ".", {"numberSymbols", "decimal"}},
};
// Get uses the enum value as an index, so a missing row would shift the ones after it. The count
// does not reveal two rows in the wrong order.
static_assert(std::size(kEntries) == size_t(TLocaleEntry::CurrencyDecimal) + 1);

// In these tables the name with number n stands at n - 1.
constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kAbbrMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kMeridiems[] = {"AM", "PM"};

// The part before the first underscore: "en_US" gives "en". Without one, find returns npos and the
// whole name is kept.
std::string_view Language(std::string_view name)
{
    return name.substr(0, name.find('_'));
}

std::string_view NameAttribute(const TElement& element)
{
    return element.GetAttribute("name").value_or("");
}

// Looks at direct children only and compares local names, so a namespace prefix makes no
// difference.
const TElement* FirstChildElement(const TElement& parent, std::string_view name)
{
    for (const auto& child : parent.Children()) {
        if (const TElement* element = child->AsElement(); element && element->LocalName() == name)
            return element;
    }
    return nullptr;
}

/// Lists count their elements only, so that the layout of the packet does not shift the numbers.
const TElement* ElementNumber(const TElement& list, int number)
{
    for (const auto& child : list.Children()) {
        const TElement* element = child->AsElement();
        // The order of the test matters: `number` goes down for elements only, so text between the
        // items is not counted.
        if (element && --number == 0)
            return element;
    }
    return nullptr;
}

// Looks at the first child alone; the result is null when that child is not text, even if text
// follows later.
const CPdfDOMText<CPdfDummyDOMElementExtension>* FirstText(const TElement& element)
{
    return element.ChildCount() > 0 ? element.Child(0)->AsText() : nullptr;
}

/// The first entry of the section with that name and one text, or null. Later sections of the name are not read.
const TElement* FindEntry(const TElement& locale, TPlace place)
{
    const TElement* section = FirstChildElement(locale, place.section);
    if (!section)
        return nullptr;
    for (const auto& child : section->Children()) {
        const TElement* item = child->AsElement();
        // An item with the right name but other content than a single text is passed over, and the
        // search goes on behind it.
        if (item && NameAttribute(*item) == place.name && item->ChildCount() == 1 && FirstText(*item))
            return item;
    }
    return nullptr;
}

}  // namespace

TPdfError LocaleSet::Create(TElement* root, CPdfAutoReleasePtr<LocaleSet>& result)
{
    PDF_TRY(PdfCreate(result));
    // The set shares ownership of the root, which keeps the elements that FindLocale returns alive
    // as long as the set is.
    result->m_root = PdfRetain(root);
    return TPdfError::None;
}

TElement* LocaleSet::FindLocale(std::string_view name) const
{
    if (!m_root)
        return nullptr;
    // An exact name must win over the whole set before the language is tried. With "de_DE" before
    // "de_AT", a single pass would answer "de_AT" with the first.
    for (const auto& child : m_root->Children()) {
        if (TElement* element = child->AsElement(); element && NameAttribute(*element) == name)
            return element;
    }
    // Falls back on the first locale of the same language, ignoring case: "de_CH" may be answered
    // with "de_DE".
    for (const auto& child : m_root->Children()) {
        TElement* element = child->AsElement();
        if (element && CompareCaseInsensitive(Language(NameAttribute(*element)), Language(name)) == 0)
            return element;
    }
    return nullptr;
}

TPdfError Locale::Create(TElement* element, CPdfAutoReleasePtr<Locale>& result)
{
    PDF_TRY(PdfCreate(result));
    result->m_element = PdfRetain(element);
    return TPdfError::None;
}

// Without an element this gives the built-in text; with one, an entry found in neither place is
// Unexpected.
TPdfError Locale::Get(TEntry entry, CPdfAsciiStringBuffer& result) const
{
    const TEntrySource& source = kEntries[size_t(entry)];
    if (!m_element)
        return result.Set(source.builtIn);
    const TElement* item = FindEntry(*m_element, source.place);
    if (!item && !source.otherPlace.section.empty())
        item = FindEntry(*m_element, source.otherPlace);
    // Grouping is the one entry that a locale may leave out; its built-in comma is used then.
    if (!item)
        return entry == TEntry::GroupingSymbol ? result.Set(source.builtIn) : TPdfError::Unexpected;
    PDF_TRY(result.Set(""));
    return ConvertToUTF8(FirstText(*item)->Text(), result);
}

TPdfError Locale::MonthName(int month, CPdfAsciiStringBuffer& result) const
{
    return CalendarSymbol(TList::Months, false, month, result);
}

TPdfError Locale::AbbrMonthName(int month, CPdfAsciiStringBuffer& result) const
{
    return CalendarSymbol(TList::Months, true, month, result);
}

// Takes 1 for the first half of the day and 2 for the second.
TPdfError Locale::MeridiemName(int meridiem, CPdfAsciiStringBuffer& result) const
{
    return CalendarSymbol(TList::Meridiems, false, meridiem, result);
}

TPdfError Locale::MonthIndex(std::string_view name, int& number) const
{
    return CalendarIndex(TList::Months, false, name, number);
}

TPdfError Locale::AbbrMonthIndex(std::string_view name, int& number) const
{
    return CalendarIndex(TList::Months, true, name, number);
}

TPdfError Locale::DayIndex(std::string_view name, int& number) const
{
    return CalendarIndex(TList::Days, false, name, number);
}

TPdfError Locale::AbbrDayIndex(std::string_view name, int& number) const
{
    return CalendarIndex(TList::Days, true, name, number);
}

TPdfError Locale::CalendarSymbol(TList list, bool abbreviated, int number, CPdfAsciiStringBuffer& result) const
{
    if (!m_element) {
        using TNames = std::span<const std::string_view>;
        // Without an element, days would end up with the month names. The methods above ask for
        // months and meridiems only, and a new caller has to keep to that.
        const TNames names = list == TList::Meridiems ? TNames(kMeridiems)
                             : abbreviated            ? TNames(kAbbrMonths)
                                                      : TNames(kMonths);
        // Must come before the lookup: 0 or 13 would read outside the month table.
        if (number < 1 || size_t(number) > names.size())
            return TPdfError::Unexpected;
        return result.Set(names[number - 1]);
    }
    const TElement* names = FindList(list, abbreviated);
    // A number past the end of the list also ends in null, and so in Unexpected.
    const TElement* item = names && number >= 1 ? ElementNumber(*names, number) : nullptr;
    const auto* text = item ? FirstText(*item) : nullptr;
    if (!text)
        return TPdfError::Unexpected;
    PDF_TRY(result.Set(""));
    return ConvertToUTF8(text->Text(), result);
}

TPdfError Locale::CalendarIndex(TList list, bool abbreviated, std::string_view name, int& number) const
{
    if (!m_element) {
        // There are no built-in day names, so any word is accepted and 0 says that no day is
        // known. Callers must find the end of the word themselves.
        if (list == TList::Days) {
            number = 0;
            return TPdfError::None;
        }
        const auto& names = abbreviated ? kAbbrMonths : kMonths;
        for (size_t i = 0; i < std::size(names); ++i) {
            if (CompareCaseInsensitive(names[i], name) == 0) {
                number = int(i) + 1;
                return TPdfError::None;
            }
        }
        return TPdfError::Unexpected;
    }
    CPdfStringBuffer wanted;
    // Converted once, so that the loop can compare with the texts of the elements directly. Unlike
    // the built-in search above, that comparison respects case.
    PDF_TRY(wanted.SetUtf8String(name));
    const TElement* names = FindList(list, abbreviated);
    if (!names)
        return TPdfError::Unexpected;
    // Doubles as the counter, so after a failure it holds the number of elements and not an index.
    number = 0;
    for (const auto& child : names->Children()) {
        const TElement* item = child->AsElement();
        if (!item)
            continue;
        // Counted before the text is looked at, so an item without text still uses up its number,
        // just as in ElementNumber.
        ++number;
        if (const auto* text = FirstText(*item); text && text->Text() == wanted.View())
            return TPdfError::None;
    }
    return TPdfError::Unexpected;
}

// Needs an element, so both callers deal with the built-in case first.
const TElement* Locale::FindList(TList list, bool abbreviated) const
{
    // Indexed by TList, so the names must follow its order.
    constexpr std::string_view kListNames[] = {"monthNames", "dayNames", "meridiemNames"};
    const TElement* symbols = FirstChildElement(*m_element, "calendarSymbols");
    if (!symbols)
        return nullptr;
    for (const auto& child : symbols->Children()) {
        const TElement* names = child->AsElement();
        // An abbreviated list must carry abbr="1"; without such a list the result is null, and the
        // full names are not used in its place.
        if (names && names->LocalName() == kListNames[size_t(list)] &&
            (!abbreviated || names->GetAttribute("abbr") == std::optional<std::string_view>("1")))
            return names;
    }
    return nullptr;
}

}  // namespace xfa::locale
