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

/// The parent tree's array for one key, to be changed and stored: an object of its own, or in place in the node that
/// holds the key, which is changed in a copy of its object (the structure tree root's, where the tree stands in place
/// there).
struct TKeyArray {
    CPdfObjectIdentifier arrayId;
    CPdfArrayPtr entries;
    CPdfObjectIdentifier owner;
    CPdfDictionaryPtr ownerCopy;

    TPdfError Store(CPdfDocument& document) const
    {
        return arrayId.IsNull() ? document.SetObject(owner, *ownerCopy) : document.SetObject(arrayId, *entries);
    }
};

/// The document's structure tree root and its parent tree, where it has both.
struct TParentTree {
    explicit TParentTree(CPdfDocument& document) : resolver(document) {}

    /// False when the document has no structure tree root or it no parent tree.
    TPdfError Find(CPdfDocument& document, bool& found)
    {
        found = false;
        CPdfAutoReleasePtr<const CPdfDictionary> catalog;
        if (Failed(document.GetCatalog(catalog)) || Failed(catalog->GetValueEx("StructTreeRoot", root)))
            return TPdfError::None;
        PDF_TRY(OnlyFatal(resolver.Load(root, rootNode)));
        found = rootNode && Succeeded(rootNode->GetValueEx("ParentTree", tree, resolver));
        return TPdfError::None;
    }

    CPdfResolver resolver;
    CPdfObjectIdentifier root;
    const CPdfDictionary* rootNode = nullptr;
    const CPdfDictionary* tree = nullptr;
};

/// The array of the key, copied to be changed; no entries where the tree has none for it, or it is no array.
TPdfError LoadKeyArray(CPdfDocument& document, TParentTree& parents, int32_t key, TKeyArray& array)
{
    array = {};
    const CPdfObjectIdentifier root = parents.root;
    const CPdfDictionary& rootNode = *parents.rootNode;
    CPdfNumberTreeIterator iterator(&document, *parents.tree);
    if (const TPdfError error = iterator.Find(key); Failed(error))
        return OnlyFatal(error);
    array.owner = iterator.LeafNodeId();
    if (const CPdfObject* value = iterator.Value(); value && Succeeded(value->GetValueEx(array.arrayId))) {
        const CPdfArray* stored = nullptr;
        if (Failed(parents.resolver.Load(array.arrayId, stored)))
            return TPdfError::None;
        return stored->Clone(array.entries);
    } else if (value && value->Array()) {
        CPdfObjectIdentifier treeId;
        const bool isInPlace = Failed(rootNode.GetValueEx("ParentTree", treeId));
        if (iterator.IsLeafTheRoot())
            array.owner = isInPlace ? root : treeId;
        if (array.owner.IsNull())
            return TPdfError::None;  // A node in place in its parent would be a third object to change.
        PDF_TRY(document.LoadDictionary(array.owner, array.ownerCopy));
        CPdfObject* node = array.owner == root && isInPlace ? array.ownerCopy->Find("ParentTree") : nullptr;
        CPdfDictionary* leaf = node ? node->Dictionary() : array.ownerCopy.Ptr();
        CPdfObject* nums = leaf ? leaf->Find("Nums") : nullptr;
        CPdfObject* entries = nums && nums->Array() ? nums->Array()->Find(iterator.ValueIndex()) : nullptr;
        if (entries && entries->Array())
            array.entries = PdfRetain(entries->Array());
    }
    return TPdfError::None;
}

}  // namespace

TPdfError PdfLinkMarkedContentCopy(CPdfDocument& document, int32_t structParents, int32_t mcid, int32_t copy)
{
    if (mcid < 0 || copy < 0)
        return TPdfError::InvalidArgument;
    TParentTree parents(document);
    bool found = false;
    PDF_TRY(parents.Find(document, found));
    TKeyArray array;
    if (found)
        PDF_TRY(LoadKeyArray(document, parents, structParents, array));
    CPdfObjectIdentifier elementId;
    if (!array.entries || Failed(array.entries->GetValueEx(size_t(mcid), elementId)))
        return TPdfError::None;

    CPdfDictionaryPtr element;
    bool listed = false;
    PDF_TRY(document.LoadDictionary(elementId, element));
    PDF_TRY(ListCopy(*element, mcid, copy, listed));
    CPdfArray& entries = *array.entries;
    if (!listed || size_t(copy) > entries.Size() + kMaxGap)
        return TPdfError::None;
    while (entries.Size() < size_t(copy))
        PDF_TRY(entries.AddValueEx(static_cast<CPdfObject*>(nullptr)));
    PDF_TRY(entries.SetValueEx(size_t(copy), elementId));
    PDF_TRY(document.SetObject(elementId, *element));
    return array.Store(document);
}

TPdfError PdfTagFlattenedAnnotation(CPdfDocument& document, int32_t structParents, int32_t structParent,
                                    CPdfObjectIdentifier annotation, CPdfObjectIdentifier page, int32_t& mcid,
                                    CPdfAsciiStringBuffer& tag)
{
    mcid = -1;
    PDF_TRY(tag.Set(""));
    TParentTree parents(document);
    bool found = false;
    PDF_TRY(parents.Find(document, found));
    if (!found)
        return TPdfError::None;
    CPdfObjectIdentifier elementId;
    {
        CPdfNumberTreeIterator iterator(&document, *parents.tree);
        if (const TPdfError error = iterator.Find(structParent); Failed(error))
            return OnlyFatal(error);
        if (!iterator.Value() || Failed(iterator.Value()->GetValueEx(elementId)))
            return TPdfError::None;
    }
    CPdfDictionaryPtr element;
    if (Failed(document.LoadDictionary(elementId, element)))
        return TPdfError::None;
    // The element's reference to the annotation, as its only kid or in its list of kids.
    CPdfObject* kids = element->Find("K");
    CPdfArray* list = kids ? kids->Array() : nullptr;
    const auto isReference = [&](const CPdfObject* kid) {
        const CPdfDictionary* reference = kid ? kid->Dictionary() : nullptr;
        CPdfObjectIdentifier target;
        return reference && Succeeded(reference->GetValueEx("Obj", target)) && target == annotation;
    };
    size_t index = 0;
    while (list && index < list->Size() && !isReference(list->Find(index)))
        ++index;
    if (list ? index == list->Size() : !isReference(kids))
        return TPdfError::None;

    TKeyArray array;
    PDF_TRY(LoadKeyArray(document, parents, structParents, array));
    if (!array.entries)
        return TPdfError::None;
    const int32_t number = int32_t(array.entries->Size());
    PDF_TRY(array.entries->AddValueEx(elementId));
    // The sequence stands on the page of the element, or names its page.
    CPdfObjectIdentifier elementPage;
    CPdfObjectPtr kid;
    if (Succeeded(element->GetValueEx("Pg", elementPage)) && elementPage == page) {
        kid = CPdfSimpleObject::Create(number);
    } else {
        CPdfDictionaryPtr reference;
        PDF_TRY(PdfCreate(reference));
        PDF_TRY(reference->SetValueEx("Type", CPdfName("MCR")));
        PDF_TRY(reference->SetValueEx("Pg", page));
        PDF_TRY(reference->SetValueEx("MCID", number));
        kid = std::move(reference);
    }
    if (!kid)
        return TPdfError::NoMemory;
    if (list)
        PDF_TRY(list->SetValueEx(index, kid));
    else
        PDF_TRY(element->SetValueEx("K", kid));
    CPdfName type;
    PDF_TRY(tag.Set(Succeeded(element->GetValueEx("S", type)) && !type.empty() ? std::string_view(type) : "Annot"));
    PDF_TRY(document.SetObject(elementId, *element));
    PDF_TRY(array.Store(document));
    mcid = number;
    return TPdfError::None;
}
