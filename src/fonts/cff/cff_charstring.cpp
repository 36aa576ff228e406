#include "fonts/cff/cff_charstring.h"

namespace {

/// As readers limit it.
constexpr size_t kMaxCallDepth = 10;

// The first byte of a charstring token.
constexpr uint8_t kHStem = 1;
constexpr uint8_t kVStem = 3;
constexpr uint8_t kCallSubr = 10;
constexpr uint8_t kReturn = 11;
constexpr uint8_t kEscape = 12;
constexpr uint8_t kEndChar = 14;
constexpr uint8_t kHStemHm = 18;
constexpr uint8_t kHintMask = 19;
constexpr uint8_t kCntrMask = 20;
constexpr uint8_t kVStemHm = 23;
constexpr uint8_t kShortInteger = 28;
constexpr uint8_t kCallGSubr = 29;
constexpr uint8_t kFirstOperand = 32;
constexpr uint8_t kFirstTwoByte = 247;
constexpr uint8_t kFixed = 255;

// The escaped operators that only draw: dotsection and the four flexes. The others compute on the stack, which would
// leave the count of its operands unknown.
constexpr uint8_t kDrawingEscapes[] = {0, 34, 35, 36, 37};

size_t TokenLength(uint8_t first)
{
    if (first == kShortInteger)
        return 3;
    if (first < kFirstOperand)
        return first == kEscape ? 2 : 1;
    return first < kFirstTwoByte ? 1 : first < kFixed ? 2 : 5;
}

/// None for a fixed-point number. A short integer is signed here, unlike in a DICT.
std::optional<int32_t> IntegerOf(TPdfBytes token)
{
    const uint8_t first = token[0];
    if (first == kShortInteger)
        return int16_t(token[1] << 8 | token[2]);
    if (first == kFixed)
        return std::nullopt;
    return PdfCffSmallInteger(first, token.size() > 1 ? token[1] : 0);
}

/// What a subroutine number is counted from, by the number of subroutines.
int32_t Bias(size_t count)
{
    constexpr size_t kFewSubroutines = 1240;
    constexpr size_t kManySubroutines = 33900;
    return count < kFewSubroutines ? 107 : count < kManySubroutines ? 1131 : 32768;
}

/// Copies tokens through the calls, counting the stems for the masks that follow them.
class CInliner {
public:
    CInliner(const TCffSubroutines& subroutines, CPdfByteVector& output) : m_subroutines(subroutines), m_output(output)
    {}

    bool Run(TPdfBytes code, size_t depth);
    bool ComposesAccent() const { return m_composesAccent; }

private:
    bool Append(TPdfBytes bytes) { return Succeeded(m_output.Append(bytes)); }
    bool Call(const CCffIndex* subroutines, size_t depth);

    const TCffSubroutines& m_subroutines;
    CPdfByteVector& m_output;
    size_t m_stems = 0;
    size_t m_operands = 0;                 ///< On the stack since the last operator.
    std::optional<int32_t> m_lastInteger;  ///< The operand on top of the stack, and where it starts in the output.
    size_t m_lastStart = 0;
    bool m_hasEnded = false;
    bool m_composesAccent = false;
};

bool CInliner::Run(TPdfBytes code, size_t depth)
{
    for (size_t position = 0; position < code.size() && !m_hasEnded;) {
        const uint8_t first = code[position];
        const size_t length = TokenLength(first);
        if (length > code.size() - position)
            return false;
        const TPdfBytes token = code.subspan(position, length);
        position += length;

        if (first >= kFirstOperand || first == kShortInteger) {
            m_lastStart = m_output.Size();
            m_lastInteger = IntegerOf(token);
            ++m_operands;
            if (!Append(token))
                return false;
            continue;
        }
        switch (first) {
        case kCallSubr:
        case kCallGSubr:
            if (!Call(first == kCallSubr ? m_subroutines.local : m_subroutines.global, depth))
                return false;
            continue;
        case kReturn: return depth > 0;
        case kEndChar:
            // Four operands, after a width perhaps: the offset of the accent, and the codes of the base and the accent.
            m_composesAccent = m_operands >= 4;
            m_hasEnded = true;
            return Append(token);
        case kHintMask:
        case kCntrMask: {
            // Operands before the first mask are vertical stems.
            m_stems += m_operands / 2;
            const size_t maskLength = (m_stems + 7) / 8;
            if (maskLength > code.size() - position || !Append(token) || !Append(code.subspan(position, maskLength)))
                return false;
            position += maskLength;
            break;
        }
        case kHStem:
        case kVStem:
        case kHStemHm:
        case kVStemHm:
            m_stems += m_operands / 2;  // An odd operand is the width.
            if (!Append(token))
                return false;
            break;
        case kEscape:
            if (std::ranges::count(kDrawingEscapes, token[1]) == 0 || !Append(token))
                return false;
            break;
        default:
            if (!Append(token))
                return false;
        }
        m_operands = 0;
        m_lastInteger.reset();
    }
    return true;
}

/// The number on top of the stack names the subroutine; it leaves the stack, and the output, with the call.
bool CInliner::Call(const CCffIndex* subroutines, size_t depth)
{
    if (!subroutines || !m_lastInteger || m_operands == 0 || depth == kMaxCallDepth)
        return false;
    const int64_t number = int64_t(*m_lastInteger) + Bias(subroutines->Count());
    const std::optional<TPdfBytes> subroutine =
        number >= 0 ? subroutines->Object(size_t(number)) : std::optional<TPdfBytes>();
    if (!subroutine)
        return false;
    m_output.Truncate(m_lastStart);
    --m_operands;
    m_lastInteger.reset();
    return Run(*subroutine, depth + 1);
}

}  // namespace

bool PdfInlineSubroutines(TPdfBytes charstring, const TCffSubroutines& subroutines, CPdfByteVector& output,
                          bool& composesAccent)
{
    const size_t start = output.Size();
    CInliner inliner(subroutines, output);
    if (inliner.Run(charstring, 0)) {
        composesAccent = inliner.ComposesAccent();
        return true;
    }
    output.Truncate(start);
    return false;
}
