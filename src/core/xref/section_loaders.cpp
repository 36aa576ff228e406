/*
 * Reads the two forms of a cross-reference section, the table and the stream, into one list of
 * entries. The table loader is a state machine over tokens that gathers rows, then sorts them and
 * corrects their numbering once the trailer is known. The stream loader fixes its field layout
 * before the data begins and builds entries byte by byte as the data arrives. Entries pass
 * straight to the output unless the subsections overlap; then they wait until parsing ends. In
 * both forms the first listing of an object counts, and differing repeats and free entries are
 * reported where the caller has asked for them.
 */
#include "core/xref/section_loaders.h"

#include "core/files/file.h"

#include <optional>

namespace {

/// Twice what ISO 32000 allows. A few compressed bytes can stand for any number of entries.
constexpr size_t kMaxEntryCount = 1 << 24;

enum TEntryType : uint64_t { kFree = 0, kInFile = 1, kInObjectStream = 2 };

template <typename Container, typename Key>
TPdfError GetCount(const Container& container, Key key, int32_t& count)
{
    PDF_TRY(container.GetValueEx(key, count));
    return count < 0 ? TPdfError::Unexpected : TPdfError::None;
}

/// Whether a pair of `Index` begins below the end of the one before it. Elements that are no counts end the look;
/// reading the pairs fails on them.
bool Overlaps(const CPdfArray& index)
{
    uint64_t end = 0;
    // Pairs out of order count as overlapping too: in [10 2 0 3] the second begins at 0, below the
    // end 12. The sums are 64 bits wide and cannot wrap.
    for (size_t i = 0; i + 1 < index.Size(); i += 2) {
        int32_t first = 0, count = 0;
        if (Failed(GetCount(index, i, first)) || Failed(GetCount(index, i + 1, count)))
            return false;
        if (uint64_t(first) < end)
            return true;
        end = uint64_t(first) + uint64_t(count);
    }
    return false;
}

/// The entry of a listing that places an object; none for a free one.
std::optional<CPdfXRefs::TEntry> Placed(uint32_t number, const uint64_t (&fields)[3])
{
    switch (fields[0]) {
    case kInFile: return CPdfXRefs::TEntry{{number, uint32_t(fields[2])}, {fields[1]}};
    // For a compressed entry the position is the index within the object stream, and the number is
    // that of the stream, whose own generation plays no part.
    case kInObjectStream: return CPdfXRefs::TEntry{{number, 0}, {fields[2], true, uint32_t(fields[1])}};
    default: return std::nullopt;
    }
}

}  // namespace

TPdfError CPdfXRefTableLoader::Load(CPdfFile& file, CPdfXRefEntries& entries, CPdfDictionaryPtr& trailer)
{
    PDF_TRY(file.Parse(*this));
    CPdfDictionaryPtr loaded = m_trailerLoader.DetachDictionary();
    if (!loaded)
        return TPdfError::Unexpected;

    // Must come before ExcessNumbering, which takes the first and last rows for the lowest and
    // highest numbers. A later row that is free is reported with offset 0.
    PDF_TRY(PdfSortByIdKeepingFirst(m_rows, [this](const TRow& kept, const TRow& later) {
        const bool same = kept.isInUse == later.isInUse && (!kept.isInUse || kept.offset == later.offset);
        return m_repeated && !same ? m_repeated->Add({later.id, {later.isInUse ? later.offset : 0}}) : TPdfError::None;
    }));
    const uint32_t excess = ExcessNumbering(*loaded);
    m_isRenumbered = excess > 0;
    for (const auto& [id, offset, isInUse] : m_rows) {
        // The excess is never above the lowest number, so the subtraction cannot wrap.
        if (isInUse)
            PDF_TRY(entries.Add({{id.number - excess, id.generation}, {offset}}));
        else if (m_freed)
            PDF_TRY(m_freed->Add({{id.number - excess, id.generation}, {}}));
    }
    trailer = std::move(loaded);
    return TPdfError::None;
}

TPdfError CPdfXRefTableLoader::LoadLastTrailer(CPdfFile& file, uint64_t endPosition, CPdfDictionaryPtr& trailer)
{
    CPdfXRefEntries none;
    PDF_TRY(file.FindTrailer(endPosition));
    // Starting in this state lets "trailer" be the first token, with no "xref" before it.
    return CPdfXRefTableLoader(TState::SubsectionOrTrailer).Load(file, none, trailer);
}

void CPdfXRefTableLoader::OnKeyword(CPdfParser& parser, std::string_view keyword)
{
    if (m_state == TState::Kind && (keyword == "n" || keyword == "f")) {
        m_row.isInUse = keyword == "n";
        // The kind is the last token of a row, so the row is complete here. The same row object
        // serves the next one, with its number raised by one, since only a subsection's head gives
        // a number.
        parser.Check(m_rows.Add(m_row));
        ++m_row.id.number;
        m_state = --m_remainingCount > 0 ? TState::Offset : TState::SubsectionOrTrailer;
    } else if (m_state == TState::XRef && keyword == "xref") {
        m_state = TState::FirstNumber;
    } else if (m_state == TState::SubsectionOrTrailer && keyword == "trailer") {
        m_state = TState::Trailer;
        parser.SetDataHandler(&m_trailerLoader);
    } else {
        OnOtherToken(parser);
    }
}

void CPdfXRefTableLoader::OnInteger(CPdfParser& parser, int32_t value)
{
    if (value < 0)
        return OnOtherToken(parser);
    switch (m_state) {
    case TState::FirstNumber:
    case TState::SubsectionOrTrailer:
        m_row.id.number = value;
        m_state = TState::Count;
        break;
    case TState::Count:
        m_remainingCount = value;
        // A subsection of no rows goes straight on to the next head or the trailer; waiting for an
        // offset would misread either.
        m_state = value > 0 ? TState::Offset : TState::SubsectionOrTrailer;
        break;
    case TState::Offset:
        m_row.offset = value;
        m_state = TState::Generation;
        break;
    case TState::Generation:
        m_row.id.generation = value;
        m_state = TState::Kind;
        break;
    default: OnOtherToken(parser);
    }
}

// An offset of 2 GiB or more arrives as a real.
void CPdfXRefTableLoader::OnReal(CPdfParser& parser, double value)
{
    m_row.offset = PdfSaturate<uint64_t>(value);
    // Only whole numbers survive the conversion and back, so an offset with a fraction is refused,
    // as is one beyond the range.
    if (m_state != TState::Offset || value <= INT32_MAX || double(m_row.offset) != value)
        return OnOtherToken(parser);
    m_state = TState::Generation;
}

/// Some producers number a complete table from 1 in place of 0, which shows against the trailer's Size.
uint32_t CPdfXRefTableLoader::ExcessNumbering(const CPdfDictionary& trailer) const
{
    const int64_t size = trailer.GetValueOr("Size", int32_t(0));
    if (m_rows.IsEmpty() || int64_t(m_rows.Size()) != size)
        return 0;
    const int64_t excess = m_rows.Last().id.number - (size - 1);
    // Five rows numbered 1 to 5 under a Size of 5 give 5 - 4 = 1, and all move down by one. Rows
    // 0, 1, 2, 3 and 9 give 5, but the first is 0, so the gap is genuine and nothing moves.
    return excess > 0 && excess <= m_rows[0].id.number ? excess : 0;
}

TPdfError CPdfXRefStreamLoader::Load(CPdfFile& file, CPdfDictionaryPtr& trailer)
{
    const TPdfError parsed = file.Parse(*this);
    // What was read before a failure stays, the entries of overlapping subsections too.
    PDF_TRY(SettleListed());
    PDF_TRY(parsed);
    if (!IsStream())
        return TPdfError::Unexpected;
    trailer = PdfRetain(Dictionary());
    return TPdfError::None;
}

void CPdfXRefStreamLoader::OnStreamBegin(CPdfParser& parser)
{
    // The ends of the fields and the first subsection must be known before any data is split into
    // entries.
    if (parser.Check(ReadLayout()))
        CPdfIndirectObjectWithData::OnStreamBegin(parser);
}

TPdfError CPdfXRefStreamLoader::ReadLayout()
{
    const CPdfDictionary& dictionary = *Dictionary();
    PDF_TRY(GetCount(dictionary, "Size", m_size));
    if (Succeeded(dictionary.GetValueEx("Index", m_index))) {
        m_overlaps = Overlaps(*m_index);
        PDF_TRY(NextSubsection());
    } else {
        m_subsectionEnd = m_size;
    }

    const CPdfArray* widths = nullptr;
    PDF_TRY(dictionary.GetValueEx("W", widths));
    if (widths->Size() != kFieldCount)
        return TPdfError::Unexpected;
    uint64_t entryWidth = 0;
    for (size_t i = 0; i < kFieldCount; ++i) {
        int32_t width = 0;
        PDF_TRY(GetCount(*widths, i, width));
        entryWidth += width;
        // Widths [1 2 1] give the ends 1, 3 and 4, and the last is the length of an entry.
        m_fieldEnds[i] = entryWidth;
    }
    // Entries of no width would never be completed, however much data came.
    return entryWidth > 0 ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfXRefStreamLoader::NextSubsection()
{
    int32_t first = 0, count = 0;
    PDF_TRY(GetCount(*m_index, m_indexPosition++, first));
    PDF_TRY(GetCount(*m_index, m_indexPosition++, count));
    m_number = first;
    m_subsectionEnd = m_number + count;
    return TPdfError::None;
}

TPdfError CPdfXRefStreamLoader::OnStreamData(TPdfBytes data, bool)
{
    for (const uint8_t byte : data) {
        // Counts the ends already passed. With ends 1, 3 and 4, byte 0 is in field 0, bytes 1 and
        // 2 in field 1, and byte 3 in field 2. A first field of width 0 is passed at once.
        const size_t field = (m_positionInEntry >= m_fieldEnds[0]) + (m_positionInEntry >= m_fieldEnds[1]);
        // Another shift would push set bits out of the last field. Leading zero bytes are no
        // trouble, however wide the field is.
        if (field == kFieldCount - 1 && m_fields[field] > UINT64_MAX >> 8)
            return TPdfError::Unsupported;
        m_fields[field] = m_fields[field] << 8 | byte;
        if (++m_positionInEntry == m_fieldEnds[kFieldCount - 1]) {
            PDF_TRY(AddEntry());
            m_positionInEntry = 0;
            std::ranges::fill(m_fields, 0);
        }
    }
    return TPdfError::None;
}

TPdfError CPdfXRefStreamLoader::AddEntry()
{
    // Subsections that overlap may list the end again; otherwise what follows the last object is excess.
    const bool pairsRemain = m_overlaps && m_indexPosition < m_index->Size();
    // Without an Index the one subsection ends at Size, so this return also keeps the loop below
    // from reading an array that is not there.
    if (m_number == m_subsectionEnd && m_number == uint32_t(m_size) && !pairsRemain)
        return TPdfError::None;
    // A loop, because a pair may have a count of 0: [0 0 5 2] passes over the first pair and goes
    // on at number 5.
    while (m_number == m_subsectionEnd)
        PDF_TRY(NextSubsection());
    if (m_entries.Size() + m_listed.Size() >= kMaxEntryCount)
        return TPdfError::Unsupported;

    // A type field of width 0 means an object in the file. The id has generation 0 here whatever
    // the fields say, so that listings of one number meet in SettleListed even when their
    // generations differ.
    TListed listed{{m_number++, 0}, {m_fieldEnds[0] == 0 ? kInFile : m_fields[0], m_fields[1], m_fields[2]}};
    return m_overlaps ? m_listed.Add(listed) : AddListed(listed);
}

TPdfError CPdfXRefStreamLoader::AddListed(const TListed& listed)
{
    const uint32_t number = listed.id.number;
    if (const auto entry = Placed(number, listed.fields))
        return m_entries.Add(*entry);
    // Entries of a type that is none of the three are dropped, yet they have used up their number.
    return listed.fields[0] == kFree && m_freed ? m_freed->Add({{number, uint32_t(listed.fields[2])}, {}})
                                                : TPdfError::None;
}

TPdfError CPdfXRefStreamLoader::SettleListed()
{
    // Does nothing unless subsections overlap, as only then are entries held back. Two listings
    // agree when they place the object alike or when neither places it.
    PDF_TRY(PdfSortByIdKeepingFirst(m_listed, [this](const TListed& kept, const TListed& later) {
        const auto first = Placed(kept.id.number, kept.fields);
        const auto again = Placed(later.id.number, later.fields);
        const bool same = first && again ? first->id == again->id && first->xref.position == again->xref.position &&
                                               first->xref.compressed == again->xref.compressed &&
                                               first->xref.number == again->xref.number
                                         : !first && !again;
        return m_repeated && !same ? m_repeated->Add(again.value_or(CPdfXRefs::TEntry{later.id, {}})) : TPdfError::None;
    }));
    for (const TListed& listed : m_listed)
        PDF_TRY(AddListed(listed));
    m_listed.Clear();
    return TPdfError::None;
}
