#pragma once

#include "core/containers/list.h"
#include "core/environment/task.h"
#include "document/event.h"

#include <mutex>

/// The queue under a script handler: it runs one event at a time, in the order of posting, and pushes a state after
/// each run of events for one document. It belongs to the document's thread, but sees a Stop from any thread.
class CPdfEventHandler : public CPdfRefObjectBase, public IPdfEventHandler, public IPdfEventResultHandler {
public:
    /// AccessDenied after Stop.
    TPdfError Post(CPdfEvent& event);

    /// The result of the running event.
    void OnResult(TPdfError error) override;

    void Stop() override;

    /// After Stop. Any thread may ask.
    bool Stopped() const { return m_stopped; }

    /// Whether the running event's poster has cancelled it. Asked from the event's work.
    bool CurrentEventCancelled() const { return m_current && m_current->IsCancelled(); }

    /// While paused, no further event is started.
    void Pause() { m_paused = true; }
    void Resume();

    bool HasWaitingEvents() const;

    /// The document closed without its close event. A handler that keeps the document alive lets it go, once no
    /// event runs.
    virtual void ReleaseDocument() {}

    bool ProcessingEvent() const override { return m_task; }

protected:
    /// Starts the task of the current event: at once on this thread without an environment, else where the
    /// environment puts it. AccessDenied after Stop and while another task runs. The task calls EndTask as it reports
    /// its result, which may be before this returns.
    TPdfError StartTask(CPdfAsyncTask& task, IPdfEnvironment* environment);
    void EndTask() { m_task = nullptr; }

    /// The queue leaves and enters the idle state.
    virtual void OnEventProcessingStarted() {}
    virtual void OnEventProcessingEnded() {}

private:
    using TEventPtr = CPdfAutoReleasePtr<CPdfEvent>;

    void StartEvents();
    TEventPtr TakeNextEvent();
    bool IsNextEventFor(const CPdfDocument& document) const;

    mutable std::mutex m_queueMutex;
    CPdfList<TEventPtr> m_queue;
    TEventPtr m_current;
    CPdfAutoReleasePtr<CPdfAsyncTask> m_task;
    std::atomic<bool> m_stopped = false;
    bool m_paused = false;
    bool m_processing = false;
    bool m_starting = false;
};
