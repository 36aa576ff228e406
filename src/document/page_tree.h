#pragma once

#include "document/document.h"

/// The shape of a document's page tree, read into memory so that any number of edits cost one pass and write each
/// node once. Pages are counted as they are found, whatever the Count entries say.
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

    /// The edits take ranges and pages in ascending order, and change nothing in the document. They refuse to touch a
    /// malformed node, with NotFound, InvalidArgument, Unexpected or Corrupted; the tree is of no use after that.
    TPdfError RemovePages(std::span<const CPdfDocument::PageRange> ranges);
    TPdfError InsertPages(std::span<const TNewPage> pages);

    /// Writes the new pages and the changed nodes. After a failure, another call writes the rest.
    TPdfError Write(CPdfDocument& document);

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
    };

    struct TKid {
        CPdfObjectIdentifier id;
        size_t parent = kNoNode;
        bool isPage = true;
        TPdfError defect = TPdfError::None;  ///< Why no page can be inserted at or after it.
        CPdfDictionaryPtr unwrittenPage = nullptr;
    };

    struct TLevel;

    TPdfError AddNode(CPdfDocument& document, TNode node, CPdfVector<TLevel>& levels);
    TPdfError MarkChanged(size_t node);
    TPdfError AddNewPage(const TNewPage& page, size_t parent, CPdfVector<TKid>& kids);
    TPdfError UpdateChangedNodes();

    CPdfVector<TNode> m_nodes;  ///< The root first, and each node before its descendants.
    CPdfVector<TKid> m_kids;    ///< Of all nodes, depth first: the pages among them are in page order.
};
