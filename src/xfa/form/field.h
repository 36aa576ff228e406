#pragma once

// The containers that take part in binding: fields, exclusion groups and subforms. A field holds the value that
// scripts read as "rawValue" and the text that its widgets show. A change of the value travels outwards: into the
// data value that the binder gave it, or, without data, into its counterpart of the saved form state (which makes
// the writable form unsavable as it stands); and then into the AcroForm field that shows it. A change of a bound data
// value made by anyone else comes back to the field as a notification. A password, which a password edit or an
// AcroForm password field makes of the value, is held for the session: no packet, working copy or saved file keeps it,
// and undo and redo leave it as it was typed.
//
//   <field name="qty"><ui><numericEdit/></ui><format><picture>num{z9}</picture></format>
//     <value><integer>1</integer></value></field>
//
// An exclusion group is one AcroForm radio field; it keeps the selected value and binds to one data value. A
// subform binds to a data group, under which its fields find their data.

#include "xfa/data/data_model.h"
#include "xfa/form/elements.h"

class CPdfFormField;

namespace xfa {
class Xfa;
}

namespace xfa::pc {
class PictureClause;
}

namespace xfa::form {

class Items;

/// The root of the node's model when that is the form or the saved form state of an XFA root; else null.
Xfa* PdfRootOf(const Node& node);

class Field final : public TElement<"field", Container>, public data::DataValue::IObserver {
public:
    using TElement::TElement;
    ~Field() override;

    /// Every field starts with a default bind element.
    TPdfError Init(const char* name, const char* nameSpace) override;
    TPdfError OnLoaded() override { return ComputeValue(); }
    /// The value element.
    bool IsOneOfChild(const Tree& child) const override { return child.IsKindOf("value"); }
    bool IsProperty(const Tree& child) const override;
    /// "rawValue" and "{default}" (null leaves the value as the caller passed it), "formattedValue", "boundTo".
    TPdfError GetProperty(std::string_view name, fc::Value& value) override;
    /// "rawValue" and "{default}": a number as its "%f" text, a string as it is, anything else ignored; then
    /// propagated and shown. "access" is mirrored into the AcroForm read-only flag, not stored.
    TPdfError SetProperty(std::string_view name, const fc::Value& value) override;
    /// Refreshes the AcroForm field unless the change came from this field.
    TPdfError OnValueChanged(Node* source, data::DataValue& value) override;

    /// A data value (observed, and its text taken as the value) or a data group (held only); else InvalidArgument.
    TPdfError BindData(Node& data);
    /// Lets the data and the bindItems nodes go; the value stays.
    void UnbindData();
    Node* BoundData() const { return m_boundData.Ptr(); }
    data::DataValue* BoundValue() const;
    data::DataGroup* BoundGroup() const;
    /// Takes the saved "rawValue" when it is a string.
    TPdfError SetSavedState(Field& field);
    /// The data values that the field's bindItems resolved.
    TPdfError SetBindItemsNodes(const TNodeList& nodes);
    const CPdfVector<TNodePtr>& BindItemsNodes() const { return m_bindItems; }
    /// Its ui widget is a multiple-selection choice list.
    bool IsMultiSelectList() const;

    /// Whether the value is a password: its ui widget is a password edit, or an AcroForm password field shows it. The
    /// data that it is bound to then holds the value for the session alone.
    bool IsSecret() const;
    /// An AcroForm password field shows the field.
    void KeepSecret();
    /// Binding again read data that kept no secret: the value that the session held stays, in the field and its data.
    TPdfError KeepSecretBeside(std::string_view text);

    /// The value from the template: the text of a text, integer or date content, else null.
    TPdfError ComputeValue();
    /// The template's text content becomes the value and the formatted value.
    TPdfError ResetData();
    /// Into the bound data value, the lines of a bound list group, or the saved form state.
    TPdfError PropagateToData(bool rich);
    /// Has the event model push the field into its AcroForm field.
    TPdfError RefreshFormField();

    const fc::Value& RawValue() const { return m_value; }
    /// The value, propagated and pushed into the AcroForm field.
    TPdfError SetValue(const fc::Value& value) { return Commit(value); }
    /// The value as UTF-8 when it is a string or a number; otherwise the text is left as it was.
    TPdfError ValueText(CPdfAsciiStringBuffer& text) const;
    std::string_view FormattedValue() const { return m_formattedValue; }

    /// The value into the AcroForm field, and back, by the AcroForm field's kind. NotImplemented for a kind that
    /// is neither button, text nor choice.
    TPdfError UpdateFormField(CPdfFormField& field);
    TPdfError UpdateFromFormField(CPdfFormField& field);

private:
    TPdfError SetRawValue(const fc::Value& value);
    bool HasSourceText() const;
    TPdfError SourceText(CPdfAsciiStringBuffer& text) const;
    Items* FindItems(bool save) const;
    bool IsRich() const;
    /// Null when there is no such picture.
    TPdfError EditPicture(CPdfAutoReleasePtr<pc::PictureClause>& picture) const;
    TPdfError DisplayPicture(CPdfAutoReleasePtr<pc::PictureClause>& picture) const;
    TPdfError PictureOf(const Node* picture, CPdfAutoReleasePtr<pc::PictureClause>& result) const;
    TPdfError DateTimePicture(std::string_view style, CPdfAutoReleasePtr<pc::PictureClause>& result) const;
    TPdfError Reformat(std::string_view text);

    TPdfError PushButton(CPdfFormField& field);
    TPdfError PullButton(CPdfFormField& field);
    TPdfError PushText(CPdfFormField& field);
    TPdfError PullText(CPdfFormField& field);
    TPdfError PushChoice(CPdfFormField& field);
    TPdfError PullChoice(CPdfFormField& field);
    TPdfError Commit(const fc::Value& value);

    fc::Value m_value;
    CPdfAsciiStringBuffer m_formattedValue;
    TNodePtr m_boundData;
    CPdfAutoReleasePtr<Field> m_savedState;
    CPdfVector<TNodePtr> m_bindItems;
    bool m_secret = false;
};

class Subform final : public TElement<"subform", Container> {
public:
    using TElement::TElement;

    bool IsProperty(const Tree& child) const override
    {
        return PdfIsClassIn(child, {"bind", "pageSet", "calculate", "validate"});
    }
    /// "boundTo": the expression of the bound group, or null.
    TPdfError GetProperty(std::string_view name, fc::Value& value) override;

    void BindData(data::DataGroup& group) { m_boundData = PdfRetain(&group); }
    void UnbindData() { m_boundData = nullptr; }
    data::DataGroup* BoundData() const { return m_boundData.Ptr(); }

private:
    CPdfAutoReleasePtr<data::DataGroup> m_boundData;
};

/// No container: it is always named in SOM expressions, and its fields are ordinary children.
class ExclGroup final : public TElement<"exclGroup">, public data::DataValue::IObserver {
public:
    using TElement::TElement;
    ~ExclGroup() override;

    TPdfError Init(const char* name, const char* nameSpace) override;
    bool IsProperty(const Tree& child) const override
    {
        return PdfIsClassIn(child, {"bind", "ui", "calculate", "validate"});
    }
    /// "rawValue" only stores the text of a string or number: nothing is propagated or shown.
    TPdfError SetProperty(std::string_view name, const fc::Value& value) override;
    TPdfError WriteContent(CPdfAsciiStringBuffer& out, bool flag) const override;
    /// A group is not refreshed by others' changes of its data.
    TPdfError OnValueChanged(Node*, data::DataValue&) override { return TPdfError::None; }

    TPdfError BindData(data::DataValue& value);
    void UnbindData();
    data::DataValue* BoundData() const { return m_boundData.Ptr(); }
    void SetSavedState(ExclGroup& group) { m_savedState = PdfRetain(&group); }

    const fc::Value& RawValue() const { return m_value; }
    /// The value, propagated and pushed into the AcroForm field.
    TPdfError SetValue(const fc::Value& value);
    TPdfError PropagateToData();
    /// The group element's own text becomes the value.
    TPdfError ResetData();

    /// The radio-button push and pull; Unexpected for a field that is no radio button.
    TPdfError UpdateFormField(CPdfFormField& field);
    TPdfError UpdateFromFormField(CPdfFormField& field);

private:
    TPdfError Refresh();

    CPdfAutoReleasePtr<data::DataValue> m_boundData;
    CPdfAutoReleasePtr<ExclGroup> m_savedState;
    fc::Value m_value;
};

}  // namespace xfa::form
