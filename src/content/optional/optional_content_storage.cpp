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
constexpr std::string_view kTakenGroupsKey = "TakenGroups";

/// A copy of a dictionary entry to change, and the object that it came from; none for a direct entry.
struct TWorkingCopy {
    CPdfDictionaryPtr dictionary;
    CPdfObjectIdentifier id;

    TPdfError Load(CPdfDocumentBase& document, const CPdfDictionary& parent, std::string_view key)
    {
        // A reference is tried first, because the identifier that it yields decides in Store
        // whether an object is overwritten or added.
        if (Succeeded(parent.GetValueEx(key, id)))
            return document.LoadDictionary(id, dictionary);
        const CPdfDictionary* direct = nullptr;
        // The clone keeps changes away from the parent's own dictionary until the caller stores
        // them.
        return Succeeded(parent.GetValueEx(key, direct)) ? direct->Clone(dictionary) : TPdfError::Unexpected;
    }

    /// A direct entry becomes an object of its own.
    TPdfError Store(CPdfDocumentBase& document)
    {
        // Adding the object fills in `id`, which the caller then puts into the parent. Whether the
        // entry was direct must therefore be asked before this call.
        return id.IsNull() ? document.AddObject(*dictionary, id) : document.SetObject(id, *dictionary);
    }
};

}  // namespace

TPdfError CPdfOptionalContent::Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction)
{
    const CPdfAutoSyncLock lock(SyncLock());
    // What an earlier step left unreported must not be announced with this one.
    m_reloadedGroups.Clear();

    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    PDF_TRY(m_catalog->GetDictionary(catalog));
    CPdfResolver resolver(document);
    const CPdfDictionary* properties = nullptr;
    PDF_TRY(OnlyFatal(catalog->GetValueEx(kPropertiesKey, properties, resolver)));
    // Without properties the document has no layers, as after undoing those taken into a document that had none.
    m_isConfigurationReloaded = entry && (properties || m_configuration);
    if (!properties) {
        // With an entry, an undo or redo has led to a document without properties, so the groups
        // and the configuration go. Without one, what is in memory stays.
        if (entry)
            Clear();
        return TPdfError::None;
    }
    // Only an existing configuration can be updated in place. A step that brings the properties
    // back to a document without one falls through to a full load.
    if (entry && m_configuration)
        return ReloadRecorded(document, *properties, *entry, direction);

    Clear();
    const TPdfError error = Load(document, *properties);
    // Load may fail after it has read some groups. Clearing again makes sure that no groups remain
    // without a configuration, and an error that is not fatal then just means a document without
    // layers.
    if (Failed(error))
        Clear();
    return OnlyFatal(error);
}

TPdfError CPdfOptionalContent::Load(CPdfDocumentBase& document, const CPdfDictionary& properties)
{
    CPdfResolver resolver(document);
    const CPdfArray* groups = nullptr;
    PDF_TRY(properties.GetValueEx("OCGs", groups, resolver));
    // Entries that are no references are skipped, and an identifier listed twice merely replaces
    // its own group. The groups must be complete before the configuration is created, which is
    // given the map.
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
                                              const CPdfDictionary& entry, TDirection direction)
{
    PDF_TRY(OnlyFatal(PdfReadIdentifiers(entry, kModifiedGroupsKey, m_reloadedGroups)));
    // Each group is replaced by a new object, so whoever holds the old one has to ask GetGroup
    // again to see the name that was read.
    for (const CPdfObjectIdentifier id : m_reloadedGroups)
        PDF_TRY(ReloadGroup(document, id));
    m_isConfigurationReloaded = entry.GetValueOr(kConfigurationChangedKey, false);
    if (!m_isConfigurationReloaded)
        return TPdfError::None;

    CPdfResolver resolver(document);
    const CPdfDictionary* configuration = nullptr;
    PDF_TRY(properties.GetValueEx(kDefaultConfigurationKey, configuration, resolver));
    // The existing object is loaded again rather than replaced, because the groups hidden now are
    // not in the document and have to survive the step.
    PDF_TRY(m_configuration->Load(document, *configuration));
    return FollowTakenGroups(document, entry, *configuration, direction);
}

/// The groups that a step took in leave with its undo, and return with its redo, starting out as they did then; the
/// list that a user interface shows is read anew.
TPdfError CPdfOptionalContent::FollowTakenGroups(CPdfDocumentBase& document, const CPdfDictionary& entry,
                                                 const CPdfDictionary& configuration, TDirection direction)
{
    TIds taken;
    PDF_TRY(OnlyFatal(PdfReadIdentifiers(entry, kTakenGroupsKey, taken)));
    if (taken.IsEmpty())
        return TPdfError::None;
    // The groups must be back in the map before Restore, which is given that map.
    if (direction == TDirection::Forward) {
        for (const CPdfObjectIdentifier id : taken)
            PDF_TRY(ReloadGroup(document, id));
        PDF_TRY(m_configuration->Restore(m_groups, taken));
    } else {
        for (const CPdfObjectIdentifier id : taken) {
            // Someone may still hold the group after it leaves the map, and a change to it must no
            // longer be recorded here.
            if (const CPdfOptionalContentGroupPtr* group = m_groups.Find(id)) {
                (*group)->RemoveObserver(*this);
                m_groups.Remove(id);
            }
        }
        m_configuration->Forget(taken);
    }
    // This comes last because the tree leaves out whatever is not in the map: groups that have
    // returned must already be there, and those that left must be gone.
    return m_configuration->LoadOrder(document, m_groups, configuration);
}

TPdfError CPdfOptionalContent::ReloadGroup(CPdfDocumentBase& document, CPdfObjectIdentifier id)
{
    CPdfOptionalContentGroupPtr group;
    // An object that is no group leaves `group` null without an error, and a group already held
    // under this identifier then stays.
    PDF_TRY(OnlyFatal(CPdfOptionalContentGroup::Create(document, id, group)));
    if (!group)
        return TPdfError::None;
    // The new group is observed before the old one is let go, so a failure here leaves the old one
    // in the map and still observed.
    PDF_TRY(group->AddObserver(*this));
    // Otherwise an edit of the replaced object would mark the identifier as modified, and the next
    // push would write the name of the new one.
    if (const CPdfOptionalContentGroupPtr* old = m_groups.Find(id))
        (*old)->RemoveObserver(*this);
    return m_groups.SetEx(id, std::move(group));
}

/// An observer may remove itself or others while it is called.
template <typename Call>
void CPdfOptionalContent::NotifyObservers(Call call)
{
    // Finds the observer with the next higher address, starting from null. No iterator is kept
    // across a call, and `previous` is only compared, so it may be gone already. With observers A,
    // B and C in that order, if A removes B while it is called, the search from A finds C.
    const auto after = [this](IObserver* previous) -> IObserver* {
        const CPdfAutoSyncLock lock(SyncLock());
        const auto next = m_observers.UpperBound(previous);
        return next == m_observers.end() ? nullptr : *next;
    };
    // The lock is held only while searching, not during the call, so an observer is free to call
    // back into this object.
    for (IObserver* observer = after(nullptr); observer; observer = after(observer))
        call(*observer);
}

TPdfError CPdfOptionalContent::NotifyStateChanged(CPdfDocumentBase&, const CPdfDictionary*, TDirection)
{
    // Both records are emptied before the observers run, so a second notification without a new
    // Reload reports nothing.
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
    // SerializeGroups has emptied the modified groups by now, so a mere change of name does not
    // make IsModified true here and the configuration is not rewritten.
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
        // Only the name is set; the group's other entries are written back as they were loaded.
        PDF_TRY(dictionary->SetValueEx("Name", group->Name()));
        PDF_TRY(document.SetObject(id, *dictionary));
    }
    // Emptied only after the whole loop has succeeded, so a push that fails part way writes all of
    // these groups again next time.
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
    const TPdfError propertiesError = properties.Load(document, *catalog, kPropertiesKey);
    if (Failed(propertiesError)) {
        PDF_TRY(OnlyFatal(propertiesError));
        PDF_TRY(PdfCreate(properties.dictionary));
        // A reference whose object could not be loaded leaves its identifier behind. Null makes
        // Store add a new object instead of writing to that one.
        properties.id = {};
    }
    if (const TPdfError error = configuration.Load(document, *properties.dictionary, kDefaultConfigurationKey);
        Failed(error)) {
        PDF_TRY(OnlyFatal(error));
        PDF_TRY(PdfCreate(configuration.dictionary));
    }
    // Both answers are needed after the state behind them has changed: Store fills in the
    // identifier, and the groups taken in are cleared below.
    const bool wasDirect = configuration.id.IsNull();
    const bool listsGroups = !m_takenGroups.IsEmpty();

    PDF_TRY(m_configuration->WriteTo(*configuration.dictionary));
    if (listsGroups) {
        // The Order has to be in the copy before the configuration is stored. Failed properties
        // mean that the document had no layers, which allows a new Order.
        PDF_TRY(ListTakenGroupsInOrder(document, *configuration.dictionary, Failed(propertiesError)));
        PDF_TRY(PdfWriteIdentifiers(entry, kTakenGroupsKey, m_takenGroups));
    }
    // Recorded before the first object is stored, so that an undo reads the configuration again
    // even if a later write fails.
    PDF_TRY(entry.SetValueEx(kConfigurationChangedKey, true));
    PDF_TRY(configuration.Store(document));
    // A configuration that already is an object of its own, with no groups to list, has been
    // stored in place, and the properties and the catalog need no change. Otherwise the writes go
    // from the inside out, because each parent needs the identifier below it: a direct D that is
    // added as object 12 becomes a reference to 12 in the properties, which are stored before the
    // catalog refers to them.
    if (wasDirect || listsGroups) {
        PDF_TRY(ListTakenGroups(document, *properties.dictionary));
        PDF_TRY(properties.dictionary->SetValueEx(kDefaultConfigurationKey, configuration.id));
        PDF_TRY(properties.Store(document));
        PDF_TRY(m_catalog->SetReference(kPropertiesKey, properties.id));
    }
    // Reached only when all writes have succeeded; after a failure the groups remain waiting for
    // the next push.
    m_takenGroups.Clear();
    m_configuration->MarkAsStored();
    // The tree is read again from what was just written, so GetOrder shows the new groups without
    // a reload.
    return listsGroups ? m_configuration->LoadOrder(document, m_groups, *configuration.dictionary) : TPdfError::None;
}

/// Appends the groups taken in to OCGs, which becomes a direct array.
TPdfError CPdfOptionalContent::ListTakenGroups(CPdfDocumentBase& document, CPdfDictionary& properties) const
{
    CPdfResolver resolver(document);
    const CPdfArray* listed = nullptr;
    CPdfArrayPtr groups;
    const TPdfError error = properties.GetValueEx("OCGs", listed, resolver);
    PDF_TRY(OnlyFatal(error));
    // A missing or malformed list starts out empty. With 4 and 5 listed and 9 taken in, the result
    // is 4, 5, 9.
    PDF_TRY(Succeeded(error) ? listed->Clone(groups) : PdfCreate(groups));
    for (const CPdfObjectIdentifier id : m_takenGroups)
        PDF_TRY(groups->AddValueEx(id));
    return properties.SetValueEx("OCGs", groups);
}

/// Appends the groups taken in to the configuration's Order, where a user interface lists them. A document that had no
/// layers gets an Order of them alone; one whose layers are listed nowhere keeps them so.
TPdfError CPdfOptionalContent::ListTakenGroupsInOrder(CPdfDocumentBase& document, CPdfDictionary& configuration,
                                                      bool isNew) const
{
    CPdfResolver resolver(document);
    const CPdfArray* listed = nullptr;
    const TPdfError error = configuration.GetValueEx("Order", listed, resolver);
    PDF_TRY(OnlyFatal(error));
    if (Failed(error) && !isNew)
        return TPdfError::None;
    CPdfArrayPtr order;
    PDF_TRY(listed ? listed->Clone(order) : PdfCreate(order));
    for (const CPdfObjectIdentifier id : m_takenGroups)
        PDF_TRY(order->AddValueEx(id));
    CPdfObjectIdentifier id;
    // An Order in an object of its own is overwritten there, so the configuration's reference to
    // it stays valid; only a direct or new one goes into the dictionary.
    if (Succeeded(configuration.GetValueEx("Order", id)))
        return document.SetObject(id, *order);
    return configuration.SetValueEx("Order", order);
}
