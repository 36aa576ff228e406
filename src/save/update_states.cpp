// Pushing, undoing and redoing states, and the document's parts that take part in it.

#include "core/xref/xrefs.h"
#include "document/document_base.h"
#include "save/transaction.h"
#include "save/update.h"
#include "save/update_file.h"

namespace {

constexpr std::string_view kUserDataKey = "__UserData";

CPdfDictionaryPtr FindDictionary(CPdfDictionary& privateData, std::string_view key)
{
    CPdfObject* value = privateData.Find(key);
    return PdfRetain(value ? value->Dictionary() : nullptr);
}

TPdfError FindOrAddDictionary(CPdfDictionary& privateData, std::string_view key, CPdfDictionaryPtr& result)
{
    result = FindDictionary(privateData, key);
    if (result)
        return TPdfError::None;
    PDF_TRY(PdfCreate(result));
    return privateData.SetValueEx(key, result);
}

}  // namespace

TPdfError CPdfUpdate::RegisterSerializable(CPdfSerializable& part)
{
    const CPdfAutoSyncLock lock(m_lock);
    PDF_TRY(m_serializables.Add(PdfRetain(&part)));
    part.SetDocument(&m_document);
    return TPdfError::None;
}

void CPdfUpdate::RemoveAllSerializables()
{
    const CPdfAutoSyncLock lock(m_lock);
    for (CPdfSerializable* part : std::exchange(m_serializables, {})) {
        part->Detach();  // What a part holds may hold the document in turn.
        part->SetDocument(nullptr);
    }
}

CPdfAutoReleasePtr<CPdfSerializable> CPdfUpdate::SerializableAt(size_t index) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return index < m_serializables.Size() ? m_serializables[index] : CPdfAutoReleasePtr<CPdfSerializable>();
}

bool CPdfUpdate::IsAnySerializableModified() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return std::ranges::any_of(m_serializables, [](const CPdfSerializable* part) { return part->IsModified(); });
}

TPdfError CPdfUpdate::SerializeModified(CPdfDictionary& privateData,
                                        CPdfVector<CPdfAutoReleasePtr<CPdfSerializable>>& serialized)
{
    for (size_t index = m_serializables.Size(); index-- > 0;) {
        const auto part = SerializableAt(index);
        if (!part || !part->IsModified())
            continue;
        CPdfDictionaryPtr entry;
        if (!part->PrivateDataName().empty())
            PDF_TRY(FindOrAddDictionary(privateData, part->PrivateDataName(), entry));
        PDF_TRY(serialized.Add(part));
        part->SetSerializing(true);
        const TPdfError error = part->Serialize(m_document, entry);
        part->SetSerializing(false);
        PDF_TRY(error);
        part->SetModified(false);
    }
    return TPdfError::None;
}

/// A named part without an entry in the private data had no share in the step, and is left out.
template <typename Operation>
TPdfError CPdfUpdate::ApplyToSerializables(const CPdfDictionary* privateData, Operation operation)
{
    for (size_t index = 0; const auto part = SerializableAt(index); ++index) {
        CPdfResolver resolver(m_document);
        const CPdfDictionary* entry = nullptr;
        if (privateData && !part->PrivateDataName().empty()) {
            PDF_TRY(AllowMissing(privateData->GetValueEx(part->PrivateDataName(), entry, resolver)));
            if (!entry)
                continue;
        }
        PDF_TRY(operation(*part, entry));
    }
    return TPdfError::None;
}

TPdfError CPdfUpdate::ReloadSerializables(const CPdfDictionary* privateData, TDirection direction)
{
    return ApplyToSerializables(privateData, [&](CPdfSerializable& part, const CPdfDictionary* entry) {
        part.SetModified(false);
        return part.Reload(m_document, entry, direction);
    });
}

TPdfError CPdfUpdate::NotifySerializables(const CPdfDictionary* privateData, TDirection direction)
{
    return ApplyToSerializables(privateData, [&](CPdfSerializable& part, const CPdfDictionary* entry) {
        return part.NotifyStateChanged(m_document, entry, direction);
    });
}

TPdfError CPdfUpdate::LoadSerializables()
{
    {
        const CPdfAutoSyncLock lock(m_lock);
        if (m_serializablesLoaded)
            return TPdfError::None;
        PDF_TRY(ReloadSerializables(nullptr, TDirection::Forward));
        ReserveFileNumbers();  // Loading the parts may have had the file repaired.

        // A recovered document has its barrier already, and another would end the states that can be redone.
        if (m_document.XRefs().IsRebuilt() && m_updateFile && m_current == 0 && !m_transaction)
            PDF_TRY(PushState(nullptr, TPdfUndo::Disabled));
        m_serializablesLoaded = true;
    }
    return NotifySerializables(nullptr, TDirection::Forward);
}

TPdfError CPdfUpdate::PushState(const CPdfDictionary* userData, TPdfUndo undo)
{
    if (!m_updateFile)
        return TPdfError::AccessDenied;
    CPdfDictionaryPtr privateData;
    {
        const CPdfAutoSyncLock lock(m_lock);
        if (!m_unpushedRecords)
            PDF_TRY(PdfCreate(m_unpushedRecords));
        privateData = m_unpushedRecords;
        PdfIgnore(privateData->Remove(kUserDataKey));
        if (userData)
            PDF_TRY(privateData->SetCopy(kUserDataKey, userData));

        TPushStart start;
        bool isPushed = false;
        PDF_TRY(MarkPushStart(start));
        const auto push = [&] {
            PDF_TRY(SerializeModified(*privateData, start.serialized));
            if (undo == TPdfUndo::Disabled)
                PDF_TRY(OpenTransaction());
            isPushed = m_transaction != nullptr;
            start.isCommitting = isPushed;
            return isPushed ? CommitTransaction(*privateData, undo) : TPdfError::None;
        };
        if (const TPdfError error = push(); Failed(error)) {
            PDF_TRY(TakeBackPush(start));
            return error;
        }
        m_unpushedRecords = nullptr;
        if (!isPushed)
            return TPdfError::None;
    }
    return NotifySerializables(privateData, TDirection::Forward);
}

TPdfError CPdfUpdate::MarkPushStart(TPushStart& start) const
{
    start.end = m_updateFile->End();
    if (!m_transaction)
        return TPdfError::None;
    PDF_TRY(PdfCreate(start.transaction));
    return m_transaction->CopyTo(*start.transaction);
}

/// The parts' versions that a refused push wrote are taken back, with their bytes, and the parts write them again at
/// the next push: the document is as it was before the push, and the update file byte for byte. The numbers that the
/// parts took stay taken, since they hold on to them. A part that cannot write again keeps its versions, and the next
/// push completes this one.
TPdfError CPdfUpdate::TakeBackPush(TPushStart& start)
{
    if (!std::ranges::all_of(start.serialized, [](const auto& part) { return part->CanWriteAgain(); }))
        return TPdfError::None;
    const uint32_t taken = m_revision.nextObjectNumber;
    if (m_transaction && Succeeded(m_transaction->Revert(m_revision))) {
        if (start.transaction)
            PDF_TRY(start.transaction->Apply(m_revision));
        m_transaction = std::move(start.transaction);
    }
    for (const auto& part : start.serialized) {
        part->OnWritesTakenBack();
        part->SetModified(true);
    }
    m_arrays.Clear();  // An edit may have been based on a version that is taken back.
    if (m_revision.nextObjectNumber < taken) {
        PDF_TRY(OpenTransaction());
        m_transaction->RecordNextObjectNumber(m_revision, taken);
        m_revision.nextObjectNumber = taken;
    }
    PDF_TRY(m_updateFile->DropFrom(start.end));
    if (!start.isCommitting)
        return TPdfError::None;

    // The state may have been counted, or even linked, before a write failed; what could be redone went before.
    PDF_TRY(m_updateFile->WriteCurrentPosition(m_current));
    return m_updateFile->WriteSlot(LinkSlotAfter(m_current), 0);
}

TPdfError CPdfUpdate::CommitTransaction(CPdfDictionary& privateData, TPdfUndo undo)
{
    if (m_nextStateId == INT32_MAX)
        return TPdfError::Unsupported;
    CTransaction::TStateInfo& info = m_transaction->Info();
    info = {.id = m_nextStateId, .undo = undo, .position = m_updateFile->End()};
    CPdfDictionaryPtr record;
    PDF_TRY(PdfCreate(record));
    PDF_TRY(m_transaction->Write(privateData, *record));
    PDF_TRY(m_states.Reserve(m_current + 1));

    // Whatever comes of the write, the link may no longer lead to the states that could be redone. It is cut first,
    // or a crash between the new position and the new link would leave one of them as the current state.
    const uint64_t link = LinkSlotAfter(m_current);
    const bool hasRedoStates = m_current < m_states.Size();
    m_states.Truncate(m_current);
    ++m_nextStateId;
    if (hasRedoStates)
        PDF_TRY(m_updateFile->WriteSlot(link, 0));
    PDF_TRY(m_updateFile->AppendState(*record, link, m_current + 1));

    info.linkPosition = m_updateFile->End() - CPdfUpdateFile::kSlotSize;
    ++m_current;
    return m_states.Add(std::move(m_transaction));
}

TPdfError CPdfUpdate::SettleOpenEdits(bool& isDropped)
{
    isDropped = false;
    if ((!HasOpenTransaction() && !IsAnySerializableModified()) || Succeeded(PushState()))
        return TPdfError::None;
    isDropped = true;
    return DiscardTransaction();
}

TPdfError CPdfUpdate::Undo(CPdfDictionaryPtr* userData)
{
    bool isDropped = false;
    PDF_TRY(SettleOpenEdits(isDropped));
    if (isDropped)
        return TPdfError::None;  // The open edits were the step to undo.

    // An observer of that push may have changed the document again, on top of the state to be undone.
    if (HasOpenTransaction())
        return TPdfError::InUse;
    return CanUndo() ? Step(TDirection::Undo, userData) : TPdfError::StackUndeflow;
}

TPdfError CPdfUpdate::Redo(CPdfDictionaryPtr* userData)
{
    return CanRedo() ? Step(TDirection::Forward, userData) : TPdfError::StackOverflow;
}

TPdfError CPdfUpdate::Step(TDirection direction, CPdfDictionaryPtr* userData)
{
    CPdfDictionaryPtr privateData;
    {
        // The file is read and written first, so that its failure changes nothing.
        const CPdfAutoSyncLock lock(m_lock);
        const size_t position = direction == TDirection::Undo ? m_current - 1 : m_current + 1;
        PDF_TRY(m_states[std::min(position, m_current)]->Load(*m_updateFile, privateData));
        PDF_TRY(m_updateFile->WriteCurrentPosition(position));
        if (userData)
            *userData = FindDictionary(*privateData, kUserDataKey);
        PDF_TRY(WalkTo(position));
        PDF_TRY(ReloadSerializables(privateData, direction));
    }
    return NotifySerializables(privateData, direction);
}

TPdfError CPdfUpdate::WalkTo(size_t position)
{
    for (; m_current < position; ++m_current)
        PDF_TRY(m_states[m_current]->Apply(m_revision));
    for (; m_current > position; --m_current)
        PDF_TRY(m_states[m_current - 1]->Revert(m_revision));
    return TPdfError::None;
}

TPdfError CPdfUpdate::DiscardTransaction()
{
    {
        const CPdfAutoSyncLock lock(m_lock);
        if (!m_transaction && !m_unpushedRecords && !IsAnySerializableModified())
            return TPdfError::None;
        if (m_transaction)
            PDF_TRY(m_transaction->Revert(m_revision));
        m_transaction = nullptr;
        m_unpushedRecords = nullptr;
        PDF_TRY(ReloadSerializables(nullptr, TDirection::Undo));
    }
    return NotifySerializables(nullptr, TDirection::Undo);
}

TPdfError CPdfUpdate::ClearSavedStates()
{
    const CPdfAutoSyncLock lock(m_lock);
    if (!m_updateFile)
        return TPdfError::None;
    m_states.Truncate(m_current);
    return m_updateFile->WriteSlot(LinkSlotAfter(m_current), 0);
}

/// The slot that leads to the state after the first `stateCount`.
uint64_t CPdfUpdate::LinkSlotAfter(size_t stateCount) const
{
    return stateCount > 0 ? m_states[stateCount - 1]->Info().linkPosition : m_updateFile->ChainStartSlot();
}

bool CPdfUpdate::CanUndo() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_transaction || (m_current > 0 && m_states[m_current - 1]->Info().undo == TPdfUndo::Enabled);
}

bool CPdfUpdate::CanRedo() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return !m_transaction && m_current < m_states.Size();
}

bool CPdfUpdate::HasOpenTransaction() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_transaction != nullptr;
}

bool CPdfUpdate::IsModified() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_transaction || IsAnySerializableModified() || CurrentStateId() != m_lastStableStateId;
}

bool CPdfUpdate::IsAtLastStableState() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return CurrentStateId() == m_lastStableStateId;
}

int32_t CPdfUpdate::CurrentStateId() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_current > 0 ? m_states[m_current - 1]->Info().id : 0;
}

uint64_t CPdfUpdate::OpenTransactionSerial() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_transaction ? m_transaction->Serial() : 0;
}

bool CPdfUpdate::IsInForce(uint64_t transactionSerial) const
{
    const CPdfAutoSyncLock lock(m_lock);
    if (transactionSerial == 0)
        return false;
    if ((m_transaction && m_transaction->Serial() == transactionSerial) || m_savedSerials.Contains(transactionSerial))
        return true;
    for (size_t i = 0; i < m_current; ++i)
        if (m_states[i]->Serial() == transactionSerial)
            return true;
    return false;
}

TPdfError CPdfUpdate::WriteLastStableState(int32_t stateId)
{
    const CPdfAutoSyncLock lock(m_lock);
    m_lastStableStateId = stateId;
    return m_updateFile ? m_updateFile->WriteLastStableState(m_lastStableStateId) : TPdfError::None;
}

TPdfError CPdfUpdate::ResetAfterSave(TParts parts)
{
    {
        const CPdfAutoSyncLock lock(m_lock);
        m_revision.pending.Clear();
        m_arrays.Clear();  // The file starts anew, and its offsets mean other versions.
        m_transaction = nullptr;
        m_unpushedRecords = nullptr;
        for (size_t i = 0; i < m_current; ++i)
            PDF_TRY(m_savedSerials.Insert(m_states[i]->Serial()));
        m_states.Clear();
        m_current = 0;
        m_lastStableStateId = 0;
        if (!m_updateFile)
            return TPdfError::Unexpected;
        PDF_TRY(ReadTrailer());

        // A new header empties all three slots, and names the new file.
        CPdfUpdateFile::THeader header;
        PDF_TRY(ReadSource(header.source));
        PDF_TRY(m_updateFile->WriteHeader(header));
        if (parts == TParts::Keep)
            return TPdfError::None;
        PDF_TRY(ReloadSerializables(nullptr, TDirection::Forward));
    }
    return NotifySerializables(nullptr, TDirection::Forward);
}
