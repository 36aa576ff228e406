#pragma once

#include "core/containers/map.h"
#include "core/environment/bitmap.h"
#include "core/environment/lock.h"
#include "core/environment/task.h"
#include "core/files/file.h"
#include "core/objects/object.h"
#include "save/options.h"

#include <array>
#include <functional>
#include <optional>

class CPdfDocumentEnvironment;
class CPdfDocumentSource;
class CPdfIndirectObject;
class CPdfSecurityHandler;
class CPdfSerializable;
class CPdfSignatureSigner;
class CPdfUpdate;
class CPdfVersion;
class CPdfXRefs;
class CPdfXRefSections;

/// The object store of a document: it loads objects from the opened file, passes every change to the revision writer,
/// steps through the recovery states and saves.
///
/// Any thread may load objects. Changes, state operations and the writing of a save exclude each other without
/// waiting: they answer InUse while another thread is in one. They answer Unexpected once the document is closed, and
/// AccessDenied when it has no update file.
class CPdfDocumentBase : public CPdfRefObjectBase {
public:
    class CSaveTask;

    /// The pixels of AddImageObject.
    enum class TImageFormat : uint32_t { Argb, Abgr, OpaqueAbgr };

    /// What a save does with the steps that can be undone.
    enum class TUndoStack { Keep, Reset };

    /// The fields of the same names in TPdfSaveOptions.
    struct TSaveFormat {
        bool useObjectStreams = true;
        bool decodeContentStreams = false;
    };

    /// Null for a document that is only read, by one thread.
    CPdfDocumentEnvironment* Environment() const { return m_environment; }

    /// Guards the document and its parts; re-entrant. Null without an environment.
    IPdfSyncLock* ObjectLock() const { return m_objectLock; }

    /// A new lock from the environment; null, with success, when there is no environment.
    TPdfError TryCreateLock(CPdfAutoReleasePtr<IPdfSyncLock>& lock) const;

    /// How many bytes of the opened file make up the document; 0 for a new document.
    uint64_t OriginalFileSize() const;
    CPdfVersion Version() const;

    /// Whether the document reads from the working copy in its cache directory.
    bool IsCached() const;

    /// The bytes that one decoded image or pattern cell should stay within; 0 without an environment.
    uint64_t ImageBudget() const { return m_imageBudget; }

    /// Sets the document apart from every other of the process, closed ones included, so that what refers to its
    /// objects can tell whose they are.
    uint64_t Serial() const { return m_serial; }

    /// The cross-reference of the opened file. Read it while opening, or under one of the document's locks.
    const CPdfXRefs& XRefs() const { return *m_xrefs; }

    /// Null for a new document.
    CPdfAutoReleasePtr<const CPdfDictionary> Trailer() const;

    /// Where the file stores the object that LoadObject reads now, from the header on. False for an object that a
    /// change not yet saved replaces, that the file lacks or that it keeps in an object stream. Two documents on one
    /// file that find an object at one offset read it from the same bytes.
    bool FindStoredOffset(CPdfObjectIdentifier id, uint64_t& offset) const;

    TPdfError GetUpdate(CPdfAutoReleasePtr<CPdfUpdate>& update) const;

    /// AccessDenied until the handler is loaded. An unencrypted document has one too.
    TPdfError GetSecurityHandler(CPdfAutoReleasePtr<CPdfSecurityHandler>& handler) const;

    /// A duplicate of the file that the document reads; Unexpected when it has none.
    TPdfError GetFile(CPdfFile::TFlags mode, CPdfFilePtr& file) const;

    // Objects

    /// Parses the newest version of the object into the handler; no lock is held meanwhile. NotFound when there is no
    /// such object. While the document is being opened, a misplaced object makes it rebuild its cross-reference.
    TPdfError LoadObject(CPdfObjectIdentifier id, CPdfIndirectObject& handler,
                         const IPdfCancellationSignal* signal = nullptr);

    /// The version that the file holds, whatever change replaces it.
    TPdfError LoadFileVersion(CPdfObjectIdentifier id, CPdfIndirectObject& handler,
                              const IPdfCancellationSignal* signal = nullptr)
    {
        return LoadStoredObject(id, handler, signal);
    }

    /// The object's dictionary, as a copy that the caller may change. Unexpected when the object is none.
    TPdfError LoadDictionary(CPdfObjectIdentifier id, CPdfDictionaryPtr& dictionary,
                             const IPdfCancellationSignal* signal = nullptr);

    /// The value is written at once: later changes to it do not reach the document. `id` is set only on success.
    TPdfError AddObject(const CPdfObject& value, CPdfObjectIdentifier& id, TPdfObjectForm form = TPdfObjectForm::Plain);
    TPdfError AddObject(const CPdfDictionary& dictionary, TPdfBytes data, CPdfObjectIdentifier& id,
                        TPdfStreamOptions options = {});
    TPdfError AddObject(const CPdfDictionary& dictionary, IPdfInputStream& input, CPdfObjectIdentifier& id,
                        TPdfStreamOptions options = {});

    /// InvalidArgument when the object was last written with another generation.
    TPdfError SetObject(CPdfObjectIdentifier id, const CPdfObject& value, TPdfObjectForm form = TPdfObjectForm::Plain);
    TPdfError SetObject(CPdfObjectIdentifier id, const CPdfDictionary& dictionary, TPdfBytes data,
                        TPdfStreamOptions options = {});
    TPdfError SetObject(CPdfObjectIdentifier id, const CPdfDictionary& dictionary, IPdfInputStream& input,
                        TPdfStreamOptions options = {});
    TPdfError SetObject(CPdfObjectIdentifier id, const CPdfDictionary& dictionary, const TPdfStreamData& data,
                        TPdfStreamOptions options = {});
    /// A stream whose data stay in another document until this one is saved: a save writes `dictionary` with the
    /// encoded data of `sourceId` in `source`, read then, so that a copy written while its source stays open and
    /// unchanged writes the data once, into the saved file. This document holds the dictionary without data, which
    /// is all that anything else reads of the stream here. Of data that the end of the source's file cuts short the
    /// save keeps what there is when it falls short of `statedLength`, the Length in the source's dictionary.
    struct TDrawnStream {
        CPdfAutoReleasePtr<CPdfDocumentBase> source;
        CPdfObjectIdentifier sourceId;
        CPdfAutoReleasePtr<const CPdfDictionary> dictionary;
        int64_t statedLength = 0;
    };
    TPdfError SetDrawnStream(CPdfObjectIdentifier id, TDrawnStream drawn);
    /// None once another version replaces the stream.
    std::optional<TDrawnStream> FindDrawnStream(CPdfObjectIdentifier id) const;
    /// An array, with the object that each element refers to (null for one that is no reference): what it keeps of
    /// the version before is then found without visiting its elements.
    TPdfError SetArray(CPdfObjectIdentifier id, const CPdfArray& array,
                       std::span<const CPdfObjectIdentifier> references);

    /// Drops what was written under the identifier. An object of the opened file stays.
    TPdfError RemoveObject(CPdfObjectIdentifier id);

    /// Reserves an identifier for a later SetObject.
    TPdfError NewObjectId(CPdfObjectIdentifier& id);

    /// Serves a copy of the dictionary, which the file holds in place of a reference, as an object under a number of
    /// its own: for a page held in the catalog or in a node's kids of a document that cannot be changed, and so cannot
    /// give it an object. `holder` and `index` say where the file holds it, which gets the same number each time.
    TPdfError ServeInPlace(CPdfObjectIdentifier holder, size_t index, const CPdfDictionary& dictionary,
                           CPdfObjectIdentifier& id);

    /// Adds the bitmap as a DeviceRGB image XObject, with a soft mask unless the format is opaque.
    TPdfError AddImageObject(const TPdfBitmap& bitmap, TImageFormat format, CPdfObjectIdentifier& id);

    TPdfError SetRootId(CPdfObjectIdentifier id);
    TPdfError SetTrailerValue(std::string_view key, CPdfObject* value);

    TPdfError MarkAsQuickSign(CPdfObjectIdentifier id);
    TPdfError UnmarkAsQuickSign(CPdfObjectIdentifier id);
    bool HasAnyIdsMarkedAsQuickSign() const;

    /// Adds the identifiers marked now to the set; a document without edits has none.
    TPdfError GetIdsMarkedAsQuickSign(CPdfSet<CPdfObjectIdentifier>& ids) const;

    /// Parts are loaded in the order of their registration, and written in the reverse order.
    TPdfError RegisterSerializable(CPdfSerializable& part);

    // Passwords

    /// Whether the empty password fails; it stays true after the right one was given.
    bool RequiresPassword() const;
    virtual TPdfError Authenticate(std::u16string_view password);

    /// The password that was accepted; empty when there is none.
    TPdfError Password(CPdfStringBuffer& password) const;

    /// AccessDenied, with the reason, while the document's strings and streams cannot be decrypted: whatever reads
    /// them to write them elsewhere would take the ciphertext for plain bytes.
    TPdfError CheckKeyGiven() const;

    // States

    /// Commits the changes since the last state as a new one.
    virtual TPdfError PushState(const CPdfDictionary* userData = nullptr, TPdfUndo undo = TPdfUndo::Enabled);

    /// `userData` gets what was pushed with the step, or null. StackUndeflow and StackOverflow when there is no step.
    /// These two and the next two answer AccessDenied while modifications are disabled.
    virtual TPdfError Undo(CPdfDictionaryPtr* userData = nullptr);
    virtual TPdfError Redo(CPdfDictionaryPtr* userData = nullptr);

    /// Undoes steps, changes not yet pushed included, until the state is current; they cannot be redone.
    virtual TPdfError RollBackState(int32_t stateId);

    /// Drops the changes since the last state.
    TPdfError RestoreLastStableState();

    bool CanUndo() const;
    bool CanRedo() const;
    /// Whether a push would have anything to commit.
    bool HasUnpushedChanges() const;

    /// 0 when no state is in force.
    int32_t CurrentStateId() const;

    /// Whether the document differs from what was last opened or saved.
    bool IsModified() const;

    /// Pushes what opening the document wrote into it, such as the values that an XFA form's data gives its fields,
    /// as the document as it opened: no step to undo, and unmodified when it was so before.
    TPdfError PushOpenedState();

    /// Whether the document has let go of its file, or has none yet: it loads nothing from it.
    bool IsClosed() const;

    /// Whether the document has been closed, from the call on, also while its close scripts still run. Any thread may
    /// poll it: the work of a closed document, such as the drawing of its pages, stops as a cancellation would stop it.
    bool IsClosing() const { return m_isClosing.load(std::memory_order_relaxed); }

    /// Whether a change can be kept: Unexpected once the document is closed, AccessDenied without an update file.
    /// The parts that gather changes in memory ask it before each edit, since their objects are written only later.
    TPdfError CheckWritable() const;

    /// Unsupported, with the reason for the person who tried, when a save would drop `lost` (such as "new pages"), so
    /// that the edit is refused at once; None otherwise. Only a form drawn from its XFA saves a part of itself.
    virtual TPdfError RefuseEditBesideXfa(std::string_view /*lost*/) { return TPdfError::None; }

    /// Counted; a running save counts as one. A document without an update file is always disabled.
    bool UIModificationsDisabled() const;
    void DisableUIModifications();
    void EnableUIModifications();

    // Saving. These push a state, write the path with ".tmp" appended, and move that onto the path, so that a failure
    // leaves the target as it was. They need an environment, and answer AccessDenied without one. A save after which
    // the document goes on from the saved file (with a handler, with a reset undo stack, or optimised) forgets what
    // changed since it began, so changes and pushes answer InUse until it fails or the document has moved over.

    /// With a handler, the file is rewritten with that encryption and the document starts afresh on it.
    TPdfError Save(std::u16string_view path, CPdfSecurityHandler* securityHandler, bool decodeContentStreams = false);
    TPdfError SaveAsync(std::u16string_view path, CPdfSecurityHandler* securityHandler, CPdfCancellationSignal* signal,
                        CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle);
    TPdfError SaveAsync(std::u16string_view path, CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                        TUndoStack undoStack, TSaveFormat format, CPdfTaskHandlePtr* taskHandle);

    /// The document does not count as saved afterwards.
    TPdfError SaveCopyAsync(std::u16string_view path, CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                            CPdfTaskHandlePtr* taskHandle);

    /// The save in which the signer signs, for the caller to run; the document goes on from the signed file. Made by
    /// the signatures, which know the signer. AccessDenied without an environment, NoMemory.
    TPdfError StartSaveTask(CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer, std::u16string_view path,
                            CPdfSignatureSigner& signer, CPdfAutoReleasePtr<CPdfAsyncTask>& task);

    /// Writes the objects as they stand, pushing nothing, into an empty file: the opened file's bytes and one update,
    /// or a whole new file when a handler is given or the document was repaired.
    TPdfError SaveCopy(CPdfFile& file, const TPdfSaveOptions& options = {});

    /// The save of a copy straight into an empty file, on this thread: the steps that every save takes first, so that
    /// the copy holds what the parts keep in memory and a state is pushed, then SaveCopy and the end of a save. The
    /// document does not count as saved afterwards. A document without an update file, which holds no edits, or one
    /// that waits to go on from a saved file, is written as it stands. InUse while a script event runs.
    TPdfError SavePreparedCopy(CPdfFile& file, TPdfSaveOptions options = {});

    /// The host's verdict on a completed save, for an environment that does not mark the document as saved itself.
    TPdfError OnSaveSuccess();
    TPdfError OnSaveFailure();

    /// What a save needs of the working copy: none for a copy unless it replaces the file itself; one until the save
    /// ends, when the document goes on from the file that it writes; one that lasts, when it goes on from its copy.
    enum class TWorkingCopyUse { Copy, UntilSaved, Lasting };

    /// Makes the document read from a copy of its file in the cache directory, so that the file can be replaced.
    /// Unsupported when the environment names no working copy. Where a save is to replace the file at `replaced`, and
    /// that is the file's one name, or where the copy is needed only until the save ends, the copy is a second name of
    /// the file, which costs nothing: once the save has put another file in its place, or the document has gone on
    /// from the file that it wrote, nobody else reaches it. EndSharedWorkingCopy settles it after the save.
    TPdfError CacheFile(const IPdfCancellationSignal* signal, std::u16string_view replaced = {},
                        TWorkingCopyUse use = TWorkingCopyUse::Lasting);

    /// After a save, a working copy that shares its bytes with a name that another program may write into goes, and
    /// the document reads its file as before the save.
    void EndSharedWorkingCopy();

    /// The working copy of an earlier run that shares its bytes with another name, which a save that was to end it
    /// left when it was cut short, becomes a copy of its own, so that nothing written into that name reaches it.
    TPdfError OwnWorkingCopy(CPdfFilePtr& workingCopy, const IPdfCancellationSignal* signal) const;

    /// The working copy that an earlier run left stands for the file at `path`: the file that it was copied from, or
    /// the one that a save made from it since, and the states in the update file were made for that file. Where
    /// another program has changed it meanwhile, replaying them would bring back what that program replaced, and the
    /// next save would write it over its work: the copy is then kept under a new name. A copy whose states are gone,
    /// or were made over for the file at `path`, was being let go when its process ended, and the file holds all that
    /// the copy could bring back: it is deleted. Either way `isUnused` says so, and the file opens as it stands. A
    /// path that cannot be read leaves the copy to stand in for it.
    TPdfError SettleWorkingCopy(CPdfFile& workingCopy, std::u16string_view path, bool& isUnused) const;

    /// Where the file that a save writes beside its target lies.
    enum class TSavedFileStage { Written, InPlace };

    /// Notes, beside the working copy, that the file of this fingerprint, which a save made, stands for the document
    /// at `target`. Until it is in place, a crash leaves the target as it is, which the note names as well.
    TPdfError NoteSavedFile(std::u16string_view target, const std::array<char, 32>& fingerprint,
                            TSavedFileStage stage) const;

    /// Lets go of the file and of all changes and states. The document can load nothing afterwards.
    void ReleaseFile();

protected:
    /// The first step of a close, which may release the file only later.
    void MarkClosing() { m_isClosing = true; }

    /// Whether a file is the caller's, or the document's own copy.
    enum class TFileRole { External, WorkingCopy };

    explicit CPdfDocumentBase(CPdfDocumentEnvironment* environment);
    ~CPdfDocumentBase() override;

    /// The first step after construction.
    TPdfError Init();

    /// Then one of these, once. A size of 0 is the whole file; a shorter one, an earlier revision, is read-only, and
    /// may take its cross-reference sections from those that other revisions of the file read. NotPdf for a file
    /// without a header. Unsupported for a new document without an update file.
    TPdfError AttachFile(const CPdfFile& file, TFileRole role, uint64_t size, CPdfXRefSections* sections = nullptr);
    TPdfError InitNew();

    /// Loads the registered parts for the first time. From then on the file is no longer repaired.
    TPdfError LoadPartsState();

    /// Null once the document is closed.
    CPdfAutoReleasePtr<CPdfUpdate> Update() const;

    /// Never lowers the version.
    void RaiseVersion(CPdfVersion version);

    /// Has the parts prepare what a save must hold, and commits it. Identifiers put into `ids` limit the save to
    /// those objects.
    virtual TPdfError PrepareSave(CPdfSet<CPdfObjectIdentifier>& ids);

    /// A save has ended. The parts have been told already.
    virtual TPdfError OnSaveCompleted(TPdfError result) { return result; }

    /// Any object is about to change, or one has changed. The parts hear of a changed object first.
    virtual void InvalidateCaches() {}
    virtual void OnObjectReplaced(CPdfObjectIdentifier) {}

    /// Another state is in force, after an undo, a redo or a discarded change, and the parts have reloaded.
    virtual TPdfError OnStateMoved() { return TPdfError::None; }

    virtual void OnUIModificationsDisabled() {}
    virtual void OnUIModificationsEnabled() {}

private:
    /// A saved file that the document is to continue on.
    struct TSavedFile {
        CPdfStringBuffer path;
        CPdfStringBuffer password;
        bool isTemporaryCopy = false;
    };

    /// Calls each registered part in turn, until one fails. Nothing is called once the document is closed.
    TPdfError ForEachPart(const std::function<TPdfError(CPdfSerializable&)>& call) const;
    void TellParts(const std::function<void(CPdfSerializable&)>& call) const;

    /// Whether an operation of the revision writer changes the document, or only reads what has changed.
    enum class TUpdateAccess { Change, Read };

    template <typename Operation>
    TPdfError WithUpdate(Operation operation, TUpdateAccess access = TUpdateAccess::Change);
    template <typename Operation>
    TPdfError ReplaceObject(CPdfObjectIdentifier id, Operation operation);
    template <typename Operation>
    TPdfError MoveState(Operation operation);

    TPdfError LoadStoredObject(CPdfObjectIdentifier id, CPdfIndirectObject& handler,
                               const IPdfCancellationSignal* signal);
    TPdfError DuplicateServed(CPdfObjectIdentifier id, CPdfFilePtr& served) const;
    TPdfError Repair();
    TPdfError UseFile(CPdfFilePtr file, uint64_t size, CPdfXRefs xrefs, CPdfXRefSections* sections = nullptr);
    TPdfError MakeWorkingCopy(const CPdfFile& original, std::u16string_view name, bool& shares,
                              const IPdfCancellationSignal* signal) const;
    TPdfError CopyFile(CPdfFile& source, std::u16string_view path, const IPdfCancellationSignal* signal) const;
    static TPdfError CopyFile(CPdfFile& source, CPdfFile& destination, const IPdfCancellationSignal* signal);
    void DeleteWorkingCopy();

    TPdfError MoveFileWhenIdle(std::u16string_view destination, std::u16string_view source,
                               const IPdfCancellationSignal* signal);
    TPdfError AcceptSavedState(int32_t stateId);
    TPdfError MarkAsSaved();
    TPdfError AcceptSavedCopy(TSavedFile saved);
    TPdfError SwitchToSavedFile(const TSavedFile& saved);
    void DropPendingSavedFile();

    /// From the start of a save that the document is to go on from until its file is adopted or dropped. The move to
    /// that file forgets what changed since the save began, so changes answer InUse meanwhile.
    bool AwaitsSavedFile() const;

    const CPdfAutoReleasePtr<CPdfDocumentEnvironment> m_environment;
    const uint64_t m_imageBudget;
    const uint64_t m_serial;

    /// The state-store lock is only ever tried, and is taken before the object lock.
    CPdfAutoReleasePtr<IPdfSyncLock> m_objectLock;
    CPdfAutoReleasePtr<IPdfSyncLock> m_stateStoreLock;

    // Under the object lock.
    CPdfAutoReleasePtr<CPdfDocumentSource> m_source;
    std::unique_ptr<CPdfXRefs> m_xrefs;
    CPdfAutoReleasePtr<CPdfUpdate> m_update;
    CPdfAutoReleasePtr<CPdfSecurityHandler> m_securityHandler;
    CPdfMap<CPdfObjectIdentifier, CPdfFilePtr> m_served;  // What ServeInPlace wrote, read by duplicates.
    CPdfMap<std::pair<uint64_t, uint64_t>, CPdfObjectIdentifier> m_servedPlaces;
    CPdfMap<CPdfObjectIdentifier, TDrawnStream> m_drawn;
    uint64_t m_originalFileSize = 0;
    uint32_t m_version = 0;
    bool m_isCached = false;
    bool m_sharesWorkingCopy = false;  ///< The working copy is a second name of the file that a save is to replace.
    TSavedFile m_pendingSavedFile;

    /// The state that a save has written, until it is confirmed: steps pushed meanwhile are not in the file.
    std::optional<int32_t> m_writtenStateId;

    std::atomic<bool> m_isClosing = false;
    std::atomic<bool> m_runsSaveToGoOnFrom = false;
    std::atomic<uint64_t> m_uiDisableCount = 0;
    std::atomic<int32_t> m_loadsInProgress = 0;
};
