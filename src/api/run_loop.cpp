#include "pdf/run_loop.h"

#include "api/bridge.h"

namespace PDF {

namespace {

thread_local SynchronizationContext* currentContext = nullptr;

}  // namespace

SynchronizationContext* SynchronizationContext::Current()
{
    return currentContext;
}

void SynchronizationContext::SetCurrent(SynchronizationContext* context)
{
    currentContext = context;
}

RunLoop::RunLoop() : m_previous(std::exchange(currentContext, this)) {}

RunLoop::~RunLoop()
{
    while (m_operations > 0)
        PdfIgnore(Guarded([this] { RunUntil([this] { return m_operations == 0; }); }));
    currentContext = m_previous;
}

void RunLoop::Post(std::function<void()> function)
{
    // Notified under the lock: once that is free, the loop's thread may run the function and destroy the loop.
    const std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(function));
    m_posted.notify_one();
}

void RunLoop::RunPending()
{
    for (std::unique_lock lock(m_mutex); !m_queue.empty(); lock = std::unique_lock(m_mutex))
        RunNext(std::move(lock));
}

void RunLoop::RunUntil(const std::function<bool()>& predicate)
{
    while (!predicate()) {
        std::unique_lock lock(m_mutex);
        m_posted.wait(lock, [this] { return !m_queue.empty(); });
        RunNext(std::move(lock));
    }
}

void RunLoop::RunNext(std::unique_lock<std::mutex> lock)
{
    const std::function<void()> function = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    function();
}

}  // namespace PDF
