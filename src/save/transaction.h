#pragma once

#include "save/update.h"

/// One edit step, with the values before and after it: first the open transaction, then a recovery state.
/// Each Record operation is given the revision as it stands before the change, and leaves the change to the caller.
class CPdfUpdate::CTransaction {
public:
    /// What a state has beyond its changes.
    struct TStateInfo {
        int32_t id = 0;
        TPdfUndo undo = TPdfUndo::Enabled;

        /// Where its recovery-state object and its link slot lie.
        uint64_t position = 0;
        uint64_t linkPosition = 0;
    };

    TStateInfo& Info() { return m_info; }
    const TStateInfo& Info() const { return m_info; }

    /// Sets the step apart from every other of its document while the document lives; 0 for a step read back from
    /// the update file.
    uint64_t Serial() const { return m_serial; }
    void SetSerial(uint64_t serial) { m_serial = serial; }

    TPdfError RecordObject(const TRevision& revision, uint32_t number, XRefValue version);
    void RecordRoot(const TRevision& revision, CPdfObjectIdentifier root);

    /// Only ever raises the number.
    void RecordNextObjectNumber(const TRevision& revision, uint32_t next);

    /// A mark that is set and taken away within the step leaves no record.
    TPdfError RecordQuickSignMark(CPdfObjectIdentifier id);
    TPdfError RecordQuickSignUnmark(CPdfObjectIdentifier id);

    TPdfError Apply(TRevision& revision) const;
    TPdfError Revert(TRevision& revision) const;

    /// A copy of the records, to go back to when what is recorded after it has to be taken back.
    TPdfError CopyTo(CTransaction& copy) const;

    /// Fills in the dictionary of the recovery-state object, which shares the private data.
    TPdfError Write(CPdfDictionary& privateData, CPdfDictionary& state) const;

    /// Takes the step from such a dictionary; `revision` is the one to which it applies.
    TPdfError Read(const CPdfDictionary& state, const TRevision& revision);

    /// Reads the records of the document's parts, and the user data, that were pushed with this state.
    TPdfError Load(const CPdfUpdateFile& file, CPdfDictionaryPtr& privateData) const;

private:
    template <typename T>
    struct TChange {
        T before;
        T after;
    };

    TPdfError WriteObjects(CPdfDictionary& state) const;
    TPdfError ReadObjects(const CPdfArray& entries, const TRevision& revision);

    TStateInfo m_info;
    uint64_t m_serial = 0;
    std::optional<TChange<CPdfObjectIdentifier>> m_root;
    std::optional<TChange<uint32_t>> m_nextObjectNumber;
    CPdfMap<uint32_t, TChange<XRefValue>> m_objects;
    CPdfSet<CPdfObjectIdentifier> m_addedQuickSignIds;
    CPdfSet<CPdfObjectIdentifier> m_removedQuickSignIds;
};
