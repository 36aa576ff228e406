#include "core/streams/stream.h"

#include "core/files/file.h"
#include "document/document_base.h"
#include "filters/security/security_handler.h"

namespace {

constexpr std::string_view kEndStream = "endstream";
constexpr std::string_view kBlanks = " \t\r\n";

/// So much white space after the counted data is read, while looking for "endstream" or "endobj".
constexpr size_t kMaxHeldBlanks = 4096;

/// The end-of-line marker before "endstream" is the only one of the bytes before it that is not data.
constexpr size_t kLineEndLength = 2;

/// Without that marker; the first `keptLength` bytes are data in any case.
std::string_view WithoutLineEnd(std::string_view text, size_t keptLength)
{
    for (const char end : {'\n', '\r'}) {
        if (text.size() > keptLength && text.ends_with(end))
            text.remove_suffix(1);
    }
    return text;
}

/// A value of Filter or DecodeParms, which is null when it is absent or leads to no object.
TPdfError ResolveOptional(const CPdfObject*& value, CPdfResolver& resolver)
{
    const TPdfError error = resolver.Resolve(value);
    if (Failed(error))
        value = nullptr;
    return AllowMissing(error);
}

TPdfError AddFilter(const CPdfObject* name, const CPdfObject* parameters, CPdfFilter::TOutput output,
                    CPdfResolver& resolver, const CPdfDictionary& stream, CPdfFilterChain& chain)
{
    PDF_TRY(ResolveOptional(name, resolver));
    if (!name || !name->IsSimple())
        return TPdfError::Unexpected;
    CPdfName text;
    PDF_TRY(name->GetValueEx(text));

    PDF_TRY(ResolveOptional(parameters, resolver));
    const CPdfDictionary* dictionary = nullptr;
    if (parameters)
        PDF_TRY(parameters->Array() ? TPdfError::Unexpected : parameters->GetValueEx(dictionary));

    CPdfFilterPtr filter;
    PDF_TRY(CPdfFilter::Create(text, resolver.Document(), dictionary, output, filter, &stream));
    return chain.Add(std::move(filter));
}

}  // namespace

TPdfBytes CPdfStreamLineEnd::Skip(TPdfBytes data)
{
    while (m_place != TPlace::Passed && !data.empty()) {
        const uint8_t byte = data[0];
        const bool goesOn = m_place == TPlace::AfterKeyword && (byte == ' ' || byte == '\r');
        if (goesOn || byte == '\n')
            data = data.subspan(1);
        m_place = !goesOn ? TPlace::Passed : byte == '\r' ? TPlace::AfterCarriageReturn : m_place;
    }
    return data;
}

void CPdfIndirectObjectWithData::Reset()
{
    m_chain.Clear();
    CPdfIndirectObject::Reset();
}

void CPdfIndirectObjectWithData::OnStreamChunk(CPdfParser& parser, TPdfBytes data, bool)
{
    if (State() != TState::StreamData)
        return OnOtherToken(parser);
    data = m_lineEnd.Skip(data);
    if (data.empty())
        return;
    if (m_remaining)
        ReadCounted(parser, data);
    else
        ReadUntilEndStream(parser, data);
}

void CPdfIndirectObjectWithData::OnEnd(CPdfParser& parser)
{
    if (State() != TState::StreamData || m_remaining)
        CPdfIndirectObject::OnEnd(parser);
    else if (parser.Check(m_chain.Write(m_isPastLength ? TPdfBytes() : TPdfBytes(m_held), true, *this)))
        EndObject(parser);
}

void CPdfIndirectObjectWithData::OnStreamBegin(CPdfParser& parser)
{
    if (!parser.Check(BuildChain()))
        return PdfIgnore(OnStreamData({}, true));
    m_searchStart = 1;  // The first byte is data, whatever follows it.
    if (!parser.Check(FindLength()))
        return;
    if (m_remaining == 0u) {
        SetState(TState::EndStream);
        parser.Check(OnStreamData({}, true));
        return;
    }
    m_lineEnd = {};
    m_isPastLength = false;
    m_held.Clear();
    parser.SetPassThrough(CPdfParser::kUntilEnded);
}

bool CPdfIndirectObjectWithData::ShouldDecryptData() const
{
    return Document() && Encryption() == TEncryption::Decrypted;
}

TPdfError CPdfIndirectObjectWithData::BuildChain()
{
    m_chain.Clear();
    if (ShouldDecryptData()) {
        CPdfSecurityHandlerPtr handler;
        PDF_TRY(Document()->GetSecurityHandler(handler));
        CPdfFilterPtr filter;
        if (handler->IsPasswordBased()) {
            PDF_TRY(handler->CreateCryptFilter(CPdfSecurityHandler::TCryptFilter::Stream,
                                               CPdfSecurityHandler::TCryptDirection::Decrypt, Id(), filter));
        }
        PDF_TRY(m_chain.Add(std::move(filter)));
    }
    return ShouldDecodeData() ? AddDecodeFilters() : TPdfError::None;
}

TPdfError CPdfIndirectObjectWithData::AddDecodeFilters()
{
    const CPdfObject* filter = Dictionary()->Find("Filter");
    if (!filter)
        return TPdfError::None;

    const CPdfFilter::TOutput output =
        ShouldProvideImageDataIfAvailable() ? CPdfFilter::TOutput::BytesOrImageData : CPdfFilter::TOutput::BytesOnly;
    CPdfResolver resolver(Document());
    const CPdfObject* parameters = Dictionary()->Find("DecodeParms");
    PDF_TRY(ResolveOptional(filter, resolver));
    const CPdfArray* const names = filter ? filter->Array() : nullptr;
    PDF_TRY(ResolveOptional(parameters, resolver));
    const CPdfArray* parameterList = nullptr;
    if (parameters && (names || parameters->Array()))
        PDF_TRY(parameters->GetValueEx(parameterList));
    if (!names) {
        // Producers write the parameters of a lone filter as an array of one, which readers take as they mean it.
        if (parameterList && parameterList->Size() == 1)
            parameters = parameterList->Find(0);
        return AddFilter(filter, parameters, output, resolver, *Dictionary(), m_chain);
    }

    for (size_t i = 0; i < names->Size(); ++i)
        PDF_TRY(AddFilter(names->Find(i), parameterList ? parameterList->Find(i) : nullptr, output, resolver,
                          *Dictionary(), m_chain));
    return TPdfError::None;
}

TPdfError CPdfIndirectObjectWithData::FindLength()
{
    m_remaining = PresetLength();
    if (!m_remaining) {
        CPdfResolver resolver(Document());
        int32_t length = -1;
        PDF_TRY(OnlyFatal(Dictionary()->GetValueEx("Length", length, resolver)));
        if (length >= 0)
            m_remaining = length;
    }

    size_t minimum = 0;
    PDF_TRY(FindMinimumEncodedLength(minimum));
    if (m_remaining && *m_remaining >= minimum)
        return TPdfError::None;
    const bool isBelowMinimum = m_remaining.has_value();
    m_remaining.reset();
    const CPdfFilter* const first = m_chain.First();
    if (first && first->CanDetectEndOfData())
        return TPdfError::None;
    if (isBelowMinimum && !first && !ShouldDecodeData()) {
        m_searchStart = 0;  // Data as stored ends at "endstream"; that of a filter cannot begin with it.
        return TPdfError::None;
    }
    SetLacksLength();
    return TPdfError::Unsupported;
}

/// What the first filter needs at least, also of data that is read as it is stored: a Length below that is wrong
/// however the data is read, and what the file holds up to "endstream" is copied as it would be decoded.
TPdfError CPdfIndirectObjectWithData::FindMinimumEncodedLength(size_t& minimum) const
{
    const CPdfFilter* first = m_chain.First();
    CPdfFilterPtr declared;
    if (!first && !ShouldDecodeData()) {
        CPdfResolver resolver(Document());
        const CPdfObject* filter = Dictionary()->Find("Filter");
        PDF_TRY(ResolveOptional(filter, resolver));
        if (filter && filter->Array()) {
            filter = filter->Array()->Find(0);
            PDF_TRY(ResolveOptional(filter, resolver));
        }
        // Made without its parameters or document, only to be asked; one that cannot be made sets no minimum.
        if (CPdfName name; filter && Succeeded(filter->GetValueEx(name)))
            PDF_TRY(OnlyFatal(CPdfFilter::Create(name, nullptr, nullptr, CPdfFilter::TOutput::BytesOnly, declared)));
        first = declared.Ptr();
    }
    minimum = first ? first->MinimumEncodedLength() : 0;
    return TPdfError::None;
}

void CPdfIndirectObjectWithData::ReadCounted(CPdfParser& parser, TPdfBytes data)
{
    const size_t count = std::min<uint64_t>(*m_remaining, data.size());
    *m_remaining -= count;
    if (*m_remaining != 0)
        return Decode(parser, data.first(count), false);
    // What the Length counted is data, whatever follows it; what follows decides whether the data ends there.
    m_remaining.reset();
    m_isPastLength = true;
    m_held.Clear();
    m_searchStart = 0;
    Decode(parser, data.first(count), false);
    if (State() == TState::StreamData)
        ReadUntilEndStream(parser, data.subspan(count));
}

void CPdfIndirectObjectWithData::ReadUntilEndStream(CPdfParser& parser, TPdfBytes data)
{
    if (!parser.Check(m_held.Append(data)))
        return;
    const std::string_view held = AsText(m_held);
    if (m_isPastLength) {
        // A wrong Length, which readers pass over, leaves the data running on to "endstream". One that is right but
        // lacks its "endstream" ends at the "endobj" that follows.
        constexpr std::string_view kEndObj = "endobj";
        const size_t start = held.find_first_not_of(kBlanks);
        const std::string_view next = start == std::string_view::npos ? std::string_view() : held.substr(start);
        if (next.size() < kEndStream.size() && held.size() < kMaxHeldBlanks &&
            (kEndStream.starts_with(next) || kEndObj.starts_with(next)))
            return;  // Too little follows yet to tell.
        m_isPastLength = false;
        if (next.starts_with(kEndStream)) {
            // A right Length: the white space between its data and "endstream" is no data.
            parser.EndPassThrough(held.size() - start - kEndStream.size());
            SetState(TState::EndObj);
            return Decode(parser, {}, true);
        }
        if (next.starts_with(kEndObj)) {
            Decode(parser, {}, true);
            if (State() == TState::StreamData)
                EndObject(parser);
            return;
        }
    }
    const size_t found = held.find(kEndStream, m_searchStart);
    if (found != std::string_view::npos) {
        parser.EndPassThrough(held.size() - found - kEndStream.size());
        SetState(TState::EndObj);
        return Decode(parser, AsBytes(WithoutLineEnd(held.substr(0, found), m_searchStart)), true);
    }
    // What may yet turn out to be the line end and the start of "endstream" waits for the next bytes.
    const size_t undecided = kLineEndLength + kEndStream.size() - 1;
    if (held.size() <= undecided)
        return;
    const size_t certain = held.size() - undecided;
    Decode(parser, TPdfBytes(m_held).first(certain), false);
    m_held.Remove(0, certain);
    m_searchStart = 0;
}

void CPdfIndirectObjectWithData::Decode(CPdfParser& parser, TPdfBytes data, bool final)
{
    if (parser.Check(m_chain.Write(data, final, *this)) && m_chain.IsEndOfData())
        EndObject(parser);
}

bool CPdfStream::Accepts(std::optional<CPdfObject::TType> type) const
{
    return type == CPdfObject::TType::Dictionary || type == CPdfObject::TType::Name;
}

bool CPdfOutputStream::ShouldDecryptData() const
{
    if (!CPdfStream::ShouldDecryptData() || !Dictionary())
        return false;
    if (Dictionary()->GetValueOr("Type", CPdfName()) != "Metadata")
        return true;
    CPdfSecurityHandlerPtr handler;
    return Succeeded(Document()->GetSecurityHandler(handler)) && handler->EncryptMetaData();
}

TPdfError CPdfFileOutputStream::OnStreamData(TPdfBytes data, bool final)
{
    PDF_TRY(m_target.Write(data));
    return final ? m_target.Flush() : TPdfError::None;
}
