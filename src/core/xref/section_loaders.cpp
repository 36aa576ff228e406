#include "core/xref/section_loaders.h"

#include "core/files/file.h"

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

}  // namespace

TPdfError CPdfXRefTableLoader::Load(CPdfFile& file, CPdfXRefEntries& entries, CPdfDictionaryPtr& trailer)
{
    PDF_TRY(file.Parse(*this));
    CPdfDictionaryPtr loaded = m_trailerLoader.DetachDictionary();
    if (!loaded)
        return TPdfError::Unexpected;

    PdfSortByIdKeepingFirst(m_rows);
    const uint32_t excess = ExcessNumbering(*loaded);
    for (const auto& [id, offset, isInUse] : m_rows) {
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
    return CPdfXRefTableLoader(TState::SubsectionOrTrailer).Load(file, none, trailer);
}

void CPdfXRefTableLoader::OnKeyword(CPdfParser& parser, std::string_view keyword)
{
    if (m_state == TState::Kind && (keyword == "n" || keyword == "f")) {
        m_row.isInUse = keyword == "n";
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
    return excess > 0 && excess <= m_rows[0].id.number ? excess : 0;
}

TPdfError CPdfXRefStreamLoader::Load(CPdfFile& file, CPdfDictionaryPtr& trailer)
{
    PDF_TRY(file.Parse(*this));
    if (!IsStream())
        return TPdfError::Unexpected;
    trailer = PdfRetain(Dictionary());
    return TPdfError::None;
}

void CPdfXRefStreamLoader::OnStreamBegin(CPdfParser& parser)
{
    if (parser.Check(ReadLayout()))
        CPdfIndirectObjectWithData::OnStreamBegin(parser);
}

TPdfError CPdfXRefStreamLoader::ReadLayout()
{
    const CPdfDictionary& dictionary = *Dictionary();
    PDF_TRY(GetCount(dictionary, "Size", m_size));
    if (Succeeded(dictionary.GetValueEx("Index", m_index)))
        PDF_TRY(NextSubsection());
    else
        m_subsectionEnd = m_size;

    const CPdfArray* widths = nullptr;
    PDF_TRY(dictionary.GetValueEx("W", widths));
    if (widths->Size() != kFieldCount)
        return TPdfError::Unexpected;
    uint64_t entryWidth = 0;
    for (size_t i = 0; i < kFieldCount; ++i) {
        int32_t width = 0;
        PDF_TRY(GetCount(*widths, i, width));
        entryWidth += width;
        m_fieldEnds[i] = entryWidth;
    }
    return entryWidth > 0 ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfXRefStreamLoader::NextSubsection()
{
    int32_t first = 0, count = 0;
    PDF_TRY(GetCount(*m_index, m_indexPosition++, first));
    PDF_TRY(GetCount(*m_index, m_indexPosition++, count));
    if (uint32_t(first) < m_subsectionEnd)
        return TPdfError::Unexpected;
    m_number = first;
    m_subsectionEnd = m_number + count;
    return TPdfError::None;
}

TPdfError CPdfXRefStreamLoader::OnStreamData(TPdfBytes data, bool)
{
    for (const uint8_t byte : data) {
        const size_t field = (m_positionInEntry >= m_fieldEnds[0]) + (m_positionInEntry >= m_fieldEnds[1]);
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
    if (m_number == m_subsectionEnd && m_number == uint32_t(m_size))
        return TPdfError::None;
    while (m_number == m_subsectionEnd)
        PDF_TRY(NextSubsection());
    if (m_entries.Size() >= kMaxEntryCount)
        return TPdfError::Unsupported;

    const uint32_t number = m_number++;
    switch (m_fieldEnds[0] == 0 ? kInFile : m_fields[0]) {
    case kInFile: return m_entries.Add({{number, uint32_t(m_fields[2])}, {m_fields[1]}});
    case kInObjectStream: return m_entries.Add({{number, 0}, {m_fields[2], true, uint32_t(m_fields[1])}});
    case kFree: return m_freed ? m_freed->Add({{number, uint32_t(m_fields[2])}, {}}) : TPdfError::None;
    default: return TPdfError::None;
    }
}
