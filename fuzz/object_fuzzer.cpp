// The tokenizer must not depend on how its input is cut, and whatever loads must survive being written and read again.

#include "support/syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view source = AsText({data, size});
    if (TokenTrace(source) != TokenTrace(source, {1, 1 + size % 7, 1, 1 + size % 31}))
        std::abort();

    CPdfObjectPtr object, copy;
    if (Succeeded(TryParseObject(source, object)) && Failed(TryParseObject(Formatted(object), copy)))
        std::abort();
    return 0;
}
