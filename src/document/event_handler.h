#pragma once

#include "core/containers/list.h"
#include "core/environment/task.h"
#include "document/event.h"

#include <mutex>

/// The queue under a script handler: it runs one event at a time, in the order of posting, and pushes a state after
/// each run of events for one document. Any thread may post an event, report the running one's result or stop the
/// queue: an idle queue starts the next event on the thread that posts it or reports the result before it, and no
/// event starts while another runs. The queue's own state is kept under its mutex, which no event's work runs under.
class CPdfEventHandler : public CPdfRefObjectBase, public IPdfEventHandler, public IPdfEventResultHandler {
public:
    /// AccessDenied after Stop.
    TPdfError Post(CPdfEvent& event);

    /// The result of the running event.
    void OnResult(TPdfError error) override;

    void Stop() override;

    /// A push asked for while an event runs is made once its run of events ends.
    void PushStateAfterRun();
    /// What the running event has changed belongs to the state in which the document opened: the push that ends the
    /// event makes a state that cannot be undone. Unless another event of the document waits behind it, whose changes
    /// may be the user's: then the run of events goes on and ends with an ordinary push.
    void KeepInOpenedState();

    /// After Stop, or once the signal that the handler was given to stop with is set. Any thread may ask.
    bool Stopped() const { return m_stopped || (m_stopWith && m_stopWith->IsCancelled()); }

    /// The handler stops also when the signal is set, as its own Stop would stop it; events that wait are then
    /// cancelled as they would start. Given before the first event.
    void StopWith(const CPdfCancellationSignal& signal) { m_stopWith = PdfRetain(&signal); }

    /// Whether the running event's poster has cancelled it. Asked from the event's work.
    bool CurrentEventCancelled() const;

    /// While paused, no further event is started.
    void Pause();
    void Resume();

    /// No event waits, is being started or runs. Any thread may ask.
    bool IsIdle() const;

    /// The document closed without its close event. A handler that keeps the document alive lets it go, once no
    /// event runs.
    virtual void ReleaseDocument() {}

    bool ProcessingEvent() const override;

protected:
    /// Starts the task of the current event: at once on this thread without an environment, else where the
    /// environment puts it. AccessDenied after Stop and while another task runs. The task calls EndTask as it reports
    /// its result, which may be before this returns.
    TPdfError StartTask(CPdfAsyncTask& task, IPdfEnvironment* environment);
    void EndTask();

    /// The queue leaves and enters the idle state.
    virtual void OnEventProcessingStarted() {}
    virtual void OnEventProcessingEnded() {}

private:
    using TEventPtr = CPdfAutoReleasePtr<CPdfEvent>;

    void StartEvents();
    /// The first waiting event, unless the queue is paused. The mutex is held.
    TEventPtr TakeNextEvent();

    mutable std::mutex m_queueMutex;
    // Under the mutex.
    CPdfList<TEventPtr> m_queue;
    TEventPtr m_current;
    CPdfAutoReleasePtr<CPdfAsyncTask> m_task;
    bool m_paused = false;
    bool m_processing = false;
    bool m_starting = false;            ///< A thread is in StartEvents' loop: events posted now are started by it.
    bool m_runPushesState = false;      ///< The current run of one document's events ends with a push.
    bool m_keepsInOpenedState = false;  ///< The running event's changes belong to the opened state.

    std::atomic<bool> m_stopped = false;
    CPdfAutoReleasePtr<const CPdfCancellationSignal> m_stopWith;
};
