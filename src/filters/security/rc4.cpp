/*
 * Shuffles a table of 256 bytes by the key, then draws from it the bytes to XOR with the data, so
 * encrypting and decrypting are the same call.
 */
#include "filters/security/rc4.h"

#include <numeric>

CPdfRC4::CPdfRC4(TPdfBytes key)
{
    std::iota(m_state.begin(), m_state.end(), 0);
    uint8_t j = 0;
    size_t position = 0;
    for (uint32_t& entry : m_state) {
        j = uint8_t(j + entry + key[position]);
        std::swap(entry, m_state[j]);
        // The key repeats: with 5 bytes the positions run 0 to 4 and then 0 again.
        position = position + 1 == key.size() ? 0 : position + 1;
    }
}

void CPdfRC4::Apply(std::span<uint8_t> data)
{
    uint8_t i = m_i;
    uint8_t j = m_j;
    for (uint8_t& byte : data) {
        const uint32_t first = m_state[++i];
        j = uint8_t(j + first);
        const uint32_t second = std::exchange(m_state[j], first);
        m_state[i] = second;
        byte ^= uint8_t(m_state[uint8_t(first + second)]);
    }
    m_i = i;
    m_j = j;
}
