#pragma once

#include "document/document_task.h"
#include "layout/page_layout.h"

/// Builds the structure view of a page over its new layout, in the work step of the load task, whose result is then
/// its result. The logical structure implements it.
class IPdfLogicalStructureFactory {
public:
    virtual ~IPdfLogicalStructureFactory() = default;
    virtual TPdfError AddPage(CPdfPage& page, CPdfPageLayout& layout) = 0;
};

/// Loads a page's content as its editable layout, on the caller's thread or in the background. The layout is read
/// with PageLayout once the task has completed; Canceled when the signal is set meanwhile.
class CPdfLoadPageLayoutTask final : public CPdfDocumentTask {
public:
    /// The factory, when given, must outlive the task.
    static TPdfError Create(CPdfPage& page, IPdfPageLayoutHost& host, CPdfCancellationSignal* signal,
                            CPdfAsyncTaskObserver* observer, CPdfAutoReleasePtr<CPdfLoadPageLayoutTask>& task,
                            IPdfLogicalStructureFactory* factory = nullptr);

    CPdfLoadPageLayoutTask(CPdfPage& page, IPdfPageLayoutHost& host, CPdfCancellationSignal* signal,
                           CPdfAsyncTaskObserver* observer, IPdfLogicalStructureFactory* factory);

    /// Null until the work has succeeded.
    CPdfPageLayout* PageLayout() const { return m_layout; }

private:
    TPdfError OnExecuteAsync() override;

    const CPdfAutoReleasePtr<CPdfPage> m_page;
    IPdfPageLayoutHost& m_host;
    IPdfLogicalStructureFactory* const m_factory;
    CPdfAutoReleasePtr<CPdfPageLayout> m_layout;
};
