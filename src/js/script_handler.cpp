#include "js/script_handler.h"

#include "annotations/link_annotation.h"
#include "core/numbers.h"
#include "core/strings/text.h"
#include "forms/form.h"
#include "js/console_object.h"
#include "js/global_object.h"
#include "js/script_preparation.h"
#include "navigation/actions/action_sequence.h"
#include "navigation/actions/actions.h"
#include "navigation/actions/form_actions.h"
#include "navigation/catalog.h"
#include "navigation/name_dictionary.h"
#include "navigation/outline/outline_item.h"

namespace {

struct TTriggerEvent {
    std::string_view key, name;
};

constexpr TTriggerEvent kTriggerEvents[] = {
    {"WS", "Will Save"}, {"WP", "Will Print"}, {"WC", "Will Close"}, {"DS", "Did Save"}, {"DP", "Did Print"},
};

}  // namespace

CPdfJSHandler::CPdfJSHandler(TPdfJSStartup startup, bool isEditor, IPdfJSEngine& engine, IPdfJSHost& host)
    : m_postpone(startup == TPdfJSStartup::Postponed), m_editor(isEditor), m_engine(engine), m_host(host)
{}

CPdfJSHandler::~CPdfJSHandler() = default;

TPdfError CPdfJSHandler::CreateObjects(const CPdfDocument* mainDocument, std::string_view platform)
{
    PDF_TRY(CPdfJSAppObject::Create(mainDocument, platform, m_app));
    PDF_TRY(m_app->Register(m_objects));
    m_event = PdfMake<CPdfJSEventObject>();
    const auto console = PdfMake<CPdfJSConsoleObject>();
    const auto global = PdfMake<PdfJSGlobalObject>();
    if (!m_event || !console || !global)
        return TPdfError::NoMemory;
    PDF_TRY(m_objects.Register("event", *m_event));
    PDF_TRY(m_objects.Register("console", *console));
    return m_objects.Register("global", *global);
}

TPdfError CPdfJSHandler::OnJSCallback(std::u16string_view objectName, std::u16string_view objectId,
                                      std::u16string_view methodName, TPdfJSArguments params,
                                      CPdfJSValue::TPtr& returnValue)
{
    return m_objects.Dispatch(*this, objectName, objectId, methodName, params, returnValue);
}

TPdfError CPdfJSHandler::SetEvent(TPdfJSEventType type, std::string_view name)
{
    m_event->type = type;
    m_event->rc = true;
    m_event->value = nullptr;
    return m_event->name.Set(name);
}

TPdfError CPdfJSHandler::ProcessAppInitScript(std::string_view script)
{
    PDF_TRY(SetEvent(TPdfJSEventType::App, "Init"));
    return OnlyFatal(m_engine.Evaluate(script, TPdfJSCompletion::Dropped, TPdfJSText::Startup));
}

TPdfError CPdfJSHandler::StartUp()
{
    if (m_postpone || std::exchange(m_startupDone, true))
        return TPdfError::None;
    return m_engine.OnAppInit();
}

TPdfError CPdfJSHandler::RunScript(std::string_view prepared, TPdfJSCompletion completion)
{
    if (m_postpone) {
        // The held-back scripts run with an event of their own, and the script then finds its event as it was filled.
        const CPdfAutoReleasePtr<CPdfJSEventObject> kept = m_event;
        CPdfAutoReleasePtr<CPdfJSEventObject> startup = PdfMake<CPdfJSEventObject>();
        TPdfError error = startup ? m_objects.Register("event", *startup) : TPdfError::NoMemory;
        if (Succeeded(error)) {
            m_event = std::move(startup);
            error = RunPostponedScripts();
        }
        m_event = kept;
        PDF_TRY(m_objects.Register("event", *m_event));
        PDF_TRY(error);
        m_postpone = false;
    }
    const TPdfError error = m_engine.Evaluate(prepared, completion, TPdfJSText::Document);
    return completion == TPdfJSCompletion::Shown ? error : OnlyFatal(error);
}

TPdfError CPdfJSHandler::RunPostponedScripts()
{
    if (!std::exchange(m_startupDone, true))
        PDF_TRY(m_engine.OnAppInit());
    for (const auto& script : m_postponed)
        PDF_TRY(OnlyFatal(m_engine.Evaluate(script, TPdfJSCompletion::Dropped, TPdfJSText::Document)));
    m_postponed.Clear();
    return TPdfError::None;
}

TPdfError CPdfJSHandler::RunPendingCalculations()
{
    if (!m_pendingCalculation)
        return TPdfError::None;
    const auto document = PdfRetain(&m_pendingCalculation->Document());
    return RunCalculations(*document);
}

TPdfError CPdfJSHandler::RunActionChain(CPdfAction& head, TChainRules rules, const TFillEvent& fill)
{
    CPdfActionSequence sequence;
    PDF_TRY(sequence.AddAction(head, CPdfActionSequence::TFollowers::Include));
    for (size_t i = 0; i < sequence.Count(); ++i) {
        CPdfAction& action = *sequence.GetAction(i);
        const auto* script = action.As<CPdfActionJS>();
        if (!script) {
            PDF_TRY(PerformAction(action));
            continue;
        }
        if (script->IsOversized()) {
            ReportOversized();
            continue;
        }
        if (script->Script().empty() && rules.emptyScriptEnds)
            return TPdfError::None;
        CPdfAsciiStringBuffer prepared;
        PDF_TRY(PdfPrepareScript(script->Script(), kPdfJSDocumentPrefix, prepared, &m_engine.StopSignal()));
        PDF_TRY(fill());
        PDF_TRY(RunScript(prepared));
        if (rules.runPendingCalculations)
            PDF_TRY(RunPendingCalculations());
    }
    return TPdfError::None;
}

void CPdfJSHandler::ReportOversized()
{
    m_host.OnShowInConsole(u"Not run: a script's text passes the 256 MB that a stream may hold in memory.");
}

TPdfError CPdfJSHandler::PerformAction(CPdfAction& action)
{
    if (const auto* hide = action.As<CPdfActionHide>())
        return HideTargets(*hide);
    m_host.OnAction(action);
    return TPdfError::None;
}

/// Hide actions act on the document that is current for scripts.
TPdfError CPdfJSHandler::HideTargets(const CPdfActionHide& action)
{
    CPdfStringBuffer id;
    CPdfAutoReleasePtr<CPdfJSDocObject> docObject;
    PDF_TRY(m_app->GetCurrentDocObjectId(id));
    PDF_TRY(m_app->FindDocObject(id, docObject));
    CPdfDocument& document = docObject->Document();
    CPdfForm* const form = document.Form();
    CPdfSet<CPdfObjectIdentifier> targets;
    PDF_TRY(CPdfActionHide::CollectTargets(action, document, targets));
    for (const CPdfObjectIdentifier target : targets) {
        CPdfAutoReleasePtr<CPdfFormField> field;
        const TPdfError found = form ? form->GetFieldForWidget(target, field) : TPdfError::NotFound;
        PDF_TRY(OnlyFatal(found));
        if (Failed(found) || !field)
            continue;
        CPdfFormField::TWidgetIds widgets;
        PDF_TRY(field->GetWidgets(widgets));
        const auto position = std::find(widgets.begin(), widgets.end(), target);
        if (position != widgets.end()) {
            constexpr int32_t kHidden = 2;
            PDF_TRY(field->SetFlags(size_t(position - widgets.begin()), kHidden, action.Hide() ? kHidden : 0));
        }
    }
    return TPdfError::None;
}

TPdfError CPdfJSHandler::OnOpenDocument(CPdfDocument& document)
{
    CPdfAutoReleasePtr<CPdfJSDocObject> docObject;
    if (Succeeded(m_app->FindDocObjectForDocument(document, docObject)))
        return TPdfError::Unexpected;
    PDF_TRY(m_app->AddDocObject(document, docObject));

    CPdfAsciiStringBuffer id, registration;
    PDF_TRY(ConvertToUTF8(docObject->Id(), id));
    PDF_TRY(registration.Set("addOpenedDocument(\""));
    PDF_TRY(registration.Append(id));
    PDF_TRY(registration.Append("\");"));
    if (m_postpone)
        PDF_TRY(m_postponed.Add(registration));
    else
        PDF_TRY(OnlyFatal(m_engine.Evaluate(registration, TPdfJSCompletion::Dropped, TPdfJSText::Startup)));

    PDF_TRY(OnlyFatal(RunDocumentScripts(document)));

    CPdfAutoReleasePtr<CPdfCatalog> catalog;
    CPdfActionPtr openAction;
    PDF_TRY(document.GetCatalogObject(catalog));
    PDF_TRY(OnlyFatal(catalog->GetOpenAction(openAction)));
    if (!openAction)
        return TPdfError::None;
    return RunActionChain(*openAction, kDocumentRules, [&] { return SetEvent(TPdfJSEventType::Doc, "Open"); });
}

bool CPdfJSHandler::OpensWithoutScripts(CPdfDocument& document) const
{
    if (!m_postpone)
        return false;
    CPdfNameDictionary::TItems items;
    if (Failed(LoadDocumentScripts(document, items)) || !items.IsEmpty())
        return false;
    CPdfAutoReleasePtr<CPdfCatalog> catalog;
    CPdfActionPtr openAction;
    return Succeeded(document.GetCatalogObject(catalog)) && Succeeded(catalog->GetOpenAction(openAction)) &&
           !openAction;
}

/// The document's JavaScript name tree; none when it is missing or not a tree.
TPdfError CPdfJSHandler::LoadDocumentScripts(CPdfDocument& document, CPdfNameDictionary::TItems& items)
{
    const CPdfNameDictionary* const names = document.Part<CPdfNameDictionary>();
    const TPdfError loaded = names ? names->LoadItems("JavaScript", items) : TPdfError::NotFound;
    return loaded == TPdfError::NotFound || loaded == TPdfError::InvalidArgument ? TPdfError::None : loaded;
}

/// The values of the document's JavaScript name tree, in the order of their names.
TPdfError CPdfJSHandler::RunDocumentScripts(CPdfDocument& document)
{
    CPdfNameDictionary::TItems items;
    PDF_TRY(LoadDocumentScripts(document, items));
    for (const auto& [name, value] : items) {
        CPdfActionPtr action;
        if (!value || value->Type() == CPdfObject::TType::Array)
            return TPdfError::Unexpected;
        if (value->Type() != CPdfObject::TType::Dictionary && value->Type() != CPdfObject::TType::Reference)
            return TPdfError::InvalidArgument;
        PDF_TRY(document.LoadAction(*value, TPdfKeepCopy::No, action));
        const auto* script = action ? action->As<CPdfActionJS>() : nullptr;
        if (!script)
            return TPdfError::Unexpected;
        if (script->IsOversized())
            ReportOversized();
        if (script->Script().empty())
            continue;
        CPdfAsciiStringBuffer prepared;
        PDF_TRY(PdfPrepareScript(script->Script(), kPdfJSDocumentPrefix, prepared, &m_engine.StopSignal()));
        PDF_TRY(SetEvent(TPdfJSEventType::Doc, "Open"));
        PDF_TRY(RunScript(prepared));
        PDF_TRY(RunPendingCalculations());
    }
    return TPdfError::None;
}

TPdfError CPdfJSHandler::LoadDocumentAction(CPdfDocument& document, TPdfDocumentTrigger trigger, CPdfActionPtr& action)
{
    CPdfAutoReleasePtr<CPdfCatalog> catalog;
    PDF_TRY(document.GetCatalogObject(catalog));
    return catalog->GetDocumentAction(kTriggerEvents[size_t(trigger)].key, action);
}

bool CPdfJSHandler::HasDocumentAction(CPdfDocument& document, TPdfDocumentTrigger trigger)
{
    CPdfActionPtr action;
    return Failed(LoadDocumentAction(document, trigger, action)) || action;
}

TPdfError CPdfJSHandler::RunDocumentAction(CPdfDocument& document, TPdfDocumentTrigger trigger)
{
    const TTriggerEvent& event = kTriggerEvents[size_t(trigger)];
    CPdfActionPtr action;
    PDF_TRY(LoadDocumentAction(document, trigger, action));
    if (action) {
        PDF_TRY(RunActionChain(*action, kDocumentRules, [&] { return SetEvent(TPdfJSEventType::Doc, event.name); }));
    }
    if (trigger != TPdfDocumentTrigger::WillClose)
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfJSDocObject> docObject;
    PDF_TRY(m_app->FindDocObjectForDocument(document, docObject));
    m_app->RemoveDocObject(*docObject);
    return TPdfError::None;
}

TPdfError CPdfJSHandler::RunMouseUpChain(CPdfAction* action, TPdfJSEventType type)
{
    if (!action)
        return TPdfError::None;
    return RunActionChain(*action, kDocumentRules, [this, type] { return SetEvent(type, "Mouse Up"); });
}

TPdfError CPdfJSHandler::OnLinkMouseUp(CPdfLinkAnnotation& link)
{
    return RunMouseUpChain(link.GetAction().Ptr(), TPdfJSEventType::Link);
}

TPdfError CPdfJSHandler::OnBookmarkMouseUp(CPdfOutlineItem& item)
{
    const CPdfActionPtr action = PdfRetain(item.Action());
    return RunMouseUpChain(action.Ptr(), TPdfJSEventType::Bookmark);
}

TPdfError CPdfJSHandler::OnConsoleExec(std::u16string_view script)
{
    if (!std::exchange(m_startupDone, true))
        PDF_TRY(OnlyFatal(m_engine.OnAppInit()));
    CPdfAsciiStringBuffer prepared;
    PDF_TRY(PdfPrepareScript(script, kPdfJSDocumentPrefix, prepared, &m_engine.StopSignal(), TPdfScriptValue::Kept));
    PDF_TRY(SetEvent(TPdfJSEventType::Console, "Exec"));
    const TPdfError ran = RunScript(prepared, TPdfJSCompletion::Shown);
    PDF_TRY(OnlyFatal(ran));
    PDF_TRY(RunPendingCalculations());
    return ran;
}

TPdfError CPdfJSHandler::OnFocusedPageChanged(CPdfDocument& document, size_t page)
{
    CPdfAutoReleasePtr<CPdfJSDocObject> docObject;
    PDF_TRY(m_app->FindDocObjectForDocument(document, docObject));
    docObject->SetPageNum(PdfSaturate(double(page)));
    return TPdfError::None;
}

TPdfError CPdfJSHandler::RequestCalculation(CPdfJSDocObject& document)
{
    if (!m_pendingCalculation)
        m_pendingCalculation = PdfRetain(&document);
    return m_pendingCalculation == &document ? TPdfError::None : TPdfError::Unexpected;
}
