#include "js/script_preparation.h"

#include "core/environment/cancellation.h"
#include "core/strings/text.h"

#include <algorithm>

namespace {

// The wrapper adds no line in front of the script's, so that the engine's lines are the script's own.
constexpr std::string_view kHead = "execScript = function() { with(this) { ";
// The tail holds no line break, so that an error at the end of the text, as of a block left open, names the script's
// last line.
constexpr std::string_view kTail = "} };execScript.call(obj);";

// Each open parenthesis remembers whether it holds the condition of if, while, for or with, after whose ")" a
// statement follows. Deeper nesting than this gives up.
constexpr size_t kMaxParenthesisDepth = 64;

// Words after which an operand follows, so that a "/" there starts a regular-expression literal.
constexpr std::u16string_view kOperatorWords[] = {u"return", u"typeof", u"instanceof", u"in",   u"new", u"delete",
                                                  u"void",   u"throw",  u"case",       u"else", u"do"};
constexpr std::u16string_view kConditionWords[] = {u"if", u"while", u"for", u"with"};

// Units that, at the start of a line, make the engine go on with the expression of the line before.
constexpr std::u16string_view kContinuations = u",.([=+-*/%<>&|^?:";
constexpr std::u16string_view kContinuationWords[] = {u"in", u"instanceof"};

// How many units the splitter reads between two looks at the stop signal.
constexpr uint32_t kUnitsBetweenPolls = 1 << 16;

// The blanks beyond ASCII that the engine reads as white space or line breaks: no-break and other spaces, the
// byte-order mark, and the line and paragraph separators.
bool IsWideSpace(char16_t unit)
{
    return unit == 0xA0 || unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 ||
           unit == 0x202F || unit == 0x205F || unit == 0x3000 || unit == 0xFEFF;
}

bool IsSpace(char16_t unit)
{
    return unit == ' ' || (unit >= '\t' && unit <= '\r') || (unit > 127 && IsWideSpace(unit));
}

bool IsLineBreak(char16_t unit)
{
    return unit == '\n' || unit == '\r' || unit == 0x2028 || unit == 0x2029;
}

bool IsNameStart(char16_t unit)
{
    return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || unit == '_' || unit == '$' ||
           (unit > 127 && !IsWideSpace(unit));
}

bool IsNamePart(char16_t unit)
{
    return IsNameStart(unit) || (unit >= '0' && unit <= '9');
}

bool IsOneOf(std::u16string_view word, std::span<const std::u16string_view> words)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

size_t SkipSpace(std::u16string_view text, size_t position)
{
    while (position < text.size() && IsSpace(text[position]))
        ++position;
    return position;
}

bool StartsWithWord(std::u16string_view text, std::u16string_view word)
{
    const size_t start = SkipSpace(text, 0);
    return text.size() > start + word.size() && text.substr(start, word.size()) == word &&
           IsSpace(text[start + word.size()]);
}

// Where the code after the blanks and comments from `position` starts, as the engine reads them: a comment on the
// next line is no "/" that goes on with the line before. A comment that does not end is code, which the splitter
// then gives up on.
size_t SkipBlanksAndComments(std::u16string_view text, size_t position)
{
    bool lineStart = position == 0 || IsLineBreak(text[position - 1]);
    for (;;) {
        const size_t code = SkipSpace(text, position);
        lineStart = lineStart || std::any_of(text.begin() + position, text.begin() + code, IsLineBreak);
        const std::u16string_view rest = text.substr(code);
        if (rest.starts_with(u"/*")) {
            const size_t end = rest.find(u"*/", 2);
            if (end == rest.npos)
                return code;
            lineStart = lineStart || std::any_of(rest.begin(), rest.begin() + end, IsLineBreak);
            position = code + end + 2;
        } else if (rest.starts_with(u"//") || rest.starts_with(u"<!--") || (lineStart && rest.starts_with(u"-->"))) {
            position = code + size_t(std::find_if(rest.begin(), rest.end(), IsLineBreak) - rest.begin());
        } else {
            return code;
        }
    }
}

// The line breaks among the blanks of `text`, as they stand: a line feed after a carriage return makes one line with
// it, as in the script.
TPdfError AppendLineBreaks(std::u16string_view text, CPdfStringBuffer& result)
{
    for (const char16_t unit : text) {
        if (IsLineBreak(unit))
            PDF_TRY(result.AppendChar(unit));
    }
    return TPdfError::None;
}

// Skips the blanks from `position`, keeping their line breaks in `result`, so that rewritten text keeps the script's
// lines.
TPdfError SkipKeepingBreaks(std::u16string_view text, size_t& position, CPdfStringBuffer& result)
{
    const size_t start = position;
    position = SkipSpace(text, position);
    return AppendLineBreaks(text.substr(start, position - start), result);
}

// One script cut into top-level statements, with its declarations rewritten. Any failure means "run it unchanged".
class CSplitter {
public:
    CSplitter(std::u16string_view script, const IPdfCancellationSignal* stop) : m_script(script), m_stop(stop) {}

    /// Unexpected when the script cannot be split, Canceled when the signal was set.
    TPdfError Split();

    /// The calls that define the script's functions, on the object, before its first statement runs.
    CPdfStringBuffer functions;
    CPdfStringBuffer statements;

private:
    TPdfError AppendCode(char16_t unit);
    TPdfError AppendLiteral(size_t start, size_t end);
    void OnAppended(char16_t unit, bool isCode);
    void ClearStatement();
    TPdfError SkipComment(size_t& position);
    TPdfError CopyLiteral(size_t& position);
    TPdfError EndStatement(size_t& position);
    TPdfError Finish();
    TPdfError RewriteVariables(bool& applied);
    TPdfError RewriteFunction(bool& applied);

    std::u16string_view TrailingWord() const;
    bool StartsWithVar() const;
    bool OpensParameters() const;
    bool OperandExpected() const;
    size_t NextCode(size_t position);
    bool NextContinues(size_t position);
    bool EndsAtLineBreak(size_t position);
    TPdfError OnLineBreak(size_t& position);

    std::u16string_view m_script;
    const IPdfCancellationSignal* m_stop;
    CPdfStringBuffer m_statement;
    CPdfVector<bool> m_isCode;  // For each unit of the statement: false inside string and regular-expression literals.
    // Kept as the statement grows, so that no question about its end reads it again: the length without its trailing
    // blanks, where the name that ends it starts (its code end when none does), and its first unit that is no blank.
    size_t m_codeEnd = 0;
    size_t m_wordStart = 0;
    size_t m_codeStart = 0;
    // The last run of blanks and comments of the script that was skipped, up to the unit after it: each is read once.
    size_t m_blankStart = 0;
    size_t m_blankEnd = 0;
    // The line breaks among the blanks and empty statements after the statement, which follow it, and whether there
    // was a semicolon among them.
    CPdfStringBuffer m_breaksAfter;
    bool m_semicolonAfter = false;
    // Each function of the script is set by a function of its own, numbered from 1.
    uint32_t m_functionCount = 0;
    size_t m_parentheses = 0;
    size_t m_brackets = 0;
    size_t m_braces = 0;
    uint64_t m_conditions = 0;
    bool m_afterCondition = false;
    bool m_lineStart = true;
};

TPdfError CSplitter::AppendCode(char16_t unit)
{
    PDF_TRY(m_statement.AppendChar(unit));
    PDF_TRY(m_isCode.Add(true));
    OnAppended(unit, true);
    return TPdfError::None;
}

TPdfError CSplitter::AppendLiteral(size_t start, size_t end)
{
    PDF_TRY(m_statement.Append(m_script.substr(start, end - start)));
    for (size_t i = start; i < end; ++i) {
        PDF_TRY(m_isCode.Add(false));
        OnAppended(m_script[i], false);
    }
    return TPdfError::None;
}

// A blank, inside a literal too, leaves the end where it was. A name goes on only while nothing stands between.
void CSplitter::OnAppended(char16_t unit, bool isCode)
{
    if (IsSpace(unit))
        return;
    const size_t position = m_statement.Length() - 1;
    if (m_codeEnd == 0)
        m_codeStart = position;
    const bool continuesWord = m_wordStart < m_codeEnd && m_codeEnd == position;
    m_codeEnd = position + 1;
    if (!isCode || !IsNamePart(unit))
        m_wordStart = m_codeEnd;
    else if (!continuesWord)
        m_wordStart = position;
}

void CSplitter::ClearStatement()
{
    m_statement.Clear();
    m_isCode.Clear();
    m_codeEnd = m_wordStart = m_codeStart = 0;
}

// A comment becomes the blank that the engine reads in its place: its line breaks when it holds any, so that a
// statement on each side stays apart and the lines stay. The line break that ends a line comment stays.
TPdfError CSplitter::SkipComment(size_t& position)
{
    const std::u16string_view rest = m_script.substr(position);
    if (rest.starts_with(u"/*")) {
        const size_t end = rest.find(u"*/", 2);
        if (end == rest.npos)
            return TPdfError::Unexpected;
        const bool breaks = std::any_of(rest.begin(), rest.begin() + end, IsLineBreak);
        position += end + 2;
        if (!breaks)
            return AppendCode(' ');
        for (const char16_t unit : rest.substr(0, end)) {
            if (IsLineBreak(unit))
                PDF_TRY(AppendCode(unit));
        }
        return OnLineBreak(position);
    }
    while (position < m_script.size() && !IsLineBreak(m_script[position]))
        ++position;
    return TPdfError::None;
}

// Copies a string or regular-expression literal whole, so that nothing inside it counts.
TPdfError CSplitter::CopyLiteral(size_t& position)
{
    const char16_t close = m_script[position];
    bool inClass = false;
    size_t end = position + 1;
    for (; end < m_script.size(); ++end) {
        const char16_t unit = m_script[end];
        if (unit == '\\') {
            ++end;
        } else if (IsLineBreak(unit)) {
            return TPdfError::Unexpected;
        } else if (close == '/' && (unit == '[' || unit == ']')) {
            inClass = unit == '[';
        } else if (unit == close && !inClass) {
            break;
        }
    }
    if (end >= m_script.size())
        return TPdfError::Unexpected;
    PDF_TRY(AppendLiteral(position, end + 1));
    position = end + 1;
    return TPdfError::None;
}

std::u16string_view CSplitter::TrailingWord() const
{
    return m_statement.View().substr(m_wordStart, m_codeEnd - m_wordStart);
}

bool CSplitter::StartsWithVar() const
{
    return m_codeEnd != 0 && StartsWithWord(m_statement.View().substr(m_codeStart), u"var");
}

// Whether a "(" here opens the parameters of a function, whose body follows the ")" even on the next line.
bool CSplitter::OpensParameters() const
{
    const std::u16string_view word = TrailingWord();
    if (word == u"function")
        return true;
    if (word.empty())
        return false;
    // Each run of blanks is read here at most once: by the "(" after the name that follows it.
    size_t end = m_wordStart;
    while (end > 0 && IsSpace(m_statement[end - 1]))
        --end;
    constexpr std::u16string_view kFunction = u"function";
    return end >= kFunction.size() &&
           m_statement.View().substr(end - kFunction.size(), kFunction.size()) == kFunction &&
           (end == kFunction.size() || !IsNamePart(m_statement[end - kFunction.size() - 1]));
}

// Whether a "/" here starts a regular-expression literal. Where the text leaves it open, as after "}", a literal
// is assumed: misread, it only keeps statements together, or gives up at the end of the line.
bool CSplitter::OperandExpected() const
{
    const size_t end = m_codeEnd;
    if (end == 0)
        return true;
    const char16_t last = m_statement[end - 1];
    if (!m_isCode[end - 1] || last == ']')
        return false;
    if (last == ')')
        return m_afterCondition;
    if (IsNamePart(last))
        return IsOneOf(TrailingWord(), kOperatorWords);
    return true;
}

// Where the blanks and comments from `position` end. Every line break of a run of them asks, so the run is remembered.
size_t CSplitter::NextCode(size_t position)
{
    if (position < m_blankStart || position > m_blankEnd) {
        m_blankStart = position;
        m_blankEnd = SkipBlanksAndComments(m_script, position);
    }
    return m_blankEnd;
}

bool CSplitter::NextContinues(size_t position)
{
    const std::u16string_view rest = m_script.substr(std::min(NextCode(position), m_script.size()));
    if (rest.empty())
        return false;
    if (kContinuations.find(rest[0]) != kContinuations.npos)
        return true;
    return std::any_of(std::begin(kContinuationWords), std::end(kContinuationWords), [&](std::u16string_view word) {
        return rest.starts_with(word) && (rest.size() == word.size() || !IsNamePart(rest[word.size()]));
    });
}

// A statement without its semicolon ends at the line break where the engine would insert one. Only the
// declarations that follow depend on it: the other statements are joined again as they stood.
bool CSplitter::EndsAtLineBreak(size_t position)
{
    if (m_parentheses || m_brackets || m_braces)
        return false;
    const size_t end = m_codeEnd;
    if (end == 0)
        return false;
    const char16_t last = m_statement[end - 1];
    const bool endsOperand = !m_isCode[end - 1] || last == ']' || last == '}' || (last == ')' && !m_afterCondition) ||
                             (IsNamePart(last) && !IsOneOf(TrailingWord(), kOperatorWords));
    return endsOperand && !NextContinues(position);
}

TPdfError CSplitter::OnLineBreak(size_t& position)
{
    m_lineStart = true;
    return EndsAtLineBreak(position) ? EndStatement(position) : TPdfError::None;
}

// After the statement's last unit: drops the blanks and empty statements that follow, all but one semicolon and the
// line breaks, and finishes it.
TPdfError CSplitter::EndStatement(size_t& position)
{
    const size_t start = position;
    while (position < m_script.size() && (IsSpace(m_script[position]) || m_script[position] == ';'))
        ++position;
    const std::u16string_view dropped = m_script.substr(start, position - start);
    m_semicolonAfter = dropped.find(';') != dropped.npos;
    PDF_TRY(m_breaksAfter.Set(u""));
    PDF_TRY(AppendLineBreaks(dropped, m_breaksAfter));
    m_braces = 0;
    m_lineStart = true;
    return Finish();
}

TPdfError CSplitter::Split()
{
    PDF_TRY(functions.Set(u""));
    PDF_TRY(statements.Set(u""));
    uint32_t untilPoll = kUnitsBetweenPolls;
    for (size_t i = 0; i < m_script.size();) {
        if (--untilPoll == 0) {
            PDF_TRY(PdfCheckCancelled(m_stop));
            untilPoll = kUnitsBetweenPolls;
        }
        const char16_t unit = m_script[i];
        const std::u16string_view rest = m_script.substr(i);
        if (rest.starts_with(u"//") || rest.starts_with(u"/*") || rest.starts_with(u"<!--") ||
            (m_lineStart && rest.starts_with(u"-->"))) {
            PDF_TRY(SkipComment(i));
            continue;
        }
        if (unit == '"' || unit == '\'' || (unit == '/' && OperandExpected())) {
            PDF_TRY(CopyLiteral(i));
            m_lineStart = false;
            continue;
        }
        ++i;
        if (IsLineBreak(unit)) {
            PDF_TRY(AppendCode(unit));
            PDF_TRY(OnLineBreak(i));
            continue;
        }
        if (!IsSpace(unit))
            m_lineStart = false;
        switch (unit) {
        case '(':
            if (m_parentheses == kMaxParenthesisDepth)
                return TPdfError::Unexpected;
            if (IsOneOf(TrailingWord(), kConditionWords) || OpensParameters())
                m_conditions |= uint64_t(1) << m_parentheses;
            ++m_parentheses;
            break;
        case ')':
            if (m_parentheses == 0)
                return TPdfError::Unexpected;
            --m_parentheses;
            m_afterCondition = m_conditions >> m_parentheses & 1;
            m_conditions &= ~(uint64_t(1) << m_parentheses);
            break;
        case '<':
            // A shift is one token, so the engine reads "<<!--" as a shift and a negation, not as a comment.
            if (i < m_script.size() && m_script[i] == '<') {
                PDF_TRY(AppendCode(unit));
                ++i;
            }
            break;
        case '[': ++m_brackets; break;
        case ']':
            if (m_brackets == 0)
                return TPdfError::Unexpected;
            --m_brackets;
            break;
        case '{':
            if (m_brackets == 0)
                ++m_braces;
            break;
        case '}':
            if (m_brackets != 0)
                break;
            if (m_braces == 0)
                return TPdfError::Unexpected;
            // An object literal ends no statement: inside a call, or where a var statement goes on after it.
            if (m_braces == 1 && m_parentheses == 0 && !(StartsWithVar() && NextContinues(i))) {
                PDF_TRY(AppendCode(unit));
                if (const size_t next = SkipSpace(m_script, i); next < m_script.size() && m_script[next] == ';')
                    PDF_TRY(AppendCode(';'));
                PDF_TRY(EndStatement(i));
                continue;
            }
            --m_braces;
            break;
        case ';':
            if (m_parentheses == 0 && m_brackets == 0 && m_braces == 0) {
                PDF_TRY(AppendCode(unit));
                PDF_TRY(EndStatement(i));
                continue;
            }
            break;
        default: break;
        }
        PDF_TRY(AppendCode(unit));
    }
    if (m_parentheses || m_brackets || m_braces)
        return TPdfError::Unexpected;
    return Finish();
}

TPdfError CSplitter::Finish()
{
    if (m_codeEnd == 0) {
        ClearStatement();
        return TPdfError::None;
    }
    bool applied = false;
    PDF_TRY(RewriteVariables(applied));
    if (!applied)
        PDF_TRY(RewriteFunction(applied));
    if (!applied) {
        PDF_TRY(statements.Append(m_statement));
        // A semicolon after a line break still ends the statement: without it, a "/" or "(" that starts the next
        // one would go on with it.
        if (m_semicolonAfter && m_statement[m_codeEnd - 1] != ';')
            PDF_TRY(statements.AppendChar(';'));
    }
    PDF_TRY(statements.Append(m_breaksAfter));
    m_breaksAfter.Clear();
    m_semicolonAfter = false;
    ClearStatement();
    return TPdfError::None;
}

// var a = 1, b; becomes this.a = 1, this.b = undefined;
TPdfError CSplitter::RewriteVariables(bool& applied)
{
    const std::u16string_view text = m_statement;
    if (!StartsWithWord(text, u"var"))
        return TPdfError::None;
    CPdfStringBuffer rewritten;
    PDF_TRY(rewritten.Set(u""));
    size_t position = 0;
    PDF_TRY(SkipKeepingBreaks(text, position, rewritten));
    position += 3;
    for (bool more = true; more;) {
        PDF_TRY(SkipKeepingBreaks(text, position, rewritten));
        if (position >= text.size() || !IsNameStart(text[position]))
            return TPdfError::Unexpected;
        const size_t nameStart = position;
        while (position < text.size() && IsNamePart(text[position]))
            ++position;
        PDF_TRY(rewritten.Append(u"this."));
        PDF_TRY(rewritten.Append(text.substr(nameStart, position - nameStart)));
        PDF_TRY(rewritten.Append(u" = "));
        CPdfStringBuffer breaks;  // Before "=", or else after the name's undefined.
        PDF_TRY(breaks.Set(u""));
        PDF_TRY(SkipKeepingBreaks(text, position, breaks));
        more = position < text.size() && text[position] == ',';
        if (position < text.size() && text[position] == '=') {
            PDF_TRY(rewritten.Append(breaks));
            ++position;
            PDF_TRY(SkipKeepingBreaks(text, position, rewritten));
            const size_t start = position;
            size_t depth = 0, parentheses = 0;
            for (; position < text.size(); ++position) {
                const char16_t unit = text[position];
                if (!m_isCode[position])
                    continue;
                if (unit == '(' || unit == '[' || unit == '{')
                    ++(unit == '(' ? parentheses : depth);
                else if ((unit == ')' || unit == ']' || unit == '}') && (unit == ')' ? parentheses : depth) > 0)
                    --(unit == ')' ? parentheses : depth);
                else if ((unit == ',' && depth + parentheses == 0) || (unit == ';' && depth == 0))
                    break;
            }
            PDF_TRY(rewritten.Append(text.substr(start, position - start)));
            more = position < text.size() && text[position] == ',';
        } else if (position < text.size() && text[position] != ',' && text[position] != ';') {
            return TPdfError::Unexpected;  // Something stands between the name and what follows it.
        } else {
            PDF_TRY(rewritten.Append(u"undefined"));
            PDF_TRY(rewritten.Append(breaks));
        }
        if (more) {
            PDF_TRY(rewritten.Append(u", "));
            if (SkipSpace(text, ++position) >= text.size())
                return TPdfError::None;  // A list that ends in a comma stays as it is.
        }
    }
    // The semicolon goes before the blanks at the end, of which the line breaks stay.
    size_t end = rewritten.Length();
    while (end > 0 && IsSpace(rewritten[end - 1]))
        --end;
    CPdfStringBuffer trailing;
    PDF_TRY(trailing.Set(u""));
    PDF_TRY(AppendLineBreaks(rewritten.View().substr(end), trailing));
    rewritten.RemoveLastChars(rewritten.Length() - end);
    PDF_TRY(statements.Append(rewritten));
    PDF_TRY(statements.AppendChar(';'));
    PDF_TRY(statements.Append(trailing));
    applied = true;
    return TPdfError::None;
}

// function add(a, b) { ... } becomes a function of the same lines that sets this.add=function(a, b) { ... }, and
// which a call in front of the statements runs: the function is there before the first statement, as it was.
TPdfError CSplitter::RewriteFunction(bool& applied)
{
    const std::u16string_view text = m_statement;
    if (!StartsWithWord(text, u"function"))
        return TPdfError::None;
    const size_t keyword = SkipSpace(text, 0);
    size_t position = keyword + 8;
    CPdfStringBuffer breaks;
    PDF_TRY(breaks.Set(u""));
    PDF_TRY(SkipKeepingBreaks(text, position, breaks));
    if (position >= text.size() || !IsNameStart(text[position]))
        return TPdfError::Unexpected;
    const size_t nameStart = position;
    while (position < text.size() && IsNamePart(text[position]))
        ++position;
    ++m_functionCount;
    CPdfStringBuffer name;
    PDF_TRY(name.Set(u"_ovHoisted"));
    PDF_TRY(PdfFormatInteger(m_functionCount, name));
    PDF_TRY(functions.Append(name));
    PDF_TRY(functions.Append(u".call(this); "));
    PDF_TRY(statements.Append(text.substr(0, keyword)));
    PDF_TRY(statements.Append(u"function "));
    PDF_TRY(statements.Append(name));
    PDF_TRY(statements.Append(u"() { with (this) { this."));
    PDF_TRY(statements.Append(text.substr(nameStart, position - nameStart)));
    PDF_TRY(statements.Append(u"=function"));
    PDF_TRY(statements.Append(breaks));
    PDF_TRY(statements.Append(text.substr(position)));
    PDF_TRY(statements.Append(u" } }"));
    applied = true;
    return TPdfError::None;
}

TPdfError AppendUtf8(std::u16string_view text, CPdfAsciiStringBuffer& result)
{
    CPdfAsciiStringBuffer converted;
    PDF_TRY(ConvertToUTF8(text, converted));
    return result.Append(converted);
}

// Whether the last line holds what may start a comment to its end: "//", or the HTML-like "<!--" and "-->".
bool MayEndInLineComment(std::u16string_view text)
{
    const auto lastBreak = std::find_if(text.rbegin(), text.rend(), IsLineBreak);
    const std::u16string_view last = text.substr(size_t(text.rend() - lastBreak));
    return last.find(u"//") != last.npos || last.find(u"<!--") != last.npos || last.find(u"-->") != last.npos;
}

// The body that keeps its value runs through eval, which answers the value of its last statement; the function
// returns it, and so it becomes the completion value of the whole text.
TPdfError AppendBody(std::u16string_view body, TPdfScriptValue value, CPdfAsciiStringBuffer& result)
{
    if (value == TPdfScriptValue::Dropped)
        return AppendUtf8(body, result);
    CPdfStringBuffer literal;
    PDF_TRY(literal.Set(u"return eval(\""));
    for (const char16_t unit : body) {
        if (unit == '\\' || unit == '"') {
            PDF_TRY(literal.AppendChar('\\'));
            PDF_TRY(literal.AppendChar(unit));
        } else if (IsLineBreak(unit)) {
            PDF_TRY(literal.Append(unit == '\n'     ? u"\\n"
                                   : unit == '\r'   ? u"\\r"
                                   : unit == 0x2028 ? u"\\u2028"
                                                    : u"\\u2029"));
        } else {
            PDF_TRY(literal.AppendChar(unit));
        }
    }
    PDF_TRY(literal.Append(u"\");\n"));
    return AppendUtf8(literal, result);
}

}  // namespace

TPdfError PdfPrepareScript(std::u16string_view script, std::string_view prefix, CPdfAsciiStringBuffer& result,
                           const IPdfCancellationSignal* stop, TPdfScriptValue value)
{
    PDF_TRY(result.Set(prefix));
    PDF_TRY(result.Append(kHead));
    CSplitter splitter(script, stop);
    const TPdfError split = splitter.Split();
    if (split == TPdfError::Canceled)
        return split;
    CPdfStringBuffer body;
    if (Succeeded(split)) {
        PDF_TRY(body.Set(splitter.functions));
        PDF_TRY(body.Append(splitter.statements));
    } else {
        // The script's first line follows the wrapper's, where "-->" would start no comment: "//>" is the same one.
        // The line feed keeps a last line comment off the closing brace.
        const size_t first = SkipSpace(script, 0);
        const bool closesComment = script.substr(first).starts_with(u"-->") &&
                                   !std::any_of(script.begin(), script.begin() + first, IsLineBreak);
        PDF_TRY(body.Set(closesComment ? script.substr(0, first) : script));
        if (closesComment) {
            PDF_TRY(body.Append(u"//"));
            PDF_TRY(body.Append(script.substr(first + 2)));
        }
    }
    if (MayEndInLineComment(body))
        PDF_TRY(body.AppendChar('\n'));  // Keeps the comment off the tail.
    PDF_TRY(AppendBody(body, value, result));
    return result.Append(kTail);
}
