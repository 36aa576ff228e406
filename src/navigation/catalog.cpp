#include "navigation/catalog.h"

#include "document/document.h"

namespace {

constexpr CPdfVersion kExtensionBaseVersion(107);
constexpr int32_t kExtensionLevel = 8;

TPdfError SetVersionName(CPdfDictionary& dictionary, std::string_view key, CPdfVersion version)
{
    CPdfAsciiStringBuffer name;
    PDF_TRY(version.Format(name));
    return dictionary.SetValueEx(key, CPdfName(name));
}

/// The direct dictionary under the key, which is added when there is none. Unexpected for another kind of value.
TPdfError FindOrAddDictionary(CPdfDictionary& parent, std::string_view key, CPdfDictionary*& child)
{
    if (!parent.Find(key)) {
        CPdfDictionaryPtr added;
        PDF_TRY(PdfCreate(added));
        PDF_TRY(parent.SetValueEx(key, added));
    }
    child = parent.Find(key)->Dictionary();
    return child ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError IsExtensionSufficient(const CPdfDictionary& extension, bool& isSufficient)
{
    CPdfName name;
    CPdfVersion baseVersion;
    PDF_TRY(extension.GetValueEx("BaseVersion", name));
    PDF_TRY(baseVersion.Parse(name));
    int32_t level = 0;
    if (baseVersion == kExtensionBaseVersion)
        PDF_TRY(extension.GetValueEx("ExtensionLevel", level));
    isSufficient = baseVersion > kExtensionBaseVersion || level >= kExtensionLevel;
    return TPdfError::None;
}

/// Deeper than any tree of pages that fits in a file.
constexpr int kMaxTreeDepth = 256;

bool HasType(const CPdfDictionary& dictionary, std::string_view type)
{
    return dictionary.GetValueOr("Type", CPdfName()) == type;
}

/// Some writers name a page as the page tree: its readers take the node above it as the root, and so does this one.
/// Null for any other catalog.
TPdfError FindRootAbovePage(CPdfDocumentBase& document, const CPdfDictionary& catalog, CPdfObjectIdentifier& root)
{
    root = {};
    CPdfObjectIdentifier id;
    CPdfDictionaryPtr node;
    if (Failed(catalog.GetValueEx("Pages", id)))
        return TPdfError::None;
    PDF_TRY(OnlyFatal(document.LoadDictionary(id, node)));
    if (!node || !HasType(*node, "Page"))
        return TPdfError::None;
    for (int depth = 0; depth < kMaxTreeDepth && Succeeded(node->GetValueEx("Parent", id)); ++depth) {
        CPdfDictionaryPtr parent;
        PDF_TRY(OnlyFatal(document.LoadDictionary(id, parent)));
        if (!parent || !HasType(*parent, "Pages"))
            break;
        root = id;
        node = std::move(parent);
    }
    return TPdfError::None;
}

}  // namespace

CPdfCatalog::CPdfCatalog(CPdfDocument& owner, CPdfObjectIdentifier id)
    : CPdfSerializable(owner.ObjectLock()), m_owner(owner), m_id(id)
{}

TPdfError CPdfCatalog::GetDictionary(CPdfDictionaryPtr& dictionary) const
{
    CPdfAutoReleasePtr<const CPdfDictionary> snapshot;
    PDF_TRY(GetDictionary(snapshot));
    return snapshot->Clone(dictionary);
}

TPdfError CPdfCatalog::GetDictionary(CPdfAutoReleasePtr<const CPdfDictionary>& dictionary) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    dictionary = m_dictionary;
    return dictionary ? TPdfError::None : TPdfError::AccessDenied;
}

template <typename Change>
TPdfError CPdfCatalog::Modify(Change change)
{
    return Edit([&](CPdfDictionary& catalog, bool& changed) {
        changed = true;
        return change(catalog);
    });
}

TPdfError CPdfCatalog::SetReference(std::string_view key, CPdfObjectIdentifier id)
{
    const CPdfAutoSyncLock lock(SyncLock());
    CPdfObjectIdentifier present;
    if (m_dictionary && Succeeded(m_dictionary->GetValueEx(key, present)) && present == id)
        return TPdfError::None;
    return Modify([&](CPdfDictionary& catalog) { return catalog.SetValueEx(key, id); });
}

TPdfError CPdfCatalog::SetVersion(CPdfVersion version)
{
    return Modify([&](CPdfDictionary& catalog) { return SetVersionName(catalog, "Version", version); });
}

/// Changes a copy, which replaces the dictionary only on success and leaves the readers of the old one in peace.
TPdfError CPdfCatalog::Edit(const std::function<TPdfError(CPdfDictionary& catalog, bool& changed)>& edit)
{
    const CPdfAutoSyncLock lock(SyncLock());
    CPdfDictionaryPtr copy;
    PDF_TRY(GetDictionary(copy));
    bool changed = false;
    PDF_TRY(edit(*copy, changed));
    if (!changed)
        return TPdfError::None;
    m_dictionary = std::move(copy);
    SetModified(true);
    return TPdfError::None;
}

TPdfError CPdfCatalog::EnsureExtensionLevel()
{
    return Modify([](CPdfDictionary& catalog) {
        CPdfDictionary* extensions = nullptr;
        PDF_TRY(FindOrAddDictionary(catalog, "Extensions", extensions));
        const bool isDeclared = extensions->Find("ADBE") != nullptr;
        CPdfDictionary* extension = nullptr;
        PDF_TRY(FindOrAddDictionary(*extensions, "ADBE", extension));

        bool isSufficient = false;
        if (isDeclared)
            PDF_TRY(IsExtensionSufficient(*extension, isSufficient));
        if (isSufficient)
            return TPdfError::None;
        PDF_TRY(SetVersionName(*extension, "BaseVersion", kExtensionBaseVersion));
        return extension->SetValueEx("ExtensionLevel", kExtensionLevel);
    });
}

TPdfError CPdfCatalog::Serialize(CPdfDocumentBase& document, CPdfDictionary*)
{
    if (!IsModified())
        return TPdfError::None;
    CPdfAutoReleasePtr<const CPdfDictionary> dictionary;
    PDF_TRY(GetDictionary(dictionary));
    m_isIdUnpushed = m_id.IsNull();
    if (!m_id.IsNull())
        return document.SetObject(m_id, *dictionary);
    PDF_TRY(document.AddObject(*dictionary, m_id));
    return document.SetRootId(m_id);
}

TPdfError CPdfCatalog::Reload(CPdfDocumentBase& document, const CPdfDictionary*, TDirection)
{
    CPdfDictionaryPtr loaded;
    const TPdfError error = m_id.IsNull() ? PdfCreate(loaded) : document.LoadDictionary(m_id, loaded);
    CPdfObjectIdentifier root;
    if (loaded)
        PDF_TRY(FindRootAbovePage(document, *loaded, root));
    if (!root.IsNull())
        PDF_TRY(loaded->SetValueEx("Pages", root));
    const CPdfAutoSyncLock lock(SyncLock());
    m_dictionary = std::move(loaded);
    if (!root.IsNull())
        SetModified(true);  // A save writes the tree as it was read.
    return error;
}
