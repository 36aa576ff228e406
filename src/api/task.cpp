/*
 * Keeps the outcome of one background operation and hands it to waiters and continuations.
 * Complete runs the work outside the lock, then publishes the status under mMutex and starts the
 * stored continuations. Result waits for that status, running the current RunLoop meanwhile if
 * there is one.
 */
#include "pdf/task.h"

#include "api/background.h"
#include "pdf/run_loop.h"

namespace PDF {

TaskState::Status TaskState::CurrentStatus() const
{
    const std::lock_guard lock(mMutex);
    return mStatus;
}

void TaskState::Complete(const std::function<std::any()>& produce)
{
    Status status = Status::Succeeded;
    try {
        mValue = produce();
    } catch (const OperationCanceled&) {
        status = Status::Canceled;
    } catch (...) {
        status = Status::Faulted;
        mFailure = std::current_exception();
    }

    // The value or failure is stored before the status changes, so whoever sees an ended task
    // under this lock can read both.
    std::unique_lock lock(mMutex);
    mStatus = status;
    const auto continuations = std::move(mContinuations);
    mCompleted.notify_all();
    // Continuations run unlocked because they may call CurrentStatus or Result, which take mMutex
    // themselves.
    lock.unlock();
    for (const auto& continuation : continuations)
        continuation();
}

void TaskState::WhenCompleted(std::function<void()> function)
{
    // One lock spans the test and the push; otherwise Complete could slip in between and the
    // continuation would never run.
    std::unique_lock lock(mMutex);
    if (mStatus != Status::Running) {
        lock.unlock();
        function();
    } else if (SynchronizationContext* context = SynchronizationContext::Current()) {
        mContinuations.push_back(PostLater(*context, std::move(function)));
    } else {
        mContinuations.push_back(std::move(function));
    }
}

const std::any& TaskState::Result()
{
    if (auto* loop = dynamic_cast<RunLoop*>(SynchronizationContext::Current())) {
        WhenCompleted([] {});  // Wakes the loop when another thread ends the task.
        loop->RunUntil([this] { return CurrentStatus() != Status::Running; });
    }
    std::unique_lock lock(mMutex);
    mCompleted.wait(lock, [this] { return mStatus != Status::Running; });
    if (mStatus == Status::Canceled)
        throw OperationCanceled();
    if (mFailure)
        std::rethrow_exception(mFailure);
    return mValue;
}

}  // namespace PDF
