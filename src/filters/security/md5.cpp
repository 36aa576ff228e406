/*
 * Computes MD5 digests from input that may arrive in pieces of any size. Update gathers bytes in a
 * 64-byte block and has Compress mix each full one into four running words; Finish sends padding
 * and length down the same path, then writes the words out. Updates come first and Finish once,
 * last.
 */
#include "filters/security/md5.h"

#include "filters/security/little_endian.h"

#include <bit>

namespace {

/// The integer part of 2^32 |sin(i + 1)|.
constexpr uint32_t kSines[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

constexpr int kRotations[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

CPdfMd5::TDigest CPdfMd5::Of(std::initializer_list<TPdfBytes> pieces)
{
    CPdfMd5 md5;
    for (const TPdfBytes piece : pieces)
        md5.Update(piece);
    return md5.Finish();
}

void CPdfMd5::Update(TPdfBytes data)
{
    while (!data.empty()) {
        const size_t held = m_length % kBlockSize;
        const size_t count = std::min(data.size(), kBlockSize - held);
        std::copy_n(data.begin(), count, &m_block[held]);
        data = data.subspan(count);
        m_length += count;
        // The next held is then 0, so a full block never stays pending.
        if (held + count == kBlockSize)
            Compress();
    }
}

CPdfMd5::TDigest CPdfMd5::Finish()
{
    static constexpr uint8_t kPadding[kBlockSize] = {0x80};
    // Taken before the padding goes in, because Update counts that in m_length too.
    const auto bitCount = PdfLittleEndian<8>(8 * m_length);
    // Adds 1 to 64 bytes so that the 8 length bytes end a block: 3 bytes get 53 (3 + 53 + 8 = 64),
    // and 56 bytes get 64.
    Update({kPadding, kBlockSize - (m_length + bitCount.size()) % kBlockSize});
    Update(bitCount);

    TDigest digest;
    for (size_t i = 0; i < m_state.size(); ++i)
        std::ranges::copy(PdfLittleEndian<4>(m_state[i]), &digest[4 * i]);
    return digest;
}

void CPdfMd5::Compress()
{
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
#pragma GCC unroll 64
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        const uint32_t mixes[] = {(b & c) | (~b & d), (d & b) | (~d & c), b ^ c ^ d, c ^ (b | ~d)};
        // Reduced modulo 16 where it is used: step 16 gives 81, hence word 1 at byte 4.
        const int words[] = {step, 5 * step + 1, 3 * step + 5, 7 * step};
        const uint32_t sum = a + mixes[round] + kSines[step] + PdfLoadLittleEndian32(&m_block[words[round] % 16 * 4]);
        // Old d moves to a, old c to d and old b to c. b keeps its value, to which the next line
        // adds.
        a = std::exchange(d, std::exchange(c, b));
        b += std::rotl(sum, kRotations[round][step % 4]);
    }
    m_state = {m_state[0] + a, m_state[1] + b, m_state[2] + c, m_state[3] + d};
}
