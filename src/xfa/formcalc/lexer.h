#pragma once

// The tokens of FormCalc over UTF-8 text that the lexer does not own. Blanks and the controls 9 to 13 separate
// tokens; ";" and "//" start a comment to the end of the line; a string runs between double quotes (two in a row
// stand for one); numbers carry no sign; each of "()[],.#=|<>+-*/" is a delimiter of its own; anything else runs as
// one identifier up to a delimiter, a blank or ";", so "a&b" is one identifier and "a & b" three tokens.
//
// Names inside SOM paths are read in the path mode, where "-" belongs to names and "\." keeps a dot in one.

#include "core/error.h"

#include <string_view>

namespace xfa::fc {

class Lexer {
public:
    enum class TTokenKind : int32_t { End, Comment, Number, Identifier, String, Delimiter };
    enum class TMode { Script, Path };

    /// The first line is the number of the text's first line in the script it comes from: a function's body is
    /// read apart from the script that declares it.
    explicit Lexer(std::string_view text, size_t firstLine = 1)
        : m_text(text),
          m_firstLine(firstLine),
          m_counted(text.data()),
          m_countedLine(firstLine),
          m_start(text.data()),
          m_next(text.data())
    {}

    /// Reads the token at the position. Unexpected for a string without its closing quote and for a number of
    /// more than 16 integer digits, and Problem says which. A number is the double nearest to its digits, or 0 or
    /// infinity beyond the range.
    TPdfError Next(TMode mode = TMode::Script);
    /// Goes back to a remembered token start and reads that token again.
    TPdfError Reset(const char* tokenStart, TMode mode = TMode::Script);

    bool AtEnd() const { return m_start == m_text.data() + m_text.size(); }
    TTokenKind Kind() const { return m_kind; }
    std::string_view Token() const { return {m_start, size_t(m_next - m_start)}; }
    const char* Start() const { return m_start; }
    double Number() const { return m_number; }

    /// Whether the token is this delimiter or operator, compared exactly.
    bool Is(std::string_view text) const { return m_kind != TTokenKind::String && Token() == text; }
    /// Whether the token is an identifier that equals the word ignoring case.
    bool IsWord(std::string_view word) const;

    /// The text from a remembered token start up to the current token.
    std::string_view Since(const char* start) const { return {start, size_t(m_start - start)}; }

    /// The line of the script on which a place in the text stands, counting from 1; "\r\n" is one line break.
    /// Asked in the order of the text, the lines are counted once over the whole text.
    size_t LineOf(const char* at) const;
    /// Why the last token could not be read; empty when it was read.
    std::string_view Problem() const { return m_problem; }

private:
    TPdfError ReadNumber();
    const char* End() const { return m_text.data() + m_text.size(); }

    std::string_view m_text;
    size_t m_firstLine;
    mutable const char* m_counted;  ///< How far the line count has gone, and the line there.
    mutable size_t m_countedLine;
    std::string_view m_problem;
    TTokenKind m_kind = TTokenKind::End;
    const char* m_start;
    const char* m_next;
    double m_number = 0;
};

}  // namespace xfa::fc
