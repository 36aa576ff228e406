// The document's saves and states.

#include "api/background.h"
#include "api/file_output.h"
#include "api/platform/file_win.h"
#include "core/environment/document_environment.h"
#include "core/scope.h"
#include "document/document.h"
#include "pdf/document.h"
#include "pdf/objects.h"
#include "pdf/security.h"

namespace PDF {

namespace {

/// Starts one of the engine's saves, which is called with the signal, the observer and the place for the handle, and
/// must hold what it needs: while a script event runs, the save starts only after it.
template <typename Save>
Task<> StartSave(const Document& document, std::stop_token token, Progress progress, Save save)
{
    // The outer lambda copies everything, the shared environment included, as it may run after
    // StartSave has returned. The inner one may use references, since they point to the copies
    // held by the outer.
    auto start = [environment = document.Environment(), token, progress, save] {
        return StartTask(environment.get(), [&](CPdfTaskHandlePtr* handle) {
            return save(CPdfCancellationSignalImpl::Create(token).Ptr(),
                        CPdfProgressListenerImpl::Create(progress).Ptr(), handle);
        });
    };
    return StartAfterScript(document.PdfDocument(), std::move(start));
}

// Sets only the options that have a value, so the others keep the defaults of the engine.
CPdfCompressionOptions EngineOptions(const CompressionOptions& options)
{
    CPdfCompressionOptions converted;
    if (options.JpegQuality)
        converted.SetJPEGQuality(*options.JpegQuality);
    if (options.MaxImageDPI)
        converted.SetMaxImageDPI(*options.MaxImageDPI);
    return converted;
}

/// Unexpected when the source ends first.
TPdfError CopyLeadingBytes(CPdfFile& source, uint64_t size, CPdfFile& target)
{
    PDF_TRY(source.Seek(0));
    uint8_t block[16 * 1024];
    // A read may return fewer bytes than asked, so the size shrinks by what was really read. With
    // full reads, 40000 bytes are copied as 16384, 16384 and 7232. Without the test for 0 a source
    // that is too short would loop forever.
    for (size_t count = 0; size > 0; size -= count) {
        PDF_TRY(source.Read({block, std::min<uint64_t>(size, sizeof block)}, count));
        if (count == 0)
            return TPdfError::Unexpected;
        PDF_TRY(target.Write(TPdfBytes(block, count)));
    }
    // Flushed here so that an error in writing buffered data is still returned to the caller.
    return target.Flush();
}

// Passed to RefuseWhileScriptRuns by the blocking saves, which cannot wait for a script on their
// own thread.
constexpr std::string_view kOrSaveAsync = ", or save through SaveAsync, which waits for it";

std::shared_ptr<Dictionary> WrapUserData(CPdfDictionary* userData)
{
    return userData ? std::make_shared<Dictionary>(*userData) : nullptr;
}

}  // namespace

// Saves on the calling thread. The refusals and the handler lookup come before UnlockFile, so a
// call that fails there leaves the lock as it was.
void Document::Save(const std::filesystem::path& path, const std::shared_ptr<SecurityHandler>& securityHandler)
{
    BeginFileWork();
    RefuseWhileScriptRuns(PdfDocument(), kOrSaveAsync);
    CPdfSecurityHandler* handler = securityHandler ? &securityHandler->PdfSecurityHandler() : nullptr;
    UnlockFile();
    const TPdfError result = PdfDocument().Save(ToEngine(path), handler);
    // The result is checked only after relocking, because an exception before that would leave the
    // file unlocked. A failed save locks the old file again.
    LockFile(Succeeded(result) ? path : mPath);
    Check(result);
}

/// Frees the document's file for the time of a save, and afterwards locks the one that the document then belongs to.
Task<> Document::SaveOwnFile(const std::filesystem::path& path, const std::function<Task<>()>& start)
{
    // Asked first: a close that overtakes the save, from its progress on another thread, may come before start returns.
    const bool settlesItself = PdfDocument().Environment()->ShouldAutoUpdateSavedState();
    UnlockFile();
    // Covers a start that throws. Once it has returned, the continuation below takes over the
    // locking, hence the Dismiss.
    CPdfScopeExit relock([this] { LockFile(mPath); });
    const Task<> saving = start();
    relock.Dismiss();
    return saving.Then([self = shared_from_this(), path, settlesItself](const Task<>& ended) {
        // A save that was cancelled or failed leaves the document with its old file. A finished
        // one belongs to the new path at once if the engine updates its saved state by itself.
        // Otherwise both paths wait in mPendingSave, and nothing is locked until OnSaveSuccess or
        // OnSaveFailure decides.
        if (ended.IsCanceled() || ended.IsFaulted())
            self->LockFile(self->mPath);
        else if (settlesItself)
            self->LockFile(path);
        else
            self->mPendingSave = {self->mPath, path};
        // Comes last, since it passes a failure or cancellation on to the returned task by
        // throwing, which would skip the locking.
        ended.Get();
    });
}

Task<> Document::SaveAsync(const std::filesystem::path& path, bool resetUndoStack, std::stop_token cancellationToken,
                           Progress progress)
{
    const auto undoStack = resetUndoStack ? CPdfDocument::TUndoStack::Reset : CPdfDocument::TUndoStack::Keep;
    // Names its three arguments because the undo choice sits between the observer and the handle;
    // the other saves can forward them as a pack.
    const auto save = [self = shared_from_this(), target = ToEngine(path), undoStack](auto* signal, auto* observer,
                                                                                      auto* handle) {
        return self->PdfDocument().SaveAsync(target, signal, observer, undoStack, {}, handle);
    };
    return SaveOwnFile(path, [&] { return StartSave(*this, cancellationToken, progress, save); });
}

Task<> Document::SaveAsync(const std::filesystem::path& path, const std::shared_ptr<SecurityHandler>& securityHandler,
                           std::stop_token cancellationToken, Progress progress)
{
    // A missing handler is refused before SaveOwnFile unlocks anything. The lambda then shares
    // ownership of the handler, as the save may start only after a script.
    Required(securityHandler);
    const auto save = [self = shared_from_this(), target = ToEngine(path), securityHandler](auto... rest) {
        return self->PdfDocument().SaveAsync(target, &securityHandler->PdfSecurityHandler(), rest...);
    };
    return SaveOwnFile(path, [&] { return StartSave(*this, cancellationToken, progress, save); });
}

Task<> Document::SaveOptimizedAsync(const std::filesystem::path& path, std::stop_token cancellationToken,
                                    Progress progress)
{
    // The same as not decoding content streams and leaving the compression options unset.
    return SaveOptimizedAsync(path, false, {}, cancellationToken, progress);
}

Task<> Document::SaveOptimizedAsync(const std::filesystem::path& path, bool decodeContentStreams,
                                    const CompressionOptions& compressionOptions, std::stop_token cancellationToken,
                                    Progress progress)
{
    const auto save = [self = shared_from_this(), target = ToEngine(path), options = EngineOptions(compressionOptions),
                       decodeContentStreams](auto... rest) {
        return self->PdfDocument().SaveOptimizedAsync(target, options, decodeContentStreams, rest...);
    };
    return SaveOwnFile(path, [&] { return StartSave(*this, cancellationToken, progress, save); });
}

// The document stays with its own file, so the lock is not touched and SaveOwnFile is not
// involved. KeepingAlive does what the continuation there does with its own reference.
Task<> Document::SaveCopyAsync(const std::filesystem::path& path, std::stop_token cancellationToken, Progress progress)
{
    const auto save = [self = shared_from_this(), target = ToEngine(path)](auto... rest) {
        return self->PdfDocument().SaveCopyAsync(target, rest...);
    };
    return KeepingAlive(shared_from_this(), StartSave(*this, cancellationToken, progress, save));
}

Task<> Document::SaveOptimizedCopyAsync(const std::filesystem::path& path, bool decodeContentStreams,
                                        const CompressionOptions& compressionOptions, std::stop_token cancellationToken,
                                        Progress progress)
{
    const auto save = [self = shared_from_this(), target = ToEngine(path), options = EngineOptions(compressionOptions),
                       decodeContentStreams](auto... rest) {
        return self->PdfDocument().SaveOptimizedCopyAsync(target, options, decodeContentStreams, rest...);
    };
    return KeepingAlive(shared_from_this(), StartSave(*this, cancellationToken, progress, save));
}

void Document::SaveCopy(const std::filesystem::path& path, std::stop_token cancellationToken, Progress progress)
{
    BeginFileWork();
    RefuseWhileScriptRuns(PdfDocument(), kOrSaveAsync);
    CFileOutput output(Alive(PdfDocument().Environment()), path);
    const auto signal = CPdfCancellationSignalImpl::Create(cancellationToken);
    const auto listener = CPdfProgressListenerImpl::Create(progress);
    CheckCompleted(PdfDocument().SavePreparedCopy(output.File(), {.signal = signal, .progress = listener}));
    // Reached only when the copy was completed; after a failure or cancellation, CheckCompleted
    // leaves the method before the commit.
    output.Commit();
}

// Copies the first size bytes of the document's file. PDF updates are appended, so such a leading
// part can be an earlier revision.
void Document::SaveRevision(const std::filesystem::path& path, std::int64_t size, std::stop_token, Progress)
{
    BeginFileWork();
    CPdfFilePtr source, target;
    Check(PdfDocument().GetFile(CPdfFile::TFlags::Read, source));
    // A size of 0 stands for the whole file. The source is opened and measured before the target,
    // so a failure there creates no new file.
    auto count = uint64_t(size);
    if (count == 0)
        Check(source->Size(count));
    Check(CPdfFileWin::Open(ToEngine(path), CPdfFile::TFlags::WriteNew, target));
    Check(CopyLeadingBytes(*source, count, *target));
}

void Document::OnSaveSuccess()
{
    const TPdfError result = PdfDocument().OnSaveSuccess();
    // The exchange clears the pending save so that it is settled only once. Locking comes before
    // the Check, so a failure reported by the engine still leaves the old file locked.
    if (const auto pending = std::exchange(mPendingSave, std::nullopt))
        LockFile(Succeeded(result) ? pending->destination : pending->source);
    Check(result);
}

void Document::OnSaveFailure()
{
    // Without a pending save this does nothing, and the engine is not told either; OnSaveSuccess
    // tells the engine in any case.
    if (const auto pending = std::exchange(mPendingSave, std::nullopt)) {
        LockFile(pending->source);
        Check(PdfDocument().OnSaveFailure());
    }
}

void Document::PushState(const std::shared_ptr<Dictionary>& userData, bool disableUndo)
{
    Check(PdfDocument().PushState(userData ? &userData->PdfDictionary() : nullptr,
                                  disableUndo ? TPdfUndo::Disabled : TPdfUndo::Enabled));
}

// What a running script changes becomes a step only at its end, so the states stay where they are until then.

bool Document::CanUndo() const
{
    // A disposed document gives false instead of an error, as m_pDocument is tested first.
    return m_pDocument && !m_pDocument->ProcessingScript() && m_pDocument->CanUndo();
}

bool Document::CanRedo() const
{
    return m_pDocument && !m_pDocument->ProcessingScript() && m_pDocument->CanRedo();
}

void Document::Undo()
{
    RefuseWhileScriptRuns(PdfDocument());
    CPdfDictionaryPtr userData;
    Check(PdfDocument().Undo(&userData));
    // Raised only after the engine has gone back a state. The user data may be null; Backward
    // tells listeners an undo from a redo.
    StateRestored.Raise(*this, {.UserData = WrapUserData(userData), .Backward = true});
}

void Document::Redo()
{
    RefuseWhileScriptRuns(PdfDocument());
    CPdfDictionaryPtr userData;
    Check(PdfDocument().Redo(&userData));
    StateRestored.Raise(*this, {.UserData = WrapUserData(userData), .Backward = false});
}

std::int32_t Document::CurrentStateId() const
{
    return PdfDocument().CurrentStateId();
}

// Goes to a state by an id such as CurrentStateId returned earlier. Unlike Undo and Redo it does
// not raise StateRestored itself.
void Document::RollBackState(std::int32_t stateId)
{
    RefuseWhileScriptRuns(PdfDocument());
    Check(PdfDocument().RollBackState(stateId));
}

// Does not refuse while a script runs, unlike the other methods that move between states.
void Document::RestoreLastStableState()
{
    Check(PdfDocument().RestoreLastStableState());
}

}  // namespace PDF
