/*
 * Runs FormCalc scripts straight from their tokens, without building a syntax tree.
 * Interpreter::Evaluate sets up the node, deadline and memory budget of a run, and Run gives the
 * text to a Lexer and a CReader, whose recursive readers push values on an ArgumentList. With a
 * null stack the same readers only move through the text, which is how untaken branches, finished
 * loops and function declarations are passed over. Loops set the lexer back to read their body
 * again, and a call of a user function returns to Run through EvaluateBody. Errors travel as
 * codes; the first place that can explain one notes a message, and Explain covers the rest.
 */
#include "xfa/formcalc/interpreter.h"

#include "core/numbers.h"
#include "core/scope.h"
#include "xfa/formcalc/builtins.h"
#include "xfa/formcalc/lexer.h"
#include "xfa/picture/locale.h"

#include <cmath>

namespace xfa::fc {

namespace {

// Bounds calls, statements and expressions, each with a counter of its own. The readers recurse on
// the native stack, so without a bound a script of many opening parentheses could exhaust it. The
// counters belong to the interpreter, so the readers of nested function bodies share them.
constexpr int kMaxNesting = 200;

using TMode = Lexer::TMode;
using TKind = Lexer::TTokenKind;

/// The words at which a statement list ends.
constexpr std::string_view kListEnds[] = {"then",     "else",   "elseif", "endif",  "do",
                                          "endwhile", "endfor", "upto",   "downto", "endfunc"};

// List stops at any of these words, whichever statement it is in; the caller then asks for the one
// it needs. For "if (1) then 2 endwhile" the list ends at "endwhile", and If reports that it
// expected "endif".
bool IsListEnd(const Lexer& lexer)
{
    for (const std::string_view word : kListEnds) {
        if (lexer.IsWord(word))
            return true;
    }
    return false;
}

/// A name or a token as a message shows it: its first line, cut short when long.
std::string_view Clip(std::string_view text)
{
    constexpr size_t kShown = 40;
    // The result begins at the same address as the argument. CallFailed relies on that when it
    // clips a name and then uses its data pointer to find the line.
    text = text.substr(0, text.find_first_of("\r\n"));
    if (text.size() <= kShown)
        return text;
    size_t end = kShown;
    // A byte of the form 10xxxxxx continues a UTF-8 character. If a three-byte character fills
    // bytes 39 to 41, byte 40 is such a byte, so the cut moves back to 39 and leaves the whole
    // character out.
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
        --end;  // Not inside a character.
    return text.substr(0, end);
}

// Drops the blanks between a path and the token after it: for "a.b = 1" the text before the "=" is
// "a.b ". The cast keeps bytes of UTF-8 characters, which are negative where char is signed, from
// counting as blanks.
std::string_view TrimEnd(std::string_view text)
{
    while (!text.empty() && uint8_t(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

}  // namespace

// Climbs to the topmost ancestor and accepts it only if it is a node of class "xfa". A null start,
// or a subtree that hangs under no such root, gives null, and the kind is tested before the cast
// that depends on it.
Node* PdfFindXfaRoot(Tree* from)
{
    Tree* root = from;
    while (root && root->Parent())
        root = root->Parent();
    if (!root || !root->IsKindOf(Node::ClassName) || root->GetClassName() != "xfa")
        return nullptr;
    return static_cast<Node*>(root);
}

namespace {

/// The object that a root name other than "$" stands for; null when it names no present one.
Object* FindRootChild(Node& root, std::string_view name)
{
    if (name == "$xfa" || name == "xfa")
        return &root;
    if (name == "$host") {
        Value host;  // The root holds its host object, so the pointer outlives the value.
        return Succeeded(root.GetProperty("host", host)) ? host.ObjectPtr() : nullptr;
    }
    if (name == "$form")
        return root.FindChild("form", 0);
    Node* datasets = root.FindChild("datasets", 0);
    if (!datasets)
        return nullptr;
    if (name == "$data")
        return datasets->FindChild("data", 0);
    // Of the names that IsRootName admits, only those with a "!" get this far. The mark is cut
    // off, so "!items" is the child "items" of the datasets node.
    return datasets->FindChild(name.substr(1), 0);
}

bool IsRootName(std::string_view name)
{
    // The comparison is exact: "$Form" is no root name and is looked up like an ordinary one.
    return name == "$" || name == "$xfa" || name == "xfa" || name == "$form" || name == "$data" || name == "$host" ||
           (!name.empty() && name[0] == '!');
}

/// Whether a path may go on at the object: a node, or one of the host and event objects.
bool IsSteppable(const Object& object)
{
    return object.IsKindOf(Node::ClassName) || object.IsKindOf("hostPseudoModel") ||
           object.IsKindOf("eventPseudoModel");
}

}  // namespace

TPdfError Scope::DeclareVariable(std::string_view name, uint64_t run, const char* place)
{
    TEntry* entry = m_variables.Find(name);
    // A second declaration is an error only when it comes from another place in the same run. A
    // variable left by an earlier run, or the same declaration read again, is replaced. Places are
    // compared as addresses in the script's text, so they mean something only together with the
    // run number.
    if (entry && entry->run == run && entry->place != place)
        return TPdfError::Unexpected;
    // A redeclared name gets a new Variable object instead of a reset old one, so a reference
    // still held to the old one does not see the new value.
    CPdfAutoReleasePtr<Variable> variable;
    PDF_TRY(PdfCreate(variable));
    if (entry) {
        *entry = {std::move(variable), run, place};
        return TPdfError::None;
    }
    CPdfAsciiStringBuffer key;
    PDF_TRY(key.Set(name));
    return m_variables.SetEx(std::move(key), {std::move(variable), run, place});
}

TPdfError Scope::FindVariable(std::string_view name, CPdfAutoReleasePtr<Variable>& variable) const
{
    // The nearest scope wins, so an inner variable hides an outer one of the same name. The caller
    // gets the scope's own variable, not a copy, and what it writes there is seen by later
    // lookups.
    for (const Scope* scope = this; scope; scope = scope->m_parent) {
        if (const TEntry* entry = scope->m_variables.Find(name)) {
            variable = entry->variable;
            return TPdfError::None;
        }
    }
    return TPdfError::NotFound;
}

// Writes to the nearest variable that exists and gives NotFound otherwise; it does not declare
// one. It can be const because the scope's table stays as it is and only the variable behind the
// pointer changes.
TPdfError Scope::SetVariable(std::string_view name, const Value& value) const
{
    CPdfAutoReleasePtr<Variable> variable;
    PDF_TRY(FindVariable(name, variable));
    return variable->Set(value);
}

/// A function declared with "func": its parameters and the text of its body, re-read on every call.
class UserFunction final : public Function {
public:
    // Keeps a plain reference, so the interpreter must outlive the function.
    explicit UserFunction(Interpreter& interpreter) : m_interpreter(interpreter) {}

    TPdfError AddParameter(std::string_view name)
    {
        CPdfAsciiStringBuffer parameter;
        PDF_TRY(parameter.Set(name));
        return m_parameters.Add(std::move(parameter));
    }
    // The line where the body starts is kept with the text, so that an error inside the body is
    // reported with its line in the declaring script and not counted from 1.
    TPdfError SetBody(std::string_view text, size_t firstLine)
    {
        m_firstLine = firstLine;
        return m_body.Set(text);
    }
    TArgumentCount Takes() const override { return {m_parameters.Size(), m_parameters.Size()}; }

    // The call's scope has the caller's scope as parent. A name that is neither a parameter nor
    // declared in the body is therefore looked up where the function was called, not where it was
    // declared.
    TPdfError Call(Scope* scope, ArgumentList& arguments, Value& result) override
    {
        // Refused before any parameter is made. CallFailed turns this Unexpected into a message
        // with the expected and the given count.
        if (arguments.Length() != m_parameters.Size())
            return TPdfError::Unexpected;
        const CPdfNestingGuard nesting(m_interpreter.m_callDepth, kMaxNesting);
        if (nesting.IsTooDeep())
            return TPdfError::StackOverflow;
        // Checks for a stop on every call, so that deep or repeated recursion ends at the time
        // limit even when the body has no loop.
        PDF_TRY(m_interpreter.CountStep());
        const CPdfAutoReleasePtr<Function> keep = PdfRetain<Function>(this);  // The body may declare it anew.
        Scope call(scope);
        for (size_t i = 0; i < m_parameters.Size(); ++i) {
            PDF_TRY(call.DeclareVariable(m_parameters[i]));
            CPdfAutoReleasePtr<Variable> parameter;
            PDF_TRY(call.FindVariable(m_parameters[i], parameter));
            // The argument goes straight into the variable that the scope holds, which is why it
            // is looked up right after it is declared.
            PDF_TRY(arguments.Get(i, *parameter));
        }
        return m_interpreter.EvaluateBody(&call, m_body, result, m_firstLine);
    }

private:
    Interpreter& m_interpreter;
    CPdfVector<CPdfAsciiStringBuffer> m_parameters;
    CPdfAsciiStringBuffer m_body;
    size_t m_firstLine = 1;
};

/// A built-in: the function of its table, and the locale set it was made with.
class BuiltinFunction final : public Function {
public:
    // kAnyCount becomes SIZE_MAX here, the value by which CallFailed recognises an open upper
    // bound and writes "or more". The locale set is retained, so the function keeps working with
    // it after the interpreter has been given another.
    BuiltinFunction(const TBuiltinEntry& entry, locale::LocaleSet* localeSet)
        : m_call(entry.call),
          m_takes{entry.least, entry.most == kAnyCount ? SIZE_MAX : entry.most},
          m_localeSet(PdfRetain(localeSet))
    {}

    // The number of arguments is not compared with Takes here; those bounds serve CallFailed,
    // after the call has failed, to word its message.
    TPdfError Call(Scope*, ArgumentList& arguments, Value& result) override
    {
        return m_call(m_localeSet.Ptr(), arguments, result);
    }
    TArgumentCount Takes() const override { return m_takes; }

private:
    TBuiltin m_call;
    TArgumentCount m_takes;
    CPdfAutoReleasePtr<locale::LocaleSet> m_localeSet;
};

/// The recursive readers over one text. Each takes the stack of values, or null to read without evaluating.
class CReader {
public:
    CReader(Interpreter& interpreter, Lexer& lexer) : m_interpreter(interpreter), m_lexer(lexer) {}

    TPdfError List(Scope& scope, ArgumentList* stack);
    /// Notes, for a failure that nothing has explained yet, what the reader knows of it.
    TPdfError Explain(TPdfError error);
    /// Fails at the current token: "expected ... , found ...".
    TPdfError Expected(std::initializer_list<std::string_view> what);

private:
    TPdfError Statement(Scope& scope, ArgumentList* stack);
    TPdfError Expression(Scope& scope, ArgumentList* stack, bool firstOnStack = false);
    TPdfError Binary(int level, Scope& scope, ArgumentList* stack, bool firstOnStack);
    TPdfError Unary(Scope& scope, ArgumentList* stack);
    TPdfError Primary(Scope& scope, ArgumentList* stack);
    TPdfError If(Scope& scope, ArgumentList* stack);
    TPdfError While(Scope& scope, ArgumentList* stack);
    TPdfError For(Scope& scope, ArgumentList* stack);
    TPdfError Foreach(Scope& scope, ArgumentList* stack);
    TPdfError Var(Scope& scope, ArgumentList* stack);
    TPdfError Func(Scope& scope, ArgumentList* stack);
    TPdfError Condition(Scope& scope, ArgumentList* stack, bool& isTrue);
    TPdfError ListInNewScope(Scope& parent, ArgumentList* stack, Value* value);

    TPdfError Accessor(Scope& scope, ArgumentList* stack);
    TPdfError ReadAccessor(Scope& scope, ArgumentList* stack);
    TPdfError Step(Scope& scope, ArgumentList* stack, Object* object, bool onObject);
    TPdfError Call(Scope& scope, ArgumentList* stack, std::string_view name, Object* object);
    TPdfError Continue(Scope& scope, ArgumentList* stack, Variable& value, std::string_view name, const char* rest);
    TPdfError FindNamedNodes(std::string_view name, bool all, int64_t index, ArgumentList& values) const;

    TPdfError Combine(std::string_view op, const char* at, ArgumentList& stack);

    void DescribeToken(CPdfAsciiStringBuffer& found) const;
    TPdfError Expect(std::string_view delimiter);
    TPdfError ExpectWord(std::string_view word);
    TPdfError Declare(Scope& scope, std::string_view name, uint64_t run = 0, const char* place = nullptr);
    /// Why the run fails, at a place in the text.
    TPdfError Fail(TPdfError error, const char* at, std::initializer_list<std::string_view> parts);
    /// A path that gave no value where one was needed; without one at hand, the value that is missing.
    TPdfError NamesNothing(TPdfError error, std::string_view path, std::string_view what = "");
    TPdfError CannotAssign(TPdfError error, const Value& target, const char* at);
    TPdfError CallFailed(TPdfError error, std::string_view name, const Object* object, size_t count,
                         TArgumentCount takes);

    Interpreter& m_interpreter;
    Lexer& m_lexer;
    std::string_view m_emptyPath;  ///< The last path read that gave no value.
};

// Returns the error it was given, so that a reader can note the message and leave in one
// statement. The place must point into the text of this lexer, because the line number is worked
// out from it.
TPdfError CReader::Fail(TPdfError error, const char* at, std::initializer_list<std::string_view> parts)
{
    CPdfAsciiStringBuffer message;
    for (const std::string_view part : parts) {
        if (Failed(message.Append(part)))
            return error;  // Without memory for it, the code alone says what went wrong.
    }
    return m_interpreter.NoteError(error, m_lexer.LineOf(at), message);
}

// Names the current token, so it has to be called before the lexer moves on. A missing parenthesis
// at the end gives "expected ')', found the end of the script". A failed append merely shortens
// the message; the code stays Unexpected.
TPdfError CReader::Expected(std::initializer_list<std::string_view> what)
{
    CPdfAsciiStringBuffer expected, found;
    for (const std::string_view part : what)
        PdfIgnore(expected.Append(part));
    DescribeToken(found);
    return Fail(TPdfError::Unexpected, m_lexer.Start(), {"expected ", expected, ", found ", found});
}

void CReader::DescribeToken(CPdfAsciiStringBuffer& found) const
{
    const std::string_view token = Clip(m_lexer.Token());
    // True when Clip left something out, be it for length or at a line break. A text token carries
    // its own quotes, so a closing one is added only after a cut.
    const bool cut = token.size() < m_lexer.Token().size();
    switch (m_lexer.Kind()) {
    case TKind::End: PdfIgnore(found.Set("the end of the script")); break;
    case TKind::Comment: PdfIgnore(found.Set("a comment")); break;
    case TKind::String:
        PdfIgnore(found.Set("the text "));
        PdfIgnore(found.Append(token));
        PdfIgnore(found.Append(cut ? "...\"" : ""));
        break;
    default:
        PdfIgnore(found.Set("'"));
        PdfIgnore(found.Append(token));
        PdfIgnore(found.Append(cut ? "...'" : "'"));
    }
}

TPdfError CReader::Expect(std::string_view delimiter)
{
    if (!m_lexer.Is(delimiter))
        return Expected({"'", delimiter, "'"});
    return m_lexer.Next();
}

TPdfError CReader::ExpectWord(std::string_view word)
{
    if (!m_lexer.IsWord(word))
        return Expected({word});
    return m_lexer.Next();
}

// A conflict in the scope becomes a message at the name, which therefore has to be a view into the
// script. The defaults of run and place suit a scope made just for one statement.
TPdfError CReader::Declare(Scope& scope, std::string_view name, uint64_t run, const char* place)
{
    const TPdfError error = scope.DeclareVariable(name, run, place);
    if (error == TPdfError::Unexpected)
        return Fail(error, name.data(), {Clip(name), " is declared twice in one scope"});
    return error;
}

// Builds sentences such as "$.total names nothing to assign to", with the last words given by the
// caller. An empty path means that no path is to blame, and the message then points at the current
// token.
TPdfError CReader::NamesNothing(TPdfError error, std::string_view path, std::string_view what)
{
    if (path.empty())
        return Fail(error, m_lexer.Start(), {"a value is missing", what});
    const std::string_view shown = Clip(path);
    return Fail(error, path.data(), {shown, shown.size() < path.size() ? "..." : "", " names nothing", what});
}

TPdfError CReader::CannotAssign(TPdfError error, const Value& target, const char* at)
{
    // Tells the failures apart from the general to the specific. A plain value, such as the number
    // that a function returned, is no target at all; a reference without a property means that the
    // object itself refused the value; with one, the property did.
    if (target.ValueType() != Value::TType::Reference)
        return Fail(error, at, {"only a variable or a property can be assigned to"});
    const Object* object = target.ObjectPtr();
    if (!object)
        return Fail(error, at, {"the value cannot be assigned"});
    if (target.Property().empty())
        return Fail(error, at, {"the ", object->GetClassName(), " cannot take the value"});
    return Fail(error, at,
                {"the property ", target.Property(), " of the ", object->GetClassName(), " cannot be written"});
}

TPdfError CReader::CallFailed(TPdfError error, std::string_view name, const Object* object, size_t count,
                              TArgumentCount takes)
{
    if (IsFatal(error) || m_interpreter.HasNoted(error))
        return error;  // A stop, or an error of a function's body, which has said where it arose.
    // Asked before the name is clipped, as the lookup needs the whole name and the message only
    // its beginning.
    const bool hasMethod = object && object->ContainsMethod(name);
    name = Clip(name);
    if (object && !hasMethod)
        return Fail(error, name.data(), {"the ", object->GetClassName(), " has no method ", name});
    // The count is blamed only for a function, and only if it is really out of bounds. With at
    // least 2 arguments, no upper bound and 1 given, the text ends in "takes 2 arguments or more,
    // not 1". An Unexpected with a fitting count falls through to the message about the arguments
    // themselves.
    if (!object && error == TPdfError::Unexpected && (count < takes.least || count > takes.most)) {
        CPdfAsciiStringBuffer counts;
        if (takes.least == takes.most && takes.least == 0)
            PdfIgnore(counts.Set(" takes no arguments"));
        else
            PdfIgnore(counts.AppendFormatted(" takes %zu argument%s", takes.least, takes.least == 1 ? "" : "s"));
        if (takes.most == SIZE_MAX)
            PdfIgnore(counts.Append(" or more"));
        else if (takes.most != takes.least)
            PdfIgnore(counts.AppendFormatted(" to %zu", takes.most));
        PdfIgnore(counts.AppendFormatted(", not %zu", count));
        return Fail(error, name.data(), {name, counts});
    }
    CPdfAsciiStringBuffer subject;
    if (object) {
        PdfIgnore(subject.Set("the method "));
        PdfIgnore(subject.Append(name));
        PdfIgnore(subject.Append(" of the "));
        PdfIgnore(subject.Append(object->GetClassName()));
    } else {
        PdfIgnore(subject.Set(name));
    }
    switch (error) {
    case TPdfError::NotImplemented: return Fail(error, name.data(), {subject, " is not supported"});
    case TPdfError::AccessDenied: return Fail(error, name.data(), {subject, " is not allowed"});
    case TPdfError::Unexpected:
    case TPdfError::InvalidArgument:
    case TPdfError::Unsupported: return Fail(error, name.data(), {subject, " cannot take these arguments"});
    default: return Fail(error, name.data(), {subject, " failed"});
    }
}

// The last resort of Run. A message noted deeper down is closer to the cause and is kept, and a
// fatal error is left to WriteStopReason.
TPdfError CReader::Explain(TPdfError error)
{
    if (IsFatal(error) || m_interpreter.HasNoted(error))
        return error;
    switch (error) {
    case TPdfError::Unexpected:
        if (!m_lexer.Problem().empty())
            return Fail(error, m_lexer.Start(), {m_lexer.Problem()});
        break;
    // The code of a pop that found no value, as after a path that pushed nothing; the path that
    // Accessor recorded last is named as the cause.
    case TPdfError::StackUndeflow: return NamesNothing(error, m_emptyPath);
    case TPdfError::StackOverflow:
        return Fail(error, m_lexer.Start(), {"parentheses, statements or calls nest too deep"});
    default: return error;
    }
    CPdfAsciiStringBuffer found;
    DescribeToken(found);
    return Fail(error, m_lexer.Start(), {"the script cannot go on at ", found});
}

// Leaves exactly one value on the stack, that of the last statement that pushed any, or an empty
// Value if none did. It stops at a word that ends a list without consuming it, or at the end of
// the text.
TPdfError CReader::List(Scope& scope, ArgumentList* stack)
{
    Value value;
    while (!IsListEnd(m_lexer)) {
        const size_t before = stack ? stack->Length() : 0;
        PDF_TRY(Statement(scope, stack));
        if (stack && stack->Length() > before) {
            // The topmost value becomes the statement's value and the others are dropped, so the
            // stack is as high before the next statement as before this one. Without that, every
            // statement in a loop body would make it grow.
            PDF_TRY(stack->Pop(value));
            stack->Truncate(before);
        }
        if (m_lexer.AtEnd())
            break;
    }
    return stack ? stack->Push(value) : TPdfError::None;
}

// Variables declared in the list vanish with the inner scope, and the list's value is taken off
// the stack again. When the list is only read, the caller's value is left as it was; If needs
// this, since the branches it passes over must not replace the value of the one that ran.
TPdfError CReader::ListInNewScope(Scope& parent, ArgumentList* stack, Value* value)
{
    Scope inner(&parent);
    PDF_TRY(List(inner, stack));
    if (!stack)
        return TPdfError::None;
    Value discarded;
    return stack->Pop(value ? *value : discarded);
}

TPdfError CReader::Statement(Scope& scope, ArgumentList* stack)
{
    const CPdfNestingGuard nesting(m_interpreter.m_statementDepth, kMaxNesting);
    if (nesting.IsTooDeep())
        return TPdfError::StackOverflow;
    // Comments and the end of the text count as statements that push nothing, so List keeps the
    // value of the statement before them.
    if (m_lexer.Kind() == TKind::End || m_lexer.Kind() == TKind::Comment)
        return m_lexer.Next();
    // "not" arrives as an identifier but opens an expression; without this test it would be read
    // as the start of a path.
    if (m_lexer.Kind() != TKind::Identifier || m_lexer.IsWord("not"))
        return Expression(scope, stack);
    using TReader = TPdfError (CReader::*)(Scope&, ArgumentList*);
    static constexpr std::pair<std::string_view, TReader> kStatements[] = {
        {"if", &CReader::If},       {"var", &CReader::Var}, {"func", &CReader::Func},
        {"while", &CReader::While}, {"for", &CReader::For}, {"foreach", &CReader::Foreach},
    };
    for (const auto& [word, reader] : kStatements) {
        if (m_lexer.IsWord(word))
            return (this->*reader)(scope, stack);
    }

    // Whether a statement is an assignment shows only after its first path, so the path is read
    // first and its references stay on the stack, either as targets or as the first operand of an
    // expression.
    const size_t targets = stack ? stack->Length() : 0;
    const char* target = m_lexer.Start();
    PDF_TRY(Accessor(scope, stack));
    if (!m_lexer.Is("="))
        return Expression(scope, stack, true);
    const char* equals = m_lexer.Start();
    const bool hasTarget = stack && stack->Length() > targets;
    PDF_TRY(m_lexer.Next());
    // "==" comes as two "=" tokens. If a second one follows, the lexer returns to the first and
    // the statement is read as an expression whose first operand is already on the stack.
    if (m_lexer.Is("=")) {
        PDF_TRY(m_lexer.Reset(equals));
        return Expression(scope, stack, true);
    }
    PDF_TRY(Expression(scope, stack));
    if (!stack)
        return TPdfError::None;
    // Checked only after the right side was read, by which time an error on that side has been
    // reported first.
    if (!hasTarget)
        return NamesNothing(TPdfError::Unexpected, TrimEnd({target, size_t(equals - target)}), " to assign to");
    if (stack->Length() < targets + 2)
        return NamesNothing(TPdfError::Unexpected, m_emptyPath);
    Value value;
    PDF_TRY(stack->Pop(value));
    // One value goes to every target: with three nodes named a, "a[*] = 5" leaves three references
    // below the 5, and each is written in turn. The targets stay on the stack, and List takes the
    // last of them as the statement's value.
    for (size_t i = targets; i < stack->Length(); ++i) {
        const TPdfError written = stack->SetAt(i, value);
        if (Failed(written))
            return IsFatal(written) ? written : CannotAssign(written, (*stack)[i], equals);
    }
    return TPdfError::None;
}

// With firstOnStack the first operand has been read by Statement, and reading starts at the
// operator after it.
TPdfError CReader::Expression(Scope& scope, ArgumentList* stack, bool firstOnStack)
{
    const CPdfNestingGuard nesting(m_interpreter.m_expressionDepth, kMaxNesting);
    if (nesting.IsTooDeep())
        return TPdfError::StackOverflow;
    return Binary(1, scope, stack, firstOnStack);
}

/// The binary levels, lowest first: 1 or, 2 and, 3 equality, 4 relations, 5 sums, 6 products.
TPdfError CReader::Binary(int level, Scope& scope, ArgumentList* stack, bool firstOnStack)
{
    // Operands are read one level down, so the tighter operators combine first. In "1 + 2 * 3"
    // level 5 has the 1, then asks level 6 for its right side, which combines 2 and 3 to 6 before
    // the sum gives 7. The loop below makes operators of one level group from the left. If the
    // first operand is already there, the flag is handed down to level 6, which then skips Unary.
    if (level == 6 && !firstOnStack)
        PDF_TRY(Unary(scope, stack));
    else if (level < 6)
        PDF_TRY(Binary(level + 1, scope, stack, firstOnStack));
    for (;;) {
        std::string_view op;
        const char* start = m_lexer.Start();
        switch (level) {
        case 1: op = m_lexer.Is("|") || m_lexer.IsWord("or") ? "|" : ""; break;
        // Both sides of "and" and "or" are evaluated, whatever the left one gives, because the
        // right side is read with the same stack.
        case 2: op = m_lexer.Is("&") || m_lexer.IsWord("and") ? "&" : ""; break;
        case 3:
            if (m_lexer.IsWord("eq") || m_lexer.IsWord("ne")) {
                op = m_lexer.IsWord("eq") ? "==" : "<>";
            } else if (m_lexer.Is("=") || m_lexer.Is("<")) {
                const bool isEquals = m_lexer.Is("=");
                PDF_TRY(m_lexer.Next());
                if (isEquals && !m_lexer.Is("="))  // A single "=" has no place inside an expression.
                    return Fail(TPdfError::Unexpected, start, {"a single '=' inside an expression: '==' compares"});
                if (!isEquals && !m_lexer.Is(">")) {
                    PDF_TRY(m_lexer.Reset(start));
                    return TPdfError::None;
                }
                op = isEquals ? "==" : "<>";
            }
            break;
        case 4:
            for (const std::string_view word : {"lt", "le", "gt", "ge"}) {
                if (m_lexer.IsWord(word))
                    op = word;
            }
            if (m_lexer.Is("<") || m_lexer.Is(">")) {
                const bool isLess = m_lexer.Is("<");
                PDF_TRY(m_lexer.Next());
                if (isLess && m_lexer.Is(">")) {
                    PDF_TRY(m_lexer.Reset(start));  // "<>" belongs to the equality level.
                    // Leaving with the lexer back on the "<" lets the equality level, which called
                    // this one, read the two signs as one operator.
                    return TPdfError::None;
                }
                const bool orEqual = m_lexer.Is("=");
                op = isLess ? (orEqual ? "le" : "lt") : (orEqual ? "ge" : "gt");
                // Without an "=" the lexer already stands on the right operand, so the operator is
                // finished here. Falling through would call Next once more and lose that operand.
                // With an "=" the shared step below moves past it.
                if (!orEqual) {
                    PDF_TRY(Binary(level + 1, scope, stack, false));
                    if (stack)
                        PDF_TRY(Combine(op, start, *stack));
                    continue;
                }
            }
            break;
        case 5: op = m_lexer.Is("+") ? "+" : m_lexer.Is("-") ? "-" : ""; break;
        default: op = m_lexer.Is("*") ? "*" : m_lexer.Is("/") ? "/" : "";
        }
        if (op.empty())
            return TPdfError::None;
        PDF_TRY(m_lexer.Next());
        if (level == 6)
            PDF_TRY(Unary(scope, stack));
        else
            PDF_TRY(Binary(level + 1, scope, stack, false));
        if (stack)
            PDF_TRY(Combine(op, start, *stack));
    }
}

TPdfError CReader::Unary(Scope& scope, ArgumentList* stack)
{
    const bool isNot = m_lexer.IsWord("not");
    const bool isMinus = m_lexer.Is("-");
    if (!isNot && !isMinus && !m_lexer.Is("+"))
        return Primary(scope, stack);
    // Signs recurse without passing through Expression, so a long row of "-" needs its own guard.
    const CPdfNestingGuard nesting(m_interpreter.m_expressionDepth, kMaxNesting);
    if (nesting.IsTooDeep())
        return TPdfError::StackOverflow;
    PDF_TRY(m_lexer.Next());
    PDF_TRY(Unary(scope, stack));
    // A unary plus leaves its operand untouched, a reference included; only "not" and "-" replace
    // it with a number. Signs bind tighter than any binary operator, so "not a == b" compares "not
    // a" with b.
    if (!stack || (!isNot && !isMinus))
        return TPdfError::None;
    Value operand;
    PDF_TRY(stack->Pop(operand));
    const double number = operand.Number();
    // Subtracting from 0 instead of negating gives 0 for 0, where a negation would give minus
    // zero.
    return stack->PushNumber(isNot ? (number == 0 ? 1 : 0) : 0 - number);
}

TPdfError CReader::Primary(Scope& scope, ArgumentList* stack)
{
    switch (m_lexer.Kind()) {
    case TKind::Identifier: return Accessor(scope, stack);
    case TKind::Number:
        if (stack)
            PDF_TRY(stack->PushNumber(m_lexer.Number()));
        return m_lexer.Next();
    case TKind::String:
        if (stack) {
            const TPdfError pushed = stack->PushLiteral(m_lexer.Token());
            // Only this code is given the message about UTF-8; another failure, such as a lack of
            // memory, passes on unchanged.
            if (pushed == TPdfError::Unexpected)
                return Fail(pushed, m_lexer.Start(), {"a text that is not UTF-8"});
            PDF_TRY(pushed);
        }
        return m_lexer.Next();
    default:
        if (!m_lexer.Is("("))
            return Expected({"an expression"});
        PDF_TRY(m_lexer.Next());
        PDF_TRY(Expression(scope, stack));
        return Expect(")");
    }
}

TPdfError CReader::Combine(std::string_view op, const char* at, ArgumentList& stack)
{
    Value right;
    Value left;
    // The right operand was pushed last and so comes off first. Swapped, "-", "/" and the
    // relations would give wrong results.
    PDF_TRY(stack.Pop(right));
    PDF_TRY(stack.Pop(left));
    if (op == "==" || op == "<>") {
        // Two texts compare as texts, so that "Yes" == "No" is false; anything else compares as numbers.
        Value a;
        Value b;
        // The operands may be references, whose own type says nothing about the value behind them,
        // so they are resolved before the types are compared.
        PDF_TRY(left.Resolve(a));
        PDF_TRY(right.Resolve(b));
        bool equal = false;
        if (a.ValueType() == Value::TType::String && b.ValueType() == Value::TType::String)
            equal = a.Text() == b.Text();
        else
            equal = left.Number() == right.Number();
        // One test serves both operators. For "Yes" <> "No", equal is false and so is the test for
        // "==", the two agree, and the result is 1.
        return stack.PushNumber(equal == (op == "==") ? 1 : 0);
    }
    const double x = left.Number();
    const double y = right.Number();
    double result = 0;
    if (op == "|")
        result = x != 0 || y != 0;
    else if (op == "&")
        result = x != 0 && y != 0;
    else if (op == "lt")
        result = x < y;
    else if (op == "le")
        result = x <= y;
    else if (op == "gt")
        result = x > y;
    else if (op == "ge")
        result = x >= y;
    else if (op == "+")
        result = x + y;
    else if (op == "-")
        result = x - y;
    else if (op == "*")
        result = x * y;
    else if (y == 0)
        return Fail(TPdfError::Unexpected, at, {"division by zero"});
    else
        result = x / y;
    return stack.PushNumber(result);
}

// The parentheses belong to the statement and are required. When the text is only read, isTrue is
// false, which makes While leave its loop after one reading.
TPdfError CReader::Condition(Scope& scope, ArgumentList* stack, bool& isTrue)
{
    PDF_TRY(Expect("("));
    PDF_TRY(Expression(scope, stack));
    isTrue = false;
    if (stack) {
        Value condition;
        PDF_TRY(stack->Pop(condition));
        isTrue = condition.Number() != 0;
    }
    return Expect(")");
}

TPdfError CReader::If(Scope& scope, ArgumentList* stack)
{
    PDF_TRY(m_lexer.Next());
    bool isTrue = false;
    PDF_TRY(Condition(scope, stack, isTrue));
    PDF_TRY(ExpectWord("then"));
    Value value;
    // Remembers that a branch has run, so that a later "elseif" whose condition is also true, and
    // the "else", are only read. Every branch has to be read in any case, because reading is the
    // only way to reach "endif".
    bool ran = isTrue;
    PDF_TRY(ListInNewScope(scope, isTrue ? stack : nullptr, &value));
    while (m_lexer.IsWord("elseif")) {
        PDF_TRY(m_lexer.Next());
        PDF_TRY(Condition(scope, stack, isTrue));  // Evaluated even after an earlier branch ran.
        PDF_TRY(ExpectWord("then"));
        const bool runs = !ran && isTrue;
        PDF_TRY(ListInNewScope(scope, runs ? stack : nullptr, &value));
        ran |= runs;
    }
    if (m_lexer.IsWord("else")) {
        PDF_TRY(m_lexer.Next());
        PDF_TRY(ListInNewScope(scope, ran ? nullptr : stack, &value));
    }
    PDF_TRY(ExpectWord("endif"));
    // The value of the branch that ran, or an empty Value when none did.
    return stack ? stack->Push(value) : TPdfError::None;
}

TPdfError CReader::While(Scope& scope, ArgumentList* stack)
{
    PDF_TRY(m_lexer.Next());
    // The place of the opening parenthesis. After each pass the lexer returns here, so the
    // condition is read and evaluated anew.
    const char* condition = m_lexer.Start();
    for (;;) {
        bool isTrue = false;
        PDF_TRY(Condition(scope, stack, isTrue));
        PDF_TRY(ExpectWord("do"));
        if (!isTrue)
            break;
        // Gives a loop that does not end by itself a point in every pass at which the deadline or
        // a stop can end it.
        PDF_TRY(m_interpreter.CountStep());
        PDF_TRY(ListInNewScope(scope, stack, nullptr));
        PDF_TRY(m_lexer.Reset(condition));
    }
    // The loop is left with the lexer at the start of the body, which is now read without
    // evaluation to arrive at "endwhile".
    PDF_TRY(ListInNewScope(scope, nullptr, nullptr));
    PDF_TRY(ExpectWord("endwhile"));
    return stack ? stack->PushNumber(0) : TPdfError::None;
}

TPdfError CReader::For(Scope& scope, ArgumentList* stack)
{
    // Holds a variable declared in the loop's head. It lies outside the scope of the body, which
    // is made anew for each pass, and ends with the loop.
    Scope loop(&scope);
    PDF_TRY(m_lexer.Next());
    const bool declared = m_lexer.IsWord("var");
    if (declared) {
        PDF_TRY(m_lexer.Next());
        if (m_lexer.Kind() != TKind::Identifier)
            return Expected({"a name"});
        // The name is declared but not yet consumed, so that Accessor below reads it again and
        // finds the new variable, just as it would find an existing one.
        PDF_TRY(Declare(loop, m_lexer.Token()));
    }
    const size_t base = stack ? stack->Length() : 0;
    PDF_TRY(Accessor(loop, stack));
    if (stack && stack->Length() <= base)
        return NamesNothing(TPdfError::Unexpected, m_emptyPath);
    // The target's present value is the start when no "=" follows. The reference itself stays on
    // top of the stack for the whole loop, and the writes below depend on finding it there.
    double counter = stack ? (*stack)[stack->Length() - 1].Number() : 0;
    if (m_lexer.Is("=")) {
        PDF_TRY(m_lexer.Next());
        PDF_TRY(Expression(loop, stack));
        if (stack) {
            Value start;
            PDF_TRY(stack->Pop(start));
            counter = start.Number();
        }
    }
    const bool up = m_lexer.IsWord("upto");
    if (!up && !m_lexer.IsWord("downto"))
        return Expected({"upto or downto"});
    PDF_TRY(m_lexer.Next());
    // The end and the step are evaluated once, before the first pass, so changes that the body
    // makes to them have no effect on the loop.
    double end = 0;
    double step = 1;
    Value number;
    PDF_TRY(Expression(loop, stack));
    if (stack) {
        PDF_TRY(stack->Pop(number));
        end = number.Number();
    }
    if (m_lexer.IsWord("step")) {
        PDF_TRY(m_lexer.Next());
        PDF_TRY(Expression(loop, stack));
        if (stack) {
            PDF_TRY(stack->Pop(number));
            step = number.Number();
        }
    }
    PDF_TRY(ExpectWord("do"));
    const char* body = m_lexer.Start();
    Value value;
    PDF_TRY(value.Set(0.0));
    // The variable gets the counter as a plain number before each pass; the counter itself stays the loop's.
    while (stack && (up ? counter <= end : counter >= end)) {
        // "for i = 1 upto 5 step 2" makes passes with 1, 3 and 5 and stops with the counter at 7.
        // With a step of 0 the counter stands still, and this check is what ends the run.
        PDF_TRY(m_interpreter.CountStep());
        Value current;
        PDF_TRY(current.Set(counter));
        PDF_TRY(stack->SetAt(stack->Length() - 1, current));
        PDF_TRY(ListInNewScope(loop, stack, &value));
        PDF_TRY(m_lexer.Reset(body));
        counter = up ? counter + step : counter - step;
    }
    PDF_TRY(ListInNewScope(loop, nullptr, nullptr));
    PDF_TRY(ExpectWord("endfor"));
    if (!stack)
        return TPdfError::None;
    // A variable from outside the loop keeps the counter that ended it, 7 for 1 upto 5 step 2. A
    // declared one goes with the loop's scope, so nothing is written to it.
    if (!declared) {
        Value final;
        PDF_TRY(final.Set(counter));
        PDF_TRY(stack->SetAt(stack->Length() - 1, final));
    }
    // Removes the loop's target, so that only the loop's value is added to what the stack held
    // before.
    stack->Truncate(base);
    return stack->Push(value);
}

TPdfError CReader::Foreach(Scope& scope, ArgumentList* stack)
{
    Scope loop(&scope);
    PDF_TRY(m_lexer.Next());
    if (m_lexer.Kind() != TKind::Identifier)
        return Expected({"a name"});
    const std::string_view name = m_lexer.Token();
    PDF_TRY(Declare(loop, name));
    CPdfAutoReleasePtr<Variable> variable;
    PDF_TRY(loop.FindVariable(name, variable));
    PDF_TRY(m_lexer.Next());
    PDF_TRY(ExpectWord("in"));
    PDF_TRY(Expect("("));
    // The list is evaluated completely before the first pass. An expression in it that pushes
    // several values contributes its last one.
    ArgumentList values;
    for (;;) {
        const size_t base = stack ? stack->Length() : 0;
        PDF_TRY(Expression(loop, stack));
        if (stack) {
            Value item;
            PDF_TRY(stack->Pop(item));
            stack->Truncate(base);
            PDF_TRY(values.Push(item));
        }
        if (!m_lexer.Is(","))
            break;
        PDF_TRY(m_lexer.Next());
    }
    PDF_TRY(Expect(")"));
    PDF_TRY(ExpectWord("do"));
    const char* body = m_lexer.Start();
    Value value;
    PDF_TRY(value.Set(0.0));
    for (size_t i = 0; i < values.Length(); ++i) {
        PDF_TRY(m_interpreter.CountStep());
        // Needed for the second and later passes, which find the lexer at "endfor"; before the
        // first it is already at the body.
        PDF_TRY(m_lexer.Reset(body));
        // Made null first, so that a variable taken by the last pass is not written with the next value.
        variable->Clear();
        PDF_TRY(values.Get(i, *variable));
        PDF_TRY(ListInNewScope(loop, stack, &value));
    }
    // A pass leaves the lexer at "endfor", so the body is read without evaluation only when there
    // was no pass.
    if (values.Length() == 0 || !stack)
        PDF_TRY(ListInNewScope(loop, nullptr, nullptr));
    PDF_TRY(ExpectWord("endfor"));
    return stack ? stack->Push(value) : TPdfError::None;
}

TPdfError CReader::Var(Scope& scope, ArgumentList* stack)
{
    PDF_TRY(m_lexer.Next());
    if (m_lexer.Kind() != TKind::Identifier)
        return Expected({"a name"});
    const std::string_view name = m_lexer.Token();
    // The global scope outlives a run, so its variables carry the number of the run, and a script
    // evaluated twice may declare the same name again. Other scopes are made new, and 0 is enough
    // for them. The address of the name tells two declarations in one scope apart.
    const bool isGlobal = &scope == &m_interpreter.m_global;
    // Declared before the initial value is read, so in "var a = a" the right side already means
    // the new variable, not an outer one of that name.
    PDF_TRY(Declare(scope, name, isGlobal ? m_interpreter.m_run : 0, name.data()));
    PDF_TRY(m_lexer.Next());
    if (m_lexer.Is("=")) {
        PDF_TRY(m_lexer.Next());
        const size_t base = stack ? stack->Length() : 0;
        PDF_TRY(Expression(scope, stack));
        if (stack && stack->Length() <= base)  // A path to nothing, such as a property that its object lacks.
            return NamesNothing(TPdfError::Unexpected, m_emptyPath);
    } else if (stack) {
        PDF_TRY(stack->PushText(""));
    }
    if (!stack)
        return TPdfError::None;
    CPdfAutoReleasePtr<Variable> variable;
    PDF_TRY(scope.FindVariable(name, variable));
    // The value is copied from the top of the stack and not popped; it stays there as the value of
    // the statement.
    return variable->Set((*stack)[stack->Length() - 1]);
}

TPdfError CReader::Func(Scope& scope, ArgumentList* stack)
{
    PDF_TRY(m_lexer.Next());
    if (m_lexer.Kind() != TKind::Identifier)
        return Expected({"a name"});
    const std::string_view name = m_lexer.Token();
    PDF_TRY(m_lexer.Next());
    PDF_TRY(Expect("("));
    CPdfAutoReleasePtr<UserFunction> function;
    PDF_TRY(PdfCreate(function, m_interpreter));
    // Stands in for the scope of a call while the body is checked, so the body's own declarations
    // do not end up in the scope around the function.
    Scope parameters(&scope);
    while (m_lexer.Kind() == TKind::Identifier) {
        PDF_TRY(function->AddParameter(m_lexer.Token()));
        PDF_TRY(Declare(parameters, m_lexer.Token()));
        PDF_TRY(m_lexer.Next());
        if (!m_lexer.Is(","))
            break;
        PDF_TRY(m_lexer.Next());
    }
    PDF_TRY(Expect(")"));
    PDF_TRY(ExpectWord("do"));
    const char* body = m_lexer.Start();
    // Reads the body without evaluating it. This finds its end and reports syntax errors where the
    // function is declared, not at its first call.
    PDF_TRY(List(parameters, nullptr));
    PDF_TRY(function->SetBody(m_lexer.Since(body), m_lexer.LineOf(body)));
    if (!m_lexer.IsWord("endfunc"))
        return Expected({"endfunc"});
    // Does not depend on the stack: a function in a branch that is only read is registered as
    // well.
    const TPdfError registered = m_interpreter.RegisterFunction(name, std::move(function), name.data());
    if (registered == TPdfError::Unexpected)
        return Fail(registered, name.data(), {"there is already a function named ", Clip(name)});
    PDF_TRY(registered);
    PDF_TRY(m_lexer.Next());
    return stack ? stack->PushNumber(0) : TPdfError::None;
}

// Pushes a reference for each thing the path names, which may be none; that is not an error here,
// so a caller that needs a value compares the stack's height. The empty path is remembered for a
// message that may follow.
TPdfError CReader::Accessor(Scope& scope, ArgumentList* stack)
{
    const char* start = m_lexer.Start();
    const size_t before = stack ? stack->Length() : 0;
    PDF_TRY(ReadAccessor(scope, stack));
    if (stack && stack->Length() == before)
        m_emptyPath = TrimEnd(m_lexer.Since(start));
    return TPdfError::None;
}

TPdfError CReader::ReadAccessor(Scope& scope, ArgumentList* stack)
{
    const std::string_view name = m_lexer.Token();
    Object* root = nullptr;
    if (IsRootName(name)) {
        if (name == "$") {
            root = m_interpreter.m_this;
        } else if (Node* xfa = PdfFindXfaRoot(m_interpreter.m_this)) {
            root = FindRootChild(*xfa, name);
        }
    }
    // Also reached by a root name whose object is not there, such as "$host" without a host; it is
    // then treated as an ordinary first name.
    if (!root)
        return Step(scope, stack, nullptr, false);
    PDF_TRY(m_lexer.Next());
    if (!m_lexer.Is(".")) {
        if (!stack)
            return TPdfError::None;
        Value reference;
        PDF_TRY(reference.SetObject(root));
        return stack->Push(reference);
    }
    PDF_TRY(m_lexer.Next());
    // ".." is accepted wherever "." is and read as the same single step.
    if (m_lexer.Is("."))
        PDF_TRY(m_lexer.Next());
    // When the text is only read the object is withheld, so no method is run and no property is
    // asked for.
    return Step(scope, stack, stack ? root : nullptr, true);
}

// Reads one name of a path and what follows it. A first name (onObject false) may be a function, a
// variable or a node found by name; a name after a dot may be a method, a child or a property of
// the object. Whatever it finds is collected in values, and the rest of the path is then read once
// for each of them.
TPdfError CReader::Step(Scope& scope, ArgumentList* stack, Object* object, bool onObject)
{
    const CPdfNestingGuard nesting(m_interpreter.m_expressionDepth, kMaxNesting);
    if (nesting.IsTooDeep())
        return TPdfError::StackOverflow;
    if (m_lexer.Is("*"))
        return Fail(TPdfError::NotImplemented, m_lexer.Start(), {"'*' cannot stand as a name in a script"});
    if (m_lexer.Kind() != TKind::Identifier)
        return Expected({"a name"});
    const std::string_view name = m_lexer.Token();
    PDF_TRY(m_lexer.Next());
    ArgumentList values;
    CPdfAutoReleasePtr<Variable> variable;
    // A name before "(" is not looked up as a variable, so a function and a variable may share a
    // name. AllowMissing leaves the pointer null when there is none, and the name is then tried as
    // a node.
    if (!onObject && stack && !m_lexer.Is("("))
        PDF_TRY(AllowMissing(scope.FindVariable(name, variable)));
    if (m_lexer.Is("(")) {
        PDF_TRY(Call(scope, stack ? &values : nullptr, name, object));
    } else if (variable) {
        Value reference;
        PDF_TRY(reference.SetReference(variable));
        PDF_TRY(values.Push(reference));
    } else {
        bool all = false;
        int64_t index = 0;
        if (m_lexer.Is("[")) {
            PDF_TRY(m_lexer.Next());
            if (m_lexer.Is("*")) {
                all = true;
                PDF_TRY(m_lexer.Next());
            } else {
                // The position is evaluated on the common stack and popped at once, so the
                // references collected so far are not disturbed.
                PDF_TRY(Expression(scope, stack));
                if (stack) {
                    Value position;
                    PDF_TRY(stack->Pop(position));
                    index = PdfSaturate<int64_t>(position.Number());
                }
            }
            PDF_TRY(Expect("]"));
        }
        if (stack && !onObject) {
            PDF_TRY(FindNamedNodes(name, all, index, values));
            if (values.Length() == 0)
                return Fail(TPdfError::NotImplemented, name.data(),
                            {"there is no variable or object named ", Clip(name)});
        }
        if (stack && object && object->IsKindOf(Tree::ClassName)) {
            // Counts only children with the right name. Among children a, b, a, a, the path a[1]
            // passes the first a as number 0, ignores b and takes the next a. A negative index
            // matches nothing.
            int64_t seen = 0;
            for (const auto& item : static_cast<Tree&>(*object).Nodes()) {
                if (!item || !item->IsKindOf(Tree::ClassName) || static_cast<Tree&>(*item).Name() != name)
                    continue;
                if (all || seen++ == index) {
                    Value reference;
                    PDF_TRY(reference.SetObject(item));
                    PDF_TRY(values.Push(reference));
                    if (!all)
                        break;
                }
            }
        }
        // Children come before properties: a property is tried only when no child has the name.
        // The value read is a mere test of whether it exists; what is pushed is a reference to
        // object and name, so that the path can also be assigned to. A property that cannot be
        // read leaves the path empty without an error.
        if (stack && object && values.Length() == 0) {
            Value probe;
            const TPdfError read = object->GetProperty(name, probe);
            if (IsFatal(read))
                return read;
            if (Succeeded(read)) {
                Value reference;
                PDF_TRY(reference.SetObject(object, &name));
                PDF_TRY(values.Push(reference));
            }
        }
    }
    if (!m_lexer.Is(".")) {
        for (size_t i = 0; stack && i < values.Length(); ++i)
            PDF_TRY(stack->Push(values[i]));
        return TPdfError::None;
    }
    PDF_TRY(m_lexer.Next(TMode::Path));
    if (m_lexer.Is("."))
        PDF_TRY(m_lexer.Next(TMode::Path));
    // The rest of the path is read again from here for each value. The lexer must return in the
    // same Path mode, or the words after the dot could come out as other tokens.
    const char* rest = m_lexer.Start();
    if (!stack || values.Length() == 0)
        return Step(scope, nullptr, nullptr, true);  // Nothing to go on at: the rest is only read.
    for (size_t i = 0; i < values.Length(); ++i) {
        CPdfAutoReleasePtr<Variable> value;
        PDF_TRY(PdfCreate(value));
        PDF_TRY(value->Set(values[i]));
        PDF_TRY(Continue(scope, stack, *value, name, rest));
    }
    return TPdfError::None;
}

TPdfError CReader::FindNamedNodes(std::string_view name, bool all, int64_t index, ArgumentList& values) const
{
    // As the first name of a relative SOM expression: the children of "$" and then of each ancestor in turn, the
    // first one that has any winning; a node is also found by its own name.
    if (index < 0)
        return TPdfError::None;
    Tree* start = m_interpreter.m_this;
    if (!start || !start->IsKindOf(Node::ClassName))
        return TPdfError::None;
    for (Tree* node = start; node; node = node->Parent()) {
        TNodeList matches;
        PDF_TRY(node->FindChildren(name, false, false, uint64_t(index), all, matches));
        // The node's own name counts only if none of its children matched, and only for the plain
        // or first position; "a[1]" and "a[*]" do not mean the node itself.
        if (matches.IsEmpty() && node->Name() == name && index == 0 && !all)
            PDF_TRY(matches.Add(PdfRetain(node)));
        for (const auto& match : matches) {
            Value reference;
            PDF_TRY(reference.SetObject(match));
            PDF_TRY(values.Push(reference));
        }
        if (!matches.IsEmpty())
            return TPdfError::None;
    }
    return TPdfError::None;
}

TPdfError CReader::Continue(Scope& scope, ArgumentList* stack, Variable& value, std::string_view name, const char* rest)
{
    const auto noObject = [&] {
        // Works on a copy of the lexer, since the message needs the name after the dot and the
        // reader's own position must not move for it.
        Lexer next = m_lexer;
        PdfIgnore(next.Reset(rest, TMode::Path));
        return Fail(TPdfError::Unexpected, name.data(),
                    {Clip(name), " is not an object, so ", Clip(name), ".", Clip(next.Token()), " names nothing"});
    };
    Object* object = value.ObjectPtr();
    if (!object)
        return noObject();
    Value target;
    if (!value.Property().empty()) {
        // A property whose value is a node or the host or event object is gone on at that object: $.parent.x.
        PDF_TRY(object->GetProperty(value.Property(), target));
        // Only a reference to an object as such can be followed. A property that holds a text or a
        // number gives null here, and the message says that it is not an object.
        object =
            target.ValueType() == Value::TType::Reference && target.Property().empty() ? target.ObjectPtr() : nullptr;
    }
    if (!object || !IsSteppable(*object))
        return noObject();
    // The rest of the path may call a method or evaluate an index that drops the last other hold
    // on the object, so it is held until the step is done.
    const CPdfAutoReleasePtr<Object> keep = PdfRetain(object);
    PDF_TRY(m_lexer.Reset(rest, TMode::Path));
    return Step(scope, stack, object, true);
}

TPdfError CReader::Call(Scope& scope, ArgumentList* stack, std::string_view name, Object* object)
{
    PDF_TRY(m_lexer.Next());
    // Arguments get a stack of their own, so that their number can be told from its length alone.
    ArgumentList arguments;
    if (!m_lexer.Is(")")) {
        for (;;) {
            ArgumentList* values = stack ? &arguments : nullptr;
            const size_t before = arguments.Length();
            PDF_TRY(Expression(scope, values));
            if (values) {
                Value argument;
                // An argument such as a[*] can push several values; the last is kept and the
                // others are cut off, so it does not shift the arguments after it.
                PDF_TRY(arguments.Pop(argument));
                arguments.Truncate(before);
                PDF_TRY(arguments.Push(argument));
            }
            if (!m_lexer.Is(","))
                break;
            PDF_TRY(m_lexer.Next());
        }
    }
    PDF_TRY(Expect(")"));
    // The name is not looked up when the call is only read. A function's body may therefore call
    // one that is declared further down.
    if (!stack)
        return TPdfError::None;
    Value result;
    if (object) {
        const TPdfError error = object->Execute(name, arguments, result);
        if (Failed(error))
            return CallFailed(error, name, object, arguments.Length(), {});
    } else {
        // Retained because the body may declare a function of the same name, which replaces the
        // table's entry while the call is still running, and Takes is asked for afterwards.
        const CPdfAutoReleasePtr<Function> function = PdfRetain(m_interpreter.FindFunction(name));
        if (!function)
            return Fail(TPdfError::NotFound, name.data(), {"there is no function named ", Clip(name)});
        const TPdfError error = function->Call(&scope, arguments, result);
        if (Failed(error))
            return CallFailed(error, name, nullptr, arguments.Length(), function->Takes());
    }
    PDF_TRY(m_interpreter.CountStep());  // What the call took counts, a built-in's work included.
    return stack->Push(result);
}

Interpreter::Interpreter() = default;
Interpreter::~Interpreter() = default;

// A changed memory limit needs a new budget object. It is made before the limits are stored, so a
// failure to make it leaves the old limits in force.
TPdfError Interpreter::SetLimits(const TLimits& limits)
{
    if (m_budget && limits.memoryBytes != m_budget->LimitBytes()) {
        // Values made before keep the budget they charged, and give their bytes back to it.
        CPdfAutoReleasePtr<TextBudget> budget;
        PDF_TRY(PdfCreate(budget, limits.memoryBytes));
        m_budget = std::move(budget);
    }
    m_limits = limits;  // A budget not yet made is made with the new limit.
    return TPdfError::None;
}

TPdfError Interpreter::CountStep()
{
    // A stop from outside and a passed deadline both end as Canceled. The flag set below is what
    // lets WriteStopReason tell them apart. No number of steps is kept; each call just looks at
    // the stop signal and the clock.
    PDF_TRY(PdfCheckCancelled(m_limits.stop));
    m_outOfTime = std::chrono::steady_clock::now() >= m_deadline;
    return m_outOfTime ? TPdfError::Canceled : TPdfError::None;
}

TPdfError Interpreter::WriteStopReason(TPdfError error)
{
    // Emptied first, so after a success or an ordinary error no reason of an earlier run is left.
    m_stopReason.Clear();
    CPdfAsciiStringBuffer limit;
    if (error == TPdfError::NoMemory) {
        // Shown in units of 2 to the power of 20 bytes: a limit of 67108864 is written as 64 MB.
        PDF_TRY(limit.Set(CPdfNumberText(double(m_limits.memoryBytes) / (1 << 20), 0)));
        PDF_TRY(m_stopReason.Set("FormCalc ran out of memory: the limit is "));
        PDF_TRY(m_stopReason.Append(limit));
        return m_stopReason.Append(" MB");
    }
    if (error == TPdfError::Canceled && m_outOfTime) {
        PDF_TRY(m_stopReason.Set("FormCalc ran out of time"));
        if (m_fixedDeadline)
            return m_stopReason.Append(" (the event's time limit)");
        const int64_t milliseconds = m_limits.runTime.count();
        // Whole seconds are written as an integer, so 2000 becomes 2, while 1500 is divided as a
        // floating-point number to keep the half second.
        PDF_TRY(limit.Set(milliseconds % 1000 == 0 ? CPdfNumberText(milliseconds / 1000)
                                                   : CPdfNumberText(double(milliseconds) / 1000, 3)));
        PDF_TRY(m_stopReason.Append(": the limit is "));
        PDF_TRY(m_stopReason.Append(limit));
        return m_stopReason.Append(" s");
    }
    if (error == TPdfError::Canceled)
        return m_stopReason.Set("FormCalc was stopped");
    return TPdfError::None;
}

TPdfError Interpreter::SetLocaleSet(locale::LocaleSet* localeSet)
{
    // Built-ins take the locale set when they are registered, which happens in the first run. A
    // set given later does not reach the ones already made.
    m_localeSet = PdfRetain(localeSet);
    return TPdfError::None;
}

// Lends the pointer without a hold of its own. A caller that runs script code while using it must
// retain it, as CReader::Call does.
Function* Interpreter::FindFunction(std::string_view name) const
{
    const TFunctionEntry* entry = m_functions.Find(name);
    return entry ? entry->function.Ptr() : nullptr;
}

TPdfError Interpreter::RegisterFunction(std::string_view name, CPdfAutoReleasePtr<Function> function, const char* place)
{
    TFunctionEntry* entry = m_functions.Find(name);
    if (entry) {
        // A user function left by an earlier run, or read again from the same text, is replaced.
        if (entry->isBuiltIn || (entry->run == m_run && entry->place != place))
            return TPdfError::Unexpected;
        *entry = {std::move(function), false, m_run, place};
        return TPdfError::None;
    }
    CPdfAsciiStringBuffer key;
    PDF_TRY(key.Set(name));
    return m_functions.SetEx(std::move(key), {std::move(function), false, m_run, place});
}

TPdfError Interpreter::RegisterBuiltins()
{
    for (const auto family : {PdfArithmeticBuiltins, PdfStringBuiltins, PdfLogicalBuiltins, PdfDateBuiltins}) {
        for (const TBuiltinEntry& builtin : family()) {
            CPdfAutoReleasePtr<BuiltinFunction> function;
            PDF_TRY(PdfCreate(function, builtin, m_localeSet.Ptr()));
            CPdfAsciiStringBuffer key;
            PDF_TRY(key.Set(builtin.name));
            // A name found in two families is an error in the tables and is reported instead of
            // letting the later entry win.
            if (m_functions.Contains(builtin.name))
                return TPdfError::Unexpected;
            PDF_TRY(m_functions.SetEx(std::move(key), {std::move(function), true, 0, nullptr}));
        }
    }
    return TPdfError::None;
}

// Serves whole scripts and function bodies alike, each with its own lexer, reader and stack. The
// scope and the first line are what differ.
TPdfError Interpreter::Run(Scope& scope, std::string_view text, Value& result, size_t firstLine)
{
    result.Clear();
    if (m_functions.IsEmpty())
        PDF_TRY(RegisterBuiltins());
    Lexer lexer(text, firstLine);
    CReader reader(*this, lexer);
    ArgumentList stack;
    // The lambda gathers the early returns of PDF_TRY in one place, so that whatever fails while
    // reading passes through Explain once.
    const TPdfError error = [&] {
        // Loads the first token; the readers look at the current token and expect one to be there.
        PDF_TRY(lexer.Next());
        PDF_TRY(reader.List(scope, &stack));
        if (!lexer.AtEnd())
            return reader.Expected({"a statement"});  // A stray "endif", "then" or "do".
        return stack.Pop(result);
    }();
    return Failed(error) ? reader.Explain(error) : error;
}

TPdfError Interpreter::NoteError(TPdfError error, size_t line, std::string_view message)
{
    m_errorMessage.Clear();
    m_errorCode = error;
    m_errorRun = m_currentRun;
    // A message that could not be completed for lack of memory is dropped whole instead of being
    // shown in part.
    if (Failed(m_errorMessage.AppendFormatted("line %zu: ", line)) || Failed(m_errorMessage.Append(message)))
        m_errorMessage.Clear();
    return error;
}

TPdfError Interpreter::Evaluate(Tree* thisNode, std::string_view text, Value& result)
{
    // Keeps the outer node and run number, copied before they are overwritten below, and restores
    // them on every way out, because a script can lead to another evaluation on the same
    // interpreter. No return may be placed before m_runDepth is raised, since leaving always
    // lowers it.
    const CPdfScopeExit reset([&, outer = m_this, outerRun = m_currentRun] {
        m_this = outer;
        m_currentRun = outerRun;
        --m_runDepth;
    });
    m_this = thisNode;
    m_currentRun = ++m_run;
    m_outOfTime = false;
    // A run inside a run (FormCalc that a script of the host evaluates) ends no later than the one around it.
    const auto deadline = m_fixedDeadline ? *m_fixedDeadline : std::chrono::steady_clock::now() + m_limits.runTime;
    // The outermost run sets the deadline and an inner one can only bring it nearer. With 3
    // seconds left outside, an inner run with a limit of 10 still has to end within 3.
    m_deadline = m_runDepth++ == 0 ? deadline : std::min(deadline, m_deadline);
    if (!m_budget)
        PDF_TRY(PdfCreate(m_budget, m_limits.memoryBytes));
    TPdfError error = TPdfError::None;
    {
        // The budget applies to the inner block alone. The stop reason is written after it, so
        // that it does not have to be paid for from a budget the script may have used up.
        const TextBudgetScope budget(*m_budget);
        error = Run(m_global, text, result, 1);
        // Whatever was computed before the failure is not handed to the caller.
        if (Failed(error))
            result.Clear();
    }
    PdfIgnore(WriteStopReason(error));  // Without memory for the reason, the code still says it.
    if (Succeeded(error) || !HasNoted(error))
        m_errorMessage.Clear();  // Also a message of a run that this one ran and that failed on its own.
    return error;
}

TPdfError Interpreter::EvaluateBody(Scope* scope, std::string_view text, Value& result, size_t firstLine)
{
    const Scope* outer = scope;
    while (outer && outer->Parent())
        outer = outer->Parent();
    // The scope must lead up to this interpreter's own global scope. A null scope, or one that
    // belongs to another interpreter, is refused before anything is read.
    if (!scope || outer != &m_global)
        return TPdfError::InvalidArgument;
    return Run(*scope, text, result, firstLine);
}

}  // namespace xfa::fc
