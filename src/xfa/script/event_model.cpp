/*
 * Carries events between the document's form fields and the nodes of the XFA form, and runs the
 * scripts attached to those nodes. MapFormFields comes first: it records which field shows which
 * node, and the later pushes from node to field look there. A committed value goes from the field
 * into its node, then through the calculations and validations of Recalculate, and is finally
 * written to the data. The name and value noted by OnEnter protect the field being typed in and
 * tell Commit whether to run the null test. Failures of form scripts are mostly absorbed in
 * RunScript; fatal ones travel up and make Commit restore the data.
 */
#include "xfa/script/event_model.h"

#include "core/failure_note.h"
#include "document/document.h"
#include "forms/form.h"
#include "forms/text_field.h"
#include "forms/widget_annotation.h"
#include "xfa/form/content.h"
#include "xfa/form/field.h"
#include "xfa/form/form_model.h"
#include "xfa/model/xfa.h"
#include "xfa/picture/locale.h"
#include "xfa/picture/picture_clause.h"

namespace xfa::event {

namespace {

TPdfError NotImplemented(Object&, const ArgumentList&, Value&)
{
    return TPdfError::NotImplemented;
}

// Both names resolve to a method, so a script that calls one gets NotImplemented and not the
// answer for an unknown name.
constexpr TMethod kEventMethods[] = {{"emit", NotImplemented}, {"reset", NotImplemented}};

bool IsFieldOrGroup(const Tree& node)
{
    return node.IsKindOf(form::Field::ClassName) || node.IsKindOf(form::ExclGroup::ClassName);
}

/// Calls `act` with the node as the field or exclusion group that it is; InvalidArgument for another node.
template <class TAct>
TPdfError WithFieldOrGroup(Tree& node, TAct&& act)
{
    if (node.IsKindOf(form::ExclGroup::ClassName))
        return act(static_cast<form::ExclGroup&>(node));
    if (node.IsKindOf(form::Field::ClassName))
        return act(static_cast<form::Field&>(node));
    return TPdfError::InvalidArgument;
}

/// The text, with the escapes that keep it one JavaScript string literal.
TPdfError AppendEscaped(std::string_view text, CPdfAsciiStringBuffer& out)
{
    for (const char c : text) {
        const char* escape = c == '\b'   ? "\\b"
                             : c == '\t' ? "\\t"
                             : c == '\n' ? "\\n"
                             : c == '\f' ? "\\f"
                             : c == '\r' ? "\\r"
                             : c == '"'  ? "\\\""
                             : c == '\\' ? "\\\\"
                                         : nullptr;
        PDF_TRY(escape ? out.Append(escape) : out.Append(std::string_view(&c, 1)));
    }
    return TPdfError::None;
}

/// The text without its line and paragraph separators, which end a JavaScript string literal.
TPdfError AppendEscapedScript(std::string_view text, CPdfAsciiStringBuffer& out)
{
    constexpr std::string_view kSeparators[] = {"\xE2\x80\xA8", "\xE2\x80\xA9"};
    for (size_t start = 0;;) {
        size_t found = std::string_view::npos;
        size_t which = 0;
        for (size_t i = 0; i < 2; ++i) {
            const size_t at = text.find(kSeparators[i], start);
            // A separator that does not occur gives npos, the largest value, so it never wins this
            // comparison.
            if (at < found) {
                found = at;
                which = i;
            }
        }
        // When no separator is left, the count is larger than the rest of the text, and substr
        // cuts it to what remains.
        PDF_TRY(AppendEscaped(text.substr(start, found - start), out));
        if (found == std::string_view::npos)
            return TPdfError::None;
        PDF_TRY(out.Append(which == 0 ? "\\u2028" : "\\u2029"));
        start = found + kSeparators[which].size();
    }
}

/// The validate element's setting as a text; false when it is no string.
bool Setting(Node& validate, std::string_view name, CPdfAsciiStringBuffer& text)
{
    const char* value = validate.GetAttribute(name);
    return value && Succeeded(text.Set(value));
}

TPdfError FullName(CPdfFormField& field, CPdfAsciiStringBuffer& name)
{
    CPdfStringBuffer units;
    PDF_TRY(field.GetFullName(units));
    return ConvertToUTF8(units, name);
}

// One script-visible property and the member that stores it. Exactly one of the three pointers is
// set in a row: GetProperty and SetProperty test `text` and `number` and then use `flag`
// unchecked.
struct TPropertyInfo {
    std::string_view name;
    CPdfAsciiStringBuffer TEventProperties::*text = nullptr;
    int32_t TEventProperties::*number = nullptr;
    bool TEventProperties::*flag = nullptr;
};

using P = TEventProperties;
const TPropertyInfo kProperties[] = {
    {"cancelAction", nullptr, nullptr, &P::cancelAction},
    {"change", &P::change},
    {"commitKey", nullptr, &P::commitKey},
    {"fullText", &P::fullText},
    {"keyDown", nullptr, nullptr, &P::keyDown},
    {"modifier", nullptr, nullptr, &P::modifier},
    {"newContentType", &P::newContentType},
    {"newText", &P::newText},
    {"prevContentType", &P::prevContentType},
    {"prevText", &P::prevText},
    {"reenter", nullptr, nullptr, &P::reenter},
    {"selEnd", nullptr, &P::selEnd},
    {"selStart", nullptr, &P::selStart},
    {"shift", nullptr, nullptr, &P::shift},
    {"soapFaultCode", &P::soapFaultCode},
    {"soapFaultString", &P::soapFaultString},
    {"target", &P::target},
};

const TPropertyInfo* FindProperty(std::string_view name)
{
    for (const TPropertyInfo& info : kProperties) {
        if (info.name == name)
            return &info;
    }
    return nullptr;
}

/// How the console shows a script's value: a node as its class, a property as its value.
TPdfError ConsoleText(const Value& value, CPdfAsciiStringBuffer& text)
{
    // Null is tested first, so an empty result shows as "undefined", while a reference whose
    // object is gone shows as "null".
    if (value.IsNull())
        return text.Set("undefined");
    // A reference without a property name stands for the object itself; one with a name falls
    // through to the value of that property.
    if (value.ValueType() == Value::TType::Reference && value.Property().empty()) {
        const Object* object = value.ObjectPtr();
        if (!object)
            return text.Set("null");
        PDF_TRY(text.Set("[object "));
        PDF_TRY(text.Append(object->GetClassName()));
        return text.Append("]");
    }
    return value.Get(text);
}

// What the console says of a failed script, in place of its code.
TPdfError AppendErrorText(TPdfError error, CPdfAsciiStringBuffer& line)
{
    const std::string_view phrase = PdfErrorPhrase(error);
    return phrase.empty() ? line.AppendFormatted("error %d", int32_t(error)) : line.Append(phrase);
}

/// "FormCalc Error: " and why the interpreter's last run failed, or what the code means when it does not say.
TPdfError FormCalcErrorLine(const fc::Interpreter& interpreter, TPdfError error, CPdfAsciiStringBuffer& line)
{
    // The interpreter's own message wins because it can tell more than the code; the phrase for
    // the code only fills in when there is none.
    PDF_TRY(line.Set("FormCalc Error: "));
    if (!interpreter.ErrorMessage().empty())
        return line.Append(interpreter.ErrorMessage());
    return AppendErrorText(error, line);
}

/// Writes the data into its packet; nothing for a form without one.
TPdfError WriteData(Xfa& root)
{
    const TPdfError written = root.SaveDatasets();
    return written == TPdfError::NotImplemented ? TPdfError::None : written;
}

}  // namespace

TPdfError EventPseudoModel::Create(Xfa& root, CPdfAutoReleasePtr<EventPseudoModel>& result)
{
    // The allocation does not throw, so running out of memory shows as a null pointer and is
    // turned into an error code here.
    result = CPdfAutoReleasePtr<EventPseudoModel>(new (std::nothrow) EventPseudoModel(root));
    return result ? TPdfError::None : TPdfError::NoMemory;
}

THandler EventPseudoModel::FindMethod(std::string_view name) const
{
    const THandler handler = FindIn(kEventMethods, name);
    return handler ? handler : Object::FindMethod(name);
}

// Numbers and flags both reach the script as numbers, a flag as 1 or 0. Names outside the table
// are left to the base class.
TPdfError EventPseudoModel::GetProperty(std::string_view name, Value& value)
{
    const TPropertyInfo* info = FindProperty(name);
    if (!info)
        return Object::GetProperty(name, value);
    if (info->text)
        return value.Set((m_properties.*info->text).View());
    if (info->number)
        return value.Set(double(m_properties.*info->number));
    return value.Set(m_properties.*info->flag ? 1.0 : 0.0);
}

// The row's member pointer picks the conversion: text is taken as the value's string form, and for
// a flag any number other than 0 means true.
TPdfError EventPseudoModel::SetProperty(std::string_view name, const Value& value)
{
    const TPropertyInfo* info = FindProperty(name);
    if (!info)
        return Object::SetProperty(name, value);
    if (info->text)
        return value.Get(m_properties.*info->text);
    if (info->number)
        m_properties.*info->number = PdfSaturate<int32_t>(value.Number());
    else
        m_properties.*info->flag = value.Number() != 0;
    return TPdfError::None;
}

// Resolves the field's full name as an expression below the form. The answer is null when there is
// no form, the name cannot be read or nothing suitable is found. The pointer owns nothing, so a
// caller that goes on to run scripts must retain the node.
Node* EventPseudoModel::FindNode(CPdfFormField& field) const
{
    form::Form* form = m_root.Form();
    CPdfAsciiStringBuffer name;
    if (!form || Failed(FullName(field, name)))
        return nullptr;
    Tree* const node = form->ResolveNode(name);
    return node && node->IsKindOf(Node::ClassName) ? static_cast<Node*>(node) : nullptr;
}

// Rebuilds the map from a node's SOM expression to the full name of its field, and pushes node
// values into the fields on the way. Fields without a node are passed over. On an error the map
// keeps the entries made so far.
TPdfError EventPseudoModel::MapFormFields(TEdits edits)
{
    m_fields.Clear();
    if (!m_root.Form())
        return TPdfError::Unexpected;
    CPdfForm::TFields fields;
    PDF_TRY(m_root.Document().Form()->GetTerminalFields(fields));
    CPdfAsciiStringBuffer expression;
    for (const auto& field : fields) {
        Node* node = FindNode(*field);
        if (!node)
            continue;
        PDF_TRY(node->GetSomExpression(expression));
        // Two fields on one node would make the lookup from node to field ambiguous, so the
        // mapping fails instead of letting the later one win.
        if (m_fields.Contains(expression.View()))
            return TPdfError::Unexpected;
        // The map takes both strings over by move, so each round needs fresh ones; `expression` is
        // copied because it is reused.
        CPdfAsciiStringBuffer key, name;
        PDF_TRY(key.Set(expression));
        PDF_TRY(FullName(*field, name));
        PDF_TRY(m_fields.SetEx(std::move(key), std::move(name)));
        // A value set before the model existed is the user's: it is taken as an edit once the fields are mapped.
        if (!m_root.ShowsFieldValues() || m_root.Document().HoldsValueBeyondXfa(field->Id()) ||
            (edits == TEdits::Kept && field->HoldsValueForXfa()))
            continue;
        // The field is at hand: finding it again by its name would search the whole form once for each field.
        const TPdfError pushed =
            WithFieldOrGroup(*node, [&](auto& element) { return element.UpdateFormField(*field); });
        // A field that cannot be updated does not keep the others from being mapped; only a fatal
        // error ends the loop.
        if (IsFatal(pushed))
            return pushed;
    }
    return TPdfError::None;
}

// Searches by the node's current SOM expression, so a node whose expression has changed since
// MapFormFields is not found under its old key.
TPdfError EventPseudoModel::FindFormFieldName(const Node& node, CPdfAsciiStringBuffer& name) const
{
    CPdfAsciiStringBuffer expression;
    PDF_TRY(node.GetSomExpression(expression));
    const CPdfAsciiStringBuffer* found = m_fields.Find(expression.View());
    return found ? name.Set(*found) : TPdfError::NotFound;
}

// A node without a mapped field is no error: the answer is None with a null `field`, so callers
// must test the pointer as well. With TEntered::Skip the field noted by OnEnter is treated the
// same way.
TPdfError EventPseudoModel::FieldOf(Node& node, CPdfAutoReleasePtr<CPdfFormField>& field, TEntered entered) const
{
    field = nullptr;
    CPdfAsciiStringBuffer name;
    const TPdfError found = FindFormFieldName(node, name);
    if (found == TPdfError::NotFound)
        return TPdfError::None;
    PDF_TRY(found);
    CPdfStringBuffer units;
    PDF_TRY(units.SetUtf8String(name));
    if (entered == TEntered::Skip && units == m_enteredName)
        return TPdfError::None;
    return m_root.Document().Form()->GetField(units, field);
}

TPdfError EventPseudoModel::UpdateFormField(Node& node)
{
    // What the user is typing is not overwritten.
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOf(node, field, TEntered::Skip));
    if (!field)
        return TPdfError::None;
    return WithFieldOrGroup(node, [&](auto& element) { return element.UpdateFormField(*field); });
}

// Only the access values readOnly and open are passed on, as setting and clearing the field's
// read-only flag. Any other property or value leaves the field alone. The field being typed in is
// not skipped here.
TPdfError EventPseudoModel::UpdateFormFieldAccess(Node& node, std::string_view property, std::string_view value)
{
    if (property != "access" || (value != "readOnly" && value != "open"))
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOf(node, field));
    if (!field)
        return TPdfError::None;
    // Must live until SetFlags has returned, since the flag is changed on behalf of the XFA form.
    const CPdfXfaWriteScope writing;
    return field->SetFlags(CPdfFormField::kReadOnly, value == "readOnly" ? CPdfFormField::kReadOnly : 0);
}

// Notes which field has the focus and what it held on entry, for FieldOf and Commit.
TPdfError EventPseudoModel::OnEnter(CPdfWidgetAnnotation& widget)
{
    // Both are cleared first, so that a widget without a field, or a failure below, leaves no
    // details of the field entered before.
    m_enteredName.Clear();
    m_enteredValue.Clear();
    const CPdfAutoReleasePtr<CPdfFormField> field = widget.GetField();
    if (!field)
        return TPdfError::None;
    PDF_TRY(field->GetFullName(m_enteredName));
    // The name is already stored at this point, so a field of another type is still protected as
    // the entered one, with an empty entry value.
    if (field->Type() != CPdfFormField::TType::Text)
        return TPdfError::NotImplemented;
    return static_cast<CPdfTextFormField&>(*field).GetValue(m_enteredValue);
}

// The value is committed before the exit scripts run, so they see the new value and the results of
// the calculations. If the commit fails, they do not run.
TPdfError EventPseudoModel::OnExit(CPdfWidgetAnnotation& widget)
{
    const CPdfAutoReleasePtr<CPdfFormField> field = widget.GetField();
    Node* node = field ? FindNode(*field) : nullptr;
    if (!node)
        return TPdfError::None;
    // Scripts can change the form tree; this reference keeps the node alive until its events are
    // done.
    const CPdfAutoReleasePtr<Node> keep = PdfRetain(node);
    PDF_TRY(Commit(*field));
    return RunEventScripts(*node, "exit");
}

TPdfError EventPseudoModel::OnMouseUp(CPdfWidgetAnnotation& widget)
{
    const CPdfAutoReleasePtr<CPdfFormField> field = widget.GetField();
    Node* node = field ? FindNode(*field) : nullptr;
    if (!node)
        return TPdfError::None;
    const CPdfAutoReleasePtr<Node> keep = PdfRetain(node);
    // One release of the button stands for three activities, run in this order. An error from one
    // keeps the later ones from running.
    for (const std::string_view activity : {"mouseUp", "click", "change"})
        PDF_TRY(RunEventScripts(*node, activity));
    return TPdfError::None;
}

// Commits the fields in the order given and skips null entries. The first failure ends the loop,
// so the fields after it stay uncommitted.
TPdfError EventPseudoModel::OnValueChanged(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields)
{
    for (const auto& field : fields) {
        if (field)
            PDF_TRY(Commit(*field));
    }
    return TPdfError::None;
}

// Takes a changed value from the field into its node, recalculates and writes the data. If scripts
// end fatally, the user's value is kept, their effects are undone, and the fatal error is still
// returned.
TPdfError EventPseudoModel::Commit(CPdfFormField& field)
{
    // False means the field has no new value for the form, so leaving it untouched runs no
    // calculation and no validation.
    if (!field.TakeValueForXfa())
        return TPdfError::None;
    CPdfStringBuffer name;
    PDF_TRY(field.GetFullName(name));
    // Leaving an empty field that one merely passed through raises no null-test message.
    const bool nullTest = !(name == m_enteredName && m_enteredValue.IsEmpty());
    Node* node = FindNode(field);
    if (!node)
        return TPdfError::None;
    if (!IsFieldOrGroup(*node))
        return TPdfError::Unexpected;
    const CPdfAutoReleasePtr<Node> keep = PdfRetain(node);
    // The saved form state no longer describes the form.
    if (m_root.AdobeForm() && m_root.CanSaveWritableForm())
        m_root.SetCanSaveWritableForm(false);
    // The node takes the value first and then pushes it back, so the field shows the node's
    // version of what was typed.
    PDF_TRY(WithFieldOrGroup(*node, [&](auto& element) {
        PDF_TRY(element.UpdateFromFormField(field));
        return element.UpdateFormField(field);
    }));
    // Read before any script runs: a calculation may overwrite rawValue, and this copy is what the
    // recovery below puts back.
    Value committed;
    PDF_TRY(node->GetProperty("rawValue", committed));
    const TPdfError recalculated = Recalculate(*node, nullTest);
    if (IsFatal(recalculated)) {
        // Scripts stopped, or out of memory: what they did goes, back to the data as it was last written, and the
        // value that the user committed stays.
        PDF_TRY(m_root.DiscardUnwrittenData());
        PDF_TRY(WithFieldOrGroup(*node, [&](auto& element) {
            PDF_TRY(element.SetValue(committed));
            return element.UpdateFormField(field);  // The push skips the field that has the focus.
        }));
        PDF_TRY(WriteData(m_root));
    }
    return recalculated;
}

// The map holds expressions and not pointers, so each node is looked up afresh, and one that no
// longer exists is skipped.
TPdfError EventPseudoModel::OnResetData()
{
    for (const auto& [expression, name] : m_fields) {
        Tree* node = m_root.ResolveNode(expression);
        if (node && IsFieldOrGroup(*node))
            PDF_TRY(WithFieldOrGroup(*node, [](auto& element) { return element.ResetData(); }));
    }
    return TPdfError::None;
}

// Runs a script from the console and writes its outcome there. An empty content type means
// FormCalc. Unlike RunScript, it returns the error of a failed FormCalc script after reporting it.
TPdfError EventPseudoModel::OnExec(std::string_view script, std::string_view contentType)
{
    ICallback* callback = m_root.Callback();
    if (!callback)
        return TPdfError::Unsupported;
    // With no entered field noted, FieldOf skips none, so changes made by the script also reach
    // the field that had the focus.
    m_enteredName.Clear();
    const bool formCalc = contentType.empty() || contentType == "application/x-formcalc";
    if (!formCalc && contentType != "application/javascript")
        return TPdfError::Unsupported;
    Value result;
    const TPdfError error =
        formCalc ? m_root.EvaluateFormCalc(nullptr, script, result) : callback->EvaluateJS(script, result);
    // A stopped run says which limit stopped it where the event ends, and JavaScript writes its own errors.
    if (IsFatal(error) || (Failed(error) && !formCalc))
        return error;
    CPdfAsciiStringBuffer line;
    if (Failed(error)) {
        PDF_TRY(FormCalcErrorLine(m_root.Interpreter(), error, line));
    } else if (!formCalc && result.IsNull()) {
        // Only JavaScript is silent about an undefined result. A FormCalc null goes on to
        // ConsoleText and is shown as "undefined".
        return TPdfError::None;  // An undefined value.
    } else {
        PDF_TRY(ConsoleText(result, line));
    }
    PDF_TRY(callback->ConsoleWrite(line));
    return error;
}

// Runs one script of a node by its content type, where an empty type means FormCalc. A failure
// that is not fatal, like an unknown type, gives the result 0 and no error. For a script test 0
// means failed, so a validation script that breaks off is reported like one that says no.
TPdfError EventPseudoModel::RunScript(Node& node, Node& script, Value& result)
{
    CPdfAsciiStringBuffer contentType;
    PDF_TRY(script.GetAttribute("contentType", contentType));
    TPdfError error = TPdfError::None;
    if (contentType == std::string_view("application/x-javascript")) {
        ICallback* callback = m_root.Callback();
        CPdfAsciiStringBuffer expression, wrapped;
        PDF_TRY(node.GetSomExpression(expression));
        // JavaScript is sent as a call of evaluate on the node, with the whole script as a string
        // literal. The script x = "a" is sent as evaluate("x = \"a\""), and reading the literal
        // gives the original text back.
        PDF_TRY(wrapped.Set("xfa.resolveNode(\"$"));
        PDF_TRY(AppendEscaped(expression, wrapped));
        PDF_TRY(wrapped.Append("\").evaluate(\""));
        PDF_TRY(AppendEscapedScript(script.Text(), wrapped));
        PDF_TRY(wrapped.Append("\");"));
        error = callback ? callback->EvaluateJS(wrapped, result) : TPdfError::Unsupported;
    } else if (contentType.IsEmpty() || contentType == std::string_view("application/x-formcalc")) {
        // The text may be changed by the script it holds.
        CPdfAsciiStringBuffer text;
        PDF_TRY(text.Set(script.Text()));
        error = m_root.EvaluateFormCalc(&node, text, result);
        // The event goes on, as it does after a JavaScript error, and the console says what went wrong.
        ICallback* callback = m_root.Callback();
        if (Failed(error) && !IsFatal(error) && callback) {
            CPdfAsciiStringBuffer line;
            PDF_TRY(FormCalcErrorLine(m_root.Interpreter(), error, line));
            PDF_TRY(callback->ConsoleWrite(line));
        }
    } else {
        return result.Set(0.0);
    }
    // Only these end a caller's work; every other failure of a form script is absorbed.
    if (IsFatal(error))
        return error;
    return Failed(error) ? result.Set(0.0) : TPdfError::None;
}

// Runs the scripts of the node's event children that match the activity, in document order. An
// event without an activity counts as click.
TPdfError EventPseudoModel::RunEventScripts(Node& node, std::string_view activity)
{
    // The length is read again in each round because a script that has just run may have added or
    // removed children.
    for (size_t i = 0; i < node.Nodes().Length(); ++i) {
        auto* event = static_cast<Node*>(node.Nodes().Item(i));
        if (!event->IsKindOf(form::Event::ClassName))
            continue;
        CPdfAsciiStringBuffer name;
        PDF_TRY(event->GetAttribute("activity", name));
        if ((name.IsEmpty() ? std::string_view("click") : name.View()) != activity)
            continue;
        Node* script = event->FindChildOfKind(form::Script::ClassName);
        if (!script)
            return TPdfError::None;
        Value scratch;
        PDF_TRY(RunScript(node, *script, scratch));
    }
    return TPdfError::None;
}

// Runs the calculations of the node and of the subforms around it, innermost first, then validates
// and writes the data. For a field in subform B inside subform A the order is field, B, A. A
// parent that is no subform ends the climb.
TPdfError EventPseudoModel::Recalculate(Node& node, bool nullTest)
{
    for (Node* level = &node; level;) {
        Node* calculate = level->FindChildOfKind(form::Calculate::ClassName);
        Node* script = calculate ? calculate->FindChildOfKind(form::Script::ClassName) : nullptr;
        const char* override = calculate ? calculate->GetAttribute("override") : nullptr;
        // Only the value "disabled" holds the script back; a missing override attribute lets it
        // run.
        if (script && !(override && std::string_view(override) == "disabled")) {
            Value scratch;
            PDF_TRY(RunScript(*level, *script, scratch));
        }
        Tree* parent = level->Parent();
        level = parent && parent->IsKindOf(form::Subform::ClassName) ? static_cast<Node*>(parent) : nullptr;
    }
    // A second pass, and not part of the first, so that validation sees the values after all
    // calculations are done.
    for (Node* level = &node; level;) {
        Node* validate = level->FindChildOfKind(form::Validate::ClassName);
        // Validate casts its node to a field to read the value, so this class test must stay in
        // front of the call.
        if (validate && level->IsKindOf(form::Field::ClassName))
            PDF_TRY(Validate(*level, *validate, nullTest));
        Tree* parent = level->Parent();
        level = parent && parent->IsKindOf(form::Subform::ClassName) ? static_cast<Node*>(parent) : nullptr;
    }
    // The commit's state holds its data, for an export, an undo or a save to find.
    return WriteData(m_root);
}

// Runs the null, format and script tests in that order and stops at the first that fails, so one
// call reports at most one failure. A failed test is a message and no error; an error is returned
// only when a test cannot be carried out.
TPdfError EventPseudoModel::Validate(Node& node, Node& validate, bool nullTest)
{
    using TFail = ICallback::TFailType;
    using TCheck = ICallback::TCheckTestType;
    // Shared by the three settings. A missing attribute leaves the text of the one read before, so
    // `mode` may be read only where Setting has answered true.
    CPdfAsciiStringBuffer mode;
    if (nullTest && Setting(validate, "nullTest", mode) &&
        (mode == std::string_view("error") || mode == std::string_view("warning"))) {
        Value value;
        PDF_TRY(node.GetProperty("rawValue", value));
        CPdfAsciiStringBuffer text;
        // Only an empty string fails; a value of another type, such as the number 0, passes.
        if (value.ValueType() == Value::TType::String && Succeeded(value.Get(text)) && text.IsEmpty())
            return Report(node, validate, TCheck::Null, TFail::Error, true);
    }

    const bool formatSet = Setting(validate, "formatTest", mode);
    if (!(formatSet && mode == std::string_view("disabled"))) {
        // Without a formatTest setting the test still runs, and a failure is a warning. The script
        // test below is the opposite: without its setting a failure is an error.
        const TFail fail = formatSet && mode == std::string_view("error") ? TFail::Error : TFail::Warning;
        if (const Node* picture = validate.FindChildOfKind(form::Picture::ClassName)) {
            // An interpreter without a locale set gets one made for this test alone, so the
            // picture can still be read. A malformed picture returns its error here, before the
            // script test.
            CPdfAutoReleasePtr<locale::LocaleSet> localeSet = PdfRetain(m_root.Interpreter().GetLocaleSet());
            if (!localeSet)
                PDF_TRY(locale::LocaleSet::Create(nullptr, localeSet));
            CPdfAutoReleasePtr<pc::PictureClause> clause;
            PDF_TRY(pc::PictureClause::Create(picture->Text(), localeSet, clause));
            CPdfAsciiStringBuffer text, formatted;
            PDF_TRY(static_cast<form::Field&>(node).ValueText(text));
            // Empty text is left to the null test. For the rest, the value is valid when the
            // picture can format it; the formatted text itself is not used.
            if (!text.IsEmpty() && Failed(clause->Format(text, formatted)))
                return Report(node, validate, TCheck::Format, fail, false);
        }
    }

    const bool scriptSet = Setting(validate, "scriptTest", mode);
    if (scriptSet && mode == std::string_view("disabled"))
        return TPdfError::None;
    Node* script = validate.FindChildOfKind(form::Script::ClassName);
    if (!script)
        return TPdfError::None;
    Value result;
    PDF_TRY(RunScript(node, *script, result));
    // Any number other than 0 passes. The default of 0 for scripts that could not run therefore
    // leads to a report.
    if (result.Number() != 0)
        return TPdfError::None;
    const TFail fail = !scriptSet || mode == std::string_view("error") ? TFail::Error : TFail::Warning;
    return Report(node, validate, TCheck::Script, fail, false);
}

// Tells the callback about a failed test. Without a callback nothing happens, and the answer is
// still None, so a failed validation does not stop the commit.
TPdfError EventPseudoModel::Report(Node& node, Node& validate, ICallback::TCheckTestType check,
                                   ICallback::TFailType fail, bool quietWithoutMessage)
{
    const Node* message = validate.FindChildOfKind(form::Message::ClassName);
    // The null test sets this flag: an empty field whose validate element has no message is passed
    // over, while the other tests report even without one.
    if (!message && quietWithoutMessage)
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfFormField> field;
    PDF_TRY(FieldOf(node, field));
    // Indexed by the test's enumerator, so the order must follow the values of TCheckTestType.
    // Each name is also that of the message's child holding the text for the test.
    constexpr std::string_view kTests[] = {"nullTest", "formatTest", "scriptTest"};
    const Node* text = message ? message->FindChild(kTests[int32_t(check)], 0) : nullptr;
    std::string_view content;
    if (text && text->IsKindOf(xfa::Text::ClassName))
        content = text->Text();
    ICallback* callback = m_root.Callback();
    // The field may be null for an unmapped node. A null text means that no message was given for
    // this test, while a child of another class arrives as an empty text. What the callback
    // returns is ignored.
    if (callback)
        PdfIgnore(callback->ValidationMessage(check, fail, field.Ptr(), text ? &content : nullptr));
    return TPdfError::None;
}

}  // namespace xfa::event
