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

private:
    CPdfDocumentPtr m_document;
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
