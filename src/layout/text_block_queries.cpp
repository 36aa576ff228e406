#include "layout/variable_text_block.h"

TPdfError CPdfVariableTextBlock::GetText(size_t offset, size_t length, CPdfStringBuffer& text) const
{
    bool isFirst = true;
    return ForEachParagraphPart(offset, length, [&](size_t k, size_t p, size_t n) {
        if (!std::exchange(isFirst, false))
            PDF_TRY(text.AppendChar(u'\n'));
        return m_paragraphs[k]->ExtractText(p, n, text);
    });
}

TPdfError CPdfVariableTextBlock::GetStyle(size_t offset, CPdfRichTextStyle& style) const
{
    size_t k = 0;
    size_t p = 0;
    PDF_TRY(LocateOffset(offset, k, &p));
    const CPdfVariableParagraph& paragraph = *m_paragraphs[k];
    size_t inNode = 0;
    CPdfRichTextText* node = paragraph.FindTextNode(paragraph.UnitOffset(p), inNode);
    if (!node || !node->Parent())
        return TPdfError::Unexpected;
    return paragraph.GetElementStyle(*node->Parent(), style);
}

TPdfError CPdfVariableTextBlock::CaretPosition(size_t offset, bool keep, CPdfPoint& top, CPdfPoint& bottom)
{
    size_t k = 0;
    size_t p = 0;
    PDF_TRY(LocateOffset(offset, k, &p));
    PDF_TRY(m_paragraphs[k]->CaretPosition(p, keep, top, bottom));
    const double y = ParagraphOffset(k);
    top.y += y;
    bottom.y += y;
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::OffsetAtPoint(CPdfPoint point, size_t& offset)
{
    if (m_paragraphs.IsEmpty())
        return TPdfError::InvalidArgument;
    // The line whose band around its baseline holds the point, or the nearest one above or below.
    for (size_t k = 0; k < m_paragraphs.Size(); ++k) {
        CPdfVariableParagraph& paragraph = *m_paragraphs[k];
        double baseline = ParagraphOffset(k);
        const size_t lineCount = paragraph.Lines().Size();
        for (size_t i = 0; i < lineCount; ++i) {
            if (i > 0)
                baseline -= paragraph.LineDistance(i - 1);
            const bool isLast = k + 1 == m_paragraphs.Size() && i + 1 == lineCount;
            if (point.y < baseline + paragraph.Lines()[i]->bottom && !isLast)
                continue;
            bool lineEnd = false;
            size_t inParagraph = 0;
            PDF_TRY(paragraph.GetContentOffset(i, point.x, inParagraph, lineEnd));
            offset = ParagraphStart(k) + inParagraph;
            return TPdfError::None;
        }
    }
    return TPdfError::InvalidArgument;
}

TPdfError CPdfVariableTextBlock::TextBoxes(size_t offset, size_t length, CPdfVector<CPdfQuadrilateral>& boxes)
{
    return ForEachParagraphPart(offset, length, [&](size_t k, size_t p, size_t n) {
        const size_t before = boxes.Size();
        PDF_TRY(m_paragraphs[k]->TextBoxes(p, n, boxes));
        const double y = ParagraphOffset(k);
        for (size_t b = before; b < boxes.Size(); ++b) {
            for (CPdfPoint& corner : boxes[b].corners)
                corner.y += y;
        }
        return TPdfError::None;
    });
}
