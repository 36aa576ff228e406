/*
 * Loads the content elements of a page, builds the editable layout over them and, if a factory is
 * given, lets it add its own view of that layout. The page is retained by the task, while the host
 * is held by reference and must outlive the work. The same signal goes to both loading steps.
 */
#include "layout/load_page_layout_task.h"

#include "document/page.h"

CPdfLoadPageLayoutTask::CPdfLoadPageLayoutTask(CPdfPage& page, IPdfPageLayoutHost& host, CPdfCancellationSignal* signal,
                                               CPdfAsyncTaskObserver* observer, IPdfLogicalStructureFactory* factory)
    : CPdfDocumentTask(page.Document(), signal, observer), m_page(PdfRetain(&page)), m_host(host), m_factory(factory)
{}

TPdfError CPdfLoadPageLayoutTask::Create(CPdfPage& page, IPdfPageLayoutHost& host, CPdfCancellationSignal* signal,
                                         CPdfAsyncTaskObserver* observer,
                                         CPdfAutoReleasePtr<CPdfLoadPageLayoutTask>& task,
                                         IPdfLogicalStructureFactory* factory)
{
    return PdfCreate(task, page, host, signal, observer, factory);
}

TPdfError CPdfLoadPageLayoutTask::OnExecuteAsync()
{
    CPdfContentElementPtr elements;
    PDF_TRY(CPdfContentStreamElement::Load(*m_page, Signal(), elements));
    m_layout = nullptr;
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    PDF_TRY(CPdfPageLayout::Create(*m_page, &m_host, elements, Signal(), layout));
    // The layout is published only after the factory has succeeded; otherwise it is detached and
    // PageLayout stays null.
    if (const TPdfError error = m_factory ? m_factory->AddPage(*m_page, *layout) : TPdfError::None; Failed(error)) {
        layout->Detach();
        return error;
    }
    m_layout = std::move(layout);
    return TPdfError::None;
}
