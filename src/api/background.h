#pragma once

// How an engine task becomes a PDF::Task.

#include "api/bridge.h"
#include "core/environment/task.h"
#include "pdf/task.h"

class CPdfConsoleExecEvent;
class CPdfDocument;
class CPdfThreadPool;

namespace PDF {

class DocumentEnvironment;
class SynchronizationContext;

/// Ends the task with the engine's result: canceled for Canceled, failed for any other error, with the reason that
/// this thread noted for it.
void CompleteTask(TaskState& state, TPdfError result);

/// Starts an operation on the context, which must be current. Calling the answer, once and from any thread, posts
/// `function` there and gives up every hold on it, so that what it owns is released on the context's thread.
std::function<void()> PostLater(SynchronizationContext& context, std::function<void()> function);

}  // namespace PDF

/// Holds the PDF::Task that completes after an engine task's last step.
class CPdfTaskHandle final : public CPdfRefObjectBase {
public:
    /// Has the pool do the task's work and the context its last step. Its first step has run.
    static CPdfAutoReleasePtr<CPdfTaskHandle> Run(IPdfAsyncTaskInternal& task, CPdfThreadPool& pool,
                                                  PDF::SynchronizationContext& context);

    PDF::Task<> Task() const { return PDF::Task<>(m_state); }

    void Complete(TPdfError result) const { PDF::CompleteTask(*m_state, result); }

private:
    ~CPdfTaskHandle() override = default;

    std::shared_ptr<PDF::TaskState> m_state = std::make_shared<PDF::TaskState>();
};

/// The engine's view of a std::stop_token: cancelled once a stop is requested.
class CPdfCancellationSignalImpl final : public CPdfCancellationSignal {
public:
    static CPdfAutoReleasePtr<CPdfCancellationSignalImpl> Create(std::stop_token token);

    explicit CPdfCancellationSignalImpl(std::stop_token token) : m_token(std::move(token)) {}

    bool IsCancelled() const override { return m_token.stop_requested(); }

private:
    ~CPdfCancellationSignalImpl() override = default;

    std::stop_token m_token;
};

/// Passes a task's progress on to the application, at most about once for each thousandth of the whole.
class CPdfProgressListenerImpl final : public CPdfAsyncTaskObserver {
public:
    static CPdfAutoReleasePtr<CPdfProgressListenerImpl> Create(PDF::Progress progress);

    explicit CPdfProgressListenerImpl(PDF::Progress progress) : m_sink(std::move(progress)) {}

    TPdfError OnTaskCreated(const CPdfAsyncTask&) override { return TPdfError::None; }
    void OnTaskCompleted(const CPdfAsyncTask&, TPdfError) override {}
    void SetProgressMax(uint64_t progressMax) override;
    void SetProgress(uint64_t progress) override;

private:
    ~CPdfProgressListenerImpl() override = default;

    void Report();

    PDF::Progress m_sink;
    uint64_t m_maximum = 0;
    uint64_t m_value = 0;
    uint64_t m_reported = 0;
};

namespace PDF {

/// Calls `start`, an asynchronous operation of the engine, and answers its task. Throws when it fails to start.
/// In a single-threaded environment the work is done by then, and the task carries its result, a failure too.
Task<> StartTask(const DocumentEnvironment* environment, const std::function<TPdfError(CPdfTaskHandlePtr*)>& start);

/// Throws InUse, with what to do instead, while a script event of the document waits or runs: a change that is pushed
/// meanwhile, or a move between states, could not wait for the event's end, which this thread runs. `otherwise`
/// names another way, such as ", or save through SaveAsync, which waits for it".
void RefuseWhileScriptRuns(const CPdfDocument& document, std::string_view otherwise = "");

/// Answers `start()` at once, or, while a script event of the document runs, the task that ends with the one that
/// `start` answers once the event has ended and the queue has pushed what it changed: a push or a save meanwhile
/// would be refused (InUse). Throws when the document's queue refuses the wait.
Task<> StartAfterScript(CPdfDocument& document, std::function<Task<>()> start);

/// Console text for the scripts of `document`, or of the environment's handler without one, with the task that
/// completes once it has run: canceled when it was stopped (by the token, or at a limit that the console names), and
/// failed with the code when it did not run to its end otherwise. The token stops the text's own scripts only.
/// Scripts run in the background only when the calling thread has a synchronization context to come back to, or
/// the environment runs every task at once: without either, the task's error says so.
CPdfAutoReleasePtr<CPdfConsoleExecEvent> MakeConsoleText(CPdfDocument* document, std::u16string_view script,
                                                         std::u16string_view contentType, std::stop_token token,
                                                         bool singleThreaded, Task<>& task);

/// The same task, which holds the object until it has ended: releasing a document would close it under the work.
inline Task<> KeepingAlive(std::shared_ptr<const void> object, const Task<>& task)
{
    return task.Then([object](const Task<>& ended) { ended.Get(); });
}

}  // namespace PDF
