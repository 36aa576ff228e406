/*
 * Draws one page's content and annotations into a bitmap, gathers its text, or does both in a
 * single pass. Create and Init connect the text, its loader and the graphics; OnPreExecute picks
 * the annotations, OnExecuteAsync draws and then puts the text in order, and OnPostExecute lets go
 * of the loader. Whether a loader exists decides the path: without one only pixels count and an
 * empty clip ends the work early, with one the content is run even where nothing can be painted.
 */
#include "text/page_content_task.h"

#include "annotations/annotation.h"
#include "content/graphics_state.h"
#include "core/environment/document_environment.h"
#include "structure/logical_structure.h"
#include "text/layout_analysis.h"
#include "text/page_text_loader.h"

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
    // The result is set only once Init has succeeded, so after a failure the caller's pointer is
    // as it was.
    result = std::move(task);
    return TPdfError::None;
}

TPdfError CPdfLoadPageContentTask::StartLoadingText(CPdfPage& page, CPdfPage::TLoadContentFlags flags,
                                                    CPdfAutoReleasePtr<CPdfText>& text, CPdfCancellationSignal* signal,
                                                    CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle)
{
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    // There are no pixels to fill, so the format is one for which ConvertPixels does nothing.
    // LoadText is added so that Init makes the text handed out below.
    PDF_TRY(Create(page, {}, nullptr, TPdfPixelFormat::Argb, flags | CPdfPage::TLoadContentFlags::LoadText, nullptr,
                   signal, observer, task));
    // The caller gets a reference of its own before the task starts, so the text stays alive
    // whichever of the two is released first.
    text = PdfRetain(static_cast<CPdfLoadPageContentTask&>(*task).Text());
    return task->ExecuteAsync(taskHandle);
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

CPdfLoadPageContentTask::~CPdfLoadPageContentTask() = default;

// The order of the steps matters: the loader is made for the text it fills, and the graphics are
// given the addresses of the loader and of m_excluded, so both must be in place before
// m_graphics.Init.
TPdfError CPdfLoadPageContentTask::Init(const CPdfSet<CPdfObjectIdentifier>* excluded)
{
    if (Has(CPdfPage::TLoadContentFlags::LoadText)) {
        PDF_TRY(PdfCreate(m_text));
        PDF_TRY(PdfCreate(m_loader, *m_text));
    }
    PDF_TRY(excluded ? m_excluded.CopyFrom(*excluded) : Document().GetHiddenOCGroupIds(m_excluded));

    const TPdfBitmap target =
        m_bitmap ? TPdfBitmap{m_bitmap->Pixels(), m_bitmap->Width(), m_bitmap->Height()} : TPdfBitmap{};
    PDF_TRY(m_graphics.Init(m_matrix, &target, m_loader.get(), &m_excluded));
    m_graphics.SetCancellationSignal(&StopSignal());
    if (const CPdfDocumentEnvironment* environment = Document().Environment())
        m_graphics.State().minLineWidth = environment->MinLineWidthInPixels();
    return TPdfError::None;
}

// The box is intersected with the present clip, so further calls can only narrow it. OnPreExecute
// chooses annotations by the clip, so the call has to come before that step to affect the choice.
void CPdfLoadPageContentTask::SetClipRect(const TPdfPixelBox& box)
{
    m_graphics.State().IntersectClipBox(box);
}

TPdfError CPdfLoadPageContentTask::OnExecuteAsync()
{
    if (!m_loader)
        return Draw();
    if (Has(CPdfPage::TLoadContentFlags::ProcessTags)) {
        PDF_TRY(PdfCreate(m_structure, Document()));
        // A tree that cannot be loaded is no error: no marked-content collector is made,
        // ReorderByStructure then returns at once, and the page is read as if it had no tags.
        if (Succeeded(m_structure->Load()))
            PDF_TRY(m_text->CreateMarkedContentCollector());
    }
    // Comes after the marked-content collector, because the graphics collector is given a pointer
    // to that one when it is created.
    if (Has(CPdfPage::TLoadContentFlags::CollectImages))
        PDF_TRY(m_text->CreateGraphicsCollector());
    PDF_TRY(Draw());
    const TPdfError result = ProcessText();
    m_structure.reset();
    return result;
}

TPdfError CPdfLoadPageContentTask::OnPostExecute(TPdfError result)
{
    if (Succeeded(result))
        m_loader.reset();
    return result;
}

TPdfError CPdfLoadPageContentTask::Draw()
{
    if (m_graphics.State().clipBox.IsEmpty() && !m_loader)
        return TPdfError::None;

    // Zero is the same pixel in both channel orders, so a cleared target needs no conversion
    // before drawing.
    if (HasFlag(m_flags, CPdfPage::TLoadContentFlags::ResetBackground))
        std::ranges::fill(m_graphics.Target().Pixels(), 0);
    else
        ConvertPixels();
    // A failure that is not fatal does not keep the annotations from being drawn, and their result
    // then replaces it.
    TPdfError result = DrawContent();
    if (!IsFatal(result))
        result = DrawAnnotations();
    if (m_loader && !IsFatal(result))
        result = m_loader->FlushRun();  // The last annotation's last string.
    // Runs after a failed drawing too, since the pixels are in the engine's order by now and the
    // host expects its own.
    ConvertPixels();
    // Content that can no longer be loaded is skipped like damaged content: a drawing that the closing of its
    // document cut short must not pass for the page.
    return Document().IsClosed() ? TPdfError::Canceled : result;
}

TPdfError CPdfLoadPageContentTask::DrawContent()
{
    // The last string of the content is flushed here, before any annotation is drawn, so that the
    // two do not end up in one run.
    PDF_TRY(m_page->DrawContents(m_graphics, m_flags));
    return m_loader ? m_loader->FlushRun() : TPdfError::None;
}

CPdfRect CPdfLoadPageContentTask::DevicePageBox() const
{
    const CPdfRect& box = m_page->CropBox();
    return CPdfRect::FromCorners(m_matrix.Transform(box.LowerLeft()), m_matrix.Transform(box.UpperRight()));
}

// Tries the sources of a reading order in turn: the structure tree, then the geometry of the page.
// A filled Order() means that the runs have been arranged, and ends the search.
TPdfError CPdfLoadPageContentTask::ProcessText()
{
    const CPdfRect pageBox = DevicePageBox();
    if (CPdfGraphicsCollector* const collector = m_text->GraphicsCollector()) {
        collector->SetMatrix(m_matrix);
        PDF_TRY(collector->SetPageBox(pageBox));
        PDF_TRY(collector->MergeOverlappingBoxes(m_graphics.TextShowCount()));
        PDF_TRY(collector->AssignTextRuns(m_text->Runs()));
    }
    if (m_structure)
        PDF_TRY(m_text->ReorderByStructure(*m_structure, pageBox));
    if (!m_text->Order().IsEmpty())
        return TPdfError::None;
    if (!Has(CPdfPage::TLoadContentFlags::ReorderText))
        return m_text->SeparateShownRuns();

    // Safe for the indices only because the order is still empty here: dropping runs renumbers
    // those behind them, and the analysis must see the final numbers.
    m_text->KeepRunsInBox(pageBox);
    CPdfMatrix toPage;
    if (!m_matrix.Inverse(toPage))
        return TPdfError::InvalidArgument;
    CPdfLayoutAnalysis analysis;
    PDF_TRY(analysis.Analyze(*m_text, toPage));
    if (!m_text->Order().IsEmpty())
        return TPdfError::None;
    PDF_TRY(analysis.EmitReadingOrder(*m_text));
    PDF_TRY(m_text->Reorder());
    // Comes after Reorder, because the stretches of one direction are noted by the place of the
    // runs in reading order.
    return analysis.IsRightToLeft() ? m_text->ApplyVisualOrder() : TPdfError::None;
}

// Swaps the lowest and the third byte and keeps the other two: 0x11223344 becomes 0x11443322. A
// second call restores the first value, which is why one function serves both directions.
void CPdfLoadPageContentTask::ConvertPixels() const
{
    if (m_format != TPdfPixelFormat::Abgr)
        return;
    for (uint32_t& pixel : m_graphics.Target().Pixels())
        pixel = (pixel & 0xFF00FF00) | (pixel >> 16 & 0xFF) | (pixel & 0xFF) << 16;
}

TPdfError CPdfLoadPageContentTask::OnPreExecute()
{
    // Text is collected from annotations wherever they lie; pixels only from those that reach into the clip.
    if (!Has(CPdfPage::TLoadContentFlags::DrawAnnotations) || (m_graphics.State().clipBox.IsEmpty() && !m_loader))
        return TPdfError::None;
    PDF_TRY(m_page->GetAnnotations(m_annotations));
    // Goes from the back, so that a removal does not shift the entries still to be tested; those
    // that stay keep their drawing order.
    for (size_t i = m_annotations.Size(); i-- > 0;)
        if (!IsAnnotationDrawn(*m_annotations[i]))
            m_annotations.Remove(i, i + 1);
    return TPdfError::None;
}

bool CPdfLoadPageContentTask::IsAnnotationDrawn(const CPdfAnnotation& annotation) const
{
    if (annotation.IsFocused() && HasFlag(m_flags, CPdfPage::TLoadContentFlags::SkipFocusedAnnotation))
        return false;
    if (!CPdfPage::IsAnnotationVisible(annotation, HasFlag(m_flags, CPdfPage::TLoadContentFlags::Print)))
        return false;
    if (m_loader)
        return !CPdfOptionalContent::IsHiddenOptionalContent(Document(), m_excluded, annotation.OptionalContnet());
    const CPdfRect box =
        m_matrix.TransformBounds(annotation.TransformRectToPage(annotation.Rect(), m_page->Rotation()));
    const TPdfPixelBox& clip = m_graphics.State().clipBox;
    // The box is widened to whole pixels and the clip's far edges are exclusive. With a clip that
    // starts at x0 = 10, a box ending at 10.2 is drawn, since 10 < 11, and one ending at 10.0 is
    // not. Written as a negated conjunction, the test also turns away a box whose edges are no
    // numbers.
    if (!(clip.x0 < std::ceil(box.right) && std::floor(box.left) < clip.x1 && clip.y0 < std::ceil(box.top) &&
          std::floor(box.bottom) < clip.y1))
        return false;
    return !CPdfOptionalContent::IsHiddenOptionalContent(Document(), m_excluded, annotation.OptionalContnet());
}

/// One broken appearance does not stop the others.
TPdfError CPdfLoadPageContentTask::DrawAnnotations()
{
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : m_annotations) {
        CPdfGraphics::CNestedFloor floor(m_graphics);
        PDF_TRY(floor.Enter());
        PDF_TRY(OnlyFatal(annotation->Draw(m_graphics, CPdfAnnotation::TAppearanceMode::Normal, m_page->Rotation())));
        // A path that an appearance built but did not paint must not be carried into the next
        // annotation.
        m_graphics.ClearPath();
    }
    // Asked even when there are no annotations, so that a stop requested during the content still
    // shows in the result.
    return m_graphics.CheckCancelled();
}
