#pragma once

#include "core/environment/cancellation.h"

class CPdfAsyncTask;
class IPdfEnvironment;

/// Hears of a task's start, progress and end.
class CPdfAsyncTaskObserver : public CPdfRefObjectBase, public IPdfProgressListener {
public:
    /// A failed code vetoes the task; no completion is reported then.
    virtual TPdfError OnTaskCreated(const CPdfAsyncTask& task) = 0;
    virtual void OnTaskCompleted(const CPdfAsyncTask& task, TPdfError error) = 0;
};

/// An observer that cares only for the end.
class CPdfSimpleTaskObserver : public CPdfAsyncTaskObserver {
public:
    TPdfError OnTaskCreated(const CPdfAsyncTask&) override { return TPdfError::None; }
    void SetProgressMax(uint64_t) override {}
    void SetProgress(uint64_t) override {}
};

/// The form in which an environment gets a task to run.
class IPdfAsyncTaskInternal : public virtual IPdfRefObject {
public:
    virtual TPdfError PreExecute() = 0;
    virtual TPdfError ExecuteAsync() = 0;
    virtual TPdfError PostExecute(TPdfError result) = 0;
    virtual const IPdfCancellationSignal* CancellationSignal() const = 0;

protected:
    ~IPdfAsyncTaskInternal() = default;
};

/// What the environment gives for a task in the background. Releasing it does not stop the task.
using CPdfTaskHandlePtr = CPdfAutoReleasePtr<IPdfRefObject>;

/// A long operation in three steps, which never overlap. The first and the last run on the caller's side; the work
/// between them may run on another thread. A task runs once.
class CPdfAsyncTask : public CPdfRefObjectBase {
public:
    /// Runs all steps on this thread. When OnPreExecute fails, the observer and the caller get its code, and the
    /// caller its reason.
    TPdfError Execute();

    /// Runs the task through the environment. A failed code means that it did not start, or that it ran at once.
    TPdfError ExecuteAsync(IPdfEnvironment& environment, CPdfTaskHandlePtr* taskHandle);

    static TPdfError RunSync(IPdfAsyncTaskInternal& task);

protected:
    CPdfAsyncTask(CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer);

    /// A failed code ends the task before it starts, and is what the run answers, wherever it completes.
    virtual TPdfError OnPreExecute() { return TPdfError::None; }
    virtual TPdfError OnExecuteAsync() = 0;

    /// Gets Canceled whenever the signal is set, whatever the work answered, and answers the final result.
    virtual TPdfError OnPostExecute(TPdfError result) { return result; }

    CPdfCancellationSignal* Signal() const { return m_signal; }
    CPdfAsyncTaskObserver* Observer() const { return m_observer; }

private:
    friend class CPdfAsyncTaskAdapter;

    CPdfAutoReleasePtr<CPdfCancellationSignal> m_signal;
    CPdfAutoReleasePtr<CPdfAsyncTaskObserver> m_observer;
};
