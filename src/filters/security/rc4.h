#pragma once

#include "core/containers/vector.h"

#include <array>

/// The RC4 stream cipher.
class CPdfRC4 {
public:
    /// The key has 1 to 256 bytes.
    explicit CPdfRC4(TPdfBytes key);

    /// Encrypts or decrypts in place, going on where the last call stopped.
    void Apply(std::span<uint8_t> data);

private:
    /// Bytes, held in words because processors swap those faster.
    std::array<uint32_t, 256> m_state;
    uint8_t m_i = 0;
    uint8_t m_j = 0;
};
