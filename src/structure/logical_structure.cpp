#include "structure/logical_structure.h"
#include "structure/role_map.h"

#include "core/objects/tree_iterator.h"
#include "document/document.h"

CPdfLogicalStructure::CPdfLogicalStructure(CPdfDocument& document) : m_document(document), m_resolver(document) {}

CPdfLogicalStructure::~CPdfLogicalStructure() = default;

TPdfError CPdfLogicalStructure::Load()
{
    PDF_TRY(m_document.GetCatalog(m_catalog));
    const CPdfDictionary* markInfo = nullptr;
    PDF_TRY(m_catalog->GetValueEx("MarkInfo", markInfo, m_resolver));
    bool isMarked = false;
    PDF_TRY(markInfo->GetValueEx("Marked", isMarked, m_resolver));
    if (!isMarked)
        return TPdfError::NotFound;

    const CPdfDictionary* root = nullptr;
    PDF_TRY(m_catalog->GetValueEx("StructTreeRoot", root, m_resolver));
    // A root written into the catalog cannot be a parent that elements name.
    if (Failed(m_catalog->GetValueEx("StructTreeRoot", m_rootId)))
        return TPdfError::NotFound;
    m_isTagged = true;
    return TPdfError::None;
}

TPdfError CPdfLogicalStructure::GetRoot(const CPdfDictionary*& root)
{
    if (!m_root) {
        const TPdfError error = m_resolver.Load(m_rootId, m_root);
        PDF_TRY(error == TPdfError::InvalidArgument ? TPdfError::Unexpected : error);
        const CPdfObject* kids = m_root->Find("K");
        CPdfObjectIdentifier id;
        if (kids && Succeeded(kids->GetValueEx(id)) && Failed(m_resolver.Resolve(kids)))
            kids = nullptr;
        if (const CPdfArray* array = kids ? kids->Array() : nullptr) {
            for (const CPdfObject* kid : *array)
                if (kid && Succeeded(kid->GetValueEx(id)))
                    PDF_TRY(m_rootKids.Add(id));
        } else if (!id.IsNull()) {
            PDF_TRY(m_rootKids.Add(id));
        }
    }
    root = m_root;
    return TPdfError::None;
}

TPdfError CPdfLogicalStructure::GetRootMap(std::string_view key, const CPdfDictionary*& map)
{
    if (map)
        return TPdfError::None;
    const CPdfDictionary* root = nullptr;
    PDF_TRY(GetRoot(root));
    return root->GetValueEx(key, map, m_resolver);
}

TPdfError CPdfLogicalStructure::FindParentTreeEntry(int32_t key, int32_t mcid, CPdfObjectIdentifier& element)
{
    if (mcid < 0)
        return TPdfError::NotFound;
    CPdfVector<CPdfObjectIdentifier>* entries = m_parentTree.Find(key);
    if (!entries)
        PDF_TRY(LoadParentTreeArray(key, entries));
    if (size_t(mcid) >= entries->Size())
        return TPdfError::NotFound;
    element = (*entries)[size_t(mcid)];
    return TPdfError::None;
}

TPdfError CPdfLogicalStructure::LoadParentTreeArray(int32_t key, CPdfVector<CPdfObjectIdentifier>*& entries)
{
    const CPdfDictionary* root = nullptr;
    PDF_TRY(GetRoot(root));
    const CPdfDictionary* tree = nullptr;
    PDF_TRY(root->GetValueEx("ParentTree", tree, m_resolver));
    CPdfNumberTreeIterator iterator(&m_document, *tree);
    PDF_TRY(iterator.Find(key));

    // The other form of value, one element for an annotation or XObject, is never asked for by an MCID.
    const CPdfObject* value = iterator.Value();
    if (!value || Failed(m_resolver.Resolve(value)) || !value->Array())
        return TPdfError::Unexpected;
    CPdfVector<CPdfObjectIdentifier> ids;
    PDF_TRY(ids.Reserve(value->Array()->Size()));
    for (const CPdfObject* entry : *value->Array()) {
        CPdfObjectIdentifier id;
        if (entry)
            PdfIgnore(entry->GetValueEx(id));  // Anything but a reference names no element.
        PDF_TRY(ids.Add(id));
    }
    PDF_TRY(m_parentTree.SetEx(key, std::move(ids)));
    entries = m_parentTree.Find(key);
    return TPdfError::None;
}

TPdfError CPdfLogicalStructure::MapRole(std::string_view type, std::string_view& mapped)
{
    PDF_TRY(GetRootMap("RoleMap", m_roleMap));
    return PdfFollowRoleMap(
        type,
        [&](std::string_view name, std::string_view& value) {
            CPdfName found;
            PDF_TRY(m_roleMap->GetValueEx(name, found, m_resolver));
            value = found;
            return TPdfError::None;
        },
        mapped);
}

TPdfError CPdfLogicalStructure::FindClass(std::string_view name, const CPdfObject*& value)
{
    PDF_TRY(GetRootMap("ClassMap", m_classMap));
    return m_classMap->GetValueEx(name, value, m_resolver);
}

CPdfStructElem* CPdfLogicalStructure::FindLoadedElement(CPdfObjectIdentifier id) const
{
    const auto* found = m_elements.Find(id);
    return found ? found->Ptr() : nullptr;
}

TPdfError CPdfLogicalStructure::GetElement(CPdfObjectIdentifier id, CPdfStructElem*& element)
{
    if ((element = FindLoadedElement(id)))
        return TPdfError::None;
    const CPdfDictionary* dictionary = nullptr;
    const TPdfError error = m_resolver.Load(id, dictionary);
    PDF_TRY(error == TPdfError::InvalidArgument ? TPdfError::Unexpected : error);
    CPdfStructElem::TPtr made;
    PDF_TRY(CPdfStructElem::Create(*this, *dictionary, m_resolver, made));
    made->id = id;
    if (made->parent.IsNull() || made->parent == m_rootId)
        PDF_TRY(m_topElements.Add(id));
    PDF_TRY(m_elements.SetEx(id, made));
    element = made;
    return TPdfError::None;
}

TPdfError CPdfLogicalStructure::OrderTopElements()
{
    const CPdfDictionary* root = nullptr;
    PDF_TRY(GetRoot(root));
    CPdfMap<CPdfObjectIdentifier, size_t> positions;
    for (size_t i = m_rootKids.Size(); i-- > 0;)
        PDF_TRY(positions.SetEx(m_rootKids[i], i));
    const auto position = [&](CPdfObjectIdentifier id) {
        const size_t* found = positions.Find(id);
        return found ? *found : SIZE_MAX;
    };
    std::ranges::stable_sort(m_topElements, {}, position);
    return TPdfError::None;
}

TPdfError CPdfLogicalStructure::PrepareKid(const CPdfStructElem& parent, CPdfStructElem& kid)
{
    // An inline element inside a paragraph adds to that paragraph; elsewhere each parent gathers its own kids. A
    // section's own text is a paragraph apart from the text of the elements beside it.
    kid.isInParagraph = kid.StartsParagraph() || parent.isInParagraph;
    const bool isOwnGroup = kid.StartsParagraph() || (!parent.isInParagraph && kid.GroupsOwnText());
    kid.group = isOwnGroup ? kid.id : parent.isInParagraph ? parent.group : parent.id;
    kid.depth = parent.depth + 1;
    PDF_TRY(AddKindAttributes(&parent, kid));
    return kid.attributes.Merge(parent.attributes, TPdfAttributeMerge::Inherited);
}

TPdfError CPdfLogicalStructure::AddKindAttributes(const CPdfStructElem* parent, CPdfStructElem& element)
{
    CPdfBaseStructAttrs::TPtr made;
    if (element.Kind() == CPdfStructElem::TKind::List || element.Kind() == CPdfStructElem::TKind::Label) {
        auto list = PdfMake<CPdfListAttrs>();
        if (!list)
            return TPdfError::NoMemory;
        const CPdfListAttrs* outer = parent ? parent->attributes.List() : nullptr;
        if (element.Kind() == CPdfStructElem::TKind::Label)
            list->isLabel = true;
        else
            list->level = outer && outer->level >= 0 ? outer->level + 1 : 0;
        made = std::move(list);
    } else if (element.Kind() == CPdfStructElem::TKind::Link) {
        auto link = PdfMake<CPdfOstrelvaAttrs>();
        if (!link)
            return TPdfError::NoMemory;
        PDF_TRY(link->uri.Set(static_cast<const CPdfLinkElement&>(element).uri));
        made = std::move(link);
    }
    if (made)
        element.attributes.Add(std::move(made));
    return TPdfError::None;
}

TPdfError CPdfLogicalStructure::PrepareElements()
{
    PDF_TRY(OrderTopElements());
    if (m_topElements.IsEmpty())
        return TPdfError::NotFound;

    // An element, or the marked content that an element lists `content`th, read where it stands among the kids.
    struct TVisit {
        CPdfObjectIdentifier id;
        CPdfStructElem* parent = nullptr;
        size_t content = SIZE_MAX;
    };
    CPdfVector<TVisit> pending;
    for (size_t i = m_topElements.Size(); i-- > 0;)
        PDF_TRY(pending.Add({m_topElements[i]}));
    CPdfSet<CPdfObjectIdentifier> visited;
    int32_t readingOrder = 0;
    while (!pending.IsEmpty()) {
        const TVisit visit = pending.Last();
        pending.RemoveLast();
        if (visit.content != SIZE_MAX) {
            PDF_TRY(visit.parent->SetContentReadingOrder(visit.content, readingOrder++));
            continue;
        }
        CPdfStructElem* element = FindLoadedElement(visit.id);
        if (!element || visited.Contains(visit.id))
            continue;
        PDF_TRY(visited.Insert(visit.id));
        if (visit.parent) {
            PDF_TRY(PrepareKid(*visit.parent, *element));
        } else {
            element->isInParagraph = element->StartsParagraph();
            element->group = element->GroupsOwnText() ? element->id : CPdfObjectIdentifier();
            PDF_TRY(AddKindAttributes(nullptr, *element));
        }
        element->readingOrder = readingOrder++;
        // Last kid first, so that the first is visited next; the marked content before each kid, after the last.
        const auto kids = element->Kids();
        const auto places = element->ContentPlaces();
        size_t content = places.size();
        for (size_t i = kids.size() + 1; i-- > 0;) {
            for (; content > 0 && size_t(places[content - 1]) >= i; --content)
                PDF_TRY(pending.Add({{}, element, content - 1}));
            if (i > 0 && FindLoadedElement(kids[i - 1]) && !visited.Contains(kids[i - 1]))
                PDF_TRY(pending.Add({kids[i - 1], element}));
        }
    }
    return TPdfError::None;
}
