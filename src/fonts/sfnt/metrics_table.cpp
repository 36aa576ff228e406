/*
 * Reads and writes glyph advances and bearings, where trailing glyphs of equal advance store only
 * a bearing; the number of full records is kept in 'hhea', so both tables must change together.
 */
#include "fonts/sfnt/metrics_table.h"

namespace sfntly {
namespace {

constexpr size_t kRecordSize = 4;
constexpr size_t kHheaAdvanceWidthMax = 10;

}  // namespace

HorizontalMetricsTable::HorizontalMetricsTable(const Font& font)
    : m_data(font.Table("hmtx")), m_recordCount(font.Table("hhea").ReadU16(kHheaNumberOfHMetrics))
{
    Require(m_recordCount > 0);
}

HorizontalMetric HorizontalMetricsTable::MetricOf(size_t glyph) const
{
    const size_t record = std::min(glyph, m_recordCount - 1);
    // With 3 full records, glyph 5 uses record 2 for its advance, and its bearing lies at 8 + 2 +
    // 2 * 3 = 16.
    const size_t bearing = record * kRecordSize + 2 + 2 * (glyph - record);
    return {m_data.ReadU16(record * kRecordSize), m_data.Contains(bearing, 2) ? m_data.ReadS16(bearing) : int16_t(0)};
}

bool HmtxTableWriter::Serialize(Font::Builder& builder) const
{
    if (m_metrics.IsEmpty())
        return false;
    // Advances 500, 600, 600, 600 need 2 full records, as the last one also serves the glyphs
    // after it.
    size_t recordCount = m_metrics.Size();
    while (recordCount > 1 && m_metrics[recordCount - 2].advance == m_metrics.Last().advance)
        --recordCount;

    WritableFontData table;
    for (size_t glyph = 0; glyph < m_metrics.Size(); ++glyph) {
        if (glyph < recordCount)
            table.AppendU16(m_metrics[glyph].advance);
        table.AppendU16(uint16_t(m_metrics[glyph].leftSideBearing));
    }
    builder.PutTable("hmtx", std::move(table));

    // 'hhea' must have been put into the builder before, or this throws.
    WritableFontData& header = builder.Table("hhea");
    header.WriteU16(kHheaNumberOfHMetrics, recordCount);
    header.WriteU16(kHheaAdvanceWidthMax, std::ranges::max(m_metrics, {}, &HorizontalMetric::advance).advance);
    return true;
}

}  // namespace sfntly
