/*
 * Keeps the shape of the outline tree, the counts of visible descendants, and the link between
 * nodes and their dictionaries. Inserting, taking and expanding nodes adjust the counts by
 * differences sent up through the parents, so no count needs a walk over a subtree. A load builds
 * the tree from the chains of "First" and "Next". A write goes from a node up to the root and
 * skips nodes that are neither marked as modified nor differ from their stored count. Walks over
 * the depth of the tree use loops or explicit stacks instead of recursion.
 */
#include "navigation/outline/outline_container.h"

#include "document/document.h"
#include "navigation/outline/outline_item.h"

CPdfOutlineContainer::CPdfOutlineContainer() = default;

CPdfOutlineContainer::~CPdfOutlineContainer()
{
    Clear();
}

/// A tree may be as deep as its file makes it, so the children that a release frees do not free theirs in turn: they
/// join the list of the outermost release, which frees them one after the other.
void CPdfOutlineContainer::ReleaseChildren()
{
    thread_local CPdfVector<CPdfOutlineItemPtr>* releasing = nullptr;
    CPdfVector<CPdfOutlineItemPtr> pending;
    const bool isOutermost = !releasing;
    if (isOutermost)
        releasing = &pending;
    for (CPdfOutlineItemPtr& child : m_children) {
        // A child that someone else still holds outlives this node, so it must not point back to
        // it.
        child->m_parent = nullptr;
        PdfIgnore(releasing->Add(std::move(child)));  // One that finds no room is freed at once.
    }
    m_children.Clear();
    if (!isOutermost)
        return;
    while (!pending.IsEmpty()) {
        CPdfOutlineItemPtr last = std::move(pending.Last());
        // Taken off the list before it is freed, because freeing it can add its own children to
        // the same list.
        pending.RemoveLast();
        last = nullptr;
    }
    releasing = nullptr;
}

// The expansion is kept, so a root that is cleared stays expanded. The ancestors' counts are not
// adjusted.
void CPdfOutlineContainer::Clear()
{
    ReleaseChildren();
    m_id = {};
    m_storedCount = 0;
    m_openCount = 0;
    m_isModified = false;
}

TPdfError CPdfOutlineContainer::GetChild(size_t index, CPdfOutlineItemPtr& child) const
{
    if (index >= ChildCount())
        return TPdfError::InvalidArgument;
    child = m_children[index];
    return TPdfError::None;
}

TPdfError CPdfOutlineContainer::FindChild(const CPdfOutlineContainer& child, size_t& index) const
{
    // The stored index makes this a lookup without a search. It holds because each insertion and
    // removal renumbers the children from that place on.
    if (child.m_parent != this)
        return TPdfError::NotFound;
    index = child.m_index;
    return TPdfError::None;
}

TPdfError CPdfOutlineContainer::GetIndexPath(CPdfIndexPath& path) const
{
    path.Clear();
    // The indices are gathered from the node upwards and then reversed: the third child of the
    // first top-level item yields 2, 0 and so the path 0, 2. A node whose chain does not end at
    // the root gives NotFound.
    for (const CPdfOutlineContainer* node = this; !node->IsRoot(); node = node->m_parent) {
        size_t index = 0;
        PDF_TRY(node->m_parent ? node->m_parent->FindChild(*node, index) : TPdfError::NotFound);
        PDF_TRY(path.Add(int32_t(index)));
    }
    std::ranges::reverse(path);
    return TPdfError::None;
}

bool CPdfOutlineContainer::IsWithin(const CPdfOutlineContainer& other) const
{
    for (const CPdfOutlineContainer* node = this; node; node = node->m_parent) {
        if (node == &other)
            return true;
    }
    return false;
}

// The outline's root answers these; a chain of bookmarks can be as deep as its file, so it is found by a walk.

TPdfError CPdfOutlineContainer::GetDocument(CPdfDocumentPtr& document) const
{
    const CPdfOutlineContainer* root = this;
    while (root->m_parent)
        root = root->m_parent;
    // The call goes at most one step further. If the top node is an item that was taken out, it
    // finds no parent of its own and answers AccessDenied.
    return root != this ? root->GetDocument(document) : TPdfError::AccessDenied;
}

TPdfError CPdfOutlineContainer::NotifyChanged(CPdfOutlineItem& item)
{
    CPdfOutlineContainer* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return root != this ? root->NotifyChanged(item) : TPdfError::AccessDenied;
}

/// Tells the ancestors that this node's visible descendants have changed in number.
void CPdfOutlineContainer::PropagateOpenCount(int64_t delta)
{
    // The first collapsed ancestor still takes the change, since it counts what would show if it
    // were expanded. Those above it do not, because it shows none of its descendants.
    for (CPdfOutlineContainer* node = m_parent; node; node = node->m_isExpanded ? node->m_parent : nullptr)
        node->m_openCount += delta;
}

void CPdfOutlineContainer::SetExpanded(bool isExpanded)
{
    // Nothing is sent when the state stays the same, or the descendants would be counted twice.
    // Expanding a node with 2 collapsed children adds 2 to its parent's count, and collapsing it
    // takes 2 away.
    if (std::exchange(m_isExpanded, isExpanded) != isExpanded)
        PropagateOpenCount(isExpanded ? OpenDescendants() : -OpenDescendants());
}

void CPdfOutlineContainer::Renumber(size_t from)
{
    for (size_t i = from; i < ChildCount(); ++i)
        m_children[i]->m_index = i;
}

TPdfError CPdfOutlineContainer::InsertChild(size_t index, CPdfOutlineItem& child)
{
    // Done first, so that a refused index leaves the links and counts as they were.
    PDF_TRY(m_children.Insert(index, PdfRetain(&child)));
    Renumber(index);
    child.m_parent = this;
    // The child itself is in ChildCount already, so only its visible descendants are added here.
    // The ancestors need the one more: a child that shows 3 descendants adds 3 to this node and 4
    // to the parent of an expanded one.
    m_openCount += child.VisibleDescendants();
    if (m_isExpanded)
        PropagateOpenCount(child.VisibleDescendants() + 1);
    return TPdfError::None;
}

TPdfError CPdfOutlineContainer::TakeChild(size_t index, CPdfOutlineItemPtr& child)
{
    PDF_TRY(GetChild(index, child));
    m_children.Remove(index, index + 1);
    Renumber(index);
    child->m_parent = nullptr;
    m_openCount -= child->VisibleDescendants();
    if (m_isExpanded)
        PropagateOpenCount(-(child->VisibleDescendants() + 1));
    return TPdfError::None;
}

// At either end the parent stands in for the missing neighbour, as its "First" or "Last" names the
// child. For index 0 of three children, the parent and child 1 are marked.
void CPdfOutlineContainer::MarkNeighbours(size_t index)
{
    (index > 0 ? m_children[index - 1].Ptr() : this)->MarkModified();
    (index + 1 < ChildCount() ? m_children[index + 1].Ptr() : this)->MarkModified();
}

/// On a stack of its own, since the tree may be as deep as its file makes it. An item goes into its parent before its
/// children are read, and takes its expansion after them, which then counts them in its ancestors.
TPdfError CPdfOutlineContainer::LoadChildren(CPdfDocument& document, const CPdfDictionary& dictionary, TIdSet& seen)
{
    struct TLevel {
        CPdfOutlineContainer* node;
        CPdfObjectIdentifier next;  ///< The next child to read.
    };
    CPdfVector<TLevel> levels;
    PDF_TRY(levels.Add({this, dictionary.GetValueOr("First", CPdfObjectIdentifier())}));
    while (!levels.IsEmpty()) {
        // This reference is not to be used after the Add at the end of the loop, which may move
        // the levels in memory.
        TLevel& level = levels.Last();
        if (level.next.IsNull() || seen.Contains(level.next)) {
            CPdfOutlineContainer* done = level.node;
            levels.RemoveLast();
            // Until now the item was collapsed, so its insertions did not reach its ancestors. The
            // node that the load began at keeps its own expansion.
            if (done != this)
                done->SetExpanded(done->m_storedCount > 0);
            continue;
        }
        CPdfOutlineItemPtr child;
        CPdfDictionaryPtr childDictionary;
        PDF_TRY(CPdfOutlineItem::Open(document, level.next, seen, child, childDictionary));
        // Reset first, so that a child without "Next" leaves a null identifier, which ends the
        // chain.
        level.next = {};
        if (Failed(AllowMissing(childDictionary->GetValueEx("Next", level.next))))
            return TPdfError::Unexpected;
        PDF_TRY(level.node->InsertChild(level.node->ChildCount(), *child));
        PDF_TRY(levels.Add({child.Ptr(), childDictionary->GetValueOr("First", CPdfObjectIdentifier())}));
    }
    return TPdfError::None;
}

// Negative for a collapsed node: with 2 children, one of which shows 3 descendants, it is 5 when
// expanded and -5 when collapsed. A number beyond the range of int32_t is held at its limit.
int32_t CPdfOutlineContainer::SignedCount() const
{
    return PdfSaturate(double(m_isExpanded ? OpenDescendants() : -OpenDescendants()));
}

/// Only a new node lacks one, and is written in the same walk.
TPdfError CPdfOutlineContainer::EnsureId(CPdfDocumentBase& document)
{
    return m_id.IsNull() ? document.NewObjectId(m_id) : TPdfError::None;
}

CPdfOutlineContainer* CPdfOutlineContainer::Sibling(int offset) const
{
    // For the first child, -1 wraps to the largest size_t, which the comparison with the child
    // count rejects.
    const size_t index = m_index + offset;
    return m_parent && index < m_parent->ChildCount() ? m_parent->m_children[index].Ptr() : nullptr;
}

TPdfError CPdfOutlineContainer::WriteUpwards(CPdfDocumentBase& document)
{
    for (CPdfOutlineContainer* node = this; node; node = node->m_parent)
        PDF_TRY(node->Write(document));
    return TPdfError::None;
}

TPdfError CPdfOutlineContainer::Write(CPdfDocumentBase& document)
{
    // An edit further down can change a node's count without marking it, so the count is compared
    // as well.
    if (!m_isModified && SignedCount() == m_storedCount)
        return TPdfError::None;

    // Without children, ChildCount() - 1 wraps to a huge index and gives null, so neither "First"
    // nor "Last" is written.
    const auto childAt = [&](size_t index) { return index < ChildCount() ? m_children[index].Ptr() : nullptr; };
    CPdfDictionaryPtr dictionary;
    PDF_TRY(PdfCreate(dictionary));
    PDF_TRY(Serialize(*dictionary));
    const std::pair<std::string_view, CPdfOutlineContainer*> links[] = {
        {"Parent", m_parent},
        {"Prev", Sibling(-1)},
        {"Next", Sibling(1)},
        {"First", childAt(0)},
        {"Last", childAt(ChildCount() - 1)},
    };
    for (const auto& [key, node] : links) {
        if (!node)
            continue;
        // A linked node may be new and not written yet. It gets its identifier now, and its own
        // write uses the same one.
        PDF_TRY(node->EnsureId(document));
        PDF_TRY(dictionary->SetValueEx(key, node->m_id));
    }
    if (ChildCount() > 0)
        PDF_TRY(dictionary->SetValueEx("Count", SignedCount()));
    PDF_TRY(EnsureId(document));
    PDF_TRY(document.SetObject(m_id, *dictionary));
    // Reached only after the object was set, so a write that fails before this leaves the node due
    // for the next one.
    m_isModified = false;
    m_storedCount = SignedCount();
    return TPdfError::None;
}

TPdfError CPdfOutlineContainer::ResetStoredCounts()
{
    CPdfVector<CPdfOutlineContainer*> stack;
    PDF_TRY(stack.Add(this));
    while (!stack.IsEmpty()) {
        CPdfOutlineContainer* node = stack.Last();
        stack.RemoveLast();
        node->m_isModified = false;
        node->m_storedCount = node->SignedCount();
        for (const CPdfOutlineItemPtr& child : node->m_children)
            PDF_TRY(stack.Add(child.Ptr()));
    }
    return TPdfError::None;
}

// Without this, the next write would take the counts that the replay changed for new differences
// and write these nodes again.
void CPdfOutlineContainer::ResetStoredCountsUpwards()
{
    for (CPdfOutlineContainer* node = this; node; node = node->m_parent) {
        node->m_isModified = false;
        node->m_storedCount = node->SignedCount();
    }
}
