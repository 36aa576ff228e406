/*
 * Translates glyph names into UTF-16 text. PdfGlyphNameToUnicode searches a sorted table and
 * returns a view into static data, empty when the name is not there; PdfUniNameToUnicode reads the
 * hexadecimal digits of a "uni" name into the caller's buffer. Callers try the table first. Both
 * drop a variant suffix before they look.
 */
#include "fonts/encoding/glyph_names.h"

#include "core/numbers.h"

#include <algorithm>

namespace {

/// Free of pointers, so that loading the library has nothing to relocate here.
struct TGlyphEntry {
    uint32_t nameOffset;
    uint16_t nameLength;
    // Read up to its first zero unit, so a name can stand for at most four units.
    char16_t text[5];
};

#include "fonts/encoding/glyph_name_table.inc"

std::string_view NameOf(const TGlyphEntry& entry)
{
    return {kGlyphNames + entry.nameOffset, entry.nameLength};
}

bool ParseUnit(std::string_view digits, char16_t& unit)
{
    unit = 0;
    for (const char digit : digits) {
        const int value = PdfHexDigitValue(digit);
        if (value < 0)
            return false;
        unit = char16_t(unit << 4 | value);
    }
    // Half of a surrogate pair is not a character, so a group from D800 to DFFF makes the name
    // invalid.
    return unit < 0xD800 || unit > 0xDFFF;
}

/// A variant of a glyph ("one.oldstyle", "a.sc") has the text of the name before its first full stop.
std::string_view WithoutVariant(std::string_view name)
{
    // A full stop in first place is part of the name, as in ".notdef"; cutting there would leave
    // nothing.
    const size_t dot = name.find('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

/// No name of the Adobe Glyph List has this form.
bool IsDingbatsName(std::string_view name)
{
    // The length is checked because all_of holds for an empty range, and the letter "a" would
    // count as a dingbat.
    return name.size() > 1 && name[0] == 'a' &&
           std::ranges::all_of(name.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::u16string_view PdfGlyphNameToUnicode(std::string_view name, TPdfGlyphList list)
{
    name = WithoutVariant(name);
    // One table serves both lists, so names such as "a10" have to be refused before the search.
    if (list == TPdfGlyphList::Adobe && IsDingbatsName(name))
        return u"";
    // The binary search needs the entries sorted by name. It gives the first name not below the
    // one sought, hence the comparison that follows.
    const TGlyphEntry* entry = std::ranges::lower_bound(kGlyphEntries, name, {}, NameOf);
    return entry != std::end(kGlyphEntries) && NameOf(*entry) == name ? entry->text : u"";
}

TPdfError PdfUniNameToUnicode(std::string_view name, std::span<char16_t> units, size_t& count)
{
    constexpr std::string_view kPrefix = "uni";
    constexpr size_t kGroupLength = 4;
    name = WithoutVariant(name);
    if (!name.starts_with(kPrefix))
        return TPdfError::InvalidArgument;
    if (units.empty())
        return TPdfError::NotImplemented;

    name.remove_prefix(kPrefix.size());
    // "uni20AC" has one group and gives U+20AC, "uni00410042" has two, and "uni004" is refused
    // because its digits do not fill a group.
    const size_t groups = name.size() / kGroupLength;
    if (groups == 0 || groups > units.size() || name.size() % kGroupLength != 0)
        return TPdfError::InvalidArgument;
    for (size_t i = 0; i < groups; ++i) {
        if (!ParseUnit(name.substr(i * kGroupLength, kGroupLength), units[i]))
            return TPdfError::InvalidArgument;
    }
    // Set only on success; a failure in a later group may already have written units.
    count = groups;
    return TPdfError::None;
}
