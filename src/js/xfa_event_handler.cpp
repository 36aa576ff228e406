/*
 * Runs the scripts of an XFA form by turning document events into tasks that work on the model and
 * report through the caller's TResult. Event methods go through Start or StartWithModel; the
 * latter first takes the document's data into the model and afterwards writes it back. Open has to
 * succeed before focus, click, value and console events find a model to run on. JavaScript enters
 * the engine through Evaluate, and its calls on XFA objects return through OnJSCallback, which
 * finds them by number in m_objects. Tasks, engine and FormCalc share one stop signal, and
 * DropDocument lets go of model, map and document together.
 */
#include "js/xfa_event_handler.h"

#include "core/environment/environment.h"
#include "core/environment/task.h"
#include "core/numbers.h"
#include "core/objects/resolver.h"
#include "core/strings/text.h"
#include "forms/form_field.h"
#include "forms/widget_annotation.h"
#include "navigation/actions/actions.h"
#include "xfa/script/event_model.h"

namespace {

/// In the order they run: each builds on the ones before.
constexpr std::string_view kStartupScripts[] = {"config.js", "xfa.js", "app.js"};

/// A host's number for an icon or a button set, and what any other number stands for.
constexpr TPdfJSAlertIcon kIcons[] = {TPdfJSAlertIcon::Error, TPdfJSAlertIcon::Warning, TPdfJSAlertIcon::Question,
                                      TPdfJSAlertIcon::Warning};
// The position is the host's number, so the order must not change: 0 is Ok, 1 OkCancel, 2 YesNo
// and 3 YesNoCancel.
constexpr TPdfJSAlertType kButtons[] = {TPdfJSAlertType::Ok, TPdfJSAlertType::OkCancel, TPdfJSAlertType::YesNo,
                                        TPdfJSAlertType::YesNoCancel};

// The first element doubles as the fallback, for negative numbers too: with kIcons, 2 gives
// Question, while 4 and -1 both give Error. The sign is tested before the cast, and the size comes
// from the array, so a longer table needs no change here.
template <typename Value, size_t size>
Value Pick(const Value (&values)[size], int32_t number)
{
    return number >= 0 && size_t(number) < size ? values[number] : values[0];
}

TPdfError ToUtf16(std::string_view utf8, CPdfStringBuffer& text)
{
    return text.SetUtf8String(utf8);
}

}  // namespace

/// One event's run. It starts and completes on the posting thread; the work runs where the environment puts it.
class CXfaEventHandler::CTask final : public CPdfAsyncTask {
public:
    // The task retains the handler, so work that captured the handler's bare `this` can use it
    // until the task is gone. The result is held by reference only and must stay alive until
    // OnPostExecute has called it.
    CTask(CXfaEventHandler& handler, TResult& result, TWork work)
        : CPdfAsyncTask(nullptr, nullptr), m_handler(PdfRetain(&handler)), m_result(result), m_work(std::move(work))
    {}

private:
    TPdfError OnExecuteAsync() override
    {
        // The budget is current on the working thread for just this run, and Start gives the event
        // its full time again, whatever the previous one used.
        const CPdfTimeBudget::CCurrent current(m_handler->m_budget);
        m_handler->m_budget.Start();
        const TPdfError error = m_work();
        CPdfStringBuffer message;
        // Only fatal codes get their line here; Evaluate has already written the ordinary script
        // errors. If the message itself cannot be made, the event still ends with its own code.
        if (IsFatal(error) && Succeeded(PdfScriptStopMessage(error, m_handler->m_budget, m_handler->m_limits, message)))
            m_handler->m_application.OnConsoleWrite(message);
        return error;
    }

    TPdfError OnPostExecute(TPdfError result) override
    {
        // The reference keeps the task alive to the end of this method, since m_handler and
        // m_result are still read after EndTask and DropDocument.
        const auto self = PdfRetain(this);
        m_handler->EndTask();
        // This carries out a ReleaseDocument call that came while the event ran. The exchange
        // clears the flag, so the release happens once, and it is done before the receiver hears
        // of the result.
        if (std::exchange(m_handler->m_releaseWhenIdle, false))
            m_handler->DropDocument();
        m_result.OnResult(result);
        return TPdfError::None;
    }

    const CPdfAutoReleasePtr<CXfaEventHandler> m_handler;
    TResult& m_result;
    TWork m_work;
};

bool CXfaEventHandler::ContainsXfaForm(CPdfDocument& document)
{
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    if (Failed(document.GetCatalog(catalog)))
        return false;
    CPdfResolver resolver(document);
    const CPdfDictionary* form = nullptr;
    // Only the presence of the key is tested. Whether its packets can be read is found out in
    // Open, when the model is built.
    return Succeeded(catalog->GetValueEx("AcroForm", form, resolver)) && form->Find("XFA");
}

CXfaEventHandler::CXfaEventHandler(IPdfJSApplication& application, CPdfDocument& document)
    : m_application(application, *this), m_document(PdfRetain(&document)), m_objects(std::in_place)
{}

TPdfError CXfaEventHandler::Create(IPdfJSApplication& application, CPdfDocument& document,
                                   CPdfAutoReleasePtr<CPdfEventHandler>& result, const CPdfJSEngine::TOptions& options)
{
    const CPdfAutoReleasePtr<CXfaEventHandler> handler(new (std::nothrow) CXfaEventHandler(application, document));
    if (!handler)
        return TPdfError::NoMemory;
    // Limits and budget are set before Init, because the engine gets pointers to the handler's own
    // members. A stop signal or budget in the caller's options is replaced by these. The limits
    // are kept as well for the message of a stopped run.
    handler->m_limits = {options.runTime, options.heapBytes};
    handler->m_budget = CPdfTimeBudget(options.runTime);
    CPdfJSEngine::TOptions engineOptions = options;
    engineOptions.stop = &handler->m_stop;
    engineOptions.budget = &handler->m_budget;
    PDF_TRY(handler->m_engine.Init(engineOptions));
    // The result is assigned only after Init succeeded; before that, a failure leaves the caller's
    // pointer as it was.
    result = handler;
    return TPdfError::None;
}

void CXfaEventHandler::ReleaseDocument()
{
    // A running event uses the model and the map without a lock, so the release then waits for the
    // task's OnPostExecute.
    if (ProcessingEvent())
        m_releaseWhenIdle = true;
    else
        DropDocument();
}

/// The model goes before the document, which it refers to; the identifiers that scripts hold go with the map.
void CXfaEventHandler::DropDocument()
{
    // The document holds the handler, so clearing m_document may give up the last outside
    // reference to it. This one keeps the members valid until the method returns.
    const auto self = PdfRetain(this);
    m_model = nullptr;
    m_objects.reset();
    m_document = nullptr;
}

// The returned code tells only whether the event could be started; the outcome of the work arrives
// through the result.
TPdfError CXfaEventHandler::Start(TResult& result, TWork work, TWithoutLoop withoutLoop)
{
    const auto task = PdfMake<CTask>(*this, result, std::move(work));
    if (!task)
        return TPdfError::NoMemory;
    IPdfEnvironment& environment = m_application.PdfEnvironment();
    // Both conditions are needed: a value event still goes to the background where that is
    // possible. A null environment makes the task run on the calling thread.
    const bool atOnce = withoutLoop == TWithoutLoop::AtOnce && !environment.CanRunInBackground();
    return StartTask(*task, atOnce ? nullptr : &environment);
}

TPdfError CXfaEventHandler::StartWithModel(TResult& result,
                                           std::function<TPdfError(xfa::event::EventPseudoModel&)> work,
                                           TWithoutLoop withoutLoop)
{
    return Start(
        result,
        [this, work = std::move(work)] {
            // The model is looked up when the work runs, not when the event is posted, because it
            // belongs to the thread of the work.
            xfa::event::EventPseudoModel* event = m_model ? m_model->Event() : nullptr;
            // Without a model the text has nothing to run on; why there is none was said at the open.
            if (!event)
                return TPdfError::Unexpected;
            // Scripts must see the fields' present values, so the document's data is taken in
            // before the work begins.
            PDF_TRY(m_model->TakeDataFromDocument());
            const TPdfError error = work(*event);
            // The data goes with the state that the event's run pushes; a run that was stopped leaves none of its own.
            const TPdfError written = IsFatal(error) ? m_model->DiscardUnwrittenData() : m_model->SaveDatasets();
            // The work's own failure comes first, although the data was saved after it: Unexpected
            // from the work stays Unexpected. If the work succeeded and saving gives NoMemory, the
            // event ends with NoMemory, while NotImplemented from saving does not count as a
            // failure.
            return Failed(error) || written == TPdfError::NotImplemented ? error : written;
        },
        withoutLoop);
}

TPdfError CXfaEventHandler::OnOpen(CPdfDocument&, TResult& result)
{
    return Start(result, [this] { return Open(); });
}

/// The start-up scripts run before the model exists: they define what scripts see, and reach no XFA object yet.
TPdfError CXfaEventHandler::Open()
{
    if (!m_document)
        return TPdfError::Unexpected;
    // Nothing done yet, by the user or by an earlier opening whose states came back.
    const bool untouched = !m_document->CanUndo() && !m_document->HasUnpushedChanges();
    const std::string folder = m_application.JavascriptDir() + "xfa/";
    CPdfAsciiStringBuffer script;
    for (const std::string_view name : kStartupScripts) {
        // A start-up script that cannot be loaded ends the opening, and no model is built.
        PDF_TRY(PdfLoadStartupScript(folder + std::string(name), script));
        xfa::Value scratch;
        // An ordinary error in a start-up script is on the console by now and the next script
        // still runs; only a fatal one ends the opening. The completion value is not used.
        PDF_TRY(OnlyFatal(Evaluate(script, scratch, TPdfJSText::Startup)));
    }
    CPdfAutoReleasePtr<xfa::Xfa> model;
    xfa::TModelLimits modelLimits;
    modelLimits.stop = &m_stop;  // Reading the packets counts against the open event's time.
    const TPdfError created = xfa::Xfa::Create(*m_document, this, model, &m_refusal, modelLimits);
    // A fatal code gets no refusal line, as the task writes the stop message for it. Either way
    // the event ends with the code of the failed creation.
    if (Failed(created) && !IsFatal(created))
        PDF_TRY(ReportRefusal(created));
    PDF_TRY(created);
    // FormCalc stops with the event's JavaScript: when the handler is stopped or the event's time is up.
    xfa::fc::Interpreter::TLimits limits;
    limits.stop = &m_stop;
    PDF_TRY(model->Interpreter().SetLimits(limits));
    // The model becomes visible only with its limits in place. Until here a call on identifier 0
    // answers Unexpected.
    m_model = std::move(model);
    // Values set before the model existed are taken as the user's edits, with the calculations and checks that follow.
    CPdfFormField::TFields early;
    // The document's state was sampled before the model was created, because the binding itself
    // leaves unpushed changes and would make an untouched document look edited.
    PDF_TRY(m_document->FieldsBeyondXfa(early));
    // What the binding wrote into the fields is the form as it opened, which leaves nothing to undo; values that the
    // user set meanwhile make a step, and the binding joins it.
    if (untouched && early.IsEmpty() && m_document->HasUnpushedChanges())
        KeepInOpenedState();
    xfa::event::EventPseudoModel* event = m_model->Event();
    return event ? OnlyFatal(event->OnValueChanged(early)) : TPdfError::None;
}

// The document then has no XFA form: its events end without running a script, and the console says why.
TPdfError CXfaEventHandler::ReportRefusal(TPdfError error)
{
    CPdfStringBuffer line;
    if (!m_refusal.IsEmpty()) {
        // The model's own reason is preferred; the fixed phrases below serve only when it left
        // none.
        PDF_TRY(line.SetUtf8String(m_refusal.View()));
    } else {
        PDF_TRY(line.Set(u"The XFA form was not loaded: "));
        PDF_TRY(line.Append(error == TPdfError::NotFound      ? u"it has no template."
                            : error == TPdfError::Unsupported ? u"it is larger than a form may be."
                                                              : u"its packets are not well-formed XML of a form."));
    }
    m_application.OnConsoleWrite(line);
    return TPdfError::None;
}

TPdfError CXfaEventHandler::OnClose(CPdfDocument&, TResult& result)
{
    // Closing is posted like other events, so the model is released where the work runs. The
    // task's reference keeps the handler alive after the document has let go of it.
    return Start(result, [this] {
        DropDocument();
        return TPdfError::None;
    });
}

TPdfError CXfaEventHandler::Unsupported(TResult& result)
{
    // Even an event without scripts goes through a task, so its caller gets the answer through the
    // result as for the others.
    return Start(result, [] { return TPdfError::NotImplemented; });
}

TPdfError CXfaEventHandler::OnWillSave(CPdfDocument&, TResult& result)
{
    return Unsupported(result);
}

TPdfError CXfaEventHandler::OnDidSave(CPdfDocument&, TResult& result)
{
    return Unsupported(result);
}

TPdfError CXfaEventHandler::OnWillPrint(CPdfDocument&, TResult& result)
{
    return Unsupported(result);
}

TPdfError CXfaEventHandler::OnDidPrint(CPdfDocument&, TResult& result)
{
    return Unsupported(result);
}

TPdfError CXfaEventHandler::OnOptionSelected(CPdfWidgetAnnotation&, size_t, TResult& result)
{
    return Unsupported(result);
}

TPdfError CXfaEventHandler::OnMouseDown(CPdfWidgetAnnotation&, TResult& result)
{
    return Unsupported(result);
}

TPdfError CXfaEventHandler::OnMouseUp(CPdfOutlineItem&, TResult& result)
{
    return Unsupported(result);
}

TPdfError CXfaEventHandler::OnMouseUp(CPdfLinkAnnotation&, TResult& result)
{
    return Unsupported(result);
}

TPdfError CXfaEventHandler::OnLostFocus(CPdfWidgetAnnotation& widget, bool, TResult& result)
{
    // The work may run after this call has returned, so it holds its own reference to the widget.
    return StartWithModel(result, [kept = PdfRetain(&widget)](auto& event) { return event.OnExit(*kept); });
}

TPdfError CXfaEventHandler::OnGotFocus(CPdfWidgetAnnotation& widget, TResult& result)
{
    return StartWithModel(result, [kept = PdfRetain(&widget)](auto& event) { return event.OnEnter(*kept); });
}

TPdfError CXfaEventHandler::OnMouseUp(CPdfWidgetAnnotation& widget, TResult& result)
{
    return StartWithModel(result, [kept = PdfRetain(&widget)](auto& event) { return event.OnMouseUp(*kept); });
}

TPdfError CXfaEventHandler::OnValueChanged(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields, TResult& result)
{
    // The caller's span need not outlive this call, so the list is copied. The shared pointer lets
    // copies of the work use one list, which std::function needs as it requires a copyable
    // callable.
    auto copy = std::make_shared<CPdfFormField::TFields>();
    for (const auto& field : fields)
        PDF_TRY(copy->Add(field));
    return StartWithModel(
        result, [copy](auto& event) { return event.OnValueChanged(*copy); }, TWithoutLoop::AtOnce);
}

TPdfError CXfaEventHandler::OnFocusedPageChanged(CPdfDocument&, size_t page, TResult& result)
{
    return StartWithModel(result, [this, page](auto&) {
        // The page is stored within the work because scripts read it there through CurrentPage.
        // Without a model it is not recorded.
        m_currentPage = page;
        return TPdfError::None;
    });
}

TPdfError CXfaEventHandler::OnExec(std::u16string_view script, std::u16string_view contentType, TResult& result)
{
    // The views may end with this call, so the work owns converted copies. A failed conversion is
    // returned at once and starts no event.
    auto texts = std::make_shared<std::pair<CPdfAsciiStringBuffer, CPdfAsciiStringBuffer>>();
    PDF_TRY(ConvertToUTF8(script, texts->first));
    PDF_TRY(ConvertToUTF8(contentType, texts->second));
    return StartWithModel(result, [texts](auto& event) { return event.OnExec(texts->first, texts->second); });
}

TPdfError CXfaEventHandler::EvaluateJS(std::string_view script, xfa::Value& result)
{
    return Evaluate(script, result, TPdfJSText::Document);
}

TPdfError CXfaEventHandler::Evaluate(std::string_view script, xfa::Value& result, TPdfJSText text)
{
    const TPdfError error = m_engine.EvaluateJS(script, result, text);
    // Fatal codes pass without a line here, since the task reports them once for the whole event.
    if (Succeeded(error) || IsFatal(error))
        return error;
    CPdfStringBuffer line;
    // If the line cannot be built, that failure is returned in place of the script's error.
    PDF_TRY(m_engine.ErrorLine(error, line));
    m_application.OnConsoleWrite(line);
    return error;
}

TPdfError CXfaEventHandler::CannotSaveWritable()
{
    m_application.OnCannotSaveWritable();
    return TPdfError::None;
}

TPdfError CXfaEventHandler::ValidationMessage(TCheckTestType, TFailType fail, CPdfFormField*,
                                              const std::string_view* text)
{
    CPdfStringBuffer message;
    // A missing and an empty text are treated alike, so the user never gets a blank message.
    PDF_TRY(ToUtf16(text && !text->empty() ? *text : "Invalid format.", message));
    const std::u16string_view title = fail == TFailType::Error     ? u"Error"
                                      : fail == TFailType::Warning ? u"Warning"
                                                                   : u"";
    // The pause lasts to the end of the method, so the time the user takes to answer is not
    // charged to the event. Otherwise a dialog left open could use up the scripts' run time.
    const CPdfTimeBudget::CPause answering(m_budget);
    m_application.OnAlert(message, TPdfJSAlertIcon::Error, TPdfJSAlertType::Ok, title);
    return TPdfError::None;
}

TPdfError CXfaEventHandler::MessageBox(std::string_view message, const std::string_view* title, int32_t icon,
                                       int32_t buttons, int32_t& answer)
{
    CPdfStringBuffer text, caption;
    PDF_TRY(ToUtf16(message, text));
    if (title)
        PDF_TRY(ToUtf16(*title, caption));
    const CPdfTimeBudget::CPause answering(m_budget);
    const TPdfJSAlertResult chosen = m_application.OnAlert(text, Pick(kIcons, icon), Pick(kButtons, buttons), caption);
    // Any other outcome leaves the caller's answer as it was. The test relies on Ok and Yes being
    // the ends of the range of valid results.
    if (chosen >= TPdfJSAlertResult::Ok && chosen <= TPdfJSAlertResult::Yes)
        answer = int32_t(chosen);
    return TPdfError::None;
}

TPdfError CXfaEventHandler::Beep(int32_t type)
{
    // An unknown number makes no sound and is still a success, so the script goes on.
    if (type >= int32_t(TPdfJSBeepType::Error) && type <= int32_t(TPdfJSBeepType::Default))
        m_application.OnBeep(TPdfJSBeepType(type));
    return TPdfError::None;
}

TPdfError CXfaEventHandler::GotoURL(std::string_view url)
{
    CPdfStringBuffer text;
    PDF_TRY(ToUtf16(url, text));
    CPdfActionPtr action;
    PDF_TRY(CPdfActionURI::Create(text, false, action));
    m_application.OnExec(*action);
    return TPdfError::None;
}

TPdfError CXfaEventHandler::SetCurrentPage(uint64_t page)
{
    // The clamp keeps a large number from turning negative in the cast: 3000000000 becomes
    // 2147483647. m_currentPage is not touched here; it follows when the focused page changes.
    m_application.OnGoToPage(int32_t(std::min<uint64_t>(page, INT32_MAX)));
    return TPdfError::None;
}

TPdfError CXfaEventHandler::ResetData()
{
    // Scripts can call this before the model exists or after it is gone, and then get Unexpected.
    xfa::event::EventPseudoModel* event = m_model ? m_model->Event() : nullptr;
    return event ? event->OnResetData() : TPdfError::Unexpected;
}

TPdfError CXfaEventHandler::Print(const xfa::TPrintSettings& settings)
{
    m_application.OnPrint(settings);
    return TPdfError::None;
}

TPdfError CXfaEventHandler::ConsoleWrite(std::string_view text)
{
    CPdfStringBuffer line;
    PDF_TRY(ToUtf16(text, line));
    m_application.OnConsoleWrite(line);
    return TPdfError::None;
}

TPdfError CXfaEventHandler::OnJSCallback(int32_t objectId, std::u16string_view name, CJSThinEngine::TXfaRequest request,
                                         xfa::ArgumentList& params, bool& childrenOnly, xfa::Value& returnValue)
{
    using TRequest = CJSThinEngine::TXfaRequest;
    childrenOnly = false;
    // Checking the stop signal first ends a script that keeps calling the host once its event is
    // out of time.
    PDF_TRY(PdfCheckCancelled(&m_stop));
    CPdfAutoReleasePtr<xfa::Object> object;
    if (objectId == 0)
        object = m_model;
    else if (m_objects)
        PDF_TRY(m_objects->FindObject(objectId, object));
    if (!object)
        return objectId == 0 ? TPdfError::Unexpected : TPdfError::NotFound;  // No model yet, or no more.
    CPdfAsciiStringBuffer utf8;
    PDF_TRY(ConvertToUTF8(name, utf8));

    // Methods take any number of arguments; for the other requests the count alone decides between
    // reading and writing.
    if (request == TRequest::Method) {
        PDF_TRY(object->Execute(utf8, params, returnValue));
    } else if (params.Length() > 1) {
        return TPdfError::InvalidArgument;
    } else if (params.Length() == 1) {
        xfa::Value value;
        PDF_TRY(params.Pop(value));
        // A write answers no value, so it skips the registration below.
        return object->SetProperty(utf8, value);
    } else {
        PDF_TRY(object->GetProperty(utf8, returnValue));
        // A name that is no property names a child, or a node further down.
        if (returnValue.IsNull() && object->IsKindOf(xfa::Tree::ClassName)) {
            auto& tree = static_cast<xfa::Tree&>(*object);
            if (xfa::Tree* node = tree.ResolveNode(utf8, request == TRequest::ChildProperty)) {
                PDF_TRY(returnValue.SetObject(node));
                childrenOnly = true;
            }
        }
    }
    // The engine hands the script the object's identifier; the root's is 0.
    xfa::Object* answered = returnValue.ObjectPtr();
    // The map exists here, because the object came from it or is the model, and both are dropped
    // together.
    if (answered && answered != m_model.Ptr()) {
        int32_t id = 0;
        // The identifier is not needed here, but the registration is: the engine asks GetObjectId
        // for it later, which answers NotFound for an object that is not in the map.
        PDF_TRY(m_objects->Add(*answered, id));
    }
    return TPdfError::None;
}

TPdfError CXfaEventHandler::RegisterObject(xfa::Object* object, int32_t& id)
{
    // Callers see -1 after a failure, which cannot be mistaken for the root's 0.
    id = -1;
    if (!object)
        return TPdfError::InvalidArgument;
    if (object == m_model.Ptr()) {
        id = 0;  // The root is never in the map, as GetObjectId answers.
        return TPdfError::None;
    }
    return m_objects ? m_objects->Add(*object, id) : TPdfError::Unexpected;
}

TPdfError CXfaEventHandler::GetObjectId(const xfa::Object& object, int32_t& objectId)
{
    if (&object == m_model.Ptr()) {
        objectId = 0;
        return TPdfError::None;
    }
    // This only looks up and never adds, unlike RegisterObject.
    return m_objects ? m_objects->FindId(object, objectId) : TPdfError::NotFound;
}

std::string_view CXfaEventHandler::ClassOf(int32_t objectId)
{
    if (objectId == 0)
        return m_model ? m_model->GetClassName() : std::string_view();
    CPdfAutoReleasePtr<xfa::Object> object;
    // The name only serves an error message, so a failed lookup gives an empty one instead of a
    // second error.
    if (!m_objects || Failed(m_objects->FindObject(objectId, object)) || !object)
        return {};
    return object->GetClassName();  // A class's name is a constant of the program.
}
