/*
 * Keeps the object numbers and pending object versions of a revision, and records one edit step as
 * pairs of values before and after it. Apply and Revert move a revision forwards or backwards over
 * the step by setting one side of each pair. Write stores only the values after the step, so Read
 * takes those before it from the revision it is given. A chain of stored steps therefore has to be
 * read in order, each against the revision that the preceding ones produce.
 */
#include "save/transaction.h"

#include "save/identifier_sets.h"
#include "save/referenced_numbers.h"
#include "save/update_file.h"

namespace {

constexpr std::string_view kSavedState = "SavedState";

}  // namespace

// Merges by appending, sorting and cutting off duplicates, so `numbers` may come in any order: 3,
// 7 joined with 7, 5 gives 3, 5, 7. The searches below depend on the ascending order.
TPdfError CPdfUpdate::TRevision::AddReferencedNumbers(std::span<const uint32_t> numbers)
{
    if (numbers.empty())
        return TPdfError::None;
    PDF_TRY(referencedNumbers.Append(numbers));
    std::sort(referencedNumbers.begin(), referencedNumbers.end());
    const auto end = std::unique(referencedNumbers.begin(), referencedNumbers.end());
    referencedNumbers.Truncate(size_t(end - referencedNumbers.begin()));
    return TPdfError::None;
}

/// Each list ascends, and a number that one skips may be the next of the other.
uint32_t CPdfUpdate::TRevision::FreeNumber() const
{
    // Repeats until neither list moves the number. From 10, with 10 and 12 referenced and 11
    // recent, the first pass gives 12, the second 13, and the third confirms 13.
    for (uint32_t number = nextObjectNumber;;) {
        const uint32_t next = PdfSkipTakenNumbers(recentNumbers, PdfSkipTakenNumbers(referencedNumbers, number));
        if (next == number)
            return number;
        number = next;
    }
}

bool CPdfUpdate::TRevision::IsReferenced(uint32_t number) const
{
    // Both lists have to be asked, as a recent number may not have been joined to the others yet.
    return std::ranges::binary_search(referencedNumbers, number) || std::ranges::binary_search(recentNumbers, number);
}

/// Joined once they are a sixteenth of the others, so that each costs about as much as a search.
TPdfError CPdfUpdate::TRevision::AddRecentNumber(uint32_t number)
{
    // Finds a duplicate and, failing that, the place that keeps the list ascending. A number that
    // is already among the referenced ones is not looked for; joining the lists removes it.
    const auto place = std::ranges::lower_bound(recentNumbers, number);
    if (place != recentNumbers.end() && *place == number)
        return TPdfError::None;
    PDF_TRY(recentNumbers.Insert(size_t(place - recentNumbers.begin()), number));
    // With 800 referenced numbers the limit is 64, as a sixteenth is only 50; with 1600 it is 100.
    return recentNumbers.Size() >= std::max<size_t>(64, referencedNumbers.Size() / 16) ? FlushRecentNumbers()
                                                                                       : TPdfError::None;
}

TPdfError CPdfUpdate::TRevision::FlushRecentNumbers()
{
    PDF_TRY(AddReferencedNumbers(recentNumbers));
    // Emptied only after the join has succeeded, so that a failure loses no number.
    recentNumbers = {};
    return TPdfError::None;
}

// A length of 0 stands for no pending version, so the entry is removed instead of stored.
TPdfError CPdfUpdate::TRevision::SetVersion(uint32_t number, XRefValue version)
{
    if (version.length != 0)
        return pending.SetEx(number, version);
    pending.Remove(number);
    return TPdfError::None;
}

TPdfError CPdfUpdate::CTransaction::RecordObject(const TRevision& revision, uint32_t number, XRefValue version)
{
    // Only the newest value is replaced. A step that takes an object from A to B and then to C
    // keeps A and C, so that undoing it goes back to A at once.
    if (TChange<XRefValue>* change = m_objects.Find(number)) {
        change->after = version;
        return TPdfError::None;
    }
    // An object without a pending version gets the default value as its earlier one. Revert relies
    // on that value having length 0, which makes SetVersion remove the entry again.
    const XRefValue* before = revision.pending.Find(number);
    return m_objects.SetEx(number, {before ? *before : XRefValue(), version});
}

void CPdfUpdate::CTransaction::RecordRoot(const TRevision& revision, CPdfObjectIdentifier root)
{
    // The earlier root is taken from the revision only at the first change within the step.
    m_root = {m_root ? m_root->before : revision.root, root};
}

void CPdfUpdate::CTransaction::RecordNextObjectNumber(const TRevision& revision, uint32_t next)
{
    // With the revision at 20, recording 25 gives the pair 20 and 25; a later 23 changes nothing.
    // A number that does not exceed the revision's starts no record.
    if (m_nextObjectNumber)
        m_nextObjectNumber->after = std::max(m_nextObjectNumber->after, next);
    else if (next > revision.nextObjectNumber)
        m_nextObjectNumber = {revision.nextObjectNumber, next};
}

TPdfError CPdfUpdate::CTransaction::RecordQuickSignMark(CPdfObjectIdentifier id)
{
    // Marking an identifier that the step had unmarked restores the state before the step, so the
    // two cancel out and neither set keeps it.
    return m_removedQuickSignIds.Remove(id) ? TPdfError::None : m_addedQuickSignIds.Insert(id);
}

TPdfError CPdfUpdate::CTransaction::RecordQuickSignUnmark(CPdfObjectIdentifier id)
{
    return m_addedQuickSignIds.Remove(id) ? TPdfError::None : m_removedQuickSignIds.Insert(id);
}

// Sets absolute values and does not look at the current ones, so the revision should be the one
// the step was recorded against.
TPdfError CPdfUpdate::CTransaction::Apply(TRevision& revision) const
{
    if (m_root)
        revision.root = m_root->after;
    // The number never falls below the revision's firstNewNumber, whatever the step recorded.
    if (m_nextObjectNumber)
        revision.nextObjectNumber = std::max(m_nextObjectNumber->after, revision.firstNewNumber);
    for (const auto& [number, change] : m_objects)
        PDF_TRY(revision.SetVersion(number, change.after));
    PdfRemoveIdentifiers(revision.quickSignIds, m_removedQuickSignIds);
    return PdfInsertIdentifiers(revision.quickSignIds, m_addedQuickSignIds);
}

// The mirror image of Apply: the earlier values are set, and the two sets of marks change roles.
TPdfError CPdfUpdate::CTransaction::Revert(TRevision& revision) const
{
    if (m_root)
        revision.root = m_root->before;
    if (m_nextObjectNumber)
        revision.nextObjectNumber = std::max(m_nextObjectNumber->before, revision.firstNewNumber);
    // Objects that had no pending version before the step lose their entry here.
    for (const auto& [number, change] : m_objects)
        PDF_TRY(revision.SetVersion(number, change.before));
    PdfRemoveIdentifiers(revision.quickSignIds, m_addedQuickSignIds);
    return PdfInsertIdentifiers(revision.quickSignIds, m_removedQuickSignIds);
}

// The containers are copied by calls that can report failure, which is why this is no copy
// constructor. The serial is not taken over.
TPdfError CPdfUpdate::CTransaction::CopyTo(CTransaction& copy) const
{
    copy.m_info = m_info;
    copy.m_root = m_root;
    copy.m_nextObjectNumber = m_nextObjectNumber;
    PDF_TRY(copy.m_objects.CopyFrom(m_objects));
    PDF_TRY(copy.m_addedQuickSignIds.CopyFrom(m_addedQuickSignIds));
    return copy.m_removedQuickSignIds.CopyFrom(m_removedQuickSignIds);
}

TPdfError CPdfUpdate::CTransaction::Write(CPdfDictionary& privateData, CPdfDictionary& state) const
{
    PDF_TRY(CPdfUpdateFile::SetRecordType(state, kSavedState));
    PDF_TRY(state.SetValueEx("Id", m_info.id));
    PDF_TRY(state.SetValueEx("PrivateData", &privateData));
    // Written only when undo is disabled; Read takes a missing entry as enabled.
    if (m_info.undo == TPdfUndo::Disabled)
        PDF_TRY(state.SetValueEx("DisableUndo", true));
    if (m_root)
        PDF_TRY(state.SetValueEx("Root", m_root->after));
    if (m_nextObjectNumber)
        PDF_TRY(state.SetValueEx("Size", int32_t(m_nextObjectNumber->after)));
    PDF_TRY(WriteObjects(state));
    PDF_TRY(PdfWriteIdentifiers(state, "AddedQuickSignIds", m_addedQuickSignIds));
    return PdfWriteIdentifiers(state, "RemovedQuickSignIds", m_removedQuickSignIds);
}

TPdfError CPdfUpdate::CTransaction::WriteObjects(CPdfDictionary& state) const
{
    // The entry is left out when no object changed, and Read accepts its absence.
    if (m_objects.IsEmpty())
        return TPdfError::None;
    CPdfArrayPtr entries;
    PDF_TRY(PdfCreate(entries));
    for (const auto& [number, change] : m_objects) {
        // The order is what ReadObjects expects: number, generation, offset, length. Object 12 at
        // offset 4096 with 300 bytes gives [12 0 4096 300], or [12 0 4096 300 1] for an edit. A
        // version of length 0 is written too, since it tells that the pending version goes away.
        const uint64_t fields[] = {number, change.after.generation, change.after.offset, change.after.length, 1};
        CPdfArrayPtr entry;
        PDF_TRY(PdfCreate(entry));
        for (const uint64_t field : std::span(fields).first(change.after.isEdit ? 5 : 4))
            PDF_TRY(entry->AddValueEx(int32_t(field)));
        PDF_TRY(entries->AddValueEx(entry));
    }
    return state.SetValueEx("XRef", entries);
}

// Goes through the same Record operations as a live edit, which fill in the earlier values from
// `revision`. It adds to what is already recorded, so it is meant for a fresh transaction.
TPdfError CPdfUpdate::CTransaction::Read(const CPdfDictionary& state, const TRevision& revision)
{
    if (!CPdfUpdateFile::HasRecordType(state, kSavedState))
        return TPdfError::Corrupted;
    PDF_TRY(state.GetValueEx("Id", m_info.id));
    m_info.undo = state.GetValueOr("DisableUndo", false) ? TPdfUndo::Disabled : TPdfUndo::Enabled;

    if (CPdfObjectIdentifier root; Succeeded(state.GetValueEx("Root", root)))
        RecordRoot(revision, root);
    if (const int32_t size = state.GetValueOr("Size", 0); size > 0)
        RecordNextObjectNumber(revision, size);
    if (const CPdfArray* entries = nullptr; Succeeded(state.GetValueEx("XRef", entries)))
        PDF_TRY(ReadObjects(*entries, revision));
    PDF_TRY(PdfReadIdentifiers(state, "AddedQuickSignIds", m_addedQuickSignIds));
    return PdfReadIdentifiers(state, "RemovedQuickSignIds", m_removedQuickSignIds);
}

TPdfError CPdfUpdate::CTransaction::ReadObjects(const CPdfArray& entries, const TRevision& revision)
{
    for (const CPdfObject* element : entries) {
        const CPdfArray* entry = element ? element->Array() : nullptr;
        // A fifth field marks an edit of the version before.
        if (!entry || (entry->Size() != 4 && entry->Size() != 5))
            return TPdfError::Corrupted;
        // A field that cannot be read becomes -1 and is refused below together with negative ones.
        // Number 0 is refused too, as PDF reserves it for the head of the free list.
        const int32_t number = entry->GetValueOr(0, -1), generation = entry->GetValueOr(1, -1);
        const int32_t offset = entry->GetValueOr(2, -1), length = entry->GetValueOr(3, -1);
        if (number <= 0 || generation < 0 || offset < 0 || length < 0)
            return TPdfError::Corrupted;
        // Keeps the next number above every object listed, even when Size is absent or smaller:
        // object 40 raises it to at least 41.
        RecordNextObjectNumber(revision, uint32_t(number) + 1);
        // Only the presence of the fifth field counts, not its value.
        const bool isEdit = entry->Size() == 5;
        PDF_TRY(RecordObject(revision, number, {uint32_t(generation), uint64_t(offset), uint64_t(length), isEdit}));
    }
    return TPdfError::None;
}

// Needs the position in Info to be set, as that is where the record is read.
TPdfError CPdfUpdate::CTransaction::Load(const CPdfUpdateFile& file, CPdfDictionaryPtr& privateData) const
{
    PDF_TRY(file.ReadRecord(m_info.position, privateData));
    CPdfObject* inner = privateData->Find("PrivateData");
    if (!CPdfUpdateFile::HasRecordType(*privateData, kSavedState) || !inner || !inner->Dictionary())
        return TPdfError::Unexpected;
    // `privateData` first held the whole state object and now gets the dictionary inside it. That
    // one is retained before the assignment lets go of the outer object, which might otherwise
    // take it along.
    privateData = PdfRetain(inner->Dictionary());
    return TPdfError::None;
}
