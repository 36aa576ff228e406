#pragma once

// AES (FIPS-197) and its modes, none of which pads. An output has as many bytes as its input, and may be the input
// itself. A call that fails writes nothing.

#include "core/containers/vector.h"

#include <array>

constexpr size_t kAesBlockSize = 16;
using TAesBlock = std::array<uint8_t, kAesBlockSize>;

/// The failures are a key of the wrong size, a schedule without a key, and a broken block where whole ones are needed.
enum class TAesResult : int { Success = 0, Failure = 1 };

/// The key schedule for one direction.
struct TAesKey {
    /// Each word is a column, with its first byte the least significant.
    std::array<uint32_t, 60> roundKeys{};

    /// 16 times the number of rounds; 0 without a key.
    uint8_t size = 0;

    /// How much of the current key-stream block the byte-oriented modes have used.
    uint8_t position = 0;

    int Rounds() const { return size / kAesBlockSize; }
    bool IsSet() const { return size == 160 || size == 192 || size == 224; }
};

/// The size is 16, 24 or 32 bytes, or the same in bits.
TAesResult AesSetEncryptKey(const uint8_t* key, size_t size, TAesKey& schedule);
TAesResult AesSetDecryptKey(const uint8_t* key, size_t size, TAesKey& schedule);

TAesResult AesEncryptBlock(const uint8_t* input, uint8_t* output, const TAesKey& schedule);
TAesResult AesDecryptBlock(const uint8_t* input, uint8_t* output, const TAesKey& schedule);

/// Whole blocks. `iv` is left as the next call needs it to go on with the chain.
TAesResult AesEncryptEcb(TPdfBytes input, uint8_t* output, const TAesKey& schedule);
TAesResult AesDecryptEcb(TPdfBytes input, uint8_t* output, const TAesKey& schedule);
TAesResult AesEncryptCbc(TPdfBytes input, uint8_t* output, TAesBlock& iv, const TAesKey& schedule);
TAesResult AesDecryptCbc(TPdfBytes input, uint8_t* output, TAesBlock& iv, const TAesKey& schedule);

/// Any number of bytes, with an encryption schedule in both directions. `advance` steps the counter after each block.
TAesResult AesEncryptCfb(TPdfBytes input, uint8_t* output, TAesBlock& iv, TAesKey& schedule);
TAesResult AesDecryptCfb(TPdfBytes input, uint8_t* output, TAesBlock& iv, TAesKey& schedule);
TAesResult AesCryptOfb(TPdfBytes input, uint8_t* output, TAesBlock& iv, TAesKey& schedule);
TAesResult AesCryptCtr(TPdfBytes input, uint8_t* output, TAesBlock& counter, void (*advance)(TAesBlock&),
                       TAesKey& schedule);
