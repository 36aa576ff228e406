#pragma once

#include "content/optional/configuration.h"
#include "core/objects/serializable.h"

class CPdfCatalog;
class CPdfPageModificationsDispatcher;

/// A document's layers: the groups of the catalog's OCProperties, and the default configuration.
///
/// Names, locks and initial states are edits, written at the next push. Which groups are hidden now is not: it is never
/// saved, and survives undo and redo. A document whose properties are missing or malformed has no groups and no
/// configuration, and shows everything. Safe to use from several threads.
class CPdfOptionalContent final : public CPdfSerializable, private CPdfOptionalContentGroup::IObserver {
public:
    using TIds = CPdfOptionalContentConfiguration::TIds;
    using TState = CPdfOptionalContentConfiguration::TState;

    /// Hears what an undo or redo has read anew, on that thread and outside the object lock. Edits are not reported.
    class IObserver {
    public:
        virtual void OnOCGroupChanged(CPdfObjectIdentifier id) = 0;
        virtual void OnConfigurationChanged() = 0;

    protected:
        ~IObserver() = default;
    };

    CPdfOptionalContent(CPdfCatalog& catalog, CPdfPageModificationsDispatcher& dispatcher, IPdfSyncLock* objectLock);
    ~CPdfOptionalContent() override;

    /// Whether the value of an OC entry (null, a group or a membership dictionary) hides what it is attached to.
    /// Whatever is malformed hides nothing, and visibility expressions are not evaluated.
    static bool IsHiddenOptionalContent(CPdfDocumentBase& document, const TIds& hidden, const CPdfObject* value);
    static bool IsHiddenByMembership(CPdfDocumentBase& document, const TIds& hidden, const CPdfDictionary& dictionary);

    /// Observers are not owned.
    TPdfError AddObserver(IObserver& observer);
    void RemoveObserver(IObserver& observer);

    bool HasActiveConfiguration() const;

    /// NotFound for a group that is not listed, or is malformed.
    TPdfError GetGroup(CPdfObjectIdentifier id, CPdfOptionalContentGroupPtr& group) const;

    /// Null when the document gives none.
    CPdfOCGTreePtr GetOrder() const;

    /// Leaves the set alone when there is no configuration.
    TPdfError GetHiddenGroups(TIds& ids) const;
    bool IsVisibleGroup(CPdfObjectIdentifier id) const;
    bool IsEnabled(CPdfObjectIdentifier id) const;

    /// Show or hide one enabled group, and return all to their initial state. Both tell the pages, and ignore locks.
    TPdfError Toggle(CPdfObjectIdentifier id);
    TPdfError Reset();

    /// A lock is only advice to the user interface. The setters answer Unexpected without a configuration, and
    /// InvalidArgument for the null identifier.
    bool IsLocked(CPdfObjectIdentifier id) const;
    TPdfError SetLocked(CPdfObjectIdentifier id, bool isLocked);
    TState InitialState(CPdfObjectIdentifier id) const;
    TPdfError SetInitialState(CPdfObjectIdentifier id, TState state);

    /// Groups that were copied into the document, such as those of an imported page, each with the state that it
    /// starts in, which it shows now. A group that the document knows, and an object that is no group, are left as
    /// they are. The groups join the properties, and the end of the list that a user interface shows, at the next
    /// push; a document without layers gets them then. Undoing that push takes them out again.
    TPdfError TakeInGroups(CPdfDocumentBase& document, const CPdfMap<CPdfObjectIdentifier, TState>& groups);

    bool IsModified() const override;
    std::string_view PrivateDataName() const override { return "__OptionalContent"; }
    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override;
    TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction) override;
    TPdfError NotifyStateChanged(CPdfDocumentBase& document, const CPdfDictionary* entry,
                                 TDirection direction) override;

private:
    TPdfError OnGroupChanged(CPdfOptionalContentGroup& group) override;

    template <typename Change>
    TPdfError ChangeVisibility(Change change);
    template <typename Call>
    void NotifyObservers(Call call);

    TPdfError Load(CPdfDocumentBase& document, const CPdfDictionary& properties);
    TPdfError ReloadRecorded(CPdfDocumentBase& document, const CPdfDictionary& properties, const CPdfDictionary& entry,
                             TDirection direction);
    TPdfError FollowTakenGroups(CPdfDocumentBase& document, const CPdfDictionary& entry,
                                const CPdfDictionary& configuration, TDirection direction);
    TPdfError ReloadGroup(CPdfDocumentBase& document, CPdfObjectIdentifier id);
    void Clear();

    TPdfError SerializeGroups(CPdfDocumentBase& document, CPdfDictionary& entry);
    TPdfError SerializeConfiguration(CPdfDocumentBase& document, CPdfDictionary& entry);
    TPdfError ListTakenGroups(CPdfDocumentBase& document, CPdfDictionary& properties) const;
    TPdfError ListTakenGroupsInOrder(CPdfDocumentBase& document, CPdfDictionary& configuration, bool isNew) const;

    const CPdfAutoReleasePtr<CPdfCatalog> m_catalog;
    const CPdfAutoReleasePtr<CPdfPageModificationsDispatcher> m_dispatcher;
    std::unique_ptr<CPdfOptionalContentConfiguration> m_configuration;
    CPdfOptionalContentGroupMap m_groups;
    TIds m_modifiedGroups;
    TIds m_takenGroups;  ///< Not yet listed in the properties.
    CPdfSet<IObserver*> m_observers;

    /// What the last undo or redo read, until the observers have been told.
    TIds m_reloadedGroups;
    bool m_isConfigurationReloaded = false;
};
