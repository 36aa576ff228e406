/*
 * Turns pattern dictionaries into lists of small bitmaps, and draws halftone regions by placing
 * those bitmaps on a grid that may be tilted. A dictionary is decoded as one wide bitmap and cut
 * into equal pieces. A region first marks the cells to skip, if its flags ask for that, then
 * builds a pattern index for each cell from bit planes, and finally composes the chosen patterns
 * in grid order. Limits on cells, work and landings are checked along the way, because a few bytes
 * can describe a huge grid.
 */
#include "filters/jbig2/halftone.h"

#include "filters/jbig2/decoder.h"
#include "filters/jbig2/symbol_coder.h"

namespace jbig2 {

namespace {

constexpr uint64_t kCellWork = 4;

/// How many cells' patterns may cover one pixel of the region: twice what a grid turned by 45 degrees needs.
constexpr uint64_t kMaxCoverage = 4;

/// The flags of pattern dictionaries and of halftone regions begin alike.
CGenericCoder::TCoding CodingOf(uint8_t flags)
{
    return CGenericCoder::TCoding(BitField(flags, 0));
}

TGenericTemplate TemplateOf(uint8_t flags)
{
    return TGenericTemplate(BitField(flags, 1, 2));
}

/// Positions and steps are in 1/256 pixel, and wrap around as signed 32-bit numbers.
struct TGrid {
    static TGrid Read(CReader& reader)
    {
        // Braces evaluate their items from left to right, so the reads follow the order of the
        // members.
        return {reader.ReadUInt32(), reader.ReadUInt32(), reader.ReadUInt32(),
                reader.ReadUInt32(), reader.ReadUInt16(), reader.ReadUInt16()};
    }

    uint64_t CellCount() const { return uint64_t(columns) * rows; }
    // The sum wraps in unsigned arithmetic before it is taken as signed, and the shift rounds
    // down. With x = y = 0, stepX = 2048 and stepY = 256, the cell in column 2 of row 1 lies at X
    // = 4352 >> 8 = 17 and Y = 1536 >> 8 = 6.
    int64_t X(uint32_t column, uint32_t row) const { return int32_t(x + row * stepY + column * stepX) >> 8; }
    int64_t Y(uint32_t column, uint32_t row) const { return int32_t(y + row * stepX - column * stepY) >> 8; }

    uint32_t columns, rows;
    uint32_t x, y;
    uint32_t stepX, stepY;
};

/// The halftone region decoding procedure of T.88 6.6.
class CHalftoneDecoder {
public:
    CHalftoneDecoder(CBitmap& bitmap, std::span<const CBitmap> patterns, CReader& reader, CBudget& budget)
        : m_bitmap(bitmap),
          m_patterns(patterns),
          m_budget(budget),
          m_flags(reader.ReadByte()),
          m_grid(TGrid::Read(reader)),
          m_coder(CodingOf(m_flags), TemplateOf(m_flags), reader.Rest())
    {}

    TStatus Decode()
    {
        const int planeCount = CodeLength(m_patterns.size());
        // Rows are checked on their own too, since a grid with no columns has no cells but would
        // still be walked row by row. The work below adds them for the same reason.
        if (std::max<uint64_t>(m_grid.CellCount(), m_grid.rows) > kMaxCount)
            return TStatus::NoMemory;
        JBIG2_TRY(m_budget.Spend((m_grid.CellCount() + m_grid.rows) * (kCellWork + planeCount)));
        JBIG2_TRY(m_greyValues.SetSize(m_grid.CellCount()));
        // Has to come before the planes, which leave out the cells marked in m_skip.
        if (UsesSkip())
            JBIG2_TRY(FindSkippedCells());
        for (int plane = 0; plane < planeCount; ++plane)
            JBIG2_TRY(DecodePlane());
        return Draw();
    }

private:
    bool UsesSkip() const { return BitField(m_flags, 3); }

    /// Whether the pattern of a cell at (x, y) reaches into the region.
    bool Lands(int64_t x, int64_t y) const
    {
        // The first pattern stands for all, as a dictionary cuts them to one size. A cell that
        // only touches the edge does not land: with x = -8 and a width of 8, the sum is 0.
        return x + m_patterns[0].Width() > 0 && x < m_bitmap.Width() && y + m_patterns[0].Height() > 0 &&
               y < m_bitmap.Height();
    }

    /// Cells piled on each other would spend the stream's whole budget on a few pixels, so no more land than cover
    /// each pixel kMaxCoverage times.
    uint64_t MaxLandings() const
    {
        // A region of 100 by 50 with patterns of 8 by 8 gives 13 across and 7 down, so 364
        // landings. The maximum with 1 avoids a division by zero, since a dictionary may state a
        // size of 0.
        const uint64_t across = m_bitmap.Width() / std::max(m_patterns[0].Width(), 1u) + 1;
        const uint64_t down = m_bitmap.Height() / std::max(m_patterns[0].Height(), 1u) + 1;
        return kMaxCoverage * across * down;
    }

    TStatus FindSkippedCells()
    {
        JBIG2_TRY(m_skip.Create(m_grid.columns, m_grid.rows, m_budget));
        for (uint32_t row = 0; row < m_grid.rows; ++row) {
            for (uint32_t column = 0; column < m_grid.columns; ++column) {
                if (!Lands(m_grid.X(column, row), m_grid.Y(column, row)))
                    m_skip.SetPixel(column, row);
            }
        }
        return TStatus::Ok;
    }

    /// Appends one bit to every grey value. The planes are Gray-coded, and the most significant comes first.
    TStatus DecodePlane()
    {
        CBitmap plane;
        JBIG2_TRY(plane.Create(m_grid.columns, m_grid.rows, m_budget));
        // The same coder serves all planes, because their data follow one another; it continues
        // where the last plane ended.
        JBIG2_TRY(m_coder.Decode(plane, {.skip = UsesSkip() ? &m_skip : nullptr}, m_budget));
        JBIG2_TRY(m_coder.SkipEndOfBlock());
        uint32_t* value = m_greyValues.Data();
        for (uint32_t row = 0; row < m_grid.rows; ++row) {
            const TRowView bits = plane.View(row);
            // Undoes the Gray code by combining the new bit with the one decoded before it, so the
            // values have to start at 0. Plane bits 1, 1, 0 give 1, then 2, then 4.
            for (uint32_t column = 0; column < bits.width; ++column, ++value)
                *value = *value << 1 | (bits[column] ^ (*value & 1));
        }
        return TStatus::Ok;
    }

    TStatus Draw()
    {
        const auto combination = TOperator(BitField(m_flags, 4, 3));
        m_bitmap.Fill(BitField(m_flags, 7));
        uint64_t landings = MaxLandings();
        const uint32_t* value = m_greyValues.Data();
        for (uint32_t row = 0; row < m_grid.rows; ++row) {
            for (uint32_t column = 0; column < m_grid.columns; ++column, ++value) {
                // Without skipping, m_skip is empty and answers 0 for each cell.
                if (m_skip.GetPixel(column, row))
                    continue;
                // The planes can spell more numbers than there are patterns: three bits reach 7
                // where there may be only five. This comes before the landing test, so a bad index
                // fails the region even when its cell lies outside.
                if (*value >= m_patterns.size())
                    return TStatus::OutOfRange;
                const int64_t x = m_grid.X(column, row);
                const int64_t y = m_grid.Y(column, row);
                if (!Lands(x, y))
                    continue;
                // Exactly MaxLandings() patterns are drawn, and the next one fails.
                if (landings-- == 0)
                    return TStatus::NoMemory;
                JBIG2_TRY(m_bitmap.Compose(m_patterns[*value], x, y, combination, m_budget));
            }
        }
        return TStatus::Ok;
    }

    CBitmap& m_bitmap;
    std::span<const CBitmap> m_patterns;
    CBudget& m_budget;
    // Initialised in the order of declaration, and each of these three reads on from where the
    // last one stopped: the flags, the grid, then the coded data. Reordering them would change
    // what is read.
    uint8_t m_flags;
    TGrid m_grid;
    CGenericCoder m_coder;
    CBitmap m_skip;
    CPdfVector<uint32_t> m_greyValues;
};

}  // namespace

TStatus CPatternDictionarySegment::Decode(CReader& reader)
{
    CBudget& budget = m_decoder.Budget();
    const uint8_t flags = reader.ReadByte();
    const uint8_t width = reader.ReadByte();
    const uint8_t height = reader.ReadByte();
    // The field holds the highest index, so 15 means 16 patterns. The largest value wraps to 0,
    // for which the loop below makes none.
    const uint32_t count = reader.ReadUInt32() + 1;
    if (count > kMaxCount)
        return TStatus::NoMemory;

    TGenericTemplate shape = TemplateOf(flags);
    // The first adaptive pixel looks one pattern back, at the same place in the neighbour. With a
    // width of 8, pixel 20 is column 4 of pattern 2 and looks at pixel 12, column 4 of pattern 1.
    shape.adaptive[0] = {-width, 0};
    CBitmap collective;
    JBIG2_TRY(collective.Create(uint64_t(count) * width, height, budget));
    JBIG2_TRY(OnlyNoMemory(CGenericCoder(CodingOf(flags), shape, reader.Rest()).Decode(collective, {}, budget)));
    for (int64_t i = 0; i < count; ++i) {
        CBitmap pattern;
        JBIG2_TRY(collective.SubBitmap(i * width, 0, width, height, budget, pattern));
        JBIG2_TRY(m_patterns.Add(std::move(pattern)));
    }
    return TStatus::Ok;
}

TStatus CHalftoneRegionSegment::DecodeRegion(CReader& reader, CBitmap& bitmap)
{
    const std::span<const CBitmap> patterns = FindPatterns();
    // The decoder takes its cell size from the first pattern, so an empty list has to be turned
    // away here.
    if (patterns.empty() || CreateBitmap(bitmap) != TStatus::Ok || bitmap.IsEmpty())
        return TStatus::HalftoneFailed;
    return FailAs(TStatus::HalftoneFailed, CHalftoneDecoder(bitmap, patterns, reader, m_decoder.Budget()).Decode());
}

std::span<const CBitmap> CHalftoneRegionSegment::FindPatterns() const
{
    const CSegment* const segment =
        m_header.referred.Size() == 1 ? m_decoder.FindSegment(m_header.referred[0]) : nullptr;
    // The type is what makes the cast below valid, since CreateSegment gives that type to this
    // class alone. A dictionary that failed to decode is not found at all.
    if (!segment || segment->Header().type != TSegmentType::PatternDictionary)
        return {};
    return static_cast<const CPatternDictionarySegment*>(segment)->Patterns();
}

}  // namespace jbig2
