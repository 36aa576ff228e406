#include "document/event_handler.h"

#include <utility>

TPdfError CPdfEventHandler::Post(CPdfEvent& event)
{
    if (Stopped())
        return TPdfError::AccessDenied;
    {
        const std::lock_guard lock(m_queueMutex);
        PDF_TRY(m_queue.AddLast(PdfRetain(&event)));
    }
    StartEvents();
    return TPdfError::None;
}

void CPdfEventHandler::OnResult(TPdfError error)
{
    // The event may hold the last reference to the document, which owns this handler.
    const auto self = PdfRetain(this);
    CPdfDocument* document = nullptr;
    bool nextForDocument = false;
    bool pushes = false;
    bool opened = false;
    {
        const std::lock_guard lock(m_queueMutex);
        if (!m_current)
            return;
        document = m_current->Document();
        nextForDocument = !m_queue.IsEmpty() && (*m_queue.begin())->Document() == document;
        m_runPushesState |= document && m_current->PushesState();
        if (document && !nextForDocument)
            pushes = std::exchange(m_runPushesState, false);
        opened = std::exchange(m_keepsInOpenedState, false) && pushes;
    }
    // The event stays current while its state is pushed, so that the next one cannot start beside the push.
    if (Succeeded(error) && pushes)
        error = opened ? document->PushOpenedState() : document->PushState(nullptr, TPdfUndo::Enabled);

    TEventPtr event;
    {
        const std::lock_guard lock(m_queueMutex);
        event = std::move(m_current);
    }
    if (event)
        event->OnPostExecute(error);
    StartEvents();
}

void CPdfEventHandler::PushStateAfterRun()
{
    const std::lock_guard lock(m_queueMutex);
    m_runPushesState = true;
}

void CPdfEventHandler::KeepInOpenedState()
{
    const std::lock_guard lock(m_queueMutex);
    m_keepsInOpenedState = true;
}

void CPdfEventHandler::Stop()
{
    m_stopped = true;
    CPdfList<TEventPtr> dropped;
    {
        const std::lock_guard lock(m_queueMutex);
        std::swap(dropped, m_queue);
    }
    // Whoever waits for a dropped event hears that it ended; an event may hold the last reference to the document.
    const auto self = PdfRetain(this);
    for (const TEventPtr& event : dropped)
        event->OnPostExecute(TPdfError::Canceled);
}

bool CPdfEventHandler::CurrentEventCancelled() const
{
    const std::lock_guard lock(m_queueMutex);
    return m_current && m_current->IsCancelled();
}

void CPdfEventHandler::Pause()
{
    const std::lock_guard lock(m_queueMutex);
    m_paused = true;
}

void CPdfEventHandler::Resume()
{
    {
        const std::lock_guard lock(m_queueMutex);
        m_paused = false;
    }
    StartEvents();
}

bool CPdfEventHandler::IsIdle() const
{
    const std::lock_guard lock(m_queueMutex);
    return m_queue.IsEmpty() && !m_current && !m_task;
}

bool CPdfEventHandler::ProcessingEvent() const
{
    const std::lock_guard lock(m_queueMutex);
    return m_task != nullptr;
}

/// A loop, and not re-entered, so that many events that each end at once do not pile up on the stack. Only one thread
/// runs it at a time; it decides to leave under the mutex, so an event posted meanwhile is either taken by it or
/// started by its poster. The events and the observer are called with the mutex let go: they post and report.
void CPdfEventHandler::StartEvents()
{
    const auto self = PdfRetain(this);
    std::unique_lock lock(m_queueMutex);
    if (std::exchange(m_starting, true))
        return;
    while (!m_current) {
        m_current = TakeNextEvent();
        if (!m_current) {
            if (!std::exchange(m_processing, false))
                break;
            lock.unlock();
            OnEventProcessingEnded();
            lock.lock();
            continue;
        }
        const bool stopped = Stopped();
        const bool started = !stopped && !std::exchange(m_processing, true);
        const TEventPtr event = m_current;
        lock.unlock();
        if (stopped) {
            OnResult(TPdfError::Canceled);
        } else {
            if (started)
                OnEventProcessingStarted();
            if (const TPdfError error = event->OnExecute(*this, *this); Failed(error))
                OnResult(error);
        }
        lock.lock();
    }
    m_starting = false;
}

CPdfEventHandler::TEventPtr CPdfEventHandler::TakeNextEvent()
{
    if (m_paused || m_queue.IsEmpty())
        return nullptr;
    TEventPtr event = std::move(m_queue.First());
    m_queue.RemoveFirst();
    return event;
}

TPdfError CPdfEventHandler::StartTask(CPdfAsyncTask& task, IPdfEnvironment* environment)
{
    {
        const std::lock_guard lock(m_queueMutex);
        if (Stopped() || m_task)
            return TPdfError::AccessDenied;
        m_task = PdfRetain(&task);
    }
    const TPdfError error = environment ? task.ExecuteAsync(*environment, nullptr) : task.Execute();
    CPdfAutoReleasePtr<CPdfAsyncTask> failed;
    {
        const std::lock_guard lock(m_queueMutex);
        if (m_task != &task)
            return TPdfError::None;  // It ran at once, and has reported its result.
        if (Failed(error))
            failed = std::move(m_task);
    }
    return error;
}

void CPdfEventHandler::EndTask()
{
    CPdfAutoReleasePtr<CPdfAsyncTask> ended;
    const std::lock_guard lock(m_queueMutex);
    ended = std::move(m_task);
}
