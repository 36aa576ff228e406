// The records of what an edit step changed on each page, and the editing focus.

#include "save/page_modifications.h"

#include "document/document.h"
#include "document/page.h"
#include "save/identifier_sets.h"

namespace {

/// An annotation that does not turn with the page pivots about its upper left corner.
CPdfRect AreaOf(const IPdfPageAnnotation& annotation)
{
    const CPdfRect rect = annotation.Rect();
    if (!(annotation.Flags() & IPdfPageAnnotation::kNoRotateFlag))
        return rect;
    return CPdfRect::FromCorners({rect.right, rect.bottom}, {2 * rect.left - rect.right, 2 * rect.top - rect.bottom});
}

TPdfError ReadAnnotations(const CPdfDictionary& record, std::string_view key, CPdfSet<CPdfObjectIdentifier>& ids)
{
    // A key that is missing or holds something other than an array leaves `ids` as it was and is
    // no error. Only an array is read, and a failure there is passed on.
    const CPdfObject* value = record.Find(key);
    return value && value->Array() ? PdfReadIdentifiers(record, key, ids) : TPdfError::None;
}

}  // namespace

void CPdfPageModificationsDispatcher::CPageModifications::AddModifiedRect(const CPdfRect& rect)
{
    // The first rectangle is taken as it is. Growing an area that started at zero would pull the
    // page's origin into it.
    if (!m_area) {
        m_area = rect;
        return;
    }
    // Two opposite corners are enough to cover the whole rectangle. The area is one bounding box,
    // gaps included: (0, 0, 10, 10) followed by (20, 20, 30, 30) gives (0, 0, 30, 30).
    m_area->Include(rect.LowerLeft());
    m_area->Include(rect.UpperRight());
}

TPdfError CPdfPageModificationsDispatcher::CPageModifications::Write(CPdfDictionary& record) const
{
    PDF_TRY(PdfWriteIdentifiers(record, "InsertedAnnotations", m_insertedAnnotations));
    PDF_TRY(PdfWriteIdentifiers(record, "DeletedAnnotations", m_deletedAnnotations));
    PDF_TRY(PdfWriteIdentifiers(record, "ModifiedAnnotations", m_modifiedAnnotations));
    // Flags are stored only when set, and Read takes a missing one as false. A new flag needs its
    // key in both methods, or it is lost when the step is undone or redone.
    if (m_listRewritten)
        PDF_TRY(record.SetValueEx("AnnotsRewritten", true));
    if (m_contentChanged)
        PDF_TRY(record.SetValueEx("ContentChanged", true));
    if (m_metricsChanged)
        PDF_TRY(record.SetValueEx("MetricsChanged", true));

    // An area that is not finite is left out, which stands for the whole page.
    const CPdfArrayPtr area = m_area ? CPdfArray::Create(*m_area) : nullptr;
    return area ? record.SetValueEx("Rect", area) : TPdfError::None;
}

// Meant for a freshly made record, such as Replay passes in: without a "Rect" the area is not
// reset, so an older one would remain.
TPdfError CPdfPageModificationsDispatcher::CPageModifications::Read(const CPdfDictionary& record)
{
    PDF_TRY(ReadAnnotations(record, "InsertedAnnotations", m_insertedAnnotations));
    PDF_TRY(ReadAnnotations(record, "DeletedAnnotations", m_deletedAnnotations));
    PDF_TRY(ReadAnnotations(record, "ModifiedAnnotations", m_modifiedAnnotations));
    m_listRewritten = record.GetValueOr("AnnotsRewritten", false);
    m_contentChanged = record.GetValueOr("ContentChanged", false);
    m_metricsChanged = record.GetValueOr("MetricsChanged", false);
    if (const CPdfArray* area = nullptr; Succeeded(record.GetValueEx("Rect", area))) {
        // An array with fewer than four numbers is accepted, and each missing one counts as 0.
        const auto at = [&](size_t index) { return area->GetValueOr(index, 0.0); };
        m_area = CPdfRect::FromCorners({at(0), at(1)}, {at(2), at(3)});
    }
    return TPdfError::None;
}

TPdfError CPdfPageModificationsDispatcher::Create(CPdfDocument& document, IPdfSyncLock* objectLock,
                                                  CPdfAutoReleasePtr<CPdfPageModificationsDispatcher>& result)
{
    return PdfCreate(result, document, objectLock);
}

CPdfPageModificationsDispatcher::CPdfPageModificationsDispatcher(CPdfDocument& document, IPdfSyncLock* objectLock)
    : CPdfSerializable(objectLock), m_owner(document)
{}

TPdfError CPdfPageModificationsDispatcher::GetPageModifications(CPdfObjectIdentifier pageId,
                                                                CPageModifications*& result)
{
    return m_records.FindOrAdd(pageId, result);
}

TPdfError CPdfPageModificationsDispatcher::AddModifiedRect(const CPdfPage& page, const CPdfRect& rect)
{
    CPageModifications* record = nullptr;
    PDF_TRY(GetPageModifications(page.Id(), record));
    record->AddModifiedRect(rect);
    return TPdfError::None;
}

TPdfError CPdfPageModificationsDispatcher::OnAnnotationModified(IPdfPageAnnotation& annotation, TDelivery delivery)
{
    const CPdfObjectIdentifier id = annotation.Id();
    // The page identifier may be null. The change is then recorded under the null key, and an
    // immediate notification goes to the observers of every page.
    const CPdfObjectIdentifier pageId = annotation.GetObjectId();
    CPageModifications* record = nullptr;
    PDF_TRY(GetPageModifications(pageId, record));
    if (record->m_deletedAnnotations.Contains(id))
        return TPdfError::None;
    // An annotation inserted in this step is not listed as modified as well, because undo and redo
    // already report it whole as removed or inserted. Its area still has to grow.
    if (!record->m_insertedAnnotations.Contains(id))
        PDF_TRY(record->m_modifiedAnnotations.Insert(id));
    record->AddModifiedRect(AreaOf(annotation));
    SetModified(true);

    // A deferred change is only collected here, and SendUnsentNotifications delivers it without a
    // sender. The set keeps one entry for an annotation that changes several times before the
    // push.
    if (delivery == TDelivery::AfterPush) {
        UnsentNotifications* unsent = nullptr;
        PDF_TRY(m_unsent.FindOrAdd(pageId, unsent));
        return unsent->modifiedAnnotations.Insert(id);
    }
    TIds ids;
    PDF_TRY(ids.Insert(id));
    return NotifyAnnotationModified(&annotation, pageId, ids);
}

TPdfError CPdfPageModificationsDispatcher::RecordAnnotationChanges(CPdfPage& page, const TIds& inserted,
                                                                   const TIds& removed)
{
    CPageModifications* record = nullptr;
    PDF_TRY(GetPageModifications(page.Id(), record));
    // The order matters for an identifier that is in both sets: it is added first and taken out
    // again by the next line, so that it ends up among the deleted ones only.
    PDF_TRY(PdfInsertIdentifiers(record->m_insertedAnnotations, inserted));
    PdfRemoveIdentifiers(record->m_insertedAnnotations, removed);
    // A new annotation's first write came before this: undone or redone, it goes or comes whole.
    PdfRemoveIdentifiers(record->m_modifiedAnnotations, inserted);
    // If it stayed in this set, a removed annotation would be announced on undo and redo as
    // modified too, besides being reported as inserted or removed.
    PdfRemoveIdentifiers(record->m_modifiedAnnotations, removed);
    PDF_TRY(PdfInsertIdentifiers(record->m_deletedAnnotations, removed));
    SetModified(true);
    return NotifyAnnotationsChanged(&page, page.Id(), inserted, removed);
}

TPdfError CPdfPageModificationsDispatcher::RecordAnnotationListRewritten(CPdfObjectIdentifier pageId)
{
    CPageModifications* record = nullptr;
    PDF_TRY(GetPageModifications(pageId, record));
    record->m_listRewritten = true;
    SetModified(true);
    // Both sets are empty because no identifier names what changed, so the call itself is the
    // message. ReplayRecord sends the same call when it finds the flag.
    return NotifyAnnotationsChanged(nullptr, pageId, {}, {});
}

TPdfError CPdfPageModificationsDispatcher::OnContentChanged(CPdfPage& page, TDelivery delivery)
{
    CPageModifications* record = nullptr;
    PDF_TRY(GetPageModifications(page.Id(), record));
    record->m_contentChanged = true;
    SetModified(true);
    if (delivery == TDelivery::Immediate)
        return NotifyContentChanged(&page, page.Id(), false);

    // However often the content changes before the push, the page has one flag here and its
    // observers get one deferred notification.
    UnsentNotifications* unsent = nullptr;
    PDF_TRY(m_unsent.FindOrAdd(page.Id(), unsent));
    unsent->contentChanged = true;
    return TPdfError::None;
}

TPdfError CPdfPageModificationsDispatcher::OnMetricsChanged(CPdfPage& page)
{
    CPageModifications* record = nullptr;
    PDF_TRY(GetPageModifications(page.Id(), record));
    record->m_metricsChanged = true;
    SetModified(true);
    return NotifyMetricsChanged(&page, page.Id());
}

bool CPdfPageModificationsDispatcher::IsAnnotationModified(const IPdfPageAnnotation& annotation) const
{
    const CPdfObjectIdentifier id = annotation.Id();
    // Find is used instead of GetPageModifications so that a mere question adds no record, which
    // the next push would store. An annotation without an identifier never counts as modified.
    const CPageModifications* record = m_records.Find(annotation.GetObjectId());
    return !id.IsNull() && record &&
           (record->m_modifiedAnnotations.Contains(id) || record->m_insertedAnnotations.Contains(id));
}

TPdfError CPdfPageModificationsDispatcher::Serialize(CPdfDocumentBase&, CPdfDictionary* entry)
{
    // With the flag lowered, the next NotifyStateChanged sends the deferred notifications instead
    // of replaying a step.
    m_replayPending = false;
    CPdfArrayPtr records;
    // An earlier push that failed may have left its records in the entry, while m_records was
    // already cleared. They are cloned and the new ones appended, so one page can have two records
    // here, and Replay goes through both.
    const auto* ofFailedPush = entry->GetValueOr<const CPdfArray*>("Modifications", nullptr);
    PDF_TRY(ofFailedPush ? ofFailedPush->Clone(records) : PdfCreate(records));
    for (const auto& [pageId, modifications] : m_records) {
        CPdfDictionaryPtr record;
        PDF_TRY(PdfCreate(record));
        // A record without a page gets no "PageId", which Replay reads back as the null
        // identifier.
        if (!pageId.IsNull())
            PDF_TRY(record->SetValueEx("PageId", pageId));
        PDF_TRY(modifications.Write(*record));
        PDF_TRY(records->AddValueEx(record));
    }
    PDF_TRY(entry->SetValueEx("Modifications", records));
    // Cleared only once the entry holds the array, so that a failure above leaves the records in
    // place for another attempt.
    m_records.Clear();
    return TPdfError::None;
}

TPdfError CPdfPageModificationsDispatcher::Reload(CPdfDocumentBase&, const CPdfDictionary*, TDirection)
{
    // The entry is not read yet. The flag makes the NotifyStateChanged that follows replay it, and
    // also drop the deferred notifications of the abandoned changes.
    m_replayPending = true;
    m_records.Clear();
    return TPdfError::None;
}

void CPdfPageModificationsDispatcher::SetFocus(IPdfFocusable* holder)
{
    // Giving the focus to its present holder again must not make it commit or report a second
    // time.
    if (holder == m_focus)
        return;
    // The previous holder lives through its commit, even when its page object has gone.
    if (const CPdfAutoReleasePtr<IPdfFocusable> previous = std::exchange(m_focus, PdfRetain(holder))) {
        // By now m_focus already names the new holder, and the identifier is cleared before the
        // callback, so that code run from OnLostFocus no longer sees the old widget as focused.
        m_focusedWidgetId = {};
        previous->OnLostFocus(holder);
    }
    if (holder) {
        holder->OnGotFocus();
        RememberFocusedWidget();
    }
}

void CPdfPageModificationsDispatcher::DropFocus()
{
    m_focusedWidgetId = {};
    m_focus = nullptr;
}

void CPdfPageModificationsDispatcher::RememberFocusedWidget()
{
    // This only sets the identifier and never clears it, so it has to be null before the call. It
    // stays null for a holder that is no annotation and for an annotation that is no widget.
    if (const IPdfPageAnnotation* annotation = FocusedAnnotation(); annotation && annotation->IsWidget())
        m_focusedWidgetId = annotation->Id();
}

TPdfError CPdfPageModificationsDispatcher::CommitFocusedAnnotation()
{
    // Cleared first and read again after the write, so that an identifier assigned by the write is
    // the one remembered. If the write fails, it stays null although the holder keeps the focus.
    m_focusedWidgetId = {};
    if (IPdfPageAnnotation* annotation = FocusedAnnotation())
        PDF_TRY(annotation->Serialize());
    RememberFocusedWidget();
    return TPdfError::None;
}

void CPdfPageModificationsDispatcher::ReportErrorAndRestore(TPdfError error)
{
    // This reference is held through the observer's call and the restore. Without a document,
    // nothing is reported or restored.
    CPdfAutoReleasePtr<CPdfDocumentBase> document;
    if (Failed(GetDocument(document)))
        return;
    if (IPdfDocumentObserver* observer = m_owner.Observer())
        observer->OnError(error);
    // The result is dropped because no caller is there to take it, and the observer has already
    // heard of the error that led here.
    PdfIgnore(document->RestoreLastStableState());
}
