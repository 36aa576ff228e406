#pragma once

#include "raster/edge_table.h"
#include "raster/graphics.h"
#include "raster/paint_source.h"

/// Turns an edge table into the coverage of pixels. It keeps its memory from paint to paint.
class CPdfScanConverter {
public:
    /// Hands `source` every pixel row in which the outlines cover something. Canceled between rows; NoMemory before
    /// the first.
    TPdfError FillSpans(const CPdfEdgeTable& table, CPdfGraphics::TPathFillingRule rule, CPdfPaintSource& source,
                        const IPdfCancellationSignal* signal);

private:
    TPdfError Prepare(const CPdfEdgeTable& table);
    void ScanPixelRow(const CPdfEdgeTable& table, int32_t first, int32_t end);
    int32_t SteadySubRows(int32_t limit) const;
    void Activate(const CPdfEdgeTable& table, int32_t subRow);
    template <typename Count>
    void ScanSubRows(Count count);
    std::span<const TPdfSpan> TakeSpans();

    /// The edges that cross the current sub-row, by x.
    CPdfVector<CPdfRasterEdge> m_active;
    size_t m_activeCount = 0;
    CPdfVector<CPdfRasterEdge> m_entering;

    /// For each column, by how much its coverage exceeds that of the column before; all zero between rows.
    CPdfVector<int32_t> m_steps;

    /// One bit for each column that may have a step, so that the columns between shapes are never visited.
    CPdfVector<uint64_t> m_marks;
    int32_t m_leftmost = 0;
    int32_t m_rightmost = 0;

    CPdfVector<TPdfSpan> m_spans;
    int32_t m_left = 0;
    int32_t m_right = 0;

    /// The bits of a winding number of which one must be set inside the shape.
    int32_t m_insideBits = 0;
};
