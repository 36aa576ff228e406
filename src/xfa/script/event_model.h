#pragma once

// The script object "event", and the link between an XFA form and the AcroForm fields through which the user sees
// and edits it. After binding, each terminal AcroForm field whose full name, read as a SOM expression from the form
// model (form1[0].page1[0].name[0]), finds a field or exclusion group is mapped to that node's canonical expression.
// Values then travel both ways: a changed XFA value is pushed into its AcroForm field, unless that field has the
// focus, and a committed AcroForm field is pulled into the XFA side, recalculated and validated, and the data packet
// is written back into the document.
//
// The event properties that scripts read ("change", "newText", "shift"...) are only stored and answered.
// Everything here runs on the thread of the document's XFA events.

#include "core/strings/string_buffer.h"
#include "xfa/model/xfa.h"

#include <span>

class CPdfFormField;
class CPdfWidgetAnnotation;

namespace xfa::event {

/// What event scripts read of the event that runs them.
struct TEventProperties {
    CPdfAsciiStringBuffer change, fullText, newContentType, newText, prevContentType, prevText, soapFaultCode,
        soapFaultString, target;
    int32_t commitKey = 0, selStart = 0, selEnd = 0;
    bool cancelAction = false, keyDown = true, reenter = false, shift = true, modifier = true;
};

/// Whether the values of AcroForm fields that changed since the form last took them stay as they are.
enum class TEdits { Replaced, Kept };

class EventPseudoModel final : public Object {
public:
    static constexpr const char* ClassName = "eventPseudoModel";

    static TPdfError Create(Xfa& root, CPdfAutoReleasePtr<EventPseudoModel>& result);

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Object::IsKindOf(className);
    }
    TPdfError GetProperty(std::string_view name, Value& value) override;
    TPdfError SetProperty(std::string_view name, const Value& value) override;

    /// Maps the document's terminal fields to the form's nodes and pushes each node found into its field, unless
    /// the root keeps the fields' values or the field holds a value that waits for the model to take it: one set
    /// before the model existed, or, with kept edits, any that changed since the form last took it. Unexpected
    /// without a form model, and when two AcroForm fields name one node (those after it stay unmapped).
    TPdfError MapFormFields(TEdits edits = TEdits::Replaced);
    /// Pushes a field or exclusion group into its AcroForm field; nothing for an unmapped node or the focused
    /// field, InvalidArgument for another kind of node.
    TPdfError UpdateFormField(Node& node);
    /// "readOnly" sets and "open" clears the AcroForm field's read-only flag; anything else changes nothing.
    TPdfError UpdateFormFieldAccess(Node& node, std::string_view property, std::string_view value);
    /// NotFound for an unmapped node.
    TPdfError FindFormFieldName(const Node& node, CPdfAsciiStringBuffer& name) const;
    /// The node for the AcroForm field, without an added reference; null when there is none. Steps, when given,
    /// keep what the search learns of the form for the next call.
    Node* FindNode(CPdfFormField& field) const;

    /// A widget gains the focus: its field becomes the entered field. NotImplemented for a field that is no text.
    TPdfError OnEnter(CPdfWidgetAnnotation& widget);
    /// A widget loses the focus: its field is committed and the node's "exit" scripts run. A commit whose
    /// calculations or checks are stopped, or run out of memory, loses what they did, back to the data as it was last
    /// written, and keeps the value that the user committed.
    TPdfError OnExit(CPdfWidgetAnnotation& widget);
    /// The node's "mouseUp", "click" and "change" scripts.
    TPdfError OnMouseUp(CPdfWidgetAnnotation& widget);
    /// Commits each field whose value changed since the form last took it.
    TPdfError OnValueChanged(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields);
    /// Resets every mapped field and exclusion group from its template.
    TPdfError OnResetData();
    /// Runs console text with the root as "this" and writes its outcome to the console: FormCalc without a content
    /// type or with "application/x-formcalc", JavaScript with "application/javascript", Unsupported otherwise. Values
    /// pushed meanwhile reach every AcroForm field, the focused one too.
    TPdfError OnExec(std::string_view script, std::string_view contentType);

    /// Runs a script element with the node as "this": FormCalc here, JavaScript through the host. Only NoMemory
    /// and Canceled leave a run; any other failure makes the result 0, and a FormCalc one writes "FormCalc Error: "
    /// and the interpreter's message to the console.
    TPdfError RunScript(Node& node, Node& script, Value& result);
    /// The scripts of the node's events of the activity ("click" for an event without one).
    TPdfError RunEventScripts(Node& node, std::string_view activity);
    /// Runs the calculations of the node and its enclosing subforms, validates them, and writes the data back.
    TPdfError Recalculate(Node& node, bool nullTest);

private:
    explicit EventPseudoModel(Xfa& root) : m_root(root) {}

    THandler FindMethod(std::string_view name) const override;
    TPdfError Commit(CPdfFormField& field);
    enum class TEntered { Include, Skip };
    /// The AcroForm field that shows the node; null for an unmapped node, and with Skip for the entered field.
    TPdfError FieldOf(Node& node, CPdfAutoReleasePtr<CPdfFormField>& field, TEntered entered = TEntered::Include) const;
    TPdfError Validate(Node& node, Node& validate, bool nullTest);
    /// Tells the host of a failed test. A null test without a message element is not reported.
    TPdfError Report(Node& node, Node& validate, ICallback::TCheckTestType check, ICallback::TFailType fail,
                     bool quietWithoutMessage);

    Xfa& m_root;
    CPdfMap<CPdfAsciiStringBuffer, CPdfAsciiStringBuffer> m_fields;  ///< Expression to AcroForm full name.
    CPdfStringBuffer m_enteredName;
    CPdfStringBuffer m_enteredValue;

    TEventProperties m_properties;
};

}  // namespace xfa::event
