#pragma once

// The built-in functions of FormCalc, each a plain function in a table of its family. A built-in reads its arguments
// by index (a missing one is Unexpected, which is how most enforce their counts), makes its result null first and
// leaves it so when it returns early. The ones that format or parse keep the locale set that the interpreter had
// when it registered them.

#include "xfa/formcalc/interpreter.h"

#include <span>

namespace xfa::fc {

inline constexpr uint8_t kAnyCount = UINT8_MAX;

using TBuiltin = TPdfError (*)(const locale::LocaleSet* localeSet, const ArgumentList& arguments, Value& result);

/// The counts of arguments that a built-in takes, for the message of a call that gives another count; the
/// built-ins check their counts themselves.
struct TBuiltinEntry {
    std::string_view name;
    TBuiltin call;
    uint8_t least = 0;
    uint8_t most = kAnyCount;
};

std::span<const TBuiltinEntry> PdfArithmeticBuiltins();
std::span<const TBuiltinEntry> PdfStringBuiltins();
std::span<const TBuiltinEntry> PdfLogicalBuiltins();
std::span<const TBuiltinEntry> PdfDateBuiltins();

/// Shared by the families: a count no smaller than the least, else Unexpected.
inline TPdfError RequireArguments(const ArgumentList& arguments, size_t least)
{
    return arguments.Length() < least ? TPdfError::Unexpected : TPdfError::None;
}

}  // namespace xfa::fc
