#pragma once

#include "core/containers/vector.h"
#include "filters/jbig2/budget.h"

namespace jbig2 {

/// With the values of the segments' fields, which may also hold others.
enum class TOperator { Or, And, Xor, Xnor, Replace };

/// One row of a bitmap, with white pixels to either side of it.
struct TRowView {
    const uint8_t* bytes = nullptr;
    uint32_t width = 0;

    uint32_t operator[](int64_t x) const { return uint64_t(x) < width ? bytes[x >> 3] >> (~x & 7) & 1 : 0; }
};

/// One bit for each pixel, 1 for black, the leftmost in the high bit. Rows are padded to whole bytes.
/// Every operation that takes a budget answers NoMemory when that, or memory, runs out.
class CBitmap {
public:
    /// Makes it white. Either size may be 0. More than 2^31 pixels are refused.
    TStatus Create(uint64_t width, uint64_t height, CBudget& budget);

    /// Adds rows of one colour until there are `height`.
    TStatus SetHeight(uint64_t height, bool isBlack, CBudget& budget);

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    size_t RowBytes() const { return (size_t(m_width) + 7) / 8; }
    bool IsEmpty() const { return m_width == 0 || m_height == 0; }

    uint8_t* Row(size_t y) { return m_data.Data() + y * RowBytes(); }
    const uint8_t* Row(size_t y) const { return m_data.Data() + y * RowBytes(); }

    /// Everything outside the bitmap is white.
    TRowView View(int64_t y) const { return uint64_t(y) < m_height ? TRowView{Row(y), m_width} : TRowView{}; }
    uint32_t GetPixel(int64_t x, int64_t y) const { return View(y)[x]; }

    /// Blackens a pixel, which must lie inside.
    void SetPixel(size_t x, size_t y) { Row(y)[x / 8] |= 0x80 >> x % 8; }

    /// The padding takes the colour too.
    void Fill(bool isBlack) { std::fill(Row(0), Row(m_height), isBlack ? 0xFF : 0x00); }
    void CopyRow(size_t to, size_t from) { std::copy_n(Row(from), RowBytes(), Row(to)); }

    /// Combines `source` into this bitmap with its top left pixel at (x, y). An unknown operator changes nothing.
    TStatus Compose(const CBitmap& source, int64_t x, int64_t y, TOperator combination, CBudget& budget);

    /// A copy of a rectangle, which may reach outside.
    TStatus SubBitmap(int64_t x, int64_t y, uint32_t width, uint32_t height, CBudget& budget, CBitmap& result) const;

    /// Gives up the rows as PDF samples, in which 0 is black, and leaves the bitmap empty.
    CPdfByteVector DetachSamples();

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    CPdfByteVector m_data;
};

}  // namespace jbig2
