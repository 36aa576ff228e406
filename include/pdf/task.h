#pragma once

#include "pdf/error.h"

#include <any>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <vector>

namespace PDF {

/// What the copies of a Task share. Only the library makes one.
class PDF_API TaskState : public Object {
public:
    enum class Status { Running, Succeeded, Canceled, Faulted };

    Status CurrentStatus() const;

    /// Ends the task with what `produce` returns or throws; OperationCanceled cancels it.
    void Complete(const std::function<std::any()>& produce);

    /// Runs the function after the task has ended: through the current context, or without one on whichever thread
    /// ends the task. For a task that has ended it runs at once.
    void WhenCompleted(std::function<void()> function);

    /// Waits, then answers the value or throws.
    const std::any& Result();

private:
    mutable std::mutex mMutex;
    std::condition_variable mCompleted;
    Status mStatus = Status::Running;
    std::any mValue;
    std::exception_ptr mFailure;
    std::vector<std::function<void()>> mContinuations;
};

/// A handle on an asynchronous operation and its result. Copies share the operation, and any thread may use them;
/// dropping them all does not stop it. To stop it, request a stop on the std::stop_token that it was given.
template <typename T = void>
class Task {
public:
    explicit Task(std::shared_ptr<TaskState> state) : mState(std::move(state)) {}

    bool IsCompleted() const { return mState->CurrentStatus() != TaskState::Status::Running; }
    bool IsCanceled() const { return mState->CurrentStatus() == TaskState::Status::Canceled; }
    bool IsFaulted() const { return mState->CurrentStatus() == TaskState::Status::Faulted; }

    /// Waits for the end, running this thread's RunLoop meanwhile; then answers the result, or throws the operation's
    /// Error, or OperationCanceled. With a context of the application's own, use Then on the starting thread: waiting
    /// there would keep the operation from completing.
    T Get() const
    {
        [[maybe_unused]] const std::any& value = mState->Result();
        if constexpr (!std::is_void_v<T>)
            return std::any_cast<T>(value);
    }

    /// Calls `function` with this task once it has ended, however it ended, on the context that is current now; at once
    /// when it has ended already. Answers the task of what the function returns or throws.
    template <typename Function, typename Result = std::invoke_result_t<Function, const Task&>>
    Task<Result> Then(Function function) const
    {
        auto next = std::make_shared<TaskState>();
        mState->WhenCompleted([self = *this, next, function = std::move(function)]() mutable {
            next->Complete([&]() -> std::any {
                if constexpr (std::is_void_v<Result>)
                    return function(self), std::any();
                else
                    return function(self);
            });
        });
        return Task<Result>(std::move(next));
    }

private:
    std::shared_ptr<TaskState> mState;
};

}  // namespace PDF
