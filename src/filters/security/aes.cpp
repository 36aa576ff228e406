/*
 * Expands AES keys and crypts single blocks. The substitution box and the tables that join it with
 * the column mixing are worked out at compile time, once for each direction, and CryptBlock runs
 * the same rounds over either set. A schedule has to be set before a block is crypted, and by the
 * function for the same direction, since decryption needs the round keys in reverse order and
 * partly mixed.
 */
#include "filters/security/aes.h"

#include "filters/security/little_endian.h"

#include <bit>

namespace {

using TSubstitution = std::array<uint8_t, 256>;

/// The product in the field of 256 elements.
constexpr uint8_t Multiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    // Adds up `a`, doubled once per bit of `b`, where that bit is set. A bit lost in doubling
    // comes back as 0x1B, so 0x80 times 2 is 0x1B.
    for (; b != 0; b >>= 1, a = uint8_t(a << 1 ^ (a & 0x80 ? 0x1B : 0)))
        product ^= b & 1 ? a : 0;
    return product;
}

constexpr TSubstitution MakeSubstitution()
{
    constexpr uint8_t kGenerator = 0x03;
    constexpr uint8_t kInverseOfGenerator = 0xF6;
    constexpr uint8_t kAffineConstant = 0x63;
    TSubstitution box{kAffineConstant};
    uint8_t value = 1;
    uint8_t inverse = 1;
    // Powers of 3 pass through every element but 0, and `inverse` keeps pace with its own powers,
    // so the two always multiply to 1. Zero has no inverse and keeps the bare constant; 1 becomes
    // 0x63 ^ 0x1F = 0x7C.
    do {
        box[value] = kAffineConstant;
        for (int bits = 0; bits <= 4; ++bits)
            box[value] ^= std::rotl(inverse, bits);
        value = Multiply(value, kGenerator);
        inverse = Multiply(inverse, kInverseOfGenerator);
    } while (value != 1);
    return box;
}

constexpr TSubstitution Inverted(const TSubstitution& box)
{
    TSubstitution inverse{};
    for (size_t i = 0; i < box.size(); ++i)
        inverse[box[i]] = uint8_t(i);
    return inverse;
}

/// One direction of the cipher.
struct TDirection {
    // `mixColumn` is what a byte in row 0 adds to the four rows of its column. A byte in a lower
    // row adds the same products moved down by its row, hence the rotation.
    constexpr TDirection(const TSubstitution& substitution, std::array<uint8_t, 4> mixColumn, int shift)
        : box(substitution), rowShift(shift)
    {
        for (size_t i = 0; i < box.size(); ++i) {
            uint32_t column = 0;
            for (int row = 0; row < 4; ++row)
                column |= uint32_t(Multiply(box[i], mixColumn[row])) << 8 * row;
            for (int row = 0; row < 4; ++row)
                mixed[row][i] = std::rotl(column, 8 * row);
        }
    }

    TSubstitution box;
    int rowShift;

    /// What a byte in each row adds to its column, once substituted and mixed.
    uint32_t mixed[4][256]{};
};

constexpr TDirection kForward(MakeSubstitution(), {2, 1, 1, 3}, 1);
constexpr TDirection kBackward(Inverted(kForward.box), {14, 9, 13, 11}, 3);

constexpr uint8_t ByteOf(uint32_t column, int row)
{
    return uint8_t(column >> 8 * row);
}

uint32_t SubstituteWord(uint32_t word)
{
    uint32_t result = 0;
    for (int row = 0; row < 4; ++row)
        result |= uint32_t(kForward.box[ByteOf(word, row)]) << 8 * row;
    return result;
}

uint32_t InverseMixColumn(uint32_t column)
{
    uint32_t result = 0;
    // The backward tables undo the substitution before they mix, so substituting first leaves the
    // mixing alone.
    for (int row = 0; row < 4; ++row)
        result ^= kBackward.mixed[row][kForward.box[ByteOf(column, row)]];
    return result;
}

template <const TDirection& Direction>
TAesResult CryptBlock(const uint8_t* input, uint8_t* output, const TAesKey& schedule)
{
    if (!schedule.IsSet())
        return TAesResult::Failure;
    const uint32_t* key = schedule.roundKeys.data();
    // The whole input is read before any output is written, which lets both be the same block.
    std::array<uint32_t, 4> state;
    for (int column = 0; column < 4; ++column)
        state[column] = PdfLoadLittleEndian32(input + 4 * column) ^ *key++;
    const auto shifted = [&](int row, int column) {
        return ByteOf(state[(column + row * Direction.rowShift) % 4], row);
    };

    for (int round = 1; round < schedule.Rounds(); ++round) {
        std::array<uint32_t, 4> next;
#pragma GCC unroll 4
        for (int column = 0; column < 4; ++column) {
            next[column] = Direction.mixed[0][shifted(0, column)] ^ Direction.mixed[1][shifted(1, column)] ^
                           Direction.mixed[2][shifted(2, column)] ^ Direction.mixed[3][shifted(3, column)] ^ *key++;
        }
        state = next;
    }
    // The last round does not mix the columns, so it uses the plain box.
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row)
            *output++ = Direction.box[shifted(row, column)] ^ ByteOf(key[column], row);
    }
    return TAesResult::Success;
}

}  // namespace

TAesResult AesSetEncryptKey(const uint8_t* key, size_t size, TAesKey& schedule)
{
    const size_t bytes = size >= 128 && size % 8 == 0 ? size / 8 : size;
    if (bytes != 16 && bytes != 24 && bytes != 32)
        return TAesResult::Failure;
    const size_t keyWords = bytes / 4;
    // This gives 10, 12 or 14 rounds; the longest key fills 4 * 15 = 60 words, the whole array.
    const size_t rounds = keyWords + 6;
    auto& words = schedule.roundKeys;
    for (size_t i = 0; i < keyWords; ++i)
        words[i] = PdfLoadLittleEndian32(key + 4 * i);

    uint8_t roundConstant = 1;
    for (size_t i = keyWords; i < 4 * (rounds + 1); ++i) {
        uint32_t word = words[i - 1];
        // The first byte is the lowest, so rotating right moves it to the end, and the round
        // constant meets the new first byte.
        if (i % keyWords == 0)
            word = SubstituteWord(std::rotr(word, 8)) ^ std::exchange(roundConstant, Multiply(roundConstant, 2));
        else if (keyWords == 8 && i % keyWords == 4)
            word = SubstituteWord(word);
        words[i] = words[i - keyWords] ^ word;
    }
    schedule.size = uint8_t(kAesBlockSize * rounds);
    schedule.position = 0;
    return TAesResult::Success;
}

TAesResult AesSetDecryptKey(const uint8_t* key, size_t size, TAesKey& schedule)
{
    if (AesSetEncryptKey(key, size, schedule) != TAesResult::Success)
        return TAesResult::Failure;
    uint32_t* const first = schedule.roundKeys.data();
    uint32_t* const last = first + 4 * schedule.Rounds();
    for (uint32_t *low = first, *high = last; low < high; low += 4, high -= 4)
        std::swap_ranges(low, low + 4, high);
    // CryptBlock mixes the state before it adds a round key, so the keys must be mixed too, except
    // the first and the last, which meet no mixing.
    std::transform(first + 4, last, first + 4, InverseMixColumn);
    return TAesResult::Success;
}

TAesResult AesEncryptBlock(const uint8_t* input, uint8_t* output, const TAesKey& schedule)
{
    return CryptBlock<kForward>(input, output, schedule);
}

TAesResult AesDecryptBlock(const uint8_t* input, uint8_t* output, const TAesKey& schedule)
{
    return CryptBlock<kBackward>(input, output, schedule);
}
