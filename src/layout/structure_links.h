#pragma once

#include "core/objects/resolver.h"
#include "core/objects/tree_iterator.h"

class CPdfDocument;

/// Makes a copy of a marked-content sequence, which the content gave an MCID of its own, a part of the structure
/// element of the sequence that it copies, on the same page: the entry of the page's StructParents key in the parent
/// tree names the element for the copy too, and the element lists the copy right after the original. A document without
/// such an entry, an element that does not list the original, or a copy numbered far beyond the entry's end is left as
/// it is, and a copy already linked is not linked again. Answers the errors of loading and storing the objects, and
/// those of a parent tree that cannot be read.
TPdfError PdfLinkMarkedContentCopy(CPdfDocument& document, int32_t structParents, int32_t mcid, int32_t copy);

/// The parent tree's array for one key, to be changed and stored: an object of its own, or in place in the node that
/// holds the key, which is changed in a copy of its object (the structure tree root's, where the tree stands in place
/// there).
struct CPdfParentTreeArray {
    CPdfObjectIdentifier arrayId;
    CPdfArrayPtr entries;
    CPdfObjectIdentifier owner;
    CPdfDictionaryPtr ownerCopy;

    TPdfError Store(CPdfDocument& document) const;
};

/// The document's structure tree root and its parent tree, where it has both.
struct CPdfParentTree {
    explicit CPdfParentTree(CPdfDocument& document);

    /// False when the document has no structure tree root or it no parent tree.
    TPdfError Find(CPdfDocument& document, bool& found);

    CPdfResolver resolver;
    CPdfObjectIdentifier root;
    const CPdfDictionary* rootNode = nullptr;
    const CPdfDictionary* tree = nullptr;
};

/// A copy of the object that holds the leaf where the iterator stands, and the leaf's Nums in that copy, to be changed
/// and stored: the leaf's own node, or the tree's root, which may stand in place in the structure tree root. No
/// owner for a leaf in place in its parent node, and no Nums where the leaf has none.
TPdfError PdfCopyParentTreeLeaf(CPdfDocument& document, const CPdfParentTree& parents,
                                const CPdfNumberTreeIterator& iterator, CPdfObjectIdentifier& owner,
                                CPdfDictionaryPtr& ownerCopy, CPdfArray*& nums);

/// The array of the key, copied to be changed; no entries where the tree has none for it, or it is no array.
TPdfError PdfLoadParentTreeArray(CPdfDocument& document, CPdfParentTree& parents, int32_t key,
                                 CPdfParentTreeArray& array);
