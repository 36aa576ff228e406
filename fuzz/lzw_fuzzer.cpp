/*
 * Decodes the input with LZWDecode, drawing EarlyChange and a piece size of at least 1 from the
 * input itself.
 */
#include "decoder_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    const TDecodeParms parameters = {{"EarlyChange", int(input.Flag())}};
    const size_t pieceSize = 1 + input.Byte();
    DecodeBothWays("LZWDecode", parameters, input.Rest(), pieceSize);
    return 0;
}
