/*
 * Turns lists of prefix lengths into Huffman codes and reads values with them. The codes
 * themselves are not stored: BuildHuffmanCodes sorts the lines by prefix length and counts the
 * lines of each length, and Decode finds its line from that order and those counts. ReadValue then
 * reads the range bits that follow the prefix and adds them to the start of the line's range.
 * StandardLines supplies the fixed tables in the form that BuildHuffmanCodes takes.
 */
#include "filters/jbig2/huffman.h"

#include <numeric>

namespace jbig2 {

namespace {

// The open lower end of a table: ReadValue subtracts the 32-bit offset from `highest`. With
// Lower(-257, 8) an offset of 3 gives -260.
constexpr THuffmanLine Lower(int32_t highest, uint8_t prefixLength)
{
    return {highest, prefixLength, 32, THuffmanLine::TKind::Downwards};
}

constexpr THuffmanLine Upper(int32_t lowest, uint8_t prefixLength)
{
    return {lowest, prefixLength, 32};
}

// Has no range bits. ReadValue reports it through the flag of its result, and the value 0 means
// nothing.
constexpr THuffmanLine OutOfBand(uint8_t prefixLength)
{
    return {0, prefixLength, 0, THuffmanLine::TKind::OutOfBand};
}

// clang-format off
constexpr THuffmanLine kB1[] = {{0, 1, 4}, {16, 2, 8}, {272, 3, 16}, Upper(65808, 3)};
// The ranges join up: {3, 4, 3} covers 3 to 10 and {11, 5, 6} covers 11 to 74. The order of lines
// with equal prefix length fixes their codes, so here Upper gets 111110 and OutOfBand 111111;
// swapping them would change what the data means.
constexpr THuffmanLine kB2[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4, 3}, {11, 5, 6}, Upper(75, 6), OutOfBand(6)};
constexpr THuffmanLine kB3[] = {
    {-256, 8, 8}, {0, 1}, {1, 2}, {2, 3}, {3, 4, 3}, {11, 5, 6}, Lower(-257, 8), Upper(75, 7), OutOfBand(6)};
constexpr THuffmanLine kB4[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4, 3}, {12, 5, 6}, Upper(76, 5)};
constexpr THuffmanLine kB5[] = {
    {-255, 7, 8}, {1, 1}, {2, 2}, {3, 3}, {4, 4, 3}, {12, 5, 6}, Lower(-256, 7), Upper(76, 6)};
constexpr THuffmanLine kB6[] = {
    {-2048, 5, 10}, {-1024, 4, 9}, {-512, 4, 8}, {-256, 4, 7}, {-128, 5, 6}, {-64, 5, 5}, {-32, 4, 5}, {0, 2, 7},
    {128, 3, 7}, {256, 3, 8}, {512, 4, 9}, {1024, 4, 10}, Lower(-2049, 6), Upper(2048, 6)};
constexpr THuffmanLine kB7[] = {
    {-1024, 4, 9}, {-512, 3, 8}, {-256, 4, 7}, {-128, 5, 6}, {-64, 5, 5}, {-32, 4, 5}, {0, 4, 5}, {32, 5, 5},
    {64, 5, 6}, {128, 4, 7}, {256, 3, 8}, {512, 3, 9}, {1024, 3, 10}, Lower(-1025, 5), Upper(2048, 5)};
constexpr THuffmanLine kB8[] = {
    {-15, 9, 3}, {-7, 8, 1}, {-5, 8, 1}, {-3, 9}, {-2, 7}, {-1, 4}, {0, 2, 1}, {2, 5}, {3, 6}, {4, 3, 4}, {20, 6, 1},
    {22, 4, 4}, {38, 4, 5}, {70, 5, 6}, {134, 5, 7}, {262, 6, 7}, {390, 7, 8}, {646, 6, 10},
    Lower(-16, 9), Upper(1670, 9), OutOfBand(2)};
constexpr THuffmanLine kB9[] = {
    {-31, 8, 4}, {-15, 9, 2}, {-11, 8, 2}, {-7, 9, 1}, {-5, 7, 1}, {-3, 4, 1}, {-1, 3, 1}, {1, 3, 1}, {3, 5, 1},
    {5, 6, 1}, {7, 3, 5}, {39, 6, 2}, {43, 4, 5}, {75, 4, 6}, {139, 5, 7}, {267, 5, 8}, {523, 6, 8}, {779, 7, 9},
    {1291, 6, 11}, Lower(-32, 9), Upper(3339, 9), OutOfBand(2)};
constexpr THuffmanLine kB10[] = {
    {-21, 7, 4}, {-5, 8}, {-4, 7}, {-3, 5}, {-2, 2, 2}, {2, 5}, {3, 6}, {4, 7}, {5, 8}, {6, 2, 6}, {70, 5, 5},
    {102, 6, 5}, {134, 6, 6}, {198, 6, 7}, {326, 6, 8}, {582, 6, 9}, {1094, 6, 10}, {2118, 7, 11},
    Lower(-22, 8), Upper(4166, 8), OutOfBand(2)};
constexpr THuffmanLine kB11[] = {
    {1, 1}, {2, 2, 1}, {4, 4}, {5, 4, 1}, {7, 5, 1}, {9, 5, 2}, {13, 6, 2}, {17, 7, 2}, {21, 7, 3}, {29, 7, 4},
    {45, 7, 5}, {77, 7, 6}, Upper(141, 7)};
constexpr THuffmanLine kB12[] = {
    {1, 1}, {2, 2}, {3, 3, 1}, {5, 5}, {6, 5, 1}, {8, 6, 1}, {10, 7}, {11, 7, 1}, {13, 7, 2}, {17, 7, 3}, {25, 7, 4},
    {41, 8, 5}, Upper(73, 8)};
constexpr THuffmanLine kB13[] = {
    {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 4, 1}, {7, 3, 3}, {15, 6, 1}, {17, 6, 2}, {21, 6, 3}, {29, 6, 4}, {45, 6, 5},
    {77, 7, 6}, Upper(141, 7)};
constexpr THuffmanLine kB14[] = {{-2, 3}, {-1, 3}, {0, 1}, {1, 3}, {2, 3}};
constexpr THuffmanLine kB15[] = {
    {-24, 7, 4}, {-8, 6, 2}, {-4, 5, 1}, {-2, 4}, {-1, 3}, {0, 1}, {1, 3}, {2, 4}, {3, 5, 1}, {5, 6, 2}, {9, 7, 4},
    Lower(-25, 7), Upper(25, 7)};

// Indexed by the value of TStandardTable, so both must keep the same order. The empty first entry
// belongs to UserSupplied.
constexpr std::span<const THuffmanLine> kStandardTables[] = {
    {}, kB1, kB2, kB3, kB4, kB5, kB6, kB7, kB8, kB9, kB10, kB11, kB12, kB13, kB14, kB15};
// clang-format on

TIntResult ReadValue(const THuffmanLine& line, CReader& reader)
{
    // The sum is unsigned, so a 32-bit offset wraps around instead of overflowing a signed
    // integer. For the line {16, 2, 8} the range bits 00000101 give 16 + 5 = 21.
    const uint32_t offset = reader.ReadBits(line.rangeLength);
    return {int32_t(line.rangeLow + (line.kind == THuffmanLine::TKind::Downwards ? -offset : offset)),
            line.kind != THuffmanLine::TKind::OutOfBand};
}

}  // namespace

std::span<const THuffmanLine> StandardLines(TStandardTable table)
{
    return kStandardTables[size_t(table)];
}

// A counting sort that keeps the given order within one length. Prefix lengths 2, 0, 1, 2 give one
// line of length 1 and two of length 2; m_lines then holds the third, first and fourth line, whose
// codes are 0, 10 and 11.
TStatus CHuffmanTable::BuildHuffmanCodes(std::span<const THuffmanLine> lines)
{
    m_counts = {};
    // An unused line adds nothing, so m_counts[0] stays 0 and such lines take up no place in
    // m_lines.
    for (const THuffmanLine& line : lines)
        m_counts[line.prefixLength] += line.prefixLength > 0;
    std::array<uint32_t, kLengthCount> next;
    // next[n] becomes the index of the first line of length n. The last start plus the last count
    // is the number of used lines, so the loop below fills each uninitialized element exactly
    // once.
    std::exclusive_scan(m_counts.begin(), m_counts.end(), next.begin(), 0u);
    JBIG2_TRY(m_lines.SetSizeUninitialized(next.back() + m_counts.back()));
    for (const THuffmanLine& line : lines) {
        if (line.prefixLength > 0)
            m_lines[next[line.prefixLength]++] = line;
    }
    return TStatus::Ok;
}

std::optional<TIntResult> CHuffmanTable::Decode(CReader& reader) const
{
    // The codes of one length are consecutive numbers; `rank` is how far the bits read lie above the first of them.
    size_t rank = 0;
    // `first` is the index of the first line of the current length. With B1 the bits 110 pass the
    // single lines of lengths 1 and 2, and reach rank 0 of length 3 with `first` at 2, which is
    // the line starting at 272. The loop ends when no longer codes are left, so an empty table
    // reads no bits.
    for (size_t length = 1, first = 0; first < m_lines.Size(); ++length) {
        rank = rank << 1 | reader.ReadBits(1);
        if (rank < m_counts[length]) {
            const TIntResult result = ReadValue(m_lines[first + rank], reader);
            // Bits beyond the end read as zeros and could match a line by chance. The test comes
            // after ReadValue because the range bits may run out too.
            return reader.HasOverrun() ? std::nullopt : std::optional(result);
        }
        rank -= m_counts[length];
        first += m_counts[length];
    }
    return std::nullopt;
}

}  // namespace jbig2
