// The ordinary saves, and what the document does once a save is complete.

#include "core/environment/document_environment.h"
#include "core/objects/serializable.h"
#include "core/scope.h"
#include "core/version.h"
#include "core/xref/xrefs.h"
#include "document/save_task.h"
#include "filters/security/security_handler.h"
#include "save/update.h"

namespace {

constexpr int32_t kIdlePollMilliseconds = 100;

using TOutcome = CPdfDocumentBase::CSaveTask::TOutcome;

/// Saves the document as it is, or with the encryption of a new handler.
class CPlainSaveTask final : public CPdfDocumentBase::CSaveTask {
public:
    /// Whether a document without changes may be saved although it cannot have a working copy.
    enum class TWorkingCopy { Required, OnlyIfModified };

    struct TSettings {
        CPdfDocumentBase::TSaveFormat format = {};
        TWorkingCopy workingCopy = TWorkingCopy::OnlyIfModified;
        CPdfSecurityHandlerPtr securityHandler = nullptr;
    };

    CPlainSaveTask(CPdfDocumentBase& document, CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                   TSettings settings)
        : CSaveTask(document, signal, observer), m_settings(std::move(settings))
    {}

private:
    TPdfError Write(const CPdfSet<CPdfObjectIdentifier>* ids) override
    {
        if (ids && m_settings.securityHandler)
            return RefuseLimitedSave("a copy under a new password");
        const bool mayDoWithoutCopy =
            m_settings.workingCopy == TWorkingCopy::OnlyIfModified && !Document().IsModified();
        if (const TPdfError error = CacheFile(); error != TPdfError::Unsupported || !mayDoWithoutCopy)
            PDF_TRY(error);

        return WriteOutput(Document(), {.progress = Observer(),
                                        .securityHandler = m_settings.securityHandler,
                                        .useObjectStreams = m_settings.format.useObjectStreams,
                                        .decodeContentStreams = m_settings.format.decodeContentStreams,
                                        .ids = m_settings.workingCopy == TWorkingCopy::Required ? nullptr : ids});
    }

    const TSettings m_settings;
};

TPdfError CreateSaveTask(CPdfDocumentBase& document, std::u16string_view path, CPdfSecurityHandler* securityHandler,
                         bool decodeContentStreams, CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                         CPdfAutoReleasePtr<CPlainSaveTask>& task)
{
    PDF_TRY(document.CheckWritable());  // The save pushes a state first, which needs the update file.
    const CPlainSaveTask::TSettings settings = {
        .format = {.useObjectStreams = !decodeContentStreams, .decodeContentStreams = decodeContentStreams},
        .workingCopy = CPlainSaveTask::TWorkingCopy::Required,
        .securityHandler = PdfRetain(securityHandler),
    };
    PDF_TRY(PdfCreate(task, document, signal, observer, settings));
    return task->Init(path, securityHandler ? TOutcome::ContinuesOnSavedFile : TOutcome::MarkedAsSaved,
                      securityHandler);
}

}  // namespace

TPdfError CPdfDocumentBase::Save(std::u16string_view path, CPdfSecurityHandler* securityHandler,
                                 bool decodeContentStreams)
{
    CPdfAutoReleasePtr<CPlainSaveTask> task;
    PDF_TRY(CreateSaveTask(*this, path, securityHandler, decodeContentStreams, nullptr, nullptr, task));
    return task->Execute();
}

TPdfError CPdfDocumentBase::SaveAsync(std::u16string_view path, CPdfSecurityHandler* securityHandler,
                                      CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                                      CPdfTaskHandlePtr* taskHandle)
{
    CPdfAutoReleasePtr<CPlainSaveTask> task;
    PDF_TRY(CreateSaveTask(*this, path, securityHandler, false, signal, observer, task));
    return task->ExecuteAsync(*m_environment, taskHandle);
}

TPdfError CPdfDocumentBase::SaveAsync(std::u16string_view path, CPdfCancellationSignal* signal,
                                      CPdfAsyncTaskObserver* observer, TUndoStack undoStack, TSaveFormat format,
                                      CPdfTaskHandlePtr* taskHandle)
{
    CPdfAutoReleasePtr<CPlainSaveTask> task;
    PDF_TRY(PdfCreate(task, *this, signal, observer, CPlainSaveTask::TSettings{.format = format}));
    PDF_TRY(
        task->Init(path, undoStack == TUndoStack::Reset ? TOutcome::ContinuesOnSavedFile : TOutcome::MarkedAsSaved));
    return task->ExecuteAsync(*m_environment, taskHandle);
}

TPdfError CPdfDocumentBase::SaveCopyAsync(std::u16string_view path, CPdfCancellationSignal* signal,
                                          CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle)
{
    CPdfAutoReleasePtr<CPlainSaveTask> task;
    PDF_TRY(PdfCreate(task, *this, signal, observer, CPlainSaveTask::TSettings()));
    PDF_TRY(task->Init(path, TOutcome::Nothing));
    return task->ExecuteAsync(*m_environment, taskHandle);
}

TPdfError CPdfDocumentBase::SavePreparedCopy(CPdfFile& file, TPdfSaveOptions options)
{
    PDF_TRY(CheckKeyGiven());
    // Without an update file nothing was edited; while the document waits to go on from a saved file, its edits are
    // held until then and the copy shows what was saved.
    if (const auto update = Update(); (update && !update->HasUpdateFile()) || AwaitsSavedFile())
        return SaveCopy(file, options);
    CPdfSet<CPdfObjectIdentifier> ids;
    PDF_TRY(PrepareSave(ids));
    if (!ids.IsEmpty())
        options.ids = &ids;
    DisableUIModifications();
    const TPdfError result = SaveCopy(file, options);
    EnableUIModifications();
    TellParts([result](CPdfSerializable& part) { part.OnSaveCompleted(result); });
    return OnSaveCompleted(result);
}

/// Moves the file at a moment when no object is being read, and keeps loads from starting meanwhile.
TPdfError CPdfDocumentBase::MoveFileWhenIdle(std::u16string_view destination, std::u16string_view source,
                                             const IPdfCancellationSignal* signal)
{
    for (;; m_environment->Sleep(kIdlePollMilliseconds)) {
        PDF_TRY(PdfCheckCancelled(signal));
        const CPdfAutoSyncLock lock(m_objectLock);
        if (m_loadsInProgress == 0)
            return m_environment->MoveFile(destination, source);
    }
}

TPdfError CPdfDocumentBase::AcceptSavedState(int32_t stateId)
{
    DropPendingSavedFile();
    m_writtenStateId = stateId;
    return m_environment->ShouldAutoUpdateSavedState() ? MarkAsSaved() : TPdfError::None;
}

TPdfError CPdfDocumentBase::AcceptSavedCopy(TSavedFile saved)
{
    DropPendingSavedFile();
    {
        const CPdfAutoSyncLock lock(m_objectLock);
        m_pendingSavedFile = std::move(saved);
    }
    return m_environment->ShouldAutoUpdateSavedState() ? OnSaveSuccess() : TPdfError::None;
}

TPdfError CPdfDocumentBase::OnSaveSuccess()
{
    const CPdfAutoTryLock stateLock(m_stateStoreLock);
    PDF_TRY(stateLock.Result());
    const CPdfAutoSyncLock lock(m_objectLock);
    if (m_pendingSavedFile.path.IsEmpty())
        return MarkAsSaved();
    const TPdfError result = SwitchToSavedFile(m_pendingSavedFile);
    DropPendingSavedFile();
    return result;
}

TPdfError CPdfDocumentBase::OnSaveFailure()
{
    DropPendingSavedFile();
    return TPdfError::None;
}

TPdfError CPdfDocumentBase::MarkAsSaved()
{
    CPdfAutoReleasePtr<CPdfUpdate> update;
    PDF_TRY(GetUpdate(update));
    return update->WriteLastStableState(std::exchange(m_writtenStateId, std::nullopt).value_or(CurrentStateId()));
}

bool CPdfDocumentBase::AwaitsSavedFile() const
{
    const CPdfAutoSyncLock lock(m_objectLock);
    return m_runsSaveToGoOnFrom || !m_pendingSavedFile.path.IsEmpty();
}

void CPdfDocumentBase::DropPendingSavedFile()
{
    const CPdfAutoSyncLock lock(m_objectLock);
    if (m_pendingSavedFile.isTemporaryCopy)
        PdfIgnore(m_environment->DeleteFile(m_pendingSavedFile.path));
    m_pendingSavedFile = {};
    m_writtenStateId.reset();
}

/// The caller holds both locks, so no load begins while the file, the encryption and the pending objects disagree.
TPdfError CPdfDocumentBase::SwitchToSavedFile(const TSavedFile& saved)
{
    if (!m_update)
        return TPdfError::Unexpected;

    CPdfFilePtr file;
    CPdfVersion version;
    CPdfXRefs xrefs;
    xrefs.DisallowRepair();
    CPdfStringBuffer workingCopy;
    if (saved.isTemporaryCopy) {
        PDF_TRY(m_environment->GetCacheFileName(workingCopy));
        PDF_TRY(m_environment->MoveFile(workingCopy, saved.path));
    }
    PDF_TRY(m_environment->OpenFile(saved.isTemporaryCopy ? workingCopy : saved.path, CPdfFile::TFlags::Read, file));
    PDF_TRY(file->ReadHeader(version));
    PDF_TRY(UseFile(std::move(file), 0, std::move(xrefs)));
    RaiseVersion(version);
    TellParts([](CPdfSerializable& part) { part.OnSwitchedToSavedFile(); });

    // The update file names the saved file before the copy goes, so that the states in it never stand for a file that
    // is not there: a process that dies between the two leaves a copy that the next opening knows to be left over.
    const CPdfScopeExit dropCopy([&] {
        if (!saved.isTemporaryCopy)
            DeleteWorkingCopy();
    });
    if (saved.isTemporaryCopy)
        m_isCached = true;
    if (!saved.password.IsEmpty())
        PDF_TRY(CPdfDocumentBase::Authenticate(saved.password));
    return m_update->ResetAfterSave(CPdfUpdate::TParts::Keep);
}
