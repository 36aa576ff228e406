#include "core/numbers.h"

#include <algorithm>
#include <charconv>

CPdfNumberText::CPdfNumberText(int64_t value) : m_length(std::to_chars(m_text, std::end(m_text), value).ptr - m_text) {}

CPdfNumberText::CPdfNumberText(double value, int decimals)
{
    const int precision = std::clamp(decimals, 0, kMaxDecimals);
    m_length = std::to_chars(m_text, std::end(m_text), value, std::chars_format::fixed, precision).ptr - m_text;
}
