#pragma once

#include "core/containers/vector.h"

#include <array>

/// The MD5 digest of RFC 1321.
class CPdfMd5 {
public:
    using TDigest = std::array<uint8_t, 16>;

    /// The digest of the pieces one after the other.
    static TDigest Of(std::initializer_list<TPdfBytes> pieces);

    void Update(TPdfBytes data);

    /// Ends the use of the object.
    TDigest Finish();

private:
    static constexpr size_t kBlockSize = 64;

    void Compress();

    std::array<uint32_t, 4> m_state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    std::array<uint8_t, kBlockSize> m_block{};
    uint64_t m_length = 0;
};
