#pragma once

#include "core/environment/cancellation.h"
#include "core/numbers.h"
#include "raster/cubic.h"
#include "raster/pixel_box.h"
#include "raster/raster_path.h"

// Outlines are measured in units of 1/256 pixel. A pixel row has 8 sub-rows of 32 units, each sampled on its last
// unit. That one is odd and all corners are even, so no corner ever lies on a sample line.
inline constexpr int kPdfUnitShift = 8;
inline constexpr int kPdfSubRowShift = 5;
inline constexpr int32_t kPdfUnitsPerPixel = 1 << kPdfUnitShift;
inline constexpr int32_t kPdfUnitsPerSubRow = 1 << kPdfSubRowShift;
inline constexpr int32_t kPdfSubRowsPerPixel = kPdfUnitsPerPixel / kPdfUnitsPerSubRow;

/// Device coordinates must stay below this many pixels to fit an int32 as units.
inline constexpr int32_t kPdfDeviceLimit = 1 << 23;

/// Rounded down, also below zero, where the band of a page that starts below a shape finds it: a shape's corners keep
/// their place among the units as the page moves by whole pixels.
inline int32_t PdfToUnits(double pixels)
{
    return PdfSaturate<int32_t>(PdfFloorPixel(pixels * kPdfUnitsPerPixel)) & ~1;
}

inline int32_t PdfToSubRow(double pixels)
{
    return PdfToUnits(pixels) >> kPdfSubRowShift;
}

/// A corner of an outline, in units.
struct TPdfCorner {
    int32_t x;
    int32_t y;

    static TPdfCorner Of(CPdfPoint device) { return {PdfToUnits(device.x), PdfToUnits(device.y)}; }
};

/// A straight edge, set up to walk down the sub-rows without any error.
struct CPdfRasterEdge {
    int32_t x;  ///< Where it crosses the current sample line, rounded down, with the remainder xError / dy.
    uint32_t xError;
    int32_t dx;  ///< The step to the next sub-row, likewise.
    uint32_t dxError;
    uint32_t dy;

    /// Twice the number of sub-rows after the current one, plus 1 for an edge that runs upwards.
    int32_t rowsAndDirection;

    int32_t Winding() const { return 1 - 2 * (rowsAndDirection & 1); }
    int32_t RowsLeft() const { return rowsAndDirection >> 1; }
    bool IsVertical() const { return dx == 0 && dxError == 0; }

    void Advance()
    {
        // The step of a very flat edge wraps around, but the sum is in range again.
        const bool carries = xError >= dy - dxError;
        xError += dxError - (carries ? dy : 0);
        x = int32_t(uint32_t(x) + uint32_t(dx) + carries);
        rowsAndDirection -= 2;
    }
};

/// The outlines of one paint as straight edges, filed under the first sub-row that each crosses. It keeps its memory
/// from paint to paint. When memory runs out edges are lost and Status says so.
class CPdfEdgeTable {
public:
    /// Empties the table for the sub-rows [first, end), which lie inside `clip` and are not empty.
    TPdfError Init(int32_t first, int32_t end, const TPdfPixelBox& clip);

    int32_t First() const { return m_first; }
    int32_t End() const { return m_end; }
    const TPdfPixelBox& Clip() const { return m_clip; }
    size_t EdgeCount() const { return m_edges.Size(); }
    size_t CrossingCount() const { return m_crossingCount; }  ///< Of edges with sub-rows: the work of scanning them.
    TPdfError Status() const { return m_status; }

    void AddEdge(TPdfCorner from, TPdfCorner to)
    {
        if (from.y >> kPdfSubRowShift != to.y >> kPdfSubRowShift)
            AddCrossingEdge(from, to);
    }

    /// In device pixels, of any size.
    void AddCubic(const CPdfRasterCubic& curve);

    /// The outline of a path in device space, with every subpath closed.
    TPdfError AddPathEdges(const CPdfRasterPath& path, const IPdfCancellationSignal* signal);

    /// A square for every pixel of the clip box that a path in device space passes through. They wind as the stroke
    /// outlines under `ctm` do.
    TPdfError AddPathPixelSquares(const CPdfRasterPath& path, const CPdfMatrix& ctm,
                                  const IPdfCancellationSignal* signal);

    bool HasEdgesAt(int32_t subRow) const { return m_heads[subRow - m_first] != kNoEdge; }

    /// Copies the edges that start in a sub-row to `edges`, in no order, and answers their end.
    CPdfRasterEdge* CopyEdgesAt(int32_t subRow, CPdfRasterEdge* edges) const
    {
        for (uint32_t i = m_heads[subRow - m_first]; i != kNoEdge; i = m_edges[i].next)
            *edges++ = m_edges[i].edge;
        return edges;
    }

private:
    static constexpr uint32_t kNoEdge = UINT32_MAX;

    struct TFiledEdge {
        CPdfRasterEdge edge;
        uint32_t next;
    };

    void AddCrossingEdge(TPdfCorner from, TPdfCorner to);
    void Flatten(const CPdfRasterCubic& curve);
    void AddPixelLine(CPdfPoint from, CPdfPoint to, bool mirrored);
    void AddPixelCurve(const CPdfRasterCubic& curve, bool mirrored);
    void AddPixelBox(const TPdfPixelBox& box, bool mirrored);

    CPdfVector<TFiledEdge> m_edges;
    CPdfVector<uint32_t> m_heads;
    size_t m_crossingCount = 0;
    int32_t m_first = 0;
    int32_t m_end = 0;
    TPdfPixelBox m_clip;
    TPdfError m_status = TPdfError::None;
};
