/*
 * Turns what the parser reports into operands on one stack and runs each keyword as soon as it is
 * read. Arrays and dictionaries go to a loader, which takes the parser's events until the object
 * is whole and then hands them back. The handlers give their outcomes to the parser, so AddData
 * and Flush answer with the parser's error. Init has to come first, since definitions go to the
 * dictionary it makes until the program begins another.
 */
#include "fonts/cmap/ps_interpreter.h"

namespace {

// Far beyond any real CMap. They keep a hostile program's time and memory in proportion to its length.
constexpr size_t kMaxOperands = 1 << 20;
constexpr size_t kMaxDictionaries = 64;
constexpr size_t kMaxDefinitions = 1024;

}  // namespace

// Begin takes the new dictionary off the operand stack again, so the program starts with no
// operands and one dictionary. The data handler is set last, when both stacks are ready.
TPdfError CPdfPSInterpreter::Init()
{
    if (!m_dictionaries.IsEmpty())
        return TPdfError::Unexpected;
    PDF_TRY(PushNew(CPdfDictionary::Create()));
    PDF_TRY(Begin());
    m_parser.SetDataHandler(this);
    return TPdfError::None;
}

// `context` is kept as a bare pointer and must outlive the run of the program.
TPdfError CPdfPSInterpreter::RegisterOperator(std::string_view name, user_callback_t callback)
{
    CPdfAsciiStringBuffer key;
    PDF_TRY(key.Set(name));
    return m_operators.SetEx(std::move(key), callback);
}

TPdfError CPdfPSInterpreter::AddData(TPdfBytes data)
{
    m_parser.Parse(data, false);
    return m_parser.GetError();
}

TPdfError CPdfPSInterpreter::Flush()
{
    m_parser.Parse({}, true);
    return m_parser.GetError();
}

TPdfError CPdfPSInterpreter::Push(CPdfObjectPtr object)
{
    return m_operands.Size() < kMaxOperands ? m_operands.Add(std::move(object)) : TPdfError::StackOverflow;
}

// Push accepts null as an operand, so a failed creation must be caught here, or lack of memory
// would pass for the PostScript null.
TPdfError CPdfPSInterpreter::PushNew(CPdfObjectPtr created)
{
    return created ? Push(std::move(created)) : TPdfError::NoMemory;
}

TPdfError CPdfPSInterpreter::Pop(CPdfObjectPtr& object)
{
    if (m_operands.IsEmpty())
        return TPdfError::StackUndeflow;
    object = std::move(m_operands.Last());
    m_operands.RemoveLast();
    return TPdfError::None;
}

TPdfError CPdfPSInterpreter::Pop()
{
    CPdfObjectPtr dropped;
    return Pop(dropped);
}

TPdfError CPdfPSInterpreter::Define(std::string_view name, CPdfObjectPtr value)
{
    if (m_dictionaries.IsEmpty())
        return TPdfError::Unexpected;
    CPdfDictionary& dictionary = *m_dictionaries.Last();
    // Tested before the name is looked up, so a full dictionary also refuses a new value for a
    // name it has.
    if (dictionary.Size() >= kMaxDefinitions)
        return TPdfError::StackOverflow;

    // No operator reads a stored dictionary, so an empty one stands in: the real one might contain itself.
    if (value && value->Dictionary())
        PDF_TRY(PdfCreate<CPdfDictionary>(value));
    return dictionary.SetValueEx(name, value);
}

void CPdfPSInterpreter::OnName(CPdfParser& parser, std::string_view name)
{
    parser.Check(PushNew(CPdfSimpleObject::Create(CPdfName(name))));
}

void CPdfPSInterpreter::OnInteger(CPdfParser& parser, int32_t value)
{
    parser.Check(PushNew(CPdfSimpleObject::Create(value)));
}

void CPdfPSInterpreter::OnReal(CPdfParser& parser, double value)
{
    parser.Check(PushNew(CPdfSimpleObject::Create(value)));
}

void CPdfPSInterpreter::OnBoolean(CPdfParser& parser, bool value)
{
    parser.Check(PushNew(CPdfSimpleObject::Create(value)));
}

void CPdfPSInterpreter::OnString(CPdfParser& parser, std::string_view bytes)
{
    parser.Check(PushNew(CPdfSimpleObject::Create(CPdfByteString(bytes))));
}

void CPdfPSInterpreter::OnArrayOpen(CPdfParser& parser)
{
    if (parser.Check(PdfCreate<CPdfArrayLoader>(m_loader)))
        m_loader->TakeOverArray(parser, *this);
}

void CPdfPSInterpreter::OnDictionaryOpen(CPdfParser& parser)
{
    if (parser.Check(PdfCreate<CPdfDictionaryLoader>(m_loader)))
        m_loader->TakeOverDictionary(parser, *this);
}

void CPdfPSInterpreter::OnObjectLoaded(CPdfObjectLoader& loader, CPdfParser& parser)
{
    // `loader` is the object that m_loader owns: its result is taken first, and nothing may touch
    // it after the reset.
    parser.SetDataHandler(this);
    parser.Check(Push(loader.DetachObject()));
    m_loader = nullptr;
}

TPdfError CPdfPSInterpreter::Execute(std::string_view keyword)
{
    static constexpr std::pair<std::string_view, TPdfError (CPdfPSInterpreter::*)()> kBuiltIns[] = {
        {"begin", &CPdfPSInterpreter::Begin}, {"currentdict", &CPdfPSInterpreter::CurrentDict},
        {"def", &CPdfPSInterpreter::Def},     {"dict", &CPdfPSInterpreter::Dict},
        {"dup", &CPdfPSInterpreter::Dup},     {"end", &CPdfPSInterpreter::End},
        {"pop", &CPdfPSInterpreter::Pop},
    };

    // From the newest dictionary to the oldest, so an inner definition hides an outer one. After
    // `/n 5 def`, the keyword `n` pushes 5.
    for (size_t i = m_dictionaries.Size(); i-- > 0;) {
        if (CPdfObject* value = m_dictionaries[i]->Find(keyword))
            return value->IsSimple() ? Push(PdfRetain(value)) : TPdfError::NotImplemented;
    }
    if (const user_callback_t* user = m_operators.Find(keyword))
        return user->callback(*this, user->context);
    for (const auto& [name, operation] : kBuiltIns) {
        if (name == keyword)
            return (this->*operation)();
    }
    return PushNew(CPdfSimpleObject::Create(CPdfName(keyword)));
}

TPdfError CPdfPSInterpreter::Begin()
{
    CPdfObjectPtr operand;
    PDF_TRY(Pop(operand));
    // Pop succeeds on a null operand, hence the first test. The dictionary is shared, not copied:
    // after `dup begin`, later definitions also show in the operand left below.
    if (!operand || !operand->Dictionary())
        return TPdfError::InvalidArgument;
    if (m_dictionaries.Size() >= kMaxDictionaries)
        return TPdfError::StackOverflow;
    return m_dictionaries.Add(PdfRetain(operand->Dictionary()));
}

TPdfError CPdfPSInterpreter::CurrentDict()
{
    return Push(m_dictionaries.Last());
}

TPdfError CPdfPSInterpreter::Def()
{
    CPdfObjectPtr value;
    CPdfName key;
    PDF_TRY(Pop(value));
    // The key is only lent by its operand, so that stays on the stack until Define has used the
    // name.
    PDF_TRY(Top(key));
    PDF_TRY(Define(key, std::move(value)));
    return Pop();
}

TPdfError CPdfPSInterpreter::Dict()
{
    int32_t capacity = 0;
    // Only checks that the operand is an integer; the new dictionary is given no capacity.
    PDF_TRY(Top(capacity));
    PDF_TRY(Pop());
    return PushNew(CPdfDictionary::Create());
}

TPdfError CPdfPSInterpreter::Dup()
{
    return m_operands.IsEmpty() ? TPdfError::StackUndeflow : Push(m_operands.Last());
}

TPdfError CPdfPSInterpreter::End()
{
    // The dictionary from Init stays, so Define and CurrentDict have one to use.
    if (m_dictionaries.Size() < 2)
        return TPdfError::Unexpected;
    m_dictionaries.RemoveLast();
    return TPdfError::None;
}
