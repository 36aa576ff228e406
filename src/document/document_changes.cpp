// Changes and states: what the document passes on to its revision writer.

#include "core/failure_note.h"
#include "core/objects/serializable.h"
#include "core/xref/xrefs.h"
#include "document/document_base.h"
#include "save/update.h"

namespace {

// Hands changes of the document to its CPdfUpdate, inside wrappers that build on one another.
// WithUpdate takes the state-store lock and runs one operation; ReplaceObject adds the notices
// needed when an identifier gets another object; MoveState adds the checks and cache clearing for
// undo, redo and rollback. The plain queries skip that lock, take what Update() gives them and
// treat null as a closed document. ForEachPart and TellParts walk the update's serializable parts,
// for saving and for notices.
constexpr std::string_view kReadOnlyReason =
    "the document was opened without a cache directory, and so can only be read";

}  // namespace

/// Runs the operation on the revision writer, under the state-store lock.
template <typename Operation>
TPdfError CPdfDocumentBase::WithUpdate(Operation operation, TUpdateAccess access)
{
    // An unsuccessful lock attempt returns its error here, before the operation has touched
    // anything.
    const CPdfAutoTryLock stateLock(m_stateStoreLock);
    PDF_TRY(stateLock.Result());
    // While a saved file is awaited, operations with Change access get InUse. SaveCopy passes Read
    // and so gets past this check.
    if (access == TUpdateAccess::Change && AwaitsSavedFile())
        return TPdfError::InUse;
    CPdfAutoReleasePtr<CPdfUpdate> update;
    PDF_TRY(GetUpdate(update));
    return operation(*update);
}

/// The same for an operation that gives an existing identifier another object.
template <typename Operation>
TPdfError CPdfDocumentBase::ReplaceObject(CPdfObjectIdentifier id, Operation operation)
{
    // The write comes first, so on failure the drawn entry stays and nobody is told of a
    // replacement. WithUpdate has given up the state-store lock by the time it returns, so the
    // notices below run outside it.
    PDF_TRY(WithUpdate(operation));
    {
        // The braces end this lock before the parts are called, so their handlers do not run under
        // it.
        const CPdfAutoSyncLock lock(m_objectLock);
        // Whatever was to be drawn for this identifier belonged to the object just replaced.
        // SetDrawnStream therefore has to register its entry after its own write.
        m_drawn.Remove(id);
    }
    TellParts([id](CPdfSerializable& part) { part.OnObjectReplaced(id); });
    OnObjectReplaced(id);
    return TPdfError::None;
}

/// The same for an operation that puts another state into force.
template <typename Operation>
TPdfError CPdfDocumentBase::MoveState(Operation operation)
{
    // Unlike the notices in ReplaceObject, OnStateMoved runs inside the operation, with the
    // state-store lock still held.
    return WithUpdate([&](CPdfUpdate& update) {
        // One outstanding DisableUIModifications is enough to refuse undo, redo, rollback and
        // restoring. PushState does not come through here and is not refused on this ground.
        if (m_uiDisableCount != 0)
            return TPdfError::AccessDenied;
        // Cleared before the move, so a failed operation also leaves the caches emptied, though
        // OnStateMoved is then not called.
        InvalidateCaches();
        PDF_TRY(operation(update));
        return OnStateMoved();
    });
}

TPdfError CPdfDocumentBase::AddObject(const CPdfObject& value, CPdfObjectIdentifier& id, TPdfObjectForm form)
{
    return WithUpdate([&](CPdfUpdate& update) { return update.AddObject(&value, id, form); });
}

TPdfError CPdfDocumentBase::AddObject(const CPdfDictionary& dictionary, TPdfBytes data, CPdfObjectIdentifier& id,
                                      TPdfStreamOptions options)
{
    return WithUpdate([&](CPdfUpdate& update) { return update.AddObject(dictionary, data, id, options); });
}

TPdfError CPdfDocumentBase::AddObject(const CPdfDictionary& dictionary, IPdfInputStream& input,
                                      CPdfObjectIdentifier& id, TPdfStreamOptions options)
{
    return WithUpdate([&](CPdfUpdate& update) { return update.AddObject(dictionary, input, id, options); });
}

TPdfError CPdfDocumentBase::SetObject(CPdfObjectIdentifier id, const CPdfObject& value, TPdfObjectForm form)
{
    return ReplaceObject(id, [&](CPdfUpdate& update) { return update.WriteObject(id, &value, form); });
}

TPdfError CPdfDocumentBase::SetArray(CPdfObjectIdentifier id, const CPdfArray& array,
                                     std::span<const CPdfObjectIdentifier> references)
{
    return ReplaceObject(id, [&](CPdfUpdate& update) { return update.WriteArray(id, array, references); });
}

TPdfError CPdfDocumentBase::SetObject(CPdfObjectIdentifier id, const CPdfDictionary& dictionary, TPdfBytes data,
                                      TPdfStreamOptions options)
{
    return ReplaceObject(id, [&](CPdfUpdate& update) { return update.WriteStream(id, dictionary, data, options); });
}

TPdfError CPdfDocumentBase::SetObject(CPdfObjectIdentifier id, const CPdfDictionary& dictionary, IPdfInputStream& input,
                                      TPdfStreamOptions options)
{
    return ReplaceObject(id,
                         [&](CPdfUpdate& update) { return update.WriteStreamFrom(id, dictionary, input, options); });
}

TPdfError CPdfDocumentBase::SetObject(CPdfObjectIdentifier id, const CPdfDictionary& dictionary,
                                      const TPdfStreamData& data, TPdfStreamOptions options)
{
    return ReplaceObject(id, [&](CPdfUpdate& update) { return update.WriteStreamFrom(id, dictionary, data, options); });
}

TPdfError CPdfDocumentBase::SetDrawnStream(CPdfObjectIdentifier id, TDrawnStream drawn)
{
    if (!drawn.source || !drawn.dictionary)
        return TPdfError::InvalidArgument;
    // Writes the dictionary with no data; the content is left to the drawn entry added below. The
    // order matters: SetObject removes the entry for this identifier, so one added earlier would
    // be lost.
    PDF_TRY(SetObject(id, *drawn.dictionary, TPdfBytes()));
    const CPdfAutoSyncLock lock(m_objectLock);
    return m_drawn.SetEx(id, std::move(drawn));
}

std::optional<CPdfDocumentBase::TDrawnStream> CPdfDocumentBase::FindDrawnStream(CPdfObjectIdentifier id) const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    const TDrawnStream* const found = m_drawn.Find(id);
    // Gives out a copy, since a pointer into the map could go stale once the lock is released.
    return found ? std::optional(*found) : std::nullopt;
}

TPdfError CPdfDocumentBase::RemoveObject(CPdfObjectIdentifier id)
{
    // Removal counts as a replacement, so the drawn entry goes and the parts hear of it.
    return ReplaceObject(id, [&](CPdfUpdate& update) { return update.RemoveObject(id); });
}

TPdfError CPdfDocumentBase::NewObjectId(CPdfObjectIdentifier& id)
{
    return WithUpdate([&](CPdfUpdate& update) { return update.NewObjectId(id); });
}

TPdfError CPdfDocumentBase::SetRootId(CPdfObjectIdentifier id)
{
    return WithUpdate([&](CPdfUpdate& update) { return update.SetRootId(id); });
}

TPdfError CPdfDocumentBase::SetTrailerValue(std::string_view key, CPdfObject* value)
{
    // The update itself is not used; the wrapper supplies the state-store lock and the InUse
    // check. The object lock is taken second, inside it.
    return WithUpdate([&](CPdfUpdate&) {
        const CPdfAutoSyncLock lock(m_objectLock);

        // Readers hold the old trailer without a lock, so it is replaced and never changed.
        CPdfDictionaryPtr trailer;
        PDF_TRY(m_xrefs->Trailer() ? m_xrefs->Trailer()->Clone(trailer) : PdfCreate(trailer));
        // A failure here leaves the old trailer in force, because the copy is installed only
        // afterwards.
        PDF_TRY(trailer->SetValueEx(key, value));
        m_xrefs->SetTrailer(std::move(trailer));
        return TPdfError::None;
    });
}

TPdfError CPdfDocumentBase::MarkAsQuickSign(CPdfObjectIdentifier id)
{
    return WithUpdate([&](CPdfUpdate& update) { return update.MarkAsQuickSign(id); });
}

TPdfError CPdfDocumentBase::UnmarkAsQuickSign(CPdfObjectIdentifier id)
{
    return WithUpdate([&](CPdfUpdate& update) { return update.UnmarkAsQuickSign(id); });
}

bool CPdfDocumentBase::HasAnyIdsMarkedAsQuickSign() const
{
    const auto update = Update();
    return update && update->HasAnyIdsMarkedAsQuickSign();
}

TPdfError CPdfDocumentBase::GetIdsMarkedAsQuickSign(CPdfSet<CPdfObjectIdentifier>& ids) const
{
    const auto update = Update();
    // For a closed document this succeeds and leaves the set as the caller passed it.
    return update ? update->GetIdsMarkedAsQuickSign(ids) : TPdfError::None;
}

TPdfError CPdfDocumentBase::LoadPartsState()
{
    PDF_TRY(WithUpdate([](CPdfUpdate& update) { return update.LoadSerializables(); }));
    const CPdfAutoSyncLock lock(m_objectLock);
    // Reached only when the parts have loaded; a failed load returns before repair is disallowed.
    m_xrefs->DisallowRepair();
    return TPdfError::None;
}

TPdfError CPdfDocumentBase::PushState(const CPdfDictionary* userData, TPdfUndo undo)
{
    return WithUpdate([&](CPdfUpdate& update) {
        if (!update.HasUpdateFile())
            return PdfNoteFailure(TPdfError::AccessDenied, kReadOnlyReason);
        return update.PushState(userData, undo);
    });
}

TPdfError CPdfDocumentBase::Undo(CPdfDictionaryPtr* userData)
{
    return MoveState([&](CPdfUpdate& update) { return update.Undo(userData); });
}

TPdfError CPdfDocumentBase::Redo(CPdfDictionaryPtr* userData)
{
    return MoveState([&](CPdfUpdate& update) { return update.Redo(userData); });
}

TPdfError CPdfDocumentBase::RollBackState(int32_t stateId)
{
    return MoveState([&](CPdfUpdate& update) {
        bool isDropped = false;
        PDF_TRY(update.SettleOpenEdits(isDropped));
        // Goes back one undo at a time. If the saved states were 3, 5 and 8 with 8 current, a
        // rollback to 3 would take two steps. An identifier that is never met ends the loop
        // through the error of Undo, and the saved states are then not cleared.
        while (update.CurrentStateId() != stateId) {
            InvalidateCaches();  // The observers of the previous step may have filled them again.
            PDF_TRY(update.Undo());
        }
        return update.ClearSavedStates();
    });
}

TPdfError CPdfDocumentBase::RestoreLastStableState()
{
    return MoveState([](CPdfUpdate& update) { return update.DiscardTransaction(); });
}

bool CPdfDocumentBase::CanUndo() const
{
    const auto update = Update();
    return update && update->CanUndo();
}

bool CPdfDocumentBase::CanRedo() const
{
    const auto update = Update();
    return update && update->CanRedo();
}

int32_t CPdfDocumentBase::CurrentStateId() const
{
    const auto update = Update();
    return update ? update->CurrentStateId() : 0;
}

TPdfError CPdfDocumentBase::PushOpenedState()
{
    const auto update = Update();
    // Must be read before the push, which may change the current state. If the document stood at
    // its last stable state, the newly pushed one is recorded as stable in its place.
    const bool wasStable = update && update->IsAtLastStableState();
    PDF_TRY(PushState(nullptr, TPdfUndo::Disabled));
    return wasStable ? WithUpdate([&](CPdfUpdate& u) { return u.WriteLastStableState(u.CurrentStateId()); })
                     : TPdfError::None;
}

bool CPdfDocumentBase::IsModified() const
{
    const auto update = Update();
    return update && update->IsModified();
}

bool CPdfDocumentBase::IsClosed() const
{
    return !Update();
}

TPdfError CPdfDocumentBase::CheckWritable() const
{
    const auto update = Update();
    if (!update)
        return TPdfError::Unexpected;  // Closed.
    if (!update->HasUpdateFile())
        return PdfNoteFailure(TPdfError::AccessDenied, kReadOnlyReason);
    return TPdfError::None;
}

bool CPdfDocumentBase::HasUnpushedChanges() const
{
    const auto update = Update();
    // Unpushed work can sit in an open transaction or still be held by a part, so both are asked.
    return update && (update->HasOpenTransaction() || update->IsAnySerializableModified());
}

bool CPdfDocumentBase::UIModificationsDisabled() const
{
    const auto update = Update();
    return !update || !update->HasUpdateFile() || m_uiDisableCount != 0;
}

void CPdfDocumentBase::DisableUIModifications()
{
    // Calls nest, and only a real change is announced. On a writable document, two disables and
    // two enables take the count through 1, 2, 1, 0, with notices at the first and last step. A
    // read-only document counts too, but announces nothing.
    const bool wereDisabled = UIModificationsDisabled();
    ++m_uiDisableCount;
    if (wereDisabled)
        return;
    TellParts([](CPdfSerializable& part) { part.OnUIModificationsChanged(true); });
    OnUIModificationsDisabled();
}

void CPdfDocumentBase::EnableUIModifications()
{
    // A surplus call is ignored, which keeps the count from passing below zero.
    if (m_uiDisableCount == 0)
        return;
    --m_uiDisableCount;
    if (UIModificationsDisabled())
        return;
    TellParts([](CPdfSerializable& part) { part.OnUIModificationsChanged(false); });
    OnUIModificationsEnabled();
}

TPdfError CPdfDocumentBase::ForEachPart(const std::function<TPdfError(CPdfSerializable&)>& call) const
{
    const auto update = Update();
    // The walk ends at the first index without a part, or at the first failing call, whose error
    // is returned. A closed document has no parts to visit and succeeds.
    for (size_t index = 0; update; ++index) {
        const auto part = update->SerializableAt(index);
        if (!part)
            break;
        PDF_TRY(call(*part));
    }
    return TPdfError::None;
}

void CPdfDocumentBase::TellParts(const std::function<void(CPdfSerializable&)>& call) const
{
    // The wrapper reports success for each part, so one part cannot keep the next from being told.
    PdfIgnore(ForEachPart([&](CPdfSerializable& part) {
        call(part);
        return TPdfError::None;
    }));
}

TPdfError CPdfDocumentBase::PrepareSave(CPdfSet<CPdfObjectIdentifier>& ids)
{
    // Parts add their identifiers before the state is pushed; if one fails, no push takes place.
    PDF_TRY(ForEachPart([&](CPdfSerializable& part) { return part.PrepareSave(ids); }));
    return PushState();
}

TPdfError CPdfDocumentBase::SaveCopy(CPdfFile& file, const TPdfSaveOptions& options)
{
    return WithUpdate([&](CPdfUpdate& update) { return update.Save(file, options); }, TUpdateAccess::Read);
}
