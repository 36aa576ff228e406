// The content that moves between a widget and its field: an edited widget commits its live layout into the field
// value, and a field that changed elsewhere (another widget, a script, a reset, an undo) refreshes its widgets.

#include "document/xfa_form.h"
#include "forms/button_field.h"
#include "forms/choice_field.h"
#include "forms/text_field.h"
#include "forms/widget_annotation.h"
#include "layout/variable_text_layout.h"
#include "richtext/rich_text.h"

namespace {

using TFieldType = CPdfFormField::TType;

TPdfError BlockText(const CPdfVariableTextLayout& layout, CPdfStringBuffer& text)
{
    const CPdfVariableTextBlock* const block = layout.TextBlock();
    if (!block)
        return TPdfError::AccessDenied;
    return block->GetText(0, block->ContentLength(), text);
}

}  // namespace

CPdfFieldValueChangedEvent::CPdfFieldValueChangedEvent(CPdfDocument& document, CPdfFormField& field, TOrigin origin)
    : CPdfEvent(&document), m_field(PdfRetain(&field)), m_origin(origin)
{}

TPdfError CPdfFieldValueChangedEvent::OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler)
{
    return eventHandler.OnValueChanged(std::span(&m_field, 1), resultHandler);
}

TPdfError CPdfFormField::PostValueToXfa()
{
    CPdfAutoReleasePtr<CPdfDocument> document;
    if (Failed(GetDocument(document)) || !document->XfaForm())
        return TPdfError::None;
    return PdfPostNewEvent<CPdfFieldValueChangedEvent>(*document, *document, *this,
                                                       CPdfFieldValueChangedEvent::TOrigin::Caller);
}

CPdfRect CPdfWidgetAnnotation::Rect() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_expanded ? m_expandedRect : CPdfAnnotation::Rect();
}

TPdfError CPdfWidgetAnnotation::CommitLayoutValue(CPdfVariableTextLayout& layout)
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_valueDirty)
        return TPdfError::None;
    const CPdfAutoReleasePtr<CPdfFormField> field = m_field;
    if (!field)
        return TPdfError::Unsupported;
    // An edit that a save would drop is given up: the widget shows its field's value again.
    if (const TPdfError refused = field->RefuseValueBesideXfa(); Failed(refused)) {
        m_valueDirty = false;
        PDF_TRY(OnlyFatal(UpdateFromField(Id())));
        return refused;
    }
    CPdfStringBuffer text;
    switch (field->Type()) {
    case TFieldType::Text: {
        auto& textField = static_cast<CPdfTextFormField&>(*field);
        PDF_TRY(BlockText(layout, text));
        PDF_TRY(textField.SetValue(text.View()));
        if (field->GetFlag(CPdfFormField::kRichText)) {
            CPdfAsciiStringBuffer xhtml;
            CPdfRichTextElement* root = nullptr;
            PDF_TRY(layout.TextBlock()->GetRichTextRoot(root));
            PDF_TRY(root->Extension().Serialize(xhtml));
            PDF_TRY(textField.SetRichValue(xhtml.View()));
        }
        break;
    }
    case TFieldType::Choice: {
        auto& choice = static_cast<CPdfChoiceField&>(*field);
        if (m_selectedOptions.IsEmpty() && field->GetFlag(CPdfFormField::kEdit)) {
            PDF_TRY(BlockText(layout, text));  // The typed text of an editable combo box.
            PDF_TRY(choice.SetValue(text.View()));
            break;
        }
        CPdfChoiceField::TSelection selection;
        for (const uint64_t option : m_selectedOptions)
            PDF_TRY(selection.Insert(size_t(option)));
        PDF_TRY(choice.SetSelectedIndices(selection));
        PDF_TRY(choice.SetTopIndex(int32_t(layout.TopOption())));
        break;
    }
    default: return TPdfError::NotImplemented;
    }
    m_valueDirty = false;
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::CommitOnSelectionChange(CPdfFormField& field)
{
    if (!field.GetFlag(CPdfFormField::kCommitOnSelChange))
        return TPdfError::None;
    {
        const CPdfAutoSyncLock lock(Lock());
        if (const CPdfAutoReleasePtr<CPdfVariableTextLayout> layout = m_layout)
            PDF_TRY(CommitLayoutValue(*layout));
    }
    return PdfPostNewEvent<CPdfFieldValueChangedEvent>(Document(), Document(), field);
}

TPdfError CPdfWidgetAnnotation::UpdateFromField(CPdfObjectIdentifier sourceWidget)
{
    const CPdfAutoSyncLock lock(Lock());
    const CPdfAutoReleasePtr<CPdfFormField> field = m_field;
    if (!field)
        return TPdfError::None;
    m_valueDirty = false;
    switch (field->Type()) {
    case TFieldType::Text: return RefreshText(static_cast<CPdfTextFormField&>(*field));
    case TFieldType::Choice: return RefreshChoice(static_cast<CPdfChoiceField&>(*field), sourceWidget);
    case TFieldType::Signature:
        ReleaseLayout();
        // Until a signature value exists, the widget shows the unsigned look of its field.
        PDF_TRY(field->EnsureValueLoaded());
        InvalidateAppearance();
        return TPdfError::None;
    case TFieldType::Button:
        ReleaseLayout();
        return static_cast<CPdfButtonField&>(*field).IsPushButton()
                   ? TPdfError::None
                   : RefreshState(static_cast<CPdfButtonField&>(*field));
    default: ReleaseLayout(); return TPdfError::None;
    }
}

bool CPdfWidgetAnnotation::IsEditing() const
{
    return m_layout && IsFocused();
}

TPdfError CPdfWidgetAnnotation::RefreshText(CPdfTextFormField& field)
{
    InvalidateAppearance();
    if (!IsEditing()) {
        ReleaseLayout();
        return TPdfError::None;
    }
    CPdfStringBuffer shown, value;
    PDF_TRY(BlockText(*m_layout, shown));
    PDF_TRY(field.GetValue(value));
    return shown.View() == value.View() ? TPdfError::None : ReplaceLayoutText(*m_layout, value.View());
}

TPdfError CPdfWidgetAnnotation::RefreshChoice(CPdfChoiceField& field, CPdfObjectIdentifier sourceWidget)
{
    InvalidateAppearance();
    CPdfChoiceField::TSelection selection;
    PDF_TRY(field.GetSelectedIndices(selection));
    if (IsEditing()) {
        // An open list does not take a different selection from outside.
        const bool same = m_layout->SelectedOptions().Size() == selection.Size() &&
                          std::ranges::all_of(m_selectedOptions, [&](uint64_t i) { return selection.Contains(i); });
        return same ? TPdfError::None : TPdfError::NotImplemented;
    }
    CPdfAutoReleasePtr<CPdfVariableTextLayout> layout = std::move(m_layout);
    if (selection.IsEmpty() || (!sourceWidget.IsNull() && field.HasWidget(sourceWidget)))
        return TPdfError::None;  // The widget that made the change has scrolled its list already.
    if (!layout)
        PDF_TRY(CreateLayout(layout));
    for (const size_t index : selection)
        PDF_TRY(layout->ScrollToMakeOptionVisible(index));
    return field.SetTopIndex(int32_t(layout->TopOption()));
}

TPdfError CPdfWidgetAnnotation::RefreshState(CPdfButtonField& field)
{
    CPdfAsciiStringBuffer value;
    const TPdfError read = field.GetValue(value);
    PDF_TRY(OnlyFatal(read));
    if (Failed(read))
        value.Clear();
    CPdfAsciiStringBuffer on, state;
    PDF_TRY(GetAppearanceStateOn(on));
    if (value.View() == on.View())
        return SetAppearanceState(on.View());
    PDF_TRY(GetAppearanceState(state));
    return state.View() == "Off" ? TPdfError::None : SetAppearanceState("Off");
}

TPdfError CPdfWidgetAnnotation::SetDisplayValue(std::u16string_view text)
{
    const CPdfAutoSyncLock lock(Lock());
    if (m_valueDirty)
        return TPdfError::None;  // The user's edit wins over a formatted value.
    if (m_displayText.IsEmpty() && m_field && m_field->Type() == TFieldType::Text) {
        CPdfStringBuffer value;
        PDF_TRY(static_cast<CPdfTextFormField&>(*m_field).GetValue(value));
        if (value.View() == text)
            return TPdfError::None;  // The plain value shows anyway.
    }
    if (m_displayText.View() == text)
        return TPdfError::None;
    const bool shownAlready = m_displayText.IsEmpty() && CPdfXfaRestoreScope::Active() && !IsModified();
    PDF_TRY(m_displayText.Set(text));
    if (!shownAlready)
        SetStateChangedUnderLock();
    return TPdfError::None;
}
