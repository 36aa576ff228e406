#pragma once

#include "support/filter_harness.h"

#include <cstdlib>

/// Takes the choices for a run off the front of the fuzzer's input.
class CFuzzInput {
public:
    CFuzzInput(const uint8_t* data, size_t size) : m_rest(AsText({data, size})) {}

    /// A number from 0 to 255.
    int Byte()
    {
        const int byte = m_rest.empty() ? 0 : uint8_t(m_rest[0]);
        m_rest.remove_prefix(!m_rest.empty());
        return byte;
    }

    bool Flag() { return Byte() & 1; }
    std::string_view Rest() const { return m_rest; }

private:
    std::string_view m_rest;
};

constexpr size_t kMaxFuzzOutput = 1 << 20;

/// Decodes the data whole and in pieces, and aborts when the two differ.
inline void DecodeBothWays(std::string_view name, const TDecodeParms& parameters, std::string_view data,
                           size_t pieceSize)
{
    const TFilterResult whole = RunFilter(*MakeFilter(name, parameters), data, SIZE_MAX, kMaxFuzzOutput);
    const TFilterResult pieces = RunFilter(*MakeFilter(name, parameters), data, pieceSize, kMaxFuzzOutput);
    const bool areComplete = std::max(whole.bytes.size(), pieces.bytes.size()) < kMaxFuzzOutput;
    if (areComplete && whole != pieces && (Succeeded(whole.error) || Succeeded(pieces.error)))
        std::abort();
}
