/*
 * Links a copied piece of marked content to the structure element that owns the original, in both
 * directions. PdfLinkMarkedContentCopy finds the entry array for a key in the parent tree, reads
 * the element's reference at the original's MCID, lets ListCopy extend the element's K, and then
 * enters the same reference at the copy's MCID. Changes are made on loaded objects and reach the
 * document through SetObject at the end. Where a link in this chain is absent, the functions
 * report success and leave the document as it was.
 */
#include "layout/structure_links.h"

#include "core/objects/resolver.h"
#include "core/objects/tree_iterator.h"
#include "document/document.h"

namespace {

/// An MCID that far past the entries that the key has is left unlinked, rather than padded to with nulls.
constexpr size_t kMaxGap = 1 << 16;

/// Lists the copy after the original in the element's K, as an MCID or, where the original is a marked-content
/// reference, as one of those; false when the element does not list the original or lists the copy already.
TPdfError ListCopy(CPdfDictionary& element, int32_t mcid, int32_t copy, bool& listed)
{
    // Returning early with this still false tells the caller to store nothing.
    listed = false;
    const auto mcidOf = [](const CPdfObject* kid) {
        int32_t number = -1;
        if (kid && Failed(kid->GetValueEx(number)) && kid->Dictionary())
            PdfIgnore(kid->Dictionary()->GetValueEx("MCID", number));
        return number;
    };
    CPdfObject* kids = element.Find("K");
    // An existing array is edited in place, while a single kid is wrapped first: a K of 4 becomes
    // [4], and with copy 9 it ends as [4, 9].
    CPdfArrayPtr list = kids && kids->Array() ? PdfRetain(kids->Array()) : CPdfArray::Create();
    if (!list)
        return TPdfError::NoMemory;
    if (!kids || !kids->Array())
        PDF_TRY(list->AddValueEx(kids));
    size_t original = list->Size();
    for (size_t i = 0; i < list->Size(); ++i) {
        // The copy is tested before the original, so a repeated call, or a copy equal to mcid,
        // adds nothing. The scan runs to the end because the copy may stand anywhere, while the
        // first match for the original is kept. The list's size stands for "not found".
        if (mcidOf(list->Find(i)) == copy)
            return TPdfError::None;
        if (mcidOf(list->Find(i)) == mcid && original == list->Size())
            original = i;
    }
    if (original == list->Size())
        return TPdfError::None;

    const CPdfObject& kid = *list->Find(original);
    if (kid.Dictionary()) {
        CPdfDictionaryPtr reference;
        // Cloning keeps the reference's other entries and leaves the original's MCID untouched.
        PDF_TRY(kid.Dictionary()->Clone(reference));
        PDF_TRY(reference->SetValueEx("MCID", copy));
        PDF_TRY(list->InsertValueEx(original + 1, reference));
    } else {
        PDF_TRY(list->InsertValueEx(original + 1, copy));
    }
    listed = true;
    return element.SetValueEx("K", list);
}

}  // namespace

CPdfParentTree::CPdfParentTree(CPdfDocument& document) : resolver(document) {}

TPdfError CPdfParentTree::Find(CPdfDocument& document, bool& found)
{
    found = false;
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    if (Failed(document.GetCatalog(catalog)) || Failed(catalog->GetValueEx("StructTreeRoot", root)))
        return TPdfError::None;
    PDF_TRY(OnlyFatal(resolver.Load(root, rootNode)));
    found = rootNode && Succeeded(rootNode->GetValueEx("ParentTree", tree, resolver));
    return TPdfError::None;
}

TPdfError CPdfParentTreeArray::Store(CPdfDocument& document) const
{
    // A null arrayId means the array lies directly inside a tree node. The entries are then part
    // of ownerCopy, so writing that owner writes them as well.
    return arrayId.IsNull() ? document.SetObject(owner, *ownerCopy) : document.SetObject(arrayId, *entries);
}

TPdfError PdfCopyParentTreeLeaf(CPdfDocument& document, const CPdfParentTree& parents,
                                const CPdfNumberTreeIterator& iterator, CPdfObjectIdentifier& owner,
                                CPdfDictionaryPtr& ownerCopy, CPdfArray*& nums)
{
    nums = nullptr;
    owner = iterator.LeafNodeId();
    CPdfObjectIdentifier treeId;
    // The tree's root node may be a direct dictionary in the structure root. It then has no id of
    // its own, and the structure root becomes the object to rewrite; otherwise treeId names it.
    const bool isInPlace = Failed(parents.rootNode->GetValueEx("ParentTree", treeId));
    if (iterator.IsLeafTheRoot())
        owner = isInPlace ? parents.root : treeId;
    if (owner.IsNull())
        return TPdfError::None;  // A node in place in its parent would be a third object to change.
    PDF_TRY(document.LoadDictionary(owner, ownerCopy));
    // For a tree held in place, the loaded owner is the structure root, so the node is one level
    // down under ParentTree. In the other cases the owner is the leaf itself.
    CPdfObject* node = owner == parents.root && isInPlace ? ownerCopy->Find("ParentTree") : nullptr;
    CPdfDictionary* leaf = node ? node->Dictionary() : ownerCopy.Ptr();
    CPdfObject* found = leaf ? leaf->Find("Nums") : nullptr;
    nums = found ? found->Array() : nullptr;
    return TPdfError::None;
}

TPdfError PdfLoadParentTreeArray(CPdfDocument& document, CPdfParentTree& parents, int32_t key,
                                 CPdfParentTreeArray& array)
{
    // Starting empty lets a caller read a null entries as "nothing to link", whichever lookup
    // ended early.
    array = {};
    CPdfNumberTreeIterator iterator(&document, *parents.tree);
    if (const TPdfError error = iterator.Find(key); Failed(error))
        return OnlyFatal(error);
    if (const CPdfObject* value = iterator.Value(); value && Succeeded(value->GetValueEx(array.arrayId))) {
        const CPdfArray* stored = nullptr;
        if (Failed(parents.resolver.Load(array.arrayId, stored)))
            return TPdfError::None;
        // The resolver's array is const, so edits go to a clone, which Store later writes under
        // arrayId.
        return stored->Clone(array.entries);
    } else if (value && value->Array()) {
        CPdfArray* nums = nullptr;
        PDF_TRY(PdfCopyParentTreeLeaf(document, parents, iterator, array.owner, array.ownerCopy, nums));
        // The array is looked up again in the owner's copy, since edits to the iterator's value
        // would not be in what Store writes.
        CPdfObject* entries = nums ? nums->Find(iterator.ValueIndex()) : nullptr;
        if (entries && entries->Array())
            array.entries = PdfRetain(entries->Array());
    }
    return TPdfError::None;
}

TPdfError PdfLinkMarkedContentCopy(CPdfDocument& document, int32_t structParents, int32_t mcid, int32_t copy)
{
    // ListCopy uses -1 for kids without an MCID, so a negative number would match those.
    if (mcid < 0 || copy < 0)
        return TPdfError::InvalidArgument;
    CPdfParentTree parents(document);
    bool found = false;
    PDF_TRY(parents.Find(document, found));
    CPdfParentTreeArray array;
    if (found)
        PDF_TRY(PdfLoadParentTreeArray(document, parents, structParents, array));
    CPdfObjectIdentifier elementId;
    if (!array.entries || Failed(array.entries->GetValueEx(size_t(mcid), elementId)))
        return TPdfError::None;

    CPdfDictionaryPtr element;
    bool listed = false;
    PDF_TRY(document.LoadDictionary(elementId, element));
    PDF_TRY(ListCopy(*element, mcid, copy, listed));
    CPdfArray& entries = *array.entries;
    // With 3 entries, a copy up to 65539 is accepted; a larger one returns before anything is
    // stored.
    if (!listed || size_t(copy) > entries.Size() + kMaxGap)
        return TPdfError::None;
    // Pads until copy is the next index: with 3 entries and copy 5, nulls fill 3 and 4. A copy
    // below the size needs no padding.
    while (entries.Size() < size_t(copy))
        PDF_TRY(entries.AddValueEx(static_cast<CPdfObject*>(nullptr)));
    PDF_TRY(entries.SetValueEx(size_t(copy), elementId));
    PDF_TRY(document.SetObject(elementId, *element));
    return array.Store(document);
}
