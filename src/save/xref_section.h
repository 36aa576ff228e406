#pragma once

#include "core/containers/map.h"
#include "core/containers/vector.h"
#include "core/objects/object_identifier.h"

#include <span>

class CPdfDictionary;
class CPdfWriter;

/// Collects where a save put each object, and ends the file with the section that lists them.
class CPdfXRefSection {
public:
    /// Numbers below `nextObjectNumber` are taken, and so are the ascending `takenNumbers`; the save's own objects are
    /// numbered around them. The trailer's Size covers the numbers below `sizeFloor`, listed or not, and every listed
    /// one: a save that leaves out objects which the document made gives the count of the file's own. Offsets are
    /// counted from `baseOffset`.
    CPdfXRefSection(uint32_t nextObjectNumber, std::span<const uint32_t> takenNumbers, uint32_t sizeFloor,
                    uint64_t baseOffset)
        : m_nextObjectNumber(nextObjectNumber),
          m_takenNumbers(takenNumbers),
          m_size(sizeFloor),
          m_baseOffset(baseOffset)
    {}

    /// `framePosition` is where the object's frame begins, as CPdfWriter::WriteObjectBegin opens it.
    TPdfError AddEntry(CPdfObjectIdentifier id, uint64_t framePosition);
    TPdfError AddCompressedEntry(uint32_t number, uint32_t objectStreamNumber, uint32_t index);

    /// The free object 0, which a file's first section lists.
    TPdfError AddFreeListHead();

    bool Contains(CPdfObjectIdentifier id) const { return m_entries.Contains(id); }

    /// A number for an object of the save's own, above all others. Unsupported when the numbers have run out.
    TPdfError NewObjectId(CPdfObjectIdentifier& id);

    /// Either form adds its own keys to the trailer, and writes everything through the end-of-file marker.
    TPdfError WriteXRefTable(const CPdfWriter& writer, CPdfDictionary& trailer);
    TPdfError WriteXRefStream(const CPdfWriter& writer, CPdfDictionary& trailer);

private:
    enum class TKind : uint8_t { Free, InFile, Compressed };

    /// The fields of a cross-reference stream's row.
    struct TEntry {
        TKind kind;
        uint64_t offsetOrStream;
        uint32_t generationOrIndex;
    };

    TPdfError Add(CPdfObjectIdentifier id, TEntry entry);
    void DropSupersededGenerations();
    TPdfError SetSize(CPdfDictionary& trailer) const;
    template <typename Visit>
    TPdfError ForEachRun(Visit visit) const;
    TPdfError SetIndex(CPdfDictionary& trailer) const;
    TPdfError EncodeRows(int secondWidth, int thirdWidth, CPdfByteVector& rows) const;

    CPdfMap<CPdfObjectIdentifier, TEntry> m_entries;
    uint64_t m_nextObjectNumber;
    std::span<const uint32_t> m_takenNumbers;
    uint64_t m_size;
    uint64_t m_baseOffset;
};
