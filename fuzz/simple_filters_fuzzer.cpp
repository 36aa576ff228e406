/*
 * Decodes the input with each of three filters, without parameters, in pieces of at least one
 * byte.
 */
#include "decoder_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    const size_t pieceSize = 1 + input.Byte();
    for (const char* name : {"ASCII85Decode", "ASCIIHexDecode", "RunLengthDecode"})
        DecodeBothWays(name, {}, input.Rest(), pieceSize);
    return 0;
}
