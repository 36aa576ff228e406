// The form-field half of the script handler: widget scripts, the commit of an edited value (keystroke, validate,
// format), calculations in the form's order, and sending the user back to a refused value.

#include "forms/button_field.h"
#include "forms/choice_field.h"
#include "forms/form.h"
#include "forms/text_field.h"
#include "forms/widget_annotation.h"
#include "js/script_handler.h"

namespace {

using TTrigger = CPdfFormField::TTrigger;

bool IsComboBox(const CPdfFormField& field)
{
    return field.Type() == TPdfFieldType::Choice && field.GetFlag(CPdfFormField::kCombo);
}

TPdfError CreateTextValue(std::u16string_view text, CPdfJSValue::TPtr& value)
{
    return CPdfJSValue::Create(text, value);
}

/// The field's value as scripts see it: a button's state, a text, or a choice's display text; null where none fits.
TPdfError GetFieldScriptValue(CPdfFormField& field, CPdfJSValue::TPtr& value)
{
    switch (field.Type()) {
    case TPdfFieldType::Button: {
        CPdfAsciiStringBuffer state;
        PDF_TRY(static_cast<CPdfButtonField&>(field).GetValue(state));
        return state.Length() ? CPdfJSValue::CreateString(state, value) : CPdfJSValue::CreateNull(value);
    }
    case TPdfFieldType::Text: {
        CPdfStringBuffer text;
        PDF_TRY(static_cast<CPdfTextFormField&>(field).GetValue(text));
        return CreateTextValue(text, value);
    }
    case TPdfFieldType::Choice: {
        auto& choice = static_cast<CPdfChoiceField&>(field);
        if (choice.GetFlag(CPdfFormField::kMultiSelect))
            return CreateTextValue(u"", value);
        CPdfChoiceField::TSelection selection;
        PDF_TRY(choice.GetSelectedIndices(selection));
        CPdfStringBuffer text;
        if (!selection.IsEmpty())
            PDF_TRY(choice.GetOptionDisplayText(*selection.begin(), text));
        else if (IsComboBox(choice))
            PDF_TRY(choice.GetValueString(text));
        return text.Length() ? CreateTextValue(text, value) : CPdfJSValue::CreateNull(value);
    }
    default: return CPdfJSValue::CreateNull(value);
    }
}

/// The text of a script value; null and undefined read as empty.
TPdfError GetValueText(const CPdfJSValue* value, CPdfStringBuffer& text)
{
    text.Clear();
    if (!value || value->GetType() == TPdfJSType::Null || value->GetType() == TPdfJSType::Undefined)
        return TPdfError::None;
    return value->GetStringValue(text);
}

/// The text that a commit or a calculation sets: a text field's value, a combo box's value text.
TPdfError GetFieldText(CPdfFormField& field, CPdfStringBuffer& text)
{
    if (field.Type() == TPdfFieldType::Text)
        return static_cast<CPdfTextFormField&>(field).GetValue(text);
    return static_cast<CPdfChoiceField&>(field).GetValueString(text);
}

TPdfError SetFieldText(CPdfFormField& field, std::u16string_view text)
{
    if (field.Type() == TPdfFieldType::Text)
        return static_cast<CPdfTextFormField&>(field).SetValue(text);
    return static_cast<CPdfChoiceField&>(field).SetValue(text);
}

}  // namespace

TPdfError CPdfJSHandler::PrepareFieldEvent(CPdfFormField& field, std::string_view name)
{
    PDF_TRY(SetEvent(TPdfJSEventType::Field, name));
    return GetFieldScriptValue(field, m_event->value);
}

TPdfError CPdfJSHandler::RunFieldAction(CPdfFormField& field, TTrigger trigger)
{
    CPdfActionPtr action;
    PDF_TRY(field.GetTriggerAction(trigger, action));
    if (!action)
        return TPdfError::None;
    // The callers calculate once their scripts have run.
    return RunActionChain(*action, {true, false}, [&] { return field.GetFullName(m_event->targetName); });
}

/// Focus and blur: a script without text ends the chain. Mouse down and the activation action run it empty.
TPdfError CPdfJSHandler::RunWidgetChain(CPdfWidgetAnnotation& widget, CPdfAction* action, std::string_view name,
                                        TChainRules rules)
{
    if (!action)
        return TPdfError::None;
    const CPdfActionPtr kept = PdfRetain(action);  // Scripts may reload the widget, which lets go of its actions.
    return RunActionChain(*kept, rules, [&] {
        PDF_TRY(SetEvent(TPdfJSEventType::Field, name));
        const CPdfAutoReleasePtr<CPdfFormField> field = widget.GetField();
        if (!field)
            return TPdfError::None;
        PDF_TRY(field->GetFullName(m_event->targetName));
        return GetFieldScriptValue(*field, m_event->value);
    });
}

TPdfError CPdfJSHandler::OnFieldFocus(CPdfWidgetAnnotation& widget)
{
    return RunWidgetChain(widget, widget.AdditionalAction(CPdfWidgetAnnotation::TEvent::Focus), "Focus", {true, true});
}

TPdfError CPdfJSHandler::OnFieldBlur(CPdfWidgetAnnotation& widget)
{
    return RunWidgetChain(widget, widget.AdditionalAction(CPdfWidgetAnnotation::TEvent::Blur), "Blur", {true, true});
}

bool CPdfJSHandler::RunsNoScripts(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields,
                                  CPdfDocument& document) const
{
    const CPdfForm* const form = document.Part<CPdfForm>();
    CPdfVector<CPdfObjectIdentifier> order;
    if (m_pendingCalculation || (form && (Failed(form->GetCalculationOrder(order)) || !order.IsEmpty())))
        return false;
    return std::ranges::all_of(fields, [](const auto& field) {
        for (size_t trigger = 0; trigger < CPdfFormField::kTriggerCount; ++trigger) {
            CPdfActionPtr action;
            if (Failed(field->GetTriggerAction(TTrigger(trigger), action)) || action)
                return false;
        }
        return true;
    });
}

bool CPdfJSHandler::RunsNoScripts(CPdfWidgetAnnotation& widget) const
{
    if (widget.GetAction())
        return false;
    for (size_t event = 0; event < CPdfWidgetAnnotation::kEventCount; ++event) {
        if (widget.AdditionalAction(CPdfWidgetAnnotation::TEvent(event)))
            return false;
    }
    const CPdfAutoReleasePtr<CPdfFormField> field = widget.GetField();
    return RunsNoScripts(field ? std::span(&field, 1) : std::span<const CPdfAutoReleasePtr<CPdfFormField>>(),
                         widget.Document());
}

TPdfError CPdfJSHandler::OnFieldMouseDown(CPdfWidgetAnnotation& widget)
{
    return RunWidgetChain(widget, widget.AdditionalAction(CPdfWidgetAnnotation::TEvent::MouseDown), "Mouse Down",
                          kDocumentRules);
}

TPdfError CPdfJSHandler::OnFieldMouseUp(CPdfWidgetAnnotation& widget)
{
    const CPdfAutoReleasePtr<CPdfFormField> field = widget.GetField();
    PDF_TRY(RunWidgetChain(widget, widget.GetAction().Ptr(), "Mouse Up", kDocumentRules));
    const CPdfActionPtr up = PdfRetain(widget.AdditionalAction(CPdfWidgetAnnotation::TEvent::MouseUp));
    if (up) {
        PDF_TRY(RunActionChain(*up, kDocumentRules, [this] { return SetEvent(TPdfJSEventType::Field, "Mouse Up"); }));
    }
    if (field && field->Type() == TPdfFieldType::Button && (field->IsModified() || field->IsValueModified()))
        return RunCalculations(widget.Document());
    return TPdfError::None;
}

TPdfError CPdfJSHandler::OnFieldOptionSelected(CPdfWidgetAnnotation& widget, size_t option)
{
    const CPdfAutoReleasePtr<CPdfFormField> field = widget.GetField();
    if (!field || field->Type() != TPdfFieldType::Choice)
        return TPdfError::None;  // Nothing names the field that the option would belong to.
    auto& choice = static_cast<CPdfChoiceField&>(*field);
    PDF_TRY(PrepareFieldEvent(choice, "Keystroke"));
    m_event->willCommit = false;
    if (option >= choice.OptionCount())
        return TPdfError::InvalidArgument;
    CPdfStringBuffer text, exported;
    PDF_TRY(choice.GetOptionDisplayText(option, text));
    PDF_TRY(choice.GetOptionValue(option, exported));
    PDF_TRY(CreateTextValue(text, m_event->value));
    PDF_TRY(CreateTextValue(exported.Length() ? exported.View() : text.View(), m_event->changeEx));
    PDF_TRY(RunFieldAction(choice, TTrigger::Keystroke));
    return RunPendingCalculations();
}

/// Runs the field's script of the trigger for the commit. `left` is the text of the value that the script left in
/// the event, and `changed` whether that differs from the value it was given.
TPdfError CPdfJSHandler::RunCommitScript(CPdfFormField& field, TTrigger trigger, CPdfStringBuffer& left, bool& changed)
{
    CPdfStringBuffer given;
    PDF_TRY(GetValueText(m_event->value, given));
    PDF_TRY(RunFieldAction(field, trigger));
    PDF_TRY(GetValueText(m_event->value, left));
    changed = left != given.View();
    return TPdfError::None;
}

/// No keystroke runs while the text is typed, so the keystroke of a commit sees the whole text as its change. A
/// verdict of true stores the value that the script set, or else the change.
TPdfError CPdfJSHandler::CommitKeystroke(CPdfFormField& field)
{
    PDF_TRY(PrepareFieldEvent(field, "Keystroke"));
    m_event->willCommit = true;
    PDF_TRY(GetFieldText(field, m_event->change));
    CPdfStringBuffer left;
    bool changed = false;
    PDF_TRY(RunCommitScript(field, TTrigger::Keystroke, left, changed));
    if (!m_event->rc)
        return TPdfError::None;
    const CPdfStringBuffer& change = m_event->change;
    return SetFieldText(field, changed ? left.View() : change.View());
}

/// A verdict of true stores the value that the validation script set in a text field or a combo box; a list box
/// keeps its selection, as it does when formatted.
TPdfError CPdfJSHandler::ValidateValue(CPdfFormField& field)
{
    PDF_TRY(PrepareFieldEvent(field, "Validate"));
    CPdfStringBuffer left;
    bool changed = false;
    PDF_TRY(RunCommitScript(field, TTrigger::Validate, left, changed));
    const bool typed = field.Type() == TPdfFieldType::Text || IsComboBox(field);
    return m_event->rc && changed && typed ? SetFieldText(field, left) : TPdfError::None;
}

/// The format script changes what the widgets show, never the value.
TPdfError CPdfJSHandler::FormatValue(CPdfFormField& field)
{
    PDF_TRY(PrepareFieldEvent(field, "Format"));
    CPdfStringBuffer before, after;
    PDF_TRY(GetValueText(m_event->value, before));
    PDF_TRY(RunFieldAction(field, TTrigger::Format));
    const CPdfJSValue* const value = m_event->value;
    if (value && value->GetType() == TPdfJSType::Array)
        return TPdfError::None;
    PDF_TRY(GetValueText(value, after));
    if (after == before.View() || (field.Type() != TPdfFieldType::Text && !IsComboBox(field)))
        return TPdfError::None;
    return field.SetFormattedValue(after, CPdfFormField::kAllWidgets);
}

TPdfError CPdfJSHandler::CommitFieldValue(CPdfFormField& field, bool& accepted)
{
    accepted = true;
    const bool text = field.Type() == TPdfFieldType::Text;
    if (!field.IsValueModified() || (!text && field.Type() != TPdfFieldType::Choice))
        return TPdfError::None;
    // A value that the keystroke refuses is not validated; either verdict of false refuses it.
    const auto validate = [&] {
        if (text || IsComboBox(field)) {
            PDF_TRY(CommitKeystroke(field));
            if (!m_event->rc)
                return TPdfError::None;
        }
        return ValidateValue(field);
    };
    // A check that did not finish, stopped or out of memory, refuses the value as one that fails does.
    const TPdfError validated = validate();
    if (IsFatal(validated)) {
        accepted = false;
        PDF_TRY(field.Reload());
        return validated;
    }
    PDF_TRY(validated);
    accepted = m_event->rc;
    return accepted ? FormatValue(field) : field.Reload();
}

TPdfError CPdfJSHandler::CalculateField(CPdfFormField& field)
{
    PDF_TRY(PrepareFieldEvent(field, "Calculate"));
    PDF_TRY(RunFieldAction(field, TTrigger::Calculate));
    if (!m_event->rc || field.Type() != TPdfFieldType::Text)
        return TPdfError::None;
    CPdfStringBuffer calculated, stored;
    PDF_TRY(GetValueText(m_event->value, calculated));
    PDF_TRY(GetFieldText(field, stored));
    if (calculated == stored.View())
        return TPdfError::None;
    PDF_TRY(m_fieldsSet.SetEx(field.Id(), PdfRetain(&field)));
    return SetFieldText(field, calculated);
}

/// A calculation that the pass's own scripts ask for, by calculateNow or by setting a value, is the pass itself.
TPdfError CPdfJSHandler::RunCalculations(CPdfDocument& document)
{
    const auto meet = [&] {
        if (m_pendingCalculation && &m_pendingCalculation->Document() == &document)
            m_pendingCalculation = nullptr;
    };
    meet();
    const TPdfError error = CalculateAndValidate(document);
    meet();
    return error;
}

TPdfError CPdfJSHandler::CalculateAndValidate(CPdfDocument& document)
{
    CPdfForm* const form = document.Form();
    if (!form)
        return TPdfError::InvalidArgument;
    CPdfAutoReleasePtr<CPdfJSDocObject> docObject;
    PDF_TRY(m_app->FindDocObjectForDocument(document, docObject));
    if (m_app->IsCalculateEnabled(docObject.Ptr())) {
        CPdfVector<CPdfObjectIdentifier> order;
        PDF_TRY(form->GetCalculationOrder(order));
        for (const CPdfObjectIdentifier id : order) {
            CPdfAutoReleasePtr<CPdfFormField> field;
            const TPdfError found = form->GetFieldById(id, field);
            PDF_TRY(OnlyFatal(found));
            if (Succeeded(found) && field)
                PDF_TRY(CalculateField(*field));
        }
    }
    return ValidateCalculatedFields();
}

/// Puts the user back into the first widget of a refused field: `edited` is false for a field without widgets.
TPdfError CPdfJSHandler::EditFirstWidget(CPdfFormField& field, bool& edited)
{
    CPdfFormField::TWidgetIds widgets;
    PDF_TRY(field.GetWidgets(widgets));
    edited = !widgets.IsEmpty();
    if (!edited)
        return TPdfError::None;
    CPdfVector<uint32_t> pages;
    PDF_TRY(field.GetWidgetPages(0, pages));
    if (pages.IsEmpty())
        return TPdfError::Unexpected;
    const size_t page = pages[0];
    m_host.EditWidget(page, widgets[0]);
    return TPdfError::None;
}

TPdfError CPdfJSHandler::ValidateCalculatedFields()
{
    // The commits run scripts, which may set further values: the walk goes over what was set before it began.
    CPdfVector<CPdfAutoReleasePtr<CPdfFormField>> fields;
    for (const auto& [id, field] : m_fieldsSet)
        PDF_TRY(fields.Add(field));
    CPdfFormField* refused = nullptr;
    for (const auto& field : fields) {
        bool accepted = true;
        if (field->IsValueModified())
            PDF_TRY(CommitFieldValue(*field, accepted));
        if (!accepted)
            refused = field.Ptr();
    }
    bool edited = true;
    if (refused)
        PDF_TRY(EditFirstWidget(*refused, edited));
    if (edited)
        m_fieldsSet.Clear();
    return TPdfError::None;
}

TPdfError CPdfJSHandler::OnFieldsChanged(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields)
{
    if (fields.empty())
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(fields[0]->GetDocument(document));
    CPdfFormField* refused = nullptr;
    for (const auto& field : fields) {
        bool accepted = true;
        PDF_TRY(CommitFieldValue(*field, accepted));
        if (!accepted)
            refused = field.Ptr();
    }
    bool edited = false;
    if (refused)
        PDF_TRY(EditFirstWidget(*refused, edited));
    return edited ? TPdfError::None : RunCalculations(*document);
}

TPdfError CPdfJSHandler::OnFieldValueSet(CPdfFormField& field)
{
    PDF_TRY(m_fieldsSet.SetEx(field.Id(), PdfRetain(&field)));
    if (m_event->type != TPdfJSEventType::Field || m_event->name.View() != "Calculate")
        return TPdfError::None;
    CPdfStringBuffer name;
    PDF_TRY(field.GetFullName(name));
    if (name != m_event->targetName.View())
        return TPdfError::None;
    return GetFieldScriptValue(field, m_event->value);
}
