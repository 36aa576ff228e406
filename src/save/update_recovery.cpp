// Bringing back the states that an earlier opening of the document left in the update file.

#include "core/environment/document_environment.h"
#include "document/document_base.h"
#include "filters/security/md5.h"
#include "save/transaction.h"
#include "save/update.h"
#include "save/update_file.h"

namespace {

constexpr size_t kSourceBlockSize = 16384;

/// Beyond this many, an update file that belongs to another file leaves the document read-only instead.
constexpr int32_t kMaxSetAsideFiles = 1000;

TPdfError AddBlock(CPdfFile& file, uint64_t position, CPdfMd5& digest)
{
    uint8_t block[kSourceBlockSize];
    size_t count = 0;
    PDF_TRY(file.Seek(position));
    PDF_TRY(file.Read(block, count));
    digest.Update({block, count});
    return TPdfError::None;
}

/// AccessDenied is what opening a file answers when there is none.
TPdfError Exists(const CPdfDocumentEnvironment& environment, std::u16string_view path, bool& exists)
{
    CPdfFilePtr file;
    const TPdfError error = environment.OpenFile(path, CPdfFile::TFlags::Read, file);
    exists = Succeeded(error);
    return error == TPdfError::AccessDenied ? TPdfError::None : error;
}

TPdfError FinishFingerprint(CPdfMd5& digest, CPdfUpdateFile::TSource& fingerprint)
{
    CPdfAsciiStringBuffer digits;
    PDF_TRY(digits.AppendHex(digest.Finish()));
    std::ranges::copy(digits.View().substr(0, fingerprint.size()), fingerprint.begin());
    return TPdfError::None;
}

}  // namespace

TPdfError PdfReadFileFingerprint(CPdfFile& file, CPdfUpdateFile::TSource& fingerprint)
{
    CPdfMd5 digest;
    uint64_t size = 0;
    PDF_TRY(file.Size(size));
    digest.Update(AsBytes(std::string_view(reinterpret_cast<const char*>(&size), sizeof size)));
    PDF_TRY(AddBlock(file, 0, digest));
    PDF_TRY(AddBlock(file, size - std::min<uint64_t>(size, kSourceBlockSize), digest));
    return FinishFingerprint(digest, fingerprint);
}

TPdfError PdfSetAside(const CPdfDocumentEnvironment& environment, std::u16string_view path, int32_t& number)
{
    CPdfStringBuffer aside;
    for (number = 1; number <= kMaxSetAsideFiles; ++number) {
        bool isTaken = false;
        PDF_TRY(aside.Set(path));
        PDF_TRY(aside.AppendUtf8String("." + std::to_string(number)));
        PDF_TRY(Exists(environment, aside, isTaken));
        if (!isTaken)
            return environment.MoveFile(aside, path);
    }
    return TPdfError::Unsupported;
}

TPdfError CPdfUpdate::ReadSource(CPdfUpdateFile::TSource& source) const
{
    if (m_document.OriginalFileSize() == 0) {
        CPdfMd5 nothing;
        return FinishFingerprint(nothing, source);
    }
    CPdfFilePtr file;
    PDF_TRY(m_document.GetFile(CPdfFile::TFlags::Read, file));
    return PdfReadFileFingerprint(*file, source);
}

/// Replaying the states of another file would put its objects into this one, so they are kept under a new name
/// for whoever wants them, and the document starts without states. So are those of a file that names no source.
/// An update file of another file that holds no state, as a save that went on from its file leaves when it ends
/// halfway, keeps nothing worth setting aside, and goes; so does a first header that was cut short.
TPdfError CPdfUpdate::SetAsideForeignStates(CPdfDocumentEnvironment& environment, std::u16string_view path)
{
    bool isForeign = false, isEmpty = false;
    {
        CPdfFilePtr file;
        if (const TPdfError error = environment.OpenFile(path, CPdfFile::TFlags::Read, file); Failed(error))
            return error == TPdfError::AccessDenied ? TPdfError::None : error;
        std::unique_ptr<CPdfUpdateFile> states;
        uint64_t size = 0;
        PDF_TRY(CPdfUpdateFile::Create(std::move(file), states));
        PDF_TRY(states->Size(size));
        if (size == 0)
            return TPdfError::None;

        CPdfUpdateFile::THeader header;
        CPdfUpdateFile::TSource source;
        const TPdfError error = states->ReadHeader(header);
        PDF_TRY(OnlyFatal(error));
        PDF_TRY(ReadSource(source));
        isForeign = Failed(error) || header.source != source;
        int32_t first = 0;
        if (Failed(error))
            PDF_TRY(states->HoldsACutHeader(isEmpty));
        else
            isEmpty = isForeign && Succeeded(states->ReadSlot(states->ChainStartSlot(), first)) && first == 0;
    }
    if (!isForeign)
        return TPdfError::None;
    if (isEmpty)
        return environment.DeleteFile(path);

    int32_t number = 0;
    PDF_TRY(PdfSetAside(environment, path, number));
    PdfLog(&environment, PdfLogLevel::Warnning,
           "The update file does not belong to this document's file. It is kept with the ending \".%d\", and the "
           "document opens without its states.",
           number);
    return TPdfError::None;
}

TPdfError CPdfUpdate::Recover()
{
    uint64_t size = 0;
    PDF_TRY(m_updateFile->Size(size));
    CPdfUpdateFile::THeader header;
    if (size == 0) {
        PDF_TRY(ReadSource(header.source));
        return m_updateFile->WriteHeader(header);
    }
    PDF_TRY(m_updateFile->ReadHeader(header));

    // Every state is applied as it is read, since it takes its old values from the revision before it.
    if (const TPdfError error = LoadStates(); Failed(error)) {
        PDF_TRY(OnlyFatal(error));
        PDF_TRY(ClearSavedStates());
    }
    PDF_TRY(WalkTo(std::min<size_t>(header.currentPosition, m_states.Size())));
    if (m_current != size_t(header.currentPosition))
        PDF_TRY(m_updateFile->WriteCurrentPosition(m_current));

    m_lastStableStateId = header.lastStableStateId;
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
