#include "document/save_task.h"

#include "core/environment/document_environment.h"
#include "core/failure_note.h"
#include "core/objects/serializable.h"
#include "core/scope.h"
#include "filters/security/security_handler.h"
#include "save/update.h"

TPdfError CPdfDocumentBase::CSaveTask::Init(std::u16string_view path, TOutcome outcome,
                                            const CPdfSecurityHandler* encryption)
{
    if (!m_document->Environment())
        return TPdfError::AccessDenied;
    PDF_TRY(m_document->CheckKeyGiven());
    m_outcome = outcome;
    PDF_TRY(m_targetPath.Set(path));
    PDF_TRY(m_saved.path.Set(path));
    if (!encryption)
        return m_document->Password(m_saved.password);
    return encryption->Password() ? m_saved.password.Set(*encryption->Password()) : TPdfError::None;
}

TPdfError CPdfDocumentBase::CSaveTask::RefuseLimitedSave(std::string_view copy)
{
    CPdfAsciiStringBuffer reason;
    PDF_TRY(reason.Set("the pages of this form are drawn from its XFA, and a save may write only the XFA, not "));
    PDF_TRY(reason.Append(copy));
    return PdfNoteFailure(TPdfError::Unsupported, reason.View());
}

TPdfError CPdfDocumentBase::CSaveTask::CacheFile()
{
    const TWorkingCopyUse use = m_outcome == TOutcome::Nothing                ? TWorkingCopyUse::Copy
                                : m_outcome == TOutcome::ContinuesOnSavedFile ? TWorkingCopyUse::UntilSaved
                                                                              : TWorkingCopyUse::Lasting;
    return m_document->CacheFile(Signal(), m_targetPath, use);
}

TPdfError CPdfDocumentBase::CSaveTask::OnPreExecute()
{
    PDF_TRY(m_document->PrepareSave(m_ids));
    if (m_outcome == TOutcome::ContinuesOnSavedFile)
        m_document->m_runsSaveToGoOnFrom = true;
    m_document->DisableUIModifications();
    return TPdfError::None;
}

TPdfError CPdfDocumentBase::CSaveTask::OnExecuteAsync()
{
    const TPdfError error = WriteAndMove();
    // Once the document is closed its file, objects and update file are gone, and each part of the save that reaches
    // one of them fails in a way of its own: the failure is the close's.
    m_overtakenByClose = Failed(error) && m_document->IsClosed();
    return error;
}

TPdfError CPdfDocumentBase::CSaveTask::WriteAndMove()
{
    // Held until the move, so that a second save to the same path cannot write into the file that is being moved.
    const CPdfAutoTryLock stateLock(m_document->m_stateStoreLock);
    PDF_TRY(stateLock.Result());
    m_writtenStateId = m_document->CurrentStateId();
    PDF_TRY(Write(m_ids.IsEmpty() ? nullptr : &m_ids));
    // A close takes the objects away, and a copy reads those it had yet to reach as missing: it is incomplete.
    if (m_document->IsClosed())
        return TPdfError::Unexpected;
    // So that an opening after a crash knows the target, before or after the move, for the file that the states
    // were made for. Without the note, they would be set aside as if another program had changed it.
    const bool notes = m_outcome != TOutcome::Nothing && m_document->IsCached();
    std::array<char, 32> fingerprint;
    if (notes) {
        CPdfFilePtr written;
        PDF_TRY(m_output.File()->Duplicate(CPdfFile::TFlags::Read, written));
        PDF_TRY(PdfReadFileFingerprint(*written, fingerprint));
        PDF_TRY(m_document->NoteSavedFile(m_targetPath, fingerprint, TSavedFileStage::Written));
    }
    PDF_TRY(m_output.Commit([this](auto target, auto written) { return MoveIntoPlace(target, written); }));
    m_replacedTarget = true;
    // The note of the move names the file in place already.
    if (notes)
        PdfIgnore(m_document->NoteSavedFile(m_targetPath, fingerprint, TSavedFileStage::InPlace));
    return TPdfError::None;
}

TPdfError CPdfDocumentBase::CSaveTask::WriteOutput(CPdfDocumentBase& document, TPdfSaveOptions options)
{
    PDF_TRY(m_output.Create(*m_document->Environment(), m_targetPath, CPdfFile::TFlags::WriteNew));
    options.signal = Signal();
    return document.SaveCopy(*m_output.File(), options);
}

TPdfError CPdfDocumentBase::CSaveTask::MoveIntoPlace(std::u16string_view target, std::u16string_view written)
{
    if (m_outcome == TOutcome::ContinuesOnSavedFile && m_document->Environment()->CacheAndUpdateFilesArePlatformOwned())
        PDF_TRY(MakeTemporaryCopy(written));
    return m_document->MoveFileWhenIdle(target, written, Signal());
}

/// The platform may take the saved file away, so the document continues on a copy of it.
TPdfError CPdfDocumentBase::CSaveTask::MakeTemporaryCopy(std::u16string_view written)
{
    const CPdfDocumentEnvironment& environment = *m_document->Environment();
    PDF_TRY(environment.GetTempFilePath(m_saved.path));
    m_saved.isTemporaryCopy = true;
    CPdfFilePtr file;
    PDF_TRY(environment.OpenFile(written, CPdfFile::TFlags::Read, file));
    return m_document->CopyFile(*file, m_saved.path, Signal());
}

TPdfError CPdfDocumentBase::CSaveTask::OnPostExecute(TPdfError result)
{
    if (!m_replacedTarget)
        DeleteTemporaryFiles();
    const CPdfScopeExit endSharing([this] { m_document->EndSharedWorkingCopy(); });
    m_document->EnableUIModifications();

    if (m_outcome == TOutcome::ContinuesOnSavedFile)
        m_document->m_runsSaveToGoOnFrom = false;  // Adopted, or waiting as the pending file.
    if (m_document->IsClosed())
        return AnswerAfterClose(result);

    // Once the target is replaced, a cancellation has come too late.
    const TPdfError outcome = m_replacedTarget ? AdoptResult() : result;
    if (Failed(outcome) && m_document->IsClosed())
        return AnswerAfterClose(result);  // The close came while the result was taken.
    m_document->TellParts([outcome](CPdfSerializable& part) { part.OnSaveCompleted(outcome); });
    return m_document->OnSaveCompleted(outcome);
}

/// A document closed during its save has nothing left to go on from the file: the save has either replaced the
/// target with the complete new file, or left it as it was.
TPdfError CPdfDocumentBase::CSaveTask::AnswerAfterClose(TPdfError result)
{
    if (m_replacedTarget) {
        if (m_saved.isTemporaryCopy)
            PdfIgnore(m_document->Environment()->DeleteFile(m_saved.path));
        return TPdfError::None;
    }
    if (result != TPdfError::Unexpected && !m_overtakenByClose)
        return result;  // The save failed for a reason of its own.
    return PdfNoteFailure(TPdfError::Unexpected,
                          "the document was closed before its save was complete; the file stays as it was");
}

void CPdfDocumentBase::CSaveTask::DeleteTemporaryFiles()
{
    m_output.Discard();
    if (m_saved.isTemporaryCopy)
        PdfIgnore(m_document->Environment()->DeleteFile(m_saved.path));
}

TPdfError CPdfDocumentBase::CSaveTask::AdoptResult()
{
    if (m_outcome == TOutcome::ContinuesOnSavedFile)
        return m_document->AcceptSavedCopy(std::move(m_saved));
    return m_outcome == TOutcome::MarkedAsSaved ? m_document->AcceptSavedState(m_writtenStateId) : TPdfError::None;
}
