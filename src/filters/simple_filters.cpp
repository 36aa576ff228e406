#include "filters/simple_filters.h"

#include "core/numbers.h"

namespace {

constexpr int kGroupDigits = 5;
constexpr uint32_t kBase = 85;
constexpr uint8_t kDelete = 127;

constexpr bool IsSkipped(uint8_t character)
{
    switch (character) {
    case '\0':
    case '\b':
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
    case kDelete: return true;
    default: return false;
    }
}

}  // namespace

TPdfError CPdfASCII85Filter::Write(TPdfBytes data, bool final)
{
    for (size_t i = 0; i < data.size() && !m_finished; ++i)
        PDF_TRY(Take(data[i]));
    return final && m_digits != 0 ? TPdfError::Unexpected : TPdfError::None;
}

inline TPdfError CPdfASCII85Filter::Take(uint8_t character)
{
    if (character >= '!' && character <= 'u' && !m_tildeSeen) [[likely]] {
        m_value = m_value * kBase + (character - '!');
        return ++m_digits == kGroupDigits ? FlushGroup() : TPdfError::None;
    }
    if (IsSkipped(character))
        return TPdfError::None;
    if (m_tildeSeen) {
        if (character != '>')
            return TPdfError::Unexpected;
        m_finished = true;
        return m_digits == 0 ? TPdfError::None : FlushGroup();
    }
    if (character == 'z' && m_digits == 0) {
        m_digits = kGroupDigits;
        return FlushGroup();
    }
    m_tildeSeen = character == '~';
    return m_tildeSeen ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfASCII85Filter::FlushGroup()
{
    const int digits = std::exchange(m_digits, 0);
    uint32_t value = std::exchange(m_value, 0);
    if (digits == 1)
        return TPdfError::Unexpected;
    for (int i = digits; i < kGroupDigits; ++i)
        value = value * kBase + (kBase - 1);
    const uint8_t bytes[] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    PDF_TRY(m_output.Append(bytes));
    m_output.Truncate(m_output.Size() - (kGroupDigits - digits));
    return TPdfError::None;
}

TPdfError CPdfASCIIHexFilter::Write(TPdfBytes data, bool /*final*/)
{
    for (size_t i = 0; i < data.size() && !m_finished; ++i) {
        if (const int nibble = PdfHexDigitValue(data[i]); nibble >= 0) {
            if (m_expectHigh)
                m_highNibble = uint8_t(nibble << 4);
            else
                PDF_TRY(m_output.Add(uint8_t(m_highNibble | nibble)));
            m_expectHigh = !m_expectHigh;
        } else if (data[i] == '>') {
            m_finished = true;
            if (!m_expectHigh)
                PDF_TRY(m_output.Add(m_highNibble));
        } else if (!IsSkipped(data[i])) {
            return TPdfError::Unexpected;
        }
    }
    return TPdfError::None;
}

TPdfError CPdfRunLengthFilter::Write(TPdfBytes data, bool final)
{
    while (!data.empty() && m_state != kEndOfData) {
        size_t used = 1;
        if (m_state == kBetweenRuns) {
            m_state = data[0];
        } else if (m_state > kEndOfData) {
            const size_t count = 257 - m_state;
            PDF_TRY(m_output.SetSizeUninitialized(m_output.Size() + count));
            std::fill_n(m_output.end() - count, count, data[0]);
            m_state = kBetweenRuns;
        } else {
            used = std::min(m_state + 1, data.size());
            PDF_TRY(m_output.Append(data.first(used)));
            m_state = used > m_state ? kBetweenRuns : m_state - used;
        }
        data = data.subspan(used);
    }
    m_finished = m_finished || !data.empty();
    const bool isInsideRun = m_state != kBetweenRuns && m_state != kEndOfData;
    return final && isInsideRun ? TPdfError::Unexpected : TPdfError::None;
}
