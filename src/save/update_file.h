#pragma once

#include "core/files/file.h"
#include "core/objects/object.h"

#include <array>

class CPdfIndirectObject;

/// The layout of a document's update file. Nothing in it is found through a cross-reference; it is walked by position.
///
///     header record, current-position slot, last-stable slot, chain-start slot
///     object versions..., state record, link slot
///     object versions..., state record, link slot
///
/// A record is a dictionary and a slot a number of fixed width, each written as object 1. The chain-start slot and the
/// link slots hold the position of the next state record, or 0. Only slots are ever rewritten, and only after what
/// they point at has been flushed, so a process may die at any moment.
///
/// The header record names the file that the states belong to by a digest of it, under `Source`. Whenever the document
/// moves to another file, a new header is written for it: until then, the old states do not match the new file.
///
/// One thread writes at a time; any thread may call the const operations meanwhile.
class CPdfUpdateFile {
public:
    static constexpr uint64_t kSlotSize = 28;

    /// Positions are stored as 32-bit integers.
    static constexpr uint64_t kMaxSize = INT32_MAX;

    /// The digest of what sets the document's file apart from others, in hexadecimal digits.
    using TSource = std::array<char, 32>;

    struct THeader {
        int32_t currentPosition = 0;
        int32_t lastStableStateId = 0;
        TSource source = {};
    };

    static TPdfError Create(CPdfFilePtr file, std::unique_ptr<CPdfUpdateFile>& result);
    CPdfUpdateFile(CPdfFilePtr file, CPdfFilePtr readerPrototype);

    static TPdfError SetRecordType(CPdfDictionary& record, std::string_view subtype);
    static bool HasRecordType(const CPdfDictionary& record, std::string_view subtype);

    /// A reader with a position of its own.
    TPdfError OpenReader(uint64_t position, CPdfFilePtr& reader) const;
    TPdfError Parse(uint64_t position, CPdfIndirectObject& handler, const IPdfCancellationSignal* signal) const;

    /// Corrupted unless the object there is a dictionary. `slotPosition`, when wanted, gets the position of the slot
    /// that follows it.
    TPdfError ReadRecord(uint64_t position, CPdfDictionaryPtr& record, uint64_t* slotPosition = nullptr) const;
    TPdfError ReadSlot(uint64_t position, int32_t& value) const;
    TPdfError WriteSlot(uint64_t position, int32_t value);

    /// Either makes the header at the start the one whose slots are used. The written one starts an empty chain.
    /// Corrupted for a header that names no source, as those of earlier versions do.
    TPdfError ReadHeader(THeader& header);
    TPdfError WriteHeader(const THeader& header);

    /// Whether the file holds the start of a header and nothing more, as a process that died while it wrote the first
    /// header leaves it, or a full disk that took only some of it. No state is in such a file.
    TPdfError HoldsACutHeader(bool& isCut);

    TPdfError WriteCurrentPosition(size_t stateCount) { return WriteSlot(m_slots, int32_t(stateCount)); }
    TPdfError WriteLastStableState(int32_t stateId) { return WriteSlot(m_slots + kSlotSize, stateId); }
    uint64_t ChainStartSlot() const { return m_slots + 2 * kSlotSize; }

    TPdfError Size(uint64_t& size) { return m_file->Size(size); }

    /// Where new data go. What lies beyond is dead.
    uint64_t End() const { return m_end; }
    void KeepUpTo(uint64_t position) { m_end = std::max(m_end, position); }
    /// Gives what lies beyond the end back to the file system, for a version that was refused after it was written.
    TPdfError DropDeadBytes() { return m_file->Truncate(m_end); }

    /// Makes the end an earlier one again, and gives back what lies beyond: the versions of a step that was refused.
    TPdfError DropFrom(uint64_t end)
    {
        m_end = std::min(m_end, end);
        return DropDeadBytes();
    }

    /// Has `write` write at the end, flushes, and gives the position after it. The next append overwrites the
    /// bytes unless the caller keeps them. A failed append leaves the file as it was: what a full disk refused would
    /// otherwise wait to be written, and fail every read and write after it.
    template <typename Write>
    TPdfError Append(Write write, uint64_t& end)
    {
        const auto append = [&] {
            PDF_TRY(m_file->Seek(m_end));
            PDF_TRY(write(*m_file));
            PDF_TRY(m_file->Flush());
            PDF_TRY(m_file->Tell(end));
            return end <= kMaxSize ? TPdfError::None : TPdfError::Unsupported;
        };
        const TPdfError error = append();
        if (Failed(error))
            PdfIgnore(DropDeadBytes());
        return error;
    }

    /// Appends a state record with an empty link slot and keeps both, makes `stateCount` the current position, and
    /// only then points the slot `link` at the record. A process that dies before the link leaves a chain that ends
    /// short of the position, which the next opening takes back: the state is not there to be redone.
    TPdfError AppendState(const CPdfDictionary& record, uint64_t link, size_t stateCount);

private:
    static TPdfError PutHeader(CPdfFile& file, const THeader& header, uint64_t& slots);

    CPdfFilePtr m_file;

    /// Never read itself, so that readers can be made from it while m_file is being written.
    CPdfFilePtr m_readerPrototype;

    uint64_t m_slots = 0;
    uint64_t m_end = 0;
};
