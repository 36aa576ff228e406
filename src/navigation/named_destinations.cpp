/*
 * Answers lookups of destination names from an index that the first lookup, or the first after
 * Clear, builds from the catalog. The index holds the entries of the name tree in a map, and keeps
 * the tree itself if reading it ended in an error. A lookup tries the map, then such a tree, then
 * the catalog's own dictionary. A published index is not changed any more, so it is searched
 * without the mutex, and a lookup under way keeps its own reference when Clear drops the shared
 * one.
 */
#include "navigation/named_destinations.h"

#include "core/objects/tree_iterator.h"
#include "document/document.h"

/// Does not change once it is loaded.
class CPdfNamedDestinations::CIndex final : public CPdfRefObjectBase {
public:
    TPdfError Load(CPdfDocument& document)
    {
        CPdfAutoReleasePtr<const CPdfDictionary> catalog;
        PDF_TRY(document.GetCatalog(catalog));
        CPdfResolver resolver(document);
        const CPdfDictionary* dictionary = nullptr;
        const CPdfDictionary* names = nullptr;
        const CPdfDictionary* tree = nullptr;
        // An absent entry does not stop the load: its pointer stays null, and the steps below test
        // for that.
        PDF_TRY(OnlyFatal(catalog->GetValueEx("Dests", dictionary, resolver)));
        PDF_TRY(OnlyFatal(catalog->GetValueEx("Names", names, resolver)));
        if (names)
            PDF_TRY(OnlyFatal(names->GetValueEx("Dests", tree, resolver)));
        m_dictionary = PdfRetain(dictionary);
        m_hasAny = names || dictionary;
        if (!tree)
            return TPdfError::None;

        const TPdfError result = AllowMissing(ReadTree(document, *tree));
        if (Failed(result))
            m_damagedTree = PdfRetain(tree);
        return OnlyFatal(result);
    }

    TPdfError Find(CPdfDocument& document, std::string_view name, CPdfAutoReleasePtr<const CPdfObject>& value) const
    {
        const auto* entry = m_entries.Find(name);
        value = entry ? *entry : nullptr;
        if (!value && m_damagedTree) {
            // A search may get past the node at which the walk ended.
            CPdfNameTreeIterator tree(&document, *m_damagedTree);
            const TPdfError result = tree.Find(name);
            PDF_TRY(OnlyFatal(result));
            value = PdfRetain(Succeeded(result) ? tree.Value() : nullptr);
        }
        // The name is cut at its first zero byte for this dictionary, so "a\0b" is looked up as
        // "a". Without such a byte, find gives npos and the whole name is used.
        if (!value && m_dictionary)
            value = PdfRetain(m_dictionary->Find(name.substr(0, name.find('\0'))));
        if (value)
            return TPdfError::None;
        return m_hasAny ? TPdfError::NotFound : TPdfError::Unexpected;
    }

private:
    TPdfError ReadTree(CPdfDocument& document, const CPdfDictionary& root)
    {
        // The loop ends only through an error. The end of the tree is one as well, which Load lets
        // pass with AllowMissing.
        for (CPdfNameTreeIterator tree(&document, root);;) {
            PDF_TRY(tree.Next());
            CPdfByteString bytes;
            PDF_TRY(tree.Key()->GetValueEx(bytes));
            CPdfAsciiStringBuffer name;
            PDF_TRY(name.Set(bytes));
            PDF_TRY(m_entries.SetEx(std::move(name), PdfRetain(tree.Value())));
        }
    }

    CPdfMap<CPdfAsciiStringBuffer, CPdfAutoReleasePtr<const CPdfObject>> m_entries;
    CPdfAutoReleasePtr<const CPdfDictionary> m_damagedTree;
    CPdfAutoReleasePtr<const CPdfDictionary> m_dictionary;
    bool m_hasAny = false;
};

CPdfNamedDestinations::CPdfNamedDestinations(CPdfDocument& document) : m_document(document) {}

CPdfNamedDestinations::~CPdfNamedDestinations() = default;

TPdfError CPdfNamedDestinations::Find(std::string_view name, CPdfAutoReleasePtr<const CPdfObject>& value)
{
    CPdfAutoReleasePtr<const CIndex> index;
    PDF_TRY(GetIndex(index));
    return index->Find(m_document, name, value);
}

/// Loads without the mutex, which Clear takes under the document's locks.
TPdfError CPdfNamedDestinations::GetIndex(CPdfAutoReleasePtr<const CIndex>& index)
{
    std::unique_lock lock(m_mutex);
    index = m_index;
    if (index)
        return TPdfError::None;
    const uint64_t timesCleared = m_timesCleared;
    lock.unlock();

    CPdfAutoReleasePtr<CIndex> loaded;
    PDF_TRY(PdfCreate(loaded));
    PDF_TRY(loaded->Load(m_document));
    index = std::move(loaded);

    lock.lock();
    // If Clear ran during the load, the index may hold values from before the change, so it serves
    // this call but is not kept for others.
    if (timesCleared == m_timesCleared)
        m_index = index;
    return TPdfError::None;
}

void CPdfNamedDestinations::Clear()
{
    const std::lock_guard lock(m_mutex);
    m_index = nullptr;
    // Counted even when no index was stored, since a load may be running at that moment.
    ++m_timesCleared;
}
