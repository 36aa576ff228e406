/*
 * Reads and writes a file of dictionary records and fixed-width number slots, finding each by its
 * byte position. Writes go through `m_file` and its single write position, while each read
 * duplicates `m_readerPrototype`, so reading never moves the writer. ReadHeader or WriteHeader has
 * to succeed first: until then `m_slots` is 0, and a slot write would land on the header record.
 * From there AppendState grows the chain at `m_end`, and each new state is reached through the
 * slot before it.
 */
#include "save/update_file.h"

#include "core/files/file_mem.h"
#include "core/objects/indirect_object.h"
#include "save/writer.h"

#include <cctype>
#include <charconv>
#include <ranges>

namespace {

constexpr CPdfObjectIdentifier kRecordId{1, 0};
constexpr std::string_view kRecordType = "RecoveryInfo";
constexpr std::string_view kHeaderSubtype = "Header";
constexpr int32_t kFormatVersion = 4;

// The two texts and the ten-character number make up kSlotSize: 8 + 10 + 10 = 28 bytes. Changing
// either text moves every slot position computed from that size.
constexpr std::string_view kSlotBegin = "1 0 obj ";
constexpr std::string_view kObjectEnd = "\r\nendobj\r\n";

TPdfError PutSlot(CPdfFile& file, int32_t value)
{
    // Padding to ten characters fits even INT32_MAX, so a non-negative value never changes the
    // length of a slot and can be overwritten in place.
    return file.Printf("%s%10d%s", kSlotBegin.data(), value, kObjectEnd.data());
}

TPdfError PutRecord(CPdfFile& file, const CPdfDictionary& record)
{
    return CPdfWriter(file).WriteObject(kRecordId, &record);
}

/// Finds the end of the object that the reader has just parsed. An object whose last line was cut has no room for
/// a slot behind it.
TPdfError FindObjectEnd(CPdfFile& reader, uint64_t& end)
{
    PDF_TRY(reader.Tell(end));
    // The parser may stop anywhere from the start to the end of the closing marker, so the search
    // begins one marker length earlier and spans two. If it stops right after "endobj", at 98 of
    // an object ending at 100, the window starts at 88, the marker is found at 2, and the end is
    // 88 + 2 + 10 = 100.
    const uint64_t start = end - std::min<uint64_t>(end, kObjectEnd.size());
    uint8_t window[2 * kObjectEnd.size()];
    size_t count = 0;
    PDF_TRY(reader.Seek(start));
    PDF_TRY(reader.Read(window, count));
    const size_t found = AsText({window, count}).find(kObjectEnd);
    if (found == std::string_view::npos)
        return TPdfError::Corrupted;
    end = start + found + kObjectEnd.size();
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfUpdateFile::Create(CPdfFilePtr file, std::unique_ptr<CPdfUpdateFile>& result)
{
    CPdfFilePtr readerPrototype;
    // Duplicated before `file` is moved into the result.
    PDF_TRY(file->Duplicate(CPdfFile::TFlags::Read, readerPrototype));
    return PdfCreate(result, std::move(file), std::move(readerPrototype));
}

CPdfUpdateFile::CPdfUpdateFile(CPdfFilePtr file, CPdfFilePtr readerPrototype)
    : m_file(std::move(file)), m_readerPrototype(std::move(readerPrototype))
{}

TPdfError CPdfUpdateFile::SetRecordType(CPdfDictionary& record, std::string_view subtype)
{
    PDF_TRY(record.SetValueEx("Type", CPdfName(kRecordType)));
    return record.SetValueEx("Subtype", CPdfName(subtype));
}

bool CPdfUpdateFile::HasRecordType(const CPdfDictionary& record, std::string_view subtype)
{
    return record.GetValueOr("Type", CPdfName()) == kRecordType && record.GetValueOr("Subtype", CPdfName()) == subtype;
}

TPdfError CPdfUpdateFile::OpenReader(uint64_t position, CPdfFilePtr& reader) const
{
    PDF_TRY(m_readerPrototype->Duplicate(CPdfFile::TFlags::Read, reader));
    return reader->Seek(position);
}

TPdfError CPdfUpdateFile::Parse(uint64_t position, CPdfIndirectObject& handler,
                                const IPdfCancellationSignal* signal) const
{
    CPdfFilePtr reader;
    PDF_TRY(OpenReader(position, reader));
    reader->SetCancellationSignal(signal);
    return reader->Parse(handler);
}

TPdfError CPdfUpdateFile::ReadRecord(uint64_t position, CPdfDictionaryPtr& record, uint64_t* slotPosition) const
{
    CPdfFilePtr reader;
    CPdfIndirectObject object(nullptr);
    PDF_TRY(OpenReader(position, reader));
    PDF_TRY(reader->Parse(object));
    if (!object.Dictionary())
        return TPdfError::Corrupted;
    // The parsed object dies with this call, so the caller needs a reference of its own.
    record = PdfRetain(object.Dictionary());
    return slotPosition ? FindObjectEnd(*reader, *slotPosition) : TPdfError::None;
}

TPdfError CPdfUpdateFile::ReadSlot(uint64_t position, int32_t& value) const
{
    CPdfFilePtr reader;
    uint8_t slot[kSlotSize];
    size_t count = 0;
    PDF_TRY(OpenReader(position, reader));
    PDF_TRY(reader->Read(slot, count));

    std::string_view text = AsText({slot, count});
    if (count != kSlotSize || !text.starts_with(kSlotBegin) || !text.ends_with(kObjectEnd))
        return TPdfError::Corrupted;
    // from_chars does not skip spaces, so the padding goes first. The search cannot fail, because
    // the end marker just checked is not blank.
    text.remove_prefix(text.find_first_not_of(' ', kSlotBegin.size()));
    const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
    // The number has to run right up to the end marker: "12 3" stops early and is refused, and an
    // all-blank field yields no number at all.
    const bool isSound = error == std::errc() && value >= 0 && end == text.end() - kObjectEnd.size();
    return isSound ? TPdfError::None : TPdfError::Corrupted;
}

TPdfError CPdfUpdateFile::WriteSlot(uint64_t position, int32_t value)
{
    PDF_TRY(m_file->Seek(position));
    PDF_TRY(PutSlot(*m_file, value));
    return m_file->Flush();
}

TPdfError CPdfUpdateFile::ReadHeader(THeader& header)
{
    CPdfDictionaryPtr record;
    uint64_t slots = 0;
    PDF_TRY(ReadRecord(0, record, &slots));
    const CPdfByteString source = record->GetValueOr("Source", CPdfByteString());
    // Higher versions are accepted too. The length check keeps the copy below within the fixed
    // array.
    const bool isSound = HasRecordType(*record, kHeaderSubtype) && record->GetValueOr("Version", 0) >= kFormatVersion &&
                         source.size() == header.source.size();
    if (!isSound)
        return TPdfError::Corrupted;
    std::ranges::copy(source, header.source.begin());
    PDF_TRY(ReadSlot(slots, header.currentPosition));
    PDF_TRY(ReadSlot(slots + kSlotSize, header.lastStableStateId));

    // Set only once the record and both slots have proved readable, so a refused header leaves the
    // earlier positions in force. With slots at 100, the chain start is at 156 and new data go no
    // lower than 184.
    m_slots = slots;
    KeepUpTo(ChainStartSlot() + kSlotSize);
    return TPdfError::None;
}

TPdfError CPdfUpdateFile::WriteHeader(const THeader& header)
{
    // A record cut short while it names the new file must not lead to the states of the old one.
    if (m_slots != 0)
        PDF_TRY(WriteSlot(ChainStartSlot(), 0));
    PDF_TRY(m_file->Seek(0));
    PDF_TRY(PutHeader(*m_file, header, m_slots));
    // `m_end` only ever rises here, so after a rewrite new data still go behind the old states.
    KeepUpTo(ChainStartSlot() + kSlotSize);
    return m_file->Flush();
}

TPdfError CPdfUpdateFile::HoldsACutHeader(bool& isCut)
{
    // Every header is written with empty slots, so that only the digits that name the file set one apart.
    THeader model;
    model.source.fill('0');
    const std::unique_ptr<CPdfFileMem> written = CPdfFileMem::Create();
    uint64_t slots = 0;
    if (!written)
        return TPdfError::NoMemory;
    // Going through PutHeader keeps the model identical in layout to a real header.
    PDF_TRY(PutHeader(*written, model, slots));
    PDF_TRY(written->Flush());
    const std::string_view whole = AsText(written->Contents());
    const size_t digits = whole.find(std::string_view(model.source.data(), model.source.size()));

    uint8_t bytes[256];
    size_t count = 0;
    uint64_t size = 0;
    PDF_TRY(Size(size));
    isCut = false;
    // A file shorter than a model of at most 256 bytes is sure to fit the buffer, so one read can
    // take all of it.
    if (size >= whole.size() || whole.size() > sizeof bytes || digits == std::string_view::npos)
        return TPdfError::None;
    CPdfFilePtr reader;
    PDF_TRY(OpenReader(0, reader));
    PDF_TRY(reader->Read(bytes, count));
    const std::string_view text = AsText({bytes, count});
    isCut = count == size && std::ranges::all_of(std::views::iota(size_t(0), count), [&](size_t i) {
                // Digit positions accept any hexadecimal digit; all others must equal the model.
                // The cast matters because isxdigit is undefined for negative char values.
                const bool isDigit = i >= digits && i < digits + model.source.size();
                return isDigit ? std::isxdigit(uint8_t(text[i])) != 0 : text[i] == whole[i];
            });
    return TPdfError::None;
}

/// The header record, then its three slots. `slots` gets where they start.
TPdfError CPdfUpdateFile::PutHeader(CPdfFile& file, const THeader& header, uint64_t& slots)
{
    CPdfDictionaryPtr record;
    PDF_TRY(PdfCreate(record));
    PDF_TRY(SetRecordType(*record, kHeaderSubtype));
    PDF_TRY(record->SetValueEx("Version", kFormatVersion));
    PDF_TRY(record->SetValueEx("Source", CPdfByteString({header.source.data(), header.source.size()})));
    PDF_TRY(PutRecord(file, *record));
    PDF_TRY(file.Tell(slots));
    // This order is what the offsets from `m_slots` rely on: current position at 0, last stable
    // state at 28, chain start at 56.
    for (const int32_t value : {header.currentPosition, header.lastStableStateId, 0})
        PDF_TRY(PutSlot(file, value));
    return TPdfError::None;
}

TPdfError CPdfUpdateFile::AppendState(const CPdfDictionary& record, uint64_t link, size_t stateCount)
{
    const auto write = [&](CPdfFile& file) {
        PDF_TRY(PutRecord(file, record));
        return PutSlot(file, 0);
    };
    // Taken before KeepUpTo moves the end. Object versions appended earlier must already be kept,
    // or the record overwrites them.
    const uint64_t position = m_end;
    uint64_t end = 0;
    PDF_TRY(Append(write, end));
    KeepUpTo(end);
    PDF_TRY(WriteCurrentPosition(stateCount));
    // The cast cannot overflow, as Append refuses an end beyond kMaxSize. If the process dies just
    // before this with `stateCount` 4, Recover finds three states, walks to min(4, 3) and stores
    // 3.
    return WriteSlot(link, int32_t(position));
}
