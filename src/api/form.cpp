/*
 * Presents a document's form and its fields to the application as thin wrappers over engine
 * objects. Document::Form makes the Form, which looks up, adds or removes engine fields, and
 * FormField::Wrap picks the wrapper that fits the field's type. Field methods reach the engine
 * through PdfFormField(), which first makes sure that the field and its document are still there.
 * The wrappers copy no values, so two of them for one field read the same state. Changes report
 * engine errors by throwing, whereas lookups and the value getters of text fields and buttons
 * answer null.
 */
#include "pdf/form.h"

#include "api/bridge.h"
#include "core/strings/text.h"
#include "document/document.h"
#include "forms/button_field.h"
#include "forms/choice_field.h"
#include "forms/form.h"
#include "forms/text_field.h"
#include "navigation/actions/form_actions.h"
#include "pdf/actions.h"
#include "pdf/document.h"
#include "pdf/page.h"
#include "pdf/rich_text_style.h"
#include "richtext/style.h"

namespace PDF {

namespace {

/// Buttons give the bit of rich text another meaning.
constexpr std::int32_t kRadiosInUnison = CPdfFormField::kRichText;

std::u16string Text(const CPdfStringBuffer& buffer)
{
    return std::u16string(buffer.View());
}

/// Null for an empty text, as the getters of values answer.
std::optional<std::u16string> TextOrNothing(TPdfError error, const CPdfStringBuffer& buffer)
{
    // A failed read and an empty value look the same to the caller.
    if (Failed(error) || buffer.IsEmpty())
        return std::nullopt;
    return Text(buffer);
}

std::optional<std::string> BytesOrNothing(TPdfError error, const CPdfAsciiStringBuffer& buffer)
{
    if (Failed(error) || buffer.IsEmpty())
        return std::nullopt;
    return std::string(buffer.View());
}

// Keeps the order of the engine's list. Each wrapper holds its field by itself, so the list may go
// afterwards.
std::vector<std::shared_ptr<FormField>> WrapAll(const CPdfForm::TFields& fields)
{
    std::vector<std::shared_ptr<FormField>> result;
    result.reserve(fields.Size());
    for (const CPdfAutoReleasePtr<CPdfFormField>& field : fields)
        result.push_back(FormField::Wrap(*field));
    return result;
}

}  // namespace

// FormField

std::shared_ptr<FormField> FormField::Wrap(CPdfFormField& field)
{
    // A field of unknown type still gets the common base, with names, flags and widgets but no
    // value. The switch has no default label, which lets compilers warn when a new type is
    // missing.
    switch (field.Type()) {
    case TPdfFieldType::Unknown: return std::make_shared<FormField>(field);
    case TPdfFieldType::Button: return std::make_shared<ButtonFormField>(field);
    case TPdfFieldType::Text: return std::make_shared<TextFormField>(field);
    case TPdfFieldType::Choice: return std::make_shared<ChoiceFormField>(field);
    case TPdfFieldType::Signature: return std::make_shared<SignatureFormField>(field);
    }
    // Reached only by a value outside the enumeration.
    return nullptr;
}

FormField::FormField(CPdfFormField& field) : m_pField(Hold(field)) {}

// Throws when the field is gone, or when it still belongs to a document that has been closed.
// Methods should call this each time instead of keeping the reference, or the check goes stale.
CPdfFormField& FormField::PdfFormField() const
{
    CPdfFormField& field = Alive(m_pField);
    // A field that its form has let go of answers its own errors.
    if (CPdfAutoReleasePtr<CPdfDocument> document; Succeeded(field.GetDocument(document)))
        AliveAndOpen(document);
    return field;
}

ObjectId FormField::Id() const
{
    return FromEngine(PdfFormField().Id());
}

bool FormField::IsTerminal() const
{
    return PdfFormField().IsTerminal();
}

std::u16string FormField::FullName() const
{
    // The full name joins the partial names from the root down with periods: a field "city" under
    // "address" is "address.city".
    CPdfStringBuffer name;
    Check(PdfFormField().GetFullName(name));
    return Text(name);
}

std::u16string FormField::PartialName() const
{
    CPdfStringBuffer name;
    Check(PdfFormField().GetPartialName(name));
    return Text(name);
}

void FormField::SetPartialName(const std::u16string& name)
{
    Check(PdfFormField().SetPartialName(name));
}

std::u16string FormField::AlternateName() const
{
    CPdfStringBuffer name;
    Check(PdfFormField().GetAlternateName(name));
    return Text(name);
}

void FormField::SetAlternateName(const std::u16string& name)
{
    Check(PdfFormField().SetAlternateName(name));
}

std::int32_t FormField::TextAlignment() const
{
    return PdfFormField().TextAlignment();
}

void FormField::SetTextAlignment(std::int32_t alignment)
{
    Check(PdfFormField().SetTextAlignment(alignment));
}

std::int32_t FormField::WidgetsCount() const
{
    return std::int32_t(PdfFormField().WidgetCount());
}

std::vector<ObjectId> FormField::WidgetIds() const
{
    // One field may appear as several widgets, such as the buttons of a radio group.
    CPdfFormField::TWidgetIds ids;
    Check(PdfFormField().GetWidgets(ids));
    std::vector<ObjectId> result;
    for (const CPdfObjectIdentifier id : ids)
        result.push_back(FromEngine(id));
    return result;
}

bool FormField::HasDefaultStyle() const
{
    return PdfFormField().HasDefaultStyle();
}

std::shared_ptr<RichTextStyle> FormField::DefaultStyle() const
{
    // The answer is never null; HasDefaultStyle tells a missing style from one without properties.
    auto style = std::make_shared<RichTextStyle>();
    PdfIgnore(PdfFormField().GetDefaultStyle(style->PdfRichTextStyle()));  // Without "DS", no property is present.
    return style;
}

void FormField::SetDefaultStyle(const std::shared_ptr<RichTextStyle>& style)
{
    Check(PdfFormField().SetDefaultStyle(Required(style).PdfRichTextStyle()));
}

bool FormField::Flag(std::int32_t mask) const
{
    return PdfFormField().GetFlag(mask);
}

void FormField::SetFlag(std::int32_t mask, bool value)
{
    // The first argument picks the bits, the second gives their new values: for mask 4, true
    // passes (4, 4) and false passes (4, 0).
    Check(PdfFormField().SetFlags(mask, value ? mask : 0));
}

bool FormField::IsReadOnly() const
{
    return Flag(CPdfFormField::kReadOnly);
}

void FormField::SetReadOnly(bool value)
{
    SetFlag(CPdfFormField::kReadOnly, value);
}

bool FormField::IsRequired() const
{
    return Flag(CPdfFormField::kRequired);
}

void FormField::SetRequired(bool value)
{
    SetFlag(CPdfFormField::kRequired, value);
}

// The value is reset before it is posted, as the XFA side would otherwise receive the old one. If
// the reset throws, nothing is posted.
void FormField::ResetValue()
{
    Check(PdfFormField().ResetValue());
    Check(PdfFormField().PostValueToXfa());
}

// TextFormField

CPdfTextFormField& TextFormField::PdfTextFormField() const
{
    // The cast is not checked at run time. It holds because Wrap makes this wrapper only for
    // fields of type Text; code that constructs one directly must keep to that.
    return static_cast<CPdfTextFormField&>(PdfFormField());
}

std::optional<std::u16string> TextFormField::Value() const
{
    CPdfStringBuffer value;
    const TPdfError error = PdfTextFormField().GetValue(value);
    return TextOrNothing(error, value);
}

void TextFormField::SetValue(const std::u16string& value)
{
    Check(PdfTextFormField().SetValue(value));
    // Must follow SetValue, so that the XFA form receives the new value. SetDefaultValue posts
    // nothing, as it leaves the current value alone.
    Check(PdfTextFormField().PostValueToXfa());
}

std::optional<std::u16string> TextFormField::DefaultValue() const
{
    CPdfStringBuffer value;
    const TPdfError error = PdfTextFormField().GetDefaultValue(value);
    return TextOrNothing(error, value);
}

void TextFormField::SetDefaultValue(const std::u16string& value)
{
    Check(PdfTextFormField().SetDefaultValue(value));
}

std::int32_t TextFormField::MaxLength() const
{
    // Callers never see a negative length: -1 becomes 0, while 40 stays 40.
    return std::max(PdfTextFormField().GetMaxLen(), 0);
}

void TextFormField::SetMaxLength(std::int32_t length)
{
    Check(PdfTextFormField().SetMaxLen(length));
}

bool TextFormField::IsMultiline() const
{
    return Flag(CPdfFormField::kMultiline);
}

void TextFormField::SetMultiline(bool value)
{
    SetFlag(CPdfFormField::kMultiline, value);
}

bool TextFormField::IsPassword() const
{
    return Flag(CPdfFormField::kPassword);
}

void TextFormField::SetPassword(bool value)
{
    SetFlag(CPdfFormField::kPassword, value);
}

bool TextFormField::IsComb() const
{
    return Flag(CPdfFormField::kComb);
}

// Changes this bit alone. In PDF a comb takes effect only with a maximum length and without
// multiline or password, which the caller sets separately.
void TextFormField::SetComb(bool value)
{
    SetFlag(CPdfFormField::kComb, value);
}

bool TextFormField::IsRichText() const
{
    return Flag(CPdfFormField::kRichText);
}

void TextFormField::SetRichText(bool value)
{
    SetFlag(CPdfFormField::kRichText, value);
}

bool TextFormField::DoNotScroll() const
{
    return Flag(CPdfFormField::kDoNotScroll);
}

void TextFormField::SetDoNotScroll(bool value)
{
    SetFlag(CPdfFormField::kDoNotScroll, value);
}

// ButtonFormField

CPdfButtonField& ButtonFormField::PdfButtonField() const
{
    // Relies on the type chosen by Wrap, as PdfTextFormField does.
    return static_cast<CPdfButtonField&>(PdfFormField());
}

// The value of a button is the name of a state and not a text for people, hence bytes instead of
// UTF-16.
std::optional<std::string> ButtonFormField::Value() const
{
    CPdfAsciiStringBuffer value;
    const TPdfError error = PdfButtonField().GetValue(value);
    return BytesOrNothing(error, value);
}

std::optional<std::string> ButtonFormField::DefaultValue() const
{
    CPdfAsciiStringBuffer value;
    const TPdfError error = PdfButtonField().GetDefaultValue(value);
    return BytesOrNothing(error, value);
}

void ButtonFormField::SetDefaultValue(const std::optional<std::u16string>& value)
{
    // Stays empty for a null value, so the engine is then given an empty name. A text that does
    // not convert throws before the field is touched.
    CPdfAsciiStringBuffer name;
    if (value)
        Check(ConvertToAscii(*value, name));
    Check(PdfButtonField().SetDefaultValue(name.View()));
}

std::vector<std::string> ButtonFormField::GetWidgetAppearancesStateOn() const
{
    CPdfStringArray<char> states;
    Check(PdfButtonField().GetWidgetAppearanceStatesOn(states));
    // The strings are copied, so they outlive the engine's array.
    return {states.begin(), states.end()};
}

bool ButtonFormField::IsPushButton() const
{
    return Flag(CPdfFormField::kPushbutton);
}

// Push button and radio button are separate bits, and setting one does not clear the other. A
// button with neither is a check box.
void ButtonFormField::SetPushButton(bool value)
{
    SetFlag(CPdfFormField::kPushbutton, value);
}

bool ButtonFormField::IsRadioButton() const
{
    return Flag(CPdfFormField::kRadio);
}

void ButtonFormField::SetRadioButton(bool value)
{
    SetFlag(CPdfFormField::kRadio, value);
}

bool ButtonFormField::IsRadiosInUnison() const
{
    return Flag(kRadiosInUnison);
}

void ButtonFormField::SetRadiosInUnison(bool value)
{
    SetFlag(kRadiosInUnison, value);
}

bool ButtonFormField::IsNoToggleToOff() const
{
    return Flag(CPdfFormField::kNoToggleToOff);
}

void ButtonFormField::SetNoToggleToOff(bool value)
{
    SetFlag(CPdfFormField::kNoToggleToOff, value);
}

// ChoiceFormField

CPdfChoiceField& ChoiceFormField::PdfChoiceField() const
{
    return static_cast<CPdfChoiceField&>(PdfFormField());
}

bool ChoiceFormField::IsCombo() const
{
    return Flag(CPdfFormField::kCombo);
}

bool ChoiceFormField::IsEditable() const
{
    // In PDF the edit bit has a meaning only for a combo box, so both bits are asked for in one
    // mask. This depends on GetFlag requiring all bits of the mask.
    return Flag(CPdfFormField::kCombo | CPdfFormField::kEdit);
}

bool ChoiceFormField::IsMultiSelect() const
{
    return Flag(CPdfFormField::kMultiSelect);
}

bool ChoiceFormField::CommitOnSelectionChange() const
{
    return Flag(CPdfFormField::kCommitOnSelChange);
}

// Answers the values of the selected options, or the typed text when nothing is selected. With
// three options and the selection 1 and 7, the result is the value of the second option alone.
std::vector<std::u16string> ChoiceFormField::Values() const
{
    CPdfChoiceField& field = PdfChoiceField();
    CPdfChoiceField::TSelection selection;
    Check(field.GetSelectedIndices(selection));
    std::vector<std::u16string> values;
    CPdfStringBuffer text;
    for (const size_t index : selection)
        if (Succeeded(field.GetOptionValue(index, text)))  // A selected index may lie beyond the options.
            values.push_back(Text(text));
    // Looks at the selection, not at the values found: if every selected index lies beyond the
    // options, the result stays empty and the typed text is not consulted.
    if (selection.IsEmpty()) {
        Check(field.GetEditText(text));
        if (!text.IsEmpty())
            values.push_back(Text(text));
    }
    return values;
}

std::vector<ChoiceFormField::Option> ChoiceFormField::Options() const
{
    CPdfChoiceField& field = PdfChoiceField();
    std::vector<Option> options;
    // Both buffers are reused for each option, which works because Text copies their contents.
    CPdfStringBuffer value, text;
    // The options may change between the calls: the list ends where they do.
    for (size_t index = 0; index < field.OptionCount(); ++index) {
        // Stops instead of skipping, so that a position in the result remains the engine's index:
        // a failure at index 3 of 5 gives options 0 to 2.
        if (Failed(field.GetOptionValue(index, value)) || Failed(field.GetOptionDisplayText(index, text)))
            break;
        options.push_back({Text(value), Text(text)});
    }
    return options;
}

// Form

Form::Form(std::shared_ptr<PDF::Document> document, CPdfForm& form)
    : mDocument(std::move(document)), m_pForm(Hold(form))
{}

// A form without a document is checked only for being alive itself.
CPdfForm& Form::PdfForm() const
{
    CPdfForm& form = Alive(m_pForm);
    if (mDocument)
        mDocument->PdfDocument();  // Throws once the document is closed.
    return form;
}

std::shared_ptr<FormField> Form::FindField(ObjectId id) const
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    // A failed lookup gives null like a missing field, but a closed document still throws, from
    // PdfForm().
    if (Failed(PdfForm().GetFieldById(ToEngine(id), field)) || !field)
        return nullptr;
    return FormField::Wrap(*field);
}

std::shared_ptr<FormField> Form::FindField(const std::u16string& fullName) const
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    if (Failed(PdfForm().GetField(fullName, field)) || !field)
        return nullptr;
    return FormField::Wrap(*field);
}

std::vector<std::shared_ptr<FormField>> Form::GetTerminalFields() const
{
    CPdfForm::TFields fields;
    Check(PdfForm().GetTerminalFields(fields));
    return WrapAll(fields);
}

std::vector<std::shared_ptr<SignatureFormField>> Form::SignatureFields() const
{
    CPdfForm::TFields fields;
    Check(PdfForm().GetFieldsByType(TPdfFieldType::Signature, fields));
    std::vector<std::shared_ptr<SignatureFormField>> result;
    // Built directly and not through Wrap: the query has already limited the type, and the
    // pointers need no cast.
    for (const CPdfAutoReleasePtr<CPdfFormField>& field : fields)
        result.push_back(std::make_shared<SignatureFormField>(*field));
    return result;
}

bool Form::IsEmpty() const
{
    return PdfForm().IsEmpty();
}

// The number has to be a value of TPdfFieldType. The wrapper returned follows the type that the
// new field reports.
std::shared_ptr<FormField> Form::AddFieldOfType(std::int32_t type, const std::u16string& nameTemplate)
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    Check(PdfForm().AddField(TPdfFieldType(type), nameTemplate, field));
    return FormField::Wrap(*field);
}

std::shared_ptr<SignatureFormField> Form::AddInvisibleSignatureField(const std::shared_ptr<Page>& page)
{
    CPdfPage& enginePage = Required(page).PdfPage();
    // Taken from the page's own document, so that the field and the page belong together.
    CPdfForm* form = Required(page->Document()).PdfDocument().Form();
    // Check throws here, so the pointer is not null below.
    if (!form)
        Check(TPdfError::Unexpected);
    CPdfAutoReleasePtr<CPdfFormField> field;
    Check(form->AddInvisibleField(enginePage, TPdfFieldType::Signature, field));
    return std::make_shared<SignatureFormField>(*field);
}

// The wrapper passed in survives the removal; later calls on it meet the errors of a field without
// a form.
void Form::RemoveField(const std::shared_ptr<FormField>& field)
{
    Check(PdfForm().RemoveField(Required(field).PdfFormField()));
}

void Form::LockFields()
{
    Check(PdfForm().LockFields());
}

// Document

std::shared_ptr<PDF::Form> Document::Form()
{
    // Asked first because PdfDocument() throws for a closed document; without an engine document
    // the answer is null.
    if (!m_pDocument)
        return nullptr;
    CPdfForm* form = PdfDocument().Form();
    // Every call makes a new wrapper, so two results for one form are different objects. The
    // wrapper keeps this document alive, which requires that a shared_ptr already owns it.
    return form ? std::make_shared<PDF::Form>(shared_from_this(), *form) : nullptr;
}

void Document::ResetForm(const std::shared_ptr<Action>& action)
{
    // A null action or one of another type does nothing, as the cast then gives null. Engine
    // errors of the reset are dropped too.
    if (const auto reset = std::dynamic_pointer_cast<ActionResetForm>(action))
        PdfIgnore(PdfDocument().ResetForm(static_cast<const CPdfActionResetForm&>(reset->PdfAction())));
}

}  // namespace PDF
