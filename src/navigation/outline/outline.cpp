// Reading and editing the outline. See outline_states.cpp for loading, writing, undo and redo.

#include "navigation/outline/outline.h"

#include "document/document.h"
#include "navigation/catalog.h"

CPdfOutline::CPdfOutline(CPdfDocument& owner, CPdfCatalog& catalog)
    : CPdfSerializable(owner.ObjectLock()), m_owner(owner), m_catalog(PdfRetain(&catalog))
{}

CPdfOutline::~CPdfOutline() = default;

/// A tree that cannot be read is empty. The items whose objects give another count than they have are written with
/// the next push that changes the outline.
CPdfOutline::CRootContainer& CPdfOutline::LoadedRoot() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    // The flag is set before the load, so a call made during it gets the root as it stands instead
    // of starting a second load. A load that failed is not tried again on the next call either.
    if (std::exchange(m_isLoaded, true))
        return m_root;
    auto& self = const_cast<CPdfOutline&>(*this);
    TPdfError result = self.LoadTree(m_owner);
    if (Succeeded(result))
        result = self.FindMiscounted(m_root);
    if (Failed(result)) {
        m_root.Clear();
        self.m_miscounted.Clear();
    }
    return m_root;
}

TPdfError CPdfOutline::CRootContainer::GetDocument(CPdfDocumentPtr& document) const
{
    return PdfRetainOwner(m_outline, m_outline.m_owner, document);
}

// Passes over whole subtrees by their counts instead of visiting each item. With A expanded over
// A1 and A2, followed by B, index 3 exceeds A's 2 visible descendants, so 3 is subtracted and B is
// reached with 0. Index 2 goes down to A1 with 1 left, then on to A2 with 0.
TPdfError CPdfOutline::GetVisibleItem(size_t index, CPdfOutlineItemPtr& item) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    if (index >= VisibleCount())
        return TPdfError::InvalidArgument;
    const CPdfOutlineItemPtr* candidate = LoadedRoot().Children().data();
    while (index > 0) {
        const auto below = size_t((*candidate)->VisibleDescendants());
        const bool isBelow = index <= below;
        index -= isBelow ? 1 : below + 1;
        candidate = isBelow ? (*candidate)->Children().data() : candidate + 1;
    }
    item = *candidate;
    return TPdfError::None;
}

TPdfError CPdfOutline::GetEndItem(bool last, CPdfOutlineItemPtr& item) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    const auto& children = LoadedRoot().Children();
    if (children.empty())
        return TPdfError::Unexpected;
    item = last ? children.back() : children.front();
    return TPdfError::None;
}

// Property changes count as a pending edit too: their items are keyed by path, and a change of the
// tree's shape would make those paths wrong.
TPdfError CPdfOutline::CheckNoEditPending() const
{
    return m_record.IsOpen() || !m_changed.IsEmpty() ? TPdfError::Unsupported : TPdfError::None;
}

TPdfError CPdfOutline::CheckDestination(const CPdfOutlineContainer& parent, size_t index) const
{
    if (!parent.IsWithin(m_root))
        return TPdfError::NotFound;
    // An index equal to the child count is valid and appends.
    return index <= parent.ChildCount() ? TPdfError::None : TPdfError::InvalidArgument;
}

// From here on an edit is pending, so callers make their checks first. The selection is emptied as
// well, so a caller that works on it must have taken its items out before.
TPdfError CPdfOutline::OpenRecord(TOperation operation)
{
    PDF_TRY(CheckWritable());
    PDF_TRY(CheckSaveKeeps("a change of the outline"));
    PDF_TRY(m_record.Open(operation));
    m_selection.Clear();
    SetModified(true);
    return TPdfError::None;
}

/// Of the root only its count and its ends change, which it writes whatever was touched.
TPdfError CPdfOutline::Touch(CPdfOutlineContainer* node)
{
    return node && !node->IsRoot() ? m_touched.Add(PdfRetain(static_cast<CPdfOutlineItem*>(node))) : TPdfError::None;
}

/// The node and the siblings and parent whose links to it change.
TPdfError CPdfOutline::TouchAround(CPdfOutlineContainer& node)
{
    // Siblings and parent can be null at the ends of the tree, which Touch passes over. The node
    // has to be linked into the tree at this moment, or its neighbours would not be found.
    for (CPdfOutlineContainer* touched : {&node, node.Sibling(-1), node.Sibling(1), node.Parent()})
        PDF_TRY(Touch(touched));
    return TPdfError::None;
}

TPdfError CPdfOutline::RemoveItem(CPdfOutlineItem& item)
{
    CPdfOutlineContainer& parent = *item.Parent();
    size_t index = 0;
    PDF_TRY(parent.FindChild(item, index));
    // Both this and MarkNeighbours need the item still in its place, since TakeChild cuts its link
    // to the parent. When B is taken from A, B, C, index 1 marks A and C.
    PDF_TRY(TouchAround(item));
    parent.MarkNeighbours(index);
    CPdfOutlineItemPtr taken;
    return parent.TakeChild(index, taken);
}

TPdfError CPdfOutline::PlaceItem(CPdfOutlineItem& item, TPosition position)
{
    // Here the insertion comes first, because the neighbours to mark and touch are those of the
    // new place.
    PDF_TRY(position.container->InsertChild(position.index, item));
    position.container->MarkNeighbours(position.index);
    item.MarkModified();
    return TouchAround(item);
}

TPdfError CPdfOutline::InsertItem(CPdfOutlineContainer* parent, size_t index, std::u16string_view title,
                                  CPdfAction* action, uint32_t flags, uint32_t rgb)
{
    const CPdfAutoSyncLock lock(SyncLock());
    parent = parent ? parent : &LoadedRoot();
    PDF_TRY(CheckNoEditPending());
    PDF_TRY(CheckDestination(*parent, index));
    if (CPdfDocumentPtr document; action && Succeeded(m_root.GetDocument(document)))
        PDF_TRY(action->CheckDocument(*document));
    CPdfOutlineItemPtr item;
    PDF_TRY(CPdfOutlineItem::Create(title, action, flags, rgb, item));
    // The checks and the creation of the item come before this, so that a refusal leaves no edit
    // pending.
    PDF_TRY(OpenRecord(TOperation::Insertion));
    PDF_TRY(PlaceItem(*item, {parent, index}));
    m_inserted = std::move(item);
    return TPdfError::None;
}

TPdfError CPdfOutline::AddByPath(CPdfOutlineItem& item, TItemsByPath& items) const
{
    CPdfIndexPath path;
    PDF_TRY(item.IsWithin(m_root) ? item.GetIndexPath(path) : TPdfError::NotFound);
    return items.SetEx(std::move(path), PdfRetain(&item));
}

TPdfError CPdfOutline::SelectItem(CPdfOutlineItem& item)
{
    const CPdfAutoSyncLock lock(SyncLock());
    return AddByPath(item, m_selection);
}

/// In reverse document order, where an item follows all its descendants.
TPdfError CPdfOutline::GetOutermostSelection(CPdfVector<CPdfOutlineItemPtr>& items) const
{
    for (const auto& [path, item] : m_selection) {
        // Descendants come directly before their ancestor, so looking at the end of the list is
        // enough. With 1, 0/1 and 0 selected, 0/1 is added after 1 and dropped again when 0
        // arrives, which leaves 1 and 0.
        while (!items.IsEmpty() && items.Last()->IsWithin(*item))
            items.RemoveLast();
        PDF_TRY(items.Add(item));
    }
    return TPdfError::None;
}

TPdfError CPdfOutline::DeleteSelectedItems()
{
    const CPdfAutoSyncLock lock(SyncLock());
    PDF_TRY(CheckNoEditPending());
    CPdfVector<CPdfOutlineItemPtr> items;
    PDF_TRY(GetOutermostSelection(items));
    PDF_TRY(OpenRecord(TOperation::Deletion));
    // Going from the last item back, a removal does not shift the items still to come. With 0 and
    // 2 selected, path 2 is recorded and removed first, and path 0 is still true afterwards.
    for (const CPdfOutlineItemPtr& item : items) {
        PDF_TRY(m_record.Add(item->Id()));
        PDF_TRY(m_record.AddPathOf(*item));
        PDF_TRY(RemoveItem(*item));
    }
    return TPdfError::None;
}

TPdfError CPdfOutline::MoveSelectedItems(CPdfOutlineContainer* parent, size_t index)
{
    const CPdfAutoSyncLock lock(SyncLock());
    parent = parent ? parent : &LoadedRoot();
    PDF_TRY(CheckNoEditPending());
    PDF_TRY(CheckDestination(*parent, index));
    CPdfVector<CPdfOutlineItemPtr> items;
    PDF_TRY(GetOutermostSelection(items));
    // Moving an item below itself would cut its subtree off from the root. This is tested before
    // the record opens, so the refusal changes nothing.
    if (std::ranges::any_of(items, [&](const CPdfOutlineItemPtr& item) { return parent->IsWithin(*item); }))
        return TPdfError::InvalidArgument;

    PDF_TRY(OpenRecord(TOperation::Move));
    // The last item is placed first, and each further one goes in at the same index, before it,
    // which keeps document order.
    for (const CPdfOutlineItemPtr& item : items) {
        // Taking out a child that lies before the target shifts the target down by one. With A, B,
        // C, D, moving A and C to index 3: C is at 2, the index becomes 2 and C stays. A is at 0,
        // the index becomes 1, and the result is B, A, C, D.
        if (size_t present = 0; Succeeded(parent->FindChild(*item, present))) {
            index -= present < index;
            if (present == index)
                continue;
        }
        // Each moved item adds two paths to the record, its old place and its new one, each taken
        // from the tree as it is at that step.
        PDF_TRY(m_record.AddPathOf(*item));
        PDF_TRY(RemoveItem(*item));
        PDF_TRY(PlaceItem(*item, {parent, index}));
        PDF_TRY(m_record.AddPathOf(*item));
    }
    return TPdfError::None;
}

TPdfError CPdfOutline::AddChangedItem(CPdfOutlineItem& item)
{
    const CPdfAutoSyncLock lock(SyncLock());
    // Only an open record refuses here. Earlier property changes do not, so several of them gather
    // before one push.
    if (m_record.IsOpen())
        return TPdfError::Unsupported;
    PDF_TRY(CheckWritable());
    PDF_TRY(CheckSaveKeeps("a change of the outline"));
    PDF_TRY(AddByPath(item, m_changed));
    PDF_TRY(Touch(&item));
    SetModified(true);
    return TPdfError::None;
}

// The lock is held within RevertChangedItems and given up again before the notification goes out.
TPdfError CPdfOutline::RevertChanges()
{
    CPdfDocumentPtr document;
    PDF_TRY(m_root.GetDocument(document));
    CPdfDictionaryPtr reverted;
    PDF_TRY(PdfCreate(reverted));
    PDF_TRY(RevertChangedItems(*document, *reverted));
    return NotifyStateChanged(*document, reverted, TDirection::Forward);
}

TPdfError CPdfOutline::RevertChangedItems(CPdfDocument& document, CPdfDictionary& entry)
{
    const CPdfAutoSyncLock lock(SyncLock());
    if (m_record.IsOpen())
        return TPdfError::Unsupported;
    for (const auto& [path, item] : m_changed)
        PDF_TRY(item->ReloadProperties(document));
    PDF_TRY(StoreRecord(entry));
    SetModified(false);
    return TPdfError::None;
}

/// Completes the record of the pending edit, and ends that edit.
TPdfError CPdfOutline::StoreRecord(CPdfDictionary& entry)
{
    if (m_inserted) {
        // An inserted item has no identifier until it is written, so its identifier and path are
        // recorded now and not in InsertItem.
        PDF_TRY(m_record.Add(m_inserted->Id()));
        PDF_TRY(m_record.AddPathOf(*m_inserted));
    } else if (!m_record.IsOpen()) {
        // Property changes leave the record closed while they gather, so it is opened and filled
        // here. For a deletion or a move it is already complete.
        PDF_TRY(m_record.Open(TOperation::Change));
        for (const auto& [path, item] : m_changed)
            PDF_TRY(m_record.AddPathOf(*item));
    }
    PDF_TRY(m_record.Store(entry));
    ClearPending();
    return TPdfError::None;
}

// The miscounted items are not emptied here, since they do not belong to the pending edit.
void CPdfOutline::ClearPending()
{
    m_touched.Clear();
    m_selection.Clear();
    m_changed.Clear();
    m_inserted = nullptr;
    m_record.Drop();
}
