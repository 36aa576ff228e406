#pragma once

#include "core/files/file.h"
#include "core/objects/object.h"
#include "core/objects/serializable.h"
#include "core/parsing/object_loader.h"
#include "save/options.h"
#include "save/referenced_numbers.h"

#include <array>
#include <optional>

class CPdfDocumentEnvironment;
class CPdfIndirectObject;
class CPdfUpdateFile;

/// The size and the first and last blocks, which hold the header and the last trailer with the file's identifiers,
/// set a file apart from others and from its own later revisions. The modification time would not: a working copy
/// has a time of its own, and may stand in for its original.
TPdfError PdfReadFileFingerprint(CPdfFile& file, std::array<char, 32>& fingerprint);

/// Moves the file at `path` under the first free name with the ending ".1", ".2" and so on, and answers that number.
/// Unsupported once a thousand are taken.
TPdfError PdfSetAside(const CPdfDocumentEnvironment& environment, std::u16string_view path, int32_t& number);

/// Everything that has changed in a document since it was opened: its revision writer and its history.
///
/// An object that is added or changed is written at once into the update file, and is read from there as the
/// object's pending version. Changes collect in the open transaction until PushState makes them a recovery state,
/// which undo and redo walk and which a later opening with the same update file finds again. Save appends the pending
/// versions to the document's file or writes the whole document anew.
///
/// Without an update file the document can be read and saved, but every change answers AccessDenied. An update file
/// holds less than 2 GiB; a change beyond that answers Unsupported.
///
/// Any thread may load and query. The caller keeps changes, state operations and saves apart with the document's
/// state-store lock, and should not hold the object lock during a state operation: the parts are notified without it.
class CPdfUpdate final : public CPdfRefObjectBase, public IPdfNumbersPastTheFile {
public:
    class CTransaction;

    /// Where a version of an object lies in the update file. A length of 0 stands for no version.
    struct XRefValue {
        uint32_t generation = 0;
        uint64_t offset = 0;
        uint64_t length = 0;

        /// Of a large array: what changed since the version before, which a load puts together with it.
        bool isEdit = false;

        bool operator==(const XRefValue&) const = default;
    };

    /// What a recovery state changes.
    struct TRevision {
        CPdfMap<uint32_t, XRefValue> pending;
        CPdfObjectIdentifier root;
        uint32_t nextObjectNumber = 1;
        CPdfSet<CPdfObjectIdentifier> quickSignIds;

        /// The numbers below it belong to the document's file; no undo hands them out.
        uint32_t firstNewNumber = 1;

        /// Numbers from `firstNewNumber` on that the file refers to though it lacks the objects, ascending: those of
        /// the trailer and of every object read so far, and once a save has surveyed the file, all. No new object
        /// takes them, so that each of those references goes on meaning nothing. A reference that is read only after
        /// a new object took its number reads as null.
        CPdfVector<uint32_t> referencedNumbers;

        /// What the survey found, by number and holder. A holder that refers to a number that a new object took goes
        /// into an incremental save as the document reads it, without that reference; a whole save writes only what
        /// it reads.
        CPdfVector<TPdfDanglingReference> danglingReferences;

        /// Numbers that objects read lately refer to, ascending, until enough of them join `referencedNumbers`.
        CPdfVector<uint32_t> recentNumbers;

        /// The number that the next new object takes.
        uint32_t FreeNumber() const;

        bool IsReferenced(uint32_t number) const;

        /// Keeps `referencedNumbers` ascending and each once.
        TPdfError AddReferencedNumbers(std::span<const uint32_t> numbers);
        TPdfError AddRecentNumber(uint32_t number);
        TPdfError FlushRecentNumbers();

        /// No version takes the object out of `pending`.
        TPdfError SetVersion(uint32_t number, XRefValue version);
    };

    /// The document has its file and cross-reference by now, or will never have any. The states that an earlier
    /// update file holds come back into force; damage in that file costs states, but never fails the call. An update
    /// file that belongs to another file is set aside under a new name, and the document starts without states.
    static TPdfError Create(CPdfDocumentBase& document, IPdfSyncLock* objectLock,
                            CPdfAutoReleasePtr<CPdfUpdate>& result);

    CPdfUpdate(CPdfDocumentBase& document, IPdfSyncLock* objectLock);
    ~CPdfUpdate() override;

    bool HasUpdateFile() const { return m_updateFile != nullptr; }

    bool KeepsReference(uint32_t number) override;

    // Changing objects. InvalidArgument for a generation other than that of the object's pending version.

    TPdfError WriteObject(CPdfObjectIdentifier id, const CPdfObject* value,
                          TPdfObjectForm form = TPdfObjectForm::Plain);
    /// The array with the object that each element refers to, null where it is no reference, as WriteObject would
    /// find them.
    TPdfError WriteArray(CPdfObjectIdentifier id, const CPdfArray& array,
                         std::span<const CPdfObjectIdentifier> references);
    TPdfError WriteStream(CPdfObjectIdentifier id, const CPdfDictionary& dictionary, TPdfBytes data,
                          TPdfStreamOptions options = {});

    /// Unsupported for an object of 256 MiB or more.
    TPdfError WriteStreamFrom(CPdfObjectIdentifier id, const CPdfDictionary& dictionary, IPdfInputStream& data,
                              TPdfStreamOptions options = {});
    TPdfError WriteStreamFrom(CPdfObjectIdentifier id, const CPdfDictionary& dictionary, const TPdfStreamData& data,
                              TPdfStreamOptions options = {});

    /// The same under the next free number, which `id` gets on success.
    TPdfError AddObject(const CPdfObject* value, CPdfObjectIdentifier& id, TPdfObjectForm form = TPdfObjectForm::Plain);
    TPdfError AddObject(const CPdfDictionary& dictionary, TPdfBytes data, CPdfObjectIdentifier& id,
                        TPdfStreamOptions options = {});
    TPdfError AddObject(const CPdfDictionary& dictionary, IPdfInputStream& data, CPdfObjectIdentifier& id,
                        TPdfStreamOptions options = {});

    /// Drops the pending version, if there is one. An object of the document's own file stays.
    TPdfError RemoveObject(CPdfObjectIdentifier id);

    TPdfError NewObjectId(CPdfObjectIdentifier& id);
    uint32_t NextObjectNumber() const;

    /// Takes a number that no object of the file has, nor any reference in it names, without a transaction: what a
    /// document that cannot be changed serves an object under that the file holds in place of a reference.
    TPdfError TakeFreeObjectNumber(uint32_t& number);

    TPdfError SetRootId(CPdfObjectIdentifier id);

    TPdfError MarkAsQuickSign(CPdfObjectIdentifier id);
    TPdfError UnmarkAsQuickSign(CPdfObjectIdentifier id);
    bool IsMarkedAsQuickSign(CPdfObjectIdentifier id) const;
    bool HasAnyIdsMarkedAsQuickSign() const;

    /// Adds the marked identifiers to the set.
    TPdfError GetIdsMarkedAsQuickSign(CPdfSet<CPdfObjectIdentifier>& ids) const;

    // Reading pending versions.

    /// Resets the handler and parses the pending version into it. NotFound when there is none.
    TPdfError LoadPendingObject(CPdfObjectIdentifier id, CPdfIndirectObject& handler,
                                const IPdfCancellationSignal* signal) const;
    bool HasPendingObject(CPdfObjectIdentifier id) const { return FindPendingObject(id).has_value(); }
    std::optional<XRefValue> FindPendingObject(CPdfObjectIdentifier id) const;

    // The document's parts. They are serialised from the last registered to the first, and reloaded and notified in
    // the order of registration; the first failure ends a walk.

    /// Keeps a reference to the part and attaches it to the document.
    TPdfError RegisterSerializable(CPdfSerializable& part);
    void RemoveAllSerializables();

    /// The first load of the parts; later calls do nothing. A repaired document starts with an undo barrier.
    TPdfError LoadSerializables();
    bool IsAnySerializableModified() const;

    /// The part registered at that position, or null past the last. A walk goes by index and holds each part,
    /// because a part may register others while it is called.
    CPdfAutoReleasePtr<CPdfSerializable> SerializableAt(size_t index) const;

    // States.

    /// Serialises the modified parts and commits the open transaction, which ends the states that could be redone.
    /// Without an open transaction only a barrier is written. After a failure the changes stay open.
    TPdfError PushState(const CPdfDictionary* userData = nullptr, TPdfUndo undo = TPdfUndo::Enabled);

    /// Before the states move back, the open edits become a step of their own. Edits that cannot be written, as on a
    /// full disk, are dropped instead: moving back would take them back all the same, dropping them writes nothing, and
    /// the document is then what a reopening finds.
    TPdfError SettleOpenEdits(bool& isDropped);

    /// An open transaction is settled first; dropped, it was the step undone. `userData`, when wanted, gets what was
    /// pushed with the state that is undone or redone, or null. StackUndeflow and StackOverflow when there is no such
    /// state.
    TPdfError Undo(CPdfDictionaryPtr* userData = nullptr);
    TPdfError Redo(CPdfDictionaryPtr* userData = nullptr);

    /// Drops what has changed since the last push, and reloads the parts.
    TPdfError DiscardTransaction();

    /// Forgets the states that could be redone.
    TPdfError ClearSavedStates();

    bool CanUndo() const;
    bool CanRedo() const;
    bool HasOpenTransaction() const;

    /// Whether the document differs from what was last saved.
    bool IsModified() const;

    /// 0 when no state is in force.
    int32_t CurrentStateId() const;

    /// Sets the open transaction apart from every other of the document, and from its own state once it is pushed;
    /// 0 while none is open.
    uint64_t OpenTransactionSerial() const;

    /// Whether what that transaction wrote is in force: it is still open, or it is a state that is neither undone nor
    /// dropped, or a save wrote it into the file that the document now reads.
    bool IsInForce(uint64_t transactionSerial) const;

    // Saving.

    /// Writes the document into an empty file and flushes it: whole for a new security handler or a repaired
    /// document, otherwise as the bytes of its own file followed by an incremental update. Changes nothing here.
    /// A whole file that would lack its catalog or a part of its page tree is Corrupted.
    TPdfError Save(CPdfFile& target, const TPdfSaveOptions& options);

    /// Makes that state the one that counts as saved.
    TPdfError WriteLastStableState(int32_t stateId);
    /// Whether the state in force is the one that counts as saved, changes not yet pushed aside.
    bool IsAtLastStableState() const;

    enum class TParts { Keep, Reload };

    /// Starts over without changes or states, once the document reads from the file that it was saved to.
    /// Unexpected without an update file.
    TPdfError ResetAfterSave(TParts parts);

private:
    using TDirection = CPdfSerializable::TDirection;
    using TTransactionPtr = std::unique_ptr<CTransaction>;

    TPdfError Init();
    TPdfError OpenUpdateFile();
    TPdfError SetAsideForeignStates(CPdfDocumentEnvironment& environment, std::u16string_view path);
    TPdfError ReadSource(std::array<char, 32>& source) const;
    TPdfError ReadTrailer();
    void ReserveFileNumbers();
    TPdfError ReserveReferencedNumbers(const IPdfCancellationSignal* signal);

    TPdfError OpenTransaction();
    TPdfError CheckGeneration(CPdfObjectIdentifier id) const;
    template <typename Write>
    TPdfError WriteVersion(CPdfObjectIdentifier id, uint64_t lengthLimit, Write write, bool isEdit = false);
    TPdfError WriteEditedArray(CPdfObjectIdentifier id, const CPdfArray& array,
                               CPdfVector<CPdfObjectIdentifier> references);
    template <typename Write>
    TPdfError WithNewId(CPdfObjectIdentifier& id, Write write);
    TPdfError RecordPendingObject(uint32_t number, XRefValue version);

    TPdfError Recover();
    TPdfError LoadStates();
    TPdfError AppendLoadedState(TTransactionPtr state);
    TPdfError WalkTo(size_t position);
    uint64_t LinkSlotAfter(size_t stateCount) const;

    /// What a push may have to give back when its state cannot be written.
    struct TPushStart {
        uint64_t end = 0;
        bool isCommitting = false;    ///< Whether the state itself was being written.
        TTransactionPtr transaction;  ///< A copy of the open one, or null.
        CPdfVector<CPdfAutoReleasePtr<CPdfSerializable>> serialized;
    };
    TPdfError MarkPushStart(TPushStart& start) const;
    TPdfError TakeBackPush(TPushStart& start);

    TPdfError SerializeModified(CPdfDictionary& privateData,
                                CPdfVector<CPdfAutoReleasePtr<CPdfSerializable>>& serialized);
    TPdfError CommitTransaction(CPdfDictionary& privateData, TPdfUndo undo);
    TPdfError Step(TDirection direction, CPdfDictionaryPtr* userData);
    template <typename Operation>
    TPdfError ApplyToSerializables(const CPdfDictionary* privateData, Operation operation);
    TPdfError ReloadSerializables(const CPdfDictionary* privateData, TDirection direction);
    TPdfError NotifySerializables(const CPdfDictionary* privateData, TDirection direction);

    CPdfDocumentBase& m_document;
    CPdfAutoReleasePtr<IPdfSyncLock> m_lock;
    std::unique_ptr<CPdfUpdateFile> m_updateFile;

    TRevision m_revision;
    TTransactionPtr m_transaction;

    /// Whether the file that the document reads now has been surveyed for `referencedNumbers`. Not before a save
    /// needs them, since it takes reading every object.
    bool m_hasReferencedNumbers = false;

    /// The first m_current states are in force; the others can be redone.
    CPdfVector<TTransactionPtr> m_states;
    size_t m_current = 0;
    int32_t m_nextStateId = 1;
    int32_t m_lastStableStateId = 0;
    uint64_t m_lastTransactionSerial = 0;

    /// Of the states that were in force when the document went on from a file that a save wrote.
    CPdfSet<uint64_t> m_savedSerials;

    CPdfVector<CPdfAutoReleasePtr<CPdfSerializable>> m_serializables;
    bool m_serializablesLoaded = false;

    /// What the parts recorded for a push that failed. The next push hands them the same entries to add to.
    CPdfDictionaryPtr m_unpushedRecords;

    /// The last version written of each large array, which the next may name and edit instead of repeating it.
    struct TArrayVersion {
        XRefValue version;
        CPdfVector<CPdfObjectIdentifier> references;  ///< Null for an element that is no reference.
        size_t edits = 0;
        uint64_t editedBytes = 0;  ///< Of the edits since the last whole version.
        uint64_t wholeBytes = 0;
    };
    CPdfMap<uint32_t, TArrayVersion> m_arrays;
};
