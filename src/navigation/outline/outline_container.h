#pragma once

#include "core/containers/map.h"
#include "core/objects/object.h"

class CPdfDocument;
class CPdfOutlineItem;

using CPdfOutlineItemPtr = CPdfAutoReleasePtr<CPdfOutlineItem>;

/// The child indices from the root down to an item. The root's is empty.
using CPdfIndexPath = CPdfVector<int32_t>;

/// A node of the outline: its root, or an item. It owns its children, and keeps count of how many of its descendants
/// show while it is expanded. Edit the tree through CPdfOutline.
class CPdfOutlineContainer {
public:
    CPdfOutlineContainer(const CPdfOutlineContainer&) = delete;
    CPdfOutlineContainer& operator=(const CPdfOutlineContainer&) = delete;

    /// Null until the node has been written.
    CPdfObjectIdentifier Id() const { return m_id; }

    /// Null for the root, and for an item that was taken out of the tree.
    CPdfOutlineContainer* Parent() const { return m_parent; }
    std::span<const CPdfOutlineItemPtr> Children() const { return m_children; }
    size_t ChildCount() const { return m_children.Size(); }
    bool IsExpanded() const { return m_isExpanded; }

    /// InvalidArgument past the end.
    TPdfError GetChild(size_t index, CPdfOutlineItemPtr& child) const;

    /// NotFound for a node that is not a child, and for one that is not in a tree.
    TPdfError FindChild(const CPdfOutlineContainer& child, size_t& index) const;
    TPdfError GetIndexPath(CPdfIndexPath& path) const;

    /// Whether this node is the other one or lies below it.
    bool IsWithin(const CPdfOutlineContainer& other) const;

    /// AccessDenied for a node that is not in a tree.
    virtual TPdfError GetDocument(CPdfAutoReleasePtr<CPdfDocument>& document) const;

protected:
    /// The objects that a load has met, so that it reads none twice.
    using TIdSet = CPdfSet<CPdfObjectIdentifier>;

    CPdfOutlineContainer();
    virtual ~CPdfOutlineContainer();

    virtual bool IsRoot() const { return false; }

    /// Climbs to the root, which records that the item is about to change, or refuses.
    virtual TPdfError NotifyChanged(CPdfOutlineItem& item);

    /// Adds the node's own entries to its dictionary.
    virtual TPdfError Serialize(CPdfDictionary& dictionary) const = 0;

    void SetExpanded(bool isExpanded);
    void MarkModified() { m_isModified = true; }

private:
    friend class CPdfOutline;
    friend class CPdfOutlineItem;

    /// The descendants that show while this node is expanded, and those that show as it is.
    int64_t OpenDescendants() const { return int64_t(ChildCount()) + m_openCount; }
    int64_t VisibleDescendants() const { return m_isExpanded ? OpenDescendants() : 0; }
    int32_t SignedCount() const;
    void PropagateOpenCount(int64_t delta);

    /// Gives the children from that index on their new places.
    void Renumber(size_t from);

    /// InvalidArgument for an index out of range.
    TPdfError InsertChild(size_t index, CPdfOutlineItem& child);
    TPdfError TakeChild(size_t index, CPdfOutlineItemPtr& child);
    void Clear();
    void ReleaseChildren();

    /// The dictionaries that name the child at the index have to be written again.
    void MarkNeighbours(size_t index);

    /// The child before or after this node, or null.
    CPdfOutlineContainer* Sibling(int offset) const;

    /// Reads the chain of items from the dictionary's "First" on, each with its subtree. A chain ends at an object that
    /// has been met.
    TPdfError LoadChildren(CPdfDocument& document, const CPdfDictionary& dictionary, TIdSet& seen);

    /// Writes the node's dictionary anew if it changed, or if its count did; then the same for its ancestors, whose
    /// counts an edit below them changes.
    TPdfError WriteUpwards(CPdfDocumentBase& document);
    TPdfError Write(CPdfDocumentBase& document);
    TPdfError EnsureId(CPdfDocumentBase& document);

    /// Takes the subtree to be what its objects say.
    TPdfError ResetStoredCounts();

    /// The same for this node and its ancestors only, for an edit that was replayed below them.
    void ResetStoredCountsUpwards();

    CPdfObjectIdentifier m_id;
    CPdfOutlineContainer* m_parent = nullptr;
    size_t m_index = 0;  ///< Among the parent's children.
    CPdfVector<CPdfOutlineItemPtr> m_children;
    int32_t m_storedCount = 0;

    /// The sum of the children's visible descendants.
    int64_t m_openCount = 0;
    bool m_isExpanded = false;
    bool m_isModified = false;
};
