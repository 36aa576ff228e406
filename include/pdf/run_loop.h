#pragma once

#include "pdf/base.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace PDF {

/// The way back to a thread. An asynchronous operation does its work on a pool thread and completes through the context
/// that was current when it started; without one it does not start, and throws Unexpected. An application with an event
/// loop of its own implements Post and keeps the context alive until its operations have completed.
class PDF_API SynchronizationContext : public Object {
public:
    virtual ~SynchronizationContext() = default;

    /// Has the function run later on the context's thread. Called from any thread.
    virtual void Post(std::function<void()> function) = 0;

    /// Called on the context's thread when an operation that will post to it starts, and after that post has run.
    virtual void OperationStarted() {}
    virtual void OperationCompleted() {}

    /// The calling thread's context, or null.
    static SynchronizationContext* Current();
    static void SetCurrent(SynchronizationContext* context);
};

/// A context for a thread without an event loop. It is current on the thread that made it for as long as it lives.
class PDF_API RunLoop final : public SynchronizationContext {
public:
    RunLoop();

    /// Waits for the operations that were started on it, so that none is left half done.
    ~RunLoop() override;

    void Post(std::function<void()> function) override;
    void OperationStarted() override { ++mOperations; }
    void OperationCompleted() override { --mOperations; }

    /// Runs what has been posted, without waiting for more.
    void RunPending();

    /// Runs and waits until the predicate holds. It is asked at the start and after each posted function.
    void RunUntil(const std::function<bool()>& predicate);

private:
    void RunNext(std::unique_lock<std::mutex> lock);

    SynchronizationContext* mPrevious;
    int mOperations = 0;
    std::mutex mMutex;
    std::condition_variable mPosted;
    std::deque<std::function<void()>> mQueue;
};

}  // namespace PDF
