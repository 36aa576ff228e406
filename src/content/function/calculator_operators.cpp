/*
 * Implements the operators of calculator programs and finds them by name. Templates cover the
 * families that differ only in a function, and the table at the end binds each name to an instance
 * or to a handwritten operator. Every operator pops its operands from the stack it is given, the
 * right one first, checks their kinds and pushes its results. Operators keep no state of their
 * own. After an error the operands already popped are gone, so a run cannot go on from there.
 */
#include "content/function/calculator_stack.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

using CStack = CPdfCalculatorStack;
using TValue = TPdfCalculatorValue;
using enum TValue::TKind;

/// Single-precision pi, as in CPdfMatrix::Rotation.
constexpr double kRadiansPerDegree = double(std::numbers::pi_v<float>) / 180;

/// Integers wrap around at 32 bits.
TValue Wrapped(int64_t value)
{
    // The detour through uint32_t keeps the low 32 bits: 2147483647 + 1 becomes -2147483648.
    return TValue::Of(int32_t(uint32_t(value)));
}

/// The kind of the result is that of the function.
template <auto Function>
TPdfError OfOneNumber(CStack& stack)
{
    // The return type of Function selects the overload of Of: int32_t makes an Integer, double a
    // Real. On a full stack of 100 entries this fails with StackOverflow, as 99 remain after the
    // pop and a result may not become the hundredth.
    TValue a;
    PDF_TRY(stack.PopNumber(a));
    return stack.PushResult(TValue::Of(Function(a.number)));
}

/// A function of one number that keeps an Integer an Integer.
template <auto Function>
TPdfError KeepingKind(CStack& stack)
{
    TValue a;
    PDF_TRY(stack.PopNumber(a));
    // A double holds the result for an Integer exactly, but it may leave the 32-bit range: abs of
    // -2147483648 wraps back to -2147483648.
    const double result = Function(a.number);
    return stack.PushResult(a.IsInteger() ? Wrapped(int64_t(result)) : TValue::Of(result));
}

template <auto Function, auto IsDefined = [](double, double) { return true; }>
TPdfError OfTwoNumbers(CStack& stack)
{
    TValue a, b;
    // The top entry is the right operand: "7 2 div" pops 2, then 7, and pushes 3.5.
    PDF_TRY(stack.PopNumber(b));
    PDF_TRY(stack.PopNumber(a));
    if (!IsDefined(a.number, b.number))
        return TPdfError::InvalidArgument;
    return stack.PushResult(TValue::Of(Function(a.number, b.number)));
}

TPdfError PopTwo(CStack& stack, TValue& a, TValue& b)
{
    PDF_TRY(stack.Pop(b));
    return stack.Pop(a);
}

TPdfError PopTwoIntegers(CStack& stack, int64_t& a, int64_t& b)
{
    TValue first, second;
    PDF_TRY(stack.Pop(Integer, second));
    PDF_TRY(stack.Pop(Integer, first));
    a = int64_t(first.number);
    b = int64_t(second.number);
    return TPdfError::None;
}

template <typename Operation>
TPdfError Arithmetic(CStack& stack)
{
    TValue a, b;
    PDF_TRY(PopTwo(stack, a, b));
    if (a.IsBoolean() || b.IsBoolean())
        return TPdfError::InvalidArgument;
    // Two Integers are computed in 64 bits, where no sum, difference or product of 32-bit values
    // overflows, and are wrapped afterwards: 65536 times 65536 gives 0. One Real operand makes the
    // result a Real.
    if (a.IsInteger() && b.IsInteger())
        return stack.PushResult(Wrapped(Operation()(int64_t(a.number), int64_t(b.number))));
    return stack.PushResult(TValue::Of(Operation()(a.number, b.number)));
}

template <typename Operation>
TPdfError IntegerDivision(CStack& stack)
{
    int64_t a = 0, b = 0;
    PDF_TRY(PopTwoIntegers(stack, a, b));
    // In 64 bits, -2147483648 divided by -1 is defined; it wraps back to -2147483648. The
    // remainder takes the sign of the dividend: "-5 3 mod" gives -2.
    return b == 0 ? TPdfError::InvalidArgument : stack.PushResult(Wrapped(Operation()(a, b)));
}

template <typename Operation>
TPdfError Bitwise(CStack& stack)
{
    TValue a, b;
    PDF_TRY(PopTwo(stack, a, b));
    // Two Booleans or two Integers, never a mixture. On 0 and 1 the bit operations stay within 0
    // and 1, so the result is still a valid Boolean.
    if (a.kind != b.kind || a.kind == Real)
        return TPdfError::InvalidArgument;
    return stack.PushResult({a.kind, double(Operation()(int32_t(a.number), int32_t(b.number)))});
}

TPdfError Not(CStack& stack)
{
    TValue a;
    PDF_TRY(stack.Pop(a));
    if (a.kind == Real)
        return TPdfError::InvalidArgument;
    // A Boolean is negated logically, as ~1 would be -2. An Integer has its bits flipped: 52
    // becomes -53.
    return stack.PushResult(a.IsBoolean() ? TValue::Of(a.number == 0) : TValue::Of(~int32_t(a.number)));
}

TPdfError Bitshift(CStack& stack)
{
    int64_t value = 0, shift = 0;
    PDF_TRY(PopTwoIntegers(stack, value, shift));
    // A negative count shifts right: "142 -3 bitshift" gives 17. The remainder keeps the count
    // within what C++ defines for a shift, and bits moved past the 32nd are dropped by Wrapped.
    return stack.PushResult(Wrapped(shift >= 0 ? value << shift % 32 : value >> -shift % 32));
}

template <bool IsEqual>
TPdfError Equality(CStack& stack)
{
    TValue a, b;
    PDF_TRY(PopTwo(stack, a, b));
    // The Integer 1 equals the Real 1.0, but not the Boolean true, although both are stored as 1.
    return stack.PushResult(TValue::Of((a.IsBoolean() == b.IsBoolean() && a.number == b.number) == IsEqual));
}

TPdfError Pop(CStack& stack)
{
    TValue dropped;
    return stack.Pop(dropped);
}

TPdfError Exch(CStack& stack)
{
    TValue a, b;
    PDF_TRY(PopTwo(stack, a, b));
    PDF_TRY(stack.PushResult(b));
    return stack.PushResult(a);
}

TPdfError Dup(CStack& stack)
{
    return stack.Values().empty() ? TPdfError::StackUndeflow : stack.PushResult(stack.Values().back());
}

/// Pops a count, and gives that many entries from the top, and `more`.
TPdfError PopGroup(CStack& stack, size_t more, std::span<TValue>& group)
{
    TValue count;
    PDF_TRY(stack.Pop(Integer, count));
    if (count.number < 0)
        return TPdfError::InvalidArgument;
    // The count itself is already off the stack here, so it is not among the entries compared. It
    // is not negative either, which makes the conversion to size_t sound.
    if (size_t(count.number) + more > stack.Values().size())
        return TPdfError::StackUndeflow;
    group = stack.Values().last(size_t(count.number) + more);
    return TPdfError::None;
}

TPdfError Copy(CStack& stack)
{
    std::span<TValue> group;
    PDF_TRY(PopGroup(stack, 0, group));
    // The group is a view into the fixed array of the stack. The pushes land above it, so they
    // neither move nor change what is still to be copied.
    for (const TValue value : group)
        PDF_TRY(stack.PushResult(value));
    return TPdfError::None;
}

TPdfError Index(CStack& stack)
{
    std::span<TValue> group;
    PDF_TRY(PopGroup(stack, 1, group));
    // The extra entry makes 0 mean the top: with a, b, c on the stack, "2 index" takes a group of
    // three and pushes a.
    return stack.PushResult(group.front());
}

TPdfError Roll(CStack& stack)
{
    TValue places;
    std::span<TValue> group;
    PDF_TRY(stack.Pop(Integer, places));
    PDF_TRY(PopGroup(stack, 0, group));
    // The double remainder brings any number of places into 0 to count - 1. For a, b, c, one place
    // gives c, a, b; -1 becomes 2 and gives b, c, a. An empty group is skipped, as it would divide
    // by zero.
    if (const int64_t count = std::ssize(group); count > 0)
        std::rotate(group.begin(), group.end() - (int64_t(places.number) % count + count) % count, group.end());
    return TPdfError::None;
}

int32_t ToInteger(double value)
{
    // Casting a double outside the range of int32_t is undefined in C++, so such values become
    // INT32_MIN. So does NaN, which fails both comparisons. Others lose their fraction: -3.7
    // becomes -3.
    return value >= -0x1p31 && value < 0x1p31 ? int32_t(value) : INT32_MIN;
}

double Angle(double numerator, double denominator)
{
    const double degrees = std::atan2(numerator, denominator) / kRadiansPerDegree;
    // atan2 gives negative angles for the lower half plane; these move up a turn, so "-1 0 atan"
    // gives about 270, not -90.
    return degrees < 0 ? degrees + 360 : degrees;
}

// clang-format off
constexpr struct TEntry {
    // Entries must stay sorted by name for the binary search; the assertion below stops the build
    // otherwise.
    std::string_view name;
    TPdfCalculatorOperator run;
} kOperators[] = {
    {"abs", KeepingKind<[](double x) { return std::abs(x); }>},
    {"add", Arithmetic<std::plus<>>},
    {"and", Bitwise<std::bit_and<>>},
    {"atan", OfTwoNumbers<Angle, [](double y, double x) { return y != 0 || x != 0; }>},
    {"bitshift", Bitshift},
    {"ceiling", KeepingKind<[](double x) { return std::ceil(x); }>},
    {"copy", Copy},
    {"cos", OfOneNumber<[](double x) { return std::cos(x * kRadiansPerDegree); }>},
    {"cvi", OfOneNumber<ToInteger>},
    {"cvr", OfOneNumber<[](double x) { return x; }>},
    {"div", OfTwoNumbers<std::divides{}, [](double, double divisor) { return divisor != 0; }>},
    {"dup", Dup},
    {"eq", Equality<true>},
    {"exch", Exch},
    {"exp", OfTwoNumbers<[](double base, double exponent) { return std::pow(base, exponent); }>},
    {"floor", KeepingKind<[](double x) { return std::floor(x); }>},
    {"ge", OfTwoNumbers<std::greater_equal{}>},
    {"gt", OfTwoNumbers<std::greater{}>},
    {"idiv", IntegerDivision<std::divides<>>},
    {"index", Index},
    {"le", OfTwoNumbers<std::less_equal{}>},
    {"ln", OfOneNumber<[](double x) { return std::log(x); }>},
    {"log", OfOneNumber<[](double x) { return std::log10(x); }>},
    {"lt", OfTwoNumbers<std::less{}>},
    {"mod", IntegerDivision<std::modulus<>>},
    {"mul", Arithmetic<std::multiplies<>>},
    {"ne", Equality<false>},
    {"neg", KeepingKind<std::negate{}>},
    {"not", Not},
    {"or", Bitwise<std::bit_or<>>},
    {"pop", Pop},
    {"roll", Roll},
    {"round", KeepingKind<[](double x) { return std::floor(x + 0.5); }>},
    {"sin", OfOneNumber<[](double x) { return std::sin(x * kRadiansPerDegree); }>},
    {"sqrt", OfOneNumber<[](double x) { return std::sqrt(x); }>},
    {"sub", Arithmetic<std::minus<>>},
    {"truncate", KeepingKind<[](double x) { return std::trunc(x); }>},
    {"xor", Bitwise<std::bit_xor<>>},
};
// clang-format on

static_assert(std::ranges::is_sorted(kOperators, {}, &TEntry::name));

}  // namespace

TPdfCalculatorOperator PdfFindCalculatorOperator(std::string_view name)
{
    // The search gives the first name not less than the wanted one, which may be another: "foo"
    // lands on "ge". Hence the comparison, after the check for the end.
    const TEntry* found = std::ranges::lower_bound(kOperators, name, {}, &TEntry::name);
    return found != std::end(kOperators) && found->name == name ? found->run : nullptr;
}
