// Reading the layers from the document, writing their edits back, and following undo and redo.

#include "content/optional/optional_content.h"
#include "document/document_base.h"
#include "navigation/catalog.h"
#include "save/identifier_sets.h"

namespace {

constexpr std::string_view kPropertiesKey = "OCProperties";
constexpr std::string_view kDefaultConfigurationKey = "D";

// The record of a recovery state.
constexpr std::string_view kModifiedGroupsKey = "ModifiedGroups";
constexpr std::string_view kConfigurationChangedKey = "ConfigurationChanged";

/// A copy of a dictionary entry to change, and the object that it came from; none for a direct entry.
struct TWorkingCopy {
    CPdfDictionaryPtr dictionary;
    CPdfObjectIdentifier id;

    TPdfError Load(CPdfDocumentBase& document, const CPdfDictionary& parent, std::string_view key)
    {
        if (Succeeded(parent.GetValueEx(key, id)))
            return document.LoadDictionary(id, dictionary);
        const CPdfDictionary* direct = nullptr;
        return Succeeded(parent.GetValueEx(key, direct)) ? direct->Clone(dictionary) : TPdfError::Unexpected;
    }

    /// A direct entry becomes an object of its own.
    TPdfError Store(CPdfDocumentBase& document)
    {
        return id.IsNull() ? document.AddObject(*dictionary, id) : document.SetObject(id, *dictionary);
    }
};

}  // namespace

TPdfError CPdfOptionalContent::Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection)
{
    const CPdfAutoSyncLock lock(SyncLock());
    m_reloadedGroups.Clear();
    m_isConfigurationReloaded = false;

    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    PDF_TRY(m_catalog->GetDictionary(catalog));
    CPdfResolver resolver(document);
    const CPdfDictionary* properties = nullptr;
    PDF_TRY(OnlyFatal(catalog->GetValueEx(kPropertiesKey, properties, resolver)));
    if (!properties)
        return TPdfError::None;
    if (entry)
        return ReloadRecorded(document, *properties, *entry);

    Clear();
    const TPdfError error = Load(document, *properties);
    if (Failed(error))
        Clear();
    return OnlyFatal(error);
}

TPdfError CPdfOptionalContent::Load(CPdfDocumentBase& document, const CPdfDictionary& properties)
{
    CPdfResolver resolver(document);
    const CPdfArray* groups = nullptr;
    PDF_TRY(properties.GetValueEx("OCGs", groups, resolver));
    for (size_t i = 0; i < groups->Size(); ++i) {
        CPdfObjectIdentifier id;
        if (Succeeded(groups->GetValueEx(i, id)))
            PDF_TRY(ReloadGroup(document, id));
    }

    const CPdfDictionary* configuration = nullptr;
    PDF_TRY(properties.GetValueEx(kDefaultConfigurationKey, configuration, resolver));
    return CPdfOptionalContentConfiguration::Create(document, m_groups, *configuration, m_configuration);
}

TPdfError CPdfOptionalContent::ReloadRecorded(CPdfDocumentBase& document, const CPdfDictionary& properties,
                                              const CPdfDictionary& entry)
{
    PDF_TRY(OnlyFatal(PdfReadIdentifiers(entry, kModifiedGroupsKey, m_reloadedGroups)));
    for (const CPdfObjectIdentifier id : m_reloadedGroups)
        PDF_TRY(ReloadGroup(document, id));
    if (!m_configuration || !entry.GetValueOr(kConfigurationChangedKey, false))
        return TPdfError::None;

    CPdfResolver resolver(document);
    const CPdfDictionary* configuration = nullptr;
    PDF_TRY(properties.GetValueEx(kDefaultConfigurationKey, configuration, resolver));
    PDF_TRY(m_configuration->Load(document, *configuration));
    m_isConfigurationReloaded = true;
    return TPdfError::None;
}

TPdfError CPdfOptionalContent::ReloadGroup(CPdfDocumentBase& document, CPdfObjectIdentifier id)
{
    CPdfOptionalContentGroupPtr group;
    PDF_TRY(OnlyFatal(CPdfOptionalContentGroup::Create(document, id, group)));
    if (!group)
        return TPdfError::None;
    PDF_TRY(group->AddObserver(*this));
    if (const CPdfOptionalContentGroupPtr* old = m_groups.Find(id))
        (*old)->RemoveObserver(*this);
    return m_groups.SetEx(id, std::move(group));
}

/// An observer may remove itself or others while it is called.
template <typename Call>
void CPdfOptionalContent::NotifyObservers(Call call)
{
    const auto after = [this](IObserver* previous) -> IObserver* {
        const CPdfAutoSyncLock lock(SyncLock());
        const auto next = m_observers.UpperBound(previous);
        return next == m_observers.end() ? nullptr : *next;
    };
    for (IObserver* observer = after(nullptr); observer; observer = after(observer))
        call(*observer);
}

TPdfError CPdfOptionalContent::NotifyStateChanged(CPdfDocumentBase&, const CPdfDictionary*, TDirection)
{
    const TIds groups = std::exchange(m_reloadedGroups, {});
    const bool isConfigurationReloaded = std::exchange(m_isConfigurationReloaded, false);
    for (const CPdfObjectIdentifier id : groups)
        NotifyObservers([id](IObserver& observer) { observer.OnOCGroupChanged(id); });
    if (isConfigurationReloaded)
        NotifyObservers([](IObserver& observer) { observer.OnConfigurationChanged(); });
    return TPdfError::None;
}

TPdfError CPdfOptionalContent::Serialize(CPdfDocumentBase& document, CPdfDictionary* entry)
{
    if (!entry)
        return TPdfError::InvalidArgument;
    PDF_TRY(SerializeGroups(document, *entry));
    return m_configuration && IsModified() ? SerializeConfiguration(document, *entry) : TPdfError::None;
}

TPdfError CPdfOptionalContent::SerializeGroups(CPdfDocumentBase& document, CPdfDictionary& entry)
{
    // Recorded first and beside those of a push that failed, so that an undo reads whatever may have been written.
    TIds recorded;
    PDF_TRY(PdfReadIdentifiers(entry, kModifiedGroupsKey, recorded));
    PDF_TRY(PdfInsertIdentifiers(recorded, m_modifiedGroups));
    PDF_TRY(PdfWriteIdentifiers(entry, kModifiedGroupsKey, recorded));

    for (const CPdfObjectIdentifier id : m_modifiedGroups) {
        CPdfOptionalContentGroupPtr group;
        CPdfDictionaryPtr dictionary;
        PDF_TRY(GetGroup(id, group));
        PDF_TRY(document.LoadDictionary(id, dictionary));
        PDF_TRY(dictionary->SetValueEx("Name", group->Name()));
        PDF_TRY(document.SetObject(id, *dictionary));
    }
    m_modifiedGroups.Clear();
    return TPdfError::None;
}

TPdfError CPdfOptionalContent::SerializeConfiguration(CPdfDocumentBase& document, CPdfDictionary& entry)
{
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    TWorkingCopy properties;
    TWorkingCopy configuration;
    PDF_TRY(m_catalog->GetDictionary(catalog));
    // Only groups taken into a document without layers make it a configuration without properties.
    if (const TPdfError error = properties.Load(document, *catalog, kPropertiesKey); Failed(error)) {
        PDF_TRY(OnlyFatal(error));
        PDF_TRY(PdfCreate(properties.dictionary));
        properties.id = {};
    }
    if (const TPdfError error = configuration.Load(document, *properties.dictionary, kDefaultConfigurationKey);
        Failed(error)) {
        PDF_TRY(OnlyFatal(error));
        PDF_TRY(PdfCreate(configuration.dictionary));
    }
    const bool wasDirect = configuration.id.IsNull();
    const bool listsGroups = !m_takenGroups.IsEmpty();

    PDF_TRY(m_configuration->WriteTo(*configuration.dictionary));
    PDF_TRY(entry.SetValueEx(kConfigurationChangedKey, true));
    PDF_TRY(configuration.Store(document));
    if (wasDirect || listsGroups) {
        PDF_TRY(ListTakenGroups(document, *properties.dictionary));
        PDF_TRY(properties.dictionary->SetValueEx(kDefaultConfigurationKey, configuration.id));
        PDF_TRY(properties.Store(document));
        PDF_TRY(m_catalog->SetReference(kPropertiesKey, properties.id));
    }
    m_takenGroups.Clear();
    m_configuration->MarkAsStored();
    return TPdfError::None;
}

/// Appends the groups taken in to OCGs, which becomes a direct array.
TPdfError CPdfOptionalContent::ListTakenGroups(CPdfDocumentBase& document, CPdfDictionary& properties) const
{
    CPdfResolver resolver(document);
    const CPdfArray* listed = nullptr;
    CPdfArrayPtr groups;
    const TPdfError error = properties.GetValueEx("OCGs", listed, resolver);
    PDF_TRY(OnlyFatal(error));
    PDF_TRY(Succeeded(error) ? listed->Clone(groups) : PdfCreate(groups));
    for (const CPdfObjectIdentifier id : m_takenGroups)
        PDF_TRY(groups->AddValueEx(id));
    return properties.SetValueEx("OCGs", groups);
}
