#pragma once

// Readers of one cross-reference section. They append to a list in which the first entry for an identifier counts.

#include "core/streams/stream.h"
#include "core/xref/xrefs.h"

using CPdfXRefEntries = CPdfVector<CPdfXRefs::TEntry>;

/// Orders records by their `id` and keeps, of those with the same one, the first. `dropped` hears each record that
/// goes, after the one that stays: (kept, dropped).
template <typename Record, typename Dropped>
TPdfError PdfSortByIdKeepingFirst(CPdfVector<Record>& records, Dropped&& dropped)
{
    if (!std::ranges::is_sorted(records, {}, &Record::id))
        std::ranges::stable_sort(records, {}, &Record::id);
    for (size_t i = 1, first = 0; i < records.Size(); ++i) {
        if (records[i].id != records[first].id)
            first = i;
        else
            PDF_TRY(dropped(records[first], records[i]));
    }
    records.Truncate(std::ranges::unique(records, {}, &Record::id).begin() - records.begin());
    return TPdfError::None;
}

template <typename Record>
void PdfSortByIdKeepingFirst(CPdfVector<Record>& records)
{
    PdfIgnore(PdfSortByIdKeepingFirst(records, [](const Record&, const Record&) { return TPdfError::None; }));
}

/// Reads a table and the trailer after it. Line ends, spacing and field widths are free.
class CPdfXRefTableLoader final : public CPdfParser::IDataHandler {
public:
    /// What is expected next.
    enum class TState { XRef, FirstNumber, Count, Offset, Generation, Kind, SubsectionOrTrailer, Trailer };

    explicit CPdfXRefTableLoader(TState state = TState::XRef) : m_state(state) {}

    /// Reads from the file's position. The entries are added only when the whole section is sound.
    TPdfError Load(CPdfFile& file, CPdfXRefEntries& entries, CPdfDictionaryPtr& trailer);

    /// Has Load add the identifiers of the section's free entries to `freed` as well, for those who compare revisions.
    void KeepFreed(CPdfXRefEntries& freed) { m_freed = &freed; }

    /// Has Load add the later entries of an object that the section lists twice, where they differ from the first
    /// (which alone counts), to `repeated`: a free one at position 0.
    void KeepRepeated(CPdfXRefEntries& repeated) { m_repeated = &repeated; }

    /// Whether the section was numbered from 1 where its rows begin at object 0, and so was read one lower. Other
    /// readers may take such a table as it stands.
    bool IsRenumbered() const { return m_isRenumbered; }

    /// Reads the last trailer before the end position, without its table.
    static TPdfError LoadLastTrailer(CPdfFile& file, uint64_t endPosition, CPdfDictionaryPtr& trailer);

private:
    struct TRow {
        CPdfObjectIdentifier id;
        uint64_t offset = 0;
        bool isInUse = false;
    };

    void OnKeyword(CPdfParser& parser, std::string_view keyword) override;
    void OnInteger(CPdfParser& parser, int32_t value) override;
    void OnReal(CPdfParser& parser, double value) override;
    uint32_t ExcessNumbering(const CPdfDictionary& trailer) const;

    TState m_state;
    TRow m_row;
    uint32_t m_remainingCount = 0;
    CPdfVector<TRow> m_rows;
    CPdfDictionaryLoader m_trailerLoader;
    CPdfXRefEntries* m_freed = nullptr;
    CPdfXRefEntries* m_repeated = nullptr;
    bool m_isRenumbered = false;
};

/// Reads a cross-reference stream. It has no document, so nothing is decrypted and no reference is followed. Its
/// subsections may list an object again, as a table may: the first entry counts.
class CPdfXRefStreamLoader final : public CPdfIndirectObjectWithData {
public:
    explicit CPdfXRefStreamLoader(CPdfXRefEntries& entries) : CPdfIndirectObjectWithData(nullptr), m_entries(entries) {}

    /// Reads from the file's position. The entries that were read before a failure stay.
    TPdfError Load(CPdfFile& file, CPdfDictionaryPtr& trailer);

    /// Has Load add the identifiers of the stream's free entries to `freed` as well, for those who compare revisions.
    void KeepFreed(CPdfXRefEntries& freed) { m_freed = &freed; }

    /// As the table loader's.
    void KeepRepeated(CPdfXRefEntries& repeated) { m_repeated = &repeated; }

private:
    static constexpr size_t kFieldCount = 3;

    /// An entry as the stream gives it, numbered by its place.
    struct TListed {
        CPdfObjectIdentifier id;  ///< Generation 0: an object is listed again under any generation.
        uint64_t fields[kFieldCount];
    };

    void OnStreamBegin(CPdfParser& parser) override;
    TPdfError OnStreamData(TPdfBytes data, bool final) override;
    TPdfError ReadLayout();
    TPdfError NextSubsection();
    TPdfError AddEntry();
    TPdfError AddListed(const TListed& listed);
    /// Adds the entries that overlapping subsections gave, the first for each number.
    TPdfError SettleListed();

    CPdfXRefEntries& m_entries;
    int32_t m_size = 0;
    const CPdfArray* m_index = nullptr;
    size_t m_indexPosition = 0;
    uint32_t m_number = 0;
    uint32_t m_subsectionEnd = 0;
    uint64_t m_fieldEnds[kFieldCount] = {};
    uint64_t m_fields[kFieldCount] = {};
    uint64_t m_positionInEntry = 0;
    CPdfXRefEntries* m_freed = nullptr;
    CPdfXRefEntries* m_repeated = nullptr;
    /// Whether the subsections overlap, so that the entries wait in `m_listed` until the stream has been read.
    bool m_overlaps = false;
    CPdfVector<TListed> m_listed;
};
