#include "api/background.h"

#include "api/platform/application_environment.h"
#include "core/failure_note.h"
#include "core/scope.h"
#include "document/document.h"
#include "document/event.h"
#include "pdf/environment.h"
#include "pdf/run_loop.h"

std::function<void()> PDF::PostLater(SynchronizationContext& context, std::function<void()> function)
{
    std::function<void()> posted = [&context, function = std::move(function)] {
        const CPdfScopeExit completed([&] { context.OperationCompleted(); });
        function();
    };
    context.OperationStarted();
    return [&context, posted = std::move(posted)]() mutable { context.Post(std::exchange(posted, nullptr)); };
}

CPdfAutoReleasePtr<CPdfTaskHandle> CPdfTaskHandle::Run(IPdfAsyncTaskInternal& task, CPdfThreadPool& pool,
                                                       PDF::SynchronizationContext& context)
{
    const auto handle = PDF::MakeOrThrow<CPdfTaskHandle>();
    const auto result = std::make_shared<TPdfError>(TPdfError::Unexpected);
    const auto failureNote = std::make_shared<TPdfFailureNote>();
    auto finish = PDF::PostLater(context, [handle, result, failureNote, held = PdfRetain(&task)]() mutable {
        PdfRestoreFailureNote(std::move(*failureNote));
        const TPdfError outcome = held->PostExecute(*result);
        held = nullptr;
        handle->Complete(outcome);
    });
    auto work = [&task, result, failureNote] {
        PdfClearFailureNote();
        if (Failed(PdfCheckCancelled(task.CancellationSignal())))
            *result = TPdfError::Canceled;
        else
            PdfIgnore(PDF::Guarded([&] { *result = task.ExecuteAsync(); }));
        *failureNote = PdfTakeWholeFailureNote();
    };
    pool.Run(std::move(work), std::move(finish));
    return handle;
}

void PDF::CompleteTask(TaskState& state, TPdfError result)
{
    state.Complete([result] {
        CheckCompleted(result);
        return std::any();
    });
}

CPdfAutoReleasePtr<CPdfCancellationSignalImpl> CPdfCancellationSignalImpl::Create(std::stop_token token)
{
    return PDF::MakeOrThrow<CPdfCancellationSignalImpl>(std::move(token));
}

CPdfAutoReleasePtr<CPdfProgressListenerImpl> CPdfProgressListenerImpl::Create(PDF::Progress progress)
{
    return PDF::MakeOrThrow<CPdfProgressListenerImpl>(std::move(progress));
}

void CPdfProgressListenerImpl::SetProgressMax(uint64_t progressMax)
{
    m_maximum = progressMax;
    Report();
}

void CPdfProgressListenerImpl::SetProgress(uint64_t progress)
{
    constexpr double kReportsPerOperation = 1000;
    m_value = progress;
    if (m_value >= m_maximum || double(m_value - m_reported) * kReportsPerOperation >= double(m_maximum))
        Report();
}

void CPdfProgressListenerImpl::Report()
{
    m_reported = m_value;
    if (m_sink)
        PdfIgnore(PDF::Guarded([this] { m_sink(m_maximum ? float(m_value) / float(m_maximum) : -1); }));
}

PDF::Task<> PDF::StartTask(const DocumentEnvironment* environment,
                           const std::function<TPdfError(CPdfTaskHandlePtr*)>& start)
{
    CPdfTaskHandlePtr handle;
    const TPdfError started = start(&handle);
    if (handle)
        return dynamic_cast<CPdfTaskHandle&>(*handle).Task();
    if (!environment || !environment->Environment()->PdfEnvironment().IsSingleThreaded())
        Check(started);
    CPdfAutoReleasePtr<CPdfTaskHandle> ended;
    Check(PdfCreate(ended));
    ended->Complete(started);
    return ended->Task();
}

namespace PDF {

namespace {

/// An operation that waits its turn behind the script event that runs: the queue pushes what the script changed
/// first, and the operation then starts. Its task ends with the operation's.
class CStartAfterScript final : public CPdfEvent {
public:
    CStartAfterScript(CPdfDocument& document, std::function<Task<>()> start)
        : CPdfEvent(&document, TKind::Internal), m_start(std::move(start))
    {}

    Task<> Ended() const { return Task<>(m_ended); }

    /// Its turn has come. The operation starts once the queue has pushed, which it would otherwise meet.
    TPdfError OnExecute(IPdfEventHandler&, IPdfEventResultHandler& resultHandler) override
    {
        m_hadTurn = true;
        resultHandler.OnResult(TPdfError::None);
        return TPdfError::None;
    }

    /// A post that was refused or dropped fails the operation; a failed push leaves it to answer for its own.
    void OnPostExecute(TPdfError error) override { Begin(m_hadTurn ? TPdfError::None : error); }

private:
    void Begin(TPdfError error)
    {
        const std::function<Task<>()> start = std::exchange(m_start, nullptr);
        if (!start)
            return;
        try {
            const auto started = [&] {
                if (Succeeded(error))
                    return start();
                const auto refused = MakeOrThrow<CPdfTaskHandle>();
                refused->Complete(error);
                return refused->Task();
            };
            started().Then([ended = m_ended](const Task<>& operation) {
                ended->Complete([&] { return operation.Get(), std::any(); });
            });
        } catch (...) {
            m_ended->Complete([failure = std::current_exception()]() -> std::any { std::rethrow_exception(failure); });
        }
    }

    std::function<Task<>()> m_start;
    bool m_hadTurn = false;
    const std::shared_ptr<TaskState> m_ended = std::make_shared<TaskState>();
};

}  // namespace

}  // namespace PDF

PDF::Task<> PDF::StartAfterScript(CPdfDocument& document, std::function<Task<>()> start)
{
    if (!document.ProcessingScript())
        return start();
    const auto deferred = MakeOrThrow<CStartAfterScript>(document, std::move(start));
    Check(document.Post(*deferred));
    return deferred->Ended();
}

CPdfAutoReleasePtr<CPdfConsoleExecEvent> PDF::MakeConsoleText(CPdfDocument* document, std::u16string_view script,
                                                              std::u16string_view contentType, std::stop_token token,
                                                              bool singleThreaded, Task<>& task)
{
    const bool canStart = singleThreaded || SynchronizationContext::Current();
    const auto state = std::make_shared<TaskState>();
    const auto complete = [state, canStart](TPdfError result) {
        state->Complete([result, canStart] {
            if (result == TPdfError::Canceled)
                throw OperationCanceled();
            Check(result, canStart ? "the script did not run to its end"
                                   : "scripts run only on a thread with a RunLoop or another SynchronizationContext");
            return std::any();
        });
    };
    CPdfAutoReleasePtr<CPdfConsoleExecEvent> event;
    Check(CPdfConsoleExecEvent::Create(document, script, contentType, event, complete));
    if (token.stop_possible())
        event->SetCancellation(CPdfCancellationSignalImpl::Create(std::move(token)));
    task = Task<>(state);
    return event;
}

void PDF::RefuseWhileScriptRuns(const CPdfDocument& document, std::string_view otherwise)
{
    if (document.ProcessingScript())
        Check(TPdfError::InUse, "a script event of the document, such as its open action, has not ended yet: run "
                                "the thread's RunLoop until IsEventQueueEmpty()" +
                                    std::string(otherwise));
}
