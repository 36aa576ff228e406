#pragma once

#include "richtext/style.h"

/// Takes CSS values off a text. A read that fails answers Unexpected, and leaves the position anywhere.
class CPdfCssScanner {
public:
    explicit CPdfCssScanner(std::string_view text) : m_text(text) {}

    /// Whether the text reads as an identifier of ASCII characters, without escapes.
    static bool IsPlainIdentifier(std::string_view text);

    static bool IsNewline(char character) { return character == '\n' || character == '\f' || character == '\r'; }

    bool AtEnd() const { return m_text.empty(); }
    bool IsAt(char character) const { return m_text.starts_with(character); }

    /// Passes over the text when it comes next.
    bool Skip(std::string_view expected);
    void SkipSpace();

    /// Stops before the character, or at the end.
    void SkipTo(char character);

    /// A punctuation mark, with the white space around it.
    TPdfError Expect(std::string_view mark);

    /// Everything up to white space or ";".
    std::string_view ReadToken();

    /// These two append to `text`, with escapes resolved to UTF-8. A string begins at its quote.
    TPdfError ReadIdentifier(CPdfAsciiStringBuffer& text);
    TPdfError ReadString(CPdfAsciiStringBuffer& text);

    TPdfError ReadNumber(double& number);
    TPdfError ReadLength(CPdfRichTextStyle::length_t& length);
    TPdfError ReadColor(uint32_t& rgb);

private:
    char Take();
    std::string_view TakeWhile(bool (*accepts)(char), size_t limit = std::string_view::npos);
    bool SkipNewline();
    TPdfError ReadEscape(CPdfAsciiStringBuffer& text);

    std::string_view m_text;
};
