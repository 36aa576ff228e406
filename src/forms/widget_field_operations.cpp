// What a field does to its widgets as a whole, for scripts and the XFA binding: a walk over them, and getters and
// setters of their visible properties for one widget or for all.

#include "forms/form_field.h"
#include "forms/widget_annotation.h"

#include <functional>

namespace {

using TBorderStyle = CPdfAnnotation::TBorderStyle;

/// The border styles by their script names.
constexpr std::u16string_view kBorderStyleNames[] = {u"solid", u"dashed", u"beveled", u"inset", u"underline"};

/// Applies one operation to each visited widget.
class CModifier final : public CPdfWidgetModifier {
public:
    CModifier(CPdfFormField& field, std::function<TPdfError(CPdfWidgetAnnotation&)> modify)
        : CPdfWidgetModifier(field), m_modify(std::move(modify))
    {}

    TPdfError Modify(CPdfWidgetAnnotation& widget) override { return m_modify(widget); }

private:
    std::function<TPdfError(CPdfWidgetAnnotation&)> m_modify;
};

// The walk keeps neither the modifier nor the function after it returns, so the lambdas passed in
// here may capture the caller's locals and output parameters by reference.
TPdfError Visit(CPdfFormField& field, size_t index, std::function<TPdfError(CPdfWidgetAnnotation&)> modify)
{
    CModifier modifier(field, std::move(modify));
    return field.VisitWidgets(modifier, index);
}

/// Reads from the one widget at the index; InvalidArgument past the widgets.
TPdfError ReadWidget(CPdfFormField& field, size_t index, std::function<TPdfError(CPdfWidgetAnnotation&)> read)
{
    // VisitWidgets succeeds without visiting anything when the index lies past the widgets, so a
    // getter would report success with its output never set. With two widgets, index 2 is refused
    // here.
    if (index >= field.WidgetCount())
        return TPdfError::InvalidArgument;
    return Visit(field, index, std::move(read));
}

// An empty span means that the color is removed, which has its own call on the widget. Otherwise
// the numbers are copied into the component type that the widget setters take, and a failed copy
// leaves the widget as it was.
TPdfError SetComponents(CPdfWidgetAnnotation& widget, std::span<const double> components, bool isBackground)
{
    if (components.empty())
        return isBackground ? widget.ClearBackgroundColor() : widget.ClearBorderColor();
    CPdfColorComponents copy;
    PDF_TRY(copy.Append(components));
    return isBackground ? widget.SetBackgroundColor(copy) : widget.SetBorderColor(copy);
}

}  // namespace

// Loads the widgets one by one through the dispatcher and hands each to the modifier, with the
// field locked for the whole walk. The first error ends the walk, and widgets modified before it
// are not rolled back. An index past the widgets matches no position and gives success.
TPdfError CPdfFormField::VisitWidgets(CPdfWidgetModifier& modifier, size_t index)
{
    const CPdfAutoSyncLock lock(Lock());
    IPdfFormModificationsDispatcher* dispatcher = Dispatcher();
    for (size_t position = 0; position < m_widgetIds.Size(); ++position) {
        if (index != kAllWidgets && position != index)
            continue;
        // Tested only when a widget is due, so a field without widgets succeeds even without a
        // dispatcher.
        if (!dispatcher)
            return TPdfError::AccessDenied;
        CPdfAutoReleasePtr<CPdfWidgetAnnotation> widget;
        PDF_TRY(dispatcher->LoadWidget(m_widgetIds[position], widget));
        // A load can succeed without giving a widget; the walk then goes on with the next
        // identifier.
        if (widget)
            PDF_TRY(modifier.Modify(*widget));
    }
    return TPdfError::None;
}

TPdfError CPdfFormField::GetWidgetFlags(size_t index, int32_t& flags)
{
    return ReadWidget(*this, index, [&](CPdfWidgetAnnotation& widget) {
        flags = int32_t(widget.Flags());
        return TPdfError::None;
    });
}

TPdfError CPdfFormField::GetWidgetRect(size_t index, CPdfRect& rect)
{
    return ReadWidget(*this, index, [&](CPdfWidgetAnnotation& widget) {
        rect = widget.Rect();
        return TPdfError::None;
    });
}

TPdfError CPdfFormField::GetBorderStyleName(size_t index, CPdfStringBuffer& name)
{
    return ReadWidget(*this, index, [&](CPdfWidgetAnnotation& widget) {
        // The value of the enumerator is the index into the names, so the table must keep the
        // order of TBorderStyle: 1 gives dashed. A value of 5 or more has no name and answers
        // NotImplemented.
        const size_t style = size_t(widget.BorderStyle());
        return style < std::size(kBorderStyleNames) ? name.Set(kBorderStyleNames[style]) : TPdfError::NotImplemented;
    });
}

TPdfError CPdfFormField::GetWidgetFillColor(size_t index, CPdfVector<double>& components)
{
    return ReadWidget(*this, index,
                      [&](CPdfWidgetAnnotation& widget) { return widget.GetBackgroundColor(components); });
}

TPdfError CPdfFormField::GetWidgetStrokeColor(size_t index, CPdfVector<double>& components)
{
    return ReadWidget(*this, index, [&](CPdfWidgetAnnotation& widget) { return widget.GetBorderColor(components); });
}

TPdfError CPdfFormField::GetWidgetNormalCaption(size_t index, CPdfStringBuffer& caption)
{
    return ReadWidget(*this, index, [&](CPdfWidgetAnnotation& widget) { return widget.GetNormalCaption(caption); });
}

TPdfError CPdfFormField::IsWidgetChecked(size_t index, bool& checked)
{
    return ReadWidget(*this, index, [&](CPdfWidgetAnnotation& widget) {
        checked = widget.IsChecked();
        return TPdfError::None;
    });
}

// Appends one page number for each visited widget and does not clear the vector first, so entries
// from an earlier call stay. With kAllWidgets the numbers follow the order of the widget
// identifiers. When a lookup fails, the numbers found before it remain.
TPdfError CPdfFormField::GetWidgetPages(size_t index, CPdfVector<uint32_t>& pages)
{
    // ReadWidget is not used because kAllWidgets is accepted here too, so its range check is
    // repeated for a single index.
    if (index != kAllWidgets && index >= WidgetCount())
        return TPdfError::InvalidArgument;
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(GetDocument(document));
    return Visit(*this, index, [&](CPdfWidgetAnnotation& widget) {
        size_t page = 0;
        PDF_TRY(document->GetPageNumber(widget.GetObjectId(), page));
        return pages.Add(uint32_t(page));
    });
}

TPdfError CPdfFormField::SetFlags(size_t index, int32_t mask, int32_t bits)
{
    // This check comes first here and in the property setters below, so that a refused edit
    // neither loads nor changes a widget.
    PDF_TRY(RefuseEditBesideXfa());
    return Visit(*this, index, [&](CPdfWidgetAnnotation& widget) {
        widget.ChangeFlags(uint32_t(mask), uint32_t(bits));
        return TPdfError::None;
    });
}

TPdfError CPdfFormField::SetRect(size_t index, const CPdfRect& rect)
{
    PDF_TRY(RefuseEditBesideXfa());
    return Visit(*this, index, [&](CPdfWidgetAnnotation& widget) { return widget.SetRect(rect); });
}

TPdfError CPdfFormField::SetBorderStyle(size_t index, std::u16string_view name)
{
    PDF_TRY(RefuseEditBesideXfa());
    // The comparison is exact, including case. It runs before the walk, so an unknown name leaves
    // all widgets unchanged.
    const auto found = std::ranges::find(kBorderStyleNames, name);
    if (found == std::end(kBorderStyleNames))
        return TPdfError::InvalidArgument;
    // The reverse of GetBorderStyleName: beveled stands at position 2 and becomes TBorderStyle(2).
    const auto style = TBorderStyle(found - std::begin(kBorderStyleNames));
    return Visit(*this, index, [&](CPdfWidgetAnnotation& widget) { return widget.SetBorderStyle(style); });
}

TPdfError CPdfFormField::SetFillColor(size_t index, std::span<const double> components)
{
    PDF_TRY(RefuseEditBesideXfa());
    return Visit(*this, index, [&](CPdfWidgetAnnotation& widget) { return SetComponents(widget, components, true); });
}

TPdfError CPdfFormField::SetStrokeColor(size_t index, std::span<const double> components)
{
    PDF_TRY(RefuseEditBesideXfa());
    return Visit(*this, index, [&](CPdfWidgetAnnotation& widget) { return SetComponents(widget, components, false); });
}

TPdfError CPdfFormField::SetNormalCaption(size_t index, std::u16string_view caption)
{
    PDF_TRY(RefuseEditBesideXfa());
    return Visit(*this, index, [&](CPdfWidgetAnnotation& widget) { return widget.SetNormalCaption(caption); });
}

TPdfError CPdfFormField::SetFormattedValue(std::u16string_view text, size_t index)
{
    // Only text fields and combo boxes go on to the walk. For other fields, a plain list box
    // included, the call succeeds without touching a widget, so callers need not test the type
    // first.
    if (m_type != TType::Text && !(m_type == TType::Choice && GetFlag(kCombo)))
        return TPdfError::None;
    return Visit(*this, index, [&](CPdfWidgetAnnotation& widget) { return widget.SetDisplayValue(text); });
}
