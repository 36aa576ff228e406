/*
 * Builds arrays and dictionaries from the parser's token calls, with one loader for each open
 * container. A nested opening bracket makes a child loader that takes the parser over; at its
 * closing bracket the child reports to the parent, which takes the parser back, stores the child's
 * object and destroys the child. Non-negative integers are held back, two at most, because only a
 * following R tells a reference from plain numbers. Strings go through TPdfLoaderContext, which
 * decrypts them for the enclosing indirect object. Errors are handed to parser.Check, whose result
 * says whether to go on.
 */
#include "core/parsing/object_loader.h"

#include "core/parsing/signature_loader.h"
#include "document/document_base.h"
#include "filters/security/security_handler.h"

namespace {

TPdfError CreatePlainString(std::string_view bytes, CPdfObjectPtr& result)
{
    result = CPdfSimpleObject::Create(CPdfByteString(bytes));
    return result ? TPdfError::None : TPdfError::NoMemory;
}

}  // namespace

void CPdfObjectLoader::TakeOverArray(CPdfParser& parser, IDelegate& delegate)
{
    SetDelegate(&delegate);
    parser.SetDataHandler(this);
    // The bracket went to the parent, so it is replayed here. Without this call m_array would stay
    // null and the first value would be refused.
    OnArrayOpen(parser);
}

void CPdfObjectLoader::TakeOverDictionary(CPdfParser& parser, IDelegate& delegate)
{
    SetDelegate(&delegate);
    parser.SetDataHandler(this);
    OnDictionaryOpen(parser);
}

void CPdfObjectLoader::Finish(CPdfParser& parser)
{
    // Nothing may touch this loader after the delegate's call: a parent container destroys its
    // child there, while the child's closing method is still on the stack.
    if (m_delegate)
        m_delegate->OnObjectLoaded(*this, parser);
    else
        parser.Stop();
}

TPdfError TPdfLoaderContext::CreateString(std::string_view stored, TDamagedString damaged, CPdfObjectPtr& result) const
{
    CPdfByteVector decrypted;
    bool isDecrypted = false;
    PDF_TRY(Decrypt(stored, damaged, decrypted, isDecrypted));
    return CreatePlainString(isDecrypted ? AsText(decrypted) : stored, result);
}

TPdfError TPdfLoaderContext::DecryptStored(CPdfObject& string) const
{
    CPdfByteString bytes;
    // A value that does not give bytes is no error: Contents may as well be an array or a
    // reference.
    if (!document || Failed(string.GetValueEx(bytes)))
        return TPdfError::None;
    CPdfByteVector decrypted;
    bool isDecrypted = false;
    PDF_TRY(Decrypt(bytes, TDamagedString::KeepAsStored, decrypted, isDecrypted));
    return isDecrypted ? string.SimpleObject()->SetValueEx(CPdfByteString(AsText(decrypted))) : TPdfError::None;
}

TPdfError TPdfLoaderContext::Decrypt(std::string_view stored, TDamagedString damaged, CPdfByteVector& decrypted,
                                     bool& isDecrypted) const
{
    CPdfSecurityHandlerPtr handler;
    if (document)
        PDF_TRY(document->GetSecurityHandler(handler));
    // Leaves isDecrypted as it came in, so callers have to start it at false.
    if (!handler || !handler->IsPasswordBased())
        return TPdfError::None;

    CPdfFilterPtr filter;
    PDF_TRY(handler->CreateCryptFilter(CPdfSecurityHandler::TCryptFilter::String,
                                       CPdfSecurityHandler::TCryptDirection::Decrypt, id, filter));
    const TPdfError error = filter->Process(AsBytes(stored), decrypted);
    // When KeepAsStored lets an error pass, isDecrypted ends up false and the caller goes on with
    // the stored bytes, whatever `decrypted` holds.
    PDF_TRY(damaged == TDamagedString::Fail ? error : OnlyFatal(error));
    isDecrypted = Succeeded(error);
    return TPdfError::None;
}

void CPdfContainerLoader::OnReal(CPdfParser& parser, double value)
{
    StoreNew(parser, CPdfSimpleObject::Create(value));
}

void CPdfContainerLoader::OnBoolean(CPdfParser& parser, bool value)
{
    StoreNew(parser, CPdfSimpleObject::Create(value));
}

void CPdfContainerLoader::OnNull(CPdfParser& parser)
{
    // Null is a value here. StoreNew would take the null pointer for a lack of memory.
    parser.Check(Store(nullptr));
}

CPdfContainerLoader::TChild CPdfContainerLoader::CreateArrayLoader(const TPdfLoaderContext& context) const
{
    return PdfMakeUnique<CPdfArrayLoader>(context);
}

CPdfContainerLoader::TChild CPdfContainerLoader::CreateDictionaryLoader(const TPdfLoaderContext& context) const
{
    return PdfMakeUnique<CPdfDictionaryLoader>(context);
}

void CPdfContainerLoader::StoreNew(CPdfParser& parser, CPdfObjectPtr created)
{
    parser.Check(created ? Store(std::move(created)) : TPdfError::NoMemory);
}

void CPdfContainerLoader::OnKeyword(CPdfParser& parser, std::string_view keyword)
{
    if (keyword != "R" || m_integerCount != 2)
        return OnOtherToken(parser);
    // Cleared before Store, or else an array would add the two numbers as elements, and a
    // dictionary would not count as awaiting a value.
    m_integerCount = 0;
    // No object's header holds a number past 31 bits, so such a reference names an object that no file has, and
    // reads as null as a reference to a missing object does.
    const bool isPastTheFile = m_integers[0] >= m_context.endOfNumbers && m_context.numbersPastTheFile;
    // The size tests come first, so KeepsReference gets only numbers that fit 31 bits. With
    // endOfNumbers at 100, `99 0 R` stands unasked, while `100 0 R` is asked about.
    if (m_integers[0] > INT32_MAX || m_integers[1] > INT32_MAX ||
        (isPastTheFile && !m_context.numbersPastTheFile->KeepsReference(uint32_t(m_integers[0]))))
        parser.Check(Store(nullptr));
    else
        StoreNew(parser, CPdfSimpleObject::CreateReference({uint32_t(m_integers[0]), uint32_t(m_integers[1])}));
}

void CPdfContainerLoader::BeginNested(CPdfParser& parser, CPdfObject::TType type)
{
    TPdfLoaderContext context = m_context;
    ++context.depth;
    // With the outermost loader at depth 0, the innermost one allowed is at 511, which makes 512
    // open containers.
    if (context.depth >= kMaxDepth)
        return parser.Stop(TPdfError::Unexpected);

    const bool isArray = type == CPdfObject::TType::Array;
    m_child = isArray ? CreateArrayLoader(context) : CreateDictionaryLoader(context);
    if (!m_child)
        parser.Stop(TPdfError::NoMemory);
    else if (isArray)
        m_child->TakeOverArray(parser, *this);
    else
        m_child->TakeOverDictionary(parser, *this);
}

void CPdfContainerLoader::OnObjectLoaded(CPdfObjectLoader& loader, CPdfParser& parser)
{
    // The parser is taken back and the object detached before the reset, which destroys `loader`.
    parser.SetDataHandler(this);
    parser.Check(Store(loader.DetachObject()));
    m_child.reset();
}

void CPdfArrayLoader::OnName(CPdfParser& parser, std::string_view name)
{
    StoreNew(parser, CPdfSimpleObject::Create(CPdfName(name)));
}

void CPdfArrayLoader::OnAnyInteger(CPdfParser& parser, int64_t value)
{
    // A negative number cannot begin a reference, so it is stored at once, after those held. For
    // others a place is freed: in `[1 2 3 0 R]` the 3 pushes out 1, the 0 pushes out 2, and R
    // finds 3 and 0.
    if (value < 0)
        StoreNew(parser, CPdfSimpleObject::Create(value));
    else if (parser.Check(FlushIntegers(1)))
        m_integers[m_integerCount++] = value;
}

void CPdfArrayLoader::OnString(CPdfParser& parser, std::string_view bytes)
{
    CPdfObjectPtr string;
    if (parser.Check(Context().CreateString(bytes, TPdfLoaderContext::TDamagedString::Fail, string)))
        StoreNew(parser, std::move(string));
}

void CPdfArrayLoader::OnArrayOpen(CPdfParser& parser)
{
    // The first bracket opens this loader's own array. Integers held before a nested one stay
    // held, and Store adds them ahead of the finished child.
    if (m_array)
        BeginNested(parser, CPdfObject::TType::Array);
    else
        parser.Check(PdfCreate(m_array));
}

void CPdfArrayLoader::OnArrayClose(CPdfParser& parser)
{
    if (parser.Check(FlushIntegers(0)))
        Finish(parser);
}

void CPdfArrayLoader::OnDictionaryOpen(CPdfParser& parser)
{
    // This also refuses a dictionary that comes before the array's own bracket, as FlushIntegers
    // fails without m_array.
    if (parser.Check(FlushIntegers(0)))
        BeginNested(parser, CPdfObject::TType::Dictionary);
}

TPdfError CPdfArrayLoader::Store(CPdfObjectPtr value)
{
    PDF_TRY(FlushIntegers(0));
    return m_array->AddValueEx(value);
}

TPdfError CPdfArrayLoader::FlushIntegers(int keptCount)
{
    if (!m_array)
        return TPdfError::Unexpected;
    // Adds the older integer and moves the newer one down: with 7 and 8 held and one to keep, 7 is
    // added and 8 takes the first place.
    for (; m_integerCount > keptCount; --m_integerCount)
        PDF_TRY(m_array->AddValueEx(std::exchange(m_integers[0], m_integers[1])));
    return TPdfError::None;
}

void CPdfDictionaryLoader::OnName(CPdfParser& parser, std::string_view name)
{
    // A name can be a key or a value. In `/A 1 /B` the held 1 makes AwaitsValue false, so /B first
    // completes A with 1 and then becomes the key.
    if (AwaitsValue())
        StoreNew(parser, CPdfSimpleObject::Create(CPdfName(name)));
    else if (parser.Check(EndEntry()))
        m_hasKey = parser.Check(m_key.Set(name));
}

void CPdfDictionaryLoader::OnAnyInteger(CPdfParser& parser, int64_t value)
{
    // The rest goes to Store, which refuses it when no key is waiting or two integers are held, as
    // for the 3 in `/A 1 2 3`.
    if (value >= 0 && m_hasKey && m_integerCount < 2)
        m_integers[m_integerCount++] = value;
    else
        StoreNew(parser, CPdfSimpleObject::Create(value));
}

void CPdfDictionaryLoader::OnString(CPdfParser& parser, std::string_view bytes)
{
    if (!AwaitsValue()) {
        parser.Check(TPdfError::Unexpected);
        return;
    }
    // A signature's Contents is stored in the clear, and whether this is one shows only at the closing bracket.
    const bool isContents = Key() == "Contents" && Context().document;
    m_hasStoredContents |= isContents;
    CPdfObjectPtr string;
    if (parser.Check(isContents ? CreatePlainString(bytes, string) : CreateString(bytes, string)))
        StoreNew(parser, std::move(string));
}

void CPdfDictionaryLoader::OnArrayOpen(CPdfParser& parser)
{
    if (AwaitsValue())
        BeginNested(parser, CPdfObject::TType::Array);
    else
        OnOtherToken(parser);
}

void CPdfDictionaryLoader::OnDictionaryOpen(CPdfParser& parser)
{
    if (AwaitsValue())
        BeginNested(parser, CPdfObject::TType::Dictionary);
    else if (std::exchange(m_isOpen, true))
        OnOtherToken(parser);
}

void CPdfDictionaryLoader::OnDictionaryClose(CPdfParser& parser)
{
    // EndEntry may still add the last integer, so it has to run before the entries are moved out.
    if (!parser.Check(EndEntry()) || !parser.Check(PdfCreate(m_dictionary)))
        return;
    m_dictionary->SetEntries(std::move(m_entries));
    m_isOpen = false;
    if (std::exchange(m_hasStoredContents, false) && !HoldsClearContents(*m_dictionary) &&
        !parser.Check(DecryptContents()))
        return;
    Finish(parser);
}

bool CPdfDictionaryLoader::HoldsClearContents(const CPdfDictionary& dictionary) const
{
    return PdfIsSignature(dictionary);
}

TPdfError CPdfDictionaryLoader::DecryptContents()
{
    CPdfObject* contents = m_dictionary->Find("Contents");
    return contents ? Context().DecryptStored(*contents) : TPdfError::None;
}

TPdfError CPdfDictionaryLoader::CreateString(std::string_view stored, CPdfObjectPtr& result) const
{
    return Context().CreateString(stored, TPdfLoaderContext::TDamagedString::KeepAsStored, result);
}

TPdfError CPdfDictionaryLoader::Store(CPdfObjectPtr value)
{
    if (!AwaitsValue())
        return TPdfError::Unexpected;
    // A null uses up the key as well, though it adds no entry.
    m_hasKey = false;
    return value ? m_entries.Add({std::move(m_key), std::move(value)}) : TPdfError::None;
}

/// Before a key or the closing bracket: a single integer that was held back turns out to be the value.
TPdfError CPdfDictionaryLoader::EndEntry()
{
    // Refuses a key without a value, as in `/A >>`, and two integers without an R, as in `/A 1 2
    // >>`.
    if (m_integerCount != 1)
        return m_isOpen && !m_hasKey ? TPdfError::None : TPdfError::Unexpected;
    // Store accepts a value only while no integer is held, so the count is reset first.
    m_integerCount = 0;
    CPdfObjectPtr integer = CPdfSimpleObject::Create(m_integers[0]);
    return integer ? Store(std::move(integer)) : TPdfError::NoMemory;
}
