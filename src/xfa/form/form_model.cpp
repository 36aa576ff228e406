#include "xfa/form/form_model.h"

#include "xfa/form/content.h"

namespace xfa::form {

namespace {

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
    if (tag == InstanceManager::ClassName)
        return PdfCreateNode<InstanceManager>(this, name, nameSpace, result);
    return Form::CreateNode(tag, name, nameSpace, result);
}

}  // namespace xfa::form::adobe
