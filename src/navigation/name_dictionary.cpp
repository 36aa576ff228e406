/*
 * Gives access to the name trees under the catalog's Names entry, one tree for each category, and
 * collects changes to them in memory until a save. SetItem and RemoveItem check the stored tree
 * and record a change; LoadItem and LoadItems can lay these changes over what is stored.
 * CommitModifications pushes a document state, and Serialize writes the changes into the trees,
 * notes the changed names in the state's entry and forgets them. Reload drops what is pending and
 * reads the Names dictionary again, and NotifyStateChanged tells the observers about the names
 * noted in an entry. The modifications, the cached dictionary and the observers are accessed under
 * the sync lock.
 */
#include "navigation/name_dictionary.h"

#include "core/objects/tree_iterator.h"
#include "core/strings/text.h"
#include "document/document_base.h"
#include "navigation/catalog.h"
#include "navigation/name_tree_update.h"

namespace {

constexpr std::string_view kCategories = "Categories";

// The lists of a category's record, in the order of TChange::TKind.
constexpr std::string_view kRecordLists[] = {"Removed", "Inserted", "Modified"};

// A key without a value is treated as damage, not as a missing name.
TPdfError CopyValue(const CPdfTreeIterator& tree, CPdfObjectPtr& value)
{
    return tree.Value() ? tree.Value()->Clone(value) : TPdfError::Corrupted;
}

/// NotFound after the last.
TPdfError NextName(CPdfTreeIterator& tree, CPdfStringBuffer& name)
{
    // The iterator starts before the first entry, so it has to advance before the key is read. The
    // same holds after a Reset.
    PDF_TRY(tree.Next());
    return tree.Key()->GetValueEx(name);
}

TPdfError FindName(CPdfNameTreeIterator& tree, std::u16string_view name)
{
    CPdfAsciiStringBuffer key;
    PDF_TRY(ConvertToTextString(name, key));
    if (const TPdfError result = tree.Find(key); result != TPdfError::NotFound)
        return result;

    // The key may be stored in another encoding than the shortest.
    tree.Reset();
    // Names are compared as decoded text: "a" stored as the bytes FE FF 00 61 is missed by a
    // search for the single byte 61 but found here. The scan ends with the NotFound of NextName,
    // or with the iterator on the entry, where the caller reads the value.
    CPdfStringBuffer candidate;
    do {
        PDF_TRY(NextName(tree, candidate));
    } while (candidate != name);
    return TPdfError::None;
}

/// A tree is ordered by the bytes of its keys, which is not the order of the names once encodings are mixed.
TPdfError BuildLeaf(const CPdfNameDictionary::TItems& items, CPdfDictionary& leaf)
{
    // The map does the sorting, keyed by the encoded bytes. It only borrows the values, so `items`
    // must stay unchanged until the pairs are built.
    CPdfMap<CPdfAsciiStringBuffer, CPdfObject*> entries;
    for (const auto& [name, value] : items) {
        CPdfAsciiStringBuffer key;
        PDF_TRY(ConvertToTextString(name, key));
        PDF_TRY(entries.SetEx(std::move(key), value));
    }
    // Keys and values alternate in one flat array. The leaf is also the root of its tree, which is
    // why it gets no Limits.
    CPdfArrayPtr pairs;
    PDF_TRY(PdfCreate(pairs));
    for (const auto& [key, value] : entries) {
        PDF_TRY(pairs->AddValueEx(CPdfByteString(key)));
        PDF_TRY(pairs->AddValueEx(value));
    }
    return leaf.SetValueEx("Names", pairs);
}

// Leaves a present value alone, whatever its type, so that lists already begun are extended and
// not replaced. Callers use the container straight afterwards, and so rely on the type being the
// one they asked for.
template <typename Container>
TPdfError AddIfAbsent(CPdfDictionary& parent, std::string_view key)
{
    if (parent.Find(key))
        return TPdfError::None;
    const auto added = Container::Create();
    return added ? parent.SetValueEx(key, added) : TPdfError::NoMemory;
}

}  // namespace

CPdfNameDictionary::CPdfNameDictionary(IPdfSyncLock* lock, CPdfCatalog& catalog)
    : CPdfSerializable(lock), m_catalog(PdfRetain(&catalog))
{}

CPdfNameDictionary::~CPdfNameDictionary() = default;

template <typename Reader>
TPdfError CPdfNameDictionary::ReadTree(std::string_view category, Reader read) const
{
    // Held while `read` runs, so the dictionary cannot be replaced under the iterator. Callers
    // such as SetItem already hold the lock when they get here through Contains, so it has to be
    // one that a thread can take again.
    const CPdfAutoSyncLock lock(SyncLock());
    if (!m_names)
        return TPdfError::NotFound;
    CPdfAutoReleasePtr<CPdfDocumentBase> document;
    PDF_TRY(GetDocument(document));
    CPdfResolver resolver(*document);
    const CPdfDictionary* root = nullptr;
    PDF_TRY(m_names->GetValueEx(category, root, resolver));
    CPdfNameTreeIterator tree(document, *root);
    return read(tree);
}

TPdfError CPdfNameDictionary::LoadItems(std::string_view category, TItems& items, bool withChanges) const
{
    items.Clear();
    const TPdfError read = ReadTree(category, [&](CPdfNameTreeIterator& tree) {
        for (;;) {
            CPdfStringBuffer name;
            // NotFound from NextName is the normal end of the tree and becomes success. Another
            // failure ends the load, with the items read so far left in the map.
            if (const TPdfError result = NextName(tree, name); Failed(result))
                return AllowMissing(result);
            CPdfObjectPtr value;
            PDF_TRY(CopyValue(tree, value));
            PDF_TRY(items.SetEx(std::move(name), std::move(value)));
        }
    });
    if (!withChanges)
        return read;
    // A category that is not stored yet may still have pending insertions, so its absence is no
    // reason to stop.
    PDF_TRY(AllowMissing(read));
    const CPdfAutoSyncLock lock(SyncLock());
    const CModifications* const changes = m_modifications.Find(category);
    if (!changes)
        return read;
    for (const auto& [name, change] : *changes) {
        // The stored value goes first in either case: a removal ends there, and a new value is
        // then put in its place as a copy, so the caller cannot alter the pending one.
        items.Remove(name);
        CPdfStringBuffer key;
        CPdfObjectPtr value;
        if (!change.value)
            continue;
        PDF_TRY(key.Set(name.View()));
        PDF_TRY(change.value->Clone(value));
        PDF_TRY(items.SetEx(std::move(key), std::move(value)));
    }
    // NotFound survives only if nothing was stored and nothing is pending. A stored tree whose
    // names have all been removed gives success with no items.
    return items.IsEmpty() && read == TPdfError::NotFound ? read : TPdfError::None;
}

TPdfError CPdfNameDictionary::LoadItem(std::string_view category, std::u16string_view name, CPdfObjectPtr& value) const
{
    {
        const CPdfAutoSyncLock lock(SyncLock());
        const CModifications* const changes = m_modifications.Find(category);
        // A pending change decides alone: a recorded removal answers NotFound even though the
        // stored tree still has the name.
        if (const TChange* const change = changes ? changes->Find(name) : nullptr)
            return change->value ? change->value->Clone(value) : TPdfError::NotFound;
    }
    return ReadTree(category, [&](CPdfNameTreeIterator& tree) {
        PDF_TRY(FindName(tree, name));
        return CopyValue(tree, value);
    });
}

TPdfError CPdfNameDictionary::SetItem(std::string_view category, std::u16string_view name, CPdfObject& value)
{
    // Held from the check to the recording, so that the kind still fits when the change is stored.
    const CPdfAutoSyncLock lock(SyncLock());
    bool isPresent = false;
    PDF_TRY(Contains(category, name, isPresent));
    const auto kind = isPresent ? TChange::TKind::Modified : TChange::TKind::Inserted;
    // The object is retained and not copied, so it is shared with the caller until the change is
    // written.
    return Record(category, name, {kind, PdfRetain(&value)});
}

TPdfError CPdfNameDictionary::RemoveItem(std::string_view category, std::u16string_view name)
{
    const CPdfAutoSyncLock lock(SyncLock());
    bool isPresent = false;
    PDF_TRY(Contains(category, name, isPresent));
    if (isPresent)
        return Record(category, name, {TChange::TKind::Removed, nullptr});
    // The name is not there to be removed, but an insertion may be waiting. Dropping it is enough,
    // and no removal is recorded. The category may be left with an empty set of changes, which
    // Serialize passes over.
    CModifications* changes = m_modifications.Find(category);
    return changes && changes->Remove(name) ? TPdfError::None : TPdfError::NotFound;
}

/// Reads the whole tree the first time.
TPdfError CPdfNameDictionary::IsSound(std::string_view category, bool& result)
{
    result = m_soundCategories.Contains(category);
    CPdfObjectIdentifier id;
    // Asks for a reference, so a tree whose root stands directly in the Names dictionary does not
    // count as sound and is written anew by a save.
    if (result || !m_names || Failed(m_names->GetValueEx(category, id)))
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfDocumentBase> document;
    CPdfDictionaryPtr root;
    PDF_TRY(GetDocument(document));
    // A root that cannot be loaded is no error here; it leaves the result false.
    PDF_TRY(OnlyFatal(document->LoadDictionary(id, root)));
    if (root)
        PDF_TRY(CPdfNameTreeUpdate::IsSound(*document, *root, result));
    CPdfAsciiStringBuffer key;
    PDF_TRY(key.Set(category));
    // Only a good result is remembered. A tree that is not sound is examined again on the next
    // call, until RewriteCategory has replaced it.
    return result ? m_soundCategories.Insert(std::move(key)) : TPdfError::None;
}

/// A push of a tree that is not sound reads the whole of it, so one that is damaged anywhere must be refused now.
TPdfError CPdfNameDictionary::Contains(std::string_view category, std::u16string_view name, bool& result)
{
    bool isSound = false;
    PDF_TRY(IsSound(category, isSound));
    if (!isSound) {
        TItems items;
        // Loading reads every entry, so damage anywhere in the tree fails the edit here, before it
        // is recorded.
        PDF_TRY(AllowMissing(LoadItems(category, items)));
        result = items.Contains(name);
        return TPdfError::None;
    }
    CPdfAsciiStringBuffer key;
    CPdfAutoReleasePtr<CPdfDocumentBase> document;
    PDF_TRY(ConvertToTextString(name, key));
    PDF_TRY(GetDocument(document));
    // A sound tree is asked for the one key, without building a map of its items.
    return CPdfNameTreeUpdate(*document, m_names->GetValueOr(category, CPdfObjectIdentifier()))
        .Contains(key.View(), result);
}

TPdfError CPdfNameDictionary::Record(std::string_view category, std::u16string_view name, TChange change)
{
    // Both checks come before anything is stored, so a refused change leaves no trace.
    PDF_TRY(CheckWritable());
    PDF_TRY(CheckSaveKeeps("a change of the document's names, such as its attachments"));
    CPdfAsciiStringBuffer categoryKey;
    CPdfStringBuffer nameKey;
    PDF_TRY(categoryKey.Set(category));
    PDF_TRY(nameKey.Set(name));
    CModifications* changes = nullptr;
    PDF_TRY(m_modifications.FindOrAdd(std::move(categoryKey), changes));
    PDF_TRY(changes->SetEx(std::move(nameKey), std::move(change)));
    // CommitModifications looks at this flag: without it no state would be pushed.
    SetModified(true);
    return TPdfError::None;
}

TPdfError CPdfNameDictionary::CommitModifications()
{
    if (!IsModified())
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfDocumentBase> document;
    PDF_TRY(GetDocument(document));
    return document->PushState();
}

TPdfError CPdfNameDictionary::Serialize(CPdfDocumentBase& document, CPdfDictionary* entry)
{
    const CPdfAutoSyncLock lock(SyncLock());
    PDF_TRY(AddIfAbsent<CPdfDictionary>(*entry, kCategories));
    CPdfDictionary& records = *entry->Find(kCategories)->Dictionary();
    for (const auto& [category, changes] : m_modifications) {
        PDF_TRY(AddIfAbsent<CPdfDictionary>(records, category));
        // A category whose insertions were all withdrawn keeps an empty record, and its tree is
        // not touched.
        if (!changes.IsEmpty())
            PDF_TRY(SerializeCategory(document, category, changes, *records.Find(category)->Dictionary()));
    }
    // Reached only when all categories have been written. After a failure the changes stay
    // pending.
    m_modifications.Clear();
    return TPdfError::None;
}

TPdfError CPdfNameDictionary::SerializeCategory(CPdfDocumentBase& document, std::string_view category,
                                                const CModifications& changes, CPdfDictionary& record)
{
    bool isSound = false;
    CPdfObjectIdentifier id;
    PDF_TRY(IsSound(category, isSound));
    // Anything but a sound tree behind a reference starts as Unsupported, which skips the loop and
    // leads to the rewrite below.
    TPdfError result =
        isSound && Succeeded(m_names->GetValueEx(category, id)) ? TPdfError::None : TPdfError::Unsupported;
    CPdfNameTreeUpdate tree(document, id);
    for (auto change = changes.begin(); Succeeded(result) && change != changes.end(); ++change) {
        CPdfAsciiStringBuffer key;
        PDF_TRY(ConvertToTextString(change->first, key));
        // The value is null for a removal.
        result = tree.Set(key.View(), change->second.value);
    }
    // The update may also give up partway. The rewrite then applies the whole set of changes
    // again, which is harmless because it takes each name out before it puts the new value in.
    if (result == TPdfError::Unsupported)
        result = RewriteCategory(document, category, changes);
    PDF_TRY(result);

    for (const auto& [name, change] : changes) {
        // The kind serves as an index, so the enumeration and kRecordLists must be changed
        // together.
        const std::string_view list = kRecordLists[size_t(change.kind)];
        PDF_TRY(AddIfAbsent<CPdfArray>(record, list));
        PDF_TRY(record.Find(list)->Array()->AddValueEx(name.View()));
    }
    return TPdfError::None;
}

/// Writes the tree anew as one leaf.
TPdfError CPdfNameDictionary::RewriteCategory(CPdfDocumentBase& document, std::string_view category,
                                              const CModifications& changes)
{
    TItems items;
    // A missing category starts out empty, which is how the first item of a new category gets its
    // tree.
    PDF_TRY(AllowMissing(LoadItems(category, items)));
    for (const auto& [name, change] : changes) {
        items.Remove(name);
        if (!change.value)
            continue;
        CPdfStringBuffer key;
        PDF_TRY(key.Set(name));
        PDF_TRY(items.SetEx(std::move(key), change.value));
    }
    CPdfDictionaryPtr root;
    PDF_TRY(PdfCreate(root));
    PDF_TRY(BuildLeaf(items, *root));
    PDF_TRY(WriteRoot(document, category, *root));

    // The new leaf is in key order, so the category now counts as sound. It is also noted as
    // rewritten, because that judgement belongs to this tree only: Reload may bring back the
    // earlier one and then has to withdraw it.
    for (auto* categories : {&m_rewrittenCategories, &m_soundCategories}) {
        CPdfAsciiStringBuffer key;
        PDF_TRY(key.Set(category));
        PDF_TRY(categories->Insert(std::move(key)));
    }
    return TPdfError::None;
}

TPdfError CPdfNameDictionary::WriteRoot(CPdfDocumentBase& document, std::string_view category,
                                        const CPdfDictionary& root)
{
    // A reference to nothing is not written to: its number may be given to another object.
    CPdfObjectIdentifier id;
    CPdfDictionaryPtr present;
    if (m_names && Succeeded(m_names->GetValueEx(category, id)))
        PDF_TRY(OnlyFatal(document.LoadDictionary(id, present)));
    // Writing to the existing object leaves its number alone, so neither the Names dictionary nor
    // the catalog needs a change.
    if (present)
        return document.SetObject(id, root);

    // Works on a copy, so that m_names changes only after everything has been written. The order
    // follows the references: the root needs a number before the dictionary can name it, and the
    // dictionary needs one before the catalog can.
    CPdfDictionaryPtr names;
    PDF_TRY(m_names ? m_names->Clone(names) : PdfCreate(names));
    PDF_TRY(document.AddObject(root, id));
    PDF_TRY(names->SetValueEx(category, id));
    // The identifier is null when there was no Names dictionary or when it stood directly in the
    // catalog. In both cases it becomes an object of its own.
    PDF_TRY(m_namesId.IsNull() ? document.AddObject(*names, m_namesId) : document.SetObject(m_namesId, *names));
    PDF_TRY(m_catalog->SetReference("Names", m_namesId));
    m_names = std::move(names);
    return TPdfError::None;
}

TPdfError CPdfNameDictionary::Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection)
{
    const CPdfAutoSyncLock lock(SyncLock());
    m_modifications.Clear();
    if (!entry)
        m_soundCategories.Clear();
    // With an entry, the other categories keep their mark and are spared another reading of the
    // whole tree.
    for (const CPdfAsciiStringBuffer& category : m_rewrittenCategories)
        m_soundCategories.Remove(category);
    m_rewrittenCategories.Clear();
    // Cleared before the catalog is read, so that a document without usable names ends up with
    // none instead of the previous ones.
    m_names = nullptr;
    m_namesId = {};

    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    PDF_TRY(m_catalog->GetDictionary(catalog));
    CPdfResolver resolver(document);
    const CPdfDictionary* names = nullptr;
    if (const TPdfError result = catalog->GetValueEx("Names", names, resolver); Failed(result))
        return OnlyFatal(result);
    // Fails when the dictionary stands directly in the catalog. The identifier then stays null,
    // which WriteRoot takes as the sign to add an object.
    PdfIgnore(catalog->GetValueEx("Names", m_namesId));
    return names->Clone(m_names);
}

TPdfError CPdfNameDictionary::AddObserver(IObserver& observer)
{
    const CPdfAutoSyncLock lock(SyncLock());
    // Only the address is kept, so an observer must be removed before it is destroyed.
    return m_observers.Insert(&observer);
}

void CPdfNameDictionary::RemoveObserver(IObserver& observer)
{
    const CPdfAutoSyncLock lock(SyncLock());
    m_observers.Remove(&observer);
}

TPdfError CPdfNameDictionary::NotifyStateChanged(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection direction)
{
    if (!entry)
        return TPdfError::None;
    const CPdfDictionary* records = nullptr;
    PDF_TRY(entry->GetValueEx(kCategories, records));

    TNotification notifications[] = {&IObserver::OnItemRemoved, &IObserver::OnItemInserted, &IObserver::OnItemModified};
    // Undoing an insertion takes the name away, and undoing a removal brings it back, so these two
    // calls change places. A modification is reported as such in both directions.
    if (direction == TDirection::Undo)
        std::swap(notifications[0], notifications[1]);
    for (const auto& [category, record] : *records) {
        if (!record || !record->Dictionary())
            return TPdfError::Unexpected;
        for (size_t list = 0; list < std::size(kRecordLists); ++list)
            PDF_TRY(Notify(category, record->Dictionary()->Find(kRecordLists[list]), notifications[list]));
    }
    return TPdfError::None;
}

TPdfError CPdfNameDictionary::Notify(std::string_view category, const CPdfObject* names, TNotification notification)
{
    // A missing list is normal, since SerializeCategory creates only the lists it has names for.
    if (!names || !names->Array())
        return TPdfError::None;
    for (const CPdfObjectPtr& element : *names->Array()) {
        CPdfStringBuffer name;
        PDF_TRY(element && element->IsSimple() ? element->GetValueEx(name) : TPdfError::Unexpected);
        // NextObserver releases its lock before it returns, so it does not hold it during the
        // call.
        for (IObserver* observer = NextObserver(nullptr); observer; observer = NextObserver(observer))
            (observer->*notification)(category, name);
    }
    return TPdfError::None;
}

/// Looked up afresh each time, because an observer may remove itself or another while it is called.
CPdfNameDictionary::IObserver* CPdfNameDictionary::NextObserver(IObserver* previous) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    // Observers are visited in the order of their addresses, beginning after null. `previous` is
    // only compared and never dereferenced, so it may already be gone. One added during the round
    // is reached only if its address comes later.
    const auto next = m_observers.UpperBound(previous);
    return next == m_observers.end() ? nullptr : *next;
}
