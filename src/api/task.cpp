#include "pdf/task.h"

#include "api/background.h"
#include "pdf/run_loop.h"

namespace PDF {

TaskState::Status TaskState::CurrentStatus() const
{
    const std::lock_guard lock(m_mutex);
    return m_status;
}

void TaskState::Complete(const std::function<std::any()>& produce)
{
    Status status = Status::Succeeded;
    try {
        m_value = produce();
    } catch (const OperationCanceled&) {
        status = Status::Canceled;
    } catch (...) {
        status = Status::Faulted;
        m_failure = std::current_exception();
    }

    std::unique_lock lock(m_mutex);
    m_status = status;
    const auto continuations = std::move(m_continuations);
    m_completed.notify_all();
    lock.unlock();
    for (const auto& continuation : continuations)
        continuation();
}

void TaskState::WhenCompleted(std::function<void()> function)
{
    std::unique_lock lock(m_mutex);
    if (m_status != Status::Running) {
        lock.unlock();
        function();
    } else if (SynchronizationContext* context = SynchronizationContext::Current()) {
        m_continuations.push_back(PostLater(*context, std::move(function)));
    } else {
        m_continuations.push_back(std::move(function));
    }
}

const std::any& TaskState::Result()
{
    if (auto* loop = dynamic_cast<RunLoop*>(SynchronizationContext::Current())) {
        WhenCompleted([] {});  // Wakes the loop when another thread ends the task.
        loop->RunUntil([this] { return CurrentStatus() != Status::Running; });
    }
    std::unique_lock lock(m_mutex);
    m_completed.wait(lock, [this] { return m_status != Status::Running; });
    if (m_status == Status::Canceled)
        throw OperationCanceled();
    if (m_failure)
        std::rethrow_exception(m_failure);
    return m_value;
}

}  // namespace PDF
