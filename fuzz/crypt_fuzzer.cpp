/*
 * Decrypts the same bytes whole and in pieces with RC4 and AES, and aborts when a whole run that
 * succeeds differs from the pieces.
 */
#include "decoder_fuzzing.h"

#include "filters/security/crypt_filters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    // Keys have 0 to 33 bytes, pieces 1 to 256; the first two input bytes choose them.
    const std::string key(input.Byte() % 34, 'k');
    const size_t pieceSize = 1 + input.Byte();
    for (const auto create : {CPdfRC4Filter::Create, CPdfAESDecryptFilter::Create}) {
        CPdfFilterPtr whole;
        CPdfFilterPtr pieces;
        if (Failed(create(AsBytes(key), {1, 0}, whole)) || Failed(create(AsBytes(key), {1, 0}, pieces)))
            continue;
        const TFilterResult expected = RunFilter(*whole, input.Rest());
        if (Succeeded(expected.error) && RunFilter(*pieces, input.Rest(), pieceSize) != expected)
            std::abort();
    }
    return 0;
}
