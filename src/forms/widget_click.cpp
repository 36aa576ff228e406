// What a user does to a widget beyond typing: a click, the caption of a button, the names of its field, and the
// regrouping of a radio button into another group when its name changes.

#include "forms/button_field.h"
#include "forms/form.h"
#include "forms/widget_annotation.h"
#include "layout/variable_text_layout.h"
#include "richtext/style.h"

namespace {

// Carries a mouse-up to the event handler when the queue runs it. It holds a reference to the
// widget, which therefore stays alive until the event is gone, even if its page lets go of it
// first.
class CMouseUpEvent final : public CPdfEvent {
public:
    CMouseUpEvent(CPdfWidgetAnnotation& widget, TPdfEventCompletion completion)
        : CPdfEvent(&widget.Document()), m_widget(PdfRetain(&widget))
    {
        SetCompletion(std::move(completion));
    }

    TPdfError OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler) override
    {
        return eventHandler.OnMouseUp(*m_widget, resultHandler);
    }

private:
    const CPdfAutoReleasePtr<CPdfWidgetAnnotation> m_widget;
};

}  // namespace

// Toggles a button field first and then posts the events, so that the field's new value is in
// place before either of them is posted. A widget of any other field only gets the mouse-up.
TPdfError CPdfWidgetAnnotation::Click(TPdfEventCompletion completion)
{
    if (const CPdfAutoReleasePtr<CPdfButtonField> button = ButtonField()) {
        PDF_TRY(button->Toggle(*this));
        // A toggle that leaves the value unmodified posts no change event. When there is one, it
        // is posted ahead of the mouse-up.
        if (button->IsValueModified())
            PDF_TRY(PdfPostNewEvent<CPdfFieldValueChangedEvent>(Document(), Document(), *button));
    }
    // The completion travels with this event alone. If a step above fails, the method returns
    // before handing it over.
    return PdfPostNewEvent<CMouseUpEvent>(Document(), *this, std::move(completion));
}

TPdfError CPdfWidgetAnnotation::GetNormalCaption(CPdfStringBuffer& caption) const
{
    const CPdfAutoSyncLock lock(Lock());
    return caption.Set(m_caption.View());
}

TPdfError CPdfWidgetAnnotation::SetNormalCaption(std::u16string_view caption)
{
    const CPdfAutoSyncLock lock(Lock());
    // Setting the same caption again returns before the widget is marked as modified.
    if (m_caption.View() == caption)
        return TPdfError::None;
    SetModifiedUnderLock(true);
    PDF_TRY(m_caption.Set(caption));
    // Without a field the caption is only stored, since there is no button whose layout could show
    // it.
    if (!m_field)
        return TPdfError::None;
    PDF_TRY(EnsureTextLayout());
    if (!m_layout)
        return TPdfError::None;
    // IsCircleCaption reads m_caption, so this has to follow the Set above. Changing "l" to "4"
    // makes a round button square again, and the redraw after it brings the border and background
    // into line.
    PDF_TRY(m_layout->SetCircular(IsCircleCaption()));
    PDF_TRY(m_layout->UpdateBorderAndBackground());
    CPdfAsciiStringBuffer state;
    PDF_TRY(GetAppearanceState(state));
    // The caption is stored; the look follows at the next regeneration if the layout cannot take it now.
    PdfIgnore(SetButtonContent(state.View() != "Off"));
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::GetFullName(CPdfStringBuffer& name) const
{
    const auto field = GetField();
    return field ? field->GetFullName(name) : TPdfError::Unsupported;
}

TPdfError CPdfWidgetAnnotation::GetPartialName(CPdfStringBuffer& name) const
{
    const auto field = GetField();
    return field ? field->GetPartialName(name) : TPdfError::Unsupported;
}

TPdfError CPdfWidgetAnnotation::SetPartialName(std::u16string_view name)
{
    const auto field = GetField();
    if (!field)
        return TPdfError::Unsupported;
    // A radio field is shared by the buttons of its group, and renaming it would rename the group
    // for all of them. Only this widget is to move, so it is regrouped instead.
    if (field->Type() == TPdfFieldType::Button && field->GetFlag(CPdfFormField::kRadio))
        PDF_TRY(MoveToRadioGroup(name));
    else
        PDF_TRY(field->SetPartialName(name));
    return Dispatcher()
               ? Dispatcher()->OnAnnotationModified(*this, CPdfPageModificationsDispatcher::TDelivery::Immediate)
               : TPdfError::None;
}

// Has three outcomes: the widget joins the field that already has the name, its field is renamed
// if it has no other widget, or a new field is made for it.
TPdfError CPdfWidgetAnnotation::MoveToRadioGroup(std::u16string_view name)
{
    const auto field = GetField();
    if (!field)
        return TPdfError::Unsupported;
    if (field->Type() != TPdfFieldType::Button)
        return TPdfError::Unexpected;
    CPdfForm* form = Document().Form();
    if (!form)
        return TPdfError::Unexpected;

    CPdfStringBuffer prefix;
    // The lookup needs the full name. For a field "order.size" and the new name "colour", the
    // prefix is "order." and "order.colour" is looked up; without a parent the prefix stays empty.
    if (const auto parent = field->GetParent()) {
        PDF_TRY(parent->GetFullName(prefix));
        PDF_TRY(prefix.AppendChar(u'.'));
    }
    CPdfStringBuffer partial;
    PDF_TRY(field->GetPartialName(partial));
    if (partial.View() == name)
        return TPdfError::None;
    CPdfStringBuffer newName;
    PDF_TRY(newName.Set(prefix));
    PDF_TRY(newName.Append(name));

    // Counted before SetField, which takes the widget out of the old field and so changes the
    // count.
    const bool isOnlyWidget = field->WidgetCount() == 1;
    CPdfAutoReleasePtr<CPdfFormField> target;
    const TPdfError lookup = form->GetField(newName, target);
    // A name that is not found is the normal case for a new group; only fatal errors stop here.
    PDF_TRY(OnlyFatal(lookup));
    if (Succeeded(lookup) && target) {
        PDF_TRY(SetField(target));
        // The old field has just lost its last widget, so it is removed from the form.
        return isOnlyWidget ? form->RemoveField(*field) : TPdfError::None;
    }
    if (isOnlyWidget)
        return field->SetPartialName(name);

    // The new group stands beside the old field, where the name was looked up.
    if (const auto parent = field->GetParent())
        PDF_TRY(parent->AddKid(field->Type(), name, target));
    else
        PDF_TRY(form->AddField(field->Type(), target));
    // The flags hold the radio setting, so without this copy the new field would not be the same
    // kind of button.
    const int32_t flags = field->GetFlags(-1);
    if (target->GetFlags(-1) != flags)
        PDF_TRY(target->SetFlags(-1, flags));
    CPdfRichTextStyle style;
    const TPdfError styleError = field->GetDefaultStyle(style);
    // NotFound means that the old field has no style to pass on; any other error ends the move.
    if (styleError != TPdfError::NotFound) {
        PDF_TRY(styleError);
        PDF_TRY(target->SetDefaultStyle(style));
    }
    // AddField was not given a name, so a field made at the top level gets its name here.
    PDF_TRY(target->SetPartialName(name));
    // The widget changes over last, when the new field has its flags, style and name; until then
    // it stays with the old one.
    return SetField(target);
}
