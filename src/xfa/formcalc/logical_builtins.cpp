/*
 * Implements the FormCalc functions that choose among or test their arguments, and hands them out
 * as a table of names and function pointers. The working functions clear the result first, so an
 * early return without an error leaves it cleared. Oneof and Within read their first argument
 * through Referenced, and its type decides whether the others are compared as numbers or as text.
 */
#include "core/numbers.h"
#include "xfa/formcalc/builtins.h"

#include <cmath>

namespace xfa::fc {

namespace {

using TType = Value::TType;

/// What the argument stands for: a reference read through to its value, which Oneof and Within decide by.
TPdfError Referenced(const ArgumentList& arguments, size_t index, Value& value)
{
    if (index >= arguments.Length())
        return TPdfError::Unexpected;
    return arguments[index].Resolve(value);
}

TPdfError Choose(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    PDF_TRY(RequireArguments(arguments, 2));
    const double n = arguments[0].Number();
    // Only 1 and above choose; NaN and the numbers between 0 and 1 choose nothing.
    if (!(n >= 1) || n > double(arguments.Length() - 1))
        return TPdfError::None;
    // The conversion truncates, and the choices start at argument 1, so the number serves directly
    // as the index. With three choices, 2.9 picks the second, while 3.5 is above 3 and has already
    // returned.
    return result.Set(arguments[size_t(n)]);
}

TPdfError Oneof(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    PDF_TRY(RequireArguments(arguments, 2));
    Value s;
    PDF_TRY(Referenced(arguments, 0, s));
    bool found = false;
    CPdfStringBuffer text;
    CPdfStringBuffer other;
    if (s.ValueType() == TType::String)
        PDF_TRY(s.Get(text));
    for (size_t i = 1; i < arguments.Length() && !found; ++i) {
        if (s.ValueType() == TType::Number) {
            // The type of the first argument rules: the candidate is read as a number here,
            // whatever its own type. A first argument that is neither number nor string matches
            // nothing and gives 0.
            found = arguments[i].Number() == s.Number();
        } else if (s.ValueType() == TType::String) {
            PDF_TRY(arguments.Get(i, other));
            found = text == other;
        }
    }
    return result.Set(found ? 1.0 : 0.0);
}

TPdfError Within(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    PDF_TRY(RequireArguments(arguments, 3));
    Value s;
    PDF_TRY(Referenced(arguments, 0, s));
    if (s.ValueType() == TType::Number) {
        const double x = s.Number();
        // Both bounds belong to the range. A NaN fails the comparisons and gives 0.
        return result.Set(arguments[1].Number() <= x && x <= arguments[2].Number() ? 1.0 : 0.0);
    }
    if (s.ValueType() != TType::String)
        return TPdfError::None;
    CPdfStringBuffer low;
    CPdfStringBuffer high;
    PDF_TRY(arguments.Get(1, low));
    PDF_TRY(arguments.Get(2, high));
    // Text is compared unit by unit, not by numeric value: "10" lies within "1" and "2" as text,
    // though the number 10 does not.
    return result.Set(low.View() <= s.Text() && s.Text() <= high.View() ? 1.0 : 0.0);
}

TPdfError Ref(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    PDF_TRY(RequireArguments(arguments, 1));
    // Passes the argument on without Referenced, unlike Oneof and Within.
    return result.Set(arguments[0]);
}

TPdfError NotImplemented(const locale::LocaleSet*, const ArgumentList&, Value&)
{
    return TPdfError::NotImplemented;
}

constexpr TBuiltinEntry kBuiltins[] = {
    {"Choose", Choose, 2},    {"Exists", NotImplemented},  {"HasValue", NotImplemented},
    {"Oneof", Oneof, 2},      {"Within", Within, 3},       {"Ref", Ref, 1},
    {"Uuid", NotImplemented}, {"WordNum", NotImplemented},
};

}  // namespace

std::span<const TBuiltinEntry> PdfLogicalBuiltins()
{
    return kBuiltins;
}

}  // namespace xfa::fc
