/*
 * Answers questions about a document's structure tree from caches that are filled on demand. A
 * query takes the reader lock, brings stale data up to date through EnsureLoaded and answers from
 * the root's entries; the parent tree is walked later still, when a StructParents key is first
 * asked for. Reload merely raises a flag, so the reading falls to the next query that needs the
 * root. Elements take another path: they are loaded by identifier and stay cached across reloads.
 * Builders fill a fresh object and hand it over at the end, so a failure leaves the caller's
 * result as it was.
 */
#include "structure/structure_reader.h"
#include "structure/role_map.h"

#include "core/objects/tree_iterator.h"
#include "document/document.h"

namespace {

/// The owners whose properties CollectPropertyNames lists after the one asked for.
constexpr std::string_view kStandardOwners[] = {"Layout", "PrintField", "Table", "List", "Artifact"};

/// An entry that is a dictionary, or a reference to one, copied; null when absent or of another kind.
TPdfError CopyDictionary(const CPdfDictionary& root, std::string_view key, CPdfResolver& resolver,
                         CPdfDictionaryPtr& copy)
{
    const CPdfDictionary* dictionary = nullptr;
    // An entry that is absent or of the wrong kind ends here as success with the copy untouched,
    // so callers pass in a null pointer and test it afterwards.
    if (const TPdfError error = root.GetValueEx(key, dictionary, resolver); Failed(error))
        return OnlyFatal(error);
    return dictionary->Clone(copy);
}

/// Whether the array holds the name.
bool Lists(const CPdfStringArray<char>& names, std::string_view name)
{
    for (const auto& listed : names)
        if (listed.View() == name)
            return true;
    return false;
}

}  // namespace

TPdfError CPdfStructParents::Create(const CPdfArray& array, TPtr& result)
{
    TPtr made;
    PDF_TRY(PdfCreate(made));
    PDF_TRY(made->m_elements.Reserve(array.Size()));
    // The position in the array is the MCID, so a null entry still adds an empty identifier to
    // hold its place. With [5 0 R, null, 7 0 R], MCID 2 finds 7 0 R; skipping the null would move
    // it to MCID 1.
    for (const CPdfObject* entry : array) {
        CPdfObjectIdentifier id;
        if (entry && !entry->IsReference())
            return entry->IsSimple() ? TPdfError::InvalidArgument : TPdfError::Corrupted;
        if (entry)
            PDF_TRY(entry->GetValueEx(id));
        PDF_TRY(made->m_elements.Add(id));
    }
    result = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfStructParents::GetElement(CPdfDocument& document, int32_t mcid,
                                        CPdfAutoReleasePtr<CPdfStructElement>& result) const
{
    // With three elements, MCIDs 0 to 2 are valid and 3 gives NotFound. The sign is tested before
    // the cast to size_t.
    if (mcid < 0 || size_t(mcid) >= m_elements.Size())
        return TPdfError::NotFound;
    // The element comes out of the reader's cache, so two MCIDs with the same identifier share one
    // object. GetStructElement takes the reader lock itself.
    auto* const reader = document.Part<CPdfLogicalStructureV2>();
    return reader ? reader->GetStructElement(m_elements[size_t(mcid)], result) : TPdfError::AccessDenied;
}

TPdfError CPdfStructAttribute::Load(CPdfDocument& document, const CPdfObject& object, TPtr& result)
{
    CPdfResolver resolver(document);
    CPdfObjectIdentifier id;
    const CPdfObject* value = &object;
    if (object.IsReference()) {
        // The identifier is taken from the reference before value moves on to the object behind
        // it; for a dictionary in place it stays empty.
        PDF_TRY(object.GetValueEx(id));
        PDF_TRY(resolver.LoadValue(id, value));
    }
    const CPdfDictionary* dictionary = value->Dictionary();
    if (!dictionary)
        return TPdfError::InvalidArgument;
    CPdfName owner;
    PDF_TRY(dictionary->GetValueEx("O", owner, resolver));

    TPtr made;
    PDF_TRY(PdfCreate(made));
    made->id = id;
    PDF_TRY(made->m_owner.Set(owner));
    // The clone holds all the entries, O and NS included, which is why GetPropertyNames has to
    // leave those two out.
    PDF_TRY(dictionary->Clone(made->m_dictionary));
    result = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfStructAttribute::GetPropertyNames(CPdfStringArray<char>& names) const
{
    // User properties are named inside the P array, not by the keys of the attribute object, so
    // its keys are not property names.
    if (Owner() == "UserProperties")
        return TPdfError::None;
    for (const auto& [key, value] : *m_dictionary)
        if (key.View() != "O" && key.View() != "NS")
            PDF_TRY(names.Add(key));
    return TPdfError::None;
}

TPdfError CPdfStructElement::Load(CPdfDocument& document, CPdfObjectIdentifier id, TPtr& result)
{
    CPdfResolver resolver(document);
    const CPdfObject* value = nullptr;
    PDF_TRY(resolver.LoadValue(id, value));
    const CPdfDictionary* dictionary = value->Dictionary();
    if (!dictionary)
        return TPdfError::Unexpected;
    TPtr made;
    PDF_TRY(PdfCreate(made));
    made->id = id;
    // The element is filled while nobody else can see it. Once it is shared it must not change, as
    // threads read it without a lock.
    PDF_TRY(made->LoadEntries(*dictionary, resolver));
    result = std::move(made);
    return TPdfError::None;
}

namespace {

/// The MCID of a marked-content reference dictionary, in place or through a reference; NotFound for any other kid.
TPdfError ReadMarkedContentReference(const CPdfObject& kid, CPdfResolver& resolver, int32_t& mcid)
{
    const CPdfObject* object = &kid;
    if (kid.IsReference()) {
        CPdfObjectIdentifier id;
        PDF_TRY(kid.GetValueEx(id));
        // A reference does not tell what it leads to, so a referenced kid is loaded here just to
        // see whether it is a marked-content reference.
        PDF_TRY(resolver.LoadValue(id, object));
    }
    const CPdfDictionary* dictionary = object ? object->Dictionary() : nullptr;
    CPdfName type;
    if (!dictionary || Failed(dictionary->GetValueEx("Type", type, resolver)) || type != "MCR")
        return TPdfError::NotFound;
    return dictionary->GetValueEx("MCID", mcid, resolver);
}

}  // namespace

TPdfError CPdfStructElement::LoadEntries(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    CPdfName name;
    PDF_TRY(dictionary.GetValueEx("S", name, resolver));
    // The type is stored before the next read reuses the same name variable.
    PDF_TRY(m_type.Set(name));
    // Type is optional: an element without one is accepted, and a name other than StructElem is
    // refused.
    if (Succeeded(dictionary.GetValueEx("Type", name, resolver)) && name != "StructElem")
        return TPdfError::Unexpected;
    PdfIgnore(dictionary.GetValueEx("R", revision, resolver));
    // Read without the resolver, because the parent is wanted as an identifier and not as the
    // object behind it. A missing P leaves it empty, as a missing R leaves revision at 0.
    PdfIgnore(dictionary.GetValueEx("P", parent));

    const CPdfObject* classes = nullptr;
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("C", classes, resolver)));
    if (classes && classes->Type() == CPdfObject::TType::Name) {
        PDF_TRY(classes->GetValueEx(name));
        PDF_TRY(AddClassName(name));
    } else if (const CPdfArray* array = classes ? classes->Array() : nullptr) {
        for (size_t i = 0; i < array->Size(); ++i) {
            PDF_TRY(array->GetValueEx(i, name, resolver));
            PDF_TRY(AddClassName(name));
        }
    }

    const CPdfObject* kids = nullptr;
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("K", kids, resolver)));
    // Adds one slot per kid, null where the kid is neither an MCID nor a reference, so positions
    // match the K array. For example [0, an MCR dictionary with MCID 4, 9 0 R, an element
    // dictionary in place] becomes 0, 4, 9 0 R, null, provided that 9 0 R is no MCR dictionary.
    const auto addKid = [&](const CPdfObject* kid) {
        CPdfObjectPtr copy;
        // This test comes before the one for references: a reference to an MCR dictionary would
        // otherwise be kept as if it led to a child element.
        if (int32_t mcid = 0; kid && Succeeded(ReadMarkedContentReference(*kid, resolver, mcid))) {
            copy = CPdfSimpleObject::Create(mcid);  // Placed as the MCID that it refers to.
            if (!copy)
                return TPdfError::NoMemory;
        } else if (kid && (kid->Type() == CPdfObject::TType::Integer || kid->IsReference())) {
            PDF_TRY(kid->Clone(copy));
        }
        return m_kids.Add(std::move(copy));
    };
    int32_t mcid = 0;
    if (const CPdfArray* array = kids ? kids->Array() : nullptr) {
        for (const CPdfObject* kid : *array)
            PDF_TRY(addKid(kid));
    } else if (kids && Succeeded(kids->GetValueEx(mcid))) {
        auto kid = CPdfSimpleObject::Create(mcid);  // An integral real becomes an integer.
        if (!kid)
            return TPdfError::NoMemory;
        PDF_TRY(m_kids.Add(std::move(kid)));
    } else if (const CPdfObject* stored = dictionary.Find("K"); kids && kids->Dictionary()) {
        // The resolver has already followed a reference in kids, so the entry is looked up again
        // as stored. Passing the stored reference on keeps the kid's identifier; the resolved
        // dictionary alone would end as a null slot unless it is an MCR.
        PDF_TRY(addKid(stored->IsReference() ? stored : kids));
    }
    return TPdfError::None;
}

TPdfError CPdfStructElement::AddClassName(std::string_view name)
{
    // A repeated class name is dropped, and the order of first appearance is kept.
    return Lists(m_classNames, name) ? TPdfError::None : m_classNames.Add(name);
}

TPdfError CPdfStructElement::CollectPropertyNames(std::string_view owner,
                                                  std::span<const CPdfStructAttribute::TPtr> attributes,
                                                  CPdfStringArray<char>& names)
{
    const auto collect = [&](std::string_view wanted) {
        // Searches from the back, so the last attribute object of an owner stands for that owner
        // alone. If one Layout object holds Width and a later one Height, only Height is listed.
        const auto last = std::ranges::find_if(attributes.rbegin(), attributes.rend(),
                                               [&](const auto& attribute) { return attribute->Owner() == wanted; });
        if (last == attributes.rend())
            return TPdfError::None;
        CPdfStringArray<char> found;
        PDF_TRY((*last)->GetPropertyNames(found));
        // Different owners can share a property name, so each name is checked against the whole
        // list before it is added.
        for (const auto& name : found)
            if (!Lists(names, name))
                PDF_TRY(names.Add(name));
        return TPdfError::None;
    };
    // The owner asked for goes first, and its names lead the list. If it is also a standard owner,
    // such as Table, the second pass over it adds nothing.
    if (!owner.empty())
        PDF_TRY(collect(owner));
    for (const std::string_view standard : kStandardOwners)
        PDF_TRY(collect(standard));
    return TPdfError::None;
}

CPdfLogicalStructureV2::CPdfLogicalStructureV2(CPdfDocument& document, IPdfSyncLock* lock)
    : CPdfSerializable(document.ObjectLock()), m_owner(document), m_readerLock(PdfRetain(lock))
{}

CPdfLogicalStructureV2::~CPdfLogicalStructureV2() = default;

TPdfError CPdfLogicalStructureV2::Serialize(CPdfDocumentBase&, CPdfDictionary*)
{
    return TPdfError::NotImplemented;
}

TPdfError CPdfLogicalStructureV2::Reload(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection)
{
    if (entry)
        return TPdfError::NotImplemented;
    // The flag is atomic because it is set here without the reader lock. Taking that lock here
    // would reverse the order in which queries take the two locks and could deadlock.
    m_isStale = true;
    return TPdfError::None;
}

void CPdfLogicalStructureV2::Clear()
{
    // The role map and the cached elements are left out on purpose: Load replaces the role map
    // when it finds a new one, and GetStructElement must go on returning the same objects.
    m_rootId = {};
    m_hasParentTree = false;
    m_parentTreeRoot = nullptr;
    m_parentTree.Clear();
    m_classMap = nullptr;
    m_rootKids.Clear();
}

TPdfError CPdfLogicalStructureV2::EnsureLoaded(CPdfResolver& resolver)
{
    if (!m_isStale)
        return TPdfError::None;
    // Load appends to m_rootKids, so what an earlier load left has to go first.
    Clear();
    if (const TPdfError error = Load(resolver); Failed(error)) {
        // A tree that fails halfway is dropped whole. Unless the error is fatal, the empty reader
        // then counts as loaded, so a damaged tree is not read again by every query.
        Clear();
        PDF_TRY(OnlyFatal(error));  // A fatal failure leaves the reader stale, to try again.
    }
    m_isStale = false;
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureV2::Load(CPdfResolver& resolver)
{
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    PDF_TRY(m_owner.GetCatalog(catalog));
    // A document without a structure tree is no error: the reader stays empty and queries answer
    // from that.
    if (Failed(catalog->GetValueEx("StructTreeRoot", m_rootId)))
        return TPdfError::None;
    const CPdfDictionary* root = nullptr;
    const TPdfError error = resolver.Load(m_rootId, root);
    PDF_TRY(error == TPdfError::InvalidArgument ? TPdfError::Unexpected : error);

    const CPdfDictionary* parentTree = nullptr;
    PDF_TRY(OnlyFatal(root->GetValueEx("ParentTree", parentTree, resolver)));
    // Retained because the walk happens in EnsureParentTree, possibly in a later call with another
    // resolver. A null root means that there is nothing to walk.
    m_parentTreeRoot = PdfRetain(parentTree);
    PDF_TRY(CopyDictionary(*root, "ClassMap", resolver, m_classMap));
    CPdfDictionaryPtr roleMap;
    PDF_TRY(CopyDictionary(*root, "RoleMap", resolver, roleMap));
    if (roleMap)
        m_roleMap = std::move(roleMap);  // An earlier copy stays when the tree has lost its map.

    const CPdfObject* kids = nullptr;
    // A missing K is accepted, but another failure fails the load, and EnsureLoaded then clears
    // the entries read above.
    PDF_TRY(AllowMissing(root->GetValueEx("K", kids, resolver)));
    CPdfObjectIdentifier kid;
    if (const CPdfArray* array = kids ? kids->Array() : nullptr) {
        for (size_t i = 0; i < array->Size(); ++i) {
            PDF_TRY(array->GetValueEx(i, kid));
            PDF_TRY(m_rootKids.Add(kid));
        }
        return TPdfError::None;
    }
    // K holds a single kid. The read above followed its reference to the object, so this one goes
    // without the resolver to get the identifier.
    PdfIgnore(root->GetValueEx("K", kid));
    return m_rootKids.Add(kid);
}

TPdfError CPdfLogicalStructureV2::EnsureParentTree(CPdfResolver& resolver)
{
    // Must come first: after a reload it replaces m_parentTreeRoot and resets m_hasParentTree,
    // both of which are tested next.
    PDF_TRY(EnsureLoaded(resolver));
    if (m_hasParentTree || !m_parentTreeRoot)
        return TPdfError::None;
    if (const TPdfError error = LoadParentTree(); Failed(error)) {
        // No half-read tree is kept. After a failure that is not fatal the map stays empty and
        // counts as read, so keys give NotFound; after a fatal one the next call walks the tree
        // again.
        m_parentTree.Clear();
        PDF_TRY(OnlyFatal(error));
    }
    m_hasParentTree = true;
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureV2::LoadParentTree()
{
    CPdfNumberTreeIterator iterator(&m_owner, *m_parentTreeRoot);
    // NotFound is how the iterator reports its end; another error stops the walk and fails it.
    for (TPdfError error; (error = iterator.Next()) != TPdfError::NotFound;) {
        PDF_TRY(error);
        int32_t key = 0;
        PDF_TRY(iterator.Key()->GetValueEx(key));
        const CPdfObject* value = iterator.Value();
        TParentTreeEntry entry;
        if (!value || value->Dictionary())
            return TPdfError::Unexpected;
        // A reference is stored unread, so walking a large tree does not load the arrays behind
        // it; GetStructParents does that for the key asked for. An array in place is converted at
        // once.
        if (value->IsReference())
            PDF_TRY(value->GetValueEx(entry.id));
        else if (const CPdfArray* array = value->Array())
            PDF_TRY(CPdfStructParents::Create(*array, entry.parents));
        else
            return TPdfError::InvalidArgument;
        PDF_TRY(m_parentTree.SetEx(key, std::move(entry)));
    }
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureV2::GetRootIdentifier(CPdfObjectIdentifier& root)
{
    const CPdfAutoSyncLock lock(m_readerLock);
    CPdfResolver resolver(m_owner);
    PDF_TRY(EnsureLoaded(resolver));
    root = m_rootId;
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureV2::GetRootKids(CPdfVector<CPdfObjectIdentifier>& kids)
{
    const CPdfAutoSyncLock lock(m_readerLock);
    CPdfResolver resolver(m_owner);
    PDF_TRY(EnsureLoaded(resolver));
    return kids.Set(m_rootKids);
}

TPdfError CPdfLogicalStructureV2::GetStructParents(int32_t key, CPdfStructParents::TPtr& result)
{
    const CPdfAutoSyncLock lock(m_readerLock);
    CPdfResolver resolver(m_owner);
    PDF_TRY(EnsureParentTree(resolver));
    TParentTreeEntry* entry = m_parentTree.Find(key);
    if (!entry)
        return TPdfError::NotFound;
    // The array is read on the first request and kept in the entry, so later requests share one
    // object until the next reload. If reading fails, parents stays null and the next request
    // tries again.
    if (!entry->parents) {
        const CPdfObject* value = nullptr;
        PDF_TRY(resolver.LoadValue(entry->id, value));
        if (!value->Array())
            return TPdfError::Corrupted;
        PDF_TRY(CPdfStructParents::Create(*value->Array(), entry->parents));
    }
    result = entry->parents;
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureV2::MapRole(std::string_view type, CPdfAsciiStringBuffer& mapped)
{
    const CPdfAutoSyncLock lock(m_readerLock);
    CPdfResolver resolver(m_owner);
    PDF_TRY(EnsureLoaded(resolver));
    std::string_view name;
    const auto lookUp = [&](std::string_view key, std::string_view& value) {
        CPdfName found;
        PDF_TRY(m_roleMap->GetValueEx(key, found, resolver));
        value = found;
        return TPdfError::None;
    };
    // The lookup dereferences m_roleMap, so a missing map is turned into NotFound before it can
    // run and ends like a type without a mapping: the type is returned unchanged.
    if (const TPdfError error = m_roleMap ? PdfFollowRoleMap(type, lookUp, name) : TPdfError::NotFound; Failed(error)) {
        PDF_TRY(OnlyFatal(error));
        return mapped.Set(type);
    }
    return mapped.Set(name);
}

TPdfError CPdfLogicalStructureV2::GetStructElement(CPdfObjectIdentifier id, CPdfStructElement::TPtr& result)
{
    const CPdfAutoSyncLock lock(m_readerLock);
    // EnsureLoaded is not needed, since an element is read by its identifier and not through the
    // root.
    if (const auto* cached = m_elements.Find(id)) {
        result = *cached;
        return TPdfError::None;
    }
    CPdfStructElement::TPtr made;
    PDF_TRY(CPdfStructElement::Load(m_owner, id, made));
    // The lock is held from the search to this insertion, so two threads cannot make two objects
    // for one identifier. A failed load is not cached and is tried again.
    PDF_TRY(m_elements.SetEx(id, made));
    result = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureV2::GetClassAttributes(std::string_view name, CPdfVector<CPdfObjectPtr>& attributes)
{
    const CPdfAutoSyncLock lock(m_readerLock);
    CPdfResolver resolver(m_owner);
    PDF_TRY(EnsureLoaded(resolver));
    // Find does not follow references, so a copy may be a reference. CPdfStructAttribute::Load
    // accepts either form.
    const CPdfObject* value = m_classMap ? m_classMap->Find(name) : nullptr;
    if (!value)
        return TPdfError::None;
    const auto addCopy = [&](const CPdfObject& object) {
        CPdfObjectPtr copy;
        PDF_TRY(object.Clone(copy));
        return attributes.Add(std::move(copy));
    };
    if (const CPdfArray* array = value->Array()) {
        // Null entries are skipped, so positions in the result need not match those in the array.
        for (const CPdfObject* entry : *array)
            if (entry)
                PDF_TRY(addCopy(*entry));
        return TPdfError::None;
    }
    return addCopy(*value);
}

TPdfError PdfCreateLogicalStructure(CPdfDocument& document, CPdfAutoReleasePtr<CPdfSerializable>& part)
{
    CPdfAutoReleasePtr<IPdfSyncLock> lock;
    PDF_TRY(document.TryCreateLock(lock));
    CPdfAutoReleasePtr<CPdfLogicalStructureV2> made;
    // Nothing is read here: the reader starts out stale and loads on its first query.
    PDF_TRY(PdfCreate(made, document, lock));
    part = std::move(made);
    return TPdfError::None;
}
