/*
 * Builds a document's cross-reference by walking the file's sections from the position that
 * "startxref" gives back through the Prev entries of the trailers. Sections are appended newest
 * first and sorted only when the walk ends, and since the sort is stable and keeps the first of
 * equal identifiers, newer revisions win. Where repair is allowed, a damaged chain leads to a
 * rebuild. Lookups and later additions depend on the entries being sorted and unique.
 */
#include "core/xref/xrefs.h"

#include "core/containers/map.h"
#include "core/files/file.h"
#include "core/scope.h"
#include "core/xref/section_loaders.h"

namespace {

/// Just after a header of the form "%PDF-1.7".
constexpr uint64_t kFirstObjectOffset = 8;

/// Reads the sections of one file, newest first.
class CChainReader {
public:
    CChainReader(CPdfFile& file, uint64_t fileSize, CPdfXRefEntries& entries, CPdfXRefSections* sections)
        : m_file(file), m_fileSize(fileSize), m_entries(entries), m_sections(sections)
    {}

    /// Whether a table that Read read had to be numbered anew.
    bool IsRenumbered() const { return m_isRenumbered; }

    TPdfError Read(CPdfDictionaryPtr& newestTrailer)
    {
        // The landmark is set by FindStartXRef, which must have succeeded on this file first.
        const uint64_t newest = m_file.Landmarks().xrefPosition;
        PDF_TRY(ReadSection(newest, newestTrailer));
        // A kept trailer serves every reader; the newest becomes the document's, which may change it.
        const auto* kept = m_sections ? m_sections->Find(newest) : nullptr;
        // The pointers are equal only when the section came from the kept ones; a section read
        // just now was cloned by Keep.
        if (kept && kept->trailer == newestTrailer)
            PDF_TRY(kept->trailer->Clone(newestTrailer));
        for (CPdfDictionaryPtr trailer = newestTrailer;;) {
            std::optional<uint64_t> previous;
            PDF_TRY(Follow(*trailer, "Prev", m_followedPrev, previous));
            if (!previous)
                return TPdfError::None;
            // The newest position is not in the set, so a Prev that leads back to it has it read
            // once more. The repeated entries lose to the first ones, and the next round ends the
            // loop.
            PDF_TRY(ReadSection(*previous, trailer));
        }
    }

private:
    /// The position that a trailer's entry names, unless that is outside the file or has been followed before.
    TPdfError Follow(const CPdfDictionary& trailer, std::string_view key, CPdfSet<uint64_t>& followed,
                     std::optional<uint64_t>& position) const
    {
        double offset = 0;
        // An unusable link ends the chain quietly instead of failing the load, and leaves
        // `position` empty.
        if (Failed(trailer.GetValueEx(key, offset)))
            return TPdfError::None;
        // Offsets count from the header: with a header at 10, a Prev of 1000 means position 1010.
        // The comparison after the conversion turns away negative and fractional values, which no
        // integer equals.
        const double exact = double(m_file.Landmarks().headerOffset) + offset;
        const uint64_t target = PdfSaturate<uint64_t>(exact);
        if (double(target) != exact || target == 0 || target >= m_fileSize || followed.Contains(target))
            return TPdfError::None;
        position = target;
        return followed.Insert(target);
    }

    TPdfError ReadStream(uint64_t position, CPdfDictionaryPtr& trailer)
    {
        PDF_TRY(m_file.Seek(position));
        return CPdfXRefStreamLoader(m_entries).Load(m_file, trailer);
    }

    /// A section that was kept is taken as it was read, its trailer shared.
    TPdfError ReadSection(uint64_t position, CPdfDictionaryPtr& trailer)
    {
        if (const auto* kept = m_sections ? m_sections->Find(position) : nullptr) {
            trailer = kept->trailer;
            m_isRenumbered = m_isRenumbered || kept->isRenumbered;
            return m_entries.Append(kept->entries);
        }
        // Marks where this section begins in the shared list, so that only its own entries are
        // kept: with 40 already there, the span starts at index 40.
        const size_t first = m_entries.Size();
        bool isRenumbered = false;
        const auto keep = [&] {
            m_isRenumbered = m_isRenumbered || isRenumbered;
            return m_sections ? m_sections->Keep(position, std::span(m_entries).subspan(first), *trailer, isRenumbered)
                              : TPdfError::None;
        };
        const TPdfError error = ReadStream(position, trailer);
        if (Succeeded(error))
            return keep();
        // Any other failure means that the section may be a plain table. NotImplemented goes up as
        // it is, and Load does not count it as damage, so it starts no rebuild.
        if (IsFatal(error) || error == TPdfError::NotImplemented)
            return error;

        // The attempt to read a stream has moved the file's position.
        PDF_TRY(m_file.Seek(position));
        CPdfXRefTableLoader table;
        PDF_TRY(table.Load(m_file, m_entries, trailer));
        isRenumbered = table.IsRenumbered();
        if (!trailer->Find("XRefStm"))
            return keep();

        // A hybrid file lists its compressed objects in a stream beside the table.
        m_isRenumbered = m_isRenumbered || isRenumbered;
        std::optional<uint64_t> hidden;
        PDF_TRY(Follow(*trailer, "XRefStm", m_followedStreams, hidden));
        CPdfDictionaryPtr unused;
        // The table's entries are already in the list and win over the stream's. The stream's
        // trailer is dropped, so the chain goes on from the table's Prev.
        return hidden ? OnlyFatal(ReadStream(*hidden, unused)) : TPdfError::None;
    }

    CPdfFile& m_file;
    uint64_t m_fileSize;
    CPdfXRefEntries& m_entries;
    CPdfXRefSections* m_sections;
    CPdfSet<uint64_t> m_followedPrev;
    CPdfSet<uint64_t> m_followedStreams;
    bool m_isRenumbered = false;
};

}  // namespace

TPdfError CPdfXRefs::Load(CPdfFile& file, uint64_t endPosition, CPdfXRefSections* sections)
{
    uint64_t size = 0;
    PDF_TRY(file.Size(size));
    Reset();
    if (size == 0)
        return TPdfError::None;
    if (!m_isRepairAllowed)
        return LoadChain(file, endPosition, sections);

    // Without "startxref" the scan follows at once. LoadChain's guess would find the catalog at best, and where it
    // did, no load would ever fail in the way that starts a repair.
    TPdfError error = file.FindStartXRef(endPosition);
    if (Succeeded(error))
        error = LoadSections(file, sections);
    // Other errors, such as NoMemory, say nothing about the file's state and go to the caller.
    const bool isDamaged =
        error == TPdfError::Unexpected || error == TPdfError::NotFound || error == TPdfError::Corrupted;
    return isDamaged ? Rebuild(file, endPosition) : error;
}

TPdfError CPdfXRefs::LoadChain(CPdfFile& file, uint64_t endPosition, CPdfXRefSections* sections)
{
    // Nothing is reset here: entries that are already present come first and would win, so a
    // reused object needs Reset before.
    const TPdfError error = file.FindStartXRef(endPosition);
    if (error == TPdfError::NotFound)
        return LoadLastTrailer(file, endPosition);
    PDF_TRY(error);
    return LoadSections(file, sections);
}

TPdfError CPdfXRefs::LoadSections(CPdfFile& file, CPdfXRefSections* sections)
{
    uint64_t size = 0;
    PDF_TRY(file.Size(size));
    // Runs on failure too, so that Find can search whatever was read before the error.
    const CPdfScopeExit sort([&] { PdfSortByIdKeepingFirst(m_entries); });
    CChainReader reader(file, size, m_entries, sections);
    const TPdfError error = reader.Read(m_trailer);
    m_isRenumbered = reader.IsRenumbered();
    return error;
}

const CPdfXRefSections::TSection* CPdfXRefSections::Find(uint64_t position) const
{
    return m_sections.Find(position);
}

TPdfError CPdfXRefSections::Keep(uint64_t position, std::span<const CPdfXRefs::TEntry> entries,
                                 const CPdfDictionary& trailer, bool isRenumbered)
{
    if (m_sections.Find(position))
        return TPdfError::None;
    TSection section{.isRenumbered = isRenumbered};
    // The section is completed before it enters the map, so a failure leaves nothing half kept.
    // The trailer is cloned because the caller goes on using its own.
    PDF_TRY(section.entries.Append(entries));
    PDF_TRY(trailer.Clone(section.trailer));
    return m_sections.SetEx(position, std::move(section));
}

TPdfError CPdfXRefs::LoadLastTrailer(CPdfFile& file, uint64_t endPosition)
{
    CPdfDictionaryPtr trailer;
    PDF_TRY(CPdfXRefTableLoader::LoadLastTrailer(file, endPosition, trailer));
    CPdfObjectIdentifier root;
    PDF_TRY(trailer->GetValueEx("Root", root));
    PDF_TRY(AddEntry(root, {kFirstObjectOffset}));
    // Taken over last, so that a failure above leaves the previous trailer in place.
    m_trailer = std::move(trailer);
    return TPdfError::None;
}

uint32_t CPdfXRefs::EndOfNumbers() const
{
    const int32_t size = m_trailer ? m_trailer->GetValueOr("Size", int32_t(0)) : 0;
    // The last entry has the highest number because the list is sorted. The cap keeps the sum
    // below within int32_t. With a Size of 10 and a highest number of 14 the result is 15; with
    // neither it is 1.
    const uint32_t highest = m_entries.IsEmpty() ? 0 : std::min<uint32_t>(m_entries.Last().id.number, INT32_MAX - 1);
    return std::max({uint32_t(std::max(size, 0)), highest + 1, 1u});
}

const CPdfXRefs::TXRef* CPdfXRefs::Find(CPdfObjectIdentifier id) const
{
    // Most files use every number from 1 up.
    const size_t guess = size_t(id.number) - 1;
    // Number 5 is tried at index 4; if number 3 is missing, 6 lies there and the search below
    // decides. Number 0 wraps to the largest size_t and fails the bounds check.
    if (guess < m_entries.Size() && m_entries[guess].id == id)
        return &m_entries[guess].xref;
    const TEntry* const found = std::ranges::lower_bound(m_entries, id, {}, &TEntry::id);
    return found != m_entries.end() && found->id == id ? &found->xref : nullptr;
}

TPdfError CPdfXRefs::AddEntry(CPdfObjectIdentifier id, const TXRef& xref)
{
    if (Find(id))
        return TPdfError::None;
    // Inserting at the lower bound keeps the order that Find relies on.
    const TEntry* const next = std::ranges::lower_bound(m_entries, id, {}, &TEntry::id);
    return m_entries.Insert(next - m_entries.begin(), {id, xref});
}

void CPdfXRefs::Reset()
{
    // The permission to repair stays as it is, so a load after DisallowRepair still never
    // rebuilds.
    m_entries = {};
    m_trailer = nullptr;
    m_isRenumbered = false;
}
