// How the observers of pages, and that of the document, hear of the recorded changes.

#include "document/document.h"
#include "save/identifier_sets.h"
#include "save/page_modifications.h"

namespace {

/// The first and the last page that a step touched, each with its changed area.
class CRestoredPages {
public:
    void Add(size_t number, const CPdfRect* area)
    {
        // The area is copied because `area` points into a record that Replay discards at the end
        // of each round.
        const TPage page{int32_t(number), area ? std::optional(*area) : std::nullopt};
        // Pages may come in any order, and the first and last are tracked separately: 7, 3 and 5
        // leave 3 as the first and 7 as the last. A single page is both.
        if (!m_first || page.number < m_first->number)
            m_first = page;
        if (!m_last || page.number > m_last->number)
            m_last = page;
    }

    void Report(IPdfDocumentObserver* observer) const
    {
        // The count spans the whole range, untouched pages included: 3 and 7 are reported as 5
        // pages from 3. Nothing is reported when no page was added. The area pointers lead into
        // this object and are good only during the call.
        if (observer && m_first && m_last)
            observer->OnPagesRestored(m_first->number, m_last->number - m_first->number + 1, m_first->Area(),
                                      m_last->Area());
    }

private:
    struct TPage {
        int32_t number;
        std::optional<CPdfRect> area;

        const CPdfRect* Area() const { return area ? &*area : nullptr; }
    };

    std::optional<TPage> m_first;
    std::optional<TPage> m_last;
};

}  // namespace

TPdfError CPdfPageModificationsDispatcher::Register(CPdfObjectIdentifier pageId, IPageStateObserver& observer,
                                                    const CPdfRefObjectBase& count)
{
    const CPdfAutoSyncLock lock(SyncLock());
    TObservers* observers = nullptr;
    PDF_TRY(m_observers.FindOrAdd(pageId, observers));
    // The count is kept beside the observer because Notify has to take a hold through it before it
    // may call the observer.
    return observers->SetEx(&observer, &count);
}

void CPdfPageModificationsDispatcher::RemovePageStateObserver(CPdfObjectIdentifier pageId, IPageStateObserver& observer)
{
    const CPdfAutoSyncLock lock(SyncLock());
    TObservers* observers = m_observers.Find(pageId);
    // The page's entry goes with its last observer, so that no empty sets pile up. An unknown page
    // or observer is ignored. A notification that has already taken its snapshot may still call
    // the observer after this returns.
    if (observers && observers->Remove(&observer) && observers->IsEmpty())
        m_observers.Remove(pageId);
}

/// Calls the observers of one page or of all, from a snapshot that keeps them alive.
template <typename Call>
TPdfError CPdfPageModificationsDispatcher::Notify(std::optional<CPdfObjectIdentifier> pageId, Call call)
{
    using THold = CPdfAutoReleasePtr<const CPdfRefObjectBase>;
    // Declared outside the locked block so that the holds are released without the lock. Releasing
    // the last one can destroy an observer, whose destructor calls RemovePageStateObserver, which
    // takes the lock itself.
    CPdfMap<IPageStateObserver*, THold> snapshot;
    {
        const CPdfAutoSyncLock lock(SyncLock());
        // For one page the two bounds enclose at most one entry, so the same loop serves one page
        // and all of them.
        const auto end = pageId ? m_observers.UpperBound(*pageId) : m_observers.end();
        for (auto page = pageId ? m_observers.LowerBound(*pageId) : m_observers.begin(); page != end; ++page) {
            for (const auto& [observer, count] : page->second) {
                THold* hold = nullptr;
                // An observer registered for several pages gets one entry here and is therefore
                // called once.
                PDF_TRY(snapshot.FindOrAdd(observer, hold));
                // TryAddRef fails for an observer whose count has reached 0 but which has not
                // removed itself yet. Its hold stays empty, and the loop below skips it.
                if (!*hold && count->TryAddRef())
                    *hold = THold(count);
            }
        }
    }
    // No lock is held here, so an observer may add or remove observers from within its call. Such
    // changes take effect with the next notification.
    for (const auto& [observer, hold] : snapshot) {
        if (hold)
            PDF_TRY(call(*observer));
    }
    return TPdfError::None;
}

TPdfError CPdfPageModificationsDispatcher::NotifyAnnotationModified(IPdfPageAnnotation* sender,
                                                                    CPdfObjectIdentifier pageId,
                                                                    const TIds& annotations)
{
    // The null identifier has to become an empty optional, because Notify would otherwise look
    // only for observers registered under the null key.
    return Notify(pageId.IsNull() ? std::nullopt : std::optional(pageId),
                  [&](IPageStateObserver& observer) { return observer.OnAnnotationModified(sender, annotations); });
}

TPdfError CPdfPageModificationsDispatcher::NotifyAnnotationsChanged(CPdfPage* sender, CPdfObjectIdentifier pageId,
                                                                    const TIds& inserted, const TIds& removed)
{
    return Notify(
        pageId, [&](IPageStateObserver& observer) { return observer.OnAnnotationsChanged(sender, inserted, removed); });
}

TPdfError CPdfPageModificationsDispatcher::NotifyContentChanged(CPdfPage* sender, CPdfObjectIdentifier pageId,
                                                                bool flag)
{
    return Notify(pageId, [&](IPageStateObserver& observer) { return observer.OnContentChanged(sender, flag); });
}

TPdfError CPdfPageModificationsDispatcher::NotifyMetricsChanged(CPdfPage* sender, CPdfObjectIdentifier pageId)
{
    return Notify(pageId, [&](IPageStateObserver& observer) { return observer.OnMetricsChanged(sender); });
}

TPdfError CPdfPageModificationsDispatcher::NotifyOptionalContentChanged(const TIds& groups)
{
    return Notify(std::nullopt,
                  [&](IPageStateObserver& observer) { return observer.OnOptionalContentChanged(groups); });
}

TPdfError CPdfPageModificationsDispatcher::NotifyStateChanged(CPdfDocumentBase&, const CPdfDictionary* entry,
                                                              TDirection direction)
{
    // Reading the flag also lowers it, so one Reload leads to one replay. Without a Reload before
    // it, the call belongs to a push.
    if (!std::exchange(m_replayPending, false))
        return SendUnsentNotifications();
    // The changes these notifications speak of were dropped by the reload, so sending them later
    // would be wrong.
    m_unsent.Clear();
    return entry ? Replay(*entry, direction) : TPdfError::None;
}

TPdfError CPdfPageModificationsDispatcher::SendUnsentNotifications()
{
    // The observers may record further changes, which wait for the next push.
    const auto due = std::exchange(m_unsent, {});
    // Wrapped in a lambda so that the early return of PDF_TRY ends only the sending, and the error
    // can still be handled below.
    const auto send = [&] {
        for (const auto& [pageId, unsent] : due) {
            if (unsent.contentChanged)
                PDF_TRY(NotifyContentChanged(nullptr, pageId, false));
            if (!unsent.modifiedAnnotations.IsEmpty())
                PDF_TRY(NotifyAnnotationModified(nullptr, pageId, unsent.modifiedAnnotations));
        }
        return TPdfError::None;
    };
    const TPdfError error = send();
    if (Succeeded(error))
        return error;

    // After a failure everything goes back, including what was already delivered, so some
    // observers may hear of a change twice. It is merged with whatever the observers recorded in
    // the meantime instead of replacing it.
    for (const auto& [pageId, unsent] : due) {
        UnsentNotifications* kept = nullptr;
        PDF_TRY(m_unsent.FindOrAdd(pageId, kept));
        kept->contentChanged |= unsent.contentChanged;
        PDF_TRY(PdfInsertIdentifiers(kept->modifiedAnnotations, unsent.modifiedAnnotations));
    }
    return error;
}

TPdfError CPdfPageModificationsDispatcher::Replay(const CPdfDictionary& entry, TDirection direction)
{
    const CPdfArray* records = nullptr;
    // Unlike the optional keys of a single record, a missing array makes the whole replay fail.
    PDF_TRY(entry.GetValueEx("Modifications", records));
    CRestoredPages restored;
    for (size_t i = 0; i < records->Size(); ++i) {
        const CPdfDictionary* stored = nullptr;
        CPageModifications record;
        PDF_TRY(records->GetValueEx(i, stored));
        PDF_TRY(record.Read(*stored));
        const auto pageId = stored->GetValueOr("PageId", CPdfObjectIdentifier());
        // The page's observers are told before the page is looked up, so they hear of the change
        // even when the document no longer has the page.
        PDF_TRY(ReplayRecord(pageId, record, direction));

        // The page is gone when the undone step inserted it.
        size_t number = 0;
        const TPdfError error = pageId.IsNull() ? TPdfError::NotFound : m_owner.GetPageNumber(pageId, number);
        // Only a missing page is tolerated. Another error ends the replay before the document's
        // observer is told of any page.
        PDF_TRY(AllowMissing(error));
        if (Succeeded(error))
            restored.Add(number, record.GetModifiedRect());
    }
    // Called once after all records, so that the document's observer gets one range for the whole
    // step.
    restored.Report(m_owner.Observer());
    return TPdfError::None;
}

TPdfError CPdfPageModificationsDispatcher::ReplayRecord(CPdfObjectIdentifier pageId, const CPageModifications& record,
                                                        TDirection direction)
{
    const bool isUndo = direction == TDirection::Undo;
    // Undo swaps the two sets. If the step inserted 15 and deleted 12, redo reports 15 as inserted
    // and 12 as removed, while undo reports 12 as inserted and 15 as removed.
    const TIds& inserted = isUndo ? record.m_deletedAnnotations : record.m_insertedAnnotations;
    const TIds& removed = isUndo ? record.m_insertedAnnotations : record.m_deletedAnnotations;
    // A rewritten list is announced even when both sets are empty, since the observers have to
    // read it again.
    if (!inserted.IsEmpty() || !removed.IsEmpty() || record.m_listRewritten)
        PDF_TRY(NotifyAnnotationsChanged(nullptr, pageId, inserted, removed));
    if (!record.m_modifiedAnnotations.IsEmpty())
        PDF_TRY(NotifyAnnotationModified(nullptr, pageId, record.m_modifiedAnnotations));
    // What follows concerns the content and size of one particular page, so a record without a
    // page ends here.
    if (pageId.IsNull())
        return TPdfError::None;
    if (record.m_contentChanged)
        PDF_TRY(NotifyContentChanged(nullptr, pageId, false));
    return record.m_metricsChanged ? NotifyMetricsChanged(nullptr, pageId) : TPdfError::None;
}
