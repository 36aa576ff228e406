/*
 * Implements the numeric functions of FormCalc and lists them in a table for the interpreter. Each
 * reads its arguments as doubles and writes one Value. Mod and Round answer null for a null
 * argument, so they clear the result first and return early.
 */
#include "core/numbers.h"
#include "xfa/formcalc/builtins.h"

#include <cmath>
#include <limits>

namespace xfa::fc {

namespace {

using TType = Value::TType;

// A missing argument is not null: an index past the end gives false.
bool IsNull(const ArgumentList& arguments, size_t index)
{
    return index < arguments.Length() && arguments[index].ValueType() == TType::Null;
}

TPdfError Abs(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    if (arguments.Length() != 1)
        return TPdfError::Unexpected;
    const double x = arguments[0].Number();
    // An argument that is not negative is passed on as the Value itself, not as the number read
    // from it.
    return x < 0 ? result.Set(-x) : result.Set(arguments[0]);
}

TPdfError Sum(const ArgumentList& arguments, double& sum)
{
    sum = 0;
    for (size_t i = 0; i < arguments.Length(); ++i)
        sum += arguments[i].Number();
    return TPdfError::None;
}

TPdfError Avg(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    double sum = 0;
    PDF_TRY(Sum(arguments, sum));
    return result.Set(sum / double(arguments.Length()));
}

TPdfError Sum(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    double sum = 0;
    PDF_TRY(Sum(arguments, sum));
    return result.Set(sum);
}

TPdfError Count(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    return result.Set(double(arguments.Length()));
}

TPdfError Ceil(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    double x = 0;
    PDF_TRY(arguments.GetNumber(0, x));
    return result.Set(std::ceil(x));
}

TPdfError Floor(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    double x = 0;
    PDF_TRY(arguments.GetNumber(0, x));
    return result.Set(std::floor(x));
}

/// Max and Min start from the first argument that is a number, so that the answer is always one of them; without
/// one they answer the limits of a 32-bit integer.
template <bool kIsMax>
TPdfError Extreme(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    // NaN marks that no number has been seen yet. Once a number is held, a later NaN fails the
    // comparison and is ignored, so Max of NaN, 3 and 5 is 5.
    double extreme = std::numeric_limits<double>::quiet_NaN();
    for (size_t i = 0; i < arguments.Length(); ++i) {
        const double x = arguments[i].Number();
        if (std::isnan(extreme) || (kIsMax ? x > extreme : x < extreme))
            extreme = x;
    }
    if (std::isnan(extreme))
        extreme = kIsMax ? -2147483648.0 : 2147483647.0;
    return result.Set(extreme);
}

TPdfError Mod(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    double a = 0;
    double b = 0;
    PDF_TRY(arguments.GetNumber(0, a));
    PDF_TRY(arguments.GetNumber(1, b));
    // The null test comes before the zero test, so a null divisor that reads as 0 gives a null
    // result and not an error. The remainder takes the sign of the dividend: for -7 and 3 the
    // quotient truncates to -2, leaving -1.
    if (IsNull(arguments, 0) || IsNull(arguments, 1))
        return TPdfError::None;
    if (b == 0)
        return TPdfError::Unexpected;
    // The quotient is truncated in doubles, so that values beyond 32 bits keep their remainder.
    return result.Set(a - std::trunc(a / b) * b);
}

TPdfError Round(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    double x = 0;
    PDF_TRY(arguments.GetNumber(0, x));
    if (arguments.Length() == 1) {
        if (IsNull(arguments, 0))
            return TPdfError::None;
        return result.Set(std::round(x));
    }
    if (IsNull(arguments, 1))
        return TPdfError::None;
    double n = 0;
    PDF_TRY(arguments.GetNumber(1, n));
    // Half away from zero, in doubles: Round(2.5) is 3, Round(-2.5) is -3.
    const double scale = std::pow(10.0, std::trunc(n));
    // Round(123.456, 2) scales to 12345.6, rounds to 12346 and gives 123.46; a negative count
    // rounds left of the point.
    const double rounded = std::round(x * scale) / scale;
    // An extreme digit count makes the scale infinite or zero and the quotient not finite; x is
    // then returned unrounded.
    return result.Set(std::isfinite(rounded) ? rounded : x);
}

// Sum names two overloads, and the type of the call member picks the one with the signature of a
// built-in.
constexpr TBuiltinEntry kBuiltins[] = {
    {"Abs", Abs, 1, 1},  {"Avg", Avg},           {"Ceil", Ceil, 1},       {"Count", Count},
    {"Floor", Floor, 1}, {"Max", Extreme<true>}, {"Min", Extreme<false>}, {"Mod", Mod, 2},
    {"Round", Round, 1}, {"Sum", Sum},
};

}  // namespace

std::span<const TBuiltinEntry> PdfArithmeticBuiltins()
{
    return kBuiltins;
}

}  // namespace xfa::fc
