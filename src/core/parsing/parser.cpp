/*
 * Splits PDF bytes into tokens and calls the current handler for each. Input comes in chunks of
 * any size, so a token, escape or comment that a chunk's end cuts off lives on in the parser's
 * fields, and the next Tokenize call resumes it. Tokenize picks the routine for the present state;
 * a token that lies whole in its chunk takes a short way, while others are gathered in m_token. A
 * handler may stop the parser or replace itself during a call. The text it gets points into the
 * chunk or m_token, so it has to copy what it keeps.
 */
#include "core/parsing/parser.h"

#include "core/numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace {

// The order carries meaning, as IsRegular and EndsToken compare with it. Percent stands in the
// middle because it belongs to neither side.
enum class TClass : uint8_t { Regular, NumberStart, Percent, WhiteSpace, Delimiter };

constexpr std::array<TClass, 256> kClasses = [] {
    std::array<TClass, 256> classes{};
    for (size_t byte = 0; byte < classes.size(); ++byte)
        classes[byte] = PdfIsWhiteSpace(byte) ? TClass::WhiteSpace : TClass::Regular;
    for (const uint8_t byte : std::string_view("()/<>[]{}"))
        classes[byte] = TClass::Delimiter;
    for (const uint8_t byte : std::string_view("0123456789+-."))
        classes[byte] = TClass::NumberStart;
    classes['%'] = TClass::Percent;
    return classes;
}();

bool IsRegular(uint8_t byte)
{
    return kClasses[byte] <= TClass::NumberStart;
}

/// A comment does not end a token; the line end that closes the comment does.
bool EndsToken(uint8_t byte)
{
    return kClasses[byte] >= TClass::WhiteSpace;
}

bool IsDigit(uint8_t byte)
{
    // A byte below '0' wraps to a large unsigned value, so one comparison checks both ends: '/'
    // gives -1, which becomes 4294967295.
    return unsigned(byte - '0') <= 9;
}

/// A run of so many digits is exact both as an integer and as a double.
constexpr ptrdiff_t kMaxExactDigits = 15;

const uint8_t* ReadDigits(const uint8_t* at, const uint8_t* end, uint64_t& value)
{
    // A long run of digits wraps around silently. ReadNumber uses the whole part only after
    // checking the length of its run.
    for (; at != end && IsDigit(*at); ++at)
        value = value * 10 + (*at - '0');
    return at;
}

/// A well-formed real, with an optional minus sign, correctly rounded; false when it is out of range.
bool ReadReal(std::string_view text, double& value)
{
    // from_chars takes no plus sign and, in fixed form, no exponent. Comparing `end` refuses a
    // number with other text behind it.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return error == std::errc() && end == text.data() + text.size();
}

struct TNumber {
    double value;
    std::optional<int64_t> integer;  ///< For an integer that fits 64 bits.
};

/// Any number, also one of any length, or with the stray minus signs that some producers write.
bool ParseNumber(std::string_view token, TNumber& number)
{
    // Only a leading sign counts: `--5` is -5 and `12-34` is 1234. Both are delivered as reals,
    // since a stray minus clears isDigitsOnly.
    const bool isNegative = token.starts_with('-');
    const std::string_view signedToken = token.starts_with('+') ? token.substr(1) : token;
    token.remove_prefix(isNegative || token.starts_with('+'));
    double whole = 0, fraction = 0, divisor = 1;
    bool hasPoint = false, isRounded = false, isDigitsOnly = true;
    for (const char character : token) {
        const int digit = character - '0';
        if (!IsDigit(character)) {
            // With a second point, as in `1.2.3`, the token is no number and becomes a keyword.
            if (character != '-' && (character != '.' || std::exchange(hasPoint, true)))
                return false;
            isDigitsOnly = false;
        } else if (!hasPoint) {
            // Held at the largest double, so that a very long number does not become infinite.
            whole = std::min(whole * 10 + digit, std::numeric_limits<double>::max());
        } else if (std::isfinite(divisor * 10)) {
            // Digits are taken only while the divisor stays finite. The first one after that
            // rounds the fraction, and the rest are dropped.
            divisor *= 10;
            fraction = fraction * 10 + digit;
        } else if (!std::exchange(isRounded, true)) {
            fraction += digit >= 5;
        }
    }
    // A sign alone is no number, but a lone point gets past this and reads as 0.
    if (token.empty())
        return false;
    number.integer.reset();
    if (int64_t integer = 0; isDigitsOnly) {
        // The minus sign is parsed along, so that -9223372036854775808 still fits. An integer
        // beyond 64 bits leaves number.integer empty and is delivered as a real.
        const auto [end, error] = std::from_chars(signedToken.data(), signedToken.data() + signedToken.size(), integer);
        if (error == std::errc() && end == signedToken.data() + signedToken.size())
            number.integer = integer;
    }
    // Digit by digit the sum is inexact; a well-formed number is read correctly rounded, so that the digits written
    // for a value read back as that value. The sum stands for one with stray minus signs, or out of range.
    double magnitude = whole + fraction / divisor;
    if (double exact = 0; token.find('-') == std::string_view::npos && ReadReal(token, exact))
        magnitude = exact;
    number.value = isNegative ? -magnitude : magnitude;
    return true;
}

class CDroppingHandler final : public CPdfParser::IDataHandler {
    void OnOtherToken(CPdfParser&) override {}
};

constinit CDroppingHandler droppingHandler;

}  // namespace

void CPdfParser::IDataHandler::OnOtherToken(CPdfParser& parser)
{
    parser.Stop(TPdfError::Unexpected);
}

void CPdfParser::SetDataHandler(IDataHandler* handler)
{
    // After this m_handler is not null, so the calls through it need no check.
    m_handler = handler ? handler : &droppingHandler;
}

bool CPdfParser::Tokenize(TPdfBytes data, bool final, size_t& consumed)
{
    TCursor at = data.data();
    const TCursor end = at + data.size();
    while (at != end && !m_stopped) {
        // The order matters: a comment can interrupt a token, so m_inComment is tested before
        // m_pending, which stays set to resume the token afterwards.
        if (m_passThrough != 0)
            at = PassThrough(at, end);
        else if (m_inComment)
            at = SkipComment(at, end);
        else if (m_pending != TPending::None)
            at = ContinueToken(at, end);
        else
            at = ReadTokens(at, end);
    }
    // This is less than the chunk's size when the parser was stopped midway.
    consumed = at - data.data();
    if (final && !m_stopped)
        EndData();
    return !final && !m_stopped;
}

CPdfParser::TCursor CPdfParser::PassThrough(TCursor at, TCursor end)
{
    const size_t count = std::min<uint64_t>(m_passThrough, end - at);
    // Reduced before the call, whose last argument is true when this chunk completes the stream's
    // bytes.
    m_passThrough -= count;
    m_unusedCount = 0;
    m_handler->OnStreamChunk(*this, {at, count}, m_passThrough == 0);
    // Bytes that the handler gave back are read again, at most as many as it was just passed.
    return at + count - std::min(m_unusedCount, count);
}

CPdfParser::TCursor CPdfParser::SkipComment(TCursor at, TCursor end)
{
    at = std::find_if(at, end, [](uint8_t byte) { return byte == '\n' || byte == '\r'; });
    // The line end is not consumed, because it has to end a token before the comment. In `12%x`
    // and a line end, 12 is gathered, the comment skipped, and the line end then delivers 12.
    m_inComment = at == end;
    return at;
}

// The hot loop. A token that lies whole in the chunk, and has no escapes, is delivered from there without a copy.
[[gnu::flatten]] CPdfParser::TCursor CPdfParser::ReadTokens(TCursor at, TCursor end)
{
    while (at != end) {
        const TClass kind = kClasses[*at];
        if (kind == TClass::WhiteSpace) {
            ++at;
            continue;
        }
        if (kind == TClass::NumberStart) {
            at = ReadNumber(at, end);
        } else if (kind == TClass::Regular) {
            BeginToken(TPending::Regular);
            at = ContinueRegular(at, end);
        } else {
            at = ReadDelimiter(at, end);
        }
        // Each of these states belongs to another routine, so Tokenize has to choose again.
        if (m_stopped || m_inComment || m_pending != TPending::None || m_passThrough != 0) [[unlikely]]
            break;
    }
    return at;
}

// Reads the usual short numbers in one pass, with the same results as ParseNumber, which gets all others.
CPdfParser::TCursor CPdfParser::ReadNumber(TCursor start, TCursor end)
{
    const bool isNegative = *start == '-';
    const TCursor wholeStart = start + isNegative;
    uint64_t whole = 0, fraction = 0;
    const TCursor wholeEnd = ReadDigits(wholeStart, end, whole);
    // Digits that reach the chunk's end may go on in the next chunk, so they are not delivered
    // from here.
    if (wholeEnd != end && wholeEnd - wholeStart <= kMaxExactDigits) [[likely]] {
        if (*wholeEnd == '.') {
            const TCursor at = ReadDigits(wholeEnd + 1, end, fraction);
            const ptrdiff_t decimals = at - wholeEnd - 1;
            double value = 0;
            if (at != end && EndsToken(*at) && decimals <= kMaxExactDigits &&
                ReadReal({reinterpret_cast<const char*>(start), size_t(at - start)}, value)) [[likely]] {
                m_handler->OnReal(*this, value);
                return at;
            }
        } else if (EndsToken(*wholeEnd) && wholeEnd != wholeStart && whole <= INT32_MAX) [[likely]] {
            // -2147483648 does not come this way, as its digits exceed INT32_MAX; it reaches
            // OnInteger through DeliverRegular.
            m_handler->OnInteger(*this, isNegative ? -int32_t(whole) : int32_t(whole));
            return wholeEnd;
        }
    }
    // Nothing has been delivered yet. The pending token makes ReadTokens return, and
    // ContinueRegular then reads the same bytes again from `start`.
    BeginToken(TPending::Regular);
    return start;
}

CPdfParser::TCursor CPdfParser::ReadDelimiter(TCursor at, TCursor end)
{
    switch (*at++) {
    case '/': BeginToken(TPending::Name); return ContinueName(at, end);
    case '(': BeginToken(TPending::LiteralString); return ContinueLiteralString(at, end);
    // One byte does not tell `<<` from a hexadecimal string, and the next may lie in another
    // chunk, so ContinueAngleBracket decides.
    case '<': BeginToken(TPending::LessThan); break;
    case '>': BeginToken(TPending::GreaterThan); break;
    case '%': m_inComment = true; break;
    case '[':
        ++m_arrayDepth;
        m_handler->OnArrayOpen(*this);
        break;
    case ']':
        if (Close(m_arrayDepth))
            m_handler->OnArrayClose(*this);
        break;
    case '{':
        ++m_expressionDepth;
        m_handler->OnExpressionOpen(*this);
        break;
    case '}':
        if (Close(m_expressionDepth))
            m_handler->OnExpressionClose(*this);
        break;
    default:  // A stray ")" begins a keyword.
        BeginToken(TPending::Regular);
        // The byte is already behind `at`, so it has to be gathered here: `)ab` becomes the
        // keyword `)ab`.
        Check(m_token.Add(')'));
    }
    return at;
}

CPdfParser::TCursor CPdfParser::ContinueToken(TCursor at, TCursor end)
{
    // Tokenize calls this with at least one byte left, which the escape routines read without a
    // check. A hexadecimal string keeps its half-read byte in m_escape and sees to it itself.
    const bool isInEscape = m_escape != TEscape::None;
    switch (m_pending) {
    case TPending::Regular: return ContinueRegular(at, end);
    case TPending::Name: return isInEscape ? ContinueNameEscape(at) : ContinueName(at, end);
    case TPending::LiteralString: return isInEscape ? ContinueStringEscape(at) : ContinueLiteralString(at, end);
    case TPending::HexString: return ContinueHexString(at, end);
    default: return ContinueAngleBracket(at);
    }
}

CPdfParser::TCursor CPdfParser::ContinueRegular(TCursor start, TCursor end)
{
    TCursor at = start;
    while (at != end && IsRegular(*at))
        ++at;
    // Besides the chunk's end only a percent sign gets here.
    if (at == end || !EndsToken(*at)) [[unlikely]]
        return SuspendToken(start, at, end);
    if (std::string_view token; EndToken(start, at, token))
        DeliverRegular(token);
    return at;
}

CPdfParser::TCursor CPdfParser::ContinueName(TCursor start, TCursor end)
{
    TCursor at = start;
    while (at != end && IsRegular(*at) && *at != '#')
        ++at;
    if (at == end || !EndsToken(*at)) [[unlikely]]
        return SuspendToken(start, at, end);
    // Only an escape makes a zero byte, and a name with an escape has been collected.
    if (std::string_view name; EndToken(start, at, name))
        m_handler->OnName(*this, m_token.IsEmpty() ? name : name.substr(0, name.find('\0')));
    return at;
}

CPdfParser::TCursor CPdfParser::ContinueNameEscape(TCursor at)
{
    const int digit = PdfHexDigitValue(*at);
    // Two hexadecimal digits must follow the number sign. `#41` gives the letter A, even when a
    // chunk ends between the digits.
    if (digit < 0) {
        Stop(TPdfError::Unexpected);
        return at;
    }
    AddHexDigit(digit);
    return at + 1;
}

CPdfParser::TCursor CPdfParser::ContinueLiteralString(TCursor start, TCursor end)
{
    TCursor at = start;
    for (; at != end && *at != '\\'; ++at) {
        if (*at == '(') {
            ++m_stringDepth;
        } else if (*at == ')') {
            // Balanced parentheses belong to the string: in `(a(b)c)` the first closing one lowers
            // m_stringDepth from 1 to 0, and the second delivers `a(b)c`.
            if (m_stringDepth == 0) {
                if (std::string_view bytes; EndToken(start, at, bytes))
                    m_handler->OnString(*this, bytes);
                return at + 1;
            }
            --m_stringDepth;
        }
    }
    return SuspendToken(start, at, end);
}

CPdfParser::TCursor CPdfParser::ContinueStringEscape(TCursor at)
{
    constexpr std::string_view kLetters = "nrtbf", kControls = "\n\r\t\b\f";
    const uint8_t byte = *at;
    const bool isOctal = byte >= '0' && byte <= '7';
    // Cleared at once, so a branch that needs a further byte has to set it again.
    switch (const TEscape escape = std::exchange(m_escape, TEscape::None)) {
    // A backslash before a line end adds no byte. The line end may be a pair in either order, so
    // its second half is skipped when it follows.
    case TEscape::CarriageReturn: return at + (byte == '\n');
    case TEscape::LineFeed: return at + (byte == '\r');
    case TEscape::OneDigit:
    case TEscape::TwoDigits:
        // An escape takes up to three octal digits. In `\53x` the value is 5, then 5 * 8 + 3 = 43;
        // the x ends it, so 43 is added and x is left to be read as an ordinary byte.
        if (isOctal)
            m_escapeValue = m_escapeValue * 8 + (byte - '0');
        if (isOctal && escape == TEscape::OneDigit)
            m_escape = TEscape::TwoDigits;
        else
            Check(m_token.Add(m_escapeValue));
        return at + isOctal;
    default: break;
    }

    if (isOctal) {
        m_escape = TEscape::OneDigit;
        m_escapeValue = byte - '0';
    } else if (byte == '\r' || byte == '\n') {
        m_escape = byte == '\r' ? TEscape::CarriageReturn : TEscape::LineFeed;
    } else {
        const size_t letter = kLetters.find(char(byte));
        // A byte that is not among the letters stands for itself without the backslash, which also
        // serves escaped parentheses and backslashes.
        Check(m_token.Add(letter == std::string_view::npos ? byte : kControls[letter]));
    }
    return at + 1;
}

CPdfParser::TCursor CPdfParser::ContinueHexString(TCursor at, TCursor end)
{
    for (; at != end && !m_stopped; ++at) {
        if (const int digit = PdfHexDigitValue(*at); digit >= 0) {
            AddHexDigit(digit);
        } else if (*at == '>') {
            // A missing last digit counts as 0: `<414>` gives the bytes 0x41 and 0x40.
            if (m_escape == TEscape::OneDigit)
                AddHexDigit(0);
            if (std::string_view bytes; !m_stopped && EndToken(at, at, bytes))
                m_handler->OnString(*this, bytes);
            return at + 1;
        } else if (*at == '%') {
            // The range is empty because the bytes are already in m_token. A half-read byte stays
            // in m_escape across the comment.
            return SuspendToken(at, at, end);
        } else if (!PdfIsWhiteSpace(*at)) {
            Stop(TPdfError::Unexpected);
            break;
        }
    }
    return at;
}

CPdfParser::TCursor CPdfParser::ContinueAngleBracket(TCursor at)
{
    const bool opens = std::exchange(m_pending, TPending::None) == TPending::LessThan;
    // The byte after a single `<` is not consumed: it is the first of the hexadecimal string, or
    // already its end in `<>`. A single `>` fits nothing.
    if (*at != (opens ? '<' : '>')) {
        if (opens)
            m_pending = TPending::HexString;
        else
            Stop(TPdfError::Unexpected);
        return at;
    }
    if (opens) {
        ++m_dictionaryDepth;
        m_handler->OnDictionaryOpen(*this);
    } else if (Close(m_dictionaryDepth)) {
        m_handler->OnDictionaryClose(*this);
    }
    return at + 1;
}

void CPdfParser::BeginToken(TPending kind)
{
    m_pending = kind;
    m_token.Clear();
}

/// The token is what has been collected, followed by [from, to). False when memory runs out.
bool CPdfParser::EndToken(TCursor from, TCursor to, std::string_view& token)
{
    m_pending = TPending::None;
    token = AsText({from, to});
    // An empty m_token means that no bytes were gathered earlier, so the range alone is the whole
    // token.
    if (m_token.IsEmpty()) [[likely]]
        return true;
    const bool isWhole = Check(m_token.Append({from, to}));
    token = AsText(m_token);
    return isWhole;
}

/// Collects [from, to) of a token that the chunk's end, a comment or an escape interrupts at `to`.
[[gnu::noinline]] CPdfParser::TCursor CPdfParser::SuspendToken(TCursor from, TCursor to, TCursor end)
{
    if (!Check(m_token.Append({from, to})) || to == end)
        return to;
    // Inside a chunk only a percent sign or the start of an escape interrupts a token. The return
    // value lies behind that byte.
    if (*to == '%')
        m_inComment = true;
    else
        m_escape = TEscape::Begun;
    return to + 1;
}

void CPdfParser::AddHexDigit(int digit)
{
    // The first digit waits in m_escapeValue for the second: 4 and then 1 give 4 << 4 | 1 = 65.
    if (m_escape == TEscape::OneDigit) {
        m_escape = TEscape::None;
        Check(m_token.Add(m_escapeValue << 4 | digit));
    } else {
        m_escape = TEscape::OneDigit;
        m_escapeValue = digit;
    }
}

bool CPdfParser::Close(uint64_t& depth)
{
    // Each kind of bracket has its own count, so this tells only that no bracket of the same kind
    // is open.
    if (depth == 0) {
        Stop(TPdfError::Unexpected);
        return false;
    }
    --depth;
    return true;
}

void CPdfParser::DeliverRegular(std::string_view token)
{
    if (TNumber number; kClasses[uint8_t(token[0])] == TClass::NumberStart && ParseNumber(token, number)) [[unlikely]] {
        // The cast there and back tests for 32 bits: 2147483647 goes to OnInteger, 2147483648 to
        // OnLongInteger.
        if (number.integer && int32_t(*number.integer) == *number.integer)
            m_handler->OnInteger(*this, int32_t(*number.integer));
        else if (number.integer)
            m_handler->OnLongInteger(*this, *number.integer);
        else
            m_handler->OnReal(*this, number.value);
    } else if (token == "true" || token == "false") {
        m_handler->OnBoolean(*this, token == "true");
    } else if (token == "null") {
        m_handler->OnNull(*this);
    } else {
        m_handler->OnKeyword(*this, token);
    }
}

void CPdfParser::EndData()
{
    m_inComment = false;
    const bool isBalanced = m_arrayDepth == 0 && m_dictionaryDepth == 0 && m_expressionDepth == 0;
    const bool canEndHere =
        m_pending == TPending::None || m_pending == TPending::Regular || m_pending == TPending::Name;
    // A number, keyword or name may end with the data. A string needs its closing byte, and a name
    // may not break off inside an escape.
    if (!isBalanced || !canEndHere || m_escape != TEscape::None)
        return Stop(TPdfError::Unexpected);

    constexpr uint8_t kSpace = ' ';
    // A space stands in for the missing end of the last token: when the data is just `12`, it
    // brings about OnInteger with 12, and OnEnd follows.
    if (m_pending != TPending::None)
        ContinueToken(&kSpace, &kSpace + 1);
    if (!m_stopped)
        m_handler->OnEnd(*this);
}
