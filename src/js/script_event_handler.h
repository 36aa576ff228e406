#pragma once

// The event handler of a document's scripts: the queue hands it one event at a time, and each event becomes one task
// whose work step has the script handler run the scripts of that event. The task starts and completes on the thread
// that posted the event; the work runs where the environment's RunInBackground puts it.
//
// At most one task exists at a time: an event that arrives while one runs, or after Stop, is refused with
// AccessDenied. While a task runs, every document that the scripts know has its user-interface modifications off.
//
// The host side derives from this class: it runs scripts (IPdfJSEngine) and carries their requests to the
// application (IPdfJSHost).

#include "core/environment/time_budget.h"
#include "document/event_handler.h"
#include "js/script_handler.h"

class IPdfEnvironment;

/// What the scripts of a handler's event ask while they run: set once the handler is stopped, the event is
/// cancelled or its time is up, so that each ends the script.
class CPdfJSStopSignal final : public IPdfCancellationSignal {
public:
    CPdfJSStopSignal(const CPdfEventHandler& handler, const CPdfTimeBudget& budget)
        : m_handler(handler), m_budget(budget)
    {}
    bool IsCancelled() const override
    {
        return m_handler.Stopped() || m_handler.CurrentEventCancelled() || m_budget.Expired();
    }

private:
    const CPdfEventHandler& m_handler;
    const CPdfTimeBudget& m_budget;
};

/// The limits that bound the scripts of one event.
struct TPdfScriptLimits {
    std::chrono::milliseconds time = CPdfTimeBudget::kEventTime;
    size_t heapBytes = size_t(256) << 20;
};

/// The console's line for an event whose scripts did not run to their end: Canceled when they were stopped, or ran
/// past the event's time; NoMemory when one ran past its memory. Empty for any other code.
TPdfError PdfScriptStopMessage(TPdfError error, const CPdfTimeBudget& budget, const TPdfScriptLimits& limits,
                               CPdfStringBuffer& message);

class CPdfJSEventHandler : public CPdfEventHandler, public IPdfJSHost, public IPdfJSEngine {
public:
    /// Makes the script objects. Called once, after construction.
    TPdfError Init(const CPdfDocument* mainDocument);

    TPdfError OnOpen(CPdfDocument& document, TResult& result) override;
    TPdfError OnClose(CPdfDocument& document, TResult& result) override;
    TPdfError OnWillSave(CPdfDocument& document, TResult& result) override;
    TPdfError OnDidSave(CPdfDocument& document, TResult& result) override;
    TPdfError OnWillPrint(CPdfDocument& document, TResult& result) override;
    TPdfError OnDidPrint(CPdfDocument& document, TResult& result) override;

    /// A changed value is committed and, once accepted, calculated; a refused one returns to its stored value and the
    /// user is sent back into the widget. The blur script runs only after an accepted or unchanged value.
    TPdfError OnLostFocus(CPdfWidgetAnnotation& widget, bool modified, TResult& result) override;
    TPdfError OnGotFocus(CPdfWidgetAnnotation& widget, TResult& result) override;
    TPdfError OnValueChanged(std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields, TResult& result) override;
    TPdfError OnOptionSelected(CPdfWidgetAnnotation& widget, size_t option, TResult& result) override;
    TPdfError OnMouseDown(CPdfWidgetAnnotation& widget, TResult& result) override;
    TPdfError OnMouseUp(CPdfOutlineItem& bookmark, TResult& result) override;
    TPdfError OnMouseUp(CPdfLinkAnnotation& link, TResult& result) override;
    TPdfError OnMouseUp(CPdfWidgetAnnotation& widget, TResult& result) override;
    TPdfError OnFocusedPageChanged(CPdfDocument& document, size_t page, TResult& result) override;

    /// The content type is not read: every console text is JavaScript.
    TPdfError OnExec(std::u16string_view script, std::u16string_view contentType, TResult& result) override;

    bool CanSaveWritableForm() const override { return true; }

    const IPdfCancellationSignal& StopSignal() const override { return m_stop; }

protected:
    CPdfJSEventHandler(TPdfJSStartup startup, bool isEditor);
    ~CPdfJSEventHandler() override;

    /// The platform that app.platform names, and the environment that runs the tasks.
    virtual std::string_view Platform() const = 0;
    virtual IPdfEnvironment& Environment() = 0;

    CPdfJSHandler& Dispatcher() { return m_dispatcher; }

    /// Each event starts it again as its work begins.
    CPdfTimeBudget& EventBudget() { return m_budget; }
    /// Called before the first event.
    void SetLimits(const TPdfScriptLimits& limits);

private:
    class CTask;
    using TWork = std::function<TPdfError()>;
    using TCompletion = std::function<void(TPdfError)>;

    /// Where the work step runs: where the environment puts it, or at once on this thread when it has nothing to run.
    enum class TRun { Background, AtOnce };
    static TRun RunFor(bool runsNoScripts) { return runsNoScripts ? TRun::AtOnce : TRun::Background; }

    TPdfError Start(TResult& result, TWork work, TCompletion completion = nullptr, TRun run = TRun::Background);
    TPdfError StartDocumentAction(CPdfDocument& document, TPdfDocumentTrigger trigger, TResult& result);
    void SetUIModificationsDisabled(bool disabled);

    CPdfJSHandler m_dispatcher;
    TPdfScriptLimits m_limits;
    CPdfTimeBudget m_budget;
    CPdfJSStopSignal m_stop{*this, m_budget};
};
