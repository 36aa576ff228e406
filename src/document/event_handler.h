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

    /// After Stop. Any thread may ask.
    bool Stopped() const { return m_stopped; }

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
    bool m_starting = false;        ///< A thread is in StartEvents' loop: events posted now are started by it.
    bool m_runPushesState = false;  ///< The current run of one document's events ends with a push.

    std::atomic<bool> m_stopped = false;
};
