#pragma once

// One paragraph of an editable text block. The block keeps its characters and their styles in a rich-text DOM; a
// paragraph covers the text nodes from its first to its last in document order and owns what is derived from them:
// the text as UTF-16 (after Arabic shaping, of the same length as the DOM text), the lines it is laid out into, and
// the marked-content elements that stand at character positions inside it.
//
// Three offsets are in use: glyphs of the lines (one per code point after a layout, one per character code in loaded
// text), UTF-16 units of the text, and characters (code points). Blocks count characters.
//
// A paragraph belongs to its block's thread; only its reference count is guarded.

#include "core/containers/small_vector.h"
#include "core/strings/text.h"
#include "layout/graphics_state.h"
#include "layout/layout_element.h"
#include "layout/variable_line.h"
#include "richtext/rich_text.h"

#include <array>

class CPdfBidiParagraph;
enum class TPdfEntryKind : uint8_t;
class CPdfVariableParagraph;

/// What a paragraph asks of the block that holds it.
class IPdfVariableParagraphContainer {
public:
    virtual double ParagraphWidth() const = 0;
    /// The left edge of the paragraph area.
    virtual double ParagraphLeft() const = 0;
    virtual bool IsPassword() const = 0;
    virtual bool IsWordWrap() const = 0;
    /// The style under every element's own.
    virtual const CPdfRichTextStyle& DefaultStyle() const = 0;
    /// The least advance of any character, 0 for none: the cell of a comb field.
    virtual double MinCharAdvance() const = 0;
    /// Whether the block mirrors its text along the lines, as a negative horizontal scaling draws it.
    virtual bool IsMirrored() const = 0;
    /// Where the axis of the block's columns lies across their lines, from each one's baseline: the middle of the em
    /// of the block's first glyph. NotFound when the block has no glyph to tell it.
    virtual TPdfError ColumnMiddle(double& middle) = 0;

    /// The font resource for the style at the fallback level, writing in the mode, made when needed. The name lives as
    /// long as the root.
    virtual TPdfError GetFont(const CPdfRichTextStyle& style, size_t level, CPdfCMap::TWritingMode mode,
                              std::string_view& name) = 0;
    /// The same among the fonts already made; NotFound when there is none.
    virtual TPdfError FindFont(const CPdfRichTextStyle& style, size_t level, std::string_view& name) = 0;

    virtual CPdfLayoutRoot* LayoutRoot() = 0;

    /// The element after which the content of a paragraph without content of its own goes.
    virtual CPdfContentStreamElement* PrecedingElement(const CPdfVariableParagraph& paragraph) = 0;
    /// The paragraph before this one in the block; null for the first.
    virtual CPdfVariableParagraph* ParagraphBefore(const CPdfVariableParagraph& paragraph) = 0;

    /// The paragraph's lines were made again: what the block measured from them is stale.
    virtual void OnLinesChanged(const CPdfVariableParagraph& paragraph) = 0;

    /// The paragraph reports characters that entered or left it, at its own character positions.
    virtual void OnContentInserted(const CPdfVariableParagraph& paragraph, size_t position, size_t count) = 0;
    virtual void OnContentRemoved(const CPdfVariableParagraph& paragraph, size_t position, size_t count) = 0;

protected:
    ~IPdfVariableParagraphContainer() = default;
};

class CPdfVariableParagraph final : public CPdfLayoutElement {
    // The flags come first, so that they fill the end of the element's fields: a page holds many paragraphs.
    bool m_hasStartState = false;
    bool m_isRightToLeft = false;
    bool m_areEntriesNormalized = false;
    /// Fixed by the first edit of text that the paragraph held: typed words go in the line's own direction.
    std::optional<bool> m_isBaseRightToLeft;

public:
    using TEntries = CPdfVariableLine::TContentInfos;
    /// A loaded paragraph has one line, and mostly a short text: those are held in place.
    using TLines = CPdfSmallVector<CPdfAutoReleasePtr<CPdfVariableLine>, 1>;

    /// Shapes the text of first..last; nodes may be null for a paragraph that loading fills.
    static TPdfError Create(IPdfVariableParagraphContainer& container, CPdfRichTextText* first, CPdfRichTextText* last,
                            CPdfAutoReleasePtr<CPdfVariableParagraph>& paragraph);

    /// The nodes that hold the text; null while the block keeps no tree (CPdfVariableTextBlock::EnsureTree).
    CPdfRichTextText* FirstNode() const { return m_first; }
    /// The block that drops or makes again its tree points the paragraph at the nodes that hold its text.
    void SetNodes(CPdfRichTextText* first, CPdfRichTextText* last)
    {
        m_first = first;
        m_last = last;
    }
    CPdfRichTextText* LastNode() const { return m_last; }
    std::u16string_view Text() const { return {m_text.Data(), m_text.Size()}; }
    const TLines& Lines() const { return m_lines; }
    bool IsRightToLeft() const { return m_isRightToLeft; }
    /// The direction of the paragraph's lines, when an edit fixed it; otherwise that of its first strong character.
    std::optional<bool> BaseDirection() const { return m_isBaseRightToLeft; }
    /// The direction levels that loaded text keeps, by unit, each plus one; 0 for typed units, and for those beyond
    /// the span. A loaded paragraph of text in both directions keeps them so that it is laid out again as drawn,
    /// whatever is typed beside it.
    std::span<const uint8_t> LoadedLevels() const
    {
        return m_extra ? std::span<const uint8_t>(m_extra->levels.begin(), m_extra->levels.end())
                       : std::span<const uint8_t>();
    }

    /// Marked-content elements at character positions, ascending.
    std::span<CPdfVariableLine::TContentInfo> Entries() const
    {
        return m_extra ? std::span(m_extra->entries.begin(), m_extra->entries.end())
                       : std::span<CPdfVariableLine::TContentInfo>();
    }
    /// Appends one at the end. NoMemory, with the entries as they were, when they cannot grow.
    TPdfError AddEntry(CPdfVariableLine::TContentInfo entry);
    /// Takes the last `count` entries away.
    void RemoveLastEntries(size_t count)
    {
        if (m_extra)
            m_extra->entries.Truncate(m_extra->entries.Size() - std::min(count, m_extra->entries.Size()));
    }

    /// Extra offset of the first baseline and the distance after the last, as loaded content placed them.
    double spaceBefore = 0;
    double spaceAfter = 0;
    /// The top of the first line and the bottom of the last where loaded content placed the paragraph among others:
    /// the gaps beside it are measured from them, whatever is typed into it, and its baselines stay where they were
    /// drawn. Unset for a paragraph that was laid out as typed.
    std::optional<double> PlacedTop() const { return m_extra ? m_extra->placedTop : std::nullopt; }
    std::optional<double> PlacedBottom() const { return m_extra ? m_extra->placedBottom : std::nullopt; }
    /// Keeps the extent of the lines as loaded, for PlacedTop and PlacedBottom.
    TPdfError KeepPlacedExtent();

    // Layout element. A paragraph's box has its origin at its first baseline.
    CPdfRect BoundingBox() const override;
    /// The box less the spaces that hang past the lines' ends, which show nothing: the extent of the visible text,
    /// from which alignment is told.
    CPdfRect VisibleBox() const;
    CPdfMatrix Matrix() const override { return {}; }

    /// Drops the cached start state when something in front of the paragraph changes.
    void NotifyChanged(CPdfLayoutElement& source, uint32_t& mask) override;
    void DropStartState() { m_hasStartState = false; }
    /// The state last worked out by UpdateStartState, or the initial state before it was.
    const CPdfLayoutGraphicsState& StartState() const;

    // Offsets

    /// The glyphs of the lines.
    size_t ContentLength() const;
    /// The line of a glyph offset, an offset at a line's end belonging to it; the line count beyond the last.
    size_t LocateLine(size_t glyphOffset, size_t* offsetInLine = nullptr) const;
    size_t UnitOffset(size_t glyphOffset) const;
    size_t GlyphOffset(size_t unitOffset) const;
    /// The characters before the glyph offset.
    size_t SnapOffset(size_t glyphOffset) const { return PdfCodePointCount(Text().substr(0, UnitOffset(glyphOffset))); }

    /// The text node holding a unit offset, a boundary belonging to the later node; null beyond the end.
    CPdfRichTextText* FindTextNode(size_t unitOffset, size_t& offsetInNode) const;
    /// The same, but a boundary belongs to the earlier node.
    CPdfRichTextText* FindTextNodeBefore(size_t unitOffset, size_t& offsetInNode) const;
    bool ContainsNode(const CPdfRichTextNode& node) const;

    // Styles

    /// The element's style over those of its ancestors and the block's default; the font name is the nearest
    /// loaded one.
    TPdfError GetElementStyle(CPdfRichTextElement& element, CPdfRichTextStyle& style,
                              std::string_view* fontName = nullptr) const;
    /// The style of the nearest "p" or "div" over its ancestors'. Unexpected without a first node.
    TPdfError GetParagraphStyle(CPdfRichTextStyle& style) const;
    /// The left margin of the paragraph's element in points, 0 without one: where a loaded paragraph began from its
    /// block's left edge. The paragraph's lines run from there to the block's right edge.
    double MarginLeft() const;
    /// The vertical align of the spans around the node, in points.
    static TPdfError GetBaselineShift(const CPdfRichTextText& node, double& shift);

    // Loading

    /// A new span with an empty text node at the end of the paragraph element, styled as the state shows text.
    /// `scale` turns the content's text space into the block's, `along` is -1 where the block is mirrored along
    /// its lines (so that a negative horizontal scaling draws forwards in it), else 1. `raise` lifts the text over
    /// its line beside the state's rise, in text space.
    TPdfError BeginTextRun(CPdfLayoutRoot& root, CPdfRichTextElement& paragraphElement, CPdfLayoutGraphicsState& state,
                           double scale, double along, double raise = 0);
    /// Decodes shown codes into the span's text node, the paragraph's text and its last line, and moves the text
    /// matrix by their advances. A word gap before them, in the paragraph's units, becomes a space in front of them
    /// unless they or the text before begin with one, when it widens the glyph before. The move `backAfterGap`
    /// follows the gap, to codes placed before the text shown last. Character spacing as wide as a word space parts
    /// the letters: the spacing after each but the last becomes a space of that width, and `spacingAfter` is the
    /// last's, in text space, for the text after it to part from; 0 where it parts nothing. `spaces` counts the spaces
    /// put in. A code without text is held as the character that the root gave it.
    TPdfError LoadShownText(CPdfLayoutRoot& root, CPdfRichTextElement& span, CPdfLayoutGraphicsState& state,
                            double scale, double along, std::string_view codes, double wordGap, double backAfterGap,
                            CPdfMatrix& textMatrix, size_t& spaces, double& spacingAfter);
    /// Takes the character spacing after the last glyph, `spacing` in the paragraph's units and `thousandths` of
    /// its size, out of its advance, for a space after it that parts it from what follows to take, as a move does;
    /// negative ones give it back.
    TPdfError TakeSpacing(double spacing, double thousandths);
    /// A move along the line that the content made after the text loaded so far, in thousandths of the size as a
    /// "TJ" number counts them, moving forwards; `isWholeAdvance` when it is the whole advance of the last character,
    /// a space that stands for the move. Edits keep it after its character, so that the text shown stays where it
    /// was drawn. Nothing is kept while the paragraph has no text.
    TPdfError AddShownMove(double thousandths, bool isWholeAdvance);
    /// The move after each character that loading kept, by unit offset in the text, in the order of the text.
    struct TShownMove {
        size_t unit = 0;
        double thousandths = 0;
        bool isWholeAdvance = false;
        /// The move stands at the character's right, before it where its run is written from the right: where
        /// text drawn from its right meets the text drawn after it.
        bool isOnRight = false;
    };
    /// Moves the text of the units [unit, end) along its line by `thousandths`, counted as for AddShownMove, and leaves
    /// the text after it where it was, once the paragraph is laid out again. InvalidArgument for text at the start.
    TPdfError MoveTextAlong(size_t unit, size_t end, double thousandths);
    std::span<const TShownMove> ShownMoves() const
    {
        return m_extra ? std::span<const TShownMove>(m_extra->moves.begin(), m_extra->moves.end())
                       : std::span<const TShownMove>();
    }
    /// The units [unit, unit + length) of loaded text that one glyph showed, by the code `bytes`: a ligature, a
    /// cluster or a whole word. Laid out again in the font that showed them, they are that glyph again, until an edit
    /// goes inside them.
    struct TShownCluster {
        size_t unit = 0;
        uint32_t length = 0;
        uint8_t byteCount = 0;
        std::array<char, 4> bytes{};
    };
    std::span<const TShownCluster> ShownClusters() const
    {
        return m_extra ? std::span<const TShownCluster>(m_extra->clusters.begin(), m_extra->clusters.end())
                       : std::span<const TShownCluster>();
    }
    /// Gives back the room beyond the text and the glyphs of the lines, which grew a character at a time: most loaded
    /// paragraphs are kept long as they are.
    void Compact();
    /// Content draws right-to-left text from the left of its line, or from its right glyph by glyph: each loaded line
    /// takes the order in which it is read, as typed text has it, and stands as drawn; laid out again, a paragraph
    /// read from the right goes on from the right end of its first line. The paragraph reads in the direction of most
    /// of its lines; a line that lays out as drawn in no order of that direction is read in the other, and one that
    /// holds a glyph of several units keeps its order.
    TPdfError ReadLoadedLinesInOrder();
    /// A new empty line at the end, for loading.
    TPdfError AddLine(CPdfAutoReleasePtr<CPdfVariableLine> line)
    {
        PDF_TRY(m_lines.Add(std::move(line)));
        m_container->OnLinesChanged(*this);
        return TPdfError::None;
    }

    // Editing. Each keeps the DOM, the text, the entries and the block's observers in step.

    /// Cuts at a glyph offset, with a "br" (soft) or a new "p" between the parts; the tail is not laid out.
    TPdfError Split(size_t glyphOffset, bool isSoftBreak, CPdfAutoReleasePtr<CPdfVariableParagraph>& tail);
    /// Takes over the following paragraph, which the caller then drops.
    TPdfError Append(CPdfVariableParagraph& next);
    /// Joins the first line of another block's loaded paragraph: to this paragraph's first line, `gap` further on
    /// (join), or as a new line `gap` to the right and `verticalOffset` lower. The caller moves the DOM nodes.
    enum class TJoin { NewLine, SameLine };
    using CPdfLayoutElement::MergeWith;
    TPdfError MergeWith(CPdfVariableParagraph& other, TJoin join, double gap, double verticalOffset);
    /// Ends a loaded line with the gap before the text of the line that joins it, `gap` wide in the paragraph's
    /// units and `thousandths` of the size of its last character, kept as a move after that character, or as a space
    /// that the move makes where `isSpace`: laid out again, the joined text stays where it was drawn. No move is kept
    /// for none in thousandths, or for a paragraph without text.
    TPdfError EndWithGap(double gap, double thousandths, bool isSpace);
    /// Takes the node out of the DOM and of the range; emptied ancestors go too, but never the root.
    void RemoveNode(CPdfRichTextNode& node);
    TPdfError SplitTextNode(CPdfRichTextText& node, size_t unitOffset, CPdfRichTextText** tail = nullptr);

    /// InvalidArgument when the offset exceeds the length or the count what remains.
    TPdfError RemoveText(size_t offset, size_t count);
    TPdfError InsertText(size_t offset, std::u16string_view text);
    /// Mode 0 only lays out again; 1 changes the styles of the range; 2 puts the style over them.
    enum class TStyleMode { Relayout, Modify, Layer };
    TPdfError ApplyStyle(size_t offset, size_t count, const CPdfRichTextStyle& style, TStyleMode mode);

    // Layout

    /// Rebuilds the text from the DOM, with typed Arabic letters in their forms.
    TPdfError ShapeText();
    /// Whether the node holds text of the page, under the font resource that showed it.
    static bool IsLoadedTextNode(const CPdfRichTextText& node);
    /// Clears the loaded spacing, then lays out at the block's width and aligns.
    TPdfError Relayout();
    /// Rebuilds the lines and the paragraph's content for the width.
    TPdfError Layout(double width);
    /// Line offsets for alignment, and a "Td" between lines.
    TPdfError AlignLines();
    /// Loaded entries count glyphs; after this they count characters.
    void NormalizeEntryPositions();
    /// The distance from the baseline of line i to that of line i + 1.
    double LineDistance(size_t line) const { return m_lines[line + 1]->top - m_lines[line]->bottom; }
    /// Where the visible text of a line, of the visible width given, begins for the alignment of the style.
    static double AlignmentOffset(double lineWidth, double width, const CPdfRichTextStyle& style);
    /// Where the visible text of the line that begins at UTF-16 offset `start` lies, from the line's start. The spaces
    /// that end the line hang past the width and stand in no line's visible extent: at the right of the line, or at
    /// its left in a right-to-left paragraph. A line of nothing but spaces is visible whole.
    struct TVisibleExtent {
        double left = 0;
        double right = 0;
    };
    TVisibleExtent VisibleExtent(const CPdfVariableLine& line, size_t start) const;

    // Geometry, in paragraph coordinates: y up from the first baseline.

    /// With keep, an offset at a line's end stays on that line.
    TPdfError CaretPosition(size_t offset, bool keep, CPdfPoint& top, CPdfPoint& bottom);
    /// The offset nearest to x on the line; lineEnd when x lies beyond its glyphs.
    TPdfError GetContentOffset(size_t line, double x, size_t& offset, bool& lineEnd);
    TPdfError TextBoxes(size_t offset, size_t count, CPdfVector<CPdfQuadrilateral>& boxes);
    /// The boxes that TextBoxes gives each glyph alone, with the glyph's offset and its first unit, found in one walk
    /// over the lines.
    struct TGlyphBox {
        size_t glyph = 0;
        size_t unit = 0;
        CPdfQuadrilateral box;
    };
    TPdfError GlyphBoxes(CPdfVector<TGlyphBox>& boxes);
    /// Across the lines, the middle of the em of the font of the character at the offset: in a column, its axis.
    TPdfError ColumnAxis(size_t offset, double& middle);
    /// Appends the logical text of the range.
    TPdfError ExtractText(size_t offset, size_t count, CPdfStringBuffer& text) const;
    /// The same from the paragraph's own text, which is the logical text where no letter has taken a shaped form:
    /// for a paragraph whose nodes its block dropped with its tree, the text of its one node.
    TPdfError ExtractShownText(size_t offset, size_t count, CPdfStringBuffer& text) const;
    /// Appends the unit at which the text of each glyph of the range begins, counted on from `unit`: what
    /// ExtractText appends, cut into the glyphs that the offsets count.
    TPdfError AddGlyphStarts(size_t offset, size_t count, size_t unit, CPdfVector<size_t>& starts) const;

    explicit CPdfVariableParagraph(IPdfVariableParagraphContainer& container) : m_container(&container) {}

    /// The block lets the paragraph go: it forgets the block and the nodes of the block's tree. A paragraph held
    /// after that keeps its text and lines, and its operations that need the block or the tree answer errors.
    void Detach();

private:
    class CContentBuilder;
    struct TNodeInfo;
    struct TCharInfo;
    class CLayoutPass;

    ~CPdfVariableParagraph() override = default;

    TPdfError SplitDom(CPdfRichTextText& node, size_t offset, bool isSoftBreak,
                       CPdfAutoReleasePtr<CPdfVariableParagraph>& tail);
    TPdfError UpdateStartState(CPdfLayoutGraphicsState& state);
    /// Replaces the paragraph's own run, repairing the runs of the block around it.
    void ReplaceRange(CPdfContentStreamElement* newFirst, CPdfContentStreamElement* newLast);

    // Node walks, in document order within the paragraph.
    template <typename Visit>
    void ForEachTextNode(Visit&& visit) const;
    TPdfError SetOnLine(CPdfRichTextText& node, size_t typed);
    TPdfError StyleOfNode(const CPdfRichTextText& node, CPdfRichTextStyle& style, std::string_view& fontName) const;
    TPdfError CharacterCheck(size_t offset, size_t count) const;
    TPdfError ApplyStyleToTextNode(CPdfRichTextText& node, const CPdfRichTextStyle& style, bool modify);
    TPdfError SetApartFromLoadedFont(CPdfRichTextText& node, size_t inNode, std::u16string_view typed);
    void RemoveEmptyNodesAfter(CPdfRichTextNode& node);

    IPdfVariableParagraphContainer* m_container;  ///< Never null: a detached paragraph has a container of nothing.
    CPdfRichTextText* m_first = nullptr;
    CPdfRichTextText* m_last = nullptr;
    CPdfSmallVector<char16_t, 8> m_text;
    TLines m_lines;
    /// What few paragraphs hold, made with the first of it: most stand in no marked content of their own, and most
    /// loaded ones are never laid out again.
    struct TExtra {
        TEntries entries;
        CPdfVector<TShownMove> moves;
        CPdfVector<TShownCluster> clusters;  ///< In the order of the text
        /// What UpdateStartState last worked out, made when first asked.
        std::unique_ptr<CPdfLayoutGraphicsState> startState;
        /// Where the lines of a loaded right-to-left paragraph end on the right, from where they go on.
        std::optional<double> rightEnd;
        CPdfVector<uint8_t> levels;  ///< See LoadedLevels
        std::optional<double> placedTop;
        std::optional<double> placedBottom;
    };
    std::unique_ptr<TExtra> m_extra;
    /// A text node of a loaded paragraph, and the unit where it begins.
    struct TLineNode {
        CPdfRichTextText* node = nullptr;
        size_t start = 0;
    };
    /// The widest character spacing of the text that the nodes hold in the units from `start`, as it stretches the
    /// advances of the glyphs along the line, in the paragraph's units; 0 where they have none.
    double WidestSpacing(std::span<const TLineNode> nodes, size_t start, size_t length) const;
    /// Keeps the levels of the loaded lines, once read in order, where any was reordered or is laid out as drawn
    /// (`asDrawn`, by line); a line read in stretches keeps the levels of `inStretches` where it has them.
    TPdfError KeepLoadedLevels(std::span<const uint8_t> asDrawn, std::span<const CPdfVector<uint8_t>> inStretches,
                               bool isRightToLeft, bool isReordered);
    /// Whether an entry begins a section, ends one or marks a point.
    static TPdfEntryKind EntryKind(const CPdfVariableLine::TContentInfo& entry);
    /// Places the entries of the line of `length` characters after `characters`, read in another order: `place[q]`
    /// is where its drawn character q is read. Each section holds the characters it held. Unsupported, with the
    /// entries as they were, where those of a section are no longer read side by side.
    TPdfError ReadLineEntriesInOrder(size_t characters, size_t length, std::span<const size_t> place);
    TPdfError ReadLineInOrder(CPdfVariableLine& line, size_t start, size_t characters, std::span<const size_t> order,
                              std::span<const TLineNode> nodes, bool& isReordered);
    /// The text nodes of the loaded paragraph, and where each line begins, in units and in characters.
    TPdfError CollectLineNodes(CPdfVector<TLineNode>& nodes, CPdfVector<size_t>& starts,
                               CPdfVector<size_t>& characters) const;
    /// A line that the content draws from its right, its glyphs or words placed back one before the other, takes
    /// the order in which they stand from the left, each where it was drawn.
    TPdfError PlaceLinesDrawnBackwards();
    /// Adds moves to those kept, in the order of their units.
    TPdfError KeepMoves(std::span<const TShownMove> moves);
    /// The entries, made if need be; NoMemory when they cannot be.
    TPdfError GetEntries(TEntries*& entries);
    /// The units from `unit` on move by `delta`, with their moves, clusters and loaded levels; those of the units that
    /// a removal takes go with them, inserted units keep no level, and a cluster that the edit reaches into is its
    /// characters from then on.
    TPdfError ShiftMoves(size_t unit, ptrdiff_t delta);
    /// Takes over the moves, clusters and loaded levels of another paragraph from its unit `from` on, its text
    /// following `units` of this one's.
    TPdfError AppendMoves(const CPdfVariableParagraph& other, size_t units, size_t from = 0);
};

using CPdfVariableParagraphPtr = CPdfAutoReleasePtr<CPdfVariableParagraph>;

template <typename Visit>
void CPdfVariableParagraph::ForEachTextNode(Visit&& visit) const
{
    for (CPdfRichTextNode* node = m_first; node; node = node->Next()) {
        CPdfRichTextText* text = node->AsText();
        if (text && !visit(*text))
            return;
        if (node == m_last)
            return;
    }
}

/// Whether the character shows no glyph of its own, as the soft hyphen, joiners and variation selectors: typed, it
/// takes no room and writes nothing.
bool PdfShowsNoGlyph(char32_t codePoint);

/// The node after or before in document order; null at the tree's ends.
CPdfRichTextNode* PdfNextNode(const CPdfRichTextNode& node);
CPdfRichTextNode* PdfPreviousNode(const CPdfRichTextNode& node);
CPdfRichTextText* PdfNextTextNode(const CPdfRichTextNode& node);
CPdfRichTextText* PdfPreviousTextNode(const CPdfRichTextNode& node);
