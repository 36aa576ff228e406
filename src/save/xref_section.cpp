/*
 * Collects the cross-reference entries of one section and writes them as a table with its trailer
 * or as a compressed stream, both ending in startxref. Entries are added first and a writer is
 * called last, as it changes the set: older generations go, and the stream form adds an entry for
 * itself. The walks over m_entries count on rising numbers and, within a number, rising
 * generations.
 */
#include "save/xref_section.h"

#include "save/referenced_numbers.h"
#include "save/stream_writer.h"
#include "save/writer.h"

#include <bit>

namespace {

constexpr uint8_t kPngUpRow = 2;
constexpr int32_t kPngUpPredictor = 12;
constexpr size_t kMaxRowSize = 1 + sizeof(uint64_t) + sizeof(uint32_t);

int BytesFor(uint64_t value)
{
    // Rounds bits up to whole bytes: 255 has 8 bits and takes 1, 256 has 9 and takes 2. Zero has
    // no bits but still gets a byte.
    return std::max(1, (int(std::bit_width(value)) + 7) / 8);
}

uint8_t* PutBigEndian(uint8_t* out, uint64_t value, int width)
{
    while (width-- > 0)
        *out++ = uint8_t(value >> (8 * width));
    return out;
}

TPdfError SetWidths(CPdfDictionary& trailer, int secondWidth, int thirdWidth)
{
    CPdfArrayPtr widths;
    PDF_TRY(PdfCreate(widths));
    for (const int32_t width : {1, secondWidth, thirdWidth})
        PDF_TRY(widths->AddValueEx(width));
    return trailer.SetValueEx("W", widths);
}

}  // namespace

TPdfError CPdfXRefSection::AddEntry(CPdfObjectIdentifier id, uint64_t framePosition)
{
    // The frame position lies before the line end, which is skipped here: a frame at 1000 with a
    // base of 100 gives 902.
    return Add(id, {TKind::InFile, framePosition + kPdfFrameLead - m_baseOffset, id.generation});
}

TPdfError CPdfXRefSection::AddCompressedEntry(uint32_t number, uint32_t objectStreamNumber, uint32_t index)
{
    return Add({number, 0}, {TKind::Compressed, objectStreamNumber, index});
}

TPdfError CPdfXRefSection::AddFreeListHead()
{
    return Add({}, {TKind::Free, 0, 0});
}

TPdfError CPdfXRefSection::Add(CPdfObjectIdentifier id, TEntry entry)
{
    m_nextObjectNumber = std::max(m_nextObjectNumber, uint64_t(id.number) + 1);
    m_size = std::max(m_size, uint64_t(id.number) + 1);
    return m_entries.SetEx(id, entry);
}

TPdfError CPdfXRefSection::NewObjectId(CPdfObjectIdentifier& id)
{
    // The limit is checked before the skip so that the cast loses nothing, and again after it,
    // since the skip may reach the limit.
    if (m_nextObjectNumber < INT32_MAX)
        m_nextObjectNumber = PdfSkipTakenNumbers(m_takenNumbers, uint32_t(m_nextObjectNumber));
    if (m_nextObjectNumber >= INT32_MAX)
        return TPdfError::Unsupported;
    id = {uint32_t(m_nextObjectNumber++), 0};
    return TPdfError::None;
}

/// A document may hold several generations of one number, but a section has room for one.
void CPdfXRefSection::DropSupersededGenerations()
{
    // Of 5 0, 5 1 and 6 0, the first is erased, as the entry after it has the same number; the
    // highest generation stays.
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        const auto next = std::next(entry);
        if (next != m_entries.end() && next->first.number == entry->first.number)
            m_entries.Erase(entry);
        entry = next;
    }
}

TPdfError CPdfXRefSection::SetSize(CPdfDictionary& trailer) const
{
    if (m_size > INT32_MAX)
        return TPdfError::Unsupported;
    return trailer.SetValueEx("Size", int32_t(m_size));
}

/// Visits the first entry and the length of each run of consecutive numbers.
template <typename Visit>
TPdfError CPdfXRefSection::ForEachRun(Visit visit) const
{
    // Numbers 3, 4 and 7 give the runs (3, 2) and (7, 1). A second generation of a number would
    // break a run, so both writers drop those first.
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        const auto first = entry;
        uint32_t count = 0;
        for (; entry != m_entries.end() && entry->first.number == first->first.number + count; ++entry)
            ++count;
        PDF_TRY(visit(first, count));
    }
    return TPdfError::None;
}

TPdfError CPdfXRefSection::WriteXRefTable(const CPdfWriter& writer, CPdfDictionary& trailer)
{
    DropSupersededGenerations();
    m_entries.Remove({});  // The table's header lists it.
    PDF_TRY(SetSize(trailer));

    uint64_t start = 0;
    // Written before Tell, so that startxref leads to the xref keyword itself.
    PDF_TRY(writer.WriteNewLine());
    PDF_TRY(writer.File().Tell(start));
    PDF_TRY(writer.WriteXRefHeader());
    PDF_TRY(ForEachRun([&](auto entry, uint32_t count) {
        PDF_TRY(writer.WriteXRefSubsection(entry->first.number, count));
        for (; count > 0; --count, ++entry)
            PDF_TRY(writer.WriteXRefEntry(entry->second.offsetOrStream, entry->first.generation));
        return TPdfError::None;
    }));

    PDF_TRY(writer.WriteTrailerKeyword());
    // The trailer belongs to no indirect object, so there is no identifier to derive a string key
    // from.
    PDF_TRY(writer.WriteValue({}, &trailer, {.syntax = TPdfStringSyntax::Hexadecimal, .encrypt = false}));
    return writer.WriteStartXRef(start - m_baseOffset);
}

TPdfError CPdfXRefSection::WriteXRefStream(const CPdfWriter& writer, CPdfDictionary& trailer)
{
    uint64_t start = 0;
    CPdfObjectIdentifier id;
    PDF_TRY(writer.File().Tell(start));
    // The stream lists itself, so its entry must be in before Size, Index and the widths are
    // worked out.
    PDF_TRY(NewObjectId(id));
    PDF_TRY(AddEntry(id, start));
    DropSupersededGenerations();

    const int secondWidth = BytesFor(std::max<uint64_t>(start, id.number));
    int thirdWidth = 1;
    for (const auto& [entryId, entry] : m_entries)
        thirdWidth = std::max(thirdWidth, BytesFor(entry.generationOrIndex));

    PDF_TRY(trailer.SetValueEx("Type", CPdfName("XRef")));
    PDF_TRY(SetSize(trailer));
    PDF_TRY(SetIndex(trailer));
    PDF_TRY(SetWidths(trailer, secondWidth, thirdWidth));

    CPdfByteVector rows;
    PDF_TRY(EncodeRows(secondWidth, thirdWidth, rows));
    const CPdfFlateDecodeParams predictor{.predictor = kPngUpPredictor, .columns = 1 + secondWidth + thirdWidth};
    // A reader needs this stream before it can set up decryption, so neither its data nor its
    // dictionary is encrypted.
    PDF_TRY(writer.WriteStream(
        id, trailer, rows, {.compress = true, .unencrypted = true, .clearDictionary = true, .predictor = predictor}));
    return writer.WriteStartXRef(start + kPdfFrameLead - m_baseOffset);
}

TPdfError CPdfXRefSection::SetIndex(CPdfDictionary& trailer) const
{
    CPdfArrayPtr index;
    PDF_TRY(PdfCreate(index));
    // Numbers 3, 4 and 7 give [3 2 7 1]. The rows carry no numbers, so EncodeRows must walk the
    // same entries in the same order.
    PDF_TRY(ForEachRun([&](auto entry, uint32_t count) {
        PDF_TRY(index->AddValueEx(int32_t(entry->first.number)));
        return index->AddValueEx(int32_t(count));
    }));
    return trailer.SetValueEx("Index", index);
}

TPdfError CPdfXRefSection::EncodeRows(int secondWidth, int thirdWidth, CPdfByteVector& rows) const
{
    const size_t rowSize = 1 + secondWidth + thirdWidth;
    PDF_TRY(rows.SetSizeUninitialized(m_entries.Size() * (1 + rowSize)));

    uint8_t* out = rows.Data();
    // The Up filter takes the row above the first as zeros.
    uint8_t above[kMaxRowSize] = {};
    for (const auto& [id, entry] : m_entries) {
        uint8_t row[kMaxRowSize] = {uint8_t(entry.kind)};
        PutBigEndian(PutBigEndian(row + 1, entry.offsetOrStream, secondWidth), entry.generationOrIndex, thirdWidth);
        *out++ = kPngUpRow;
        // Each byte is stored as its difference, modulo 256, from the raw byte above: 50 under 10
        // becomes 40. Neighbouring rows are often alike, which leaves many zeros to compress.
        for (size_t i = 0; i < rowSize; ++i)
            *out++ = row[i] - std::exchange(above[i], row[i]);
    }
    return TPdfError::None;
}
