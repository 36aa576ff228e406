/*
 * Decodes an object stream once, reads its table of numbers and offsets, and feeds single members
 * to a reader as if each stood in the file as an object of its own. The cache looks a stream up
 * under its lock, loads it without the lock when it is absent, and then tries to insert it. A
 * loaded stream is only read, and the caller's reference keeps it alive after it has left the
 * cache. Errors in the data or the table are stored with the stream and come up again for the
 * members that they affect.
 */
#include "core/xref/object_stream.h"

#include "core/streams/buffered_stream.h"
#include "document/document_base.h"

#include <charconv>

namespace {

/// The shortest offset table is "1 0".
constexpr int32_t kMinFirst = 3;

/// Takes white space and then a whole token of digits off the text.
template <typename Integer>
bool TakeNumber(std::string_view& text, Integer& value)
{
    const char* const end = text.data() + text.size();
    const char* const start = std::find_if_not(text.data(), end, PdfIsWhiteSpace);
    const auto [next, error] = std::from_chars(start, end, value);
    text = {next, end};
    // The digits must end at white space or at the end of the text: "12 7" gives 12 and leaves "
    // 7", while "12x" fails.
    return error == std::errc() && (text.empty() || PdfIsWhiteSpace(text[0]));
}

}  // namespace

/// An object stream in decoded form, as far as it could be read. It does not change once loaded.
class CPdfObjectStream final : public CPdfRefObjectBase {
public:
    /// Fails only when nothing at all was decoded; other damage fails the members that it touches.
    TPdfError Load(CPdfDocumentBase& document, uint32_t number, const IPdfCancellationSignal* signal);
    TPdfError ReadMember(uint64_t index, CPdfIndirectObject& reader) const;

    size_t ByteCount() const { return sizeof(*this) + m_data.Capacity() + m_members.Capacity() * sizeof(TMember); }

private:
    struct TMember {
        uint32_t number;
        uint32_t offset;
    };

    TPdfError ReadOffsetTable(const CPdfDictionary& dictionary);
    TPdfError FindText(uint64_t index, TPdfBytes& text) const;

    CPdfByteVector m_data;
    CPdfVector<TMember> m_members;
    int32_t m_count = 0;
    int32_t m_first = 0;
    TPdfError m_dataError = TPdfError::None;
    TPdfError m_tableError = TPdfError::None;
};

TPdfError CPdfObjectStream::Load(CPdfDocumentBase& document, uint32_t number, const IPdfCancellationSignal* signal)
{
    CPdfBufferedStream stream(&document);
    m_dataError = document.LoadObject({number, 0}, stream, signal);
    // An error that is not fatal is kept and not returned, so that members in the part that was
    // decoded can still be read.
    PDF_TRY(OnlyFatal(m_dataError));
    m_data = stream.DetachData();
    if (m_data.IsEmpty())
        return Failed(m_dataError) ? m_dataError : TPdfError::Unexpected;
    m_tableError = ReadOffsetTable(*stream.Dictionary());
    return OnlyFatal(m_tableError);
}

TPdfError CPdfObjectStream::ReadOffsetTable(const CPdfDictionary& dictionary)
{
    PDF_TRY(dictionary.GetValueEx("N", m_count));
    PDF_TRY(dictionary.GetValueEx("First", m_first));
    if (m_count < 1 || m_first < kMinFirst)
        return TPdfError::Unexpected;

    // The table ends where the first member may begin, so digits of a member are never taken for
    // an offset.
    std::string_view table = AsText(m_data).substr(0, m_first);
    for (TMember member; m_members.Size() < size_t(m_count);) {
        // A table that breaks off keeps its whole pairs. The count from "N" stays as it was, by
        // which FindText tells the true last member from the last pair that was read.
        if (!TakeNumber(table, member.number) || !TakeNumber(table, member.offset))
            break;
        PDF_TRY(m_members.Add(member));
    }
    return TPdfError::None;
}

TPdfError CPdfObjectStream::FindText(uint64_t index, TPdfBytes& text) const
{
    PDF_TRY(m_tableError);
    const bool isLast = index == uint64_t(m_count) - 1;
    // A member ends where the next one begins. With "N" 5 and three pairs read, members 0 and 1
    // have an end, but member 2 has none and fails.
    if (index >= m_members.Size() || (!isLast && index + 1 == m_members.Size()))
        return Failed(m_dataError) ? m_dataError : TPdfError::Unexpected;

    const uint64_t start = uint64_t(m_first) + m_members[index].offset;
    // With "First" 10, offsets 0 and 20 and 50 bytes of data, member 0 is bytes 10 to 30 and
    // member 1, the last, runs from 30 to the end of the data.
    const uint64_t end = isLast ? UINT64_MAX : uint64_t(m_first) + m_members[index + 1].offset;
    // The text reaches past what was decoded. If decoding had failed, the member may be cut, so
    // that error is answered; otherwise the end is drawn in to the size of the data. The last
    // member, whose end is open, always takes this check.
    if (end > m_data.Size())
        PDF_TRY(m_dataError);
    if (end < start || start >= m_data.Size())
        return TPdfError::Unexpected;
    text = TPdfBytes(m_data).subspan(start, std::min<uint64_t>(end, m_data.Size()) - start);
    return TPdfError::None;
}

// A member has no frame of its own, so the reader is given one around the member's text.
TPdfError CPdfObjectStream::ReadMember(uint64_t index, CPdfIndirectObject& reader) const
{
    TPdfBytes text;
    PDF_TRY(FindText(index, text));

    CPdfParser parser(&reader);
    if (!parser.Parse(AsBytes(CPdfNumberText(int64_t(m_members[index].number))), false) ||
        !parser.Parse(AsBytes(" 0 obj\n"), false))
        return parser.GetError();
    // The reader must still be waiting for "endobj" after the member's text, so a parse that stops
    // here without an error is Unexpected too.
    if (!parser.Parse(text, false))
        return Failed(parser.GetError()) ? parser.GetError() : TPdfError::Unexpected;
    parser.Parse(AsBytes("\nendobj\n"), true);
    return parser.GetError();
}

CPdfObjectStreamCache::CPdfObjectStreamCache(size_t byteBudget) : m_byteBudget(byteBudget) {}

CPdfObjectStreamCache::~CPdfObjectStreamCache() = default;

TPdfError CPdfObjectStreamCache::LoadObject(CPdfDocumentBase& document, uint32_t streamNumber, uint64_t index,
                                            CPdfIndirectObject& reader, const IPdfCancellationSignal* signal)
{
    PDF_TRY(PdfCheckCancelled(signal));
    uint64_t epoch = 0;
    CPdfAutoReleasePtr<const CPdfObjectStream> stream = Find(streamNumber, epoch);
    if (!stream) {
        CPdfAutoReleasePtr<CPdfObjectStream> loaded;
        PDF_TRY(PdfCreate(loaded));
        PDF_TRY(loaded->Load(document, streamNumber, signal));
        stream = std::move(loaded);
        // Two threads may have loaded the same stream at once. The first to insert it wins, and
        // the other still reads from its own copy.
        PDF_TRY(Insert({streamNumber, stream}, epoch));
    }
    reader.SetInObjectStream(true);
    reader.SetPresetLength(std::nullopt);
    return stream->ReadMember(index, reader);
}

void CPdfObjectStreamCache::Clear()
{
    const std::lock_guard lock(m_mutex);
    m_positions.Clear();
    m_slots.Clear();
    m_byteCount = 0;
    // Loads that are under way hold the old epoch, so their Insert will drop what they bring.
    ++m_epoch;
}

CPdfAutoReleasePtr<const CPdfObjectStream> CPdfObjectStreamCache::Find(uint32_t number, uint64_t& epoch)
{
    const std::lock_guard lock(m_mutex);
    // Taken under the same lock as the lookup, so that a Clear at any time after the miss shows in
    // Insert.
    epoch = m_epoch;
    const auto* const position = m_positions.Find(number);
    if (!position)
        return nullptr;
    m_slots.MoveToFront(*position);
    return m_slots.First().stream;
}

TPdfError CPdfObjectStreamCache::Insert(TSlot slot, uint64_t epoch)
{
    const std::lock_guard lock(m_mutex);
    if (epoch != m_epoch || m_positions.Contains(slot.number))
        return TPdfError::None;

    const size_t byteCount = slot.stream->ByteCount();
    // Drops the streams unused for longest until the new one fits or none is left, which lets a
    // single stream exceed the budget. The sizes subtracted equal those added because a cached
    // stream does not change.
    while (!m_slots.IsEmpty() && m_byteCount + byteCount > m_byteBudget) {
        m_byteCount -= m_slots.Last().stream->ByteCount();
        m_positions.Remove(m_slots.Last().number);
        m_slots.RemoveLast();
    }
    PDF_TRY(m_slots.AddFirst(slot));
    m_byteCount += byteCount;
    return m_positions.SetEx(slot.number, m_slots.begin());
}
