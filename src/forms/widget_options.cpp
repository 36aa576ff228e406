// The option list of a list box or combo box while it is being edited: selection and highlight, scrolling, mapping
// between points and options, and the drop-down list of a combo box, which opens inside the visible page area.
// Selections reach the field when the widget commits, or at once for a field that commits on selection change.

#include "forms/choice_field.h"
#include "forms/widget_annotation.h"
#include "layout/variable_text_layout.h"

namespace {

// At these angles the list runs along the x axis, so width and height swap their roles in the
// geometry below.
bool IsQuarterTurned(int32_t rotation)
{
    return rotation == 90 || rotation == 270;
}

// Open compares edges on the assumption that left and bottom hold the lower coordinates, so both
// of its rectangles go through here first.
CPdfRect Normalized(const CPdfRect& rect)
{
    return CPdfRect::FromCorners(rect.LowerLeft(), rect.UpperRight());
}

/// The list's extent along the direction in which a combo box opens, and whether it opened towards the edit part's
/// start (upward for an upright box).
struct TOpening {
    CPdfRect rect;
    bool precedes = false;
};

/// Grows the rectangle by `length` on the side that the rotation makes the bottom, or on the other side when the
/// visible area has no room there, or cuts it at the visible edge when neither side has room.
TOpening Open(CPdfRect rect, const CPdfRect& visible, double length, int32_t rotation)
{
    // An upright box with bottom 100 and top 120 in a visible area from 0 to 800 needs 150: 100 -
    // 150 is below 0, but 120 + 150 = 270 fits, so top becomes 270 and precedes is set. The
    // pointers below refer to the by-value parameter, so the caller's rectangle stays as it is.
    TOpening result;
    // Each rotation names the edge that the list leaves first, the other edge, and the visible limits.
    double* first = &rect.bottom;
    double* second = &rect.top;
    double firstLimit = visible.bottom, secondLimit = visible.top;
    double sign = -1;  // The first edge moves towards lower coordinates.
    if (rotation == 90) {
        first = &rect.right, second = &rect.left, firstLimit = visible.right, secondLimit = visible.left, sign = 1;
    } else if (rotation == 180) {
        first = &rect.top, second = &rect.bottom, firstLimit = visible.top, secondLimit = visible.bottom, sign = 1;
    } else if (rotation == 270) {
        first = &rect.left, second = &rect.right, firstLimit = visible.left, secondLimit = visible.right;
    }
    // The direction is the sign of the movement: a negative one compares with a lower limit, a
    // positive one with an upper limit. The second edge is therefore tested with the opposite
    // sign.
    const auto fits = [&](double edge, double limit, double direction) {
        return direction < 0 ? edge - length >= limit : edge + length <= limit;
    };
    if (fits(*first, firstLimit, sign)) {
        *first += sign * length;
    } else if (fits(*second, secondLimit, -sign)) {
        *second -= sign * length;
        result.precedes = true;
    } else {
        *first = firstLimit;
    }
    // Moving an edge to the visible limit can carry it past the opposite edge when the box lies
    // outside the visible area, so the corners are put in order again.
    result.rect = Normalized(rect);
    return result;
}

}  // namespace

// The event holds its own reference to the widget and so does not depend on the one held by
// whoever posted it.
CPdfOptionSelectedEvent::CPdfOptionSelectedEvent(CPdfWidgetAnnotation& widget, size_t option)
    : CPdfEvent(&widget.Document()), m_widget(PdfRetain(&widget)), m_option(option)
{}

TPdfError CPdfOptionSelectedEvent::OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler)
{
    return eventHandler.OnOptionSelected(*m_widget, m_option, resultHandler);
}

uint64_t CPdfWidgetAnnotation::OptionsCount() const
{
    const CPdfAutoSyncLock lock(Lock());
    // While the widget is edited the layout's list counts; the field is asked only without one.
    // The cast to CPdfChoiceField relies on the type test before it.
    if (m_layout)
        return m_layout->OptionCount();
    return m_field && m_field->Type() == CPdfFormField::TType::Choice
               ? static_cast<const CPdfChoiceField&>(*m_field).OptionCount()
               : 0;
}

uint64_t CPdfWidgetAnnotation::TopOption() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_layout ? m_layout->TopOption() : 0;
}

uint64_t CPdfWidgetAnnotation::BottomOption() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_layout ? m_layout->BottomOption() : 0;
}

// Replaces the selection, or adds to it when the field has kMultiSelect: with option 2 selected,
// selecting 5 gives {5} or {2, 5}. Selecting an option that is already selected succeeds at once,
// with no event and no commit.
TPdfError CPdfWidgetAnnotation::SelectOption(size_t index)
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return NotBeingEdited();
    const CPdfAutoReleasePtr<CPdfFormField> field = m_field;
    if (!field)
        return TPdfError::Unsupported;
    if (field->Type() != CPdfFormField::TType::Choice)
        return TPdfError::Unexpected;
    if (index >= m_layout->OptionCount())
        return TPdfError::InvalidArgument;
    if (m_selectedOptions.Contains(uint64_t(index)))
        return TPdfError::None;
    PDF_TRY(RefuseValueBesideXfa());

    MarkOptionsEdited();
    if (!field->GetFlag(CPdfFormField::kMultiSelect))
        m_selectedOptions.Clear();
    PDF_TRY(m_selectedOptions.Insert(index));
    PDF_TRY(m_layout->SetSelectedOptions(m_selectedOptions));
    // A combo box also shows the chosen option in its edit part, so the layout text is replaced
    // before the event is posted and the value is committed.
    if (field->GetFlag(CPdfFormField::kCombo)) {
        CPdfStringBuffer text;
        PDF_TRY(static_cast<CPdfChoiceField&>(*field).GetOptionDisplayText(index, text));
        PDF_TRY(ReplaceLayoutText(*m_layout, text.View()));
    }
    PDF_TRY(PdfPostNewEvent<CPdfOptionSelectedEvent>(Document(), *this, index));
    return CommitOnSelectionChange(*field);
}

// Unlike SelectOption this posts no event. An option that is not selected counts as success, and
// so does a widget without a field, which has nothing to commit to.
TPdfError CPdfWidgetAnnotation::DeselectOption(size_t index)
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return NotBeingEdited();
    if (!m_selectedOptions.Contains(uint64_t(index)))
        return TPdfError::None;
    PDF_TRY(RefuseValueBesideXfa());
    m_selectedOptions.Remove(uint64_t(index));
    PDF_TRY(m_layout->SetSelectedOptions(m_selectedOptions));
    MarkOptionsEdited();
    const CPdfAutoReleasePtr<CPdfFormField> field = m_field;
    return field ? CommitOnSelectionChange(*field) : TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::DeselectAllOptions()
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return NotBeingEdited();
    PDF_TRY(RefuseValueBesideXfa());
    m_selectedOptions.Clear();
    PDF_TRY(m_layout->SetSelectedOptions(m_selectedOptions));
    m_valueDirty = true;
    InvalidateAppearance();
    return TPdfError::None;
}

// Callers hold the lock. LoseFocus later reads the dirty flag to tell the lost-focus event whether
// the widget was edited.
void CPdfWidgetAnnotation::MarkOptionsEdited()
{
    m_valueDirty = true;
    m_displayText.Clear();
    InvalidateAppearance();
}

bool CPdfWidgetAnnotation::IsOptionSelected(size_t index) const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_selectedOptions.Contains(uint64_t(index));
}

// Changes only the set shown by the layout. The widget's own selection and its dirty flag stay as
// they are, so IsOptionSelected gives the same answers as before.
TPdfError CPdfWidgetAnnotation::SetHighlightedOption(size_t index)
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return NotBeingEdited();
    const CPdfSet<uint64_t>& shown = m_layout->SelectedOptions();
    if (shown.Size() == 1 && shown.Contains(uint64_t(index)))
        return TPdfError::None;
    CPdfSet<uint64_t> highlight;
    PDF_TRY(highlight.Insert(index));
    return m_layout->SetSelectedOptions(highlight);
}

// With several options highlighted the largest index is reported: {1, 4} gives 4. When the answer
// is false, the index is left untouched.
bool CPdfWidgetAnnotation::GetHighlightedOption(size_t& index) const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout || m_layout->SelectedOptions().IsEmpty())
        return false;
    index = 0;
    for (const uint64_t option : m_layout->SelectedOptions())
        index = size_t(option);  // The set is ordered: the last is the largest.
    return true;
}

TPdfError CPdfWidgetAnnotation::ScrollToMakeOptionVisible(size_t index)
{
    const CPdfAutoSyncLock lock(Lock());
    return m_layout ? m_layout->ScrollToMakeOptionVisible(index) : TPdfError::Unexpected;
}

TPdfError CPdfWidgetAnnotation::GetOptionBox(size_t index, CPdfQuadrilateral& box) const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return NotBeingEdited();
    if (!m_layout->OptionBlock())
        return TPdfError::Unexpected;
    if (index >= m_layout->OptionCount())
        return TPdfError::InvalidArgument;
    PDF_TRY(m_layout->GetOptionBox(index, box));
    // The layout measures from the lower left corner of the widget's rectangle, while callers use
    // the coordinates of that rectangle. With the origin at (100, 200) a corner at (5, 10) becomes
    // (105, 210). GetOptionNumber subtracts the same origin.
    const CPdfPoint origin = Rect().LowerLeft();
    for (CPdfPoint& corner : box.corners)
        corner = {corner.x + origin.x, corner.y + origin.y};
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::GetOptionNumber(const CPdfPoint& point, size_t& index) const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return NotBeingEdited();
    if (m_layout->OptionCount() == 0)
        return TPdfError::NotFound;
    const CPdfPoint origin = Rect().LowerLeft();
    return m_layout->GetOptionAtPoint({point.x - origin.x, point.y - origin.y}, index);
}

TPdfError CPdfWidgetAnnotation::ExpandComboBox(const CPdfRect& visible)
{
    const CPdfAutoSyncLock lock(Lock());
    // OptionsCount takes the same lock again, so the lock must allow the thread that holds it to
    // enter once more. Other methods here rely on this too.
    if (!IsComboBox() || OptionsCount() == 0)
        return TPdfError::Unexpected;
    PDF_TRY(EnsureTextLayout());
    if (!m_layout)
        return NotBeingEdited();

    const CPdfRect shown = Normalized(visible);
    const double extent = IsQuarterTurned(m_rotation) ? shown.Width() : shown.Height();
    // The list takes at most a third of the visible extent: a list 400 long in an area of 600
    // opens 200 long, and the rest is reached by scrolling.
    const double length = std::min(m_layout->BorderedBoxHeight(), extent / 3);
    // Starts from the stored rectangle, not from Rect(), so that expanding a box that is already
    // open does not make it grow again.
    const TOpening opening = Open(Normalized(CPdfAnnotation::Rect()), shown, length, m_rotation);
    m_expanded = true;
    m_expandedRect = opening.rect;
    PDF_TRY(m_layout->SetBoundingBox(LayoutBox(m_expandedRect)));
    return m_layout->SetListPlacement(opening.precedes ? 1 : 0);
}

// LoseFocus calls this for every widget, so one that is not open, or is no combo box, must pass
// without an error. The layout goes back to the stored rectangle, which expanding never changed.
TPdfError CPdfWidgetAnnotation::CollapseComboBox()
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_expanded)
        return TPdfError::None;
    m_expanded = false;
    return m_layout ? m_layout->SetBoundingBox(LayoutBox(CPdfAnnotation::Rect())) : TPdfError::None;
}

// Geometry of the list, for the page's list-box queries. The drop-down part of an open combo box is what its Rect
// adds to the stored rectangle.

double CPdfWidgetAnnotation::ListBoxWidth() const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return 0;
    // The list of a quarter-turned combo box extends sideways, so its width is what opening added:
    // 120 open less 20 stored gives 100, and 0 while closed. In other cases the width is that of
    // the rectangle without the padding on both sides, never below zero.
    if (IsComboBox() && IsQuarterTurned(m_rotation))
        return std::max(0.0, Rect().Width() - CPdfAnnotation::Rect().Width());
    return std::max(0.0, Rect().Width() - 2 * m_layout->Padding());
}

double CPdfWidgetAnnotation::ListBoxHeight() const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return 0;
    if (IsComboBox() && !IsQuarterTurned(m_rotation))
        return std::max(0.0, Rect().Height() - CPdfAnnotation::Rect().Height());
    return std::max(0.0, Rect().Height() - 2 * m_layout->Padding());
}

double CPdfWidgetAnnotation::ListBoxContentWidth() const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return 0;
    // The layout measures its content unturned, so a quarter turn reports the height of the list
    // as its width. ListBoxContentHeight swaps the other way.
    return IsQuarterTurned(m_rotation) ? m_layout->BorderedBoxHeight() : m_layout->OptionsWidth();
}

double CPdfWidgetAnnotation::ListBoxContentHeight() const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return 0;
    return IsQuarterTurned(m_rotation) ? m_layout->OptionsWidth() : m_layout->BorderedBoxHeight();
}

CPdfPoint CPdfWidgetAnnotation::ListBoxContentOffset() const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return {};
    return ToReportedOffset(m_layout->OptionScroll(), {ListBoxWidth(), ListBoxHeight()},
                            {ListBoxContentWidth(), ListBoxContentHeight()});
}

TPdfError CPdfWidgetAnnotation::SetListBoxContentOffset(const CPdfPoint& offset)
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_layout)
        return NotBeingEdited();
    return m_layout->SetOptionScroll(
        ToStoredOffset(offset, {ListBoxWidth(), ListBoxHeight()}, {ListBoxContentWidth(), ListBoxContentHeight()}));
}

// A turned box reports its scroll position from the edge where its content starts, as an upright one does.

CPdfPoint CPdfWidgetAnnotation::ToReportedOffset(CPdfPoint stored, CPdfPoint box, CPdfPoint content) const
{
    // With a box 100 wide, content 300 wide and a stored x of 200, the result is 100 + 200 - 300 =
    // 0, the start of the content. Rotations 0 and 90 pass through unchanged.
    if (m_rotation == 270)
        stored.x = box.x + stored.x - content.x;
    else if (m_rotation == 180)
        stored.y = stored.y + box.y - content.y;
    return stored;
}

// Must stay the exact inverse of ToReportedOffset, or reading an offset and setting it again would
// move the list. With the same box and content, a reported x of 0 gives 300 - (100 - 0) = 200.
CPdfPoint CPdfWidgetAnnotation::ToStoredOffset(CPdfPoint reported, CPdfPoint box, CPdfPoint content) const
{
    if (m_rotation == 270)
        reported.x = content.x - (box.x - reported.x);
    else if (m_rotation == 180)
        reported.y = reported.y + content.y - box.y;
    return reported;
}
