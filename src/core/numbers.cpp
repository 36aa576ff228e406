#include "core/numbers.h"

#include <algorithm>
#include <charconv>

CPdfNumberText::CPdfNumberText(int64_t value) : m_length(std::to_chars(m_text, std::end(m_text), value).ptr - m_text) {}

CPdfNumberText::CPdfNumberText(double value, int decimals)
{
    const int precision = std::clamp(decimals, 0, kMaxDecimals);
    m_length = std::to_chars(m_text, std::end(m_text), value, std::chars_format::fixed, precision).ptr - m_text;
}

CPdfNumberText CPdfNumberText::Shortest(double value)
{
    CPdfNumberText text;
    text.m_length =
        std::to_chars(text.m_text, std::end(text.m_text), value == 0 ? 0.0 : value, std::chars_format::fixed).ptr -
        text.m_text;
    // Readers take digits without a point for an integer, and one past 64 bits breaks the object that holds it.
    if (value >= 0x1p63 || value < -0x1p63) {
        text.m_text[text.m_length++] = '.';
        text.m_text[text.m_length++] = '0';
    }
    return text;
}
