// Running and drawing a page's content.

#include "content/content_stream.h"
#include "content/graphics_operator_executor.h"
#include "content/operator_executor.h"
#include "core/failure_note.h"
#include "core/scope.h"
#include "document/page.h"
#include "text/page_content_task.h"

namespace {

/// A stream whose data came out short counts as skipped, though what was read of it has run.
TPdfError RunStream(CPdfOperatorExecutor& executor, CPdfObjectIdentifier id, bool isLast, size_t& skipped)
{
    // The load feeds the stream's data to the executor, so operators run while the object is being
    // read. isLast tells the content stream that no further part of the page's content follows.
    CPdfContentStream stream(executor, isLast);
    PDF_TRY(executor.Document().LoadObject(id, stream, executor.CancellationSignal()));
    // The flag adds 0 or 1. A load that fails outright returns on the line before and is not
    // counted here; RunStreams counts it instead, so no stream counts twice.
    skipped += stream.IsDataDamaged();
    return TPdfError::None;
}

// Runs the parts in array order and carries on past one that fails, unless the error is fatal. Of
// three streams where the second fails to load and the third comes out short, skipped grows by 2
// and the result is still None.
TPdfError RunStreams(CPdfOperatorExecutor& executor, const CPdfArray& streams, size_t& skipped)
{
    for (size_t i = 0; i < streams.Size(); ++i) {
        CPdfObjectIdentifier id;
        // An entry that is not a reference has no object to load; it is passed over and not
        // counted.
        if (Failed(streams.GetValueEx(i, id)))
            continue;
        const TPdfError error = RunStream(executor, id, i + 1 == streams.Size(), skipped);
        PDF_TRY(OnlyFatal(error));
        skipped += Failed(error);
    }
    return TPdfError::None;
}

// A page without Contents is an empty page, not an error. An array goes to RunStreams, anything
// else must be a reference to one stream.
TPdfError RunStoredContents(CPdfOperatorExecutor& executor, const CPdfDictionary& page, size_t& skipped)
{
    if (!page.Find("Contents"))
        return TPdfError::None;
    CPdfResolver resolver(executor.Document());
    const CPdfObject* contents = nullptr;
    // The key is known to exist by now, so NotFound means that the object it refers to is not
    // there. That case gets a note with the object's number; other errors pass through unchanged.
    if (const TPdfError error = page.GetValueEx("Contents", contents, resolver); error == TPdfError::NotFound) {
        CPdfAsciiStringBuffer reason;
        PDF_TRY(reason.AppendFormatted("the page's content, object %u, is missing: the file may end early",
                                       page.GetValueOr("Contents", CPdfObjectIdentifier()).number));
        return PdfNoteFailure(error, reason.View());
    } else {
        PDF_TRY(error);
    }
    if (contents->Array())
        return RunStreams(executor, *contents->Array(), skipped);
    // The resolver gave the object itself, but RunStream loads by identifier, so the entry is read
    // again without resolving. The failure of a lone stream is returned to the caller, where a
    // failing part of an array only raises the count.
    CPdfObjectIdentifier id;
    PDF_TRY(page.GetValueEx("Contents", id));
    return RunStream(executor, id, true, skipped);
}

}  // namespace

// Runs the page's content and then its foreground, as the flags ask. Content set by SetContents
// runs in place of the stored Contents; the count of skipped streams concerns stored Contents
// alone.
TPdfError CPdfPage::ProcessContents(CPdfOperatorExecutor& executor, TLoadContentFlags flags,
                                    size_t* skippedStreams) const
{
    size_t unwanted = 0;
    // The local stands in when the caller passes null, so the code below needs no check. The count
    // is reset before the first return, so a caller never reads an old value.
    size_t& skipped = skippedStreams ? *skippedStreams : unwanted;
    skipped = 0;
    const bool runsContent = HasFlag(flags, TLoadContentFlags::DrawContent);
    const bool runsForeground = HasFlag(flags, TLoadContentFlags::DrawForegroundContent);
    if (!runsContent && !runsForeground)
        return TPdfError::None;

    CPdfDictionaryPtr page;
    CPdfAutoReleasePtr<const CPdfDictionary> resources;
    CContentPtr contents;
    CContentPtr foreground;
    CPdfFontCache fonts;
    PDF_TRY(m_document->LoadDictionary(m_id, page));
    {
        // The lock covers only the taking of the members that the setters replace. The content
        // runs after it is released, from the local pointers, so a long drawing does not hold up
        // an edit.
        const CPdfAutoSyncLock lock(m_lock);
        PDF_TRY(FindResources(*page, resources));
        contents = m_contents;
        foreground = m_foregroundContents;
        // The set fonts matter only beside set content; for a page that draws its stored Contents
        // the cache stays empty.
        if (contents || foreground)
            PDF_TRY(fonts.Include(m_contentFonts));
    }
    executor.SetResources(resources);
    // Runs on each return below, failures included, so the executor does not keep the resources of
    // this page.
    const CPdfScopeExit dropResources([&] { executor.SetResources(nullptr); });
    // The fonts of an edit that no write gave an object yet draw the content in place of what the resources name.
    PDF_TRY(executor.FontCache().Include(fonts));

    CPdfResolver resolver(*m_document);
    // A missing or unreadable StructParents is no error; only a failing push ends the run.
    if (int32_t key = 0; Succeeded(page->GetValueEx("StructParents", key, resolver)))
        PDF_TRY(executor.PushStructParents(key));
    // The foreground's own prefix sets up its state from the initial one, whatever the content leaves behind.
    const bool drawsForeground = runsForeground && foreground;
    // A mark is needed only when both run. With the foreground alone nothing has changed the state
    // yet.
    if (runsContent && drawsForeground)
        PDF_TRY(executor.MarkState());
    // An error here ends the page before its foreground is drawn.
    if (runsContent)
        PDF_TRY(contents ? executor.Exec(*contents, true) : RunStoredContents(executor, *page, skipped));
    if (!drawsForeground)
        return TPdfError::None;
    if (runsContent)
        executor.ReturnToMark();
    // A foreground that breaks off for a reason that is not fatal leaves the page drawn and counts
    // as success.
    return OnlyFatal(executor.Exec(*foreground, true));
}

TPdfError CPdfPage::DrawContents(CPdfGraphics& graphics, TLoadContentFlags flags) const
{
    // Declared before the executor, so it is destroyed after it.
    CPdfGraphics::CNestedFloor floor(graphics);
    PDF_TRY(floor.Enter());
    CPdfGraphicsOperatorExecutor executor(*m_document, graphics);
    // What was drawn before an error that is not fatal stays, and the call goes on.
    PDF_TRY(OnlyFatal(ProcessContents(executor, flags)));
    // Content that broke off may leave a path under construction, which must not join what is
    // drawn next.
    graphics.ClearPath();
    return graphics.CheckCancelled();
}

TPdfError CPdfPage::LoadBitmap(const CPdfMatrix& matrix, IPdfBitmap* bitmap, TPdfPixelFormat format,
                               const CPdfSet<CPdfObjectIdentifier>& excluded, TLoadContentFlags flags)
{
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    // Text is masked out of the flags, since only a bitmap is wanted. There is no signal or
    // observer: Execute runs the task within this call.
    PDF_TRY(CPdfLoadPageContentTask::Create(*this, matrix, bitmap, format, flags & ~TLoadContentFlags::LoadText,
                                            &excluded, nullptr, nullptr, task));
    return task->Execute();
}

TPdfError CPdfPage::LoadBitmapAsync(const CPdfMatrix& matrix, IPdfBitmap* bitmap, TPdfPixelFormat format,
                                    TLoadContentFlags flags, CPdfCancellationSignal* signal,
                                    CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle)
{
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    // The same task as in LoadBitmap, but without excluded objects and started in the background.
    PDF_TRY(CPdfLoadPageContentTask::Create(*this, matrix, bitmap, format, flags & ~TLoadContentFlags::LoadText,
                                            nullptr, signal, observer, task));
    return task->ExecuteAsync(taskHandle);
}

TPdfError CPdfPage::LoadTextAsync(TLoadContentFlags flags, CPdfAutoReleasePtr<CPdfText>& text,
                                  CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                                  CPdfTaskHandlePtr* taskHandle)
{
    return CPdfLoadPageContentTask::StartLoadingText(*this, flags, text, signal, observer, taskHandle);
}
