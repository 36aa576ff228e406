#pragma once

// The codes of ITU-T T.4 and T.6, and the decoding of one row. Fax images and JBIG2's MMR regions are made of them.

#include "core/containers/vector.h"

/// A position in bytes that it does not own, most significant bit first. Copy it to look ahead.
class CPdfFaxBitReader {
public:
    CPdfFaxBitReader() = default;
    explicit CPdfFaxBitReader(TPdfBytes data) : m_data(data) {}

    /// The next 1 to 32 bits, with zeros for those beyond the end.
    uint32_t Peek(int count) const
    {
        const size_t first = m_position / 8;
        uint64_t window = 0;
        if (first + sizeof window <= m_data.size()) [[likely]] {
            std::memcpy(&window, m_data.data() + first, sizeof window);
            window = __builtin_bswap64(window);
        } else {
            for (size_t i = first; i < first + sizeof window; ++i)
                window = window << 8 | (i < m_data.size() ? m_data[i] : 0);
        }
        return uint32_t(window << m_position % 8 >> (64 - count));
    }

    /// Stops at the end of the data.
    void Skip(size_t bits) { m_position += std::min(bits, BitsLeft()); }
    void SkipToByte() { Skip(-m_position % 8); }
    void SkipToEnd() { Skip(BitsLeft()); }

    size_t BitsLeft() const { return 8 * m_data.size() - m_position; }
    bool IsAtByte() const { return m_position % 8 == 0; }

    /// Each skips its mark if that comes next. Any number of zero bits may come before an EOL.
    bool SkipEndOfLine();
    bool SkipEndOfBlock();

    /// Moves to the next EOL, or to the end and answers false.
    bool FindEndOfLine();

private:
    TPdfBytes m_data;
    size_t m_position = 0;
};

/// Decodes the rows of one bilevel image. A row is held as the positions at which its colour changes.
class CPdfFaxRowDecoder {
public:
    enum class TResult {
        Complete,
        Short,        ///< The run codes stop before the end of the row, whose rest is white.
        InvalidMode,  ///< No mode code, or that of the uncompressed mode.
        InvalidRun,   ///< No run code, or a position outside the row.
    };

    enum class TBlack { Is0, Is1 };

    /// For rows of 1 to 2^30 pixels that are coded in at most `codedBytes` bytes. The row above the first is white.
    TPdfError Init(int32_t columns, size_t codedBytes);

    /// Both replace the current row. The two-dimensional one is coded against the row accepted last.
    TResult DecodeOneDimensional(CPdfFaxBitReader& reader);
    TResult DecodeTwoDimensional(CPdfFaxBitReader& reader);

    /// Writes the current row, RowBytes of it, and makes it the reference for the next.
    /// The bits after the last pixel take that pixel's colour.
    void Accept(uint8_t* pixels, TBlack black);

    size_t RowBytes() const { return (size_t(m_columns) + 7) / 8; }

private:
    int32_t m_columns = 0;

    /// Ascending, with changes to black at even indexes, and closed by several times m_columns.
    CPdfVector<int32_t> m_current;
    CPdfVector<int32_t> m_reference;
};
