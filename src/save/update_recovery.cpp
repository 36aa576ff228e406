// Bringing back the states that an earlier opening of the document left in the update file.

#include "save/transaction.h"
#include "save/update.h"
#include "save/update_file.h"

/// Replays an update file of version 2: that number, then a linked list of records of ten decimal numbers each.
/// Once such a file has been opened, a header of today's format stands in the place of its last record.
class CPdfUpdate::CLegacyJournal {
public:
    explicit CLegacyJournal(CPdfUpdate& update) : m_update(update), m_file(*update.m_updateFile) {}

    /// `header` is set when the journal ends in one.
    TPdfError Load(std::optional<CPdfUpdateFile::THeader>& header)
    {
        uint64_t version = 0;
        PDF_TRY(m_file.OpenReader(0, m_reader));
        PDF_TRY(ReadNumber(version));
        if (version != kVersion)
            return TPdfError::Unsupported;

        for (CPdfSet<uint64_t> visited;;) {
            PDF_TRY(m_reader->Tell(m_recordPosition));
            PDF_TRY(visited.Insert(m_recordPosition));
            CPdfUpdateFile::THeader found;
            const TPdfError error = m_file.ReadHeader(m_recordPosition, found);
            PDF_TRY(OnlyFatal(error));
            if (Succeeded(error)) {
                header = found;
                return m_gathering ? m_update.AppendLoadedState(std::move(m_gathering)) : TPdfError::None;
            }

            FileState record;
            PDF_TRY(ReadFileState(record));
            PDF_TRY(ApplyFileState(record));
            PDF_TRY(RunOperation(TOperation(record.operation)));
            if (record.nextRecord == 0)
                return TPdfError::None;
            if (visited.Contains(record.nextRecord) || record.nextRecord >= m_file.End())
                return TPdfError::Corrupted;
            PDF_TRY(m_reader->Seek(record.nextRecord));
        }
    }

    /// Of the record that was read last; 0 when the file is no journal.
    uint64_t RecordPosition() const { return m_recordPosition; }

private:
    static constexpr uint64_t kVersion = 2;

    enum class TOperation : uint64_t { Gather, Commit, Drop, AlsoDrop, Redo, Undo };

    /// A 0 stands for: no object, no version, the same catalog, no private data, no further record.
    struct FileState {
        uint64_t objectNumber, generation, offset, length;
        uint64_t rootNumber, rootGeneration;
        uint64_t statePosition, unusedFlag, operation, nextRecord;
    };

    /// Skips whatever precedes the digits, and the byte after them. Every number must fit today's format.
    TPdfError ReadNumber(uint64_t& value)
    {
        value = 0;
        for (bool hasDigits = false;;) {
            uint8_t byte = 0;
            size_t count = 0;
            PDF_TRY(m_reader->Read({&byte, 1}, count));
            if (count == 1 && byte >= '0' && byte <= '9') {
                hasDigits = true;
                value = 10 * value + (byte - '0');
                if (value >= INT32_MAX)
                    return TPdfError::Corrupted;
            } else if (hasDigits || count == 0) {
                return hasDigits ? TPdfError::None : TPdfError::Corrupted;
            }
        }
    }

    TPdfError ReadFileState(FileState& record)
    {
        for (uint64_t* field :
             {&record.objectNumber, &record.generation, &record.offset, &record.length, &record.rootNumber,
              &record.rootGeneration, &record.statePosition, &record.unusedFlag, &record.operation, &record.nextRecord})
            PDF_TRY(ReadNumber(*field));
        return TPdfError::None;
    }

    TPdfError ApplyFileState(const FileState& record)
    {
        const TRevision& revision = m_update.m_revision;
        if (!m_gathering)
            PDF_TRY(PdfCreate(m_gathering));
        const CPdfObjectIdentifier root{uint32_t(record.rootNumber), uint32_t(record.rootGeneration)};
        if (!root.IsNull() && root != revision.root)
            m_gathering->RecordRoot(revision, root);
        if (record.statePosition != 0 && record.statePosition != m_gathering->Info().position)
            PDF_TRY(ReadStateInfo(record.statePosition));
        if (record.objectNumber == 0)
            return TPdfError::None;

        const uint32_t number = uint32_t(record.objectNumber);
        const XRefValue version{uint32_t(record.generation), record.offset, record.offset != 0 ? record.length : 0};
        m_gathering->RecordNextObjectNumber(revision, number + 1);
        return m_gathering->RecordObject(revision, number, version);
    }

    TPdfError ReadStateInfo(uint64_t position)
    {
        CPdfDictionaryPtr privateData;
        PDF_TRY(m_file.ReadRecord(position, privateData));
        m_gathering->Info() = {
            .id = privateData->GetValueOr("__StateId", int32_t(m_update.m_states.Size())),
            .undo = privateData->GetValueOr("__DisableUndo", false) ? TPdfUndo::Disabled : TPdfUndo::Enabled,
            .position = position,
        };
        return TPdfError::None;
    }

    TPdfError RunOperation(TOperation operation)
    {
        if (operation == TOperation::Gather)
            return TPdfError::None;
        TTransactionPtr gathered = std::move(m_gathering);
        const size_t current = m_update.m_current;
        switch (operation) {
        case TOperation::Commit: return m_update.AppendLoadedState(std::move(gathered));
        case TOperation::Drop:
        case TOperation::AlsoDrop: return TPdfError::None;
        case TOperation::Redo: return m_update.CanRedo() ? m_update.WalkTo(current + 1) : TPdfError::Corrupted;
        case TOperation::Undo: return current > 0 ? m_update.WalkTo(current - 1) : TPdfError::Corrupted;
        default: return TPdfError::Unsupported;
        }
    }

    CPdfUpdate& m_update;
    CPdfUpdateFile& m_file;
    CPdfFilePtr m_reader;
    TTransactionPtr m_gathering;
    uint64_t m_recordPosition = 0;
};

TPdfError CPdfUpdate::Recover()
{
    uint64_t size = 0;
    PDF_TRY(m_updateFile->Size(size));
    if (size == 0)
        return m_updateFile->WriteHeader(0, {});

    std::optional<CPdfUpdateFile::THeader> header(std::in_place);
    if (const TPdfError error = m_updateFile->ReadHeader(0, *header); Failed(error)) {
        PDF_TRY(OnlyFatal(error));
        header.reset();
        m_updateFile->KeepUpTo(size);  // A journal's objects may lie anywhere.
        CLegacyJournal journal(*this);
        PDF_TRY(OnlyFatal(journal.Load(header)));
        if (!header)
            return m_updateFile->WriteHeader(journal.RecordPosition(), {.currentPosition = int32_t(m_current)});
    }

    // Every state is applied as it is read, since it takes its old values from the revision before it.
    PDF_TRY(WalkTo(m_states.Size()));
    if (const TPdfError error = LoadStates(); Failed(error)) {
        PDF_TRY(OnlyFatal(error));
        PDF_TRY(ClearSavedStates());
    }
    PDF_TRY(WalkTo(std::min<size_t>(header->currentPosition, m_states.Size())));
    if (m_current != size_t(header->currentPosition))
        PDF_TRY(m_updateFile->WriteCurrentPosition(m_current));

    m_lastStableStateId = header->lastStableStateId;
    m_nextStateId = std::max(m_nextStateId, PdfSaturate(m_lastStableStateId + 1.0));
    return TPdfError::None;
}

TPdfError CPdfUpdate::LoadStates()
{
    for (uint64_t link = m_updateFile->ChainStartSlot();;) {
        int32_t position = 0;
        m_updateFile->KeepUpTo(link + CPdfUpdateFile::kSlotSize);
        PDF_TRY(m_updateFile->ReadSlot(link, position));
        if (position == 0)
            return TPdfError::None;

        // States are only ever appended, so a chain that goes back is damaged, and may be a cycle.
        if (uint64_t(position) < link + CPdfUpdateFile::kSlotSize)
            return TPdfError::Corrupted;

        CPdfDictionaryPtr record;
        TTransactionPtr state;
        PDF_TRY(m_updateFile->ReadRecord(position, record, &link));
        PDF_TRY(PdfCreate(state));
        PDF_TRY(state->Read(*record, m_revision));
        state->Info().position = position;
        state->Info().linkPosition = link;
        PDF_TRY(AppendLoadedState(std::move(state)));
    }
}

TPdfError CPdfUpdate::AppendLoadedState(TTransactionPtr state)
{
    m_nextStateId = std::max(m_nextStateId, PdfSaturate(state->Info().id + 1.0));
    m_states.Truncate(m_current);
    PDF_TRY(m_states.Add(std::move(state)));
    return WalkTo(m_states.Size());
}
