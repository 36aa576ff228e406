// The page as the host of its editable layout: the layout it hands out, and the contents the layout gives it.

#include "annotations/annotation.h"
#include "document/page_layout_wrapper.h"
#include "layout/load_page_layout_task.h"
#include "structure/page_rich_text.h"

// Retains the page's lock instead of borrowing it: a task may complete after the page is gone and
// still has to lock. The page itself is a plain pointer, valid until Forget clears it.
CPdfPage::CPageLayoutWrapper::CPageLayoutWrapper(CPdfPage& page)
    : m_lock(PdfRetain<IPdfSyncLock>(page.m_lock)), m_page(&page)
{}

CPdfPage::CPageLayoutWrapper::~CPageLayoutWrapper() = default;

// The caller's pointer is set last, so a failure on the way leaves it as it was.
TPdfError CPdfPage::CPageLayoutWrapper::Create(CPdfPage& page, CPdfAutoReleasePtr<CPageLayoutWrapper>& wrapper)
{
    CPdfAutoReleasePtr<CPageLayoutWrapper> made;
    PDF_TRY(PdfCreate(made, page));
    PDF_TRY(PdfCreate(made->signal));
    PDF_TRY(PdfCreate(made->factory, page.Document(), false, false));
    wrapper = std::move(made);
    return TPdfError::None;
}

void CPdfPage::CPageLayoutWrapper::OnTaskCompleted(const CPdfAsyncTask& task, TPdfError error)
{
    CPdfPage* page = nullptr;
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    CPdfAutoReleasePtr<CPdfLogicalStructureFragment> fragment;
    // The fragment is built before the layout is published. Without one the page has a layout but no text.
    if (Succeeded(error))
        PdfIgnore(factory->CreateFragment(fragment));
    {
        const CPdfAutoSyncLock lock(m_lock);
        // Set for a failed load too, so that TextLoaded reports the end of the load, not its
        // success.
        m_isCompleted = true;
        if (Failed(error))
            return;
        // The cast holds because GetLayout hands this observer to a CPdfLoadPageLayoutTask and to
        // no other task.
        m_layout = PdfRetain(static_cast<const CPdfLoadPageLayoutTask&>(task).PageLayout());
        m_fragment = std::move(fragment);
        layout = m_layout;
        page = m_page;
    }
    // When Forget came first, it found no layout to detach, so that falls to this side. Otherwise
    // the observer hears of the layout, after the lock is released, so that it can call methods
    // that take the lock.
    if (!page)
        layout->Detach();
    else if (page->m_observer)
        page->m_observer->OnPageContentChanged(true, false);
}

// Cuts the tie to the page, whether the load is still running or done. The members are moved out
// under the lock, then detached and released outside it.
void CPdfPage::CPageLayoutWrapper::Forget()
{
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    CPdfAutoReleasePtr<CPdfLogicalStructureFragment> fragment;
    {
        const CPdfAutoSyncLock lock(m_lock);
        m_page = nullptr;
        layout = std::move(m_layout);
        fragment = std::move(m_fragment);
    }
    // Cancelled only after m_page is cleared, so a completion that follows finds no page to
    // notify.
    if (signal)
        signal->Cancel();
    if (layout)
        layout->Detach();
}

CPdfAutoReleasePtr<CPdfPageLayout> CPdfPage::CPageLayoutWrapper::Layout() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_layout;
}

// A null text with None means that the layout is not loaded or has no fragment. Both are taken
// under one lock, so they belong to the same load.
TPdfError CPdfPage::CPageLayoutWrapper::GetText(CPdfPage& page, CPdfAutoReleasePtr<CPdfPageRichText>& text) const
{
    text = nullptr;
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    CPdfAutoReleasePtr<CPdfLogicalStructureFragment> fragment;
    {
        const CPdfAutoSyncLock lock(m_lock);
        layout = m_layout;
        fragment = m_fragment;
    }
    return layout && fragment ? CPdfPageRichText::Create(page, *layout, *fragment, text) : TPdfError::None;
}

CPdfPage::~CPdfPage()
{
    // Unregistered first, so that no change of state is reported to a page whose layout is being
    // released.
    if (m_dispatcher)
        m_dispatcher->RemovePageStateObserver(m_id, *this);
    ReleaseLayout();
}

// The first call starts the load and later ones reuse its wrapper, so wait matters only to the
// call that starts it. While a background load runs, or after it failed, the layout is null and
// the result None.
TPdfError CPdfPage::GetLayout(bool wait, CPdfAutoReleasePtr<CPdfPageLayout>& layout)
{
    if (!m_layoutWrapper) {
        CPdfAutoReleasePtr<CPageLayoutWrapper> wrapper;
        PDF_TRY(CPageLayoutWrapper::Create(*this, wrapper));
        CPdfAutoReleasePtr<CPdfLoadPageLayoutTask> task;
        PDF_TRY(CPdfLoadPageLayoutTask::Create(*this, *this, wrapper->signal, wrapper, task, wrapper->factory.get()));
        if (wait)
            PDF_TRY(task->Execute());
        else
            PDF_TRY(task->ExecuteAsync(nullptr));
        // Kept only once the task has run or started: after an error the next call tries again
        // with a new wrapper.
        m_layoutWrapper = std::move(wrapper);
    }
    layout = m_layoutWrapper->Layout();
    return TPdfError::None;
}

TPdfError CPdfPage::GetText(bool wait, CPdfAutoReleasePtr<CPdfPageRichText>& text)
{
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    PDF_TRY(GetLayout(wait, layout));
    // GetLayout succeeded, so the wrapper exists. It reads its own pair of layout and fragment;
    // the local layout is not used.
    return m_layoutWrapper->GetText(*this, text);
}

bool CPdfPage::TextLoaded() const
{
    return m_layoutWrapper && m_layoutWrapper->IsCompleted();
}

void CPdfPage::ReleaseLayout()
{
    // Moving the pointer out empties the member first, so the next GetLayout starts a new load
    // even if a task still holds the old wrapper.
    if (const CPdfAutoReleasePtr<CPageLayoutWrapper> wrapper = std::move(m_layoutWrapper))
        wrapper->Forget();
}

TPdfError CPdfPage::SetContents(TPdfBytes data)
{
    // Asked before anything changes, so a refusal leaves the content and the observer untouched.
    PDF_TRY(m_document->RefuseEditBesideXfa("new page content"));
    PDF_TRY(ReplaceContents(m_contents, data));
    if (m_observer)
        m_observer->OnPageContentChanged(false, false);
    return TPdfError::None;
}

// Tells the observer with the second flag set, which marks a change of the foreground alone.
TPdfError CPdfPage::SetForegroundContents(TPdfBytes data)
{
    PDF_TRY(ReplaceContents(m_foregroundContents, data));
    if (m_observer)
        m_observer->OnPageContentChanged(false, true);
    return TPdfError::None;
}

void CPdfPage::ResetForegroundContents()
{
    {
        const CPdfAutoSyncLock lock(m_lock);
        // Tests and clears in one step under the lock; when there was no foreground, nobody is
        // notified.
        if (!std::exchange(m_foregroundContents, nullptr))
            return;
    }
    if (m_observer)
        m_observer->OnPageContentChanged(false, true);
}

TPdfError CPdfPage::SetContentFonts(const CPdfFontCache& fonts)
{
    // The copy is made before locking, so a failure leaves the former fonts in place and the lock
    // covers just the move. ProcessContents reads them under the same lock.
    CPdfFontCache copy;
    PDF_TRY(copy.Include(fonts));
    const CPdfAutoSyncLock lock(m_lock);
    m_contentFonts = std::move(copy);
    return TPdfError::None;
}

void CPdfPage::ResetContents()
{
    {
        const CPdfAutoSyncLock lock(m_lock);
        // With neither content set, the page already draws its stored Contents, so there is
        // nothing to report. Fonts may stay behind here, but ProcessContents takes them only
        // beside set content.
        if (!m_contents && !m_foregroundContents)
            return;
        m_contents = m_foregroundContents = nullptr;
        m_contentFonts = CPdfFontCache();
    }
    // One notice covers both contents, sent after the lock is released.
    if (m_observer)
        m_observer->OnPageContentChanged(false, false);
}

bool CPdfPage::DrawForegroundContents() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_foregroundContents != nullptr;
}
