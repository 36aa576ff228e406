#include "xfa/formcalc/builtins.h"

namespace xfa::fc {

std::span<const TBuiltinEntry> PdfDateBuiltins()
{
    return {};
}

}  // namespace xfa::fc
