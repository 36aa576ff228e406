/*
 * Finds a character's code by searching the table of 256 characters.
 */
#include "core/strings/charset.h"

#include <string_view>

bool CPdfCharset::FromUnicode(char16_t character, uint8_t& code) const
{
    if (!m_tables.isReversible)
        return false;
    const std::u16string_view characters(m_tables.characters, 256);
    // A character at its own code wins over an earlier duplicate, which the search would return.
    const bool standsForItself = character < characters.size() && characters[character] == character;
    const size_t found = standsForItself ? character : characters.find(character);
    if (found == std::u16string_view::npos)
        return false;
    code = uint8_t(found);
    return true;
}
