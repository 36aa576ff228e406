// Editing the text of a focused text widget, or of a combo box's edit part: offsets, lines, caret and point
// mapping, extraction, replacement, the fit test of a field that must not scroll, and the scroll position. The
// layout works in the widget's own space, whose origin is the lower-left corner of the widget's Rect.

#include "forms/form_field.h"
#include "forms/widget_annotation.h"
#include "layout/variable_text_layout.h"
#include "richtext/rich_text.h"

namespace {

bool IsQuarterTurned(int32_t rotation)
{
    return rotation == 90 || rotation == 270;
}

CPdfPoint Moved(CPdfPoint point, CPdfPoint by, double sign)
{
    return {point.x + sign * by.x, point.y + sign * by.y};
}

}  // namespace

TPdfError CPdfWidgetAnnotation::EditedBlock(CPdfVariableTextBlock*& block) const
{
    if (!m_layout)
        return TPdfError::Unexpected;
    block = m_layout->TextBlock();
    return block ? TPdfError::None : TPdfError::AccessDenied;
}

uint64_t CPdfWidgetAnnotation::ContentLength() const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    return Succeeded(EditedBlock(block)) ? block->ContentLength() : 0;
}

TPdfError CPdfWidgetAnnotation::GetCaretPosition(size_t offset, bool keepAtLine, CPdfPoint& top,
                                                 CPdfPoint& bottom) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    PDF_TRY(m_layout->GetCaretPosition(offset, keepAtLine, top, bottom));
    const CPdfPoint origin = Rect().LowerLeft();
    top = Moved(top, origin, 1);
    bottom = Moved(bottom, origin, 1);
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::GetTextBoxes(size_t offset, size_t length, CPdfVector<CPdfQuadrilateral>& boxes) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    PDF_TRY(m_layout->GetTextBoxes(offset, length, boxes));
    const CPdfPoint origin = Rect().LowerLeft();
    for (CPdfQuadrilateral& box : boxes)
        for (CPdfPoint& corner : box.corners)
            corner = Moved(corner, origin, 1);
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::GetContentOffset(const CPdfPoint& point, size_t& offset, bool& atLineEnd,
                                                 std::optional<size_t> line, bool approximately) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    return m_layout->GetContentOffset(Moved(point, Rect().LowerLeft(), -1), offset, &atLineEnd, line ? &*line : nullptr,
                                      approximately);
}

TPdfError CPdfWidgetAnnotation::GetLineNumber(size_t offset, bool keepAtLineEnd, size_t& line) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    return block->GetLineNumber(offset, keepAtLineEnd, line);
}

TPdfError CPdfWidgetAnnotation::GetLineStart(size_t line, size_t& start) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    size_t length = 0;
    return block->GetLineRange(line, start, length);
}

TPdfError CPdfWidgetAnnotation::GetLineLength(size_t line, size_t& length) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    return m_layout->GetLineLength(line, length);
}

bool CPdfWidgetAnnotation::GetWordBoundaries(size_t offset, size_t& start, size_t& length) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    return Succeeded(EditedBlock(block)) && block->GetWordBoundaries(offset, start, length);
}

bool CPdfWidgetAnnotation::GetParagraphBoundaries(size_t offset, size_t& start, size_t& length) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    return Succeeded(EditedBlock(block)) && block->GetParagraphBoundaries(offset, start, length);
}

TPdfError CPdfWidgetAnnotation::Extract(size_t offset, size_t length, CPdfStringBuffer& text) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    text.Clear();
    return block->GetText(offset, length, text);
}

TPdfError CPdfWidgetAnnotation::GetStyle(size_t offset, CPdfRichTextStyle& style) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    return block->GetStyle(offset, style);
}

TPdfError CPdfWidgetAnnotation::Replace(size_t offset, size_t length, std::u16string_view text, size_t& caret)
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    PDF_TRY(RefuseValueBesideXfa());
    PDF_TRY(m_layout->Replace(offset, length, text, &caret));
    m_valueDirty = true;
    InvalidateAppearance();
    m_selectedOptions.Clear();  // Typing into a combo box drops its selection.
    m_displayText.Clear();
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::CanReplace(size_t offset, size_t length, std::u16string_view text, bool& fits) const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return TPdfError::Unexpected;
    if (!m_field)
        return TPdfError::Unsupported;
    if (m_field->Type() != CPdfFormField::TType::Text)
        return TPdfError::Unexpected;
    fits = true;
    if (!m_field->GetFlag(CPdfFormField::kDoNotScroll) || m_field->GetFlag(CPdfFormField::kComb))
        return TPdfError::None;

    // The replacement is tried on a layout of the widget as it is drawn now, which takes the edited text.
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    CPdfAsciiStringBuffer xhtml;
    PDF_TRY(block->RichTextRoot().Extension().Serialize(xhtml));
    CPdfRichTextElementPtr root;
    PDF_TRY(PdfParseRichText(AsBytes(xhtml.View()), root));
    CPdfAutoReleasePtr<CPdfVariableTextLayout> trial;
    PDF_TRY(CreateLayout(trial));
    PDF_TRY(trial->SetRichText(*root));
    PDF_TRY(trial->Replace(offset, length, text));

    const bool turned = IsQuarterTurned(m_rotation);
    const double along = turned ? trial->TextBlockHeight() : trial->TextBlockWidth();
    const double across = turned ? trial->TextBlockWidth() : trial->TextBlockHeight();
    if (trial->IsWordWrap())
        fits = trial->TextLineCount() == 1 || across <= TextBoxHeight();
    else
        fits = along <= TextBoxWidth();
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::ScrollToMakeCaretVisible(size_t offset, bool keepAtLine)
{
    const CPdfAutoSyncLock lock(Lock());
    return m_layout ? m_layout->ScrollToMakeCaretVisible(offset, keepAtLine) : TPdfError::AccessDenied;
}

// Geometry of the text box, for the page's text-box queries.

double CPdfWidgetAnnotation::TextBoxWidth() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_layout ? std::max(0.0, Rect().Width() - 2 * m_layout->Padding()) : 0;
}

double CPdfWidgetAnnotation::TextBoxHeight() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_layout ? std::max(0.0, Rect().Height() - 2 * m_layout->Padding()) : 0;
}

double CPdfWidgetAnnotation::TextBoxContentWidth() const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return 0;
    return IsQuarterTurned(m_rotation) ? m_layout->TextBlockHeight() : m_layout->TextBlockWidth();
}

double CPdfWidgetAnnotation::TextBoxContentHeight() const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return 0;
    return IsQuarterTurned(m_rotation) ? m_layout->TextBlockWidth() : m_layout->TextBlockHeight();
}

CPdfPoint CPdfWidgetAnnotation::TextBoxContentOffset() const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return {};
    return ToReportedOffset(m_layout->TextScroll(), {TextBoxWidth(), TextBoxHeight()},
                            {TextBoxContentWidth(), TextBoxContentHeight()});
}

TPdfError CPdfWidgetAnnotation::SetTextBoxContentOffset(const CPdfPoint& offset)
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return TPdfError::Unexpected;
    return m_layout->SetTextScroll(
        ToStoredOffset(offset, {TextBoxWidth(), TextBoxHeight()}, {TextBoxContentWidth(), TextBoxContentHeight()}));
}
