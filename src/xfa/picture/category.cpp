/*
 * Cuts the symbol pieces of a picture by a category's table, and holds the checks for canonical
 * numbers and for one UTF-8 character. Accepts and the walk of the date categories both cut with
 * FindSymbol, so a piece falls apart the same way in either.
 */
#include "xfa/picture/category.h"

#include <charconv>

namespace xfa::pc {

bool Category::Accepts(const TSimpleClause& clause) const
{
    for (const TPair& pair : clause) {
        if (pair.isLiteral)
            continue;
        for (std::string_view rest = pair.text; !rest.empty();) {
            const int row = FindSymbol(rest);
            if (row < 0)
                return false;
            // The table must hold no empty symbol, or the rest would stop shrinking.
            rest.remove_prefix(m_symbols[row].size());
        }
    }
    return true;
}

int Category::FindSymbol(std::string_view text) const
{
    for (size_t row = 0; row < m_symbols.size(); ++row) {
        if (text.starts_with(m_symbols[row]))
            return int(row);
    }
    return -1;
}

bool IsNumberText(std::string_view text)
{
    if (text.starts_with('-'))
        text.remove_prefix(1);
    // So "-.5" and "5." pass, while "-", "." and "1.2.3" do not.
    return text.find_first_of("0123456789") != std::string_view::npos &&
           text.find_first_not_of("0123456789.") == std::string_view::npos && std::ranges::count(text, '.') <= 1;
}

TPdfError DecodeUtf8Char(std::string_view bytes, size_t& length, char32_t& codePoint)
{
    const auto lead = bytes.empty() ? 0u : uint8_t(bytes[0]);
    if (lead == 0 || (lead >= 0x80 && lead <= 0xBF) || lead >= 0xF8)
        return TPdfError::Unexpected;
    length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (bytes.size() < length)
        return TPdfError::Unexpected;
    // Keeps the payload bits of the lead: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = uint8_t(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return TPdfError::Unexpected;
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    return TPdfError::None;
}

}  // namespace xfa::pc
