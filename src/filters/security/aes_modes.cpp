/*
 * Builds the modes of AES from the block cipher. ECB and CBC hand ForEachBlock a step for each
 * whole block, though CBC uses the processor's AES instructions where it can. CFB, OFB and CTR
 * make a key stream, take any number of bytes and note in schedule.position how much of its
 * current block is used. A stream may therefore come in pieces, as long as the same schedule and
 * the same vector or counter go with them.
 */
#include "filters/security/aes.h"

#if defined(__x86_64__)
#include <wmmintrin.h>
#endif

namespace {

/// Calls `step` with the input and the output of each block.
template <typename Step>
TAesResult ForEachBlock(TPdfBytes input, uint8_t* output, const TAesKey& schedule, Step step)
{
    // Checked before any step, so that a failure writes nothing; empty input succeeds even without
    // a key.
    if (input.size() % kAesBlockSize != 0 || (!input.empty() && !schedule.IsSet()))
        return TAesResult::Failure;
    for (size_t i = 0; i < input.size(); i += kAesBlockSize)
        step(&input[i], output + i);
    return TAesResult::Success;
}

/// The modes that encrypt `feedback` into a key stream. `keep` answers what replaces a used byte of it, given that
/// byte, the input byte and the output byte.
template <typename Keep>
TAesResult CryptWithFeedback(TPdfBytes input, uint8_t* output, TAesBlock& feedback, TAesKey& schedule, Keep keep)
{
    if (!schedule.IsSet())
        return TAesResult::Failure;
    for (const uint8_t byte : input) {
        // At position 0 `feedback` is the starting vector or a block wholly replaced by `keep`,
        // ready to be encrypted. After 21 bytes the position is 5: 5 bytes are already kept for
        // the next block, and 11 are unused key stream.
        if (schedule.position == 0)
            AesEncryptBlock(feedback.data(), feedback.data(), schedule);
        uint8_t& key = feedback[schedule.position];
        *output = byte ^ key;
        key = keep(key, byte, *output++);
        schedule.position = (schedule.position + 1) % kAesBlockSize;
    }
    return TAesResult::Success;
}

void Xor(uint8_t* block, const uint8_t* other)
{
    std::transform(block, block + kAesBlockSize, other, block, std::bit_xor<uint8_t>());
}

#if defined(__x86_64__)

bool CanUseProcessor(TPdfBytes input, const TAesKey& schedule)
{
    // The routines below check neither the size nor the key; what is refused here goes to
    // ForEachBlock, which reports the failure.
    return __builtin_cpu_supports("aes") && input.size() % kAesBlockSize == 0 && schedule.IsSet();
}

__m128i Load(const void* bytes)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(bytes));
}

void Store(__m128i block, void* bytes)
{
    _mm_storeu_si128(static_cast<__m128i*>(bytes), block);
}

__m128i RoundKey(const TAesKey& schedule, int round)
{
    return Load(&schedule.roundKeys[4 * round]);
}

// May run only after CanUseProcessor, as it is compiled for instructions that the processor might
// lack.
[[gnu::target("aes")]] TAesResult EncryptCbcOnProcessor(TPdfBytes input, uint8_t* output, TAesBlock& iv,
                                                        const TAesKey& schedule)
{
    const int rounds = schedule.Rounds();
    __m128i block = Load(iv.data());
    for (size_t i = 0; i < input.size(); i += kAesBlockSize) {
        block ^= Load(&input[i]) ^ RoundKey(schedule, 0);
        for (int round = 1; round < rounds; ++round)
            block = _mm_aesenc_si128(block, RoundKey(schedule, round));
        block = _mm_aesenclast_si128(block, RoundKey(schedule, rounds));
        Store(block, output + i);
    }
    Store(block, iv.data());
    return TAesResult::Success;
}

/// The blocks do not depend on each other's results, so the processor overlaps them.
[[gnu::target("aes")]] TAesResult DecryptCbcOnProcessor(TPdfBytes input, uint8_t* output, TAesBlock& iv,
                                                        const TAesKey& schedule)
{
    const int rounds = schedule.Rounds();
    __m128i previous = Load(iv.data());
    for (size_t i = 0; i < input.size(); i += kAesBlockSize) {
        // Kept aside because the store below overwrites it when the output is the input itself.
        const __m128i encrypted = Load(&input[i]);
        __m128i block = encrypted ^ RoundKey(schedule, 0);
#pragma GCC unroll 13
        // _mm_aesdec_si128 needs the middle round keys inversely mixed, as AesSetDecryptKey leaves
        // them.
        for (int round = 1; round < rounds; ++round)
            block = _mm_aesdec_si128(block, RoundKey(schedule, round));
        Store(_mm_aesdeclast_si128(block, RoundKey(schedule, rounds)) ^ previous, output + i);
        previous = encrypted;
    }
    Store(previous, iv.data());
    return TAesResult::Success;
}

#endif

}  // namespace

TAesResult AesEncryptEcb(TPdfBytes input, uint8_t* output, const TAesKey& schedule)
{
    return ForEachBlock(input, output, schedule,
                        [&](const uint8_t* from, uint8_t* to) { AesEncryptBlock(from, to, schedule); });
}

TAesResult AesDecryptEcb(TPdfBytes input, uint8_t* output, const TAesKey& schedule)
{
    // IsSet cannot tell a schedule for encryption from one for decryption, so the wrong kind gives
    // wrong bytes and Success.
    return ForEachBlock(input, output, schedule,
                        [&](const uint8_t* from, uint8_t* to) { AesDecryptBlock(from, to, schedule); });
}

TAesResult AesEncryptCbc(TPdfBytes input, uint8_t* output, TAesBlock& iv, const TAesKey& schedule)
{
#if defined(__x86_64__)
    if (CanUseProcessor(input, schedule))
        return EncryptCbcOnProcessor(input, output, iv, schedule);
#endif
    return ForEachBlock(input, output, schedule, [&](const uint8_t* from, uint8_t* to) {
        // The vector is the working block, so after the last step it already holds what the next
        // call chains from.
        Xor(iv.data(), from);
        AesEncryptBlock(iv.data(), iv.data(), schedule);
        std::ranges::copy(iv, to);
    });
}

TAesResult AesDecryptCbc(TPdfBytes input, uint8_t* output, TAesBlock& iv, const TAesKey& schedule)
{
#if defined(__x86_64__)
    if (CanUseProcessor(input, schedule))
        return DecryptCbcOnProcessor(input, output, iv, schedule);
#endif
    return ForEachBlock(input, output, schedule, [&](const uint8_t* from, uint8_t* to) {
        const TAesBlock previous = iv;
        // Must come before the decryption, which overwrites `from` when it is also `to`.
        std::copy_n(from, kAesBlockSize, iv.begin());
        AesDecryptBlock(from, to, schedule);
        Xor(to, previous.data());
    });
}

TAesResult AesEncryptCfb(TPdfBytes input, uint8_t* output, TAesBlock& iv, TAesKey& schedule)
{
    return CryptWithFeedback(input, output, iv, schedule, [](uint8_t, uint8_t, uint8_t out) { return out; });
}

TAesResult AesDecryptCfb(TPdfBytes input, uint8_t* output, TAesBlock& iv, TAesKey& schedule)
{
    return CryptWithFeedback(input, output, iv, schedule, [](uint8_t, uint8_t in, uint8_t) { return in; });
}

TAesResult AesCryptOfb(TPdfBytes input, uint8_t* output, TAesBlock& iv, TAesKey& schedule)
{
    // The key stream feeds itself, whatever the data, so one function serves both directions.
    return CryptWithFeedback(input, output, iv, schedule, [](uint8_t key, uint8_t, uint8_t) { return key; });
}

TAesResult AesCryptCtr(TPdfBytes input, uint8_t* output, TAesBlock& counter, void (*advance)(TAesBlock&),
                       TAesKey& schedule)
{
    if (!schedule.IsSet())
        return TAesResult::Failure;
    while (!input.empty()) {
        TAesBlock keyStream;
        // The counter steps only when a block is used up, so a call that begins inside one makes
        // the same key stream again. After 20 bytes the position is 4; the next call encrypts that
        // counter anew and skips 4 bytes.
        AesEncryptBlock(counter.data(), keyStream.data(), schedule);
        const size_t count = std::min(input.size(), kAesBlockSize - schedule.position);
        output = std::transform(input.begin(), input.begin() + count, &keyStream[schedule.position], output,
                                std::bit_xor<uint8_t>());
        input = input.subspan(count);
        schedule.position = (schedule.position + count) % kAesBlockSize;
        if (schedule.position == 0)
            advance(counter);
    }
    return TAesResult::Success;
}
