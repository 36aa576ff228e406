/*
 * Creates the nodes of a form from their element tags, and compares a saved form state with the
 * merged form. Form looks tags up in one table; AdobeForm handles its one extra tag first and
 * leaves the rest to Form. For the comparison, CheckConsistency finds the merged form through the
 * Xfa root, and CompareSavedFields walks the saved tree and looks up each saved field's
 * counterpart by its SOM path. One flag is passed through the whole walk, and the first mismatch
 * ends it.
 */
#include "xfa/form/form_model.h"

#include "xfa/form/content.h"
#include "xfa/form/field.h"
#include "xfa/model/xfa.h"

namespace xfa::form {

namespace {

// A tag added here becomes known to both models, because AdobeForm::CreateNode falls back to this
// table.
constexpr TElementClass kTemplateElements[] = {
    {"field", PdfCreateNode<Field>},
    {"subform", PdfCreateNode<Subform>},
    {"exclGroup", PdfCreateNode<ExclGroup>},
    {"value", PdfCreateNode<Value>},
    {"text", PdfCreateNode<xfa::Text>},
    {"integer", PdfCreateNode<Integer>},
    {"date", PdfCreateNode<Date>},
    {"dateTime", PdfCreateNode<DateTime>},
    {"time", PdfCreateNode<Time>},
    {"boolean", PdfCreateNode<Boolean>},
    {"decimal", PdfCreateNode<Decimal>},
    {"float", PdfCreateNode<Float>},
    {"exData", PdfCreateNode<ExData>},
    {"bind", PdfCreateNode<Bind>},
    {"pageSet", PdfCreateNode<PageSet>},
    {"pageArea", PdfCreateNode<PageArea>},
    {"area", PdfCreateNode<Area>},
    {"items", PdfCreateNode<Items>},
    {"bindItems", PdfCreateNode<BindItems>},
    {"ui", PdfCreateNode<Ui>},
    {"textEdit", PdfCreateNode<TextEdit>},
    {"choiceList", PdfCreateNode<ChoiceList>},
    {"checkButton", PdfCreateNode<CheckButton>},
    {"numericEdit", PdfCreateNode<NumericEdit>},
    {"passwordEdit", PdfCreateNode<PasswordEdit>},
    {"imageEdit", PdfCreateNode<ImageEdit>},
    {"dateTimeEdit", PdfCreateNode<DateTimeEdit>},
    {"button", PdfCreateNode<Button>},
    {"defaultUi", PdfCreateNode<DefaultUi>},
    {"signature", PdfCreateNode<Signature>},
    {"barcode", PdfCreateNode<Barcode>},
    {"variables", PdfCreateNode<Variables>},
    {"calculate", PdfCreateNode<Calculate>},
    {"validate", PdfCreateNode<Validate>},
    {"event", PdfCreateNode<Event>},
    {"script", PdfCreateNode<Script>},
    {"format", PdfCreateNode<Format>},
    {"picture", PdfCreateNode<Picture>},
    {"message", PdfCreateNode<Message>},
    {"draw", PdfCreateNode<Draw>},
};

}  // namespace

TPdfError Form::CreateNode(std::string_view tag, const char* name, const char* nameSpace, TNodePtr& result)
{
    return CreateFrom(kTemplateElements, tag, name, nameSpace, result);
}

}  // namespace xfa::form

namespace xfa::form::adobe {

TPdfError AdobeForm::CreateNode(std::string_view tag, const char* name, const char* nameSpace, TNodePtr& result)
{
    // This tag is kept out of the shared table so that a plain Form does not create instance
    // managers.
    if (tag == InstanceManager::ClassName)
        return PdfCreateNode<InstanceManager>(this, name, nameSpace, result);
    return Form::CreateNode(tag, name, nameSpace, result);
}

TPdfError AdobeForm::CheckConsistency(bool& consistent)
{
    // The flag is set before anything can return, so a saved state without an Xfa root, or a root
    // without a form, counts as consistent.
    consistent = true;
    const Xfa* root =
        GetModel() && GetModel()->IsKindOf(Xfa::ClassName) ? static_cast<const Xfa*>(GetModel()) : nullptr;
    return root && root->Form() ? CompareSavedFields(*this, *root->Form(), consistent) : TPdfError::None;
}

TPdfError AdobeForm::CompareSavedFields(const Node& node, const Form& form, bool& consistent) const
{
    constexpr std::string_view kPrefix = "xfa.adobeForm[0].";
    for (const auto& child : node.Nodes()) {
        // Comparisons assign the flag instead of combining it, so a later field that agrees would
        // overwrite an earlier mismatch. Stopping as soon as the flag is false, also after a
        // nested call, prevents that.
        if (!consistent)
            return TPdfError::None;
        if (!child->IsKindOf(Field::ClassName)) {
            // Containers are searched to any depth, but the walk does not go into a field's own
            // children.
            if (child->IsKindOf(Node::ClassName))
                PDF_TRY(CompareSavedFields(static_cast<const Node&>(*child), form, consistent));
            continue;
        }
        const auto& saved = static_cast<const Field&>(*child);
        const Node* value = saved.ValueChild();
        if (!value || value->Nodes().Length() == 0)
            continue;
        CPdfAsciiStringBuffer expression;
        PDF_TRY(saved.GetSomExpression(expression));
        if (!expression.View().starts_with(kPrefix))
            continue;
        // The saved path is made relative before the lookup: "xfa.adobeForm[0].a[0].b[0]" is
        // resolved in the merged form as "a[0].b[0]". The cast is needed because ResolveNode is
        // called on a mutable form.
        Tree* found = const_cast<Form&>(form).ResolveNode(expression.View().substr(kPrefix.size()));
        if (!found || !found->IsKindOf(Field::ClassName))
            continue;
        const auto& field = static_cast<const Field&>(*found);
        CPdfAsciiStringBuffer text;
        PDF_TRY(field.ValueText(text));
        if (field.BoundData()) {
            if (const data::DataValue* data = field.BoundValue())
                consistent = data->Value() == text.View();
            continue;
        }
        // For unbound fields only saved values of string type are compared. Others are passed over
        // and leave the flag as it was.
        if (saved.RawValue().ValueType() != fc::Value::TType::String)
            continue;
        CPdfAsciiStringBuffer savedText;
        PDF_TRY(saved.ValueText(savedText));
        consistent = savedText == text;
    }
    return TPdfError::None;
}

}  // namespace xfa::form::adobe
