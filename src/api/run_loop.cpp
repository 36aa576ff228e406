/*
 * Runs posted functions one at a time on the thread that pumps the loop, and keeps a thread-local
 * pointer to that thread's current context. Constructing a loop installs it and remembers the one
 * before, which the destructor puts back, so nested loops must end in reverse order. Post fills
 * the queue under the mutex; RunPending and RunUntil empty it through RunNext.
 */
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

RunLoop::RunLoop() : mPrevious(std::exchange(currentContext, this)) {}

RunLoop::~RunLoop()
{
    // An exception from a posted function ends RunUntil early, so the wait starts again until no
    // operation is left.
    while (mOperations > 0)
        PdfIgnore(Guarded([this] { RunUntil([this] { return mOperations == 0; }); }));
    currentContext = mPrevious;
}

void RunLoop::Post(std::function<void()> function)
{
    // Notified under the lock: once that is free, the loop's thread may run the function and destroy the loop.
    const std::lock_guard lock(mMutex);
    mQueue.push_back(std::move(function));
    mPosted.notify_one();
}

void RunLoop::RunPending()
{
    for (std::unique_lock lock(mMutex); !mQueue.empty(); lock = std::unique_lock(mMutex))
        RunNext(std::move(lock));
}

void RunLoop::RunUntil(const std::function<bool()>& predicate)
{
    // The predicate is tested only between functions, so a change made elsewhere goes unseen until
    // something is posted.
    while (!predicate()) {
        std::unique_lock lock(mMutex);
        mPosted.wait(lock, [this] { return !mQueue.empty(); });
        RunNext(std::move(lock));
    }
}

void RunLoop::RunNext(std::unique_lock<std::mutex> lock)
{
    // Taken out of the queue and run without the lock, so that the function can itself call Post.
    const std::function<void()> function = std::move(mQueue.front());
    mQueue.pop_front();
    lock.unlock();
    function();
}

}  // namespace PDF
