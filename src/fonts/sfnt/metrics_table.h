#pragma once

#include "fonts/sfnt/font.h"

namespace sfntly {

struct HorizontalMetric {
    uint16_t advance;
    int16_t leftSideBearing;
};

/// 'hmtx', read with the count that 'hhea' gives.
class HorizontalMetricsTable {
public:
    /// Throws when either table is missing, or the count is 0.
    explicit HorizontalMetricsTable(const Font& font);

    /// The glyphs after the last full record have its advance. A bearing beyond the table is 0.
    HorizontalMetric MetricOf(size_t glyph) const;

private:
    ReadableFontData m_data;
    size_t m_recordCount;
};

/// Writes 'hmtx' from the metrics of each glyph in turn.
class HmtxTableWriter {
public:
    void Add(HorizontalMetric metric) { Allocate(m_metrics.Add(metric)); }

    /// Also brings the builder's 'hhea' into step. False, with nothing written, when there are no metrics.
    bool Serialize(Font::Builder& builder) const;

private:
    CPdfVector<HorizontalMetric> m_metrics;
};

}  // namespace sfntly
