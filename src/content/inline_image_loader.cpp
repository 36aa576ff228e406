#include "content/inline_image_loader.h"

#include "document/document.h"

#include <cstring>

namespace {

struct TAbbreviation {
    std::string_view brief;
    std::string_view full;
};

constexpr TAbbreviation kKeys[] = {
    {"BPC", "BitsPerComponent"},
    {"CS", "ColorSpace"},
    {"D", "Decode"},
    {"DP", "DecodeParms"},
    {"F", "Filter"},
    {"H", "Height"},
    {"IM", "ImageMask"},
    {"Intent", "Intent"},
    {"I", "Interpolate"},
    {"W", "Width"},
    {"L", "Length"},
};

constexpr TAbbreviation kFilters[] = {
    {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},  {"LZW", "LZWDecode"}, {"Fl", "FlateDecode"},
    {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"},
};

constexpr TAbbreviation kColorSpaces[] = {
    {"RGB", "DeviceRGB"}, {"G", "DeviceGray"}, {"CMYK", "DeviceCMYK"}, {"I", "Indexed"}};

/// The full form of a name in the table; `otherwise` for any other.
std::string_view Expand(std::span<const TAbbreviation> table, std::string_view name, std::string_view otherwise)
{
    for (const auto& [brief, full] : table) {
        if (name == brief || name == full)
            return full;
    }
    return otherwise;
}

/// Also leaves alone an object that is null or no name.
TPdfError ExpandColorSpaceName(CPdfObject* object)
{
    CPdfName name;
    if (!object || Failed(object->GetValueEx(name)))
        return TPdfError::None;
    return object->SimpleObject()->SetValueEx(CPdfName(Expand(kColorSpaces, name, name)));
}

constexpr bool IsMarkerSpace(uint8_t byte)
{
    return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t';
}

TPdfBytes TakeFront(TPdfBytes& data, size_t count)
{
    return std::exchange(data, data.subspan(count)).first(count);
}

}  // namespace

void CPdfInlineImageLoader::OnName(CPdfParser& parser, std::string_view name)
{
    if (m_state != TState::Key) {
        parser.Check(StoreValue(CPdfName(name)));
        return;
    }
    m_key = Expand(kKeys, name, {});
    m_state = TState::Value;
}

void CPdfInlineImageLoader::OnString(CPdfParser& parser, std::string_view bytes)
{
    parser.Check(StoreValue(CPdfByteString(bytes)));
}

void CPdfInlineImageLoader::OnNull(CPdfParser& parser)
{
    m_key = {};
    parser.Check(StoreValue(nullptr));
}

void CPdfInlineImageLoader::OnArrayOpen(CPdfParser& parser)
{
    if (parser.Check(PdfCreate<CPdfArrayLoader>(m_childLoader)))
        m_childLoader->TakeOverArray(parser, *this);
}

void CPdfInlineImageLoader::OnDictionaryOpen(CPdfParser& parser)
{
    if (parser.Check(PdfCreate<CPdfDictionaryLoader>(m_childLoader)))
        m_childLoader->TakeOverDictionary(parser, *this);
}

void CPdfInlineImageLoader::OnObjectLoaded(CPdfObjectLoader& loader, CPdfParser& parser)
{
    parser.SetDataHandler(this);
    parser.Check(StoreValue(loader.DetachObject()));
}

void CPdfInlineImageLoader::OnKeyword(CPdfParser& parser, std::string_view keyword)
{
    if (parser.Check(keyword == "ID" && m_state == TState::Key ? BeginData() : TPdfError::Unexpected))
        parser.SetPassThrough(CPdfParser::kUntilEnded);
}

void CPdfInlineImageLoader::Reuse(const CPdfXObjectImage& image, size_t dataLength)
{
    m_reused = PdfRetain(&image);
    m_dataLength = dataLength;
}

TPdfError CPdfInlineImageLoader::BeginData()
{
    m_state = TState::Separator;
    if (m_reused) {
        m_remaining = m_dataLength;
        return TPdfError::None;
    }
    // An image that cannot be read, for a colour space or filter that is missing or a size of nothing, draws nothing,
    // and the content goes on after its data, which end at the first EI between white space.
    if (const TPdfError error = PrepareImage(); Failed(error)) {
        PDF_TRY(OnlyFatal(error));
        m_image = nullptr;
        m_chain.Clear();
        m_isJpeg = m_isText = false;
        m_isFailed = true;
        return TPdfError::None;
    }
    m_firstFilter = PdfRetain(m_chain.First());
    m_remaining = m_firstFilter ? 0 : m_image->RowStride() * size_t(m_image->Height());
    // A length is believed only of data whose end nothing else tells.
    if (int64_t length = 0; m_firstFilter && !m_firstFilter->CanDetectEndOfData() && !m_isJpeg &&
                            Succeeded(m_dictionary->GetValueEx("Length", length)) && length > 0)
        m_remaining = size_t(std::min<int64_t>(length, INT32_MAX));
    return TPdfError::None;
}

TPdfError CPdfInlineImageLoader::PrepareImage()
{
    PDF_TRY(BuildFilterChain());
    PDF_TRY(ExpandColorSpace());
    return CPdfXObjectImage::Create(m_executor, *m_dictionary, m_image);
}

TPdfError CPdfInlineImageLoader::BuildFilterChain()
{
    const CPdfObject* filter = m_dictionary->Find("Filter");
    const CPdfObject* parameters = m_dictionary->Find("DecodeParms");
    if (!filter)
        return TPdfError::None;
    const CPdfArray* filters = filter->Array();
    if (!filters)
        return !parameters || parameters->Dictionary() ? AddFilter(filter, parameters) : TPdfError::InvalidArgument;

    const CPdfArray* parameterList = parameters ? parameters->Array() : nullptr;
    if (parameterList && parameterList->Size() != filters->Size())
        return TPdfError::InvalidArgument;
    for (size_t i = 0; i < filters->Size(); ++i)
        PDF_TRY(AddFilter(filters->Find(i), parameterList ? parameterList->Find(i) : nullptr));
    return TPdfError::None;
}

TPdfError CPdfInlineImageLoader::AddFilter(const CPdfObject* nameObject, const CPdfObject* parameters)
{
    CPdfName name;
    PDF_TRY(nameObject ? nameObject->GetValueEx(name) : TPdfError::InvalidArgument);
    CPdfFilterPtr filter;
    const std::string_view full = Expand(kFilters, name, name);
    if (!m_chain.First()) {
        m_isJpeg = full == "DCTDecode";
        m_isText = full == "ASCIIHexDecode" || full == "ASCII85Decode";
    }
    PDF_TRY(CPdfFilter::Create(full, &m_executor.Document(), parameters ? parameters->Dictionary() : nullptr,
                               CPdfFilter::TOutput::BytesOrImageData, filter, m_dictionary.Ptr()));
    return m_chain.Add(std::move(filter));
}

/// The family of each array, and the base space that follows it.
TPdfError CPdfInlineImageLoader::ExpandColorSpace()
{
    CPdfObject* space = m_dictionary->Find("ColorSpace");
    for (; space && space->Array(); space = space->Array()->Find(1))
        PDF_TRY(ExpandColorSpaceName(space->Array()->Find(0)));
    return ExpandColorSpaceName(space);
}

CPdfInlineImageLoader::TState CPdfInlineImageLoader::DataState() const
{
    if (m_remaining > 0)
        return TState::CountedData;
    if (m_firstFilter && m_firstFilter->CanDetectEndOfData())
        return TState::SelfEndingData;
    return m_isJpeg ? TState::JpegData : TState::ScannedData;
}

void CPdfInlineImageLoader::OnStreamChunk(CPdfParser& parser, TPdfBytes data, bool)
{
    while (!data.empty() && m_state != TState::Nothing) {
        if (!parser.Check(Read(data)))
            return;
    }
    if (m_state == TState::Nothing) {
        parser.EndPassThrough(data.size());
        OnEnd(parser);
    }
}

/// Also when the content ends inside the image: what there is of it is drawn.
void CPdfInlineImageLoader::OnEnd(CPdfParser& parser)
{
    m_isFailed |= m_state <= TState::Value;
    m_isCutOff = m_state != TState::Nothing;
    if (parser.Check(FinishData({}, true)))
        Finish(parser);
}

TPdfError CPdfInlineImageLoader::Read(TPdfBytes& data)
{
    // The line end between two streams of the content belongs to neither: data, and an end marker that the streams
    // part after its "E", go on across it.
    if (m_executor.IsAtStreamEnd() && IsGoingOnAcrossStreams()) {
        data = {};
        m_isStreamEnded |= m_state == TState::HeldMarker;
        return TPdfError::None;
    }
    switch (m_state) {
    case TState::Separator:
    case TState::LineFeed: SkipSeparator(data); return TPdfError::None;
    case TState::CountedData: return ReadCounted(data);
    case TState::SelfEndingData: return ReadSelfEnding(data);
    case TState::HeldMarker: return ReadHeldMarker(data);
    case TState::JpegData: return ReadJpeg(data);
    case TState::ScannedData: return ReadScanned(data);
    default: return ReadMarker(data);
    }
}

/// One white-space byte, or CR and LF together.
void CPdfInlineImageLoader::SkipSeparator(TPdfBytes& data)
{
    const uint8_t byte = data[0];
    const bool isFirst = m_state == TState::Separator;
    if (isFirst ? PdfIsWhiteSpace(byte) : byte == '\n')
        data = data.subspan(1);
    m_state = isFirst && byte == '\r' ? TState::LineFeed : DataState();
}

bool CPdfInlineImageLoader::IsGoingOnAcrossStreams() const
{
    switch (m_state) {
    case TState::CountedData:
    case TState::JpegData:
    case TState::HeldMarker:
    case TState::MarkerI: return true;
    case TState::ScannedData: return AsText(m_held) == " E";
    default: return false;
    }
}

bool CPdfInlineImageLoader::IsMarkerStartAhead(TPdfBytes data) const
{
    if (!m_image)
        return false;
    const std::string_view text = AsText(data);
    const size_t start = std::min(text.find_first_not_of(" \t\r\n\f", 0), text.size());
    if (m_decodedSize >= m_image->RowStride() * size_t(m_image->Height()))
        return start == text.size() || text.substr(start) == "E";
    // Data that lack samples may end at the end of their stream, where the next begins with the marker's "I": one
    // white-space byte and an "E" are the least that the marker's start can be, where white space before them may
    // still be data.
    return text.size() == 2 && start == 1 && text[1] == 'E';
}

TPdfError CPdfInlineImageLoader::ReadHeldMarker(TPdfBytes& data)
{
    // The marker decides on what it held and the first bytes of this piece.
    CPdfByteVector ahead;
    PDF_TRY(ahead.Append(m_held));
    PDF_TRY(ahead.Append(data.first(std::min<size_t>(data.size(), 3))));
    const bool isStreamEnded = std::exchange(m_isStreamEnded, false);
    if (isStreamEnded ? BeginsWithMarker(ahead) : IsMarkerAhead(ahead)) {
        m_state = !m_held.IsEmpty() && m_held.Last() == 'E' ? TState::MarkerI : TState::MarkerE;
        m_held.Clear();
        return isStreamEnded ? EndWithFilterMark() : TPdfError::None;
    }
    m_state = TState::SelfEndingData;
    const TPdfError error = FinishData(m_held, false);
    m_held.Clear();
    if (m_isFailed)
        m_state = TState::ScannedData;
    else if (m_firstFilter->IsEndOfData())
        m_state = TState::MarkerE;
    return error;
}

// Data that end before their filter's own end mark end as if it followed: their last group is decoded, and written
// back they end where the filter says.
TPdfError CPdfInlineImageLoader::EndWithFilterMark()
{
    return m_firstFilter->IsEndOfData() ? TPdfError::None : FinishData(m_firstFilter->EndMark(), false);
}

TPdfError CPdfInlineImageLoader::ReadCounted(TPdfBytes& data)
{
    const TPdfBytes taken = TakeFront(data, std::min(m_remaining, data.size()));
    m_remaining -= taken.size();
    if (m_remaining == 0)
        m_state = TState::MarkerE;
    return FinishData(taken, false);
}

// A filter does not say how much of a block it used. So it gets a block up to shortly before the next "EI", and from
// there single bytes. Had the data ended within the block, too many stray bytes would lie before the marker anyway.
TPdfError CPdfInlineImageLoader::ReadSelfEnding(TPdfBytes& data)
{
    // Data that a stream of the content ends end there where the next stream begins with the end marker, as no token
    // goes on from one stream into the next, even where the image lacks samples that its filter's own end would give.
    if (m_executor.IsAtStreamEnd()) {
        data = {};
        m_isStreamEnded = true;
        m_state = TState::HeldMarker;
        return TPdfError::None;
    }
    const size_t stop = std::min(AsText(data).find("EI"), data.size() - 1);
    size_t blockSize = stop;
    for (size_t strays = 0; blockSize > 0 && strays <= kStrayAllowance;)
        strays += !PdfIsWhiteSpace(data[--blockSize]);

    for (size_t taken = 0; taken <= stop && m_state == TState::SelfEndingData; taken += std::exchange(blockSize, 1)) {
        // Data whose end marker is missing end where the image has all its samples and EI follows; text data end at
        // the first EI between white space even where their last group is short, as no such EI is text of theirs.
        if (blockSize == 1 && (IsMarkerAhead(data) || (m_isText && BeginsWithMarker(data)))) {
            m_state = TState::MarkerE;
            PDF_TRY(EndWithFilterMark());
            break;
        }
        if (blockSize == 1 && IsMarkerStartAhead(data)) {
            PDF_TRY(m_held.Append(TakeFront(data, data.size())));
            m_state = TState::HeldMarker;
            break;
        }
        PDF_TRY(FinishData(TakeFront(data, blockSize), false));
        if (m_isFailed)
            m_state = TState::ScannedData;
        else if (m_firstFilter->IsEndOfData())
            m_state = TState::MarkerE;
    }
    return TPdfError::None;
}

/// Only white space and an EI stand before the next token, and the image has all its samples.
bool CPdfInlineImageLoader::IsMarkerAhead(TPdfBytes data) const
{
    if (!m_image || m_decodedSize < m_image->RowStride() * size_t(m_image->Height()))
        return false;
    return BeginsWithMarker(data);
}

bool CPdfInlineImageLoader::BeginsWithMarker(TPdfBytes data)
{
    const std::string_view text = AsText(data);
    const size_t start = std::min(text.find_first_not_of(" \t\r\n\f", 0), text.size());
    return text.substr(start, 2) == "EI" && (text.size() == start + 2 || PdfIsWhiteSpace(data[start + 2]));
}

TPdfError CPdfInlineImageLoader::ReadJpeg(TPdfBytes& data)
{
    const size_t count = m_jpegEnd.Take(data);
    if (m_jpegEnd.stage == TJpegEnd::TStage::Ended)
        m_state = TState::MarkerE;
    else if (m_jpegEnd.stage == TJpegEnd::TStage::Lost)
        m_state = TState::ScannedData;  // Not JPEG data as far as can be told: the marker is looked for instead.
    return FinishData(TakeFront(data, count), false);
}

// Segments tell their lengths, and the coded data of a scan hold a 0xFF only before a zero byte, a restart marker or
// the marker that ends them; so an EI among the data, as in a comment, is no end.
size_t CPdfInlineImageLoader::TJpegEnd::Take(TPdfBytes data)
{
    using enum TStage;
    size_t at = 0;
    while (at < data.size() && stage != Ended && stage != Lost) {
        const uint8_t byte = data[at];
        switch (stage) {
        case Marker: stage = byte == 0xFF ? MarkerCode : Lost; break;
        case MarkerCode:
        case EntropyMarker:
            if (byte == 0xFF)
                break;  // A fill byte.
            if (stage == EntropyMarker && (byte == 0 || (byte >= 0xD0 && byte <= 0xD7)))
                stage = Entropy;
            else if (byte == 0xD9)
                stage = Ended;
            else if (byte == 0xD8 || byte == 0x01 || (byte >= 0xD0 && byte <= 0xD7))
                stage = Marker;
            else if (byte == 0)
                stage = Lost;
            else
                stage = (isScan = byte == 0xDA, LengthHigh);
            break;
        case LengthHigh:
            remaining = size_t(byte) << 8;
            stage = LengthLow;
            break;
        case LengthLow:
            remaining |= byte;
            if (remaining < 2)
                stage = Lost;
            else if ((remaining -= 2) > 0)
                stage = Segment;
            else
                stage = isScan ? Entropy : Marker;
            break;
        case Segment: {
            const size_t skipped = std::min(remaining, data.size() - at);
            remaining -= skipped;
            at += skipped;
            if (remaining == 0)
                stage = isScan ? Entropy : Marker;
            continue;
        }
        case Entropy: {
            const auto* found = static_cast<const uint8_t*>(memchr(data.data() + at, 0xFF, data.size() - at));
            if (!found) {
                at = data.size();
                continue;
            }
            at = size_t(found - data.data());
            stage = EntropyMarker;
            break;
        }
        default: break;
        }
        ++at;
    }
    return at;
}

TPdfError CPdfInlineImageLoader::ReadScanned(TPdfBytes& data)
{
    constexpr std::string_view kMarker = " EI";
    size_t matched = m_held.Size();
    size_t count = 0;
    for (; count < data.size(); ++count) {
        const uint8_t byte = data[count];
        if (IsMarkerSpace(byte) && matched == kMarker.size()) {
            m_state = TState::Nothing;
            break;
        }
        matched = IsMarkerSpace(byte) ? 1 : matched < kMarker.size() && byte == kMarker[matched] ? matched + 1 : 0;
    }

    PDF_TRY(m_held.Append(TakeFront(data, count)));
    const size_t released = m_held.Size() - matched;
    PDF_TRY(FinishData({m_held.Data(), released}, false));
    m_held.Remove(0, released);
    return TPdfError::None;
}

TPdfError CPdfInlineImageLoader::ReadMarker(TPdfBytes& data)
{
    const uint8_t byte = TakeFront(data, 1)[0];
    if (m_state == TState::MarkerI) {
        m_state = TState::Nothing;
        return byte == 'I' ? TPdfError::None : TPdfError::Unexpected;
    }
    if (byte == 'E')
        m_state = TState::MarkerI;
    else if (!PdfIsWhiteSpace(byte) && ++m_strayCount > kStrayAllowance)
        return TPdfError::Unexpected;
    return TPdfError::None;
}

TPdfError CPdfInlineImageLoader::FinishData(TPdfBytes data, bool last)
{
    if (m_keepsEncodedData)
        PDF_TRY(m_encodedData.Append(data));
    if (m_reused)
        return TPdfError::None;
    m_dataLength += data.size();
    if (m_isFailed || (data.empty() && !last))
        return TPdfError::None;
    const TPdfError error = Decode(data, last);
    m_isFailed = Failed(error);
    return OnlyFatal(error);
}

TPdfError CPdfInlineImageLoader::Decode(TPdfBytes data, bool last)
{
    if (!m_chain.IsEndOfData())
        return m_chain.Write(data, last, *this);

    // A later filter has all it needs, but only the first can tell where the data ends.
    if (last || m_firstFilter->IsEndOfData())
        return TPdfError::None;
    PDF_TRY(m_firstFilter->Write(data, false));
    for (TPdfBytes output = data; !output.empty();)
        PDF_TRY(m_firstFilter->Read(output));
    return TPdfError::None;
}
