#include "filters/fax_coding.h"

#include <array>
#include <bit>

namespace {

// The codes for the runs 0 to 63, then the make-up codes for 64 to 1728 in steps of 64.
constexpr std::string_view kWhiteCodes =
    "00110101 000111 0111 1000 1011 1100 1110 1111 10011 10100 00111 01000 001000 000011 110100 110101 "
    "101010 101011 0100111 0001100 0001000 0010111 0000011 0000100 0101000 0101011 0010011 0100100 0011000 "
    "00000010 00000011 00011010 00011011 00010010 00010011 00010100 00010101 00010110 00010111 00101000 "
    "00101001 00101010 00101011 00101100 00101101 00000100 00000101 00001010 00001011 01010010 01010011 "
    "01010100 01010101 00100100 00100101 01011000 01011001 01011010 01011011 01001010 01001011 00110010 "
    "00110011 00110100 "
    "11011 10010 010111 0110111 00110110 00110111 01100100 01100101 01101000 01100111 011001100 011001101 "
    "011010010 011010011 011010100 011010101 011010110 011010111 011011000 011011001 011011010 011011011 "
    "010011000 010011001 010011010 011000 010011011 ";

constexpr std::string_view kBlackCodes =
    "0000110111 010 11 10 011 0011 0010 00011 000101 000100 0000100 0000101 0000111 00000100 00000111 "
    "000011000 0000010111 0000011000 0000001000 00001100111 00001101000 00001101100 00000110111 00000101000 "
    "00000010111 00000011000 000011001010 000011001011 000011001100 000011001101 000001101000 000001101001 "
    "000001101010 000001101011 000011010010 000011010011 000011010100 000011010101 000011010110 000011010111 "
    "000001101100 000001101101 000011011010 000011011011 000001010100 000001010101 000001010110 000001010111 "
    "000001100100 000001100101 000001010010 000001010011 000000100100 000000110111 000000111000 000000100111 "
    "000000101000 000001011000 000001011001 000000101011 000000101100 000001011010 000001100110 000001100111 "
    "0000001111 000011001000 000011001001 000001011011 000000110011 000000110100 000000110101 0000001101100 "
    "0000001101101 0000001001010 0000001001011 0000001001100 0000001001101 0000001110010 0000001110011 "
    "0000001110100 0000001110101 0000001110110 0000001110111 0000001010010 0000001010011 0000001010100 "
    "0000001010101 0000001011010 0000001011011 0000001100100 0000001100101 ";

// The make-up codes for 1792 to 2560, of either colour.
constexpr std::string_view kExtendedCodes =
    "00000001000 00000001100 00000001101 000000010010 000000010011 000000010100 000000010101 000000010110 "
    "000000010111 000000011100 000000011101 000000011110 000000011111 ";

// Vertical with the offsets -3 to 3, then pass and horizontal.
constexpr std::string_view kModeCodes = "0000010 000010 010 1 011 000011 0000011 0001 001 ";
constexpr int kVerticalZero = 3;
constexpr int kPassMode = 7;
constexpr int kHorizontalMode = 8;

constexpr int kTerminatingCodes = 64;
constexpr int kEndOfLineZeros = 11;
constexpr int kEndOfBlockLength = 24;
constexpr uint32_t kEndOfBlock = 0x001001;

/// Finds a code by the next `Bits` bits.
template <int Bits>
class CCodeTable {
public:
    /// Each code ends with a space, and stands for its place in the lists.
    constexpr CCodeTable(std::initializer_list<std::string_view> lists)
    {
        uint8_t place = 0;
        size_t bits = 0;
        uint8_t length = 0;
        for (const std::string_view list : lists) {
            for (const char digit : list) {
                if (digit != ' ') {
                    bits = bits << 1 | (digit == '1');
                    ++length;
                    continue;
                }
                const int spare = Bits - length;
                std::fill_n(&m_entries[bits << spare], 1 << spare, TEntry{place++, length});
                bits = length = 0;
            }
        }
    }

    /// The place of the code that comes next; -1, with nothing read, when none does.
    int Read(CPdfFaxBitReader& reader) const
    {
        const TEntry entry = m_entries[reader.Peek(Bits)];
        if (entry.length == 0 || entry.length > reader.BitsLeft()) [[unlikely]]
            return -1;
        reader.Skip(entry.length);
        return entry.place;
    }

private:
    struct TEntry {
        uint8_t place;
        uint8_t length;
    };

    std::array<TEntry, 1 << Bits> m_entries{};
};

constexpr CCodeTable<13> kRunTables[] = {{kWhiteCodes, kExtendedCodes}, {kBlackCodes, kExtendedCodes}};
constexpr CCodeTable<7> kModeTable{kModeCodes};

constexpr int32_t kNoRun = -1;
constexpr int32_t kBrokenRun = -2;

/// kNoRun when no code comes; kBrokenRun for make-up codes without an end, and for a run above `longest`.
inline int32_t ReadRun(CPdfFaxBitReader& reader, bool isBlack, int32_t longest)
{
    for (int32_t run = 0; run <= longest;) {
        const int place = kRunTables[isBlack].Read(reader);
        if (place < 0)
            return run == 0 ? kNoRun : kBrokenRun;
        if (place < kTerminatingCodes)
            return run + place <= longest ? run + place : kBrokenRun;
        run += (place - kTerminatingCodes + 1) * kTerminatingCodes;
    }
    return kBrokenRun;
}

/// How many entries close a list of changes: b1 may be the second of them, and b2 follows it.
constexpr size_t kClosingChanges = 3;

/// Builds the list of changes of a row, and closes it at the end of the scope.
class CChangeWriter {
public:
    CChangeWriter(int32_t* changes, int32_t columns) : m_changes(changes), m_columns(columns) {}
    CChangeWriter(const CChangeWriter&) = delete;
    CChangeWriter& operator=(const CChangeWriter&) = delete;
    ~CChangeWriter() { std::fill_n(m_changes + m_count, kClosingChanges, m_columns); }

    bool IsBlack() const { return m_count & 1; }

    /// Two changes at one position are none.
    void Add(int32_t position)
    {
        if (m_count > 0 && m_changes[m_count - 1] == position) [[unlikely]]
            --m_count;
        else
            m_changes[m_count++] = position;
    }

private:
    int32_t* m_changes;
    int32_t m_columns;
    size_t m_count = 0;
};

/// Gives the pixels [from, to), which have the other colour, that of the bits of `color`.
void PaintRun(uint8_t* pixels, size_t from, size_t to, uint8_t color)
{
    const size_t first = from / 8;
    const size_t last = (to - 1) / 8;
    const uint8_t head = 0xFF >> from % 8;
    const uint8_t tail = uint8_t(0xFF80 >> (to - 1) % 8);
    if (first == last) {
        pixels[first] ^= head & tail;
        return;
    }
    pixels[first] ^= head;
    pixels[last] ^= tail;
    std::fill(pixels + first + 1, pixels + last, color);
}

}  // namespace

bool CPdfFaxBitReader::SkipEndOfLine()
{
    if (Peek(kEndOfLineZeros) != 0)
        return false;
    CPdfFaxBitReader ahead = *this;
    while (ahead.Peek(32) == 0) {
        if (ahead.BitsLeft() == 0)
            return false;
        ahead.Skip(32);
    }
    ahead.Skip(std::countl_zero(ahead.Peek(32)) + 1);
    *this = ahead;
    return true;
}

bool CPdfFaxBitReader::SkipEndOfBlock()
{
    const bool isNext = Peek(kEndOfBlockLength) == kEndOfBlock;
    Skip(isNext ? kEndOfBlockLength : 0);
    return isNext;
}

bool CPdfFaxBitReader::FindEndOfLine()
{
    while (BitsLeft() > 0 && Peek(kEndOfLineZeros + 1) != 1)
        Skip(1);
    return BitsLeft() > 0;
}

TPdfError CPdfFaxRowDecoder::Init(int32_t columns, size_t codedBytes)
{
    m_columns = columns;
    // Each change costs at least one bit, apart from the one that ends a short row.
    const size_t capacity = std::min(size_t(columns), 8 * codedBytes) + 1 + kClosingChanges;
    PDF_TRY(m_current.SetSizeUninitialized(capacity));
    PDF_TRY(m_reference.SetSizeUninitialized(capacity));
    std::fill_n(m_current.Data(), kClosingChanges, columns);
    std::fill_n(m_reference.Data(), kClosingChanges, columns);
    return TPdfError::None;
}

CPdfFaxRowDecoder::TResult CPdfFaxRowDecoder::DecodeOneDimensional(CPdfFaxBitReader& reader)
{
    CChangeWriter row(m_current.Data(), m_columns);
    for (int32_t position = 0; position < m_columns;) {
        const int32_t run = ReadRun(reader, row.IsBlack(), m_columns - position);
        if (run == kBrokenRun)
            return TResult::InvalidRun;
        if (run == kNoRun) {
            if (row.IsBlack())
                row.Add(position);
            return TResult::Short;
        }
        position += run;
        row.Add(position);
    }
    return TResult::Complete;
}

CPdfFaxRowDecoder::TResult CPdfFaxRowDecoder::DecodeTwoDimensional(CPdfFaxBitReader& reader)
{
    const int32_t columns = m_columns;
    const int32_t* const above = m_reference.Data();
    CChangeWriter row(m_current.Data(), columns);
    size_t next = 0;  // The first change above that lies right of a0. At the start, a0 stands before the row.
    for (int32_t a0 = 0; a0 < columns;) {
        const int mode = kModeTable.Read(reader);
        const int32_t* const b = above + next + ((next & 1) ^ row.IsBlack());
        if (mode == kHorizontalMode) {
            for (int i = 0; i < 2; ++i) {
                const int32_t run = ReadRun(reader, row.IsBlack(), columns - a0);
                if (run < 0)
                    return TResult::InvalidRun;
                row.Add(a0 += run);
            }
        } else if (mode == kPassMode) {
            a0 = b[1];
        } else if (mode >= 0) {
            const int32_t a1 = b[0] + mode - kVerticalZero;
            if (a1 < a0 || a1 > columns)
                return TResult::InvalidRun;
            row.Add(a0 = a1);
        } else {
            return TResult::InvalidMode;
        }
        while (above[next] <= a0 && above[next] < columns)
            ++next;
    }
    return TResult::Complete;
}

void CPdfFaxRowDecoder::Accept(uint8_t* pixels, TBlack black)
{
    const uint8_t blackBits = black == TBlack::Is1 ? 0xFF : 0x00;
    const int32_t columns = m_columns;
    const size_t rowBytes = RowBytes();
    std::fill_n(pixels, rowBytes, uint8_t(~blackBits));
    for (const int32_t* run = m_current.Data(); run[0] < columns; run += 2)
        PaintRun(pixels, run[0], run[1] < columns ? run[1] : 8 * rowBytes, blackBits);
    std::swap(m_current, m_reference);
}
