/*
 * Runs a task's three steps through an adapter and tells the task's observer how it went. Execute
 * drives the adapter on the calling thread, while ExecuteAsync hands it to the environment. The
 * adapter counts on the order PreExecute, ExecuteAsync, PostExecute, with the second step's result
 * passed to the third. It keeps the task alive by a reference, and a null m_task marks for the
 * later steps that the task was refused.
 */
#include "core/environment/task.h"

#include "core/environment/environment.h"
#include "core/failure_note.h"

/// Runs a task's steps and tells its observer.
class CPdfAsyncTaskAdapter final : public CPdfRefObjectBase, public IPdfAsyncTaskInternal {
public:
    explicit CPdfAsyncTaskAdapter(CPdfAsyncTask& task) : m_task(PdfRetain(&task)) {}

    TPdfError PreExecute() override
    {
        if (m_task->m_observer)
            PDF_TRY(m_task->m_observer->OnTaskCreated(*m_task));
        if (const TPdfError error = m_task->OnPreExecute(); Failed(error)) {
            ReportCompletion(error);
            m_task = nullptr;
            // The run answers this refusal, with its reason, on whichever thread completes it.
            m_refusal = error;
            m_refusalNote = PdfTakeWholeFailureNote();
        }
        // None even after a refusal, so that the later steps still run and hand back m_refusal. A
        // veto by OnTaskCreated has already returned its own code above.
        return TPdfError::None;
    }

    TPdfError ExecuteAsync() override { return m_task ? m_task->OnExecuteAsync() : m_refusal; }

    TPdfError PostExecute(TPdfError result) override
    {
        if (!m_task) {
            // Puts the reason on the completing thread. The observer heard of the refusal in
            // PreExecute, so it is not told twice.
            PdfRestoreFailureNote(std::move(m_refusalNote));
            return m_refusal;
        }
        if (Failed(PdfCheckCancelled(m_task->m_signal)))
            result = TPdfError::Canceled;
        result = m_task->OnPostExecute(result);
        // Comes after OnPostExecute, which may change the result, so observer and caller get the
        // same code.
        ReportCompletion(result);
        return result;
    }

    const IPdfCancellationSignal* CancellationSignal() const override { return m_task ? m_task->Signal() : nullptr; }

private:
    ~CPdfAsyncTaskAdapter() override = default;

    void ReportCompletion(TPdfError result) const
    {
        if (m_task->m_observer)
            m_task->m_observer->OnTaskCompleted(*m_task, result);
    }

    CPdfAutoReleasePtr<CPdfAsyncTask> m_task;
    TPdfError m_refusal = TPdfError::Unexpected;  ///< What ended the task before it started, and why.
    TPdfFailureNote m_refusalNote;
};

CPdfAsyncTask::CPdfAsyncTask(CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer)
    : m_signal(PdfRetain(signal)), m_observer(PdfRetain(observer))
{}

TPdfError CPdfAsyncTask::Execute()
{
    CPdfAutoReleasePtr<CPdfAsyncTaskAdapter> adapter;
    PDF_TRY(PdfCreate(adapter, *this));
    return RunSync(*adapter);
}

TPdfError CPdfAsyncTask::ExecuteAsync(IPdfEnvironment& environment, CPdfTaskHandlePtr* taskHandle)
{
    CPdfAutoReleasePtr<CPdfAsyncTaskAdapter> adapter;
    PDF_TRY(PdfCreate(adapter, *this));
    return environment.RunInBackground(*adapter, taskHandle);
}

TPdfError CPdfAsyncTask::RunSync(IPdfAsyncTaskInternal& task)
{
    PDF_TRY(task.PreExecute());
    // The work runs first, as the argument, and PostExecute follows even when it failed.
    return task.PostExecute(task.ExecuteAsync());
}
