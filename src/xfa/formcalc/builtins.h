#pragma once

// The built-in functions of FormCalc, each a plain function in a table of its family. A built-in reads its arguments
// by index (a missing one is Unexpected, which is how most enforce their counts), makes its result null first and
// leaves it so when it returns early. The ones that format or parse keep the locale set that the interpreter had
// when it registered them.

#include "xfa/formcalc/interpreter.h"

#include <span>

namespace xfa::fc {

using TBuiltin = TPdfError (*)(const locale::LocaleSet* localeSet, const ArgumentList& arguments, Value& result);

struct TBuiltinEntry {
    std::string_view name;
    TBuiltin call;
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
