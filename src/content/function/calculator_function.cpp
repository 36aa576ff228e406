/*
 * Compiles a calculator program into a flat list of steps once, and runs that list for each
 * evaluation. The parser hands its tokens to a factory, which appends steps and turns nested
 * procedures into jumps whose targets are filled in when their keyword arrives. Compute puts the
 * inputs on a fresh stack, Run walks the steps, and what is left on the stack becomes the outputs.
 * A run changes only its own stack, never the steps.
 */
#include "content/function/calculator_function.h"

#include "core/parsing/parser.h"

namespace {

using TValue = TPdfCalculatorValue;
using enum TPdfCalculatorStep::TAction;

constexpr size_t kMaxNesting = 100;

/// Compiles the tokens of a program. A nested procedure is laid out where it stands, behind a jump that the "if" or
/// "ifelse" after it aims.
class CPdfExpressionFactory final : public CPdfParser::IDataHandler {
public:
    explicit CPdfExpressionFactory(CPdfVector<TPdfCalculatorStep>& steps) : m_steps(steps) {}

    bool IsComplete() const { return m_isComplete; }

    void OnInteger(CPdfParser& parser, int32_t value) override { parser.Check(Add({Push, TValue::Of(value)})); }
    void OnReal(CPdfParser& parser, double value) override { parser.Check(Add({Push, TValue::Of(value)})); }
    void OnBoolean(CPdfParser& parser, bool value) override { parser.Check(Add({Push, TValue::Of(value)})); }
    void OnExpressionOpen(CPdfParser& parser) override { parser.Check(Open()); }

    void OnKeyword(CPdfParser& parser, std::string_view keyword) override
    {
        if (keyword == "if" || keyword == "ifelse")
            parser.Check(AimJumps(keyword == "if" ? 1 : 2));
        else if (const TPdfCalculatorOperator run = PdfFindCalculatorOperator(keyword))
            parser.Check(Add({.action = Run, .run = run}));
        else
            parser.Stop(TPdfError::Unexpected);
    }

    void OnExpressionClose(CPdfParser& parser) override
    {
        if (m_open.IsEmpty())
            return parser.Stop(TPdfError::Unexpected);
        // pending[0] is the index of the earliest waiting jump, so cutting there removes the jumps
        // together with the bodies behind them.
        if (m_open.Last().pendingCount > 0)
            m_steps.Truncate(m_open.Last().pending[0]);  // Procedures that nothing took never run.
        m_open.RemoveLast();
        m_isComplete = m_open.IsEmpty();
        // Parsing ends at the brace that closes the program; what follows it is not read.
        if (m_isComplete)
            parser.Stop();
    }

private:
    /// An open procedure, with the jumps in front of the nested ones that wait for their keyword.
    struct TProcedure {
        // Indices into m_steps, not pointers, because the list may move as it grows.
        size_t pending[2];
        size_t pendingCount = 0;
    };

    TPdfError Add(const TPdfCalculatorStep& step)
    {
        // Refuses a step outside the outermost braces, and one between a nested procedure and its
        // "if" or "ifelse".
        return !m_open.IsEmpty() && m_open.Last().pendingCount == 0 ? m_steps.Add(step) : TPdfError::Unexpected;
    }

    TPdfError Open()
    {
        if (!m_open.IsEmpty()) {
            TProcedure& outer = m_open.Last();
            if (outer.pendingCount == std::size(outer.pending) || m_open.Size() == kMaxNesting)
                return TPdfError::Unexpected;
            outer.pending[outer.pendingCount++] = m_steps.Size();
            // The first procedure is skipped when the condition is false. The jump before a second
            // one is reached at the end of the first, and leads past the second.
            PDF_TRY(m_steps.Add({outer.pendingCount == 1 ? JumpUnless : Jump}));
        }
        return m_open.Add({});
    }

    TPdfError AimJumps(size_t branchCount)
    {
        // Setting the count back to 0 lets Add accept steps again.
        if (m_open.IsEmpty() || std::exchange(m_open.Last().pendingCount, 0) != branchCount)
            return TPdfError::Unexpected;
        const size_t* jumps = m_open.Last().pending;
        // For "{ 0 gt { 1 } { 2 } ifelse }" the jumps are steps 2 and 4, and the next step is 6.
        // Step 4 aims at 6, and step 2 at 5, the start of the second body.
        m_steps[jumps[branchCount - 1]].target = m_steps.Size();
        if (branchCount == 2)
            m_steps[jumps[0]].target = jumps[1] + 1;
        return TPdfError::None;
    }

    CPdfVector<TPdfCalculatorStep>& m_steps;
    CPdfVector<TProcedure> m_open;
    bool m_isComplete = false;
};

}  // namespace

TPdfError CPdfCalculatorFunction::Load(const CPdfDictionary&, CPdfByteVector data, CPdfFunctionLoader&)
{
    CPdfExpressionFactory factory(m_steps);
    CPdfParser parser(&factory);
    parser.Parse(data, true);
    PDF_TRY(parser.GetError());
    // Data that ends inside a procedure raises no parser error here, hence the check. The output
    // count comes from the Range alone, so a program without one is refused.
    return factory.IsComplete() && m_outputCount > 0 ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfCalculatorFunction::Compute(const double* inputs, double* outputs) const
{
    CPdfCalculatorStack stack;
    // The first input lies deepest. Inputs are Reals even when whole, so a program has to apply
    // cvi before it uses one as an Integer, as for idiv or index.
    for (const double input : std::span(inputs, InputCount()))
        PDF_TRY(stack.PushLiteral(TValue::Of(input)));
    PDF_TRY(Run(stack));
    if (stack.Values().size() != m_outputCount || std::ranges::any_of(stack.Values(), &TValue::IsBoolean))
        return TPdfError::Unexpected;
    std::ranges::transform(stack.Values(), outputs, &TValue::number);
    return TPdfError::None;
}

TPdfError CPdfCalculatorFunction::Run(CPdfCalculatorStack& stack) const
{
    for (size_t next = 0; next < m_steps.Size();) {
        // The index moves on before the step runs, so a jump that is not taken simply falls
        // through. A target equal to the size of the list ends the run.
        const TPdfCalculatorStep& step = m_steps[next++];
        if (step.action == Push) {
            PDF_TRY(stack.PushLiteral(step.literal));
        } else if (step.run) {
            PDF_TRY(step.run(stack));
        } else {
            // A plain Jump pops nothing and keeps this false, so it is always taken.
            TValue condition = TValue::Of(false);
            if (step.action == JumpUnless)
                PDF_TRY(stack.Pop(TValue::TKind::Boolean, condition));
            next = condition.number == 0 ? step.target : next;
        }
    }
    return TPdfError::None;
}
