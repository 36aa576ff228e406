// Editing the text of a focused text widget, or of a combo box's edit part: offsets, lines, caret and point
// mapping, extraction, replacement, the fit test of a field that must not scroll, and the scroll position. The
// layout works in the widget's own space, whose origin is the lower-left corner of the widget's Rect.

#include "core/failure_note.h"
#include "forms/form_field.h"
#include "forms/text_field.h"
#include "forms/widget_annotation.h"
#include "layout/variable_text_layout.h"
#include "richtext/xml_text.h"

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

TPdfError CPdfWidgetAnnotation::NotBeingEdited()
{
    return PdfNoteFailure(TPdfError::Unexpected, "the widget is not being edited: it needs the focus first");
}

TPdfError CPdfWidgetAnnotation::EditedBlock(CPdfVariableTextBlock*& block) const
{
    if (!m_layout)
        return NotBeingEdited();
    block = m_layout->TextBlock();
    return block ? TPdfError::None : TPdfError::AccessDenied;
}

uint64_t CPdfWidgetAnnotation::ContentLength() const
{
    const CPdfAutoSyncLock lock(Lock());
    const CPdfVariableTextBlock* block = m_layout ? m_layout->TextBlock() : nullptr;
    return block ? block->UnitsBefore(block->ContentLength()) : 0;
}

TPdfError CPdfWidgetAnnotation::GetCaretPosition(size_t offset, bool keepAtLine, CPdfPoint& top,
                                                 CPdfPoint& bottom) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    PDF_TRY(block->OffsetOfUnit(offset, offset));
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
    PDF_TRY(block->RangeOfUnits(offset, length, offset, length));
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
    PDF_TRY(m_layout->GetContentOffset(Moved(point, Rect().LowerLeft(), -1), offset, &atLineEnd,
                                       line ? &*line : nullptr, approximately));
    offset = block->UnitsBefore(offset);
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::GetLineNumber(size_t offset, bool keepAtLineEnd, size_t& line) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    PDF_TRY(block->OffsetOfUnit(offset, offset));
    return block->GetLineNumber(offset, keepAtLineEnd, line);
}

TPdfError CPdfWidgetAnnotation::GetLineUnits(size_t line, size_t& start, size_t& length) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    PDF_TRY(block->GetLineRange(line, start, length));
    const CPdfVariableTextBlock::TTextRange units = block->UnitRange(start, length);
    start = units.offset;
    length = units.length;
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::GetLineStart(size_t line, size_t& start) const
{
    size_t length = 0;
    return GetLineUnits(line, start, length);
}

TPdfError CPdfWidgetAnnotation::GetLineLength(size_t line, size_t& length) const
{
    size_t start = 0;
    return GetLineUnits(line, start, length);
}

bool CPdfWidgetAnnotation::GetBoundaries(bool (CPdfVariableTextBlock::*get)(size_t, size_t&, size_t&) const,
                                         size_t offset, size_t& start, size_t& length) const
{
    const CPdfAutoSyncLock lock(Lock());
    const CPdfVariableTextBlock* block = m_layout ? m_layout->TextBlock() : nullptr;
    if (!block || Failed(block->OffsetOfUnit(offset, offset)) || !(block->*get)(offset, start, length))
        return false;
    const CPdfVariableTextBlock::TTextRange units = block->UnitRange(start, length);
    start = units.offset;
    length = units.length;
    return true;
}

bool CPdfWidgetAnnotation::GetWordBoundaries(size_t offset, size_t& start, size_t& length) const
{
    return GetBoundaries(&CPdfVariableTextBlock::GetWordBoundaries, offset, start, length);
}

bool CPdfWidgetAnnotation::GetParagraphBoundaries(size_t offset, size_t& start, size_t& length) const
{
    return GetBoundaries(&CPdfVariableTextBlock::GetParagraphBoundaries, offset, start, length);
}

TPdfError CPdfWidgetAnnotation::Extract(size_t offset, size_t length, CPdfStringBuffer& text) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    PDF_TRY(block->RangeOfUnits(offset, length, offset, length));
    text.Clear();
    return block->GetText(offset, length, text);
}

TPdfError CPdfWidgetAnnotation::GetStyle(size_t offset, CPdfRichTextStyle& style) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    PDF_TRY(block->OffsetOfUnit(offset, offset));
    return block->GetStyle(offset, style);
}

// What typing puts into the field: a field of one line takes each line break as a space, and a field with a
// "MaxLen" what fits it.
TPdfError CPdfWidgetAnnotation::TypedText(const CPdfVariableTextBlock& block, size_t length, std::u16string_view text,
                                          CPdfStringBuffer& typed, bool& isWhole) const
{
    isWhole = true;
    const bool isText = m_field && m_field->Type() == CPdfFormField::TType::Text;
    const bool isOneLine =
        !isText || !m_field->GetFlag(CPdfFormField::kMultiline) || m_field->GetFlag(CPdfFormField::kComb);
    typed.Clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const bool isBreak = text[i] == u'\r' || text[i] == u'\n';
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;  // One break, one unit.
        PDF_TRY(typed.AppendChar(isBreak && isOneLine ? u' ' : isBreak ? u'\n' : text[i]));
    }
    const int32_t maxLen = isText ? static_cast<const CPdfTextFormField&>(*m_field).GetMaxLen() : 0;
    if (maxLen <= 0)
        return TPdfError::None;
    const size_t kept = block.UnitsBefore(block.ContentLength()) - length;
    size_t room = kept < size_t(maxLen) ? size_t(maxLen) - kept : 0;
    if (room < typed.View().size()) {
        isWhole = false;
        if (room > 0 && (typed.View()[room - 1] & 0xFC00) == 0xD800)
            --room;  // A character stays whole.
        typed.Remove(room, typed.View().size() - room);
    }
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::Replace(size_t offset, size_t length, std::u16string_view text, size_t& caret)
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    PDF_TRY(RefuseValueBesideXfa());
    if (m_field && m_field->GetFlag(CPdfFormField::kRichText))
        PDF_TRY(PdfRefuseTextOutsideXml(text));  // The rich value could not hold what the value would.
    size_t at = 0;
    size_t count = 0;
    PDF_TRY(block->RangeOfUnits(offset, length, at, count));
    CPdfStringBuffer typed;
    bool isWhole = true;
    PDF_TRY(TypedText(*block, length, text, typed, isWhole));
    PDF_TRY(m_layout->EditText(at, count, [&] { return m_layout->Replace(at, count, typed.View(), &caret); }));
    caret = block->UnitsBefore(caret);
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
        return NotBeingEdited();
    if (!m_field)
        return TPdfError::Unsupported;
    if (m_field->Type() != CPdfFormField::TType::Text)
        return TPdfError::Unexpected;
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EditedBlock(block));
    size_t at = 0;
    size_t count = 0;
    PDF_TRY(block->RangeOfUnits(offset, length, at, count));
    CPdfStringBuffer typed;
    PDF_TRY(TypedText(*block, length, text, typed, fits));
    if (!fits || !m_field->GetFlag(CPdfFormField::kDoNotScroll) || m_field->GetFlag(CPdfFormField::kComb))
        return TPdfError::None;

    // The replacement is tried on a layout of the widget as it is drawn now, which takes the edited text.
    CPdfVariableTextLayout::TTextState edited;
    PDF_TRY(m_layout->SaveText(edited));
    CPdfAutoReleasePtr<CPdfVariableTextLayout> trial;
    PDF_TRY(CreateLayout(trial));
    PDF_TRY(trial->RestoreText(edited));
    PDF_TRY(trial->Replace(at, count, typed.View()));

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
    if (!m_layout)
        return PdfNoteFailure(TPdfError::AccessDenied, "the widget is not being edited: it needs the focus first");
    const CPdfVariableTextBlock* block = m_layout->TextBlock();
    if (block)
        PDF_TRY(block->OffsetOfUnit(offset, offset));
    return m_layout->ScrollToMakeCaretVisible(offset, keepAtLine);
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
