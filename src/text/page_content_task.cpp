#include "text/page_content_task.h"

#include "content/graphics_operator_executor.h"
#include "core/environment/document_environment.h"

TPdfError CPdfLoadPageContentTask::Create(CPdfPage& page, const CPdfMatrix& matrix, IPdfBitmap* bitmap,
                                          TPdfPixelFormat format, CPdfPage::TLoadContentFlags flags,
                                          const CPdfSet<CPdfObjectIdentifier>* excluded, CPdfCancellationSignal* signal,
                                          CPdfAsyncTaskObserver* observer, CPdfAutoReleasePtr<CPdfDocumentTask>& result)
{
    if (page.Document().IsClosed())
        return TPdfError::Unexpected;
    CPdfAutoReleasePtr<CPdfLoadPageContentTask> task;
    PDF_TRY(PdfCreate(task, page, matrix, bitmap, format, flags, signal, observer));
    PDF_TRY(task->Init(excluded));
    result = std::move(task);
    return TPdfError::None;
}

CPdfLoadPageContentTask::CPdfLoadPageContentTask(CPdfPage& page, const CPdfMatrix& matrix, IPdfBitmap* bitmap,
                                                 TPdfPixelFormat format, CPdfPage::TLoadContentFlags flags,
                                                 CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer)
    : CPdfDocumentTask(page.Document(), signal, observer),
      m_page(PdfRetain(&page)),
      m_matrix(matrix),
      m_bitmap(PdfRetain(bitmap)),
      m_format(format),
      m_flags(flags)
{}

TPdfError CPdfLoadPageContentTask::Init(const CPdfSet<CPdfObjectIdentifier>* excluded)
{
    PDF_TRY(excluded ? m_excluded.CopyFrom(*excluded) : Document().GetHiddenOCGroupIds(m_excluded));

    const TPdfBitmap target =
        m_bitmap ? TPdfBitmap{m_bitmap->Pixels(), m_bitmap->Width(), m_bitmap->Height()} : TPdfBitmap{};
    PDF_TRY(m_graphics.Init(m_matrix, &target, nullptr, &m_excluded));
    m_graphics.SetCancellationSignal(Signal());
    if (const CPdfDocumentEnvironment* environment = Document().Environment())
        m_graphics.State().minLineWidth = environment->MinLineWidthInPixels();
    return TPdfError::None;
}

TPdfError CPdfLoadPageContentTask::OnExecuteAsync()
{
    if (m_graphics.State().clipBox.IsEmpty())
        return TPdfError::None;

    if (HasFlag(m_flags, CPdfPage::TLoadContentFlags::ResetBackground))
        std::ranges::fill(m_graphics.Target().Pixels(), 0);
    else
        ConvertPixels();
    const TPdfError result = DrawContent();
    ConvertPixels();
    // Content that can no longer be loaded is skipped like damaged content: a drawing that the closing of its
    // document cut short must not pass for the page.
    return Document().IsClosed() ? TPdfError::Canceled : result;
}

TPdfError CPdfLoadPageContentTask::DrawContent()
{
    CPdfGraphics::CNestedFloor floor(m_graphics);
    PDF_TRY(floor.Enter());
    CPdfGraphicsOperatorExecutor executor(Document(), m_graphics);
    PDF_TRY(OnlyFatal(m_page->ProcessContents(executor, m_flags)));
    m_graphics.ClearPath();
    return m_graphics.CheckCancelled();
}

void CPdfLoadPageContentTask::ConvertPixels() const
{
    if (m_format != TPdfPixelFormat::Abgr)
        return;
    for (uint32_t& pixel : m_graphics.Target().Pixels())
        pixel = (pixel & 0xFF00FF00) | (pixel >> 16 & 0xFF) | (pixel & 0xFF) << 16;
}
