#pragma once

// Readers of one cross-reference section. They append to a list in which the first entry for an identifier counts.

#include "core/streams/stream.h"
#include "core/xref/xrefs.h"

using CPdfXRefEntries = CPdfVector<CPdfXRefs::TEntry>;

/// Orders records by their `id` and keeps, of those with the same one, the first.
template <typename Record>
void PdfSortByIdKeepingFirst(CPdfVector<Record>& records)
{
    if (!std::ranges::is_sorted(records, {}, &Record::id))
        std::ranges::stable_sort(records, {}, &Record::id);
    records.Truncate(std::ranges::unique(records, {}, &Record::id).begin() - records.begin());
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
};

/// Reads a cross-reference stream. It has no document, so nothing is decrypted and no reference is followed.
class CPdfXRefStreamLoader final : public CPdfIndirectObjectWithData {
public:
    explicit CPdfXRefStreamLoader(CPdfXRefEntries& entries) : CPdfIndirectObjectWithData(nullptr), m_entries(entries) {}

    /// Reads from the file's position. The entries that were read before a failure stay.
    TPdfError Load(CPdfFile& file, CPdfDictionaryPtr& trailer);

    /// Has Load add the identifiers of the stream's free entries to `freed` as well, for those who compare revisions.
    void KeepFreed(CPdfXRefEntries& freed) { m_freed = &freed; }

private:
    static constexpr size_t kFieldCount = 3;

    void OnStreamBegin(CPdfParser& parser) override;
    TPdfError OnStreamData(TPdfBytes data, bool final) override;
    TPdfError ReadLayout();
    TPdfError NextSubsection();
    TPdfError AddEntry();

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
};
