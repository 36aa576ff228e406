// Rebuilds a cross-reference by reading the objects as they follow each other in the file.

#include "core/files/file.h"
#include "core/scope.h"
#include "core/version.h"
#include "core/xref/section_loaders.h"
#include "core/xref/stream_measure.h"

namespace {

constexpr std::string_view kEndStream = "endstream";
constexpr std::string_view kEndObj = "endobj";
constexpr uint64_t kHeaderLength = std::string_view("%PDF-1.7").size();

TPdfError ParseAt(CPdfFile& file, uint64_t position, CPdfParser::IDataHandler& handler)
{
    PDF_TRY(file.Seek(position));
    return file.Parse(handler);
}

/// Puts back the number of the next object, at which a reader has stopped.
TPdfError UnreadNumber(CPdfFile& file, int32_t number)
{
    uint64_t position = 0;
    PDF_TRY(file.Tell(position));
    return file.Seek(position - CPdfNumberText(int64_t(number)).View().size());
}

/// Takes white space and then the keyword off the text.
bool TakeKeyword(std::string_view& text, std::string_view keyword)
{
    text = {std::ranges::find_if_not(text, PdfIsWhiteSpace), text.end()};
    if (!text.starts_with(keyword))
        return false;
    text.remove_prefix(keyword.size());
    return true;
}

/// Reads one object, and steps over its stream data by the dictionary's Length.
class CPdfIndirectObjectScanByLength : public CPdfIndirectObject {
public:
    CPdfIndirectObjectScanByLength() : CPdfIndirectObject(nullptr) {}

    bool HasSeenXRef() const { return m_hasSeenXRef; }

    /// On success the file stands after the object.
    TPdfError Scan(CPdfFile& file, uint64_t position)
    {
        PDF_TRY(ParseAt(file, position, *this));
        if (IsStream())
            return SkipData(file);
        return m_nextNumber > 0 ? UnreadNumber(file, m_nextNumber) : TPdfError::None;
    }

private:
    void OnKeyword(CPdfParser& parser, std::string_view keyword) override
    {
        m_hasSeenXRef |= State() == TState::Number && keyword == "xref";
        CPdfIndirectObject::OnKeyword(parser, keyword);
    }

    void OnInteger(CPdfParser& parser, int32_t value) override
    {
        if (State() == TState::StreamOrEnd)
            m_nextNumber = value;
        CPdfIndirectObject::OnInteger(parser, value);
    }

    // Neither the data nor more than a few bytes after it are read, so that wrong lengths cost no time.
    TPdfError SkipData(CPdfFile& file)
    {
        int32_t length = 0;
        PDF_TRY(Dictionary()->GetValueEx("Length", length));
        if (length < 0)
            return TPdfError::Unexpected;

        uint8_t buffer[128];
        size_t count = 0;
        uint64_t position = 0;
        PDF_TRY(file.Tell(position));
        PDF_TRY(file.Read(buffer, count));
        position += count - CPdfStreamLineEnd().Skip({buffer, count}).size() + length;

        PDF_TRY(file.Seek(position));
        PDF_TRY(file.Read(buffer, count));
        std::string_view rest = AsText({buffer, count});
        if (!TakeKeyword(rest, kEndStream) || !TakeKeyword(rest, kEndObj))
            return TPdfError::Unexpected;
        return file.Seek(position + count - rest.size());
    }

    bool m_hasSeenXRef = false;
    int32_t m_nextNumber = 0;
};

/// Steps over a table, its trailer, and "startxref" with its number.
class CPdfXRefsTableSkipper final : public CPdfParser::IDataHandler, private CPdfObjectLoader::IDelegate {
public:
    /// The trailer is null when there is none.
    TPdfError Skip(CPdfFile& file, uint64_t position, CPdfDictionaryPtr& trailer)
    {
        PDF_TRY(ParseAt(file, position, *this));
        trailer = m_trailerLoader.DetachDictionary();
        return m_nextNumber > 0 ? UnreadNumber(file, m_nextNumber) : TPdfError::None;
    }

private:
    enum class TState { InTable, AfterTrailer, AfterStartXRef };

    void OnKeyword(CPdfParser& parser, std::string_view keyword) override
    {
        if (m_state == TState::InTable && keyword == "trailer") {
            m_trailerLoader.SetDelegate(this);
            parser.SetDataHandler(&m_trailerLoader);
        } else if (m_state == TState::AfterTrailer && keyword == "startxref") {
            m_state = TState::AfterStartXRef;
        }
    }

    void OnInteger(CPdfParser& parser, int32_t value) override
    {
        if (m_state == TState::AfterStartXRef) {
            parser.Stop();
        } else if (m_state == TState::AfterTrailer) {
            m_nextNumber = value;
            parser.Stop(value > 0 ? TPdfError::None : TPdfError::Unexpected);
        }
    }

    void OnOtherToken(CPdfParser&) override {}

    void OnObjectLoaded(CPdfObjectLoader&, CPdfParser& parser) override
    {
        m_state = TState::AfterTrailer;
        parser.SetDataHandler(this);
    }

    TState m_state = TState::InTable;
    int32_t m_nextNumber = 0;
    CPdfDictionaryLoader m_trailerLoader;
};

class CObjectScanner {
public:
    CObjectScanner(CPdfFile& file, CPdfXRefEntries& entries, CPdfDictionaryPtr& trailer)
        : m_file(file), m_entries(entries), m_trailer(trailer)
    {}

    /// Lists the objects in the order of the file.
    TPdfError Scan(uint64_t endPosition)
    {
        for (uint64_t position = m_file.Landmarks().headerOffset + kHeaderLength; position < endPosition;) {
            const TPdfError error = ScanItem(position);
            if (Failed(error))
                return m_lacksTrailer ? TPdfError::Unexpected : OnlyFatal(error);
            PDF_TRY(m_file.Tell(position));
        }
        return TPdfError::None;
    }

    /// Data that ends in a line-end byte of its own measures too short. Once the entries are in order, an indirect
    /// Length can tell.
    TPdfError SettleLengths(const CPdfXRefs& xrefs)
    {
        for (const TDoubtfulLength& doubt : m_doubtfulLengths) {
            const CPdfXRefs::TXRef* const lengthPlace = xrefs.Find(doubt.lengthId);
            CPdfXRefs::TXRef& stream = std::ranges::lower_bound(m_entries, doubt.id, {}, &CPdfXRefs::TEntry::id)->xref;
            if (!lengthPlace || stream.position != doubt.position)
                continue;
            int32_t length = 0;
            PDF_TRY(OnlyFatal(ReadInteger(lengthPlace->position, length)));
            if (length > int64_t(stream.number) && uint64_t(length) <= doubt.maxLength)
                stream.number = length;
        }
        return TPdfError::None;
    }

    /// The last catalog found, for a file whose end, with the trailer that names it, is missing.
    CPdfObjectIdentifier Catalog() const { return m_catalog; }

    /// The dictionary of the last cross-reference stream read, or null: the trailer of a file without tables.
    CPdfDictionary* StreamTrailer() const { return m_streamTrailer; }

private:
    struct TDoubtfulLength {
        CPdfObjectIdentifier id;
        uint64_t position;
        CPdfObjectIdentifier lengthId;
        uint64_t maxLength;
    };

    /// Reads only the beginning of the object, however long that is.
    TPdfError ReadInteger(uint64_t offset, int32_t& value)
    {
        uint8_t buffer[256];
        size_t count = 0;
        PDF_TRY(m_file.Seek(m_file.Landmarks().headerOffset + offset));
        PDF_TRY(m_file.Read(buffer, count));
        CPdfIndirectObject reader(nullptr);
        CPdfParser(&reader).Parse({buffer, count}, false);
        return reader.Object() ? reader.Object()->GetValueEx(value) : TPdfError::NotFound;
    }

    TPdfError ScanItem(uint64_t position)
    {
        CPdfIndirectObjectScanByLength object;
        const TPdfError error = object.Scan(m_file, position);
        PDF_TRY(OnlyFatal(error));
        if (Succeeded(error)) {
            const CPdfDictionary* dictionary = object.Dictionary();
            if (dictionary && dictionary->GetValueOr("Type", CPdfName()) == "Catalog")
                m_catalog = object.Id();
            PDF_TRY(m_entries.Add({object.Id(), {position - m_file.Landmarks().headerOffset}}));
            return object.IsStream() ? AddCompressedEntries(*dictionary, position) : TPdfError::None;
        }
        if (object.IsStream())
            return MeasureStream(position);
        if (object.HasSeenXRef())
            return SkipTable(position);
        bool isStartXRef = false;
        PDF_TRY(SkipStartXRef(position, isStartXRef));
        return isStartXRef ? TPdfError::None : error;
    }

    /// A revision that ends in a cross-reference stream has "startxref" and its number after it, outside any
    /// object; the objects of later revisions follow.
    TPdfError SkipStartXRef(uint64_t position, bool& isStartXRef)
    {
        uint8_t buffer[64];
        size_t count = 0;
        PDF_TRY(m_file.Seek(position));
        PDF_TRY(m_file.Read(buffer, count));
        std::string_view rest = AsText({buffer, count});
        isStartXRef = TakeKeyword(rest, "startxref");
        if (!isStartXRef)
            return TPdfError::None;
        rest = {std::ranges::find_if_not(rest, PdfIsWhiteSpace), rest.end()};
        rest = {std::ranges::find_if_not(rest, [](char c) { return c >= '0' && c <= '9'; }), rest.end()};
        return m_file.Seek(position + count - rest.size());
    }

    /// Members of object streams lie in no place that a scan finds; the cross-reference stream that was written
    /// with them says where they are. They follow the stream in the list, so that what the file holds after it
    /// counts over them.
    TPdfError AddCompressedEntries(const CPdfDictionary& dictionary, uint64_t position)
    {
        if (dictionary.GetValueOr("Type", CPdfName()) != "XRef")
            return TPdfError::None;
        uint64_t next = 0;
        PDF_TRY(m_file.Tell(next));
        const CPdfScopeExit back([&] { PdfIgnore(m_file.Seek(next)); });
        CPdfXRefEntries listed;
        CPdfDictionaryPtr trailer;
        PDF_TRY(m_file.Seek(position));
        if (const TPdfError error = CPdfXRefStreamLoader(listed).Load(m_file, trailer); Failed(error))
            return OnlyFatal(error);
        for (const CPdfXRefs::TEntry& entry : listed) {
            if (entry.xref.compressed)
                PDF_TRY(m_entries.Add(entry));
        }
        m_streamTrailer = std::move(trailer);
        return TPdfError::None;
    }

    TPdfError MeasureStream(uint64_t position)
    {
        CPdfIndirectObjectScanByEndStream stream;
        PDF_TRY(ParseAt(m_file, position, stream));
        const uint64_t offset = position - m_file.Landmarks().headerOffset;
        const uint32_t length = stream.Length() <= UINT32_MAX ? stream.Length() : 0;
        PDF_TRY(m_entries.Add({stream.Id(), {offset, false, length}}));
        PDF_TRY(AddCompressedEntries(*stream.Dictionary(), position));

        CPdfObjectIdentifier lengthId;
        if (stream.Length() == stream.LengthWithLineEnd() ||
            Failed(stream.Dictionary()->GetValueEx("Length", lengthId)))
            return TPdfError::None;
        return m_doubtfulLengths.Add({stream.Id(), offset, lengthId, stream.LengthWithLineEnd()});
    }

    TPdfError SkipTable(uint64_t position)
    {
        CPdfDictionaryPtr trailer;
        PDF_TRY(CPdfXRefsTableSkipper().Skip(m_file, position, trailer));
        if (m_trailer->Find("Size") && m_trailer->Find("Root"))
            return TPdfError::None;
        m_lacksTrailer = !trailer;
        if (m_lacksTrailer)
            return TPdfError::Unexpected;
        m_trailer = std::move(trailer);
        return TPdfError::None;
    }

    CPdfFile& m_file;
    CPdfXRefEntries& m_entries;
    CPdfDictionaryPtr& m_trailer;
    CPdfVector<TDoubtfulLength> m_doubtfulLengths;
    CPdfObjectIdentifier m_catalog;
    CPdfDictionaryPtr m_streamTrailer;
    bool m_lacksTrailer = false;
};

}  // namespace

void CPdfIndirectObjectScanByEndStream::OnStreamChunk(CPdfParser& parser, TPdfBytes data, bool)
{
    data = m_lineEnd.Skip(data);
    if (!parser.Check(m_window.Append(data)))
        return;
    const std::string_view window = AsText(m_window);
    for (size_t at = window.find(kEndStream); at != std::string_view::npos; at = window.find(kEndStream, at + 1)) {
        const std::string_view before = window.substr(0, at);
        const size_t end = at + kEndStream.size();
        std::string_view after = window.substr(end, kLookAhead);
        if (before.ends_with('\n')) {
            parser.EndPassThrough(window.size() - end);
            Measure(before);
            return SetState(TState::EndObj);
        }
        if (TakeKeyword(after, kEndObj)) {
            parser.EndPassThrough(window.end() - after.begin());
            Measure(before);
            return EndObject(parser);
        }
    }
    const size_t keptCount = std::min(window.size(), kLineEndLength + kEndStream.size() + kLookAhead);
    m_lengthWithLineEnd += window.size() - keptCount;
    m_window.Remove(0, window.size() - keptCount);
}

void CPdfIndirectObjectScanByEndStream::Measure(std::string_view lastData)
{
    m_lengthWithLineEnd += lastData.size();
    m_length = m_lengthWithLineEnd - (lastData.ends_with("\r\n") ? kLineEndLength : lastData.ends_with('\n'));
}

TPdfError CPdfXRefs::Rebuild(CPdfFile& file, uint64_t endPosition)
{
    m_isRepairAllowed = false;
    m_isRebuilt = true;
    m_entries.Clear();

    CPdfVersion version;
    PDF_TRY(file.ReadHeader(version));
    // A file cut short has no trailer; the catalog found among its objects stands in for the one the trailer names.
    if (!m_trailer)
        PDF_TRY(AllowMissing(CPdfXRefTableLoader::LoadLastTrailer(file, endPosition, m_trailer)));
    if (!m_trailer)
        PDF_TRY(PdfCreate(m_trailer));
    if (endPosition == 0)
        PDF_TRY(file.Size(endPosition));

    CObjectScanner scanner(file, m_entries, m_trailer);
    const TPdfError scanned = scanner.Scan(endPosition);
    std::ranges::reverse(m_entries);  // The last version of an object counts.
    PdfSortByIdKeepingFirst(m_entries);
    PDF_TRY(scanned);
    PDF_TRY(scanner.SettleLengths(*this));
    if (!m_trailer->Find("Root") && scanner.StreamTrailer() && scanner.StreamTrailer()->Find("Root"))
        m_trailer = PdfRetain(scanner.StreamTrailer());
    if (!m_trailer->Find("Root") && !scanner.Catalog().IsNull())
        PDF_TRY(m_trailer->SetValueEx("Root", scanner.Catalog()));
    return RaiseTrailerSize();
}

TPdfError CPdfXRefs::RaiseTrailerSize()
{
    const double needed = m_entries.IsEmpty() ? 0 : m_entries.Last().id.number + 1.0;
    return m_trailer->SetValueEx("Size", std::max(m_trailer->GetValueOr("Size", int32_t(0)), PdfSaturate(needed)));
}
