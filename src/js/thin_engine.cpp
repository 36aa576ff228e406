#include "js/thin_engine.h"

#include "core/failure_note.h"
#include "core/numbers.h"
#include "core/strings/text.h"
#include "js/host_object.h"
#include "xfa/script/object.h"

namespace {

// Bounds of the values that one host call or one completion may carry.
constexpr uint32_t kMaxNesting = 64;
constexpr uint32_t kMaxElements = 1000000;
constexpr std::string_view kTooDeep = "its arrays nest more than 64 deep";
constexpr std::string_view kTooMany = "its arrays hold more than 1000000 elements";

// The text of a script value, copied for the host. What one call copies counts against what the heap may still take,
// so that the script and the host's copies of its values share the heap's limit.
class CHostCopies {
public:
    explicit CHostCopies(CPdfJSEngine& engine) : m_engine(engine), m_freeBytes(engine.FreeBytes()) {}

    TPdfError Text(CPdfJSValueRef value, CPdfStringBuffer& text)
    {
        PDF_TRY(m_engine.ToString(value, text, m_freeBytes / sizeof(char16_t)));
        m_freeBytes -= text.Length() * sizeof(char16_t);
        return TPdfError::None;
    }

private:
    CPdfJSEngine& m_engine;
    size_t m_freeBytes;
};

// Converts script values into host values. One reader serves one host call, so that its element budget and its
// copies span every array of the call.
class CValueReader {
public:
    explicit CValueReader(CPdfJSEngine& engine) : m_engine(engine), m_copies(engine) {}

    // An array at `depth` holds its arrays at depth + 1.
    TPdfError JsValueToPdfValue(CPdfJSValueRef value, uint32_t depth, CPdfJSValue::TPtr& result)
    {
        switch (m_engine.Kind(value)) {
        case TPdfJSKind::Undefined: return CPdfJSValue::CreateUndefined(result);
        case TPdfJSKind::Null: return CPdfJSValue::CreateNull(result);
        case TPdfJSKind::Boolean: return CPdfJSValue::Create(m_engine.ToBoolean(value), result);
        case TPdfJSKind::Number: {
            // Whole numbers that fit in 32 bits, -0 among them, are integers; 3.5, NaN and 2^32 stay doubles.
            const double number = m_engine.GetNumber(value);
            const int32_t integer = PdfSaturate(number);
            return integer == number ? CPdfJSValue::Create(integer, result) : CPdfJSValue::Create(number, result);
        }
        case TPdfJSKind::Array: return CreatePdfArray(value, depth + 1, result);
        default: {
            // Strings, and the string conversion of objects, functions, errors and the rest.
            CPdfStringBuffer text;
            PDF_TRY(m_copies.Text(value, text));
            return CPdfJSValue::Create(std::move(text), result);
        }
        }
    }

    // Anything with a numeric "length" reads as an array; missing elements are undefined.
    TPdfError CreatePdfArray(CPdfJSValueRef array, uint32_t depth, CPdfJSValue::TPtr& result)
    {
        if (depth > kMaxNesting)
            return PdfNoteFailure(TPdfError::InvalidArgument, kTooDeep);
        uint32_t length = 0;
        PDF_TRY(m_engine.GetLength(array, length));
        if (length > kMaxElements - m_elements)
            return PdfNoteFailure(TPdfError::InvalidArgument, kTooMany);
        m_elements += length;

        CPdfJSValue::TPtr made;
        PDF_TRY(CPdfJSValue::CreateArray(made));
        for (uint32_t i = 0; i < length; ++i) {
            const CPdfJSStackScope scope(m_engine);  // Each element's slots go before the next is read.
            CPdfJSValueRef element;
            CPdfJSValue::TPtr converted;
            PDF_TRY(m_engine.GetElement(array, i, element));
            PDF_TRY(JsValueToPdfValue(element, depth, converted));
            PDF_TRY(made->Add(converted));
        }
        result = std::move(made);
        return TPdfError::None;
    }

private:
    CPdfJSEngine& m_engine;
    CHostCopies m_copies;
    uint32_t m_elements = 0;
};

TPdfError PdfValueToJsValue(CPdfJSEngine& engine, const CPdfJSValue& value, uint32_t depth, CPdfJSValueRef& result)
{
    switch (value.GetType()) {
    case TPdfJSType::Undefined: return engine.MakeUndefined(result);
    case TPdfJSType::Null: return engine.MakeNull(result);
    case TPdfJSType::Boolean: return engine.MakeBoolean(value.GetBoolValue(), result);
    case TPdfJSType::Integer:
    case TPdfJSType::Double: {
        double number = 0;
        PDF_TRY(value.GetFloatValue(number));
        return engine.MakeNumber(number, result);
    }
    case TPdfJSType::String: {
        CPdfStringBuffer text;
        PDF_TRY(value.GetStringValue(text));
        return engine.MakeString(text, result);
    }
    case TPdfJSType::Array: break;
    }
    // The arguments of a call may be answered as they came: an array, with 64 levels of arrays inside it.
    if (depth > kMaxNesting)
        return PdfNoteFailure(TPdfError::InvalidArgument, kTooDeep);
    PDF_TRY(engine.MakeArray(result));
    const auto children = value.Children();
    for (uint32_t i = 0; i < children.size(); ++i) {
        const CPdfJSStackScope scope(engine);
        CPdfJSValueRef element;
        PDF_TRY(PdfValueToJsValue(engine, *children[i], depth + 1, element));
        PDF_TRY(engine.SetElement(result, i, element));
    }
    return TPdfError::None;
}

// An XFA value holds no arrays or objects: an array arrives as its text, and an object, a proxy of an XFA object
// among them, as "[object Object]", so that scripts pass identifiers, not objects.
TPdfError JsValueToFcValue(CPdfJSEngine& engine, CHostCopies& copies, CPdfJSValueRef value, xfa::fc::Value& result)
{
    switch (engine.Kind(value)) {
    case TPdfJSKind::Undefined: result.Clear(); return TPdfError::None;
    case TPdfJSKind::Null: return result.SetObject(nullptr);
    case TPdfJSKind::Boolean: return result.Set(engine.ToBoolean(value) ? 1.0 : 0.0);
    case TPdfJSKind::Number: return result.Set(engine.GetNumber(value));
    case TPdfJSKind::Object: return result.Set(std::string_view("[object Object]"));
    default: {
        CPdfStringBuffer text;
        PDF_TRY(copies.Text(value, text));
        return result.Set(text.View());
    }
    }
}

TPdfError ReadXfaArguments(CPdfJSEngine& engine, CPdfJSValueRef array, xfa::fc::ArgumentList& arguments)
{
    uint32_t length = 0;
    PDF_TRY(engine.GetLength(array, length));
    if (length > kMaxElements)
        return PdfNoteFailure(TPdfError::InvalidArgument, kTooMany);
    CHostCopies copies(engine);
    for (uint32_t i = 0; i < length; ++i) {
        const CPdfJSStackScope scope(engine);
        CPdfJSValueRef element;
        xfa::fc::Value converted;
        PDF_TRY(engine.GetElement(array, i, element));
        PDF_TRY(JsValueToFcValue(engine, copies, element, converted));
        PDF_TRY(arguments.Push(converted));
    }
    return TPdfError::None;
}

/// A null value is undefined to scripts, a reference without an object null, and an object its identifier.
TPdfError FcValueToJsValue(CPdfJSEngine& engine, CJSThinEngine::IJSXfaCallback& callback, bool childrenOnly,
                           const xfa::fc::Value& value, CPdfJSValueRef& result)
{
    using TType = xfa::fc::Value::TType;
    switch (value.ValueType()) {
    case TType::Null: return engine.MakeUndefined(result);
    case TType::Number: return engine.MakeNumber(value.Number(), result);
    case TType::String: return engine.MakeString(value.Text(), result);
    case TType::Reference: break;
    }
    const xfa::Object* object = value.ObjectPtr();
    if (!object)
        return engine.MakeNull(result);
    int32_t id = 0;
    PDF_TRY(callback.GetObjectId(*object, id));
    CPdfJSValueRef number, flag;
    PDF_TRY(engine.MakeObject(result));
    PDF_TRY(engine.MakeNumber(id, number));
    PDF_TRY(engine.SetProperty(result, "id", number));
    PDF_TRY(engine.MakeBoolean(childrenOnly, flag));
    return engine.SetProperty(result, "childrenOnly", flag);
}

// "JavaScript (PDF) error code -996: doc.setPageNum: " and why: the note that the failing code left, or a phrase for
// its code. Scripts may test for the start, which stays the code alone.
TPdfError ErrorToMessage(TPdfError error, std::u16string_view callName, CPdfStringBuffer& message)
{
    const std::string note = PdfTakeFailureNote(error);
    if (error == kPdfJSSecurityRestriction)
        return message.Set(u"Security Restriction");
    PDF_TRY(message.Set(u"JavaScript (PDF) error code "));
    PDF_TRY(PdfFormatInteger(int32_t(error), message));
    if (!callName.empty()) {
        PDF_TRY(message.Append(u": "));
        PDF_TRY(message.Append(callName));
    }
    const std::string_view reason = !note.empty()                   ? std::string_view(note)
                                    : error == kPdfJSEditorRequired ? "only an editor may change this"
                                                                    : PdfErrorPhrase(error);
    if (reason.empty())
        return TPdfError::None;
    PDF_TRY(message.Append(u": "));
    return message.AppendUtf8String(reason);
}

/// The script sees a failed host call as an Error with the code's message. `callName` says what was called, such
/// as "doc.setPageNum"; it is empty when the call could not be read.
TPdfError Answered(CPdfJSCall& call, std::u16string_view callName, TPdfError error)
{
    CPdfStringBuffer message;
    if (Failed(error) && Succeeded(ErrorToMessage(error, callName, message)))
        PdfIgnore(call.SetErrorMessage(message));
    PdfClearFailureNote();  // The script has the reason: none is left to explain whatever fails next.
    return error;
}

// "type.method", or for an XFA object "class.name".
TPdfError JoinCallName(std::u16string_view object, std::u16string_view member, CPdfStringBuffer& name)
{
    PDF_TRY(name.Set(object));
    PDF_TRY(name.AppendChar('.'));
    return name.Append(member);
}

}  // namespace

TPdfError CJSThinEngine::Init(const CPdfJSEngine::TOptions& options)
{
    PDF_TRY(CPdfJSEngine::Create(options, m_engine));
    PDF_TRY(PdfJSOutcomeError(m_engine->Run("var ovApp = {}; ovApp")));
    const CPdfJSValueRef ovApp = m_engine->Completion();
    // The function of the callback that the engine lacks throws when it is called.
    PDF_TRY(m_engine->DefineFunction(&ovApp, "sendToApp", m_callback ? SendToApp : nullptr, this));
    return m_engine->DefineFunction(&ovApp, "sendToAppXfa", m_xfaCallback ? SendToAppXfa : nullptr, this);
}

TPdfError CJSThinEngine::EvaluateJS(std::string_view script, CPdfJSValue::TPtr* result, TPdfJSText text)
{
    struct TCompletion {
        CPdfJSValue::TPtr value;
        TPdfError error = TPdfError::None;
    } completion;
    const TPdfJSCompletionReader read = [](void* state, CPdfJSEngine& engine, CPdfJSValueRef value) {
        auto& completion = *static_cast<TCompletion*>(state);
        completion.error = CValueReader(engine).JsValueToPdfValue(value, 0, completion.value);
        return completion.error;
    };
    if (result)
        *result = nullptr;
    PDF_TRY(PdfJSOutcomeError(m_engine->Run(script, result ? read : nullptr, &completion, text)));
    PDF_TRY(completion.error);
    if (result)
        *result = std::move(completion.value);
    return TPdfError::None;
}

TPdfError CJSThinEngine::EvaluateJS(std::string_view script, xfa::fc::Value& result, TPdfJSText text)
{
    struct TCompletion {
        xfa::fc::Value value;
        TPdfError error = TPdfError::None;
    } completion;
    const TPdfJSCompletionReader read = [](void* state, CPdfJSEngine& engine, CPdfJSValueRef value) {
        auto& completion = *static_cast<TCompletion*>(state);
        CHostCopies copies(engine);
        completion.error = JsValueToFcValue(engine, copies, value, completion.value);
        return completion.error;
    };
    PDF_TRY(PdfJSOutcomeError(m_engine->Run(script, read, &completion, text)));
    PDF_TRY(completion.error);
    return result.Set(completion.value);
}

TPdfError CJSThinEngine::ErrorLine(TPdfError error, CPdfStringBuffer& line) const
{
    PDF_TRY(line.Set(u"JS Error: "));
    if (const uint32_t number = m_engine->ErrorLineNumber()) {
        PDF_TRY(line.Append(u"line "));
        PDF_TRY(PdfFormatInteger(number, line));
        PDF_TRY(line.Append(u": "));
    }
    return ErrorMessage().empty() ? PdfFormatInteger(int32_t(error), line) : line.Append(ErrorMessage());
}

TPdfError CJSThinEngine::SendToApp(void* state, CPdfJSCall& call)
{
    auto& self = *static_cast<CJSThinEngine*>(state);
    CPdfJSEngine& engine = call.Engine();
    CPdfStringBuffer callName;
    const auto send = [&] {
        PdfClearFailureNote();  // Only what this call notes explains its failure.
        if (call.ArgumentCount() < 4)
            return TPdfError::InvalidArgument;
        CPdfStringBuffer names[3];  // Type, identifier, method.
        for (size_t i = 0; i < std::size(names); ++i) {
            if (engine.Kind(call.Argument(i)) != TPdfJSKind::String)
                return TPdfError::Unexpected;
            PDF_TRY(engine.ToString(call.Argument(i), names[i]));
        }
        PDF_TRY(JoinCallName(names[0], names[2], callName));
        CPdfJSValue::TPtr arguments, answer;
        PDF_TRY(CValueReader(engine).CreatePdfArray(call.Argument(3), 0, arguments));
        PDF_TRY(self.m_callback->OnJSCallback(names[0], names[1], names[2], arguments->Children(), answer));
        if (!answer)
            return TPdfError::None;
        CPdfJSValueRef result;
        PDF_TRY(PdfValueToJsValue(engine, *answer, 0, result));
        call.Return(result);
        return TPdfError::None;
    };
    const TPdfError error = send();
    return Answered(call, callName, error);
}

TPdfError CJSThinEngine::SendToAppXfa(void* state, CPdfJSCall& call)
{
    auto& self = *static_cast<CJSThinEngine*>(state);
    CPdfJSEngine& engine = call.Engine();
    CPdfStringBuffer callName;
    const auto send = [&] {
        PdfClearFailureNote();  // Only what this call notes explains its failure.
        if (call.ArgumentCount() < 4)
            return TPdfError::InvalidArgument;
        if (engine.Kind(call.Argument(1)) != TPdfJSKind::String)
            return TPdfError::Unexpected;
        CPdfStringBuffer name, className;
        PDF_TRY(engine.ToString(call.Argument(1), name));
        const int32_t id = PdfSaturate<int32_t>(engine.GetNumber(call.Argument(0)));
        PDF_TRY(className.SetUtf8String(self.m_xfaCallback->ClassOf(id)));
        PDF_TRY(className.IsEmpty() ? callName.Set(name) : JoinCallName(className, name, callName));
        const auto request = TXfaRequest(PdfSaturate<int32_t>(engine.GetNumber(call.Argument(2))));
        xfa::fc::ArgumentList arguments;
        PDF_TRY(ReadXfaArguments(engine, call.Argument(3), arguments));
        bool childrenOnly = false;
        xfa::fc::Value answer;
        PDF_TRY(self.m_xfaCallback->OnJSCallback(id, name, request, arguments, childrenOnly, answer));
        CPdfJSValueRef result;
        PDF_TRY(FcValueToJsValue(engine, *self.m_xfaCallback, childrenOnly, answer, result));
        call.Return(result);
        return TPdfError::None;
    };
    const TPdfError error = send();
    return Answered(call, callName, error);
}
