#pragma once

#include "document/document_task.h"
#include "layout/page_layout.h"

/// Loads a page's content as its editable layout, on the caller's thread or in the background. The layout is read
/// with PageLayout once the task has completed; Canceled when the signal is set meanwhile.
class CPdfLoadPageLayoutTask final : public CPdfDocumentTask {
public:
    static TPdfError Create(CPdfPage& page, IPdfPageLayoutHost& host, CPdfCancellationSignal* signal,
                            CPdfAsyncTaskObserver* observer, CPdfAutoReleasePtr<CPdfLoadPageLayoutTask>& task);

    CPdfLoadPageLayoutTask(CPdfPage& page, IPdfPageLayoutHost& host, CPdfCancellationSignal* signal,
                           CPdfAsyncTaskObserver* observer);

    /// Null until the work has succeeded.
    CPdfPageLayout* PageLayout() const { return m_layout; }

private:
    TPdfError OnExecuteAsync() override;

    const CPdfAutoReleasePtr<CPdfPage> m_page;
    IPdfPageLayoutHost& m_host;
    CPdfAutoReleasePtr<CPdfPageLayout> m_layout;
};
