#pragma once

#include "navigation/outline/outline_item.h"
#include "navigation/outline/outline_record.h"

class CPdfCatalog;

/// A document's bookmarks, read whole the first time that anything asks for them, however deep they lie. One that
/// cannot be read is empty.
///
/// Between two pushes it takes either changes to the properties of items, or one insertion, deletion or move;
/// whatever more answers Unsupported. The document's observer hears of an edit when it is pushed, undone or redone.
/// It belongs to the thread that owns the document.
class CPdfOutline final : public CPdfSerializable {
public:
    CPdfOutline(CPdfDocument& owner, CPdfCatalog& catalog);

    const CPdfOutlineContainer& Root() const { return LoadedRoot(); }
    size_t ChildCount() const { return LoadedRoot().ChildCount(); }
    TPdfError GetChild(size_t index, CPdfOutlineItemPtr& item) const { return LoadedRoot().GetChild(index, item); }

    /// The items whose ancestors are all expanded, in document order. InvalidArgument past the end.
    size_t VisibleCount() const { return size_t(LoadedRoot().VisibleDescendants()); }
    TPdfError GetVisibleItem(size_t index, CPdfOutlineItemPtr& item) const;

    /// The first or the last top-level item. Unexpected when there is none.
    TPdfError GetFirstItem(CPdfOutlineItemPtr& item) const { return GetEndItem(false, item); }
    TPdfError GetLastItem(CPdfOutlineItemPtr& item) const { return GetEndItem(true, item); }

    // A null parent is the root. An edit that is refused changes nothing: InvalidArgument for an index beyond the
    // parent's children, NotFound for a parent or item that is not in this tree.

    /// `flags` are those of CPdfOutlineItem. NotImplemented for an action that cannot be stored.
    TPdfError InsertItem(CPdfOutlineContainer* parent, size_t index, std::u16string_view title, CPdfAction* action,
                         uint32_t flags = 0, uint32_t rgb = 0);

    /// The selection lasts until it is deleted or moved, or the outline is reverted, pushed or reloaded. An item goes
    /// with its descendants, whether they are selected or not.
    TPdfError SelectItem(CPdfOutlineItem& item);
    TPdfError DeleteSelectedItems();

    /// Puts the items, in their order, before the child that is now at the index. InvalidArgument for a parent that is
    /// one of them or lies below one.
    TPdfError MoveSelectedItems(CPdfOutlineContainer* parent, size_t index);

    /// Takes back the changes to properties that are not pushed yet.
    TPdfError RevertChanges();

    std::string_view PrivateDataName() const override { return "__Outline"; }
    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override;
    TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction) override;
    TPdfError NotifyStateChanged(CPdfDocumentBase& document, const CPdfDictionary* entry,
                                 TDirection direction) override;

private:
    TPdfError GetEndItem(bool last, CPdfOutlineItemPtr& item) const;

    using TOperation = CPdfOutlineRecord::TOperation;
    using TIdSet = CPdfOutlineContainer::TIdSet;

    class CRootContainer final : public CPdfOutlineContainer {
    public:
        explicit CRootContainer(CPdfOutline& outline) : m_outline(outline) { SetExpanded(true); }

        TPdfError GetDocument(CPdfAutoReleasePtr<CPdfDocument>& document) const override;

    private:
        bool IsRoot() const override { return true; }
        TPdfError NotifyChanged(CPdfOutlineItem& item) override { return m_outline.AddChangedItem(item); }
        TPdfError Serialize(CPdfDictionary&) const override { return TPdfError::None; }

        CPdfOutline& m_outline;
    };

    struct TReverseDocumentOrder {
        bool operator()(const CPdfIndexPath& a, const CPdfIndexPath& b) const
        {
            return std::ranges::lexicographical_compare(b, a);
        }
    };

    /// Every change to the tree's shape empties these before they are used again, so their paths stay true.
    using TItemsByPath = CPdfMap<CPdfIndexPath, CPdfOutlineItemPtr, TReverseDocumentOrder>;

    struct TPosition {
        CPdfOutlineContainer* container = nullptr;
        size_t index = 0;
    };

    ~CPdfOutline() override;

    TPdfError AddByPath(CPdfOutlineItem& item, TItemsByPath& items) const;
    TPdfError AddChangedItem(CPdfOutlineItem& item);
    TPdfError CheckNoEditPending() const;
    TPdfError CheckDestination(const CPdfOutlineContainer& parent, size_t index) const;
    TPdfError OpenRecord(TOperation operation);
    TPdfError GetOutermostSelection(CPdfVector<CPdfOutlineItemPtr>& items) const;
    TPdfError Touch(CPdfOutlineContainer* node);
    TPdfError TouchAround(CPdfOutlineContainer& node);
    TPdfError RemoveItem(CPdfOutlineItem& item);
    TPdfError PlaceItem(CPdfOutlineItem& item, TPosition position);
    TPdfError RevertChangedItems(CPdfDocument& document, CPdfDictionary& entry);
    TPdfError StoreRecord(CPdfDictionary& entry);
    void ClearPending();

    /// The root, with the tree read if it was not yet.
    CRootContainer& LoadedRoot() const;
    TPdfError LoadTree(CPdfDocument& document);
    TPdfError FindMiscounted(const CPdfOutlineContainer& node);
    TPdfError LoadRoot(CPdfDocument& document, CPdfDictionaryPtr& dictionary);
    TPdfError Replay(CPdfDocument& document, const CPdfOutlineRecord::TStep& step, TIdSet& seen);
    TPdfError ResolveIndexPath(const CPdfArray& path, TPosition& position);
    TPdfError RestoreItem(CPdfDocument& document, CPdfOutlineItem& item, TPosition position);

    CPdfDocument& m_owner;
    const CPdfAutoReleasePtr<CPdfCatalog> m_catalog;
    /// Read by LoadedRoot, which every reader and editor of the tree goes through.
    mutable CRootContainer m_root{*this};
    mutable bool m_isLoaded = false;
    TItemsByPath m_selection;
    TItemsByPath m_changed;
    CPdfOutlineItemPtr m_inserted;

    /// The items that the pending edit may have changed, which a push writes with their ancestors.
    CPdfVector<CPdfOutlineItemPtr> m_touched;

    /// The items whose objects were read with another count than they have, which the next push writes.
    CPdfVector<CPdfOutlineItemPtr> m_miscounted;
    CPdfOutlineRecord m_record;
    bool m_hasReloadNotice = false;
};
