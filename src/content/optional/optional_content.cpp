// Questions about the layers, and changes to them.

#include "content/optional/optional_content.h"

#include "navigation/catalog.h"
#include "save/page_modifications.h"

namespace {

constexpr std::string_view kEdit = "a change of the layers";

}  // namespace

CPdfOptionalContent::CPdfOptionalContent(CPdfCatalog& catalog, CPdfPageModificationsDispatcher& dispatcher,
                                         IPdfSyncLock* objectLock)
    : CPdfSerializable(objectLock), m_catalog(PdfRetain(&catalog)), m_dispatcher(PdfRetain(&dispatcher))
{}

CPdfOptionalContent::~CPdfOptionalContent()
{
    // Groups handed out by GetGroup can outlive this object, so each has to drop it as an observer
    // before it goes.
    Clear();
}

void CPdfOptionalContent::Clear()
{
    // No lock is taken here, so a caller that shares the object with other threads must hold it,
    // as Reload does.
    for (const auto& [id, group] : m_groups)
        group->RemoveObserver(*this);
    m_groups.Clear();
    m_modifiedGroups.Clear();
    m_configuration = nullptr;
}

TPdfError CPdfOptionalContent::AddObserver(IObserver& observer)
{
    const CPdfAutoSyncLock lock(SyncLock());
    return m_observers.Insert(&observer);
}

void CPdfOptionalContent::RemoveObserver(IObserver& observer)
{
    const CPdfAutoSyncLock lock(SyncLock());
    m_observers.Remove(&observer);
}

bool CPdfOptionalContent::HasActiveConfiguration() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return m_configuration != nullptr;
}

TPdfError CPdfOptionalContent::GetGroup(CPdfObjectIdentifier id, CPdfOptionalContentGroupPtr& group) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    const CPdfOptionalContentGroupPtr* found = m_groups.Find(id);
    if (!found)
        return TPdfError::NotFound;
    group = *found;
    return TPdfError::None;
}

CPdfOCGTreePtr CPdfOptionalContent::GetOrder() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return m_configuration ? m_configuration->Order() : CPdfOCGTreePtr();
}

TPdfError CPdfOptionalContent::GetHiddenGroups(TIds& ids) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return m_configuration ? ids.CopyFrom(m_configuration->HiddenGroups()) : TPdfError::None;
}

bool CPdfOptionalContent::IsVisibleGroup(CPdfObjectIdentifier id) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    // Only the hidden set is asked, so an identifier that belongs to no group counts as visible.
    return !m_configuration || !m_configuration->HiddenGroups().Contains(id);
}

bool CPdfOptionalContent::IsEnabled(CPdfObjectIdentifier id) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    // Without a configuration this is false, although IsVisibleGroup answers true: everything
    // shows, and nothing can be toggled.
    return m_configuration && m_configuration->IsGroupEnabled(m_groups, id);
}

/// Runs a change under the lock, and tells the pages of the groups that it collected once the lock is free.
template <typename Change>
TPdfError CPdfOptionalContent::ChangeVisibility(Change change)
{
    TIds changed;
    // The lock lives only as long as this statement, so it is free again before the dispatcher is
    // called. A change that fails returns from here and the pages are not told; without a
    // configuration the change does not run and the set stays empty.
    if (const CPdfAutoSyncLock lock(SyncLock()); m_configuration)
        PDF_TRY(change(changed));
    return changed.IsEmpty() ? TPdfError::None : m_dispatcher->NotifyOptionalContentChanged(changed);
}

TPdfError CPdfOptionalContent::Toggle(CPdfObjectIdentifier id)
{
    return ChangeVisibility([&](TIds& changed) { return m_configuration->Toggle(m_groups, id, changed); });
}

TPdfError CPdfOptionalContent::Reset()
{
    return ChangeVisibility([this](TIds& changed) {
        // The old hidden set must be copied before the initial state replaces it. What is left in
        // `changed` at the end are the groups hidden either before or after, but not both: with 1
        // and 2 hidden before and 2 and 3 after, it starts as 1 and 2, loses 2, gains 3, and the
        // pages hear of 1 and 3.
        PDF_TRY(changed.CopyFrom(m_configuration->HiddenGroups()));
        PDF_TRY(m_configuration->ApplyInitialState(m_groups));
        for (const CPdfObjectIdentifier id : m_configuration->HiddenGroups()) {
            if (!changed.Remove(id))
                PDF_TRY(changed.Insert(id));
        }
        return TPdfError::None;
    });
}

bool CPdfOptionalContent::IsLocked(CPdfObjectIdentifier id) const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return m_configuration && m_configuration->IsLocked(id);
}

TPdfError CPdfOptionalContent::SetLocked(CPdfObjectIdentifier id, bool isLocked)
{
    // Asked before anything is touched, so a refusal leaves the configuration as it was.
    PDF_TRY(CheckSaveKeeps(kEdit));
    const CPdfAutoSyncLock lock(SyncLock());
    return m_configuration ? m_configuration->SetLocked(id, isLocked) : TPdfError::Unexpected;
}

auto CPdfOptionalContent::InitialState(CPdfObjectIdentifier id) const -> TState
{
    const CPdfAutoSyncLock lock(SyncLock());
    return m_configuration ? m_configuration->InitialState(id) : TState::On;
}

TPdfError CPdfOptionalContent::SetInitialState(CPdfObjectIdentifier id, TState state)
{
    PDF_TRY(CheckSaveKeeps(kEdit));
    const CPdfAutoSyncLock lock(SyncLock());
    return m_configuration ? m_configuration->SetInitialState(id, state) : TPdfError::Unexpected;
}

TPdfError CPdfOptionalContent::TakeInGroups(CPdfDocumentBase& document,
                                            const CPdfMap<CPdfObjectIdentifier, TState>& groups)
{
    PDF_TRY(CheckSaveKeeps(kEdit));
    const CPdfAutoSyncLock lock(SyncLock());
    for (const auto& [id, state] : groups) {
        // A known group keeps its state, even when the map gives another one for it.
        if (m_groups.Find(id))
            continue;
        PDF_TRY(ReloadGroup(document, id));
        // ReloadGroup also succeeds for an object that is no group and then adds nothing, so only
        // a second lookup tells whether there is a group to take in.
        if (!m_groups.Find(id))
            continue;
        // An empty dictionary serves as the configuration of a document without layers. It is made
        // only once a real group has been found, so a call that brings none leaves the document
        // without a configuration.
        if (!m_configuration) {
            CPdfDictionaryPtr none;
            PDF_TRY(PdfCreate(none));
            PDF_TRY(CPdfOptionalContentConfiguration::Create(document, m_groups, *none, m_configuration));
        }
        PDF_TRY(m_takenGroups.Insert(id));
        PDF_TRY(m_configuration->TakeIn(id, state));
    }
    return TPdfError::None;
}

TPdfError CPdfOptionalContent::OnGroupChanged(CPdfOptionalContentGroup& group)
{
    PDF_TRY(CheckSaveKeeps(kEdit));
    // This is a set, so a group that changes several times before a push is written once.
    return m_modifiedGroups.Insert(group.Id());
}

bool CPdfOptionalContent::IsModified() const
{
    const CPdfAutoSyncLock lock(SyncLock());
    return !m_modifiedGroups.IsEmpty() || (m_configuration && m_configuration->IsModified()) ||
           CPdfSerializable::IsModified();
}
