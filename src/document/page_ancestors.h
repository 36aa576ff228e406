#pragma once

#include "core/containers/map.h"
#include "core/objects/object.h"

/// Finds what pages inherit. It keeps the nodes of the page tree without their Kids, so that the cost of a lookup does
/// not grow with the number of a page's siblings. Safe to use from several threads.
class CPdfPageAncestors {
public:
    using TNodePtr = CPdfAutoReleasePtr<const CPdfDictionary>;

    explicit CPdfPageAncestors(CPdfDocumentBase& document) : m_document(document) {}

    /// Appends the page's ancestors, nearest first, up to one that has no Parent, a missing one or one met before.
    /// InvalidArgument for a Parent that is no reference, Unexpected for one that is no dictionary; the nearer
    /// ancestors are delivered all the same.
    TPdfError Collect(const CPdfDictionary& page, CPdfVector<TNodePtr>& ancestors);

    /// The entry as it is stored in the page or in the nearest ancestor that has it; NotFound when none has.
    TPdfError GetInheritedValue(const CPdfDictionary& page, std::string_view key,
                                CPdfAutoReleasePtr<const CPdfObject>& value);

    /// For an object that has changed, and for when any may have.
    void Forget(CPdfObjectIdentifier id);
    void Clear();

private:
    TPdfError GetNode(CPdfObjectIdentifier id, TNodePtr& node);

    CPdfDocumentBase& m_document;
    CPdfMap<CPdfObjectIdentifier, TNodePtr> m_nodes;  ///< Under the document's object lock.
};
