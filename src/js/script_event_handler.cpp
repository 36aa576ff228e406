/*
 * Turns each document, field, link, bookmark or console event into a task that has the dispatcher
 * run the matching scripts. An event method retains or copies what its work needs, decides whether
 * the work can run at once, and hands both to Start. The task then switches user-interface changes
 * off, restarts the time budget, runs the work, and on completion undoes the switch before it
 * reports the result. Budget and limits are shared by successive events, which works because only
 * one task is current at a time.
 */
#include "js/script_event_handler.h"

#include "annotations/link_annotation.h"
#include "core/environment/task.h"
#include "forms/widget_annotation.h"
#include "navigation/outline/outline_item.h"

TPdfError PdfScriptStopMessage(TPdfError error, const CPdfTimeBudget& budget, const TPdfScriptLimits& limits,
                               CPdfStringBuffer& message)
{
    CPdfAsciiStringBuffer text;
    PDF_TRY(text.Set(""));
    const auto time = limits.time.count();
    // An expired budget decides the wording: an event that was cancelled and also ran out of time
    // is reported as past its time limit.
    if (error == TPdfError::Canceled && !budget.Expired()) {
        PDF_TRY(text.Set("Stopped: the scripts were cancelled."));
    } else if (error == TPdfError::Canceled) {
        // Whole seconds are shown as seconds and the rest in milliseconds: a limit of 5000 prints
        // "5 s", one of 1500 prints "1500 ms".
        PDF_TRY(text.AppendFormatted("Stopped: the scripts of this event ran past their time limit of %lld %s.",
                                     static_cast<long long>(time % 1000 == 0 ? time / 1000 : time),
                                     time % 1000 == 0 ? "s" : "ms"));
    } else if (error == TPdfError::NoMemory) {
        // Shifting by 20 turns bytes into whole megabytes, rounding down; the default limit prints
        // as 256 MB.
        PDF_TRY(text.AppendFormatted("Stopped: a script ran past its memory limit of %zu MB.", limits.heapBytes >> 20));
    }
    return message.SetUtf8String(text);
}

/// One event's run: its work step, and what the event does on completion beyond reporting its result.
class CPdfJSEventHandler::CTask final : public CPdfAsyncTask {
public:
    CTask(CPdfJSEventHandler& handler, TResult& result, TWork work, TCompletion completion)
        : CPdfAsyncTask(nullptr, nullptr),
          m_handler(PdfRetain(&handler)),
          m_result(result),
          m_work(std::move(work)),
          m_completion(std::move(completion))
    {}

private:
    TPdfError OnPreExecute() override
    {
        m_handler->SetUIModificationsDisabled(true);
        return TPdfError::None;
    }

    TPdfError OnExecuteAsync() override
    {
        const CPdfTimeBudget::CCurrent current(m_handler->m_budget);
        // Started here and not when the event is posted, so time spent waiting for a background
        // thread does not count against the scripts.
        m_handler->m_budget.Start();
        const TPdfError error = m_work();
        CPdfStringBuffer message;
        // Ordinary script errors print nothing here. If the message itself cannot be built, the
        // console line is dropped and the work's own error is still returned.
        if (IsFatal(error) && Succeeded(PdfScriptStopMessage(error, m_handler->m_budget, m_handler->m_limits, message)))
            m_handler->OnShowInConsole(message);
        return error;
    }

    TPdfError OnPostExecute(TPdfError result) override
    {
        // Runs while user-interface changes are still off and this task is still current, and
        // before the caller learns the result.
        if (m_completion)
            m_completion(result);
        m_handler->SetUIModificationsDisabled(false);
        // The queue pushes a state after the event, which it may do only once no task is current.
        const auto self = PdfRetain(this);
        m_handler->EndTask();
        m_result.OnResult(result);
        return TPdfError::None;
    }

    const CPdfAutoReleasePtr<CPdfJSEventHandler> m_handler;
    TResult& m_result;
    TWork m_work;
    TCompletion m_completion;
};

CPdfJSEventHandler::CPdfJSEventHandler(TPdfJSStartup startup, bool isEditor)
    : m_dispatcher(startup, isEditor, *this, *this)
{}

CPdfJSEventHandler::~CPdfJSEventHandler() = default;

void CPdfJSEventHandler::SetLimits(const TPdfScriptLimits& limits)
{
    m_limits = limits;
    // The stop signal refers to m_budget itself, so assigning a new budget in place keeps the
    // signal on the current one. m_limits is kept as well, because the stop message quotes the
    // figures.
    m_budget = CPdfTimeBudget(limits.time);
}

TPdfError CPdfJSEventHandler::Init(const CPdfDocument* mainDocument)
{
    // Platform() is pure virtual in this class, so this call has to wait until the derived object
    // is constructed.
    return m_dispatcher.CreateObjects(mainDocument, Platform());
}

TPdfError CPdfJSEventHandler::Start(TResult& result, TWork work, TCompletion completion, TRun run)
{
    const auto task = PdfMake<CTask>(*this, result, std::move(work), std::move(completion));
    if (!task)
        return TPdfError::NoMemory;
    // A null environment is how StartTask is told to run the work at once on the calling thread.
    return StartTask(*task, run == TRun::AtOnce ? nullptr : &Environment());
}

/// The documents that scripts know are kept from user-interface changes while a script may change them. A document
/// that its will-close scripts took out of the list stays disabled.
void CPdfJSEventHandler::SetUIModificationsDisabled(bool disabled)
{
    for (const auto& docObject : m_dispatcher.KnownDocuments()) {
        if (disabled)
            docObject->Document().DisableUIModifications();
        else
            docObject->Document().EnableUIModifications();
    }
}

// A document without scripts is made known at once, so that the caller may edit it as soon as it is open.
TPdfError CPdfJSEventHandler::OnOpen(CPdfDocument& document, TResult& result)
{
    // Decided on the posting thread, before the work is handed over.
    const TRun run = RunFor(m_dispatcher.OpensWithoutScripts(document));
    return Start(
        result,
        [this, kept = PdfRetain(&document)] {
            // Runs ahead of every open event's own work; if it fails, the document is not passed
            // on to OnOpenDocument.
            PDF_TRY(m_dispatcher.StartUp());
            return m_dispatcher.OnOpenDocument(*kept);
        },
        nullptr, run);
}

// Without an action of the document, the event only keeps the scripts' list of documents, and does so at once.
TPdfError CPdfJSEventHandler::StartDocumentAction(CPdfDocument& document, TPdfDocumentTrigger trigger, TResult& result)
{
    const TRun run = RunFor(!CPdfJSHandler::HasDocumentAction(document, trigger));
    return Start(
        result, [this, trigger, kept = PdfRetain(&document)] { return m_dispatcher.RunDocumentAction(*kept, trigger); },
        nullptr, run);
}

TPdfError CPdfJSEventHandler::OnClose(CPdfDocument& document, TResult& result)
{
    return StartDocumentAction(document, TPdfDocumentTrigger::WillClose, result);
}

TPdfError CPdfJSEventHandler::OnWillSave(CPdfDocument& document, TResult& result)
{
    return StartDocumentAction(document, TPdfDocumentTrigger::WillSave, result);
}

TPdfError CPdfJSEventHandler::OnDidSave(CPdfDocument& document, TResult& result)
{
    return StartDocumentAction(document, TPdfDocumentTrigger::DidSave, result);
}

TPdfError CPdfJSEventHandler::OnWillPrint(CPdfDocument& document, TResult& result)
{
    return StartDocumentAction(document, TPdfDocumentTrigger::WillPrint, result);
}

TPdfError CPdfJSEventHandler::OnDidPrint(CPdfDocument& document, TResult& result)
{
    return StartDocumentAction(document, TPdfDocumentTrigger::DidPrint, result);
}

TPdfError CPdfJSEventHandler::OnLostFocus(CPdfWidgetAnnotation& widget, bool modified, TResult& result)
{
    struct TState {
        CPdfAutoReleasePtr<CPdfWidgetAnnotation> widget;
        bool accepted = true;
    };
    // Shared by both callbacks: the work writes `accepted` and the completion reads it. Captured
    // by value, each callback would have its own copy and a refusal would never reach the
    // completion.
    auto state = std::make_shared<TState>(TState{PdfRetain(&widget)});
    const auto work = [this, state, modified] {
        CPdfWidgetAnnotation& widget = *state->widget;
        const CPdfAutoReleasePtr<CPdfFormField> field = widget.GetField();
        if (field && modified) {
            // A commit that ran out of memory or was stopped ends the event; a script error is the commit's own.
            PDF_TRY(OnlyFatal(m_dispatcher.CommitFieldValue(*field, state->accepted)));
            // A refused value is not an error: the event succeeds, but calculations and the blur
            // script are skipped, and the completion sends the user back.
            if (!state->accepted)
                return TPdfError::None;
            PDF_TRY(m_dispatcher.RunCalculations(widget.Document()));
        }
        return m_dispatcher.OnFieldBlur(widget);
    };
    const auto completion = [this, state](TPdfError) {
        if (state->accepted)
            return;
        // The widget shows the stored value again, and the user goes back into it.
        CPdfWidgetAnnotation& widget = *state->widget;
        size_t page = 0;
        // Editing resumes only if the widget still has a page and its reload worked; otherwise the
        // refusal ends quietly.
        if (Succeeded(widget.Document().GetPageNumber(widget.GetObjectId(), page)) && Succeeded(widget.Reload(nullptr)))
            EditWidget(page, widget.Id());
    };
    return Start(result, work, completion, RunFor(m_dispatcher.RunsNoScripts(widget)));
}

TPdfError CPdfJSEventHandler::OnGotFocus(CPdfWidgetAnnotation& widget, TResult& result)
{
    return Start(
        result, [this, kept = PdfRetain(&widget)] { return m_dispatcher.OnFieldFocus(*kept); }, nullptr,
        RunFor(m_dispatcher.RunsNoScripts(widget)));
}

TPdfError CPdfJSEventHandler::OnValueChanged(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields, TResult& result)
{
    // The span belongs to the caller and may be gone by the time background work runs, so the
    // field references are copied into a list that the work owns.
    auto copy = std::make_shared<CPdfFormField::TFields>();
    for (const auto& field : fields)
        PDF_TRY(copy->Add(field));
    CPdfAutoReleasePtr<CPdfDocument> document;
    // The order of the tests matters: front() needs a non-empty list, and `document` is
    // dereferenced only after GetDocument has succeeded. When either test fails, the work goes to
    // the background as if scripts might run.
    const bool runsNoScripts = !fields.empty() && Succeeded(fields.front()->GetDocument(document)) &&
                               m_dispatcher.RunsNoScripts(fields, *document);
    return Start(
        result, [this, copy] { return m_dispatcher.OnFieldsChanged(*copy); }, nullptr, RunFor(runsNoScripts));
}

TPdfError CPdfJSEventHandler::OnOptionSelected(CPdfWidgetAnnotation& widget, size_t option, TResult& result)
{
    return Start(
        result, [this, kept = PdfRetain(&widget), option] { return m_dispatcher.OnFieldOptionSelected(*kept, option); },
        nullptr, RunFor(m_dispatcher.RunsNoScripts(widget)));
}

TPdfError CPdfJSEventHandler::OnMouseDown(CPdfWidgetAnnotation& widget, TResult& result)
{
    return Start(
        result, [this, kept = PdfRetain(&widget)] { return m_dispatcher.OnFieldMouseDown(*kept); }, nullptr,
        RunFor(m_dispatcher.RunsNoScripts(widget)));
}

TPdfError CPdfJSEventHandler::OnMouseUp(CPdfOutlineItem& bookmark, TResult& result)
{
    // Bookmarks and links have no test for missing scripts, so they take Start's default and run
    // in the background.
    return Start(result, [this, kept = PdfRetain(&bookmark)] { return m_dispatcher.OnBookmarkMouseUp(*kept); });
}

TPdfError CPdfJSEventHandler::OnMouseUp(CPdfLinkAnnotation& link, TResult& result)
{
    return Start(result, [this, kept = PdfRetain(&link)] { return m_dispatcher.OnLinkMouseUp(*kept); });
}

TPdfError CPdfJSEventHandler::OnMouseUp(CPdfWidgetAnnotation& widget, TResult& result)
{
    return Start(
        result, [this, kept = PdfRetain(&widget)] { return m_dispatcher.OnFieldMouseUp(*kept); }, nullptr,
        RunFor(m_dispatcher.RunsNoScripts(widget)));
}

TPdfError CPdfJSEventHandler::OnFocusedPageChanged(CPdfDocument& document, size_t page, TResult& result)
{
    return Start(
        result, [this, kept = PdfRetain(&document), page] { return m_dispatcher.OnFocusedPageChanged(*kept, page); },
        nullptr, TRun::AtOnce);
}

TPdfError CPdfJSEventHandler::OnExec(std::u16string_view script, std::u16string_view, TResult& result)
{
    // The view's characters are copied because the work may run after this call returns. The
    // shared pointer lets the callback be copied, as std::function requires, without copying the
    // script again.
    auto copy = std::make_shared<CPdfStringBuffer>();
    PDF_TRY(copy->Set(script));
    return Start(result, [this, copy] { return m_dispatcher.OnConsoleExec(*copy); });
}
