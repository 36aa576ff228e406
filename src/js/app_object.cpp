#include "js/app_object.h"

#include "core/strings/text.h"
#include "document/document.h"
#include "js/event_object.h"
#include "js/field_object.h"
#include "navigation/actions/actions.h"

#include <cmath>

namespace {

/// Answers "doc" calls by the doc object that the call's identifier names.
class CDocuments final : public CPdfJSObject {
public:
    explicit CDocuments(CPdfJSAppObject& app) : m_app(PdfRetain(&app)) {}

    TPdfError Invoke(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result) override
    {
        CPdfAutoReleasePtr<CPdfJSDocObject> docObject;
        PDF_TRY(m_app->FindDocObject(call.objectId, docObject));
        return docObject->Invoke(context, call, result);
    }

private:
    const CPdfAutoReleasePtr<CPdfJSAppObject> m_app;
};

/// Batch and console scripts are the user's own, and may do what document scripts may not.
bool IsUserEvent(IPdfJSContext& context)
{
    const TPdfJSEventType type = context.GetEventObject().type;
    return type == TPdfJSEventType::Batch || type == TPdfJSEventType::Console;
}

TPdfError AnswerText(std::string_view text, CPdfJSValue::TPtr& result)
{
    return CPdfJSValue::CreateString(text, result);
}

}  // namespace

TPdfError CPdfJSAppObject::Create(const CPdfDocument* mainDocument, std::string_view platform,
                                  CPdfAutoReleasePtr<CPdfJSAppObject>& result)
{
    CPdfAutoReleasePtr<CPdfJSAppObject> app(new (std::nothrow) CPdfJSAppObject(mainDocument));
    if (!app)
        return TPdfError::NoMemory;
    PDF_TRY(app->m_platform.SetUtf8String(platform));
    result = std::move(app);
    return TPdfError::None;
}

TPdfError CPdfJSAppObject::Register(CPdfJSHostObjects& objects)
{
    const auto documents = PdfMake<CDocuments>(*this);
    const auto fields = PdfMake<CPdfJSFieldObject>(*this);
    if (!documents || !fields)
        return TPdfError::NoMemory;
    PDF_TRY(objects.Register("app", *this));
    PDF_TRY(objects.Register("doc", *documents));
    return objects.Register("field", *fields);
}

TPdfError CPdfJSAppObject::AddDocObject(CPdfDocument& document, CPdfAutoReleasePtr<CPdfJSDocObject>& docObject)
{
    // The number stays taken even when the rest fails, so no identifier is ever given twice.
    const int32_t number = ++m_lastId;
    CPdfStringBuffer id;
    PDF_TRY(id.Set(u"id"));
    PDF_TRY(PdfFormatInteger(number, id));
    const auto hold = &document == m_mainDocument ? CPdfJSDocObject::THold::None : CPdfJSDocObject::THold::Document;
    CPdfAutoReleasePtr<CPdfJSDocObject> made;
    PDF_TRY(CPdfJSDocObject::Create(id, document, hold, made));
    PDF_TRY(m_docObjects.Add(made));
    docObject = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfJSAppObject::FindDocObject(std::u16string_view id, CPdfAutoReleasePtr<CPdfJSDocObject>& docObject) const
{
    for (const auto& known : m_docObjects) {
        if (known->Id() == id) {
            docObject = known;
            return TPdfError::None;
        }
    }
    return TPdfError::NotFound;
}

TPdfError CPdfJSAppObject::FindDocObjectForDocument(const CPdfDocument& document,
                                                    CPdfAutoReleasePtr<CPdfJSDocObject>& docObject) const
{
    for (const auto& known : m_docObjects) {
        if (&known->Document() == &document) {
            docObject = known;
            return TPdfError::None;
        }
    }
    return TPdfError::NotFound;
}

void CPdfJSAppObject::RemoveDocObject(const CPdfJSDocObject& docObject)
{
    for (size_t i = 0; i < m_docObjects.Size(); ++i) {
        if (m_docObjects[i]->Id() == docObject.Id()) {
            m_docObjects.Remove(i, i + 1);
            return;
        }
    }
}

TPdfError CPdfJSAppObject::GetCurrentDocObjectId(CPdfStringBuffer& id) const
{
    if (m_lastId == 0)
        return TPdfError::NotFound;
    CPdfStringBuffer made;
    PDF_TRY(made.Set(u"id"));
    PDF_TRY(PdfFormatInteger(m_lastId, made));
    id = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfJSAppObject::Invoke(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result)
{
    using TRun = TPdfError(CPdfJSAppObject&, IPdfJSContext&, const TPdfJSHostCall&, CPdfJSValue::TPtr&);
    static constexpr TPdfJSMethod<TRun> kMethods[] = {
        {"alert", [](auto& app, auto& context, auto& call, auto& result) { return app.Alert(context, call, result); }},
        {"beep",
         [](auto&, auto& context, auto& call, auto&) {
             // The sound is made even when the argument is refused.
             int32_t type = int32_t(TPdfJSBeepType::Default);
             const TPdfError read = call.arguments.empty() ? TPdfError::None : call.Integer(0, type);
             if (Failed(read))
                 type = int32_t(TPdfJSBeepType::Default);
             context.GetHost().OnBeep(TPdfJSBeepType(type));
             return read;
         }},
        {"launchURL",
         [](auto&, auto& context, auto& call, auto&) {
             if (call.arguments.empty())
                 return TPdfError::None;
             CPdfStringBuffer url;
             bool newWindow = false;
             PDF_TRY(call.Text(0, url));
             if (call.arguments.size() > 1)
                 PDF_TRY(call.Flag(1, newWindow));
             CPdfActionPtr action;
             PDF_TRY(CPdfActionLaunch::Create(url, newWindow, action));
             context.GetHost().OnAction(*action);
             return TPdfError::None;
         }},
        {"getCalculate",
         [](auto& app, auto&, auto&, auto& result) { return CPdfJSValue::Create(app.m_calculate, result); }},
        {"setCalculate",
         [](auto& app, auto&, auto& call, auto&) {
             PDF_TRY(call.ExpectCount(1));
             return call.Flag(0, app.m_calculate);
         }},
        {"openDoc",
         [](auto& app, auto& context, auto& call, auto& result) {
             CPdfStringBuffer path;
             PDF_TRY(call.Text(0, path));
             CPdfAutoReleasePtr<CPdfDocument> document;
             PDF_TRY(context.GetHost().OnOpenDoc(path, document));
             return app.AnswerDocObjectId(document.Ptr(), result);
         }},
        {"newDoc",
         [](auto& app, auto& context, auto& call, auto& result) { return app.NewDoc(context, call, result); }},
        {"getActiveDocs",
         [](auto& app, auto& context, auto&, auto& result) { return app.GetActiveDocs(context, result); }},
        {"getPlatform",
         [](auto& app, auto&, auto&, auto& result) { return CPdfJSValue::Create(app.m_platform.View(), result); }},
        {"getViewerType",
         [](auto&, auto& context, auto&, auto& result) {
             return AnswerText(context.IsEditor() ? "Exchange-Pro" : "Reader", result);
         }},
        {"getViewerVariation", [](auto&, auto&, auto&, auto& result) { return AnswerText("Reader", result); }},
        {"getViewerVersion", [](auto&, auto&, auto&, auto& result) { return AnswerText("8.0", result); }},
    };
    TRun* run = PdfJSFindMethod(kMethods, call.method);
    return run ? run(*this, context, call, result) : TPdfError::NotImplemented;
}

TPdfError CPdfJSAppObject::Alert(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result)
{
    // Arguments left out keep their defaults; the first that is refused ends the call before the alert shows.
    CPdfStringBuffer message, title;
    int32_t icon = 0, type = 0;
    const size_t count = call.arguments.size();
    if (count > 0)
        PDF_TRY(call.Text(0, message));
    if (count > 1)
        PDF_TRY(call.Integer(1, icon));
    if (count > 2)
        PDF_TRY(call.Integer(2, type));
    if (count > 3)
        PDF_TRY(call.Text(3, title));
    const TPdfJSAlertResult answer =
        context.GetHost().OnAlert(message, TPdfJSAlertIcon(icon), TPdfJSAlertType(type), title);
    if (answer < TPdfJSAlertResult::Ok || answer > TPdfJSAlertResult::Yes)
        return TPdfError::None;
    return CPdfJSValue::Create(int32_t(answer), result);
}

TPdfError CPdfJSAppObject::NewDoc(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result)
{
    if (!context.IsEditor() || !IsUserEvent(context))
        return kPdfJSSecurityRestriction;
    double size[2] = {612, 792};
    for (size_t i = 0; i < 2 && i < call.arguments.size(); ++i) {
        int32_t given = 0;
        PDF_TRY(call.Integer(i, given));
        size[i] = std::max(std::abs(double(given)), 3.0);
    }
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(context.GetHost().OnNewDoc(size[0], size[1], document));
    return AnswerDocObjectId(document.Ptr(), result);
}

TPdfError CPdfJSAppObject::AnswerDocObjectId(const CPdfDocument* document, CPdfJSValue::TPtr& result) const
{
    // The host reports success only for a document that it has made known to the scripts.
    CPdfAutoReleasePtr<CPdfJSDocObject> docObject;
    if (!document || Failed(FindDocObjectForDocument(*document, docObject)))
        return TPdfError::Unexpected;
    return CPdfJSValue::Create(docObject->Id(), result);
}

TPdfError CPdfJSAppObject::GetActiveDocs(IPdfJSContext& context, CPdfJSValue::TPtr& result) const
{
    // Document scripts see only the documents that have disclosed themselves.
    const bool all = IsUserEvent(context);
    CPdfJSValue::TPtr ids;
    PDF_TRY(CPdfJSValue::CreateArray(ids));
    for (const auto& docObject : m_docObjects) {
        if (!all && !docObject->IsDisclosed())
            continue;
        CPdfJSValue::TPtr id;
        PDF_TRY(CPdfJSValue::Create(docObject->Id(), id));
        PDF_TRY(ids->Add(id));
    }
    result = std::move(ids);
    return TPdfError::None;
}
