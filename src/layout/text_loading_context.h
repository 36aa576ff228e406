#pragma once

#include "layout/layout_loader.h"
#include "layout/variable_text_block.h"

#include <optional>

/// Reads one text object of loaded content, from the element after "BT" to "ET", into editable text blocks: the
/// positioning operators decide where a line, a paragraph or a new block begins, line distances and paragraph gaps
/// become line heights and margins, and every line records which elements showed how many of its characters. The
/// root learns which code of each font showed which character, so that edited text keeps the encoding. Nothing is
/// rewritten: the blocks only cover runs of the elements.
///
/// A "cm" after text, which readers accept, ends the block before it; the matrices of the content stay as they are.
/// An element that does not belong in a text object, text or a line start without a "Tf", a "TJ" item that is neither
/// string nor number and malformed operands drop the block being read. The rest of the object stays in the content
/// as it stands, without blocks, up to an "ET" outside the groups begun in it, or up to a "BT" outside them or a "Q" of
/// a group begun before it, which the context outside takes; only the graphics state follows it. When the dropped block
/// is not the object's first, it lies behind blocks that end the object with their own "ET": the root begins the object
/// again there when it writes.
///
/// Lives on the loader's stack of one load, on its thread.
class CPdfTextLoadingContext final : public CPdfLayoutLoader::Context {
public:
    /// Opens the first, empty block, for the object that the "BT" just read begins.
    static TPdfError Create(CPdfLayoutLoader& loader, CPdfAutoReleasePtr<CPdfTextLoadingContext>& context);

    explicit CPdfTextLoadingContext(CPdfLayoutLoader& loader) : Context(loader) {}

    TPdfError ProcessElement(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state,
                             bool& done) override;
    /// A text object that the content does not end ends there, as its "ET" would; after a failure the object stays
    /// as it stands, without blocks.
    TPdfError EndContent(CPdfLayoutRoot& root, CPdfLayoutGraphicsState& state) override;

    /// Whether text that a move places at line matrix `next`, in `size` (negative where the text runs backwards in
    /// text space, as a negative size or horizontal scaling runs it), begins a block of its own, after the block at
    /// `start` whose last line began at `text`: a line that the move places apart does, so that typing into one line
    /// leaves the others where they stood, and so does a jump far along the baseline. `gap` answers how far below that
    /// line it begins, in the block's units, and 0 on it; `across`, how far along the baseline it moves on, in text
    /// space. The layout parts the text objects that it writes at each such move, so that they load as the blocks it
    /// wrote.
    static bool BeginsBlock(const CPdfMatrix& start, const CPdfMatrix& text, const CPdfMatrix& next, double size,
                            double& gap, double& across);

private:
    TPdfError Dispatch(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state,
                       bool& done);
    TPdfError OpenTextBlock();
    CPdfVariableLine* LastLine() const;
    /// The vertical scale of the text matrix in units of the block: 1 for a block that rotates or skews.
    double TextScale() const;
    /// -1 where the block is mirrored along its lines, as text in a negative horizontal scaling is, else 1: along
    /// the line, a move in the content's text space is one in the block's times the scale and this sign.
    double AlongSign() const;
    /// How far a move along the line in the content's text space goes along the block's, over the scale: the sign,
    /// times how much wider the text matrix draws than the block's scaled.
    double Along() const;
    /// Where the next shown text goes, which `element` shows: a new line, paragraph or block, and the run that it
    /// extends.
    TPdfError BeginShow(CPdfLayoutRoot& root, CPdfLayoutGraphicsState& state, bool isNextLine,
                        CPdfContentStreamElement* element = nullptr);
    /// Where the text shown last ended, as the content's text position stands there.
    CPdfMatrix ShownEnd(const CPdfLayoutGraphicsState& state) const;
    /// Whether the text shown next, in the state, is turned or mirrored otherwise than the block's, or in a size that
    /// the block's units cannot hold.
    bool MustPart(const CPdfLayoutGraphicsState& state) const;
    /// Ends the block where such text leaves it and begins the next at `element`, in the same text object:
    /// where the text goes on, inside the line or, for a string on the next line, at that line's start. Unsupported
    /// where a "TJ" number cannot move the text position there.
    TPdfError PartBefore(CPdfLayoutRoot& root, const CPdfLayoutGraphicsState& state, bool isNextLine,
                         CPdfContentStreamElement& element);
    /// Whether the text that `element` shows, which a move placed back along the baseline, ends just before where the
    /// string shown last began: a line drawn from its right, word by word or glyph by glyph, goes on `across` from
    /// where the text ended.
    bool IsDrawnBefore(const CPdfContentStreamElement* element, CPdfLayoutGraphicsState& state, double size,
                       double& across);
    /// Moves `move` along the line, in text space, to where the string begins, which the pen has reached; a string
    /// placed just before the string shown last, a word gap from it, begins with a space between them.
    TPdfError MoveToString(const CPdfObject& string, CPdfLayoutGraphicsState& state, double move);
    /// A move along the baseline wider than this, in text space, parts two words: wider, after a glyph whose advance
    /// carries `spacing`, than the letters that spacing stands apart.
    static double WordGapWidth(const CPdfLayoutGraphicsState& state, double size, double spacing);
    /// Shows a string that `move` along the line places, in text space.
    TPdfError ShowString(CPdfLayoutRoot& root, const CPdfObject* operand, CPdfLayoutGraphicsState& state, double move,
                         size_t& count);
    TPdfError ShowArray(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state);
    TPdfError ShowStringOnNextLine(CPdfLayoutRoot& root, CPdfContentStreamElement& element, size_t operand,
                                   CPdfLayoutGraphicsState& state);
    void MarkLineMoved();
    /// How far over the baseline of the text shown last a move places text of its size, where that stands so near
    /// it, as a mark over a glyph does, that the text goes on in the line; 0 anywhere else.
    double RaiseOverLine(double size) const;
    /// How far the move before the line's first text raised it over the line it moved from, as a mark at the line's
    /// start stands, or 0.
    double RaiseAtStart(double size) const;
    TPdfError MoveTextPosition(const CPdfContentStreamElement& element);
    TPdfError SetLineMatrix(const CPdfContentStreamElement& element);
    /// A "cm" transforms the text that follows it, as readers draw it, and stays where it stands in the content.
    TPdfError ConcatMatrix(const CPdfContentStreamElement& element);
    /// Where the geometry of the move alone parts the block, with `gap` and `across` as `BeginsBlock` answers them.
    static bool NeedsNewBlock(const CPdfMatrix& start, const CPdfMatrix& text, const CPdfMatrix& next, double size,
                              double& gap, double& across);
    /// A move along the line, in text space, after shown text: one as wide as a word gap is held for the next
    /// string to begin with a space, a narrower one widens the glyph before.
    TPdfError MoveAlongLine(const CPdfLayoutGraphicsState& state, double move);
    /// Whether the text shown last ends in a word gap: a move that no string followed yet, character spacing wide
    /// enough to part letters, or a space.
    bool EndsInWordGap() const;
    /// The letter gap after the last glyph, in text space, while that glyph is still the last; 0 without one.
    double LetterGap() const;
    /// All the spacing that the advance of the last glyph carries, wide or not, in text space, while that glyph is
    /// still the last; else 0.
    double SpacingCarried() const;
    /// A move that widens the glyph before, in text space, whatever its width.
    TPdfError AdvanceLine(const CPdfLayoutGraphicsState& state, double size, double move);
    /// A move along the line in text space, in thousandths of `size` as a "TJ" number counts them.
    static double ShownMove(const CPdfLayoutGraphicsState& state, double size, double move);
    /// Ends a gap that no string on the line followed.
    TPdfError FoldWordGap();
    static bool IsLineBelowStart(const CPdfMatrix& start, const CPdfMatrix& text, const CPdfMatrix& next, double size,
                                 double& gap);
    /// The length of the last paragraph, of the one line that loading fills.
    size_t LastParagraphLength() const;
    /// Where the moved line goes in this block when the block cannot part there: `across` along the line it ends, in
    /// text space, or else a paragraph `gap` below that line and `indent` from the block's left edge, in its units;
    /// a column (`isColumn`) that does not go on, a paragraph `gap` left of its axis and `indent` down from the start.
    void PlaceInBlock(double size, bool isColumn, double& gap, double& across, std::optional<double>& indent) const;
    /// A paragraph of the same block, its first line `gap` below the last line and `indent` from the left edge.
    TPdfError BreakParagraph(double gap, double indent);
    TPdfError NewParagraph();
    TPdfError StartRun(CPdfLayoutRoot& root, CPdfLayoutGraphicsState& state);
    TPdfError FinishBlock();
    /// Ends the block, and its last paragraph, before the element, which begins the next block.
    void EndBefore(CPdfContentStreamElement& element);
    TPdfError EndTextObject(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state);
    /// What the end of the object does to the block: its last line and wrapping.
    TPdfError FinishTextBlock(CPdfLayoutRoot& root, CPdfLayoutGraphicsState& state);
    /// What a failure leaves: the elements of a later block keep a text object of their own.
    TPdfError ReopenTextObject(CPdfLayoutRoot& root, CPdfContentStreamElement& failed);
    /// Makes the open paragraph cover the element.
    TPdfError Cover(CPdfContentStreamElement& element, bool done);
    /// Unexpected for an element that the block cannot keep as it stands.
    TPdfError KeepPainting(CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state);
    /// An element of the object after a failure.
    TPdfError PassOver(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state,
                       bool& done);

    size_t m_siblings = 0;                                       ///< Children of the enclosing block before the object.
    const CPdfLayoutElement* m_lastSibling = nullptr;            ///< The last of them.
    const CPdfContentStreamElement* m_lastSiblingEnd = nullptr;  ///< Its last element, before a block joins it.
    CPdfVariableTextBlockPtr m_block;
    CPdfRichTextElement* m_paragraphElement = nullptr;  ///< The "p" of the last paragraph, in the block's tree.
    bool m_isLaterBlock = false;
    bool m_isFailed = false;
    bool m_isEnded = false;                       ///< Failed, the object ended inside a group that it began.
    CPdfVector<CPdfLayoutGraphicsState> m_saved;  ///< The states of groups begun in the object after a failure.
    CPdfVector<CPdfLayoutGraphicsState> m_kept;   ///< The states of groups begun in the object before one.
    size_t m_transformedAt = 0;                   ///< The depth of the kept group in which a "cm" is in force, or 0.
    CPdfMatrix m_blockStart;                      ///< The line matrix at which the block began.
    double m_blockMove = 0;  ///< The "TJ" number that moves from there to where its text began, inside the line.
    CPdfSharedNamePtr m_blockMoveFont;  ///< The font in whose size 1 it moves, where the text's size is 0.
    bool m_isGoingOn = false;  ///< The block goes on in the text object of the block before, a change of sign apart.
    bool m_isStyleChanged = true;
    double m_runScale = 1;  ///< The scale and stretch of the open run.
    double m_runAlong = 1;
    bool m_isLineMoved = false;
    /// How far a mark stands over the baseline of the line it goes on, in text space, placed there by a move: the
    /// line matrix stands that far over the baseline, and the text matrix on it.
    double m_raise = 0;
    CPdfMatrix m_lineBeforeMove;  ///< The line matrix before the last move.
    CPdfContentStreamElement* m_beforeMove =
        nullptr;             ///< The block's element before the last move, if the block began before it.
    double m_shownSize = 0;  ///< The size of the text shown last.
    bool m_isMatrixSetAfterText = false;
    bool m_isClipShown = false;                              ///< Some text of the object was shown in a clipping mode.
    CPdfContentStreamElement* m_sectionAfterMove = nullptr;  ///< The first section begun after the line moved.
    int m_markedDepth = 0;        ///< Marked-content sections that the block began and has not ended.
    int m_markedDepthAtMove = 0;  ///< Those open at the first move of the line since the last text.
    double m_wordGap = 0;         ///< A word gap after the last shown text, in text space, for the next to begin with.
    double m_backAfterGap = 0;    ///< The move back after that gap, to a word placed before the text shown last.
    double m_wordGapShown = 0;    ///< The gap and that move, in thousandths of the sizes that they were made in.
    double m_moveToShow = 0;      ///< The move along the line that places the next string, in text space.
    /// The spacing after the last glyph shown. Character spacing wide enough to part letters: whether it parts that
    /// glyph from the next, once the moves between them are known, is the word gap that they leave.
    struct TLetterGap {
        const CPdfVariableLine* line = nullptr;  ///< The glyph's line, and its length after it.
        size_t length = 0;
        double spacing = 0;      ///< The wide spacing, in text space; 0 for spacing that parts no letters.
        double thousandths = 0;  ///< Of the size that the glyph was shown in.
        double width = 0;        ///< In the paragraph's units.
        double carried = 0;      ///< All of the glyph's spacing, wide or not, word spacing included, in text space.
    };
    TLetterGap m_letterGap;
    /// Whether the spacing is the one after the last glyph of the last line.
    bool IsAfterLastGlyph(const TLetterGap& gap) const;
    /// The moves along the line since the text shown last that advanced it, not being a word gap on their own: in
    /// text space, and in thousandths of the sizes that they were made in.
    struct TMoveSinceShown {
        double along = 0;
        double thousandths = 0;
    };
    TMoveSinceShown m_movedSinceShown;
    TLetterGap m_spacingInGap;  ///< The letter gap that the word gap took from its glyph, if any.
    CPdfMatrix m_showStart;     ///< Where the last string that showed something began.
    CPdfMatrix m_textMatrix;    ///< Where the last shown text ended.
    double m_columnDown =
        0;  ///< How far text in a font that writes down the page has gone down since the line's start.
    CPdfMatrix m_columnStart;  ///< That line's start, which a move leaves behind.
    CPdfMatrix m_lineMatrix;
};
