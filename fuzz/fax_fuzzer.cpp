/*
 * Decodes fax data under parameters taken from the front of the input, with output limited and the
 * result left unchecked.
 */
#include "decoder_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    // The nine bytes are taken in the order of the list. K becomes -1, 0 or 1, and Columns a
    // product from 0 to 65025.
    const TDecodeParms parameters = {{"K", input.Byte() % 3 - 1},
                                     {"Columns", input.Byte() * input.Byte()},
                                     {"Rows", input.Byte()},
                                     {"EndOfLine", input.Flag()},
                                     {"EncodedByteAlign", input.Flag()},
                                     {"EndOfBlock", input.Flag()},
                                     {"BlackIs1", input.Flag()},
                                     {"DamagedRowsBeforeError", input.Flag() ? INT32_MAX : 1}};
    RunFilter(*MakeFilter("CCITTFaxDecode", parameters), input.Rest(), SIZE_MAX, kMaxFuzzOutput);
    return 0;
}
