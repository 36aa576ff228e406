#include "layout/load_page_layout_task.h"

#include "document/page.h"

CPdfLoadPageLayoutTask::CPdfLoadPageLayoutTask(CPdfPage& page, IPdfPageLayoutHost& host, CPdfCancellationSignal* signal,
                                               CPdfAsyncTaskObserver* observer)
    : CPdfDocumentTask(page.Document(), signal, observer), m_page(PdfRetain(&page)), m_host(host)
{}

TPdfError CPdfLoadPageLayoutTask::Create(CPdfPage& page, IPdfPageLayoutHost& host, CPdfCancellationSignal* signal,
                                         CPdfAsyncTaskObserver* observer,
                                         CPdfAutoReleasePtr<CPdfLoadPageLayoutTask>& task)
{
    return PdfCreate(task, page, host, signal, observer);
}

TPdfError CPdfLoadPageLayoutTask::OnExecuteAsync()
{
    CPdfContentElementPtr elements;
    PDF_TRY(CPdfContentStreamElement::Load(*m_page, Signal(), elements));
    m_layout = nullptr;
    return CPdfPageLayout::Create(*m_page, &m_host, elements, Signal(), m_layout);
}
