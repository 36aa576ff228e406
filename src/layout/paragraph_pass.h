#pragma once

// The working state of one layout of a paragraph. Every character is measured once, with the font its style selects,
// before the lines are broken and written; breaking and writing then read what was measured.

#include "layout/variable_paragraph.h"

#include <array>

/// A font's ascent and descent at the size, scaled by the line-height factor and raised by the shift. A font that
/// gives neither counts as 900 and -200 thousandths; the extents are capped at 1000 and -500.
void PdfFontExtent(const CPdfLayoutFont& font, double size, double shift, double factor, double& top, double& bottom);

/// The colour of text whose style gives none: it is shown in black, unless the fill in force has no one colour.
constexpr uint32_t kNoColor = 0xFF000000;

/// One text node of the paragraph with its effective style.
struct CPdfVariableParagraph::TNodeInfo {
    CPdfRichTextText* node = nullptr;
    size_t start = 0;  ///< UTF-16 offsets in the paragraph's text
    size_t end = 0;
    CPdfRichTextStyle style;
    std::string_view elementFont;  ///< The font that loaded text of the node was shown in.
    std::string_view primaryName;  ///< The style's font at fallback level 0, once a character or the node needs it.
    double size = 0;
    double horizontalScale = 100;
    double letterSpacing = 0;
    double wordSpacing = 0;
    double shift = 0;
    int32_t renderingMode = CPdfRichTextElementExtension::kNoRenderingMode;  ///< The nearest loaded one.
    double factor = 1;
    double top = 0;  ///< The extent around the baseline of the node's font: the shown one, else the primary one.
    double bottom = 0;
    uint32_t color = kNoColor;                                                ///< 0xRRGGBB
    CPdfCMap::TWritingMode writingMode = CPdfCMap::TWritingMode::Horizontal;  ///< Of the fonts its new text takes.
};

/// The first unit of a character; `units` is 0 for the second unit of a surrogate pair.
struct CPdfVariableParagraph::TCharInfo {
    size_t node = 0;
    size_t units = 0;
    std::string_view fontName;
    CPdfLayoutFont* font = nullptr;
    uint16_t code = 0;
    size_t byteCount = 0;
    std::array<char, 4> bytes{};
    double width = 0;   ///< In thousandths of the size.
    double before = 0;  ///< In a column, CPdfLayoutFont::TGlyph::before and across, in points.
    double across = 0;
    double moveAfter = 0;    ///< What the content moved on after the glyph, in thousandths of the size.
    double moveOnRight = 0;  ///< The part of moveAfter that stands at the glyph's right in either direction.
    double advance = 0;
    /// What of the advance moves after the glyph rather than spans what it draws, in points: the move after it and
    /// character spacing wide enough to part letters.
    double moved = 0;
    double top = 0;
    double bottom = 0;
};

/// The characters of one node that one font shows, with the state they need.
struct TPdfParagraphTextRun {
    std::string_view fontName;
    double size = 0;
    CPdfContentElementPtr text;
    size_t glyphCount = 0;
    uint32_t color = kNoColor;
    double charSpacing = 0;
    double wordSpacing = 0;
    double horizontalScale = 100;
    double rise = 0;
    int32_t renderingMode = 0;
};

/// Collects the new elements of the paragraph, following the state they make, and puts them in place of the old.
class CPdfVariableParagraph::CContentBuilder {
public:
    using TTextRun = TPdfParagraphTextRun;

    CContentBuilder(CPdfVariableParagraph& paragraph, CPdfLayoutRoot& root) : m_paragraph(&paragraph), m_root(root) {}

    CPdfLayoutGraphicsState& State() { return m_state; }

    /// Feeds and links one element; NoMemory for a null one.
    TPdfError Append(CPdfContentElementPtr element);

    /// Writes the operators that the run changes, and its text, which the line then counts.
    TPdfError EmitRun(const TTextRun& run, CPdfVariableLine& line);
    /// The fill of text of the colour, or of no colour of its own.
    TPdfError EmitFill(uint32_t color);

    /// Restores the state the old content left and splices the new content in. Unsupported when the paragraph had
    /// content but nothing new came.
    TPdfError Commit();

private:
    CPdfVariableParagraph* m_paragraph;
    CPdfLayoutRoot& m_root;
    CPdfLayoutGraphicsState m_state;
    CPdfContentElementPtr m_first;
    CPdfContentElementPtr m_last;
};

class CPdfVariableParagraph::CLayoutPass {
public:
    using TTextRun = TPdfParagraphTextRun;

    /// Measures every character. Unexpected without a root or for a style without font size.
    TPdfError Prepare(CPdfVariableParagraph& paragraph);

    CPdfLayoutRoot* Root() const { return m_root; }
    std::span<const TNodeInfo> Nodes() const { return m_nodes; }
    std::span<const TCharInfo> Chars() const { return m_chars; }

    /// Where the spaces between words go: with the word before them, past the width, or with the word after them,
    /// counted in the fit.
    enum class TSpaces { Hang, Lead };
    /// Fills a new line from the UTF-16 position.
    TPdfError BreakLine(size_t start, TSpaces spaces, double width, CPdfVariableLine& line);

    /// A line that breaks after a soft hyphen shows a hyphen there, and is that much wider. Nothing otherwise.
    TPdfError HyphenateAt(CPdfVariableLine& line, size_t end);

    /// Writes [start, start + length) as text runs, in display order.
    TPdfError WriteRun(CPdfVariableLine& line, size_t start, size_t length, bool isRightToLeft,
                       CContentBuilder& builder);

    /// The first node that does not end before the position.
    size_t FirstNodeAt(size_t position) const;

private:
    TPdfError AddNode(CPdfRichTextText& node, size_t start);
    TPdfError PrimaryFont(TNodeInfo& node, const CPdfLayoutFont*& font);
    TPdfError FontForChar(TNodeInfo& node, char32_t codePoint, TCharInfo& c);
    /// Sets the character in a font of the table with the code by which the content shows it, if it does.
    TPdfError TakeShownCode(std::string_view name, char32_t codePoint, TCharInfo& c, bool& isShown);
    /// Sets the character in the font of the table with the code bytes, unless there are none.
    TPdfError TakeCode(std::string_view name, TPdfBytes bytes, TCharInfo& c, bool& isShown);
    TPdfError Encode(std::string_view name, char32_t codePoint, TCharInfo& c);
    /// Sets a character that shows no glyph: it takes no room and writes nothing.
    TPdfError ShowNothing(const TNodeInfo& node, char32_t codePoint, TCharInfo& c);
    static TPdfError CreateShowTextElement(const CPdfArray* array, CPdfContentElementPtr& text);

    CPdfVariableParagraph* m_paragraph = nullptr;
    CPdfLayoutRoot* m_root = nullptr;
    CPdfVector<TNodeInfo> m_nodes;
    CPdfVector<TCharInfo> m_chars;
    size_t m_closingSpaces = 0;  ///< Where the spaces that close the text begin.
    /// The font that the paragraph's first loaded text was shown in, which measures the lines' extents.
    const CPdfLayoutFont* m_shownFont = nullptr;
    size_t m_hyphenAt = SIZE_MAX;  ///< The soft hyphen that ends the line being written, shown as a hyphen.
    TCharInfo m_hyphen;
};
