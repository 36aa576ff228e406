#pragma once

#include "filters/jbig2/arithmetic_decoder.h"
#include "filters/jbig2/reader.h"
#include "filters/jbig2/status.h"

#include <optional>

namespace jbig2 {

/// A prefix code, and the values that the `rangeLength` bits after it choose from.
struct THuffmanLine {
    enum class TKind : uint8_t { Upwards, Downwards, OutOfBand };

    int32_t rangeLow;
    uint8_t prefixLength;  ///< Below 32; 0 for a line that is not used.
    uint8_t rangeLength = 0;
    TKind kind = TKind::Upwards;
};

/// The tables of T.88 Annex B.
enum class TStandardTable { UserSupplied, B1, B2, B3, B4, B5, B6, B7, B8, B9, B10, B11, B12, B13, B14, B15 };

/// No lines for UserSupplied.
std::span<const THuffmanLine> StandardLines(TStandardTable table);

class CHuffmanTable {
public:
    /// Gives the lines their codes: shorter prefixes first, and in the given order among those of one length.
    TStatus BuildHuffmanCodes(std::span<const THuffmanLine> lines);

    /// None when no line matches, or the data ends too early.
    std::optional<TIntResult> Decode(CReader& reader) const;

private:
    static constexpr size_t kLengthCount = 32;

    CPdfVector<THuffmanLine> m_lines;               ///< In the order of their codes.
    std::array<uint32_t, kLengthCount> m_counts{};  ///< By prefix length.
};

}  // namespace jbig2
