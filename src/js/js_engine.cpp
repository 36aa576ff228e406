#include "js/js_engine.h"

#include "core/numbers.h"
#include "core/scope.h"
#include "core/strings/text.h"

#include <duktape.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kFunctionKey = DUK_HIDDEN_SYMBOL("function");
constexpr const char* kStateKey = DUK_HIDDEN_SYMBOL("state");
// What the engine calls document text, which scripts see as the fileName of its errors.
constexpr const char* kDocumentFileName = "script";

// Globals that would let a script reach past the document: the engine's own internals, and raw memory.
constexpr const char* kRemovedGlobals[] = {"Duktape", "CBOR", "Buffer"};

using TClock = std::chrono::steady_clock;

// The engine keeps strings as UTF-16 units, each written as one to three bytes. A character above U+FFFF written as
// four bytes would count as one unit, so what we hand over is always written unit by unit.
TPdfError AppendEngineText(std::u16string_view text, CPdfAsciiStringBuffer& result)
{
    for (const char16_t unit : text) {
        if (unit < 0x80) {
            PDF_TRY(result.AppendChar(char(unit)));
        } else if (unit < 0x800) {
            PDF_TRY(result.AppendChar(char(0xC0 | unit >> 6)));
            PDF_TRY(result.AppendChar(char(0x80 | (unit & 0x3F))));
        } else {
            PDF_TRY(result.AppendChar(char(0xE0 | unit >> 12)));
            PDF_TRY(result.AppendChar(char(0x80 | (unit >> 6 & 0x3F))));
            PDF_TRY(result.AppendChar(char(0x80 | (unit & 0x3F))));
        }
    }
    return TPdfError::None;
}

// The way back accepts four-byte sequences too. A byte that starts no sequence stands for U+FFFD.
TPdfError ReadEngineText(std::string_view bytes, CPdfStringBuffer& result)
{
    result.Clear();
    PDF_TRY(result.Set(u""));
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = uint8_t(bytes[i]);
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
        char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = length != 0 && i + length <= bytes.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = uint8_t(bytes[i + k]);
            valid = next >> 6 == 2;
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        if (!valid || codePoint > 0x10FFFF) {
            PDF_TRY(result.AppendChar(u'\uFFFD'));
            ++i;
            continue;
        }
        PDF_TRY(length == 4 ? result.AppendCodePoint(codePoint) : result.AppendChar(char16_t(codePoint)));
        i += length;
    }
    return TPdfError::None;
}

std::string_view StringAt(duk_context* context, duk_idx_t index)
{
    duk_size_t length = 0;
    const char* bytes = duk_get_lstring(context, index, &length);
    return bytes ? std::string_view(bytes, length) : std::string_view();
}

// Bodies of protected calls. Each reads its operands from a small struct.
struct TIndexed {
    duk_idx_t value;
    uint32_t index = 0;
    std::string_view name = {};
    duk_idx_t other = 0;
};

duk_ret_t ToStringBody(duk_context* context, void* data)
{
    const auto& operands = *static_cast<TIndexed*>(data);
    if (duk_is_symbol(context, operands.value)) {
        // String(symbol) gives its description, where the plain conversion throws.
        duk_get_prop_string(context, operands.value, "toString");
        duk_dup(context, operands.value);
        duk_call_method(context, 0);
        duk_to_string(context, -1);
    } else {
        duk_dup(context, operands.value);
        duk_to_string(context, -1);
    }
    return 1;
}

duk_ret_t GetLengthBody(duk_context* context, void* data)
{
    const auto& operands = *static_cast<TIndexed*>(data);
    duk_get_prop_string(context, operands.value, "length");
    if (!duk_is_number(context, -1))
        return DUK_RET_TYPE_ERROR;
    return 1;
}

duk_ret_t GetElementBody(duk_context* context, void* data)
{
    const auto& operands = *static_cast<TIndexed*>(data);
    duk_get_prop_index(context, operands.value, operands.index);
    return 1;
}

duk_ret_t GetPropertyBody(duk_context* context, void* data)
{
    const auto& operands = *static_cast<TIndexed*>(data);
    duk_get_prop_lstring(context, operands.value, operands.name.data(), operands.name.size());
    return 1;
}

duk_ret_t SetElementBody(duk_context* context, void* data)
{
    const auto& operands = *static_cast<TIndexed*>(data);
    duk_dup(context, operands.other);
    duk_put_prop_index(context, operands.value, operands.index);
    return 0;
}

duk_ret_t SetPropertyBody(duk_context* context, void* data)
{
    const auto& operands = *static_cast<TIndexed*>(data);
    duk_dup(context, operands.other);
    duk_put_prop_lstring(context, operands.value, operands.name.data(), operands.name.size());
    return 0;
}

struct TFunction {
    const duk_idx_t* object;
    std::string_view name;
    duk_c_function call;
    TPdfJSNativeFunction function;
    void* state;
};

duk_ret_t DefineFunctionBody(duk_context* context, void* data)
{
    const auto& function = *static_cast<TFunction*>(data);
    if (function.object)
        duk_dup(context, *function.object);
    else
        duk_push_global_object(context);
    duk_push_c_function(context, function.call, DUK_VARARGS);
    duk_push_pointer(context, reinterpret_cast<void*>(function.function));
    duk_put_prop_string(context, -2, kFunctionKey);
    duk_push_pointer(context, function.state);
    duk_put_prop_string(context, -2, kStateKey);
    duk_put_prop_lstring(context, -2, function.name.data(), function.name.size());
    return 0;
}

duk_ret_t RemoveGlobalsBody(duk_context* context, void*)
{
    duk_push_global_object(context);
    for (const char* name : kRemovedGlobals)
        duk_del_prop_string(context, -1, name);
    return 0;
}

[[noreturn]] void OnFatalError(void*, const char*)
{
    // Only reached by an error outside every protected call, which this layer does not make.
    std::abort();
}

}  // namespace

// Every block carries its size in front, so that the heap's cap can count what is freed.
struct CPdfJSEngine::TAllocator {
    static constexpr size_t kHeader = alignof(std::max_align_t);

    CPdfJSEngine& engine;
    size_t cap;
    size_t used = 0;
    uint32_t allocations = 0;
    bool refused = false;
    // In this run: the first, and the retries after the first collections.
    uint32_t refusals = 0;

    void* Reallocate(void* block, size_t size)
    {
        char* start = block ? static_cast<char*>(block) - kHeader : nullptr;
        const size_t old = start ? *reinterpret_cast<size_t*>(start) + kHeader : 0;
        if (size == 0) {
            std::free(start);
            used -= old;
            return nullptr;
        }
        // A built-in that loops over a huge array is not interrupted; once the run must stop, it gets no memory.
        if (engine.m_stopped || (++allocations % 256 == 0 && engine.ShouldStop()))
            return nullptr;
        if (size > cap - kHeader || used - old + size + kHeader > cap) {
            refused = true;
            ++refusals;
            return nullptr;
        }
        char* moved = static_cast<char*>(std::realloc(start, size + kHeader));
        if (!moved) {
            refused = true;
            return nullptr;
        }
        used = used - old + size + kHeader;
        *reinterpret_cast<size_t*>(moved) = size;
        return moved + kHeader;
    }

    static TAllocator& Of(void* engine) { return *static_cast<CPdfJSEngine*>(engine)->m_allocator; }
    static void* Allocate(void* engine, duk_size_t size) { return Of(engine).Reallocate(nullptr, size); }
    static void* Resize(void* engine, void* block, duk_size_t size) { return Of(engine).Reallocate(block, size); }
    static void Free(void* engine, void* block) { Of(engine).Reallocate(block, 0); }
};

// Asked by the engine every few thousand instructions. Once it has answered "stop" it keeps doing so, even inside
// catch and finally blocks, until the run returns.
int OvpdfJSShouldStop(void* state)
{
    return static_cast<CPdfJSEngine*>(state)->ShouldStop();
}

// Asked before each collection that a refused allocation makes. Past two refusals in a run, the next one fails at
// once: collecting a heap that stays full again and again would only take the run's time.
int OvpdfJSMayCollect(void* state)
{
    auto& engine = *static_cast<CPdfJSEngine*>(state);
    return !engine.ShouldStop() && (!engine.m_running || engine.m_allocator->refusals <= 2);
}

bool CPdfJSEngine::ShouldStop()
{
    if (m_running && !m_stopped) {
        const bool late = m_options.budget ? m_options.budget->Expired() : TClock::now() > m_deadline;
        m_stopped = late || Failed(PdfCheckCancelled(m_options.stop));
    }
    return m_stopped;
}

TPdfError PdfJSOutcomeError(TPdfJSOutcome outcome)
{
    switch (outcome) {
    case TPdfJSOutcome::Completed: return TPdfError::None;
    case TPdfJSOutcome::Stopped: return TPdfError::Canceled;
    case TPdfJSOutcome::OutOfMemory: return TPdfError::NoMemory;
    default: return TPdfError::Unexpected;
    }
}

CPdfJSEngine::CPdfJSEngine(const TOptions& options) : m_options(options) {}

CPdfJSEngine::~CPdfJSEngine()
{
    if (m_context)
        duk_destroy_heap(m_context);
}

TPdfError CPdfJSEngine::Create(const TOptions& options, std::unique_ptr<CPdfJSEngine>& result)
{
    std::unique_ptr<CPdfJSEngine> engine(new (std::nothrow) CPdfJSEngine(options));
    if (!engine)
        return TPdfError::NoMemory;
    PDF_TRY(PdfCreate(engine->m_allocator, *engine, options.heapBytes));
    engine->m_context =
        duk_create_heap(TAllocator::Allocate, TAllocator::Resize, TAllocator::Free, engine.get(), OnFatalError);
    if (!engine->m_context)
        return TPdfError::NoMemory;
    PDF_TRY(engine->Protected(RemoveGlobalsBody, nullptr, 0));
    result = std::move(engine);
    return TPdfError::None;
}

TPdfError CPdfJSEngine::Protected(int (*body)(duk_hthread*, void*), void* data, int32_t results)
{
    const bool refusedBefore = std::exchange(m_allocator->refused, false);
    const CPdfScopeExit restore([&] { m_allocator->refused |= refusedBefore; });
    if (!duk_check_stack(m_context, results + 1))
        return TPdfError::NoMemory;
    if (duk_safe_call(m_context, body, data, 0, results) == DUK_EXEC_SUCCESS)
        return TPdfError::None;
    if (m_readingCompletion && !m_allocator->refused && results > 0) {
        m_completionThrew = true;
        duk_safe_to_string(m_context, -results);
        PdfIgnore(ReadEngineText(StringAt(m_context, -results), m_errorMessage));
    }
    duk_pop_n(m_context, results);
    return m_allocator->refused ? TPdfError::NoMemory : TPdfError::Unexpected;
}

TPdfJSOutcome CPdfJSEngine::Run(std::string_view script, TPdfJSCompletionReader reader, void* state, TPdfJSText source)
{
    if (m_running)
        return TPdfJSOutcome::CompileError;
    duk_set_top(m_context, 0);
    m_completion = {};
    m_errorMessage.Clear();
    m_errorLine = 0;
    m_allocator->refused = false;
    m_allocator->refusals = 0;
    m_running = true;
    m_deadline = TClock::now() + m_options.runTime;
    const CPdfScopeExit done([&] {
        m_running = false;
        m_stopped = false;
        m_readingCompletion = false;
    });
    if (ShouldStop())
        return TPdfJSOutcome::Stopped;  // The event's budget is spent.
    const auto failure = [&](TPdfJSOutcome scriptError) {
        return m_allocator->refused ? TPdfJSOutcome::OutOfMemory : m_stopped ? TPdfJSOutcome::Stopped : scriptError;
    };
    // The error's text is read within the run's limits too: a thrown value whose conversion loops or fills the heap
    // stops the run, and has no text.
    const auto scriptFailure = [&](TPdfJSOutcome scriptError) {
        if (failure(scriptError) == scriptError)
            TakeError();
        const TPdfJSOutcome outcome = failure(scriptError);
        if (outcome != scriptError) {
            m_errorMessage.Clear();
            m_errorLine = 0;
        }
        duk_set_top(m_context, 0);
        return outcome;
    };

    CPdfStringBuffer units;
    CPdfAsciiStringBuffer text;
    if (const TPdfError error = units.SetUtf8String(script); Failed(error)) {
        if (error == TPdfError::NoMemory)
            return TPdfJSOutcome::OutOfMemory;
        PdfIgnore(m_errorMessage.Set(u"SyntaxError: the text is not UTF-8"));
        return TPdfJSOutcome::CompileError;
    }
    if (Failed(AppendEngineText(units, text)))
        return TPdfJSOutcome::OutOfMemory;
    units.Clear();

    // Functions compiled without a file name carry no line that an error could name.
    if (source == TPdfJSText::Document)
        duk_push_string(m_context, kDocumentFileName);
    else
        duk_push_undefined(m_context);
    if (duk_pcompile_lstring_filename(m_context, 0, text.Data(), text.Length()) != DUK_EXEC_SUCCESS)
        return scriptFailure(TPdfJSOutcome::CompileError);
    if (duk_pcall(m_context, 0) != DUK_EXEC_SUCCESS)
        return scriptFailure(TPdfJSOutcome::Thrown);
    m_completion = CPdfJSValueRef(0);
    m_readingCompletion = true;
    m_completionThrew = false;
    const TPdfError read = reader ? reader(state, *this, m_completion) : TPdfError::None;
    m_readingCompletion = false;
    if (Succeeded(read))
        return TPdfJSOutcome::Completed;
    // A completion whose conversion throws, such as an object whose toString throws, fails the run as if the script
    // had thrown that; a conversion that the limits stop has no text.
    const TPdfJSOutcome outcome = failure(m_completionThrew ? TPdfJSOutcome::Thrown : TPdfJSOutcome::Completed);
    if (outcome != TPdfJSOutcome::Completed) {
        m_completion = {};
        duk_set_top(m_context, 0);
    }
    if (outcome != TPdfJSOutcome::Thrown)
        m_errorMessage.Clear();
    return outcome;
}

// The error at the bottom of the stack. An Error's line is that of the innermost function with a file name, which
// only document text has. The compiler writes the line into the message of a syntax error too: it is said once.
void CPdfJSEngine::TakeError()
{
    const CPdfJSValueRef thrown(0);
    if (Failed(ToString(thrown, m_errorMessage))) {
        m_errorMessage.Clear();
        return;
    }
    const CPdfJSStackScope scope(*this);
    CPdfJSValueRef line;
    if (!duk_is_error(m_context, 0) || Failed(GetProperty(thrown, "lineNumber", line)) ||
        Kind(line) != TPdfJSKind::Number)
        return;
    m_errorLine = PdfSaturate<uint32_t>(GetNumber(line));
    CPdfStringBuffer suffix;
    if (Failed(suffix.Set(u" (line ")) || Failed(PdfFormatInteger(int32_t(m_errorLine), suffix)) ||
        Failed(suffix.AppendChar(')')))
        return;
    if (m_errorMessage.View().ends_with(suffix.View()))
        m_errorMessage.RemoveLastChars(suffix.Length());
}

duk_ret_t CPdfJSEngine::CallNative(duk_context* context)
{
    duk_memory_functions memory;
    duk_get_memory_functions(context, &memory);
    auto& engine = *static_cast<CPdfJSEngine*>(memory.udata);
    const duk_idx_t argumentCount = duk_get_top(context);
    duk_push_current_function(context);
    duk_get_prop_string(context, -1, kFunctionKey);
    const auto function = reinterpret_cast<TPdfJSNativeFunction>(duk_get_pointer(context, -1));
    duk_get_prop_string(context, -2, kStateKey);
    void* state = duk_get_pointer(context, -1);
    duk_pop_3(context);

    CPdfAsciiStringBuffer message;
    CPdfJSValueRef result;
    {
        CPdfJSCall call(engine, size_t(argumentCount));
        // The host's time counts, so that a loop of host calls ends too; the host gives back a user's time itself.
        // The engine asks for the time only every so many instructions, which a host call may outlast by far.
        const TPdfError error = function ? function(state, call) : TPdfError::Unsupported;
        if (error == TPdfError::Canceled || engine.ShouldStop())
            engine.m_stopped = true;
        if (error == TPdfError::NoMemory)
            engine.m_allocator->refused = true;
        if (Failed(error) && Failed(AppendEngineText(call.m_errorMessage, message)))
            message.Clear();
        if ((Failed(error) || engine.m_stopped) && message.IsEmpty())
            PdfIgnore(message.Set("Error"));
        result = Succeeded(error) ? call.m_result : CPdfJSValueRef{};
    }
    // Thrown only here, where nothing of ours is left to unwind but the message. Without a file of ours, the error
    // names the line of the script that made the call.
    if (!message.IsNull()) {
        duk_error_raw(context, DUK_ERR_ERROR, nullptr, 0, "%s", message.Data());
        return 0;  // Not reached: the call above throws.
    }
    if (result.m_index < 0)
        return 0;
    duk_dup(context, result.m_index);
    return 1;
}

CPdfJSValueRef CPdfJSCall::Argument(size_t position) const
{
    return position < m_argumentCount ? CPdfJSValueRef(int32_t(position)) : CPdfJSValueRef();
}

CPdfJSStackScope::CPdfJSStackScope(CPdfJSEngine& engine) : m_engine(engine), m_top(duk_get_top(engine.m_context)) {}

CPdfJSStackScope::~CPdfJSStackScope()
{
    duk_set_top(m_engine.m_context, m_top);
}

TPdfError CPdfJSEngine::DefineFunction(const CPdfJSValueRef* object, std::string_view name,
                                       TPdfJSNativeFunction function, void* state)
{
    const duk_idx_t index = object ? object->m_index : 0;
    TFunction operands = {object ? &index : nullptr, name, CallNative, function, state};
    return Protected(DefineFunctionBody, &operands, 0);
}

TPdfJSKind CPdfJSEngine::Kind(CPdfJSValueRef value) const
{
    if (value.m_index < 0)
        return TPdfJSKind::Undefined;
    switch (duk_get_type(m_context, value.m_index)) {
    case DUK_TYPE_NULL: return TPdfJSKind::Null;
    case DUK_TYPE_BOOLEAN: return TPdfJSKind::Boolean;
    case DUK_TYPE_NUMBER: return TPdfJSKind::Number;
    case DUK_TYPE_STRING: return duk_is_symbol(m_context, value.m_index) ? TPdfJSKind::Other : TPdfJSKind::String;
    case DUK_TYPE_OBJECT: return duk_is_array(m_context, value.m_index) ? TPdfJSKind::Array : TPdfJSKind::Object;
    case DUK_TYPE_LIGHTFUNC: return TPdfJSKind::Object;
    case DUK_TYPE_BUFFER:
    case DUK_TYPE_POINTER: return TPdfJSKind::Other;
    default: return TPdfJSKind::Undefined;
    }
}

bool CPdfJSEngine::ToBoolean(CPdfJSValueRef value) const
{
    switch (Kind(value)) {
    case TPdfJSKind::Undefined:
    case TPdfJSKind::Null: return false;
    case TPdfJSKind::Boolean: return duk_get_boolean(m_context, value.m_index);
    case TPdfJSKind::Number: {
        const double number = duk_get_number(m_context, value.m_index);
        return number == number && number != 0;
    }
    case TPdfJSKind::String: return !StringAt(m_context, value.m_index).empty();
    default: return true;
    }
}

double CPdfJSEngine::GetNumber(CPdfJSValueRef value) const
{
    return value.m_index < 0 ? std::numeric_limits<double>::quiet_NaN() : duk_get_number(m_context, value.m_index);
}

TPdfError CPdfJSEngine::ToString(CPdfJSValueRef value, CPdfStringBuffer& text, size_t maxUnits)
{
    if (value.m_index < 0)
        return text.Set(u"undefined");
    const CPdfJSStackScope scope(*this);
    TIndexed operands = {value.m_index};
    PDF_TRY(Protected(ToStringBody, &operands, 1));
    const std::string_view bytes = StringAt(m_context, -1);
    if (bytes.size() > maxUnits) {
        // Each byte but a continuation byte starts a unit; a four-byte sequence gives two.
        size_t units = 0;
        for (const char byte : bytes)
            units += (uint8_t(byte) >> 6 != 2) + (uint8_t(byte) >> 3 == 30);
        if (units > maxUnits)
            return TPdfError::NoMemory;
    }
    return ReadEngineText(bytes, text);
}

size_t CPdfJSEngine::FreeBytes() const
{
    return m_allocator->cap - std::min(m_allocator->used, m_allocator->cap);
}

TPdfError CPdfJSEngine::GetLength(CPdfJSValueRef value, uint32_t& length)
{
    if (value.m_index < 0)
        return TPdfError::Unexpected;
    const CPdfJSStackScope scope(*this);
    TIndexed operands = {value.m_index};
    PDF_TRY(Protected(GetLengthBody, &operands, 1));
    length = PdfSaturate<uint32_t>(duk_get_number(m_context, -1));
    return TPdfError::None;
}

TPdfError CPdfJSEngine::GetElement(CPdfJSValueRef value, uint32_t index, CPdfJSValueRef& element)
{
    if (value.m_index < 0)
        return TPdfError::Unexpected;
    TIndexed operands = {value.m_index, index};
    PDF_TRY(Protected(GetElementBody, &operands, 1));
    element = CPdfJSValueRef(duk_get_top_index(m_context));
    return TPdfError::None;
}

TPdfError CPdfJSEngine::GetProperty(CPdfJSValueRef value, std::string_view name, CPdfJSValueRef& property)
{
    if (value.m_index < 0)
        return TPdfError::Unexpected;
    TIndexed operands = {value.m_index, 0, name};
    PDF_TRY(Protected(GetPropertyBody, &operands, 1));
    property = CPdfJSValueRef(duk_get_top_index(m_context));
    return TPdfError::None;
}

TPdfError CPdfJSEngine::Push(CPdfJSValueRef& result, void (*push)(duk_hthread*, const void*), const void* data)
{
    struct TPush {
        void (*push)(duk_hthread*, const void*);
        const void* data;
    } operands = {push, data};
    PDF_TRY(Protected(
        [](duk_context* context, void* pushData) {
            const auto& call = *static_cast<TPush*>(pushData);
            call.push(context, call.data);
            return duk_ret_t(1);
        },
        &operands, 1));
    result = CPdfJSValueRef(duk_get_top_index(m_context));
    return TPdfError::None;
}

TPdfError CPdfJSEngine::MakeUndefined(CPdfJSValueRef& result)
{
    return Push(
        result, [](duk_context* context, const void*) { duk_push_undefined(context); }, nullptr);
}

TPdfError CPdfJSEngine::MakeNull(CPdfJSValueRef& result)
{
    return Push(
        result, [](duk_context* context, const void*) { duk_push_null(context); }, nullptr);
}

TPdfError CPdfJSEngine::MakeBoolean(bool value, CPdfJSValueRef& result)
{
    return Push(
        result,
        [](duk_context* context, const void* data) { duk_push_boolean(context, *static_cast<const bool*>(data)); },
        &value);
}

TPdfError CPdfJSEngine::MakeNumber(double value, CPdfJSValueRef& result)
{
    return Push(
        result,
        [](duk_context* context, const void* data) { duk_push_number(context, *static_cast<const double*>(data)); },
        &value);
}

TPdfError CPdfJSEngine::MakeString(std::u16string_view text, CPdfJSValueRef& result)
{
    CPdfAsciiStringBuffer bytes;
    PDF_TRY(bytes.Set(""));
    PDF_TRY(AppendEngineText(text, bytes));
    return Push(
        result,
        [](duk_context* context, const void* data) {
            const auto& bytes = *static_cast<const CPdfAsciiStringBuffer*>(data);
            duk_push_lstring(context, bytes.Data(), bytes.Length());
        },
        &bytes);
}

TPdfError CPdfJSEngine::MakeArray(CPdfJSValueRef& result)
{
    return Push(
        result, [](duk_context* context, const void*) { duk_push_array(context); }, nullptr);
}

TPdfError CPdfJSEngine::MakeObject(CPdfJSValueRef& result)
{
    return Push(
        result, [](duk_context* context, const void*) { duk_push_object(context); }, nullptr);
}

TPdfError CPdfJSEngine::SetElement(CPdfJSValueRef array, uint32_t index, CPdfJSValueRef element)
{
    if (array.m_index < 0 || element.m_index < 0)
        return TPdfError::InvalidArgument;
    TIndexed operands = {array.m_index, index, {}, element.m_index};
    return Protected(SetElementBody, &operands, 0);
}

TPdfError CPdfJSEngine::SetProperty(CPdfJSValueRef object, std::string_view name, CPdfJSValueRef property)
{
    if (object.m_index < 0 || property.m_index < 0)
        return TPdfError::InvalidArgument;
    TIndexed operands = {object.m_index, 0, name, property.m_index};
    return Protected(SetPropertyBody, &operands, 0);
}
