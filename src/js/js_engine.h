#pragma once

// The JavaScript engine: one heap, bounded in memory and time, that runs script text and calls native functions.
// This is the only door to the engine: nothing else includes its header.
//
// A heap belongs to one thread at a time, and runs one script at a time; its owner may move it between scripts.
// Run it on a thread with the usual 8 MiB stack: the engine's own recursion limits assume one.
//
// Values of the running script are lent as CPdfJSValueRef: a slot of the engine's stack that stays valid until the
// native call that received or made it returns, or, for a completion value, until the next run. Every operation
// that may throw inside the engine (a string conversion, a getter behind "length" or an element, an allocation)
// runs protected, and answers NoMemory or Unexpected in place of unwinding. Strings cross as UTF-16; a U+0000 inside
// a string is kept.

#include "core/environment/cancellation.h"
#include "core/environment/time_budget.h"
#include "core/strings/string_buffer.h"

#include <chrono>
#include <cstdint>
#include <memory>

struct duk_hthread;
class CPdfJSEngine;

/// How a run ended.
enum class TPdfJSOutcome {
    Completed,
    CompileError,  // The text is no script; the error message says why, and where.
    Thrown,        // A value was thrown and not caught; the error message is its text.
    Stopped,       // The time ran out, or the stop signal was set.
    OutOfMemory,   // The run failed after the heap's cap refused an allocation.
};

/// Whose text a run is. Errors name lines of a document's or a user's text; the start-up scripts' functions have no
/// lines of their own, so that an error that one of them throws names the line of the text that called it.
enum class TPdfJSText { Document, Startup };

/// The code that a run's owner answers: Unexpected for both kinds of script error, Canceled, NoMemory.
TPdfError PdfJSOutcomeError(TPdfJSOutcome outcome);

/// What the engine holds in a slot. Functions, errors, dates and the like are objects.
enum class TPdfJSKind { Undefined, Null, Boolean, Number, String, Array, Object, Other };

/// A slot of the engine's stack; see the top of this file for how long it lives.
class CPdfJSValueRef {
public:
    CPdfJSValueRef() = default;

private:
    friend class CPdfJSEngine;
    friend class CPdfJSCall;
    explicit CPdfJSValueRef(int32_t index) : m_index(index) {}

    int32_t m_index = -1;
};

/// The arguments and the result of one call of a native function, lent for the time of the call.
class CPdfJSCall {
public:
    size_t ArgumentCount() const { return m_argumentCount; }

    /// Undefined beyond the arguments given.
    CPdfJSValueRef Argument(size_t position) const;

    CPdfJSEngine& Engine() const { return m_engine; }

    /// The script sees this value as the call's result; without one it sees undefined.
    void Return(CPdfJSValueRef value) { m_result = value; }

    /// When the function fails, the script sees an Error with this message.
    TPdfError SetErrorMessage(std::u16string_view message) { return m_errorMessage.Set(message); }

private:
    friend class CPdfJSEngine;
    CPdfJSCall(CPdfJSEngine& engine, size_t argumentCount) : m_engine(engine), m_argumentCount(argumentCount) {}

    CPdfJSEngine& m_engine;
    size_t m_argumentCount;
    CPdfJSValueRef m_result;
    CPdfStringBuffer m_errorMessage;
};

/// A function of ours that scripts call. A code other than None becomes an Error thrown in the script.
using TPdfJSNativeFunction = TPdfError (*)(void* state, CPdfJSCall& call);

/// Reads the completion value of a run; see CPdfJSEngine::Run.
using TPdfJSCompletionReader = TPdfError (*)(void* state, CPdfJSEngine& engine, CPdfJSValueRef completion);

/// Restores the engine's stack when it goes, dropping every slot made since it was made.
class CPdfJSStackScope {
public:
    explicit CPdfJSStackScope(CPdfJSEngine& engine);
    ~CPdfJSStackScope();
    CPdfJSStackScope(const CPdfJSStackScope&) = delete;
    CPdfJSStackScope& operator=(const CPdfJSStackScope&) = delete;

private:
    CPdfJSEngine& m_engine;
    int32_t m_top;
};

class CPdfJSEngine {
public:
    struct TOptions {
        size_t heapBytes = size_t(256) << 20;
        /// Per run, the time of the native functions it calls included; without a budget.
        std::chrono::milliseconds runTime = CPdfTimeBudget::kEventTime;
        /// The budget of the event whose scripts the engine runs, which each run then shares with the event's other
        /// scripts in place of a time of its own. The budget's owner starts it.
        const CPdfTimeBudget* budget = nullptr;
        /// Polled while a script runs; when set, the run stops.
        const IPdfCancellationSignal* stop = nullptr;
    };

    /// A heap with the standard built-ins, less `Duktape`, `CBOR` and `Buffer`. NoMemory when it cannot be made.
    static TPdfError Create(const TOptions& options, std::unique_ptr<CPdfJSEngine>& result);
    ~CPdfJSEngine();
    CPdfJSEngine(const CPdfJSEngine&) = delete;
    CPdfJSEngine& operator=(const CPdfJSEngine&) = delete;

    /// Sets `object[name]` to a native function that is given `state`. A null object means the global object.
    TPdfError DefineFunction(const CPdfJSValueRef* object, std::string_view name, TPdfJSNativeFunction function,
                             void* state);

    /// Compiles UTF-8 text as a program of the global scope, then runs it. Malformed UTF-8 is a compile error.
    /// A run from inside a native function answers CompileError and runs nothing. `text` says whose text it is,
    /// which decides the lines that its errors name.
    ///
    /// A reader, when given, is handed the completion value before the run ends, so that the getters and
    /// conversions it meets are held to the run's limits. When it fails the run answers Stopped or OutOfMemory
    /// if that is why; Thrown when a conversion threw, as an object's toString may, with that value's text as the
    /// error message; and Completed otherwise: the reader keeps its own code.
    TPdfJSOutcome Run(std::string_view script, TPdfJSCompletionReader reader = nullptr, void* state = nullptr,
                      TPdfJSText text = TPdfJSText::Document);

    /// The completion value of the last run that completed, undefined after any other; valid until the next run.
    CPdfJSValueRef Completion() const { return m_completion; }

    /// The text of the value that the last run threw, or of its syntax error; empty after any other outcome.
    std::u16string_view ErrorMessage() const { return m_errorMessage; }
    /// The line, from 1, of the document's text where that error arose: where the error was made, or where the text
    /// called the start-up function that made it. 0 when it is not known, as for a thrown value that is no Error, or
    /// an error of a start-up script's own.
    uint32_t ErrorLineNumber() const { return m_errorLine; }

    // Reading. These answer for any value; a ref that is not one reads as undefined.
    TPdfJSKind Kind(CPdfJSValueRef value) const;
    bool ToBoolean(CPdfJSValueRef value) const;
    /// NaN for a value that is no number.
    double GetNumber(CPdfJSValueRef value) const;

    /// The value's string conversion, as the script's String(value) gives it. Unexpected when that throws; NoMemory,
    /// with nothing copied, when the text has more than `maxUnits` UTF-16 units.
    TPdfError ToString(CPdfJSValueRef value, CPdfStringBuffer& text, size_t maxUnits = SIZE_MAX);

    /// What the heap may still take before its cap refuses an allocation. Copies that the host makes of script values
    /// count against the same cap: a host call keeps its copies within this.
    size_t FreeBytes() const;

    /// Reads "length" of any value: Unexpected unless it is a number; a number beyond 32 bits saturates.
    TPdfError GetLength(CPdfJSValueRef value, uint32_t& length);
    TPdfError GetElement(CPdfJSValueRef value, uint32_t index, CPdfJSValueRef& element);
    TPdfError GetProperty(CPdfJSValueRef value, std::string_view name, CPdfJSValueRef& property);

    // Making. Each new value takes a slot until the enclosing native call returns or a CPdfJSStackScope ends.
    TPdfError MakeUndefined(CPdfJSValueRef& result);
    TPdfError MakeNull(CPdfJSValueRef& result);
    TPdfError MakeBoolean(bool value, CPdfJSValueRef& result);
    TPdfError MakeNumber(double value, CPdfJSValueRef& result);
    TPdfError MakeString(std::u16string_view text, CPdfJSValueRef& result);
    TPdfError MakeArray(CPdfJSValueRef& result);
    TPdfError MakeObject(CPdfJSValueRef& result);
    TPdfError SetElement(CPdfJSValueRef array, uint32_t index, CPdfJSValueRef element);
    TPdfError SetProperty(CPdfJSValueRef object, std::string_view name, CPdfJSValueRef property);

private:
    friend class CPdfJSStackScope;
    friend int OvpdfJSShouldStop(void* state);
    friend int OvpdfJSMayCollect(void* state);
    struct TAllocator;

    explicit CPdfJSEngine(const TOptions& options);
    TPdfError Protected(int (*body)(duk_hthread*, void*), void* data, int32_t results);
    TPdfError Push(CPdfJSValueRef& result, void (*push)(duk_hthread*, const void*), const void* data);
    static int CallNative(duk_hthread* context);
    bool ShouldStop();
    void TakeError();

    std::unique_ptr<TAllocator> m_allocator;
    duk_hthread* m_context = nullptr;
    TOptions m_options;
    CPdfJSValueRef m_completion;
    CPdfStringBuffer m_errorMessage;
    uint32_t m_errorLine = 0;
    bool m_running = false;
    bool m_stopped = false;
    // While the reader converts a run's completion, what a conversion throws becomes the run's error.
    bool m_readingCompletion = false;
    bool m_completionThrew = false;
    std::chrono::steady_clock::time_point m_deadline;
};
