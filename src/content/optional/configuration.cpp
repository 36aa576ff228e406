/*
 * Reads, edits and writes the settings that decide which layers start out hidden, and keeps the
 * set of those hidden now. Create loads the settings and the order tree first and then derives the
 * hidden set from them, since that step needs the base state, the ON and OFF lists and the
 * intents. Afterwards the two sides change separately: Toggle, Forget and Restore touch only the
 * hidden set, while SetInitialState and SetLocked edit only the lists. TakeIn does both. List
 * edits go through SetListed, which marks the configuration as modified until its owner calls
 * MarkAsStored.
 */
#include "content/optional/configuration.h"

#include "save/identifier_sets.h"

namespace {

using TIds = CPdfOptionalContentConfiguration::TIds;

TPdfError AddReferences(const CPdfArray& array, TIds& ids)
{
    for (size_t i = 0; i < array.Size(); ++i) {
        CPdfObjectIdentifier id;
        // Elements that are not references are skipped, and a group listed twice counts once.
        if (Succeeded(array.GetValueEx(i, id)))
            PDF_TRY(ids.Insert(id));
    }
    return TPdfError::None;
}

TPdfError LoadList(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver& resolver, TIds& ids)
{
    // Clearing first means that a key which is absent or holds no array gives an empty set, not
    // the one of an earlier load.
    ids.Clear();
    const CPdfArray* array = nullptr;
    PDF_TRY(OnlyFatal(dictionary.GetValueEx(key, array, resolver)));
    return array ? AddReferences(*array, ids) : TPdfError::None;
}

TPdfError WriteList(CPdfDictionary& dictionary, std::string_view key, const TIds& ids)
{
    CPdfArrayPtr references;
    PDF_TRY(PdfCreateReferences(ids, references));
    return dictionary.SetValueEx(key, references);
}

}  // namespace

TPdfError CPdfOptionalContentConfiguration::Create(CPdfDocumentBase& document,
                                                   const CPdfOptionalContentGroupMap& groups,
                                                   const CPdfDictionary& dictionary,
                                                   std::unique_ptr<CPdfOptionalContentConfiguration>& result)
{
    // The object is built aside and handed over at the end, so a failure leaves the caller's
    // result untouched.
    std::unique_ptr<CPdfOptionalContentConfiguration> configuration;
    PDF_TRY(PdfCreate(configuration));
    PDF_TRY(configuration->Load(document, dictionary));
    PDF_TRY(configuration->LoadOrder(document, groups, dictionary));
    PDF_TRY(configuration->ApplyInitialState(groups));
    result = std::move(configuration);
    return TPdfError::None;
}

TPdfError CPdfOptionalContentConfiguration::Load(CPdfDocumentBase& document, const CPdfDictionary& dictionary)
{
    CPdfResolver resolver(document);
    PDF_TRY(LoadBaseState(dictionary, resolver));
    PDF_TRY(LoadList(dictionary, "ON", resolver, m_on));
    PDF_TRY(LoadList(dictionary, "OFF", resolver, m_off));
    PDF_TRY(LoadRadioButtonGroups(dictionary, resolver));
    PDF_TRY(LoadLocked(dictionary, resolver));
    return m_intents.Load(dictionary, resolver);
}

TPdfError CPdfOptionalContentConfiguration::LoadOrder(CPdfDocumentBase& document,
                                                      const CPdfOptionalContentGroupMap& groups,
                                                      const CPdfDictionary& dictionary)
{
    CPdfOCGTreePtr order;
    if (const CPdfObject* entry = dictionary.Find("Order"))
        PDF_TRY(CPdfOCGTree::Create(document, groups, *entry, order));
    // Reached only when the tree was built or there is no Order. A failure above keeps the old
    // tree; a missing entry replaces it with null.
    m_order = std::move(order);
    return TPdfError::None;
}

TPdfError CPdfOptionalContentConfiguration::LoadBaseState(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    CPdfName name;
    PDF_TRY(AllowMissing(dictionary.GetValueEx("BaseState", name, resolver)));
    // A missing entry leaves the name empty and so means On, as does a name that is not known
    // here.
    m_baseState = name == "OFF" ? TState::Off : name == "Unchanged" ? TState::Unchanged : TState::On;
    return TPdfError::None;
}

TPdfError CPdfOptionalContentConfiguration::LoadRadioButtonGroups(const CPdfDictionary& dictionary,
                                                                  CPdfResolver& resolver)
{
    m_radioButtonGroups.Clear();
    const CPdfArray* lists = nullptr;
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("RBGroups", lists, resolver)));
    for (size_t i = 0; lists && i < lists->Size(); ++i) {
        const CPdfArray* list = nullptr;
        // An element that is no array fails the load, whereas an RBGroups entry that is itself no
        // array is treated as absent.
        PDF_TRY(lists->GetValueEx(i, list, resolver));
        TIds members;
        PDF_TRY(AddReferences(*list, members));
        // A group with one member excludes nothing and is dropped. That includes a list that names
        // the same group twice, since the set holds it once.
        if (members.Size() > 1)
            PDF_TRY(m_radioButtonGroups.Add(std::move(members)));
    }
    return TPdfError::None;
}

TPdfError CPdfOptionalContentConfiguration::LoadLocked(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    m_locked.Clear();
    const CPdfArray* list = nullptr;
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("Locked", list, resolver)));
    return list ? PdfReadReferences(*list, m_locked) : TPdfError::None;
}

// The base state, the intents and the order are not written, and the modified mark stays set until
// the owner calls MarkAsStored.
TPdfError CPdfOptionalContentConfiguration::WriteTo(CPdfDictionary& dictionary) const
{
    PDF_TRY(WriteList(dictionary, "Locked", m_locked));
    PDF_TRY(WriteList(dictionary, "ON", m_on));
    PDF_TRY(WriteList(dictionary, "OFF", m_off));
    // Without a radio-button group of two or more members, the entry already in the dictionary is
    // left as it stands.
    if (m_radioButtonGroups.IsEmpty())
        return TPdfError::None;

    CPdfArrayPtr lists;
    PDF_TRY(PdfCreate(lists));
    for (const TIds& members : m_radioButtonGroups) {
        CPdfArrayPtr list;
        PDF_TRY(PdfCreateReferences(members, list));
        PDF_TRY(lists->AddValueEx(list));
    }
    return dictionary.SetValueEx("RBGroups", lists);
}

bool CPdfOptionalContentConfiguration::IsGroupEnabled(const CPdfOptionalContentGroupMap& groups,
                                                      CPdfObjectIdentifier id) const
{
    const CPdfOptionalContentGroupPtr* group = groups.Find(id);
    return group && m_intents.Cover((*group)->Intents());
}

TPdfError CPdfOptionalContentConfiguration::ApplyInitialState(const CPdfOptionalContentGroupMap& groups)
{
    // The new set is filled aside, so a failed insertion leaves the current visibility whole. Only
    // known groups enter it, and those whose initial state is Unchanged count as shown.
    TIds hidden;
    for (const auto& [id, group] : groups) {
        if (InitialState(id) == TState::Off && m_intents.Cover(group->Intents()))
            PDF_TRY(hidden.Insert(id));
    }
    m_hidden = std::move(hidden);
    return TPdfError::None;
}

// With A and B in one radio-button group and A hidden, toggling A takes it out of the hidden set
// and puts B in, and `changed` holds both. Toggling A once more hides it but does not bring B
// back. A group that is not enabled is left alone without an error.
TPdfError CPdfOptionalContentConfiguration::Toggle(const CPdfOptionalContentGroupMap& groups, CPdfObjectIdentifier id,
                                                   TIds& changed)
{
    if (!IsGroupEnabled(groups, id))
        return TPdfError::None;
    PDF_TRY(changed.Insert(id));
    const bool wasHidden = m_hidden.Remove(id);
    return wasHidden ? HideAlternativesTo(id, changed) : m_hidden.Insert(id);
}

TPdfError CPdfOptionalContentConfiguration::HideAlternativesTo(CPdfObjectIdentifier id, TIds& changed)
{
    for (const TIds& members : m_radioButtonGroups) {
        if (!members.Contains(id))
            continue;
        // All members are reported, including those that were hidden before.
        PDF_TRY(PdfInsertIdentifiers(changed, members));
        PDF_TRY(PdfInsertIdentifiers(m_hidden, members));
        // The insertion above hid the group being shown along with its alternatives, so it has to
        // come out again.
        m_hidden.Remove(id);
    }
    return TPdfError::None;
}

auto CPdfOptionalContentConfiguration::InitialState(CPdfObjectIdentifier id) const -> TState
{
    // For a group in both lists the base state decides: with On or Unchanged the OFF list wins,
    // with Off it is not consulted and the group starts On.
    if (m_baseState != TState::Off && m_off.Contains(id))
        return TState::Off;
    return m_on.Contains(id) ? TState::On : m_baseState;
}

TPdfError CPdfOptionalContentConfiguration::SetInitialState(CPdfObjectIdentifier id, TState state)
{
    // With the base state On, the OFF list alone determines how a group starts, so one edit of
    // that list is enough. Other base states would need the ON list as well.
    if (m_baseState != TState::On)
        return TPdfError::NotImplemented;
    if (state == TState::Unchanged)
        return TPdfError::InvalidArgument;
    if (state != TState::On && state != TState::Off)
        return TPdfError::Unexpected;
    return SetListed(m_off, id, state == TState::Off);
}

TPdfError CPdfOptionalContentConfiguration::TakeIn(CPdfObjectIdentifier id, TState state)
{
    const bool isHidden = state == TState::Off;
    // A group is listed only where it departs from the base state. With base On, a hidden one goes
    // into OFF and a shown one into neither list; with base Off, a shown one goes into ON.
    // Unchanged is treated as shown.
    if (isHidden != (m_baseState == TState::Off))
        PDF_TRY(SetListed(isHidden ? m_off : m_on, id, true));
    m_isModified = true;
    return isHidden ? m_hidden.Insert(id) : TPdfError::None;
}

void CPdfOptionalContentConfiguration::Forget(const TIds& ids)
{
    // The ON and OFF lists keep the identifiers, which is how Restore can still tell how a group
    // started.
    PdfRemoveIdentifiers(m_hidden, ids);
}

TPdfError CPdfOptionalContentConfiguration::Restore(const CPdfOptionalContentGroupMap& groups, const TIds& ids)
{
    for (const CPdfObjectIdentifier id : ids) {
        // This only adds to the hidden set. Groups that start shown rely on Forget having removed
        // them before.
        if (InitialState(id) == TState::Off && IsGroupEnabled(groups, id))
            PDF_TRY(m_hidden.Insert(id));
    }
    return TPdfError::None;
}

TPdfError CPdfOptionalContentConfiguration::SetLocked(CPdfObjectIdentifier id, bool isLocked)
{
    return SetListed(m_locked, id, isLocked);
}

TPdfError CPdfOptionalContentConfiguration::SetListed(TIds& list, CPdfObjectIdentifier id, bool isListed)
{
    if (id.IsNull())
        return TPdfError::InvalidArgument;  // It would be written as "0 0 R", which other readers reject.
    // Asking for what already holds does not mark the configuration as modified.
    if (list.Contains(id) == isListed)
        return TPdfError::None;
    // Past the check above the membership has to flip: Remove succeeds if the group was listed,
    // and otherwise it is inserted.
    if (!list.Remove(id))
        PDF_TRY(list.Insert(id));
    m_isModified = true;
    return TPdfError::None;
}
