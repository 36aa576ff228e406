/*
 * Runs recognition over the chosen pages in three steps: OnPreExecute blocks modifications through
 * the interface, OnExecuteAsync walks the pages, and OnPostExecute lifts the block and then keeps
 * or rolls back the result. RecognizePage handles one page and puts it in m_changedPages if it
 * changed, which carries it to the last step for the dispatcher. Create fills the page set and the
 * languages before it hands the task out, and the steps only read them.
 */
#include "text/recognize_text_task.h"

#include "core/environment/document_environment.h"
#include "document/page.h"
#include "layout/content_element.h"
#include "layout/page_layout.h"
#include "text/ocr_layout_factory.h"
#include "text/text_recognizer.h"

CPdfRecognizeTextTask::CPdfRecognizeTextTask(CPdfDocument& document, TSelection selection,
                                             CPdfPageModificationsDispatcher* dispatcher,
                                             CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer)
    : CPdfDocumentTask(document, signal, observer), m_dispatcher(PdfRetain(dispatcher)), m_selection(selection)
{}

CPdfRecognizeTextTask::~CPdfRecognizeTextTask() = default;

TPdfError CPdfRecognizeTextTask::Create(CPdfDocument& document, const CPdfSet<CPdfObjectIdentifier>& pages,
                                        TSelection selection, const CPdfStringArray<char16_t>& languages,
                                        CPdfPageModificationsDispatcher* dispatcher, CPdfCancellationSignal* signal,
                                        CPdfAsyncTaskObserver* observer,
                                        CPdfAutoReleasePtr<CPdfRecognizeTextTask>& result)
{
    // Filled through a local pointer, so that a failed Insert or Add leaves the caller's result
    // untouched.
    CPdfAutoReleasePtr<CPdfRecognizeTextTask> task;
    PDF_TRY(PdfCreate(task, document, selection, dispatcher, signal, observer));
    for (const CPdfObjectIdentifier id : pages)
        PDF_TRY(task->m_pages.Insert(id));
    for (const std::u16string_view language : languages)
        PDF_TRY(task->m_languages.Add(language));
    result = std::move(task);
    return TPdfError::None;
}

TPdfError CPdfRecognizeTextTask::OnPreExecute()
{
    Document().DisableUIModifications();
    return TPdfError::None;
}

bool CPdfRecognizeTextTask::IsChosen(CPdfObjectIdentifier id) const
{
    // Equality of two truth values serves both modes: a listed page passes under Include, an
    // unlisted one under Exclude. An empty set therefore chooses no page with Include and every
    // page with Exclude.
    return m_pages.Contains(id) == (m_selection == TSelection::Include);
}

TPdfError CPdfRecognizeTextTask::OnExecuteAsync()
{
    CPdfDocumentEnvironment* environment = Document().Environment();
    if (!environment)
        return TPdfError::AccessDenied;
    CPdfAutoReleasePtr<IPdfTextRecognizer> recognizer;
    PDF_TRY(environment->CreateTextRecognizer(m_languages, recognizer));
    // The call can succeed and still give no recogniser, so the pointer is tested apart from the
    // error.
    if (!recognizer)
        return TPdfError::Unsupported;

    const size_t count = Document().PageCount();
    if (Observer())
        Observer()->SetProgressMax(count);
    // The page tree is read afresh for each page: it may have changed meanwhile.
    for (size_t index = 0; index < Document().PageCount(); ++index) {
        PDF_TRY(PdfCheckCancelled(Signal()));
        CPdfObjectIdentifier id;
        PDF_TRY(Document().GetPageId(index, id));
        // Counts pages visited, not pages recognised: with 3 of 10 pages chosen it still runs from
        // 1 to 10, matching the maximum set above.
        if (Observer())
            Observer()->SetProgress(index + 1);
        if (IsChosen(id))
            PDF_TRY(RecognizePage(id, *recognizer));
    }
    return TPdfError::None;
}

TPdfError CPdfRecognizeTextTask::RecognizePage(CPdfObjectIdentifier id, IPdfTextRecognizer& recognizer)
{
    CPdfAutoReleasePtr<CPdfPage> page;
    PDF_TRY(CPdfPage::Create(Document(), id, nullptr, page));
    CPdfContentElementPtr elements;
    PDF_TRY(CPdfContentStreamElement::Load(*page, nullptr, elements));
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    PDF_TRY(CPdfPageLayout::Create(*page, page, elements, nullptr, layout));
    PDF_TRY(CPdfOcrLayoutFactory::Recognize(*layout, *page, recognizer));
    // An unmodified layout ends here, so the page is neither rewritten nor reported to the
    // dispatcher.
    if (!layout->IsModified())
        return TPdfError::None;
    PDF_TRY(layout->CommitFonts());
    PDF_TRY(layout->UpdateContents());
    PDF_TRY(page->Serialize());
    return m_changedPages.Add(std::move(page));
}

TPdfError CPdfRecognizeTextTask::OnPostExecute(TPdfError result)
{
    // Comes before every return, so that the block set in OnPreExecute is lifted after a failed
    // run too.
    Document().EnableUIModifications();
    if (Failed(result)) {
        // An error from the rollback is dropped, so that the caller gets the one that ended the
        // run.
        PdfIgnore(Document().RestoreLastStableState());
        return result;
    }
    if (m_dispatcher) {
        for (const CPdfAutoReleasePtr<CPdfPage>& page : m_changedPages)
            PDF_TRY(m_dispatcher->OnContentChanged(*page, CPdfPageModificationsDispatcher::TDelivery::Immediate));
    }
    return Document().PushState();
}
