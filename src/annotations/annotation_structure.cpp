#include "annotations/annotation_structure.h"

#include "core/objects/resolver.h"
#include "core/objects/tree_iterator.h"
#include "document/document.h"
#include "layout/structure_links.h"

#include <algorithm>

namespace {

/// Elements beyond so many are not visited: a structure larger than any real document's is taken as hostile.
constexpr size_t kMaxElements = 1 << 22;

/// Deeper than a parent tree grows, and than a chain of elements that lose their last kid one after another.
constexpr int kMaxDepth = 64;

/// An MCID that far past the entries of the page's key is not given, rather than padded to with nulls.
constexpr int32_t kMaxGap = 1 << 16;

/// Whether the kid of an element is an object reference, and the object that it names. Its Type may be missing.
bool IsObjectReference(const CPdfDictionary& kid, CPdfObjectIdentifier& target)
{
    CPdfName type;
    PdfIgnore(kid.GetValueEx("Type", type));
    return (type == "OBJR" || (type.empty() && !kid.Find("S"))) && Succeeded(kid.GetValueEx("Obj", target));
}

/// Whether the kid of an element is a reference to the object: an object reference (direct or an object of its own)
/// that names it, or for an element, a reference to that element.
bool RefersTo(CPdfResolver& resolver, const CPdfObject& kid, CPdfObjectIdentifier target)
{
    CPdfObjectIdentifier id;
    const CPdfDictionary* dictionary = kid.Dictionary();
    if (Succeeded(kid.GetValueEx(id))) {
        if (id == target)
            return true;
        if (Failed(resolver.Load(id, dictionary)))
            return false;
    }
    CPdfObjectIdentifier named;
    return dictionary && IsObjectReference(*dictionary, named) && named == target;
}

/// The parent tree's largest key but one, which a new key takes: past every key in the tree and the root's
/// ParentTreeNextKey.
TPdfError NextKey(CPdfDocument& document, const CPdfParentTree& parents, int32_t& next)
{
    next = std::max<int32_t>(0, parents.rootNode->GetValueOr("ParentTreeNextKey", int32_t(0)));
    CPdfNumberTreeIterator iterator(&document, *parents.tree);
    TPdfError error = TPdfError::None;
    while (Succeeded(error = iterator.Next())) {
        int32_t key = 0;
        if (iterator.Key() && Succeeded(iterator.Key()->GetValueEx(key)) && key >= next)
            next = key == INT32_MAX ? key : key + 1;
    }
    return error == TPdfError::NotFound ? TPdfError::None : OnlyFatal(error);
}

/// Puts the value under a key past all the tree's keys: in the last leaf, along the last kids, whose limits grow to
/// take it in. `added` is false where the tree's nodes are not objects of their own, or run deeper than trees grow.
TPdfError AppendKey(CPdfDocument& document, const CPdfParentTree& parents, int32_t key, CPdfObjectIdentifier value,
                    bool& added)
{
    added = false;
    CPdfDictionaryPtr rootCopy, treeCopy;
    PDF_TRY(document.LoadDictionary(parents.root, rootCopy));
    CPdfObjectIdentifier treeId;
    CPdfDictionary* node = nullptr;
    if (Succeeded(rootCopy->GetValueEx("ParentTree", treeId))) {
        PDF_TRY(document.LoadDictionary(treeId, treeCopy));
        node = treeCopy;
    } else if (CPdfObject* inPlace = rootCopy->Find("ParentTree")) {
        node = inPlace->Dictionary();
    }
    if (!node)
        return TPdfError::None;
    struct TStep {
        CPdfObjectIdentifier id;
        CPdfDictionaryPtr node;
    };
    CPdfVector<TStep> path;
    for (CPdfObject* kids = node->Find("Kids"); kids && kids->Array() && kids->Array()->Size() != 0;
         kids = node->Find("Kids")) {
        TStep step;
        if (path.Size() == size_t(kMaxDepth) || Failed(kids->Array()->GetValueEx(kids->Array()->Size() - 1, step.id)))
            return TPdfError::None;
        PDF_TRY(OnlyFatal(document.LoadDictionary(step.id, step.node)));
        if (!step.node)
            return TPdfError::None;
        if (CPdfObject* limits = step.node->Find("Limits"); limits && limits->Array() && limits->Array()->Size() == 2)
            PDF_TRY(limits->Array()->SetValueEx(1, key));
        node = step.node;
        PDF_TRY(path.Add(std::move(step)));
    }
    CPdfObject* nums = node->Find("Nums");
    if (nums && !nums->Array())
        return TPdfError::None;
    if (!nums) {
        PDF_TRY(AllowMissing(node->Remove("Kids")));
        PDF_TRY(node->SetValueEx("Nums", CPdfArray::Create()));
        nums = node->Find("Nums");
        if (!nums || !nums->Array())
            return TPdfError::NoMemory;
    }
    PDF_TRY(nums->Array()->AddValueEx(key));
    PDF_TRY(nums->Array()->AddValueEx(value));
    PDF_TRY(rootCopy->SetValueEx("ParentTreeNextKey", key == INT32_MAX ? key : key + 1));
    for (const TStep& step : path)
        PDF_TRY(document.SetObject(step.id, *step.node));
    if (treeCopy)
        PDF_TRY(document.SetObject(treeId, *treeCopy));
    PDF_TRY(document.SetObject(parents.root, *rootCopy));
    added = true;
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfAnnotationStructure::KeyOf(CPdfDocument& document, CPdfObjectIdentifier annotation,
                                         std::optional<int32_t>& key)
{
    key.reset();
    if (annotation.IsNull())
        return TPdfError::None;
    CPdfResolver resolver(document);
    const CPdfDictionary* stored = nullptr;
    PDF_TRY(OnlyFatal(resolver.Load(annotation, stored)));
    if (int32_t value = 0; stored && Succeeded(stored->GetValueEx("StructParent", value, resolver)))
        key = value;
    return TPdfError::None;
}

TPdfError CPdfAnnotationStructure::FindReferences()
{
    if (m_isWalked)
        return TPdfError::None;
    m_isWalked = true;
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    CPdfObjectIdentifier root;
    if (Failed(m_document.GetCatalog(catalog)) || Failed(catalog->GetValueEx("StructTreeRoot", root)))
        return TPdfError::None;
    CPdfResolver resolver(m_document);
    // Elements still to visit, the next one last, so that the walk meets them in the structure's order.
    TElements pending;
    CPdfSet<CPdfObjectIdentifier> seen;
    PDF_TRY(pending.Add(root));
    for (size_t visits = 0; !pending.IsEmpty() && visits < kMaxElements; ++visits) {
        const CPdfObjectIdentifier id = pending.Last();
        pending.RemoveLast();
        const CPdfDictionary* element = nullptr;
        if (seen.Contains(id))
            continue;
        PDF_TRY(seen.Insert(id));
        if (const TPdfError error = resolver.Load(id, element); Failed(error)) {
            PDF_TRY(OnlyFatal(error));
            continue;
        }
        const CPdfObject* kids = element->Find("K");
        const CPdfArray* list = kids ? kids->Array() : nullptr;
        for (size_t i = list ? list->Size() : kids ? 1 : 0; i-- > 0;) {
            const CPdfObject* kid = list ? list->Find(i) : kids;
            CPdfObjectIdentifier kidId;
            const CPdfDictionary* dictionary = kid->Dictionary();
            if (Succeeded(kid->GetValueEx(kidId))) {
                if (const TPdfError error = resolver.Load(kidId, dictionary); Failed(error)) {
                    PDF_TRY(OnlyFatal(error));
                    continue;
                }
            }
            CPdfName type;
            CPdfObjectIdentifier target;
            if (!dictionary)
                continue;
            PdfIgnore(dictionary->GetValueEx("Type", type));
            if (IsObjectReference(*dictionary, target)) {
                TElements* elements = nullptr;
                PDF_TRY(m_references.FindOrAdd(target, elements));
                // Met from the last kid to the first, the element is listed once, before the elements met after it.
                if (elements->IsEmpty() || elements->Last() != id)
                    PDF_TRY(elements->Add(id));
            } else if (type != "MCR" && !kidId.IsNull()) {
                PDF_TRY(pending.Add(kidId));
            }
        }
    }
    return TPdfError::None;
}

TPdfError CPdfAnnotationStructure::RemoveKey(int32_t key)
{
    CPdfParentTree parents(m_document);
    bool found = false;
    PDF_TRY(parents.Find(m_document, found));
    if (!found)
        return TPdfError::None;
    CPdfNumberTreeIterator iterator(&m_document, *parents.tree);
    if (const TPdfError error = iterator.Find(key); Failed(error))
        return OnlyFatal(error);
    // An array is the entry of a page or a form, which a broken file may have given the annotation's key too.
    const CPdfObject* value = iterator.Value();
    PDF_TRY(OnlyFatal(parents.resolver.Resolve(value)));
    if (!value || value->Array())
        return TPdfError::None;
    CPdfObjectIdentifier owner;
    CPdfDictionaryPtr ownerCopy;
    CPdfArray* nums = nullptr;
    PDF_TRY(PdfCopyParentTreeLeaf(m_document, parents, iterator, owner, ownerCopy, nums));
    if (!nums || nums->Size() <= iterator.ValueIndex())
        return TPdfError::None;
    PDF_TRY(nums->Remove(iterator.ValueIndex()));
    PDF_TRY(nums->Remove(iterator.ValueIndex() - 1));
    return m_document.SetObject(owner, *ownerCopy);
}

TPdfError CPdfAnnotationStructure::PageKey(CPdfObjectIdentifier page, std::optional<int32_t>& key)
{
    key.reset();
    CPdfDictionaryPtr dictionary;
    PDF_TRY(m_document.LoadDictionary(page, dictionary));
    CPdfResolver resolver(m_document);
    if (int32_t stored = 0; Succeeded(dictionary->GetValueEx("StructParents", stored, resolver))) {
        key = stored;
        return TPdfError::None;
    }
    CPdfParentTree parents(m_document);
    bool found = false;
    PDF_TRY(parents.Find(m_document, found));
    if (!found)
        return TPdfError::None;
    int32_t next = 0;
    PDF_TRY(NextKey(m_document, parents, next));
    CPdfArrayPtr entries = CPdfArray::Create();
    if (!entries)
        return TPdfError::NoMemory;
    CPdfObjectIdentifier id;
    PDF_TRY(m_document.AddObject(*entries, id));
    bool added = false;
    PDF_TRY(AppendKey(m_document, parents, next, id, added));
    if (!added)
        return m_document.RemoveObject(id);
    PDF_TRY(dictionary->SetValueEx("StructParents", next));
    PDF_TRY(m_document.SetObject(page, *dictionary));
    key = next;
    return TPdfError::None;
}

TPdfError CPdfAnnotationStructure::RemoveReferences(CPdfObjectIdentifier element, CPdfObjectIdentifier annotation)
{
    CPdfObjectIdentifier target = annotation;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        CPdfDictionaryPtr copy;
        if (const TPdfError error = m_document.LoadDictionary(element, copy); Failed(error))
            return OnlyFatal(error);
        CPdfResolver resolver(m_document);
        CPdfObject* kids = copy->Find("K");
        CPdfArray* list = kids ? kids->Array() : nullptr;
        bool changed = false;
        for (size_t i = list ? list->Size() : 0; i-- > 0;) {
            if (RefersTo(resolver, *list->Find(i), target)) {
                PDF_TRY(list->Remove(i));
                changed = true;
            }
        }
        if (!list && kids && RefersTo(resolver, *kids, target)) {
            PDF_TRY(copy->Remove("K"));
            changed = true;
        }
        if (!changed)
            return TPdfError::None;
        PDF_TRY(m_document.SetObject(element, *copy));
        // An element that kept nothing else leaves its parent; the structure tree root has none and stays.
        CPdfObjectIdentifier parent;
        if ((list && list->Size() != 0) || Failed(copy->GetValueEx("P", parent)))
            return TPdfError::None;
        target = element;
        element = parent;
    }
    return TPdfError::None;
}

TPdfError CPdfAnnotationStructure::Untag(CPdfObjectIdentifier annotation, std::optional<int32_t> structParent)
{
    if (structParent)
        PDF_TRY(RemoveKey(*structParent));
    PDF_TRY(FindReferences());
    if (const TElements* elements = m_references.Find(annotation))
        for (const CPdfObjectIdentifier& element : *elements)
            PDF_TRY(RemoveReferences(element, annotation));
    return TPdfError::None;
}

TPdfError CPdfAnnotationStructure::Tag(CPdfObjectIdentifier page, CPdfObjectIdentifier annotation,
                                       std::optional<int32_t> structParent, int32_t firstFree, int32_t& mcid,
                                       CPdfAsciiStringBuffer& tag)
{
    mcid = -1;
    PDF_TRY(tag.Set(""));
    PDF_TRY(FindReferences());
    const TElements* const elements = m_references.Find(annotation);
    if (structParent)
        PDF_TRY(RemoveKey(*structParent));
    if (!elements || elements->IsEmpty())
        return TPdfError::None;
    std::optional<int32_t> key;
    PDF_TRY(PageKey(page, key));
    CPdfParentTree parents(m_document);
    bool found = false;
    PDF_TRY(parents.Find(m_document, found));
    CPdfParentTreeArray array;
    if (found && key)
        PDF_TRY(PdfLoadParentTreeArray(m_document, parents, *key, array));
    const CPdfObjectIdentifier elementId = (*elements)[0];
    CPdfDictionaryPtr element;
    if (array.entries)
        PDF_TRY(OnlyFatal(m_document.LoadDictionary(elementId, element)));
    // The element's reference to the annotation, as its only kid or in its list of kids.
    CPdfResolver resolver(m_document);
    CPdfObject* kids = element ? element->Find("K") : nullptr;
    CPdfArray* list = kids ? kids->Array() : nullptr;
    size_t index = 0;
    while (list && index < list->Size() && !RefersTo(resolver, *list->Find(index), annotation))
        ++index;
    const bool isListed = list ? index < list->Size() : kids && RefersTo(resolver, *kids, annotation);
    const int32_t number = array.entries ? std::max(int32_t(array.entries->Size()), firstFree) : 0;
    if (!isListed || number - int32_t(array.entries->Size()) > kMaxGap) {
        for (const CPdfObjectIdentifier& referrer : *elements)
            PDF_TRY(RemoveReferences(referrer, annotation));
        return TPdfError::None;
    }
    while (array.entries->Size() < size_t(number))
        PDF_TRY(array.entries->AddValueEx(static_cast<CPdfObject*>(nullptr)));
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
    PDF_TRY(m_document.SetObject(elementId, *element));
    PDF_TRY(array.Store(m_document));
    // The drawing belongs to one element; the others that referred to the annotation are untied from it.
    for (size_t i = 1; i < elements->Size(); ++i)
        PDF_TRY(RemoveReferences((*elements)[i], annotation));
    mcid = number;
    return TPdfError::None;
}
