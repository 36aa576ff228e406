/*
 * Assembles one indirect object from parser callbacks, with m_state deciding what each token
 * means. Simple values are stored at once. An array or dictionary goes to a loader that takes over
 * the parser's callbacks and gives them back through OnObjectLoaded. The parser is stopped at the
 * end of the object, or at "stream", where a derived class can carry on by overriding
 * OnStreamBegin.
 */
#include "core/objects/indirect_object.h"

using TType = CPdfObject::TType;

CPdfIndirectObject::CPdfIndirectObject(CPdfDocumentBase* document, TEncryption encryption)
    : m_document(document), m_encryption(encryption)
{}

CPdfIndirectObject::~CPdfIndirectObject() = default;

void CPdfIndirectObject::Reset()
{
    m_object = nullptr;
    m_loader.reset();
    m_id = {};
    m_isStream = false;
    m_lacksLength = false;
    m_state = TState::Number;
}

void CPdfIndirectObject::OnKeyword(CPdfParser& parser, std::string_view keyword)
{
    if (m_state == TState::Obj && keyword == "obj") {
        m_state = TState::Value;
    } else if (m_state == TState::StreamOrEnd && keyword == "stream") {
        // Both are set before the call, so that an override of OnStreamBegin can move the state on
        // without having it overwritten.
        m_isStream = true;
        m_state = TState::StreamData;
        OnStreamBegin(parser);
    } else if (m_state == TState::EndStream && keyword == "endstream") {
        // Only a derived class, through SetState, brings the object to EndStream.
        m_state = TState::EndObj;
    } else if ((m_state == TState::StreamOrEnd || m_state == TState::EndObj) && keyword == "endobj") {
        EndObject(parser);
    } else {
        OnOtherToken(parser);
    }
}

void CPdfIndirectObject::OnName(CPdfParser& parser, std::string_view name)
{
    if (BeginValue(parser, TType::Name))
        SetSimpleValue(parser, CPdfSimpleObject::Create(CPdfName(name)));
}

void CPdfIndirectObject::OnInteger(CPdfParser& parser, int32_t value)
{
    // In "7 0 obj 42 endobj", 7 is taken here, 0 by the next branch and 42 by the last. An object
    // number of 0 matches none of the first three, and BeginValue turns it down because no value
    // is due yet.
    if (m_state == TState::Number && value > 0) {
        m_id.number = value;
        m_state = TState::Generation;
    } else if (m_state == TState::Generation && value >= 0) {
        m_id.generation = value;
        m_state = TState::Obj;
    } else if (m_state == TState::StreamOrEnd) {
        EndObject(parser);  // "endobj" is missing, and this is the next object's number.
    } else if (BeginValue(parser, TType::Integer)) {
        SetSimpleValue(parser, CPdfSimpleObject::Create(value));
    }
}

void CPdfIndirectObject::OnLongInteger(CPdfParser& parser, int64_t value)
{
    if (BeginValue(parser, TType::Integer))
        SetSimpleValue(parser, CPdfSimpleObject::Create(value));
}

void CPdfIndirectObject::OnReal(CPdfParser& parser, double value)
{
    if (BeginValue(parser, TType::Real))
        SetSimpleValue(parser, CPdfSimpleObject::Create(value));
}

void CPdfIndirectObject::OnBoolean(CPdfParser& parser, bool value)
{
    if (BeginValue(parser, TType::Boolean))
        SetSimpleValue(parser, CPdfSimpleObject::Create(value));
}

void CPdfIndirectObject::OnNull(CPdfParser& parser)
{
    // There is nothing to store: m_object stays null, which stands for the PDF null, and only the
    // state advances.
    BeginValue(parser, std::nullopt);
}

void CPdfIndirectObject::OnString(CPdfParser& parser, std::string_view bytes)
{
    if (BeginValue(parser, TType::String))
        parser.Check(LoaderContext().CreateString(bytes, TPdfLoaderContext::TDamagedString::Fail, m_object));
}

void CPdfIndirectObject::OnArrayOpen(CPdfParser& parser)
{
    if (!BeginValue(parser, TType::Array))
        return;
    // Held in a member because the loader goes on receiving tokens after this method has returned.
    m_loader = CreateArrayLoader(LoaderContext());
    if (parser.Check(m_loader ? TPdfError::None : TPdfError::NoMemory))
        m_loader->TakeOverArray(parser, *this);
}

void CPdfIndirectObject::OnDictionaryOpen(CPdfParser& parser)
{
    if (!BeginValue(parser, TType::Dictionary))
        return;
    m_loader = CreateDictionaryLoader(LoaderContext());
    if (parser.Check(m_loader ? TPdfError::None : TPdfError::NoMemory))
        m_loader->TakeOverDictionary(parser, *this);
}

void CPdfIndirectObject::OnEnd(CPdfParser& parser)
{
    // Input that ends before "endobj" is an error, even when the value itself was read whole.
    if (m_state != TState::Complete)
        parser.Stop(TPdfError::Unexpected);
}

void CPdfIndirectObject::OnStreamBegin(CPdfParser& parser)
{
    parser.Stop();
}

void CPdfIndirectObject::EndObject(CPdfParser& parser)
{
    m_state = TState::Complete;
    parser.Stop();
}

std::unique_ptr<CPdfObjectLoader> CPdfIndirectObject::CreateArrayLoader(const TPdfLoaderContext& context) const
{
    return PdfMakeUnique<CPdfArrayLoader>(context);
}

std::unique_ptr<CPdfObjectLoader> CPdfIndirectObject::CreateDictionaryLoader(const TPdfLoaderContext& context) const
{
    return PdfMakeUnique<CPdfDictionaryLoader>(context);
}

bool CPdfIndirectObject::BeginValue(CPdfParser& parser, std::optional<TType> type)
{
    // The state is tested first, so Accepts is asked only about a token that stands where a value
    // is due.
    if (m_state != TState::Value || !Accepts(type)) {
        OnOtherToken(parser);
        return false;
    }
    // The state advances before the value is loaded, so the first token after a nested array or
    // dictionary already finds the right one. Only a dictionary may be followed by "stream".
    m_state = type == TType::Dictionary ? TState::StreamOrEnd : TState::EndObj;
    return true;
}

void CPdfIndirectObject::SetSimpleValue(CPdfParser& parser, CPdfObjectPtr created)
{
    m_object = std::move(created);
    // Without the error, a failed allocation would look the same as the PDF null.
    if (!m_object)
        parser.Stop(TPdfError::NoMemory);
}

TPdfLoaderContext CPdfIndirectObject::LoaderContext() const
{
    // Built anew for each value, since m_id is known only once the object's header has been read.
    // Leaving out the document is what keeps the strings as they are stored.
    const bool decrypts = m_encryption == TEncryption::Decrypted && !m_isInObjectStream;
    return {.document = decrypts ? m_document : nullptr,
            .id = m_id,
            .numbersPastTheFile = m_numbersPastTheFile,
            .endOfNumbers = m_endOfNumbers};
}

void CPdfIndirectObject::OnObjectLoaded(CPdfObjectLoader& loader, CPdfParser& parser)
{
    parser.SetDataHandler(this);
    // `loader` is the object that m_loader owns, so the value is taken out before the reset
    // destroys it, and the caller must not touch the loader afterwards.
    m_object = loader.DetachObject();
    m_loader.reset();
}
