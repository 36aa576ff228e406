#pragma once

#include "core/ref.h"
#include "structure/marked_content_collector.h"
#include "text/graphics_collector.h"
#include "text/text_formatting.h"
#include "text/text_run.h"

#include <array>
#include <memory>
#include <optional>

/// A stretch of the text that runs in one direction, in the order of the runs.
struct TPdfBidiRun {
    uint32_t length = 0;  ///< In UTF-16 units.
    int32_t block = -1;   ///< Of the run where it starts.
    bool isRightToLeft = false;
};

/// The text of one page as glyph runs, with the boxes of what the page paints beside it. A CPdfLoadPageContentTask
/// fills it and puts it into reading order; after the task has ended any number of threads may read it.
/// Character positions count UTF-16 units over the runs in their order.
class CPdfText final : public CPdfRefObjectBase {
public:
    using CRunPtr = std::unique_ptr<CPdfTextCharSequence>;

    std::span<const CRunPtr> Runs() const { return {m_runs.Data(), m_runs.Size()}; }
    TPdfError AddRun(CRunPtr run) { return m_runs.Add(std::move(run)); }

    /// Null unless graphics were collected.
    CPdfGraphicsCollector* GraphicsCollector() const { return m_graphics.get(); }
    /// Hands the new collector the marked-content collector, so that it leaves out what a background paints.
    TPdfError CreateGraphicsCollector();

    /// Null unless the page's marked content was collected for its structure.
    CPdfMarkedContentCollector* MarkedContentCollector() const { return m_markedContent.get(); }
    TPdfError CreateMarkedContentCollector() { return PdfCreate(m_markedContent); }

    /// The matrix and size of the run that was started last.
    CPdfMatrix lastRunMatrix;
    double lastFontSize = 0;

    // Putting the runs into reading order.

    /// Run indices in reading order, as the layout analysis gives them; graphics box i follows the runs as the entry
    /// Runs().size() + i.
    CPdfVector<int32_t>& Order() { return m_order; }
    std::span<const int32_t> Order() const { return m_order; }

    /// Keeps the runs, in order, whose bounds overlap the box.
    void KeepRunsInBox(const CPdfRect& box);

    /// Moves the runs into the order of Order and drops the runs it leaves out. Order then gives their new indices,
    /// each run once, and the boxes after them.
    TPdfError Reorder();

    /// Orders the runs and the graphics boxes by the document's structure tree, through the marked-content collector.
    /// Without one, or when the tree does not account for the page, the order stays empty and the answer is None.
    /// `pageBox` is in the space of the runs.
    TPdfError ReorderByStructure(CPdfLogicalStructure& structure, const CPdfRect& pageBox);

    /// For runs left in the order they were shown: ends a run with a line feed where the next one does not go on along
    /// its line, and with a space where the next one starts a word's gap away, ahead or back. NoMemory.
    TPdfError SeparateShownRuns();

    /// Finds the stretches of right-to-left text in the runs' order; the runs keep their order.
    TPdfError ApplyVisualOrder();
    std::span<const TPdfBidiRun> BidiRuns() const { return m_bidiRuns; }

    /// One more than the greatest block of the ordered runs; before an order each run is a block.
    int32_t BlockCount() const { return m_order.IsEmpty() ? int32_t(m_runs.Size()) : m_blockCount; }

    /// The block of the run that holds the position, -1 beyond the end.
    int32_t BlockOfChar(size_t position) const;

    /// The positions of the block's first unit and after its last; nullopt for a block without runs.
    std::optional<std::pair<size_t, size_t>> BlockRange(int32_t block) const;

    /// From the start of the block's first run to the end of the runs of the block that follow it; false for a block
    /// without runs.
    bool BlockQuad(int32_t block, CPdfQuadrilateral& quad) const;

    // Reading the text.

    size_t CharCount() const;

    /// The run that holds the position and the offset in it; the end of the text lies at the end of the last run.
    bool LocateChar(size_t position, size_t& run, size_t& offset) const;

    /// Copies up to `count` units from the position on, and answers how many were copied.
    size_t GetText(size_t position, size_t count, std::span<char16_t> buffer) const;
    TPdfError GetText(size_t position, size_t count, CPdfStringBufferT<char16_t>& result) const;
    /// Also describes the copied text's spans and paragraphs. The labels of list items are left out of the text and
    /// given to their paragraphs. NoMemory.
    TPdfError GetText(size_t position, size_t count, CPdfStringBufferT<char16_t>& result,
                      CPdfTextFormatting& formatting) const;

    /// The position of the caret nearest a device point: inside a run when it holds the point, otherwise in the
    /// nearest run within `maxDistance`. `isTrailing` tells whether the caret follows the unit before it.
    bool HitTest(CPdfPoint point, size_t& position, bool& isTrailing, double maxDistance) const;

    /// The position of the unit under a device point, and the line breaks before it. Unless `insideOnly`, a point
    /// beside a run, within its height, gives the run's start or its end (before a closing line break).
    bool CharAtPoint(CPdfPoint point, bool insideOnly, size_t& position, size_t& lineCount) const;

    /// The next match at or after the position, ignoring case.
    bool Find(std::u16string_view sought, size_t& position) const;

    // Selection and navigation, for a front end; these change the text and need its one thread.

    /// A stretch of one run between delimiters.
    struct TSegment {
        size_t start = 0;
        size_t length = 0;
        bool endsAtDelimiter = false;
        bool isOnDelimiter = false;  ///< The position, or the unit before a run's start, is a delimiter.
    };

    /// The word (between spaces, tabs, line breaks and no-break spaces) or the line around the position, within its
    /// run. False beyond the end.
    bool WordAt(size_t position, TSegment& word) const;
    bool LineAt(size_t position, TSegment& line) const;

    /// The next end of a word in the direction, across runs; the walk stops at either end of the text.
    enum class TDirection { Backward, Forward };
    size_t NextWordBoundary(size_t position, TDirection direction) const;

    /// Places the caret, and the anchor too unless it is kept. The selection is the stretch between the two, with a
    /// quadrilateral for each run that it crosses. A trailing caret follows the unit before it. NoMemory.
    enum class TAnchor { Move, Keep };
    TPdfError SetCaret(size_t position, TAnchor anchor, bool isTrailing);

    size_t Caret() const { return m_caret; }
    size_t Anchor() const { return m_anchor; }
    std::span<const CPdfQuadrilateral> SelectionQuads() const { return m_selection; }

    /// In device space, from the descent line up. At a change of direction a second line marks the other side.
    using TCaretLine = std::array<CPdfPoint, 2>;
    const TCaretLine& CaretLine() const { return m_caretLine; }
    const std::optional<TCaretLine>& SecondCaretLine() const { return m_secondCaretLine; }

private:
    friend class CPdfTextRangeIterator;

    bool IsRightToLeft(const CPdfTextCharSequence& run) const;
    const CPdfMarkedContent* MarkedContentOf(const CPdfTextCharSequence& run) const;
    int32_t BidiBlock(const CPdfTextCharSequence& run) const;
    /// Moves a hit at either end of left-to-right text between right-to-left text of its line to the place that the
    /// reading gives that edge.
    void AcrossDirectionBoundary(const CPdfTextCharSequence& run, size_t offset, size_t& position,
                                 bool& isTrailing) const;

    /// Along the run's x axis, the caret before unit `offset`; a right-to-left run starts at its end.
    double RunOffset(const CPdfTextCharSequence& run, size_t offset) const;
    TCaretLine CaretLineAt(const CPdfTextCharSequence& run, size_t offset) const;
    bool SegmentAt(size_t position, std::u16string_view delimiters, TSegment& segment) const;
    TPdfError AddSelection(size_t from, size_t to);
    int32_t BlockOfRun(size_t run) const;

    CPdfVector<CRunPtr> m_runs;
    CPdfVector<int32_t> m_order;
    CPdfVector<TPdfBidiRun> m_bidiRuns;
    int32_t m_blockCount = 0;
    size_t m_anchor = 0;
    size_t m_caret = 0;
    CPdfVector<CPdfQuadrilateral> m_selection;
    TCaretLine m_caretLine{};
    std::optional<TCaretLine> m_secondCaretLine;
    std::unique_ptr<CPdfMarkedContentCollector> m_markedContent;
    std::unique_ptr<CPdfGraphicsCollector> m_graphics;  ///< Goes before the collector that it points to.
};

/// The text between two positions, one piece for each run that it crosses. The text must outlive it.
class CPdfTextRangeIterator {
public:
    CPdfTextRangeIterator(const CPdfText& text, size_t from, size_t to);

    /// The next piece; false after the last.
    bool Next(std::u16string_view& piece);

private:
    const CPdfText& m_text;
    size_t m_run = 0;
    size_t m_offset = 0;
    size_t m_left = 0;
};
