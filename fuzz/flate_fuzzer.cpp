/*
 * Runs the Flate decoder on valid compressed data with a predictor, then on raw input without one.
 */
#include "decoder_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    // The shift comes after the remainder, so a byte of 7 gives 4 bits; the possible depths are 1,
    // 2, 4, 8 and 16.
    const TDecodeParms parameters = {{"Predictor", input.Flag() ? 2 : 15},
                                     {"Colors", 1 + input.Byte() % 10},
                                     {"BitsPerComponent", 1 << input.Byte() % 5},
                                     {"Columns", 1 + input.Byte()}};
    const size_t pieceSize = 1 + input.Byte();
    // Once as rows for the predictor, and once as compressed data.
    DecodeBothWays("FlateDecode", parameters, Deflated(input.Rest()), pieceSize);
    RunFilter(*MakeFilter("FlateDecode"), input.Rest(), pieceSize, kMaxFuzzOutput);
    return 0;
}
