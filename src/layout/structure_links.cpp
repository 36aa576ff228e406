#include "layout/structure_links.h"

#include "document/document.h"

namespace {

/// Deeper number trees are taken for cycles.
constexpr int kMaxDepth = 32;

/// An MCID that far past the entries that the key has is left unlinked, rather than padded to with nulls.
constexpr size_t kMaxGap = 1 << 16;

/// The node of the parent tree whose Nums hold the key, and the key's place there. A node that stands in place in
/// the structure tree root is found in the root's object, whose copy is changed.
struct TLeaf {
    CPdfObjectIdentifier owner;
    CPdfDictionaryPtr ownerCopy;
    CPdfDictionary* node = nullptr;
    size_t index = 0;
    CPdfSet<CPdfObjectIdentifier> visited;  ///< Each node is searched once, however often it is listed.
};

bool HoldsKey(const CPdfDictionary& node, int32_t key, CPdfResolver& resolver)
{
    const CPdfArray* limits = nullptr;
    int32_t low = 0;
    int32_t high = 0;
    return Failed(node.GetValueEx("Limits", limits, resolver)) ||
           (Succeeded(limits->GetValueEx(0, low, resolver)) && Succeeded(limits->GetValueEx(1, high, resolver)) &&
            low <= key && key <= high);
}

/// Looks for the key in the node, which is `owner` or stands in place in it, and in the nodes under it.
TPdfError FindLeaf(CPdfDocumentBase& document, const CPdfDictionary& node, CPdfObjectIdentifier owner, int32_t key,
                   int depth, TLeaf& leaf)
{
    if (depth > kMaxDepth)
        return TPdfError::Corrupted;
    CPdfResolver resolver(document);
    // Nums of an object of their own would be a third object to change, and no writer makes them.
    if (const CPdfObject* entry = node.Find("Nums"); entry && entry->Array()) {
        const CPdfArray* nums = entry->Array();
        for (size_t i = 0; i + 1 < nums->Size(); i += 2) {
            if (int32_t found = 0; Succeeded(nums->GetValueEx(i, found, resolver)) && found == key) {
                leaf.owner = owner;
                leaf.index = i + 1;
                return TPdfError::None;
            }
        }
        return TPdfError::NotFound;
    }
    const CPdfArray* kids = nullptr;
    PDF_TRY(node.GetValueEx("Kids", kids, resolver));
    for (size_t i = 0; i < kids->Size(); ++i) {
        CPdfObjectIdentifier id;
        const CPdfDictionary* kid = nullptr;
        if (Failed(kids->GetValueEx(i, id)) || leaf.visited.Contains(id) || Failed(resolver.Load(id, kid)) ||
            !HoldsKey(*kid, key, resolver))
            continue;
        PDF_TRY(leaf.visited.Insert(id));
        if (const TPdfError error = FindLeaf(document, *kid, id, key, depth + 1, leaf); error != TPdfError::NotFound)
            return error;
    }
    return TPdfError::NotFound;
}

/// A copy to change of the node that holds the key, inside a copy of the object that it stands in.
TPdfError LoadLeaf(CPdfDocumentBase& document, CPdfObjectIdentifier root, int32_t key, TLeaf& leaf)
{
    CPdfResolver resolver(document);
    const CPdfDictionary* rootNode = nullptr;
    const CPdfDictionary* tree = nullptr;
    PDF_TRY(resolver.Load(root, rootNode));
    PDF_TRY(rootNode->GetValueEx("ParentTree", tree, resolver));
    CPdfObjectIdentifier treeId;
    const bool isInPlace = Failed(rootNode->GetValueEx("ParentTree", treeId));
    PDF_TRY(FindLeaf(document, *tree, isInPlace ? root : treeId, key, 0, leaf));
    PDF_TRY(document.LoadDictionary(leaf.owner, leaf.ownerCopy));
    leaf.node = leaf.ownerCopy;
    if (leaf.owner == root && isInPlace) {
        CPdfObject* inPlace = leaf.ownerCopy->Find("ParentTree");
        leaf.node = inPlace ? inPlace->Dictionary() : nullptr;
    }
    return leaf.node ? TPdfError::None : TPdfError::Unexpected;
}

/// Lists the copy after the original in the element's K, as an MCID or, where the original is a marked-content
/// reference, as one of those; false when the element does not list the original or lists the copy already.
TPdfError ListCopy(CPdfDictionary& element, int32_t mcid, int32_t copy, bool& listed)
{
    listed = false;
    const auto mcidOf = [](const CPdfObject* kid) {
        int32_t number = -1;
        if (kid && Failed(kid->GetValueEx(number)) && kid->Dictionary())
            PdfIgnore(kid->Dictionary()->GetValueEx("MCID", number));
        return number;
    };
    CPdfObject* kids = element.Find("K");
    CPdfArrayPtr list = kids && kids->Array() ? PdfRetain(kids->Array()) : CPdfArray::Create();
    if (!list)
        return TPdfError::NoMemory;
    if (!kids || !kids->Array())
        PDF_TRY(list->AddValueEx(kids));
    size_t original = list->Size();
    for (size_t i = 0; i < list->Size(); ++i) {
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

TPdfError PdfLinkMarkedContentCopy(CPdfDocument& document, int32_t structParents, int32_t mcid, int32_t copy)
{
    if (mcid < 0 || copy < 0)
        return TPdfError::InvalidArgument;
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    CPdfObjectIdentifier root;
    if (Failed(document.GetCatalog(catalog)) || Failed(catalog->GetValueEx("StructTreeRoot", root)))
        return TPdfError::None;
    CPdfResolver resolver(document);
    TLeaf leaf;
    if (const TPdfError error = LoadLeaf(document, root, structParents, leaf); Failed(error))
        return OnlyFatal(error);

    // The key's array, in place in the node or an object of its own.
    CPdfObject* nums = leaf.node->Find("Nums");
    CPdfObject* value = nums && nums->Array() ? nums->Array()->Find(leaf.index) : nullptr;
    CPdfObjectIdentifier arrayId;
    CPdfArrayPtr entries;
    if (value && Succeeded(value->GetValueEx(arrayId))) {
        const CPdfArray* stored = nullptr;
        if (Failed(resolver.Load(arrayId, stored)))
            return TPdfError::None;
        PDF_TRY(stored->Clone(entries));
    } else if (value && value->Array()) {
        entries = PdfRetain(value->Array());
    } else {
        return TPdfError::None;
    }
    CPdfObjectIdentifier elementId;
    if (Failed(entries->GetValueEx(size_t(mcid), elementId)))
        return TPdfError::None;

    CPdfDictionaryPtr element;
    bool listed = false;
    PDF_TRY(document.LoadDictionary(elementId, element));
    PDF_TRY(ListCopy(*element, mcid, copy, listed));
    if (!listed || size_t(copy) > entries->Size() + kMaxGap)
        return TPdfError::None;
    while (entries->Size() < size_t(copy))
        PDF_TRY(entries->AddValueEx(static_cast<CPdfObject*>(nullptr)));
    PDF_TRY(entries->SetValueEx(size_t(copy), elementId));
    PDF_TRY(document.SetObject(elementId, *element));
    return arrayId.IsNull() ? document.SetObject(leaf.owner, *leaf.ownerCopy) : document.SetObject(arrayId, *entries);
}
