#pragma once

#include "api/background.h"
#include "document/observers.h"

/// Keeps what a background load delivers until the task's continuation takes it.
template <typename T>
class CPdfLoadObserverImpl final : public CPdfLoadObjectObserver<T> {
public:
    void OnLoad(T& object) override { m_object = PdfRetain(&object); }
    void OnError(TPdfError error) override { m_error = error; }

    /// The object; or throws how the load, whose task has ended, failed or that it was cancelled. The task's own
    /// failure comes first, since it says more: which file could not be opened, for example.
    T& Result(const PDF::Task<>& task) const
    {
        task.Get();
        PDF::Check(m_error);
        if (!m_object)
            throw PDF::OperationCanceled();
        return *m_object;
    }

private:
    CPdfAutoReleasePtr<T> m_object;
    TPdfError m_error = TPdfError::None;
};

class CPdfDocument;
class CPdfPage;

using CPdfLoadDocumentObserver = CPdfLoadObserverImpl<CPdfDocument>;
using CPdfLoadPageObserver = CPdfLoadObserverImpl<CPdfPage>;
