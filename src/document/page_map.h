#pragma once

#include "core/objects/serializable.h"
#include "document/page_operations.h"
#include "document/page_tree.h"

/// The document's pages as a flat list, and the page edits that wait for the next push. A push applies them to the page
/// tree and the labels, and records them in its state, from where the document's observer hears of them: after the
/// push and a redo forwards, after an undo backwards. The caller holds the document's object lock.
class CPdfPageMap final : public CPdfSerializable {
public:
    CPdfPageMap(CPdfDocument& document, CPdfPageLabels& labels);
    ~CPdfPageMap() override;

    size_t PageCount() const { return m_pages.ids.Size(); }

    /// InvalidArgument beyond the last page.
    TPdfError GetPageId(size_t page, CPdfObjectIdentifier& id) const;

    /// Of a page that the tree lists twice, the later number. NotFound for an object that is no page.
    TPdfError GetPageNumber(CPdfObjectIdentifier id, size_t& page) const;

    /// See the document's operations of these names.
    TPdfError InsertPages(uint32_t position, const CPdfDictionary& page, uint32_t count,
                          std::span<const CPdfObjectIdentifier> ids, TPdfLabelsOfNewPages labels);
    TPdfError RemovePages(size_t first, size_t count);

    std::string_view PrivateDataName() const override { return "__PageMap"; }
    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override;
    TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction) override;
    TPdfError NotifyStateChanged(CPdfDocumentBase& document, const CPdfDictionary* entry,
                                 TDirection direction) override;
    void OnSwitchedToSavedFile() override { m_hasTree = false; }
    bool CanWriteAgain() const override { return true; }
    void OnWritesTakenBack() override;
    void OnObjectReplaced(CPdfObjectIdentifier id) override;

private:
    struct PendingInsertion {
        CPdfVector<CPdfObjectIdentifier> ids;  ///< Empty when the pages are new objects.
        uint32_t count;
        CPdfAutoReleasePtr<const CPdfDictionary> page;
        TPdfLabelsOfNewPages labels;
    };

    struct TPageList {
        CPdfVector<CPdfObjectIdentifier> ids;
        CPdfVector<uint32_t> numbersById;  ///< The page numbers, sorted by their identifiers.

        TPdfError Load(const CPdfPageTree& tree);

        /// Checks the positions and makes room, so that Apply then changes the list whole.
        TPdfError MakeRoom(const CPdfPageOperations& operations, TDirection direction);
        TPdfError Apply(const CPdfPageOperations& operations, TDirection direction);
        TPdfError Insert(size_t position, std::span<const CPdfObjectIdentifier> pages);
        void Remove(size_t position, size_t count);
        void SortNumbers();

        /// The pages are sorted by identifier, and those of one identifier by number.
        std::pair<uint64_t, uint32_t> SortKey(uint32_t page) const;

        /// Where the page's number stands or would stand among the sorted numbers.
        size_t PlaceOfNumber(uint32_t page) const;
    };

    TPdfError FinishWriting();
    TPdfError ApplyPendingOperations();
    TPdfError ApplyRemovals(CPdfPageTree& tree, CPdfPageOperations& operations) const;
    TPdfError ApplyInsertions(CPdfPageTree& tree, CPdfPageOperations& operations);
    size_t PendingInsertionCount() const;
    void ShiftLabels();

    CPdfDocument& m_owner;
    const CPdfAutoReleasePtr<CPdfPageLabels> m_labels;
    TPageList m_pages;
    bool m_reloaded = false;

    /// From first page to end; the ranges neither overlap nor touch.
    CPdfMap<uint32_t, uint32_t> m_pendingRemovals;

    /// By position, and there in the order of the requests.
    CPdfMap<uint32_t, CPdfVector<PendingInsertion>> m_pendingInsertions;

    /// The tree as the last push left it, kept for the next while its nodes are not written by others.
    CPdfPageTree m_tree;
    bool m_hasTree = false;

    /// The objects written since the last push of pages, up to a bound, under the object lock: the tree is read again
    /// when another has written one of its nodes.
    CPdfVector<CPdfObjectIdentifier> m_written;
    bool m_hasWrittenTooMany = false;

    /// Operations that have been applied, left over from a push that failed while it wrote them.
    bool m_isTreeUnwritten = false;
    CPdfPageOperations m_unrecordedOperations;
};
