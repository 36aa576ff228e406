#pragma once

#include "core/containers/map.h"
#include "core/objects/object.h"

#include <optional>

class CPdfAsciiStringBuffer;
class CPdfDocument;

/// What the logical structure of a document keeps of the annotations that leave its pages, flattened or removed: an
/// element that referred to one refers to its drawing on the page instead, or to nothing, and is left out where it
/// kept nothing else; the parent tree no longer names an element for an annotation that is gone. The elements that
/// refer to annotations are found once, by a walk over the structure, so that an annotation without a StructParent key
/// is found too.
class CPdfAnnotationStructure {
public:
    explicit CPdfAnnotationStructure(CPdfDocument& document) : m_document(document) {}

    /// The annotation's key in the parent tree, where it has one.
    static TPdfError KeyOf(CPdfDocument& document, CPdfObjectIdentifier annotation, std::optional<int32_t>& key);

    /// Makes the drawing of an annotation that has left the page a marked-content sequence of the element that
    /// referred to it first: the element lists the sequence in its place, as an MCID or, where the element is not of
    /// the page, as a marked-content reference, with an MCID no lower than `firstFree` and the entries of the page's
    /// key; the page is given a key of its own in the parent tree where it has none. Other elements that referred to
    /// the annotation are untied from it as `Untag` does. `mcid` answers the MCID, or -1 where no element referred to
    /// the annotation or the document has no parent tree; `tag` the element's type, to mark the drawing with.
    /// `structParent` is the annotation's own key, taken out of the parent tree. Answers the errors of loading and
    /// storing the objects, and those of a structure that cannot be read.
    TPdfError Tag(CPdfObjectIdentifier page, CPdfObjectIdentifier annotation, std::optional<int32_t> structParent,
                  int32_t firstFree, int32_t& mcid, CPdfAsciiStringBuffer& tag);

    /// Unties an annotation that has left its page undrawn, or been removed: the elements that referred to it no longer
    /// do, one that is left without kids leaves its parent (and so on up while they are left so), and its key leaves
    /// the parent tree.
    TPdfError Untag(CPdfObjectIdentifier annotation, std::optional<int32_t> structParent);

private:
    using TElements = CPdfVector<CPdfObjectIdentifier>;

    TPdfError FindReferences();
    TPdfError RemoveKey(int32_t key);
    TPdfError PageKey(CPdfObjectIdentifier page, std::optional<int32_t>& key);
    TPdfError RemoveReferences(CPdfObjectIdentifier element, CPdfObjectIdentifier annotation);

    CPdfDocument& m_document;
    bool m_isWalked = false;
    /// The elements that refer to each annotation, in the structure's order.
    CPdfMap<CPdfObjectIdentifier, TElements> m_references;
};
