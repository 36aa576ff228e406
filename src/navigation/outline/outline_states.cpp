// The outline in the document's history: loading it, writing it, and replaying its records for undo and redo.

#include "document/document.h"
#include "navigation/catalog.h"
#include "navigation/outline/outline.h"

TPdfError CPdfOutline::Serialize(CPdfDocumentBase& document, CPdfDictionary* entry)
{
    const CPdfAutoSyncLock lock(SyncLock());
    if (!IsModified())
        return TPdfError::None;
    if (m_root.Id().IsNull())
        m_root.MarkModified();
    for (const auto* items : {&m_miscounted, &m_touched}) {
        for (const CPdfOutlineItemPtr& item : *items) {
            if (item->IsWithin(m_root))
                PDF_TRY(item->WriteUpwards(document));
        }
    }
    PDF_TRY(m_root.Write(document));
    m_miscounted.Clear();

    PDF_TRY(m_catalog->SetOutlines(m_root.Id()));
    return StoreRecord(*entry);
}

TPdfError CPdfOutline::Reload(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection direction)
{
    const CPdfAutoSyncLock lock(SyncLock());
    CPdfDocument& document = m_owner;
    ClearPending();
    if (!entry) {
        // Read again when it is next asked for.
        m_root.Clear();
        m_miscounted.Clear();
        m_isLoaded = false;
        m_hasReloadNotice = document.Observer() != nullptr;
        return TPdfError::None;
    }
    // A tree that is not read yet will read the objects as the step leaves them.
    if (!m_isLoaded)
        return TPdfError::None;
    m_miscounted.Clear();

    // Undoing the first insertion frees the root's number again.
    CPdfDictionaryPtr root;
    PDF_TRY(OnlyFatal(LoadRoot(document, root)));
    CPdfVector<CPdfOutlineRecord::TStep> steps;
    PDF_TRY(CPdfOutlineRecord::ReadSteps(*entry, direction, steps));
    TIdSet seen;
    for (const CPdfOutlineRecord::TStep& step : steps)
        PDF_TRY(Replay(document, step, seen));
    return TPdfError::None;
}

/// Leaves the root without an identifier when it fails.
TPdfError CPdfOutline::LoadRoot(CPdfDocument& document, CPdfDictionaryPtr& dictionary)
{
    m_root.m_id = {};
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    CPdfObjectIdentifier id;
    PDF_TRY(document.GetCatalog(catalog));
    PDF_TRY(catalog->GetValueEx("Outlines", id));
    PDF_TRY(document.LoadDictionary(id, dictionary));
    m_root.m_id = id;
    return TPdfError::None;
}

TPdfError CPdfOutline::LoadTree(CPdfDocument& document)
{
    m_root.Clear();
    CPdfDictionaryPtr root;
    PDF_TRY(LoadRoot(document, root));
    CPdfObjectIdentifier first;
    if (const TPdfError result = root->GetValueEx("First", first); Failed(result))
        return AllowMissing(result);
    CPdfResolver resolver(document);
    PDF_TRY(AllowMissing(root->GetValueEx("Count", m_root.m_storedCount, resolver)));
    TIdSet seen;
    PDF_TRY(seen.Insert(m_root.Id()));
    return m_root.LoadChildren(document, *root, seen);
}

/// On a stack of its own, since the tree may be as deep as it is read.
TPdfError CPdfOutline::FindMiscounted(const CPdfOutlineContainer& node)
{
    CPdfVector<const CPdfOutlineContainer*> stack;
    PDF_TRY(stack.Add(&node));
    while (!stack.IsEmpty()) {
        const CPdfOutlineContainer* next = stack.Last();
        stack.RemoveLast();
        for (const CPdfOutlineItemPtr& child : next->Children()) {
            if (child->SignedCount() != child->m_storedCount)
                PDF_TRY(m_miscounted.Add(child));
            PDF_TRY(stack.Add(child.Ptr()));
        }
    }
    return TPdfError::None;
}

TPdfError CPdfOutline::ResolveIndexPath(const CPdfArray& path, TPosition& position)
{
    int32_t index = 0;
    PDF_TRY(path.GetValueEx(0, index));
    position = {&m_root, size_t(index)};
    for (size_t level = 1; level < path.Size(); ++level) {
        CPdfOutlineItemPtr child;
        PDF_TRY(position.container->GetChild(position.index, child));
        PDF_TRY(path.GetValueEx(level, index));
        position = {child, size_t(index)};
    }
    return TPdfError::None;
}

/// The objects already are as the step leaves them, so nothing is marked, and the counts along the way are taken to be
/// those stored.
TPdfError CPdfOutline::Replay(CPdfDocument& document, const CPdfOutlineRecord::TStep& step, TIdSet& seen)
{
    TPosition position;
    PDF_TRY(ResolveIndexPath(*step.path, position));
    CPdfOutlineItemPtr item;
    if (step.operation == TOperation::Insertion) {
        // The item's subtree may not lead back to where it goes.
        for (const CPdfOutlineContainer* node = position.container; node; node = node->Parent())
            PDF_TRY(seen.Insert(node->Id()));
        PDF_TRY(CPdfOutlineItem::Load(document, step.id, seen, item));
        PDF_TRY(RestoreItem(document, *item, position));
        PDF_TRY(item->ResetStoredCounts());
        position.container->ResetStoredCountsUpwards();
        return TPdfError::None;
    }

    PDF_TRY(position.container->GetChild(position.index, item));
    if (step.operation == TOperation::Change)
        return item->ReloadProperties(document);
    if (step.operation == TOperation::Deletion) {
        PDF_TRY(item->Id() == step.id ? position.container->TakeChild(position.index, item) : TPdfError::Unexpected);
        position.container->ResetStoredCountsUpwards();
        return TPdfError::None;
    }

    PDF_TRY(position.container->TakeChild(position.index, item));
    position.container->ResetStoredCountsUpwards();
    PDF_TRY(ResolveIndexPath(*step.destination, position));
    PDF_TRY(RestoreItem(document, *item, position));
    position.container->ResetStoredCountsUpwards();
    return TPdfError::None;
}

TPdfError CPdfOutline::RestoreItem(CPdfDocument& document, CPdfOutlineItem& item, TPosition position)
{
    CPdfOutlineContainer& parent = *position.container;
    PDF_TRY(parent.InsertChild(position.index, item));
    if (parent.IsRoot() || parent.ChildCount() > 1)
        return TPdfError::None;

    // An item without children is stored without a count, so one that was read as such did not know its expansion.
    CPdfDictionaryPtr dictionary;
    PDF_TRY(document.LoadDictionary(parent.Id(), dictionary));
    static_cast<CPdfOutlineItem&>(parent).LoadCount(document, *dictionary);
    return TPdfError::None;
}

TPdfError CPdfOutline::NotifyStateChanged(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection direction)
{
    IPdfDocumentObserver* const observer = m_owner.Observer();
    if (!observer)
        return TPdfError::None;
    if (!entry) {
        if (std::exchange(m_hasReloadNotice, false))
            observer->OnOutlineReloaded();
        return TPdfError::None;
    }

    CPdfVector<CPdfOutlineRecord::TStep> steps;
    PDF_TRY(CPdfOutlineRecord::ReadSteps(*entry, direction, steps));
    for (const auto& [operation, id, path, destination] : steps) {
        switch (operation) {
        case TOperation::Insertion: observer->OnOutlineItemInserted(*path); break;
        case TOperation::Deletion: observer->OnOutlineItemDeleted(*path); break;
        case TOperation::Move: observer->OnOutlineItemMoved(*path, *destination); break;
        case TOperation::Change: observer->OnOutlineItemChanged(*path); break;
        }
    }
    return TPdfError::None;
}
