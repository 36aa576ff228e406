#include "js/event_object.h"

#include "core/strings/text.h"

std::string_view CPdfJSEventObject::TypeName(TPdfJSEventType type)
{
    switch (type) {
    case TPdfJSEventType::App: return "App";
    case TPdfJSEventType::Batch: return "Batch";
    case TPdfJSEventType::Console: return "Console";
    case TPdfJSEventType::Doc: return "Doc";
    case TPdfJSEventType::Field: return "Field";
    case TPdfJSEventType::Link: return "Link";
    case TPdfJSEventType::Page: return "Page";
    case TPdfJSEventType::Bookmark: break;
    }
    return {};
}

TPdfError CPdfJSEventObject::Invoke(IPdfJSContext&, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result)
{
    const std::string_view method = call.method;
    CPdfJSValue* given = nullptr;
    if (method == "getType") {
        const std::string_view typeName = TypeName(type);
        return typeName.empty() ? TPdfError::NotImplemented : CPdfJSValue::CreateString(typeName, result);
    }
    if (method == "getName")
        return CPdfJSValue::CreateString(name, result);
    if (method == "getRc")
        return CPdfJSValue::Create(rc, result);
    if (method == "setRc") {
        PDF_TRY(call.Value(0, given));
        rc = given->GetBoolValue();
        return TPdfError::None;
    }
    if (method == "getValue") {
        result = value;
        return TPdfError::None;
    }
    if (method == "setValue") {
        PDF_TRY(call.Value(0, given));
        value = PdfRetain(given);
        return TPdfError::None;
    }
    if (method == "getTargetName")
        return CPdfJSValue::Create(targetName.View(), result);
    if (method == "getWillCommit")
        return CPdfJSValue::Create(willCommit, result);
    if (method == "getChangeEx") {
        result = changeEx;
        return TPdfError::None;
    }
    if (method == "setChangeEx") {
        PDF_TRY(call.Value(0, given));
        changeEx = PdfRetain(given);
        return TPdfError::None;
    }
    if (method == "getChange")
        return CPdfJSValue::Create(change.View(), result);
    if (method == "setChange") {
        PDF_TRY(call.Value(0, given));
        // A text that cannot be made leaves the change empty.
        change.Clear();
        return given->GetStringValue(change);
    }
    return TPdfError::Unsupported;
}
