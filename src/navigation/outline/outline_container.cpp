#include "navigation/outline/outline_container.h"

#include "document/document.h"
#include "navigation/outline/outline_item.h"

namespace {

/// Items are read, written and destroyed by recursion.
constexpr int kMaxDepth = 256;

}  // namespace

CPdfOutlineContainer::CPdfOutlineContainer() = default;

CPdfOutlineContainer::~CPdfOutlineContainer()
{
    Clear();
}

void CPdfOutlineContainer::Clear()
{
    for (const CPdfOutlineItemPtr& child : m_children)
        child->m_parent = nullptr;
    m_children.Clear();
    m_id = {};
    m_unreadFirst = {};
    m_unreadLast = {};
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
    if (child.m_parent != this)
        return TPdfError::NotFound;
    index = std::ranges::find(m_children, &child, &CPdfOutlineItemPtr::Ptr) - m_children.begin();
    return TPdfError::None;
}

TPdfError CPdfOutlineContainer::GetIndexPath(CPdfIndexPath& path) const
{
    path.Clear();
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
    return this == &other || (m_parent && m_parent->IsWithin(other));
}

TPdfError CPdfOutlineContainer::GetDocument(CPdfDocumentPtr& document) const
{
    return m_parent ? m_parent->GetDocument(document) : TPdfError::AccessDenied;
}

TPdfError CPdfOutlineContainer::NotifyChanged(CPdfOutlineItem& item)
{
    return m_parent ? m_parent->NotifyChanged(item) : TPdfError::AccessDenied;
}

/// Tells the ancestors that this node's visible descendants have changed in number.
void CPdfOutlineContainer::PropagateOpenCount(int64_t delta)
{
    for (CPdfOutlineContainer* node = m_parent; node; node = node->m_isExpanded ? node->m_parent : nullptr)
        node->m_openCount += delta;
}

void CPdfOutlineContainer::SetExpanded(bool isExpanded)
{
    if (std::exchange(m_isExpanded, isExpanded) != isExpanded)
        PropagateOpenCount(isExpanded ? OpenDescendants() : -OpenDescendants());
}

TPdfError CPdfOutlineContainer::InsertChild(size_t index, CPdfOutlineItem& child)
{
    PDF_TRY(m_children.Insert(index, PdfRetain(&child)));
    child.m_parent = this;
    m_openCount += child.VisibleDescendants();
    if (m_isExpanded)
        PropagateOpenCount(child.VisibleDescendants() + 1);
    return TPdfError::None;
}

TPdfError CPdfOutlineContainer::TakeChild(size_t index, CPdfOutlineItemPtr& child)
{
    PDF_TRY(GetChild(index, child));
    m_children.Remove(index, index + 1);
    child->m_parent = nullptr;
    m_openCount -= child->VisibleDescendants();
    if (m_isExpanded)
        PropagateOpenCount(-(child->VisibleDescendants() + 1));
    return TPdfError::None;
}

void CPdfOutlineContainer::MarkNeighbours(size_t index)
{
    (index > 0 ? m_children[index - 1].Ptr() : this)->MarkModified();
    (index + 1 < ChildCount() ? m_children[index + 1].Ptr() : this)->MarkModified();
}

TPdfError CPdfOutlineContainer::LoadChildren(CPdfDocument& document, const CPdfDictionary& dictionary, int depth,
                                             TIdSet& seen)
{
    const auto first = dictionary.GetValueOr("First", CPdfObjectIdentifier());
    if (depth >= kMaxDepth) {
        m_unreadFirst = first;
        m_unreadLast = dictionary.GetValueOr("Last", first);
        return TPdfError::None;
    }
    for (CPdfObjectIdentifier id = first; !id.IsNull() && !seen.Contains(id);) {
        CPdfOutlineItemPtr child;
        PDF_TRY(CPdfOutlineItem::Load(document, id, depth + 1, seen, id, child));
        PDF_TRY(InsertChild(ChildCount(), *child));
    }
    return TPdfError::None;
}

TPdfError CPdfOutlineContainer::CollectIds(TIdSet& ids) const
{
    for (const CPdfOutlineItemPtr& child : m_children)
        PDF_TRY(child->CollectIds(ids));
    return ids.Insert(m_id);
}

int32_t CPdfOutlineContainer::SignedCount() const
{
    return PdfSaturate(double(m_isExpanded ? OpenDescendants() : -OpenDescendants()));
}

/// Only a new node lacks one, and is written in the same walk.
TPdfError CPdfOutlineContainer::EnsureId(CPdfDocumentBase& document)
{
    return m_id.IsNull() ? document.NewObjectId(m_id) : TPdfError::None;
}

TPdfError CPdfOutlineContainer::Write(CPdfDocumentBase& document, CPdfOutlineContainer* previous,
                                      CPdfOutlineContainer* next)
{
    const auto childAt = [&](size_t index) { return index < ChildCount() ? m_children[index].Ptr() : nullptr; };
    for (size_t i = 0; i < ChildCount(); ++i)
        PDF_TRY(m_children[i]->Write(document, childAt(i - 1), childAt(i + 1)));
    if (!m_isModified && SignedCount() == m_storedCount)
        return TPdfError::None;

    CPdfDictionaryPtr dictionary;
    PDF_TRY(PdfCreate(dictionary));
    PDF_TRY(Serialize(*dictionary));
    const std::pair<std::string_view, CPdfOutlineContainer*> links[] = {
        {"Parent", m_parent},
        {"Prev", previous},
        {"Next", next},
        {"First", childAt(0)},
        {"Last", childAt(ChildCount() - 1)},
    };
    for (const auto& [key, node] : links) {
        if (!node)
            continue;
        PDF_TRY(node->EnsureId(document));
        PDF_TRY(dictionary->SetValueEx(key, node->m_id));
    }
    if (HasUnreadChildren()) {
        PDF_TRY(dictionary->SetValueEx("First", m_unreadFirst));
        PDF_TRY(dictionary->SetValueEx("Last", m_unreadLast));
    }
    if (ChildCount() > 0 || (HasUnreadChildren() && SignedCount() != 0))
        PDF_TRY(dictionary->SetValueEx("Count", SignedCount()));
    PDF_TRY(EnsureId(document));
    PDF_TRY(document.SetObject(m_id, *dictionary));
    m_isModified = false;
    m_storedCount = SignedCount();
    return TPdfError::None;
}

void CPdfOutlineContainer::ResetStoredCounts()
{
    for (const CPdfOutlineItemPtr& child : m_children)
        child->ResetStoredCounts();
    m_isModified = false;
    m_storedCount = SignedCount();
}
