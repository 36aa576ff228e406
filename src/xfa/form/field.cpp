/*
 * Carries a value between a form node, its bound data, the saved form state and the AcroForm field
 * that shows it. A script's write to a field enters through SetRawValue and Commit, which stores
 * the value, propagates it and then refreshes the AcroForm field. A write to the data by others
 * comes in through OnValueChanged, which stores and refreshes but does not propagate. Nodes pass
 * themselves as the source of what they write, so that a field can tell its own change from
 * another's. Binding registers the node as an observer, and that registration has to go before the
 * binding does.
 */
#include "xfa/form/field.h"

#include "core/trace.h"
#include "richtext/xml_text.h"
#include "xfa/form/content.h"
#include "xfa/form/form_model.h"
#include "xfa/model/xfa.h"
#include "xfa/script/event_model.h"

namespace xfa::form {

namespace {

// The node must already belong to a model, since the model creates the bind. A bind added later
// replaces this one, because bind is a property child.
TPdfError AddDefaultBind(Node& node)
{
    TNodePtr bind;
    PDF_TRY(node.GetModel()->CreateNode(Bind::ClassName, nullptr, nullptr, bind));
    return Node::AddChild(node, bind, nullptr);
}

void TraceUnbound(const Node& node)
{
    CPdfAsciiStringBuffer text;
    // Only the name goes into the trace, as the value may be a password. When the text cannot be
    // built, the trace is skipped and the caller goes on.
    if (Succeeded(text.Set("[XFA] The value of an unbound field stays in the form: ")) &&
        Succeeded(text.Append(node.Name())) && Succeeded(text.Append("\n")))
        PdfTrace(text);
}

/// A field or group without data keeps its value in the saved form state, and the form as it was saved no longer
/// holds.
template <typename Container>
TPdfError KeepInSavedState(Container& node, Container* savedState, const fc::Value& value)
{
    // The counterpart lies in the saved form state, where setting "rawValue" stores the value
    // without propagating it again. Without a counterpart the form still loses its savable mark
    // below.
    if (savedState)
        PDF_TRY(savedState->SetProperty("rawValue", value));
    Xfa* root = PdfRootOf(node);
    if (!root)
        return TPdfError::Unexpected;
    return root->ClearCanSaveWritableForm();
}

TPdfError PushToFormField(Node& node)
{
    Xfa* root = PdfRootOf(node);
    if (!root || !root->Event())
        return TPdfError::Unexpected;
    return root->Event()->UpdateFormField(node);
}

/// Writes the value's text into the data value: null is empty; a value of another kind writes nothing.
TPdfError WriteData(data::DataValue& data, Node* source, const fc::Value& value, bool rich = false)
{
    if (value.ValueType() != fc::Value::TType::String && value.ValueType() != fc::Value::TType::Number &&
        !value.IsNull())
        return TPdfError::None;
    CPdfAsciiStringBuffer text;
    PDF_TRY(value.Get(text));
    return data.SetValue(source, text, rich);
}

/// The expression of the bound data node, or null.
TPdfError BoundTo(const Node* data, fc::Value& value)
{
    // Cleared first, so that an unbound node answers null and not what the caller passed in.
    value.Clear();
    if (!data)
        return TPdfError::None;
    CPdfAsciiStringBuffer expression;
    PDF_TRY(data->GetSomExpression(expression));
    return value.Set(expression.View());
}

}  // namespace

Xfa* PdfRootOf(const Node& node)
{
    Model* model = node.GetModel();
    if (!model || !(model->IsKindOf("form") || model->IsKindOf("adobeForm")))
        return nullptr;
    // A model has the XFA root as its own model. One without such an owner gives null, which the
    // callers here turn into Unexpected.
    Model* owner = model->GetModel();
    return owner && owner->IsKindOf(Xfa::ClassName) ? static_cast<Xfa*>(owner) : nullptr;
}

// Field

Field::~Field()
{
    // The data value can outlive the field and would go on notifying a destroyed observer.
    if (data::DataValue* value = BoundValue())
        value->RemoveObserver(*this);
}

TPdfError Field::Init(const char* name, const char* nameSpace)
{
    PDF_TRY(Node::Init(name, nameSpace));
    return AddDefaultBind(*this);
}

bool Field::IsProperty(const Tree& child) const
{
    return PdfIsClassIn(child, {"bind", "ui", "validate", "calculate", "format"}) || IsOneOfChild(child);
}

data::DataValue* Field::BoundValue() const
{
    // The class test makes the cast valid. A field bound to a group gets null here, and so has no
    // registration to remove.
    return m_boundData && m_boundData->IsKindOf(data::DataValue::ClassName)
               ? static_cast<data::DataValue*>(m_boundData.Ptr())
               : nullptr;
}

data::DataGroup* Field::BoundGroup() const
{
    return m_boundData && m_boundData->IsKindOf(data::DataGroup::ClassName)
               ? static_cast<data::DataGroup*>(m_boundData.Ptr())
               : nullptr;
}

bool Field::IsMultiSelectList() const
{
    const Node* ui = UiChild();
    const Tree* widget = ui ? ui->OneOfChild() : nullptr;
    return widget && widget->IsKindOf(ChoiceList::ClassName) && static_cast<const ChoiceList*>(widget)->IsMultiSelect();
}

bool Field::IsSecret() const
{
    const Node* ui = UiChild();
    return m_secret || (ui && ui->FindChildOfKind(PasswordEdit::ClassName));
}

void Field::KeepSecret()
{
    m_secret = true;
    // Without a bound value only the flag is kept; BindData passes the secrecy on to a data value
    // bound later.
    if (data::DataValue* value = BoundValue())
        value->KeepSecret();
}

TPdfError Field::KeepSecretBeside(std::string_view text)
{
    data::DataValue* data = BoundValue();
    // Data that already has a text wins; only an empty data value gets the held password back.
    if (!data || !data->Value().empty())
        return TPdfError::None;
    PDF_TRY(data->RestoreSecret(text));
    // Set directly, because Commit would write the data a second time.
    return m_value.Set(text);
}

TPdfError Field::GetProperty(std::string_view name, fc::Value& value)
{
    if (name == "rawValue" || name == "{default}")
        return m_value.IsNull() ? TPdfError::None : value.Set(m_value);
    if (name == "formattedValue")
        return value.Set(m_formattedValue.View());
    if (name == "boundTo")
        return BoundTo(m_boundData.Ptr(), value);
    return Container::GetProperty(name, value);
}

TPdfError Field::SetProperty(std::string_view name, const fc::Value& value)
{
    if (name == "rawValue" || name == "{default}")
        return SetRawValue(value);
    if (name == "access") {
        if (value.ValueType() != fc::Value::TType::String)
            return TPdfError::None;
        CPdfAsciiStringBuffer text;
        PDF_TRY(value.Get(text));
        Xfa* root = PdfRootOf(*this);
        if (!root || !root->Event())
            return TPdfError::Unexpected;
        return root->Event()->UpdateFormFieldAccess(*this, name, text);
    }
    return Container::SetProperty(name, value);
}

TPdfError Field::SetRawValue(const fc::Value& value)
{
    fc::Value stored;
    // A number is kept as text: 3 becomes the string "3.000000". Null and other kinds return
    // before anything changes, so a script empties the field with an empty string.
    if (value.ValueType() == fc::Value::TType::Number || value.ValueType() == fc::Value::TType::String) {
        CPdfAsciiStringBuffer text;
        PDF_TRY(value.Get(text));
        PDF_TRY(stored.Set(text.View()));
    } else {
        return TPdfError::None;
    }
    // The saved form state only keeps what its counterpart in the form holds.
    if (GetModel() && GetModel()->IsKindOf(adobe::AdobeForm::ClassName))
        return m_value.Set(stored);
    return Commit(stored);
}

TPdfError Field::Commit(const fc::Value& value)
{
    // The value is stored first because PropagateToData reads it from the member. If propagating
    // fails, the field already holds the new value and the AcroForm field is not refreshed.
    PDF_TRY(m_value.Set(value));
    PDF_TRY(PropagateToData(false));
    return RefreshFormField();
}

TPdfError Field::OnValueChanged(Node* source, data::DataValue& value)
{
    // The field's own write comes back here through the data value. The value is already stored
    // then, and Commit does the refresh itself.
    if (source == this)
        return TPdfError::None;
    // Commit would write the same text back into the data that has just reported it.
    PDF_TRY(m_value.Set(value.Value()));
    return RefreshFormField();
}

TPdfError Field::BindData(Node& data)
{
    // The class is checked before anything changes, so a node of another kind leaves the present
    // binding intact.
    const bool isValue = data.IsKindOf(data::DataValue::ClassName);
    if (!isValue && !data.IsKindOf(data::DataGroup::ClassName))
        return TPdfError::InvalidArgument;
    // Must come before m_boundData is replaced, since BoundValue finds the old data value through
    // it.
    if (data::DataValue* old = BoundValue())
        old->RemoveObserver(*this);
    m_boundData = PdfRetain(&data);
    if (!isValue)
        return TPdfError::None;
    auto& dataValue = static_cast<data::DataValue&>(data);
    if (IsSecret())
        dataValue.KeepSecret();
    PDF_TRY(dataValue.AddObserver(*this));
    // The data's text takes the place of a template or saved value. Nothing is pushed into the
    // AcroForm field here.
    return m_value.Set(dataValue.Value());
}

void Field::UnbindData()
{
    if (data::DataValue* value = BoundValue())
        value->RemoveObserver(*this);
    m_boundData = nullptr;
    m_bindItems.Clear();
}

TPdfError Field::SetSavedState(Field& field)
{
    // Attaching the same counterpart again does not read it again, so a value set since the first
    // time is not overwritten.
    if (m_savedState.Ptr() == &field)
        return TPdfError::None;
    m_savedState = PdfRetain(&field);
    fc::Value saved;
    PDF_TRY(field.GetProperty("rawValue", saved));
    // A counterpart without a value leaves "saved" null, and the field then keeps the value it
    // has.
    return saved.ValueType() == fc::Value::TType::String ? m_value.Set(saved) : TPdfError::None;
}

TPdfError Field::SetBindItemsNodes(const TNodeList& nodes)
{
    m_bindItems.Clear();
    for (const auto& node : nodes) {
        // Null entries are skipped, so the kept list can be shorter than the one passed in.
        if (node)
            PDF_TRY(m_bindItems.Add(PdfRetain(static_cast<Node*>(node.Ptr()))));
    }
    return TPdfError::None;
}

TPdfError Field::ValueText(CPdfAsciiStringBuffer& text) const
{
    if (m_value.ValueType() == fc::Value::TType::String || m_value.ValueType() == fc::Value::TType::Number)
        return m_value.Get(text);
    return TPdfError::None;
}

TPdfError Field::ComputeValue()
{
    const Node* value = ValueChild();
    // Only the first child of the value element counts; later ones are not looked at.
    const Tree* first =
        value ? value->Nodes().Item(0) ? static_cast<const Tree*>(value->Nodes().Item(0)) : nullptr : nullptr;
    m_value.Clear();
    if (!first)
        return TPdfError::None;
    const std::string_view kind = first->GetClassName();
    if (kind == xfa::Text::ClassName) {
        const auto& text = static_cast<const xfa::Text&>(*first);
        // An empty text content gives null, whereas an empty date below is set as an empty string.
        return text.Text().empty() ? TPdfError::None : m_value.Set(text.Text());
    }
    if (kind == Integer::ClassName) {
        CPdfAsciiStringBuffer text;
        PDF_TRY(static_cast<const Integer&>(*first).Text(text));
        return m_value.Set(text.View());
    }
    if (kind == Date::ClassName)
        return m_value.Set(static_cast<const Date&>(*first).Text());
    return TPdfError::None;
}

bool Field::IsRich() const
{
    const Node* value = ValueChild();
    const Node* exData = value && value->Nodes().Length() > 0 ? value->ExDataChild() : nullptr;
    return exData && static_cast<const ExData*>(exData)->IsRichText();
}

TPdfError Field::ResetData()
{
    const bool rich = IsRich();
    const Node* value = ValueChild();
    const Tree* first = value ? static_cast<const Tree*>(value->Nodes().Item(0)) : nullptr;
    m_value.Clear();
    m_formattedValue.Clear();
    if (first && first->GetClassName() == xfa::Text::ClassName &&
        !static_cast<const xfa::Text*>(first)->Text().empty()) {
        const std::string_view text = static_cast<const xfa::Text*>(first)->Text();
        PDF_TRY(m_value.Set(text));
        PDF_TRY(m_formattedValue.Set(text));
    }
    // Commit would propagate as plain text; here the data also learns whether the template's
    // content is rich. A null value is written too, and empties the bound data.
    PDF_TRY(PropagateToData(rich));
    return RefreshFormField();
}

TPdfError Field::PropagateToData(bool rich)
{
    if (data::DataValue* value = BoundValue())
        return WriteData(*value, this, m_value, rich);
    if (data::DataGroup* group = BoundGroup()) {
        // The old values go first, so the group ends up with the lines of the new value alone, and
        // with none for an empty text.
        group->Clear();
        CPdfAsciiStringBuffer text;
        PDF_TRY(m_value.Get(text));
        if (text.IsEmpty())
            return TPdfError::None;
        std::string_view rest = text.View();
        // Adds one value per line, the last one after the loop: "a\nb" gives "a" and "b", and
        // "a\n" gives "a" and an empty value.
        for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
            PDF_TRY(group->AddValue(rest.substr(0, end)));
            rest.remove_prefix(end + 1);
        }
        return group->AddValue(rest);
    }
    TraceUnbound(*this);
    if (m_boundData)
        return TPdfError::None;
    PDF_TRY(KeepInSavedState(*this, m_savedState.Ptr(), m_value));
    return RefreshFormField();
}

TPdfError Field::RefreshFormField()
{
    return PushToFormField(*this);
}

// Subform

TPdfError Subform::GetProperty(std::string_view name, fc::Value& value)
{
    return name == "boundTo" ? BoundTo(m_boundData.Ptr(), value) : Container::GetProperty(name, value);
}

// ExclGroup

ExclGroup::~ExclGroup()
{
    if (m_boundData)
        m_boundData->RemoveObserver(*this);
}

TPdfError ExclGroup::Init(const char* name, const char* nameSpace)
{
    PDF_TRY(Node::Init(name, nameSpace));
    return AddDefaultBind(*this);
}

TPdfError ExclGroup::SetProperty(std::string_view name, const fc::Value& value)
{
    // KeepInSavedState calls this on the counterpart of an unbound group, so it must not
    // propagate. Unlike in a field, "{default}" is not taken here.
    if (name != "rawValue")
        return Node::SetProperty(name, value);
    if (value.ValueType() != fc::Value::TType::String && value.ValueType() != fc::Value::TType::Number)
        return TPdfError::None;
    CPdfAsciiStringBuffer text;
    PDF_TRY(value.Get(text));
    return m_value.Set(text.View());
}

TPdfError ExclGroup::WriteContent(CPdfAsciiStringBuffer& out, bool) const
{
    if (m_value.ValueType() != fc::Value::TType::String && m_value.ValueType() != fc::Value::TType::Number)
        return TPdfError::None;
    CPdfStringBuffer text;
    PDF_TRY(m_value.Get(text));
    return PdfSerializeXmlText(text, out);
}

// Unlike a field, the group does not take over the data's text: m_value stays as it was.
TPdfError ExclGroup::BindData(data::DataValue& value)
{
    if (m_boundData)
        m_boundData->RemoveObserver(*this);
    PDF_TRY(value.AddObserver(*this));
    m_boundData = PdfRetain(&value);
    return TPdfError::None;
}

void ExclGroup::UnbindData()
{
    if (m_boundData)
        m_boundData->RemoveObserver(*this);
    m_boundData = nullptr;
}

TPdfError ExclGroup::SetValue(const fc::Value& value)
{
    // Stored first, because PropagateToData writes the member and not the argument.
    PDF_TRY(m_value.Set(value));
    PDF_TRY(PropagateToData());
    return PushToFormField(*this);
}

TPdfError ExclGroup::PropagateToData()
{
    if (m_boundData)
        return WriteData(*m_boundData, this, m_value);
    return KeepInSavedState(*this, m_savedState.Ptr(), m_value);
}

TPdfError ExclGroup::ResetData()
{
    fc::Value value;
    // An element without text gives an empty string, which SetValue then carries into the data or
    // the saved state, and into the AcroForm field.
    PDF_TRY(value.Set(Text()));
    return SetValue(value);
}

}  // namespace xfa::form
