#include "document/event_handler.h"

TPdfError CPdfEventHandler::Post(CPdfEvent& event)
{
    if (m_stopped)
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
    if (!m_current)
        return;
    CPdfDocument* const document = m_current->Document();
    if (Succeeded(error) && document && !IsNextEventFor(*document))
        error = document->PushState();

    const TEventPtr event = std::move(m_current);
    event->OnPostExecute(error);
    StartEvents();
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

void CPdfEventHandler::Resume()
{
    m_paused = false;
    StartEvents();
}

bool CPdfEventHandler::HasWaitingEvents() const
{
    const std::lock_guard lock(m_queueMutex);
    return !m_queue.IsEmpty();
}

/// A loop, and not re-entered, so that many events that each end at once do not pile up on the stack.
void CPdfEventHandler::StartEvents()
{
    if (std::exchange(m_starting, true))
        return;
    const auto self = PdfRetain(this);
    while (!m_current) {
        m_current = m_paused ? nullptr : TakeNextEvent();
        if (!m_current) {
            if (!std::exchange(m_processing, false))
                break;
            OnEventProcessingEnded();
            continue;
        }
        if (m_stopped) {
            OnResult(TPdfError::Canceled);
            continue;
        }
        if (!std::exchange(m_processing, true))
            OnEventProcessingStarted();
        const TEventPtr event = m_current;
        if (const TPdfError error = event->OnExecute(*this, *this); Failed(error))
            OnResult(error);
    }
    m_starting = false;
}

CPdfEventHandler::TEventPtr CPdfEventHandler::TakeNextEvent()
{
    const std::lock_guard lock(m_queueMutex);
    if (m_queue.IsEmpty())
        return nullptr;
    TEventPtr event = std::move(m_queue.First());
    m_queue.RemoveFirst();
    return event;
}

bool CPdfEventHandler::IsNextEventFor(const CPdfDocument& document) const
{
    const std::lock_guard lock(m_queueMutex);
    return !m_queue.IsEmpty() && (*m_queue.begin())->Document() == &document;
}

TPdfError CPdfEventHandler::StartTask(CPdfAsyncTask& task, IPdfEnvironment* environment)
{
    if (m_stopped || m_task)
        return TPdfError::AccessDenied;
    m_task = PdfRetain(&task);
    const TPdfError error = environment ? task.ExecuteAsync(*environment, nullptr) : task.Execute();
    if (m_task != &task)
        return TPdfError::None;  // It ran at once, and has reported its result.
    if (Failed(error))
        m_task = nullptr;
    return error;
}
