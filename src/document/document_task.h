#pragma once

#include "document/document.h"

/// A task that works on a document, and keeps it alive.
class CPdfDocumentTask : public CPdfAsyncTask {
public:
    using CPdfAsyncTask::ExecuteAsync;

    /// Through the document's environment; AccessDenied when it has none.
    TPdfError ExecuteAsync(CPdfTaskHandlePtr* taskHandle);

protected:
    CPdfDocumentTask(CPdfDocument& document, CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer)
        : CPdfAsyncTask(signal, observer), m_document(PdfRetain(&document))
    {}

    CPdfDocument& Document() const { return *m_document; }

    /// Set once the caller's signal is, or once the document closes: work that polls it keeps no worker busy for a
    /// closed document.
    const IPdfCancellationSignal& StopSignal() const { return m_stopSignal; }

private:
    class CStopSignal final : public IPdfCancellationSignal {
    public:
        explicit CStopSignal(const CPdfDocumentTask& task) : m_task(task) {}
        bool IsCancelled() const override
        {
            return m_task.m_document->IsClosing() || Failed(PdfCheckCancelled(m_task.Signal()));
        }

    private:
        const CPdfDocumentTask& m_task;
    };

    CPdfDocumentPtr m_document;
    const CStopSignal m_stopSignal{*this};
};

/// Reports the end of the task that loads an object to the observer that waits for the object.
template <typename T>
class CPdfLoadObjectTaskObserver final : public CPdfSimpleTaskObserver {
public:
    CPdfLoadObjectTaskObserver(T& object, CPdfLoadObjectObserver<T>& observer)
        : m_observer(PdfRetain(&observer)), m_object(PdfRetain(&object))
    {}

    void OnTaskCompleted(const CPdfAsyncTask&, TPdfError error) override
    {
        if (Failed(error))
            m_observer->OnError(error);
        else
            m_observer->OnLoad(*m_object);
    }

private:
    CPdfAutoReleasePtr<CPdfLoadObjectObserver<T>> m_observer;
    CPdfAutoReleasePtr<T> m_object;
};
