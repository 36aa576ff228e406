#pragma once

#include "core/containers/map.h"
#include "document/document.h"

/// The shape of a document's page tree, read into memory so that any number of edits cost one pass and write each
/// node once. Pages are counted as they are found, whatever the Count entries say.
///
/// New pages go into nodes of their own once a node holds as many kids as it was read with, or 32, so that a node that
/// an edit writes stays small however many pages are added: those nodes inherit nothing, and split as they fill.
class CPdfPageTree {
public:
    struct TNewPage {
        uint32_t position;  ///< The page that it goes before; the page count for the end.
        CPdfObjectIdentifier id;
        CPdfAutoReleasePtr<const CPdfDictionary> dictionary;

        /// The page looked a certain way where it came from, and inherits no rotation or crop box in its new place.
        bool isSelfContained;
    };

    /// Only fatal errors fail it: a damaged tree has the pages that can be reached. A kid that is no Pages node counts
    /// as a page, and a node that was met before has no pages.
    TPdfError Load(CPdfDocument& document);

    TPdfError GetPageIds(CPdfVector<CPdfObjectIdentifier>& ids) const;

    /// Whether the catalog still names the root, and those of the objects written since that are nodes still hold
    /// what the tree read or wrote, so that it need not be read again.
    bool IsCurrent(CPdfDocument& document, std::span<const CPdfObjectIdentifier> written) const;

    /// Runs the edits below, and puts the tree back as it was when they fail. The tree has written all its changes
    /// before they start.
    template <typename Edits>
    TPdfError Edit(Edits edits)
    {
        BeginEdit();
        const TPdfError error = edits();
        EndEdit(Failed(error));
        return error;
    }

    /// The edits take ranges and pages in ascending order, and change nothing in the document. They refuse to touch a
    /// malformed node, with NotFound, InvalidArgument, Unexpected or Corrupted.
    TPdfError RemovePages(std::span<const CPdfDocument::PageRange> ranges);
    TPdfError InsertPages(std::span<const TNewPage> pages);

    /// Gives the pages that InsertPages put into full nodes nodes of their own, and splits those that are too full.
    /// The kids that move are written again, with their new parent.
    TPdfError Rebalance(CPdfDocument& document);

    /// Writes the new pages and the changed nodes. After a failure, another call writes the rest.
    TPdfError Write(CPdfDocument& document);

    /// Whether Write has something to write: after edits, or after a Load that found a page standing for the tree, or
    /// a Count that says otherwise than the pages found.
    bool HasUnwrittenChanges() const;

    /// Whether calls of Write have written anything since ForgetWrites. TakeBackWrites makes all of that unwritten
    /// again, for a push whose versions were taken back.
    void ForgetWrites() { m_writes.Clear(); }
    bool TakeBackWrites();

private:
    static constexpr size_t kNoNode = SIZE_MAX;

    struct TNode {
        CPdfObjectIdentifier id;
        size_t parent = kNoNode;
        CPdfDictionaryPtr dictionary;
        TPdfError defect = TPdfError::None;  ///< Why it cannot be written anew.
        bool passesOnRotation = false;
        bool passesOnCropBox = false;
        bool isChanged = false;

        /// Made by this tree for new pages. It inherits nothing, and holds either pages or such nodes.
        bool isAdded = false;
        size_t kidsRead = 0;

        /// The pages below it, as they are found.
        uint32_t pageCount = 0;

        /// Where the object's version lies in the update file, 0 for one in the document's file.
        uint64_t version = 0;
    };

    struct TKid {
        CPdfObjectIdentifier id;
        size_t node = kNoNode;  ///< For a node, its place among the nodes.
        bool isPage = true;
        TPdfError defect = TPdfError::None;  ///< Why no page can be inserted at or after it.
        CPdfDictionaryPtr unwrittenPage = nullptr;
        bool isReadAtWrite = false;  ///< A page that gets its parent at the first write, read then: it may be edited.
    };

    struct TLevel;

    /// A node as it was before the edit that changed it first.
    struct TSavedNode {
        size_t index;
        TNode node;
        CPdfVector<TKid> kids;
    };

    void BeginEdit();
    void EndEdit(bool rollBack);

    TPdfError TakeKidInPlace(CPdfDocument& document, size_t parent, const CPdfObject* value, TKid& kid);
    TPdfError AddNode(CPdfDocument& document, TNode node, CPdfVector<TLevel>& levels, bool isRootInPlace = false);
    TPdfError MarkChanged(size_t node);
    void AddPages(size_t node, int64_t count);
    /// Where a new page goes, and how it was found.
    struct TPlace {
        size_t node = 0;
        size_t entry = 0;
        uint32_t position = 0;   ///< Of the page at the entry.
        uint32_t nodeStart = 0;  ///< The position of the node's first page.
        TPdfError defect = TPdfError::None;
        bool isFound = false;  ///< Before a page, in a node that a search can go on in.
        bool isEnd = false;    ///< At the end of the root, with the defect of all its kids.
    };

    TPdfError FindPlace(uint32_t position, TPlace& place) const;
    TPdfError AddNewPage(const TNewPage& page, size_t parent, size_t entry);
    TPdfError RemoveRange(uint32_t first, uint32_t end);
    TPdfError UpdateChangedNodes();
    TPdfError GiveRootAnObject(CPdfDocument& document);
    uint64_t VersionOf(CPdfDocument& document, CPdfObjectIdentifier id) const;

    // Rebalancing. Each step keeps the pages in their order.
    size_t EntryOf(size_t node) const;
    TPdfError MakeNode(CPdfDocument& document, size_t parent, size_t entry);
    TPdfError Reparent(CPdfDocument& document, TKid& kid, size_t from, size_t to);
    TPdfError MoveKids(CPdfDocument& document, size_t from, size_t first, size_t end, size_t to, size_t entry);
    TPdfError GatherNewPages(CPdfDocument& document, size_t node, bool& changed);
    TPdfError Split(CPdfDocument& document, size_t node);

    CPdfVector<TNode> m_nodes;            ///< The root first, and each node before those below it.
    CPdfVector<CPdfVector<TKid>> m_kids;  ///< Of each node, in order.
    CPdfSet<size_t> m_changed;            ///< The nodes to write.
    CPdfMap<CPdfObjectIdentifier, size_t> m_nodesById;

    /// What the catalog named when a page stood for the tree, null for one held in place.
    std::optional<CPdfObjectIdentifier> m_pageAsRoot;

    // While edits run. Each node is marked changed before it changes, so it is saved then.
    bool m_isEditing = false;
    size_t m_nodesBeforeEdit = 0;
    CPdfVector<TSavedNode> m_saved;

    /// What Write wrote: a new page, or a node with the version that it had before.
    struct TWrite {
        size_t node;
        size_t kid = kNoNode;
        CPdfDictionaryPtr page;
        uint64_t version = 0;
        bool wasReadAtWrite = false;  ///< Read again at the next write, since it may be edited meanwhile.
    };
    CPdfVector<TWrite> m_writes;
};
