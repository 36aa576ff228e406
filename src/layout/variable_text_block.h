#pragma once

#include "core/containers/small_vector.h"
#include "layout/layout_block.h"
#include "layout/variable_paragraph.h"

#include <functional>

/// An editable block of styled text in a layout tree: in the content one text object, "BT", a "Tm" unless the text
/// matrix is the identity, the paragraphs' content, "ET". A "cm" that loaded content puts in front of the first
/// paragraph's content, which readers accept, transforms the block's text and goes on in force after it. The characters
/// and their styles live in a rich-text DOM under a "div"; each paragraph covers a stretch of it and owns the elements
/// that draw its lines.
///
/// Offsets count characters of the whole block: a code point is one, and so is each break between paragraphs. An
/// offset equal to a paragraph's length is that paragraph's end. Coordinates are the block's text space, with the
/// origin at the first baseline and y up.
///
/// Used by one thread at a time, like its tree; observers are called inside the edit that changed the text. An edit
/// that fails half-way is not undone: the block stays usable, and ReformatParagraphs lays it out again. A caller that
/// must put the text back copies what the edit can change first (SaveText).
///
/// The block keeps where its paragraphs start, in characters and in units, and the extent of their boxes, as far as
/// its edits have not changed them; offsets are thus found, and the block placed, without a walk over the text.
class CPdfVariableTextBlock : public CPdfLayoutBlock, public IPdfVariableParagraphContainer {
public:
    enum TFlags : uint32_t {
        kWordWrap = 0x1,
        kPassword = 0x2,
        kInnerTextMatrix = 0x4,    ///< "Tm" operators inside still place text.
        kVertical = 0x8,           ///< Loaded text was shown in a font that writes down the page.
        kInnerTextObjects = 0x10,  ///< "BT" and "ET" of merged blocks are still inside.
        // Loaded text that the block holds for search and selection, but cannot edit: it is written as it stands.
        kCutShort = 0x20,     ///< Its text object goes on with content that loading could not read, or paints.
        kTurnedLater = 0x40,  ///< A later block of its text object, in a negative size, turned half round.
        kTurned = 0x80,       ///< Shown in a negative size: the content's text matrix is the block's turned half round.
        kMirroredLater = 0x100,  ///< A later block of its text object, in a negative horizontal scaling, mirrored.
        kMirrored = 0x200,       ///< Shown in a negative horizontal scaling: the content's text matrix is the block's
                                 ///< mirrored along its lines.
        kParted = 0x400,         ///< One of two blocks of a text object, which a change of sign of its text's size or
                                 ///< horizontal scaling, or a size beyond the first's units, parted inside it: both
                                 ///< are written as one object, as it stands.
        kScaled = 0x800,  ///< Shown in a size that the block holds in larger units: its matrix is the content's scaled
                          ///< by ContentScale, and its sizes and spacings are the content's divided by that.
        kScaledLater = 0x1000,     ///< A later block of its text object, held in larger units.
        kMirroredColumn = 0x2000,  ///< A column that its content mirrors by a negative horizontal scaling, as its
                                   ///< edits write it.
        // Where the text object of a loaded block of one line ends or begins in a word gap, a block that the line
        // places beyond it along the line, however far, goes on in that line.
        kEndsInWordGap = 0x4000,     ///< Its object's text ends in a word gap, as EndsInWordGap of loading tells.
        kEndsWithSpace = 0x8000,     ///< The last character that its object drew is a space.
        kBeginsWithSpace = 0x10000,  ///< The first character that its object drew is a space.
        kReadLater = 0x20000,        ///< A loaded line that still stands in the order drawn, as blocks that join
                                     ///< it go on in that order: ReadInOrder reads it in its own.
    };

    /// Hears of characters that enter and leave the text, and of the block leaving its tree: the logical structure
    /// keeps its marks in step.
    class IDataLengthObserver {
    public:
        virtual void OnDataInserted(CPdfVariableTextBlock& block, size_t offset, size_t count) = 0;
        virtual void OnDataRemoved(CPdfVariableTextBlock& block, size_t offset, size_t count) = 0;
        virtual void OnBlockRemoved(CPdfLayoutRoot& root, CPdfVariableTextBlock& block) = 0;

    protected:
        ~IDataLengthObserver() = default;
    };

    /// A stretch of the block's text: its first offset and its count.
    struct TTextRange {
        size_t offset = 0;
        size_t length = 0;
    };

    static TPdfError Create(CPdfAutoReleasePtr<CPdfVariableTextBlock>& block);

    CPdfVariableTextBlock* AsVariableTextBlock() override { return this; }

    /// The tree, made first for a block whose loaded tree was dropped (EnsureTree).
    TPdfError GetRichTextRoot(CPdfRichTextElement*& root) const
    {
        PDF_TRY(EnsureTree());
        root = m_root;
        return TPdfError::None;
    }
    size_t ParagraphCount() const { return m_paragraphs.Size(); }
    CPdfVariableParagraph& Paragraph(size_t index) const { return *m_paragraphs[index]; }
    uint32_t Flags() const { return m_flags; }
    CPdfMatrix TextMatrix() const
    {
        const CPdfMatrix linear = m_textLinear ? CPdfMatrix(*m_textLinear) : CPdfMatrix();
        return {linear.a, linear.b, linear.c, linear.d, m_textX, m_textY};
    }
    /// A matrix's linear part (a, b, c, d, without translation), which blocks share: null for the identity's, under
    /// which positioned text mostly stands. NoMemory.
    using TLinearPart = CPdfAutoReleasePtr<const CPdfRefObject<CPdfMatrix>>;
    static TPdfError MakeLinearPart(const CPdfMatrix& matrix, TLinearPart& part);
    /// With the matrix's linear part as MakeLinearPart made it, or one equal to it.
    void SetTextMatrix(const CPdfMatrix& matrix, TLinearPart linear)
    {
        m_textX = matrix.e;
        m_textY = matrix.f;
        m_textLinear = std::move(linear);
    }
    /// NoMemory with nothing changed.
    TPdfError SetTextMatrix(const CPdfMatrix& matrix)
    {
        TLinearPart linear;
        PDF_TRY(MakeLinearPart(matrix, linear));
        SetTextMatrix(matrix, std::move(linear));
        return TPdfError::None;
    }
    /// The least advance of a character, for the cells of a comb field.
    TPdfError SetMinCharAdvance(double advance) { return SetRareNumber(&TRarePart::minCharAdvance, advance); }
    /// How many of the content's units make one of the block's, for text that a scaled block holds; 1 for others.
    double ContentScale() const { return m_rare && m_rare->contentScale != 0 ? m_rare->contentScale : 1; }
    TPdfError SetContentScale(double scale) { return SetRareNumber(&TRarePart::contentScale, scale == 1 ? 0 : scale); }
    void SetPassword(bool isPassword);
    /// Loading and merging mark what the content still holds: inner "Tm", "BT" and "ET".
    void AddFlags(uint32_t flags) { m_flags |= flags; }

    // Loading. What reading a text object fixes as it goes; nothing is laid out again.

    /// The element behind which the first paragraph's content begins; null for the block's first element.
    void SetStartElement(CPdfContentStreamElement* element) { m_startElement = PdfRetain(element); }
    void SetLoadedDefaultStyle(CPdfSharedRichTextStylePtr style) { m_defaultStyle = std::move(style); }
    /// A new last paragraph, which the block owns.
    TPdfError AppendParagraph(CPdfVariableParagraphPtr paragraph)
    {
        m_hasUntoldChanges = true;
        return InsertParagraph(m_paragraphs.Size(), std::move(paragraph));
    }

    /// A loaded block of one paragraph of one line drops its rich-text tree, which only editing, styles and the
    /// text's reading need, and keeps the run's styles to make it again: a dense page holds a block for each place
    /// at which it shows text. `dropped` is false, and the block unchanged, for a block of another shape.
    TPdfError DropLoadedTree(bool& dropped);
    /// A loaded line of one text object, or of several that joined it, takes the order in which it is read, once no
    /// further block can join it.
    TPdfError ReadInOrder();
    /// Keeps where each loaded paragraph stands, laid out again: the gap below it, beyond its lines' extents, as its
    /// bottom margin, and where it begins from the block's left edge as its left margin.
    TPdfError KeepParagraphPlaces();
    /// Makes the tree that DropLoadedTree dropped again, as loading made it. Every operation that reads or changes
    /// the tree calls it first; on NoMemory the block stays as it was.
    TPdfError EnsureTree() const;
    bool HasTree() const { return !m_loadedRun; }

    /// An observer added twice must be removed twice.
    TPdfError AddDataLengthObserver(IDataLengthObserver& observer);
    void RemoveDataLengthObserver(IDataLengthObserver& observer);
    /// Tells the observers that the block left the root's tree; an observer may remove itself meanwhile.
    TPdfError NotifyBlockRemoved(CPdfLayoutRoot& root);

    // Offsets

    size_t ContentLength() const;
    /// InvalidArgument without paragraphs or beyond the last one's end.
    TPdfError LocateOffset(size_t offset, size_t& paragraph, size_t* offsetInParagraph = nullptr) const;
    /// The block offset at which a paragraph begins.
    size_t ParagraphStart(size_t paragraph) const;

    // Offsets in UTF-16 units of the text, each break between paragraphs one unit, as the API counts them.

    /// The offset at a unit offset. InvalidArgument beyond the text, and inside a character.
    TPdfError OffsetOfUnit(size_t unit, size_t& offset) const;
    /// The same for a range given by its first unit and its units.
    TPdfError RangeOfUnits(size_t unit, size_t units, size_t& offset, size_t& length) const;
    /// The units before an offset; all of them beyond the text.
    size_t UnitsBefore(size_t offset) const;
    /// A range of offsets as units.
    TTextRange UnitRange(size_t offset, size_t length) const
    {
        const size_t start = UnitsBefore(offset);
        return {start, UnitsBefore(offset + length) - start};
    }

    // Geometry

    /// The y of a paragraph's first baseline. Kept until the lines of a paragraph before it change.
    double ParagraphOffset(size_t paragraph) const;
    /// From a paragraph's last baseline to the next one's first.
    double ParagraphGap(size_t paragraph) const;
    /// The "p", "div" or "body" above a paragraph's first node, null where none is; the tree is made first for a
    /// block whose loaded tree was dropped.
    TPdfError GetParagraphElement(const CPdfVariableParagraph& paragraph, CPdfRichTextElement*& element) const
    {
        PDF_TRY(EnsureTree());
        element = ParagraphElement(paragraph);
        return TPdfError::None;
    }

    CPdfRect BoundingBox() const override;
    /// The box of the text that shows: the box less the spaces that hang past the lines' ends, and less the frame that
    /// wrapping sets. The box where the block holds no paragraph.
    CPdfRect VisibleBox() const;
    /// From the block's text space to the space in force before it: under the "cm" in front of its text.
    CPdfMatrix Matrix() const override;
    size_t OpenGroups() const override;
    /// The "cm" stands in front of the first paragraph's content, so the walk ends there; in a block that joined
    /// text objects, those that moved the page between them go on after it too.
    void ConcatContentMatrix(CPdfMatrix& matrix) const override
    {
        if (m_startElement)
            ConcatOwnMatrices(matrix, m_flags & kInnerTextObjects ? Last() : m_startElement.Ptr());
    }

    // Layout and content

    /// Lays every paragraph out at the width. InvalidArgument, with nothing changed, for a negative width.
    TPdfError ReformatParagraphs(double width);
    /// Lays out at the width, then moves a block of a page fully onto the page, or by the smaller correction when it
    /// does not fit.
    TPdfError SetParagraphWidth(double width);
    /// With `isKept`, the setting is the caller's, which no later edit changes: no line wraps at the page's edge.
    TPdfError SetWordWrap(bool isOn, bool isKept = false);
    TPdfError SetDefaultStyle(const CPdfRichTextStyle& style);
    /// Takes the style's properties over the default ones. With clearing, the elements lose those properties, so
    /// that the new defaults show everywhere. A style that fails the checks of a merge leaves the default unchanged.
    enum class TElementStyles { Keep, Clear };
    TPdfError UpdateDefaultStyle(const CPdfRichTextStyle& style, TElementStyles elements = TElementStyles::Keep);

    // Merging with the next text block of the same content

    /// Joins a text block of one line that follows this one under the same parent, where it goes on along this
    /// block's one line. `merged` is this block then, else null.
    TPdfError MergeWith(CPdfLayoutElement& next, CPdfLayoutElementPtr& merged) override;
    /// Whether `other` would join, and the gap between the two in this block's text units. Unexpected when a line's
    /// first character has no font size, NotImplemented when that size is not in points.
    TPdfError CanMergeWith(CPdfVariableTextBlock& other, bool& isSameLine, double& horizontalGap);
    /// Moves the other block's text, styles and elements into this one. The other block is of no use after it.
    TPdfError MergeContent(CPdfVariableTextBlock& other, double horizontalGap);
    /// Ends this block's one line with the gap to the other's text, which joins it there.
    TPdfError EndWithJoinGap(const CPdfVariableTextBlock& other, double gap);

    /// A block of a page without word wrap, whose text the edit made run into other text of the page, ends short of
    /// it as one line, moved back or set narrower, where that holds it; of a block of several paragraphs, the
    /// paragraph that grew does so alone, the others being text beside it. Text is also what the appearances of
    /// fields and free text show; a line that grew at its left, writing from right to left, ends short of the text
    /// there. A block whose text runs off the page wraps where it meets the page's edge, the left edge for a line that
    /// grew at its left. Where the wrapped text would not fit on the page, or the wrap would part a word, the room
    /// behind its start is taken too: the text stays one line where that holds it, and wraps at the page's whole width
    /// where that takes fewer lines. A wrap that leaves a glyph wider than the room, or a glyph alone as a piece of a
    /// word, is none, nor is one that parts words and does not fit on the page. Where the lines that it wraps would
    /// cover other text of the page and the room behind its start would not take the text either, or no wrap is
    /// left, the text stays one line set narrower to end at the edge; where that would take it narrower than
    /// kNarrowestSetting of its width, the text stays as it is and the edit is refused (Unsupported).
    TPdfError WrapAtPageEdge();
    /// How the lines read once wrapped at a width: whether each shows its glyphs inside the width and no glyph alone
    /// as a piece of a word, whether they part no word, whether they fit on the page, and the height they take.
    struct TWrap {
        bool reads = false;
        bool isWhole = false;
        bool fits = false;
        double height = 0;
    };
    void JudgeWrap(double width, TWrap& wrap) const;
    /// Calls the visitor with each element of the tree, or of the subtree under `from`, that has a style of its own,
    /// and that style.
    TPdfError ForEachOwnStyle(const std::function<TPdfError(CPdfRichTextElement&, const CPdfRichTextStyle&)>& visit,
                              CPdfRichTextElement* from = nullptr);
    /// Sets the block's text narrower (horizontal scaling) by the factor; with `paragraph`, only that paragraph's
    /// element and what it holds.
    TPdfError ScaleHorizontally(double factor, CPdfRichTextElement* paragraph = nullptr);
    /// A block without word wrap widens to its widest paragraph.
    TPdfError GrowParagraphWidth();

    /// Makes the content a whole text object, "BT" ... "ET", and drops the inner ones of merged blocks. An inner
    /// "BT" that no "Tm" follows before text is placed becomes an identity "Tm", since "BT" resets the position.
    TPdfError EnsureTextObject();
    /// How far the marked content of the text from a block's first element on has been followed: through which
    /// element, how many sections begun there are open, how many that began before it have ended, and how many of
    /// its groups are open.
    struct TSectionScan {
        const CPdfContentStreamElement* first = nullptr;
        const CPdfContentStreamElement* through = nullptr;
        size_t begun = 0;
        size_t ended = 0;
        size_t groups = 0;
    };
    /// For the text of the sibling blocks `first` through `last` written as one object: the other ends, outside it,
    /// of the sections that it ends (nearest first) and of those that it begins (nearest first). False where one of
    /// them cannot move inside the object, as drawing, a group or another block stands between. A `scan` of the text
    /// from `first` on goes on from where it stopped, and stops at the end of `last`: a line that joins one block
    /// after another is followed once.
    static bool FindOuterSections(const CPdfLayoutBlock& first, const CPdfLayoutBlock& last,
                                  CPdfVector<CPdfContentStreamElement*>& opening,
                                  CPdfVector<CPdfContentStreamElement*>& closing, TSectionScan* scan = nullptr);
    /// Rewrites the inner "Tm" operators as "Td" from the block's text matrix, scaling the text state to match and
    /// restoring it after the text. NotImplemented for a "Tm" that rotates, skews or scales x and y unlike the text
    /// matrix: such a block cannot be edited, and keeps its flag.
    TPdfError AbsorbInnerTextMatrices();
    /// Places a paragraph below the one before with one "Td"; a paragraph without content goes after the content
    /// before it. NotImplemented for a "TD" between paragraphs.
    TPdfError PositionParagraph(size_t paragraph);

    TPdfError Serialize(CPdfAsciiStringBuffer& out) const override;
    /// The elements of a block that cannot be edited, as they stand.
    TPdfError SerializeAsItStands(CPdfAsciiStringBuffer& out) const;
    void Invalidate(uint32_t mask) override;

    /// Some text is shown in a rendering mode that clips. False when the state cannot be computed.
    bool IsClipping() const override;
    /// All text is shown invisibly or only clips. False when the state cannot be computed.
    bool IsTransparent() const override;
    /// A text clip that repeats the text invisibly, or as a pure clip where it clipped; null when the block does not
    /// clip.
    TPdfError CopyClip(CPdfLayoutBlockPtr& clip) const override;
    void NotifyChanged(CPdfLayoutElement& source, uint32_t& mask) override;

    // Editing

    /// Replaces `length` characters at the offset; CR, LF and CR LF break paragraphs, softly ("br") or with a new
    /// "p". `end` gets the offset behind the new text. InvalidArgument, with nothing changed, for a range beyond the
    /// text.
    /// Edits of a column that writes down the page are refused, Unsupported, with the text as it was, where they would
    /// push its text off the page: such a column does not wrap.
    TPdfError Replace(size_t offset, size_t length, std::u16string_view text, size_t* end = nullptr,
                      bool useSoftBreaks = false);
    TPdfError SetText(std::u16string_view text, bool useSoftBreaks = false)
    {
        return Replace(0, ContentLength(), text, nullptr, useSoftBreaks);
    }
    /// Gives the range the style: over its runs' styles with `override`, else as a layer of its own. `result` gets
    /// the range that was formatted, in the offsets that hold after it: the characters of loaded text that one code
    /// showed count one each once their paragraph is laid out again.
    TPdfError Format(size_t offset, size_t length, const CPdfRichTextStyle& style, bool override = true,
                     TTextRange* result = nullptr);
    /// Gives the paragraph elements of the range the style; `result` as for Format. NotImplemented when the range
    /// begins or ends inside an element that holds several paragraphs: at the start before any change, at the end
    /// after them.
    TPdfError FormatParagraphs(size_t offset, size_t length, const CPdfRichTextStyle& style,
                               TTextRange* result = nullptr);

    /// The whole content from a rich-text tree, which the block keeps. The caller lays the paragraphs out.
    /// Unexpected or Unsupported without "BT" ... "ET"; InvalidArgument for a "br" without parent.
    TPdfError SetRichText(CPdfRichTextElement& root);

    // Putting back the text of an edit that failed

    /// A copy of what an edit may change of the DOM, and the default style: either the holder's children from
    /// `first` through all but the last `after`, or the whole tree. It is put back once.
    struct TSavedText {
        CPdfRichTextElementPtr holder;
        size_t first = 0;
        size_t after = 0;
        CPdfVector<CPdfAutoReleasePtr<CPdfRichTextNode>> nodes;
        CPdfRichTextElementPtr root;
        CPdfRichTextStyle defaultStyle;
    };
    /// Copies the whole tree, for an edit of the default style or of the whole text.
    TPdfError SaveText(TSavedText& saved) const;
    /// Copies what Replace with soft breaks and Format of the range can change: the part of the DOM under the
    /// paragraph element that holds the paragraphs from the range's start through its end. Typing thus copies its
    /// paragraph, however long the text. InvalidArgument for a range beyond the text.
    TPdfError SaveText(size_t offset, size_t length, TSavedText& saved) const;
    /// Puts the copy back and makes the paragraphs from the tree again; the caller lays them out. Unexpected when the
    /// edit moved the holder out of the tree.
    TPdfError RestoreText(TSavedText& saved);

    // Queries

    /// The offset at which the content element stands; for an element that shows text, the offset behind its text.
    /// The content length for an element outside the block's text.
    size_t OffsetOfElement(const CPdfContentStreamElement& element) const;
    /// Where the text from offset `start` to `end`, counted as the elements showed it (as OffsetOfElement counts), is
    /// read: a line put in reading order holds it in other places, maybe apart. The ranges come in the order of the
    /// text, each offset and length as long as it runs on.
    TPdfError ReadRangesOfShown(size_t start, size_t end, CPdfVector<std::pair<size_t, size_t>>& ranges) const;

    /// The logical text of the range; a break between paragraphs is a line feed, and a Latin ligature ("\uFB01") reads
    /// as its letters, as extraction reads it. With `starts`, the unit of `text` at which each of the range's
    /// characters begins is appended to it: a character is not always one code point, since a code of loaded text
    /// that shows several is one until its paragraph is laid out again, and a ligature is one.
    TPdfError GetText(size_t offset, size_t length, CPdfStringBuffer& text, CPdfVector<size_t>* starts = nullptr) const;
    /// The effective style of the character at the offset.
    TPdfError GetStyle(size_t offset, CPdfRichTextStyle& style) const;
    TPdfError CaretPosition(size_t offset, bool keep, CPdfPoint& top, CPdfPoint& bottom);
    /// How near its text a point must lie for an offset: on a line's extent, or anywhere, taking the nearest line.
    enum class TPointMatch { OnText, Nearest };
    /// The offset under a point of the block's text space, on the line whose band holds it or the nearest one.
    /// `atLineEnd` tells whether the point lies beyond the line's glyphs. InvalidArgument without paragraphs; with
    /// OnText, NotFound for a point left or right of that line, or lower below the last baseline than the line's
    /// ascent. Nothing is asked of a point above the first line.
    TPdfError OffsetAtPoint(CPdfPoint point, TPointMatch match, size_t& offset, bool* atLineEnd = nullptr);
    /// The offset on the line at the point's x. InvalidArgument without paragraphs and for a line beyond the last.
    TPdfError OffsetAtPoint(CPdfPoint point, size_t line, size_t& offset, bool* atLineEnd = nullptr);

    /// Lines are numbered from 0 across the paragraphs. With `keep`, an offset where a line wraps stays on the
    /// earlier line. InvalidArgument beyond the text, NotFound in a paragraph that has no lines.
    TPdfError GetLineNumber(size_t offset, bool keep, size_t& line) const;
    /// The first offset and the length of a line. InvalidArgument beyond the last.
    TPdfError GetLineRange(size_t line, size_t& start, size_t& length) const;
    TPdfError TextBoxes(size_t offset, size_t length, CPdfVector<CPdfQuadrilateral>& boxes);
    /// Takes the space in which the lines are laid out, and their boxes, carets and points measured, to the text
    /// space of TextMatrix: the identity, or for text that writes down the page a quarter turn clockwise. NoMemory.
    TPdfError LineFrame(CPdfMatrix& frame);

    /// The paragraph that holds the character at the offset; false at a break, at the end and in an empty paragraph.
    bool GetParagraphBoundaries(size_t offset, size_t& start, size_t& length) const;
    /// The word that holds the character at the offset: a run of characters other than white space and controls,
    /// punctuation included; a whole paragraph in a password field. False on a separator and where no paragraph
    /// holds the offset.
    bool GetWordBoundaries(size_t offset, size_t& start, size_t& length) const;

    /// Searches from `start`, and with a limit only that many characters on, for the pattern, in which a line feed
    /// stands for a break. `first` and `count` give the last candidate, `matched` the pattern units it matched: the
    /// pattern was found when that is its whole length. InvalidArgument without paragraphs or beyond the text.
    TPdfError Find(size_t start, const size_t* limit, std::u16string_view pattern, bool isCaseSensitive, size_t& first,
                   size_t& count, size_t* matched = nullptr) const;

    // What the paragraphs ask

    double ParagraphWidth() const override { return m_rare ? m_rare->paragraphWidth : 0; }
    double ParagraphLeft() const override { return m_rare ? m_rare->paragraphLeft : 0; }
    bool IsPassword() const override { return m_flags & kPassword; }
    bool IsReadOnly() const { return m_flags & (kCutShort | kTurnedLater | kMirroredLater | kScaledLater | kParted); }
    /// Unsupported, with the reason, for a block that cannot be edited; none for any other.
    TPdfError RefuseIfReadOnly() const;
    bool IsWordWrap() const override { return m_flags & kWordWrap; }
    const CPdfRichTextStyle& DefaultStyle() const override
    {
        return m_defaultStyle ? *m_defaultStyle : PdfEmptyRichTextStyle();
    }
    double MinCharAdvance() const override { return m_rare ? m_rare->minCharAdvance : 0; }
    bool IsMirrored() const override { return m_flags & (kMirrored | kMirroredLater | kMirroredColumn); }
    TPdfError ColumnMiddle(double& middle) override;
    TPdfError GetFont(const CPdfRichTextStyle& style, size_t level, CPdfCMap::TWritingMode mode,
                      std::string_view& name) override;
    TPdfError FindFont(const CPdfRichTextStyle& style, size_t level, std::string_view& name) override;
    CPdfLayoutRoot* LayoutRoot() override { return CPdfLayoutElement::LayoutRoot(); }
    CPdfContentStreamElement* PrecedingElement(const CPdfVariableParagraph& paragraph) override;
    CPdfVariableParagraph* ParagraphBefore(const CPdfVariableParagraph& paragraph) override;
    void OnLinesChanged(const CPdfVariableParagraph& paragraph) override;
    void OnContentInserted(const CPdfVariableParagraph& paragraph, size_t position, size_t count) override;
    void OnContentRemoved(const CPdfVariableParagraph& paragraph, size_t position, size_t count) override;

    CPdfVariableTextBlock() = default;

protected:
    ~CPdfVariableTextBlock() override;

private:
    /// The moves to lines at which loading what is written would begin a block of its own, which the writing parts
    /// off: lines of another size, distance or place, or that begin inside a word or after no text.
    TPdfError AddLoadingBreaks(CPdfSet<const CPdfContentStreamElement*>& breaks) const;
    /// The same as GetParagraphElement, for a block that has its tree.
    CPdfRichTextElement* ParagraphElement(const CPdfVariableParagraph& paragraph) const;
    struct TExtent {
        double left = 0;
        double right = 0;
    };

    template <typename Visit>
    TPdfError ForEachParagraphPart(size_t offset, size_t length, Visit&& visit) const;
    /// What every edit runs first: the whole text object, its inner matrices absorbed.
    TPdfError Prepare();
    TPdfError RelayoutFrom(size_t paragraph);
    /// The extent over the paragraphs' boxes, from what changed since it was last asked where that suffices.
    TExtent ParagraphsExtent() const;
    void ForgetExtent() const
    {
        if (!m_rare)
            return;
        m_rare->caches.isExtentKnown = false;
        m_rare->caches.changedExtents.Clear();
    }
    /// The starts of the paragraphs from this one on are counted again when next asked.
    void DropStartsFrom(size_t paragraph) const
    {
        if (!m_rare)
            return;
        TCaches& caches = m_rare->caches;
        caches.starts.Truncate(std::min(caches.starts.Size(), paragraph));
        caches.unitStarts.Truncate(std::min(caches.unitStarts.Size(), paragraph));
    }
    /// On the line whose band around its baseline holds the point, or the nearest one, or on the given line.
    TPdfError OffsetAt(CPdfPoint point, const size_t* line, TPointMatch match, size_t& offset, bool* atLineEnd);
    /// What every edit runs last: keeps a block of a page inside it.
    TPdfError KeepOnPage();
    /// Runs the edit, and puts the text back where the page would not show what it laid out: a column pushed off the
    /// page, or a line whose wrapped part would cover other text.
    TPdfError KeepingPageOnRefusal(const std::function<TPdfError()>& edit);
    TPdfError ReplaceText(size_t offset, size_t length, std::u16string_view text, size_t* end, bool useSoftBreaks);
    TPdfError FormatText(size_t offset, size_t length, const CPdfRichTextStyle& style, bool override,
                         TTextRange* result);
    TPdfError FormatParagraphText(size_t offset, size_t length, const CPdfRichTextStyle& style, TTextRange* result);
    /// The glyphs of a block on a page whose middles stand off the page.
    TPdfError CountGlyphsOffPage(size_t& count);
    /// Moves the block, whose box in the root's space is given, onto the page's box.
    TPdfError MoveOntoPage(const CPdfRect& box, const CPdfRect& page);
    /// Moves the block in the root's space.
    TPdfError Translate(double dx, double dy);
    /// The block's box in the root's space, the page's box, and the matrix between: false for a block that is not on
    /// a page. With `own`, the box of the text that shows where the whole box does not stand on the page, and the box
    /// measured, in the block's space: spaces that end lines hang past the page's edge as they hang past the width.
    bool GetPagePlacement(CPdfRect& box, CPdfRect& page, CPdfMatrix& toRoot, CPdfRect* own = nullptr);
    /// Calls the visitor with the box, in the root's space, of each other text block of the page that holds text, and
    /// of each annotation that draws text over the page, until it answers false; `block` is null for an annotation.
    /// With `paragraph`, the block's own other paragraphs come too (with kEveryParagraph, all of them), as this
    /// block and their index (SIZE_MAX for the others).
    TPdfError
    ForEachOtherText(const std::function<bool(const CPdfRect&, CPdfVariableTextBlock* block, size_t paragraph)>& visit,
                     size_t paragraph = SIZE_MAX);
    /// The line that the edit made run into other text: the block, or of several paragraphs the one whose text grew
    /// along its line; its box and where it ended before, in the block's space.
    struct TEditedLine {
        size_t paragraph = SIZE_MAX;
        CPdfRect box;
        double shownRight = 0;  ///< Where its visible text ends.
        double rightBefore = 0;
    };
    /// Of the other text of the page whose boxes meet the line's band, in the space where the line is measured
    /// (fromRoot takes the root's space there, fromBlock the block's): lowers `left` to the nearest left edge of text
    /// that the line's glyphs newly meet ahead of its start or that stands at its end before the edit or beyond, and
    /// raises `right` to the nearest right edge before the band's left (the band's left itself for a box that reaches
    /// past it). Text that moves with its gap is left out.
    TPdfError FindTextBeside(const CPdfMatrix& fromRoot, const CPdfMatrix& fromBlock, const TEditedLine& line,
                             const CPdfRect& band, double& right, double& left);
    /// Of a block without word wrap whose line the edit made run into other text: ends that line short of it, as
    /// WrapAtPageEdge describes, measured in the space that `toRoot` takes to the root's. `isEnded` where it did.
    TPdfError EndShortOfTextBeside(const CPdfMatrix& toRoot, const CPdfRect& page, const CPdfRect& own,
                                   double lineHeight, bool& isEnded);
    /// Of a line, writing from left to right, that the edit made run into other text from `right` on, in the
    /// block's space: where the edit left glyphs of the paragraph before it, the text from there on is set narrower
    /// to end at `end`, so that those glyphs stay where they stand, as far as that takes it no narrower than
    /// kNarrowestSetting of its width. `isNarrowed` where it was.
    TPdfError NarrowAfterKeptGlyphs(size_t paragraph, double right, double end, bool& isNarrowed);
    /// Of a block of one line that the edit made run into other text, where narrowing it from the caret on would take
    /// it too narrow: the text wraps at `width` in the block's units, as a paragraph does, where its first line keeps
    /// the glyphs that stood before the edit and the lines below cover no other text. `isWrapped` where it did.
    TPdfError WrapAfterKeptGlyphs(double width, double lineHeight, bool& isWrapped);
    /// How many units the paragraph's text begins with that it held before the edit.
    size_t UnitsBeforeEdit(size_t paragraph) const;
    /// Whether other text (as ForEachOtherText gives it) overlaps the area, in the space that `toRoot` takes to the
    /// root's, less the part of a line's `height` by which the boxes of lines reach past their glyphs.
    TPdfError CoversOtherTextIn(const CPdfMatrix& toRoot, CPdfRect area, double height, size_t paragraph, bool& covers);
    /// Whether the line, moved back by the share of its length, would leave the page (`behind` is where the page
    /// ends behind its start, as such a share) or cover other text behind it.
    TPdfError CoversBehindAfterMoving(const CPdfMatrix& toRoot, const CPdfRect& line, double height, size_t paragraph,
                                      double behind, double back, bool& covers);
    /// The boxes of the paragraph's glyphs, in the block's space.
    TPdfError GlyphBoxes(size_t paragraph, CPdfVector<CPdfRect>& boxes);
    /// Sets what the edit starts from (m_editStart).
    struct TEditStart;
    TPdfError NoteEditStart(TEditStart& start);
    /// Moves the text that stood in the gaps of the block's lines along with its gap.
    TPdfError MoveTextInGaps(const TEditStart& start);
    /// Moves the glyph of the paragraph's units [unit, end) along its line by the shift in the root's space, and the
    /// text after it nowhere.
    TPdfError MoveGlyphAlong(size_t paragraph, size_t unit, size_t end, CPdfPoint shift);
    /// Whether the box of other text of the page (as ForEachOtherText gives it) overlaps the area, in the root's space.
    TPdfError CoversOtherText(const CPdfRect& area, bool& covers, size_t paragraph = SIZE_MAX);
    TPdfError InsertParagraph(size_t index, CPdfVariableParagraphPtr paragraph);
    void RemoveParagraph(size_t index);
    void Renumber(size_t from);
    size_t IndexOf(const CPdfVariableParagraph& paragraph) const;
    /// Unlinks a content element of the block, keeping the runs right.
    void UnlinkElement(CPdfContentStreamElement& element);
    void LinkBefore(CPdfContentStreamElement& element, CPdfContentStreamElement& anchor);
    /// Puts `replacement`, or nothing, in the place of an element strictly inside the text object, keeping the run
    /// of the paragraph that holds it right.
    void Substitute(CPdfContentStreamElement& element, CPdfContentStreamElement* replacement,
                    CPdfVariableParagraph* holder);
    /// Visits the elements after the start element through `stop` with the paragraph whose run holds each, or null.
    template <typename Visit>
    TPdfError ForEachInnerElement(const CPdfContentStreamElement* stop, Visit&& visit);
    TPdfError BuildTextClip(CPdfLayoutBlockPtr& clip) const;
    /// Answers a question about the rendering modes of the shown text from the cache, or by walking the content.
    bool AnswerFromRenderingModes(uint32_t flag, bool (*decide)(const CPdfLayoutGraphicsState&, bool& answer),
                                  bool answerAtEnd) const;

    class CMatrixAbsorber;

    /// Where the first line begins, in the space of the text object.
    CPdfMatrix StartMatrix() const;

    template <typename Visit>
    bool ForEachElementOffset(Visit&& visit) const;
    /// The elements' offsets are walked again at the next question.
    void DropElementOffsets() const
    {
        if (!m_rare)
            return;
        m_rare->caches.elementOffsets.Clear();
        m_rare->caches.areElementOffsetsValid = false;
    }

    CPdfRichTextElementPtr m_root;
    CPdfSmallVector<CPdfVariableParagraphPtr, 1> m_paragraphs;
    CPdfSharedRichTextStylePtr m_defaultStyle;  ///< Null for the empty style.
    /// The text matrix: its translation, and its linear part, shared.
    double m_textX = 0;
    double m_textY = 0;
    TLinearPart m_textLinear;
    CPdfContentElementPtr m_startElement;
    /// What the block has worked out about its paragraphs, kept until an edit changes it.
    struct TCaches {
        CPdfVector<double> offsets;     ///< ParagraphOffset of the first paragraphs, as far as it is known.
        CPdfVector<size_t> starts;      ///< ParagraphStart of the first paragraphs, as far as it is known.
        CPdfVector<size_t> unitStarts;  ///< The units before the first paragraphs, likewise.
        /// The left and right of each paragraph's box as last read, and their extent over all paragraphs, which holds
        /// while `isExtentKnown`; the paragraphs whose lines changed since are read again when the box is asked for.
        CPdfVector<TExtent> extents;
        TExtent extent;
        bool isExtentKnown = false;
        CPdfVector<size_t> changedExtents;
        CPdfMap<const CPdfContentStreamElement*, size_t> elementOffsets;  ///< OffsetOfElement, once walked
        bool areElementOffsetsValid = false;
    };
    /// Made when a block of several paragraphs is first asked, or an element's offset: a page holds a block for each
    /// place that it shows text at, most of one paragraph, whose answers need no cache. Null without memory for it,
    /// and every answer is then worked out as it comes.
    TCaches* Caches() const;
    /// One of the paragraphs' caches where the block has several paragraphs: a single one starts at 0, at offset 0.
    template <typename T>
    T* ParagraphCache(T TCaches::*cache) const
    {
        TCaches* caches = m_paragraphs.Size() > 1 ? Caches() : nullptr;
        return caches ? &(caches->*cache) : nullptr;
    }
    void DropOffsetsFrom(size_t paragraph) const
    {
        if (m_rare)
            m_rare->caches.offsets.Truncate(std::min(m_rare->caches.offsets.Size(), paragraph));
    }
    /// What few blocks of a page need: the widths that wrapping and comb fields set, the observers once there are
    /// two, and the caches. Made on first need; until then each answers as a new part would.
    using TObserverTree = CPdfMap<IDataLengthObserver*, uint64_t>;
    struct TRarePart {
        double paragraphLeft = 0;
        double paragraphWidth = 0;
        double minCharAdvance = 0;
        double contentScale = 0;  ///< 0 for 1.
        /// Each observer with the times it was added, once there were two. A tree, since a tagged block may be cut
        /// into as many structure elements as it has characters; made apart, since every block of a tagged page
        /// has caches, and most one observer.
        std::unique_ptr<TObserverTree> observers;
        TCaches caches;
        /// The sections of the line that loading joins into the block, followed up to its last block, and whether
        /// a join is being judged: the groups that the scan found open then answer OpenGroups.
        TSectionScan sections;
        bool isJoining = false;
    };
    /// Null without memory for it.
    TRarePart* Rare() const;
    /// Sets a number of the part, which a zero needs not make.
    TPdfError SetRareNumber(double TRarePart::*number, double value);
    mutable std::unique_ptr<TRarePart> m_rare;
    /// What the dropped tree of a loaded run held beyond the paragraph's text: the span's shared style, font
    /// resource name and rendering mode, and whether the root's style was made. Null while the block has its tree.
    struct TLoadedRun {
        CPdfSharedRichTextStylePtr style;
        CPdfSharedNamePtr fontResourceName;
        int32_t renderingMode = 0;
        bool isRootStyleKnown = false;
    };
    std::unique_ptr<TLoadedRun> m_loadedRun;
    uint32_t m_flags = 0;
    bool m_keepsWordWrap = false;
    /// Why WrapAtPageEdge found no room for the text: none that leaves other text uncovered, or none that keeps its
    /// words whole.
    enum class TPageRefusal : uint8_t { None, CoversText, PartsWords };
    TPageRefusal m_pageRefusal = TPageRefusal::None;
    /// What the block was before the edit that KeepingPageOnRefusal runs: where its text began and ended along its
    /// lines, the block's and each paragraph's, in its space; the boxes of other text that its glyphs met already, in
    /// the root's space; and other text that stood in the gap between two glyphs of a paragraph of one line, each with
    /// the glyph before it, where that was, and the paragraph's text then. That text is a whole block, or one glyph of
    /// a paragraph of a block, this one or another, whose units it names.
    struct TEditStart {
        double right = std::numeric_limits<double>::infinity();
        double left = -std::numeric_limits<double>::infinity();
        double lineHeight = 0;  ///< The first line's, 0 for none.
        CPdfVector<double> rights;
        CPdfVector<double> lefts;
        CPdfVector<double> lineHeights;      ///< Each paragraph's first line's, 0 for none.
        CPdfVector<CPdfStringBuffer> texts;  ///< Each paragraph's.
        CPdfVector<CPdfRect> met;
        struct TInGap {
            CPdfVariableTextBlock* block = nullptr;
            size_t paragraph = 0;
            size_t unit = 0;  ///< Where the glyph's text begins in the paragraph's.
            CPdfRect glyphBox;
            CPdfStringBuffer text;
            size_t otherParagraph = SIZE_MAX;
            size_t otherUnit = 0;
            size_t otherEnd = 0;
        };
        CPdfVector<TInGap> inGaps;
    };
    const TEditStart* m_editStart = nullptr;
    static constexpr double kNarrowestSetting = 0.5;
    static constexpr size_t kEveryParagraph = SIZE_MAX - 1;
    enum TStateFlags : uint8_t { kTransparent = 0x1, kClipping = 0x2 };
    mutable uint8_t m_stateValid = 0;  ///< Which answers of m_stateValues hold.
    mutable uint8_t m_stateValues = 0;
    /// Paragraphs were loaded or joined, which changes them without telling the block; false once the text is set.
    bool m_hasUntoldChanges = true;
    /// Calls `visit` with each observer once, however often it was added.
    template <typename Visit>
    void ForEachObserver(Visit&& visit) const;
    TObserverTree* ObserverTree() const { return m_rare ? m_rare->observers.get() : nullptr; }
    bool HasObservers() const { return m_observer || (ObserverTree() && !ObserverTree()->IsEmpty()); }

    /// The one observer that most blocks have, with the times it was added. A second one moves both into the rare
    /// part's tree, which holds them all until it is empty again.
    uint32_t m_observerCount = 0;
    IDataLengthObserver* m_observer = nullptr;
};

using CPdfVariableTextBlockPtr = CPdfAutoReleasePtr<CPdfVariableTextBlock>;

/// Visits the part (paragraph, offset in it, count) of each paragraph that the range covers, in order.
/// InvalidArgument, before any visit, for a range beyond the text.
template <typename Visit>
TPdfError CPdfVariableTextBlock::ForEachParagraphPart(size_t offset, size_t length, Visit&& visit) const
{
    const size_t total = ContentLength();
    if (offset > total || length > total - offset)
        return TPdfError::InvalidArgument;
    size_t k = 0;
    size_t p = 0;
    PDF_TRY(LocateOffset(offset, k, &p));
    for (;; ++k, p = 0) {
        const size_t n = std::min(m_paragraphs[k]->ContentLength() - p, length);
        PDF_TRY(visit(k, p, n));
        if (n == length)
            return TPdfError::None;
        length -= n + 1;
    }
}
