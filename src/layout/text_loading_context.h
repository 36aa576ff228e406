#pragma once

#include "layout/layout_loader.h"
#include "layout/variable_text_block.h"

/// Reads one text object of loaded content, from the element after "BT" to "ET", into editable text blocks: the
/// positioning operators decide where a line, a paragraph or a new block begins, line distances and paragraph gaps
/// become line heights and margins, and every line records which elements showed how many of its characters. The
/// root learns which code of each font showed which character, so that edited text keeps the encoding. Nothing is
/// rewritten: the blocks only cover runs of the elements.
///
/// Unexpected for an element that does not belong in a text object, for text or a line start without a "Tf", and
/// for a "TJ" item that is neither string nor number; InvalidArgument for malformed operands. The block being read is
/// then dropped by the loader; when it is not the object's first, a "BT" and a "Tm" of where it began are linked in
/// front of its elements, which stay in the content behind the blocks that ended with their own "ET".
///
/// Lives on the loader's stack of one load, on its thread.
class CPdfTextLoadingContext final : public CPdfLayoutLoader::Context {
public:
    /// Opens the first, empty block.
    static TPdfError Create(CPdfLayoutLoader& loader, CPdfAutoReleasePtr<CPdfTextLoadingContext>& context);

    explicit CPdfTextLoadingContext(CPdfLayoutLoader& loader) : Context(loader) {}

    TPdfError ProcessElement(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state,
                             bool& done) override;
    /// A text object that the content does not end stays as it stands, without blocks.
    TPdfError EndContent(CPdfLayoutRoot& root, CPdfLayoutGraphicsState& state) override;

private:
    TPdfError Dispatch(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state,
                       bool& done);
    TPdfError OpenTextBlock();
    CPdfVariableLine* LastLine() const;
    /// The vertical scale of the text matrix in units of the block: 1 for a block that rotates or skews.
    double TextScale() const;
    /// Where the next shown text goes: a new line, paragraph or block, and the run that it extends.
    TPdfError BeginShow(CPdfLayoutRoot& root, CPdfLayoutGraphicsState& state, bool isNextLine);
    TPdfError ShowString(CPdfLayoutRoot& root, const CPdfObject* operand, CPdfLayoutGraphicsState& state,
                         size_t& count);
    TPdfError ShowArray(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state);
    TPdfError ShowStringOnNextLine(CPdfLayoutRoot& root, CPdfContentStreamElement& element, size_t operand,
                                   CPdfLayoutGraphicsState& state);
    TPdfError MoveTextPosition(const CPdfContentStreamElement& element);
    TPdfError SetLineMatrix(const CPdfContentStreamElement& element);
    bool NeedsNewBlock(double size, const CPdfMatrix& lineMatrix, bool& continues) const;
    bool IsLineBelowStart(const CPdfMatrix& text, const CPdfMatrix& next, double size, bool& continues) const;
    TPdfError NewLine(const CPdfLayoutGraphicsState& state, double gap);
    TPdfError NewParagraph();
    TPdfError StartRun(CPdfLayoutRoot& root, CPdfLayoutGraphicsState& state);
    TPdfError FinishBlock();
    void UpdateWrapping();
    TPdfError EndTextObject(CPdfLayoutRoot& root, CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state);
    /// What a failure leaves: the elements of a later block keep a text object of their own.
    TPdfError ReopenTextObject(CPdfContentStreamElement& failed);

    size_t m_siblings = 0;                             ///< Children of the enclosing block before the object.
    const CPdfLayoutElement* m_lastSibling = nullptr;  ///< The last of them.
    CPdfVariableTextBlockPtr m_block;
    CPdfRichTextElement* m_paragraphElement = nullptr;  ///< The "p" of the last paragraph, in the block's tree.
    bool m_isLaterBlock = false;
    CPdfMatrix m_blockStart;  ///< The text matrix at which the block began.
    bool m_isStyleChanged = true;
    bool m_isLineMoved = false;
    bool m_isMatrixSetAfterText = false;
    CPdfMatrix m_textMatrix;  ///< Where the last shown text ended.
    CPdfMatrix m_lineMatrix;
    CPdfVector<double> m_fontSizes;  ///< The sizes used in the paragraph, times the text scale.
};
