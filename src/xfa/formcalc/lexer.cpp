/*
 * Cuts FormCalc text into tokens, one for each call of Next. Next skips blanks, fixes m_start,
 * picks the kind from the first character and moves m_next past the token, so Token and Since are
 * views between these pointers. Reset moves m_next back and calls Next, which lets a caller read
 * one place twice, even in the other mode. LineOf keeps a separate position in the text and leaves
 * the current token alone.
 */
#include "xfa/formcalc/lexer.h"

#include "core/numbers.h"
#include "core/strings/text.h"
#include "xfa/script/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace xfa::fc {

namespace {

constexpr std::string_view kDelimiters = "()[],.#=|<>+-*/";
constexpr size_t kMaxIntegerDigits = 16;
constexpr int64_t kMaxExponent = 100'000;

bool IsBlank(char c)
{
    // Line breaks are blanks here, so they separate tokens like spaces. UTF-8 bytes from 0x80 up
    // fail the test whether char is signed or not, and can therefore stand in identifiers.
    return c == ' ' || (c >= 9 && c <= 13);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsDelimiter(char c, Lexer::TMode mode)
{
    return kDelimiters.find(c) != std::string_view::npos && !(mode == Lexer::TMode::Path && c == '-');
}

}  // namespace

bool Lexer::IsWord(std::string_view word) const
{
    return m_kind == TTokenKind::Identifier && CompareCaseInsensitive(Token(), word) == 0;
}

TPdfError Lexer::Reset(const char* tokenStart, TMode mode)
{
    // The pointer must lie in m_text or at its end, since Next compares it only with End.
    m_next = tokenStart;
    return Next(mode);
}

size_t Lexer::LineOf(const char* at) const
{
    // The count only runs forward, so a place before the cached one starts it again from the first
    // line.
    if (at < m_counted) {
        m_counted = m_text.data();
        m_countedLine = m_firstLine;
    }
    for (; m_counted < at && m_counted < End(); ++m_counted)
        m_countedLine += *m_counted == '\n' || (*m_counted == '\r' && (m_counted + 1 == End() || m_counted[1] != '\n'));
    return m_countedLine;
}

TPdfError Lexer::Next(TMode mode)
{
    m_problem = {};
    while (m_next < End() && IsBlank(*m_next))
        ++m_next;
    m_start = m_next;
    m_kind = TTokenKind::End;
    m_number = 0;
    if (m_next == End())
        return TPdfError::None;
    const char c = *m_next;
    if (c == '"') {
        m_kind = TTokenKind::String;
        for (++m_next; m_next < End(); ++m_next) {
            if (*m_next != '"')
                continue;
            // A doubled quote is stepped over but stays doubled in Token, as do the outer quotes.
            if (m_next + 1 < End() && m_next[1] == '"') {
                ++m_next;
                continue;
            }
            ++m_next;
            return TPdfError::None;
        }
        m_problem = "a text without its closing quote";
        return TPdfError::Unexpected;
    }
    if (IsDigit(c) || (c == '.' && m_next + 1 < End() && IsDigit(m_next[1]))) {
        m_kind = TTokenKind::Number;
        return ReadNumber();
    }
    // Tested before the delimiters, or "//" would come out as two "/" tokens.
    if (c == ';' || (c == '/' && m_next + 1 < End() && m_next[1] == '/')) {
        m_kind = TTokenKind::Comment;
        while (m_next < End() && *m_next != '\n' && *m_next != '\r' && *m_next != 0)
            ++m_next;
        // Takes one line break character into the comment. After "\r\n" the "\n" is left for the
        // blank skipping of the next call.
        m_next += m_next < End() && *m_next != 0;
        return TPdfError::None;
    }
    if (IsDelimiter(c, mode)) {
        m_kind = TTokenKind::Delimiter;
        ++m_next;
        return TPdfError::None;
    }
    m_kind = TTokenKind::Identifier;
    // The first character is already known to be no blank, ";" or delimiter, so at least one is
    // consumed and Next moves on.
    while (m_next < End() && !IsBlank(*m_next) && *m_next != ';') {
        if (mode == TMode::Path && *m_next == '\\' && m_next + 1 < End() && m_next[1] == '.') {
            m_next += 2;
            continue;
        }
        if (IsDelimiter(*m_next, mode))
            break;
        ++m_next;
    }
    return TPdfError::None;
}

TPdfError Lexer::ReadNumber()
{
    // The digits are handed whole to a correctly rounding reader, so that 400 fraction digits or 320 leading zeros
    // read as the nearest double rather than as an overflow of the digits gathered before dividing.
    const char* mantissa = m_next;
    for (; m_next < End() && IsDigit(*m_next); ++m_next) {
        // Leading zeros count too: the 17th digit before the point fails, whatever its value.
        if (size_t(m_next - m_start) >= kMaxIntegerDigits) {
            m_problem = "a number of more than 16 integer digits";
            return TPdfError::Unexpected;
        }
    }
    if (m_next < End() && *m_next == '.') {
        for (++m_next; m_next < End() && IsDigit(*m_next);)
            ++m_next;
    }
    const std::string_view digits(mantissa, size_t(m_next - mantissa));
    int64_t exponent = 0;
    if (m_next < End() && (*m_next == 'e' || *m_next == 'E')) {
        const char* start = m_next + 1;
        const bool negative = start < End() && *start == '-';
        start += start < End() && (*start == '-' || *start == '+');
        m_next = start;  // An "E" without digits is exponent 0.
        // The exponent saturates: anything beyond this is 0 or infinity for every mantissa the reader takes.
        for (; m_next < End() && IsDigit(*m_next); ++m_next)
            exponent = std::min<int64_t>(exponent * 10 + (*m_next - '0'), kMaxExponent);
        exponent = negative ? -exponent : exponent;
    }
    return ReadDecimal(digits, exponent, m_number);
}

}  // namespace xfa::fc
