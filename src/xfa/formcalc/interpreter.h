#pragma once

// FormCalc, the script language of XFA forms. The interpreter has no syntax tree: it evaluates while it reads, and
// reads what must not run (a branch not taken, a function body at its declaration, the last pass over a loop) with
// the same readers in a mode that only checks the syntax. Loops and user functions re-read their text on each pass.
//
// One interpreter belongs to each XFA root. Its global scope and its functions outlive a run, so a script sees the
// top-level variables and functions of earlier ones; a declaration replaces what an earlier run, or an earlier pass
// over the same text, declared under that name. Names of variables are case-sensitive, of functions and keywords not.
// A name that is no variable is the first name of a relative SOM expression: a child of "$", else of the nearest
// ancestor that has one of that name, or the node of that name itself.
//
// A run ends at its first error: StackOverflow when parentheses, statements or calls nest deeper than 200, Canceled
// when its time runs out or the stop signal is set (polled at every loop pass and call, and after every built-in,
// so that the built-ins' work counts), NoMemory when a value's text would pass the memory budget, which the texts
// of all the interpreter's values share, and the codes of the readers otherwise. Used by one thread at a time.

#include "core/containers/map.h"
#include "core/environment/cancellation.h"
#include "core/strings/text.h"
#include "xfa/script/node.h"

#include <chrono>
#include <optional>

namespace xfa::locale {
class LocaleSet;
}

namespace xfa::fc {

class Interpreter;
class Scope;

struct TCaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareCaseInsensitive(a, b) < 0; }
};

/// How many arguments a function takes.
struct TArgumentCount {
    size_t least = 0;
    size_t most = SIZE_MAX;
};

/// A function that scripts call by name: a built-in or a user function.
class Function : public CPdfRefObjectBase {
public:
    /// The scope is the one in which the call stands; the result is null on entry.
    virtual TPdfError Call(Scope* scope, ArgumentList& arguments, Value& result) = 0;
    /// What a call's message says it takes when the function refused the count it was given.
    virtual TArgumentCount Takes() const { return {}; }
};

/// The variables of one level of nesting. The scope holds one reference on each variable; a reference to a variable
/// holds another, so it stays valid after the scope has gone.
class Scope {
public:
    explicit Scope(Scope* parent = nullptr) : m_parent(parent) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    Scope* Parent() const { return m_parent; }

    /// Unexpected when this very scope has the name, unless that one was declared in another run or at the same
    /// place, which it then replaces. A variable of an outer scope is hidden while this one lives.
    TPdfError DeclareVariable(std::string_view name, uint64_t run = 0, const char* place = nullptr);
    /// The nearest variable of the name, outwards; NotFound when none has it.
    TPdfError FindVariable(std::string_view name, CPdfAutoReleasePtr<Variable>& variable) const;
    /// The nearest variable receives the value, through to what it names when it holds a reference.
    TPdfError SetVariable(std::string_view name, const Value& value) const;

private:
    struct TEntry {
        CPdfAutoReleasePtr<Variable> variable;
        uint64_t run = 0;
        const char* place = nullptr;
    };

    Scope* m_parent;
    CPdfMap<CPdfAsciiStringBuffer, TEntry> m_variables;
};

class Interpreter {
public:
    struct TLimits {
        size_t memoryBytes = size_t(256) << 20;
        /// Per run, unless a deadline is set.
        std::chrono::milliseconds runTime = std::chrono::seconds(10);
        /// Polled while a script runs; when set, the run stops.
        const IPdfCancellationSignal* stop = nullptr;
    };

    Interpreter();
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    /// Takes effect from the next run; the memory limit holds for what the values hold from then on.
    TPdfError SetLimits(const TLimits& limits);
    /// While set, every run ends at this point in place of its own run time: the budget of an event that runs
    /// several scripts.
    void SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { m_fixedDeadline = deadline; }

    /// Why the last run was stopped, naming the limit, such as "FormCalc ran out of time (10 s)"; empty when it
    /// was not.
    std::string_view StopReason() const { return m_stopReason; }
    /// Why the last run failed and the line of its text where it went wrong, such as "line 2: expected an
    /// expression, found ')'" or "line 1: there is no function named Foo"; an error inside a user function is told
    /// at its line in the script that declared the function. Empty when the run ran to its end, when it was stopped
    /// (StopReason says why) and when nothing more than the code is known.
    std::string_view ErrorMessage() const { return m_errorMessage; }

    /// Runs a whole script in the global scope with "$" standing for the node. The result is the value of the last
    /// statement, null when there is none or when the run fails; it may be a reference, read through Value.
    TPdfError Evaluate(Tree* thisNode, std::string_view text, Value& result);

    /// Runs a function body in a scope that belongs to this interpreter (InvalidArgument otherwise). The first
    /// line is the line of the script on which the body starts, for the error message.
    TPdfError EvaluateBody(Scope* scope, std::string_view text, Value& result, size_t firstLine = 1);

    /// Functions made later format and parse with this set, which may be null; those made before keep theirs.
    TPdfError SetLocaleSet(locale::LocaleSet* localeSet);
    locale::LocaleSet* GetLocaleSet() const { return m_localeSet.Ptr(); }

    /// The nodes that a SOM expression designates from the start node, in the order found. In single mode "*" in
    /// brackets and ".." answer InvalidArgument; text left unread, a name that matched nothing included, is
    /// Unexpected. The children-only flag has no effect: the upward search never meets the start node again.
    static TPdfError ResolvePath(Tree* start, std::string_view path, bool single, bool childrenOnly, TNodeList& nodes);

private:
    friend class CReader;
    friend class UserFunction;

    struct TFunctionEntry {
        CPdfAutoReleasePtr<Function> function;
        bool isBuiltIn = false;
        uint64_t run = 0;
        const char* place = nullptr;
    };

    TPdfError Run(Scope& scope, std::string_view text, Value& result, size_t firstLine);
    TPdfError RegisterBuiltins();
    TPdfError RegisterFunction(std::string_view name, CPdfAutoReleasePtr<Function> function, const char* place);
    Function* FindFunction(std::string_view name) const;
    TPdfError CountStep();
    TPdfError WriteStopReason(TPdfError error);
    /// Keeps the message of the error that ends the present run, and answers the error.
    TPdfError NoteError(TPdfError error, size_t line, std::string_view message);
    /// Whether the present run has a message for this error.
    bool HasNoted(TPdfError error) const
    {
        return m_errorRun == m_currentRun && m_errorCode == error && !m_errorMessage.IsEmpty();
    }

    TLimits m_limits;
    CPdfAutoReleasePtr<TextBudget> m_budget;
    std::optional<std::chrono::steady_clock::time_point> m_fixedDeadline;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_outOfTime = false;
    int m_runDepth = 0;
    CPdfAsciiStringBuffer m_stopReason;
    CPdfAsciiStringBuffer m_errorMessage;
    TPdfError m_errorCode = TPdfError::None;
    uint64_t m_errorRun = 0;
    uint64_t m_currentRun = 0;  ///< The run that a message belongs to; a run inside a run has its own.
    Tree* m_this = nullptr;
    Scope m_global;
    CPdfMap<CPdfAsciiStringBuffer, TFunctionEntry, TCaseInsensitiveLess> m_functions;
    CPdfAutoReleasePtr<locale::LocaleSet> m_localeSet;
    uint64_t m_run = 0;
    int m_expressionDepth = 0;
    int m_statementDepth = 0;
    int m_callDepth = 0;
};

/// The root of the XFA tree that the node stands in: the topmost ancestor, when it is a node of class "xfa".
Node* PdfFindXfaRoot(Tree* from);

}  // namespace xfa::fc
