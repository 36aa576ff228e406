/*
 * Turns lines, curves and whole paths into straight edges in integer units, listed by the first
 * sub-row they cross in the table's range. Init must come first, since it sets the range and clip
 * box that the rest is cut to. Path outlines and pixel squares both end in AddCrossingEdge, which
 * files the edges. Running out of room there only sets m_status, which the path methods return at
 * the end.
 */
#include "raster/edge_table.h"

namespace {

using TKind = CPdfRasterPath::TKind;

/// With the scan converter's copies, these take over a gigabyte.
constexpr size_t kMaxEdges = 1 << 24;

/// Gives `edge` its position and step for the line from `top` to `bottom`, starting in sub-row `first`.
void SetSlope(CPdfRasterEdge& edge, TPdfCorner top, TPdfCorner bottom, int32_t first)
{
    // Needs 64 bits, because corners may lie almost 2^32 units apart.
    const int64_t width = int64_t(bottom.x) - top.x;
    const int32_t toSampleLine = ~top.y & (kPdfUnitsPerSubRow - 1);
    const int32_t skippedRows = first - (top.y >> kPdfSubRowShift);

    // Whole quotients and remainders keep rounding from building up. From (0, 0) to (100, 96), the
    // first sample line at y 31 gives x 32 with remainder 28, and the step is 33 with remainder
    // 32. Starting in sub-row 2 gives 32 + 2 * 33 = 98 with remainder 28 + 2 * 32 = 92, exactly 95
    // * 100 / 96.
    TPdfFloorQuotient offset = PdfFloorDivide(toSampleLine * width, edge.dy);
    if (edge.RowsLeft() > 0 || skippedRows > 0) {
        const TPdfFloorQuotient step = PdfFloorDivide(kPdfUnitsPerSubRow * width, edge.dy);
        edge.dx = int32_t(step.quotient);
        edge.dxError = uint32_t(step.remainder);
        if (skippedRows > 0) {
            const TPdfFloorQuotient carry =
                PdfFloorDivide(offset.remainder + int64_t(skippedRows) * step.remainder, edge.dy);
            offset = {offset.quotient + skippedRows * step.quotient + carry.quotient, carry.remainder};
        }
    }
    edge.x = int32_t(top.x + offset.quotient);
    edge.xError = uint32_t(offset.remainder);
}

/// The nearest point whose coordinates PdfToUnits does not have to saturate.
CPdfPoint WithinDeviceLimit(CPdfPoint point)
{
    const auto limited = [](double value) {
        // IsFlat answers false for a NaN however often the curve is halved, so Flatten could
        // recurse without end.
        return std::isnan(value) ? 0 : std::clamp<double>(value, -kPdfDeviceLimit, kPdfDeviceLimit);
    };
    return {limited(point.x), limited(point.y)};
}

int32_t PixelOf(double coordinate)
{
    return int32_t(std::floor(coordinate));
}

}  // namespace

TPdfError CPdfEdgeTable::Init(int32_t first, int32_t end, const TPdfPixelBox& clip)
{
    PDF_TRY(m_heads.SetSizeUninitialized(end - first));
    std::ranges::fill(m_heads, kNoEdge);
    m_edges.Clear();
    m_crossingCount = 0;
    m_first = first;
    m_end = end;
    m_clip = clip;
    m_status = TPdfError::None;
    return TPdfError::None;
}

void CPdfEdgeTable::AddCrossingEdge(TPdfCorner from, TPdfCorner to)
{
    const bool upwards = to.y < from.y;
    const TPdfCorner top = upwards ? to : from;
    const TPdfCorner bottom = upwards ? from : to;
    const int32_t first = std::max(top.y >> kPdfSubRowShift, m_first);
    const int32_t end = std::min(bottom.y >> kPdfSubRowShift, m_end);
    if (first >= end)
        return;

    const size_t index = m_edges.Size();
    if (index == kMaxEdges || Failed(m_edges.SetSizeUninitialized(index + 1))) [[unlikely]] {
        // This edge is dropped, and the status stays set until the next Init.
        m_status = TPdfError::NoMemory;
        return;
    }
    m_edges[index].next = std::exchange(m_heads[first - m_first], uint32_t(index));
    m_crossingCount += end - first;

    // An edge beside the clip box counts only through its winding, so it may as well run along the box's side.
    const int32_t left = m_clip.x0 * kPdfUnitsPerPixel;
    const int32_t right = m_clip.x1 * kPdfUnitsPerPixel;
    CPdfRasterEdge& edge = m_edges[index].edge;
    edge = {.x = std::clamp(top.x, left, right),
            .dy = uint32_t(bottom.y) - uint32_t(top.y),
            .rowsAndDirection = 2 * (end - first - 1) + upwards};
    // Equal clamped ends mean a vertical edge or one beside the clip box, for which the zero step
    // set above is right. Otherwise the slope comes from the true corners, not the clamped ones.
    if (edge.x != std::clamp(bottom.x, left, right))
        SetSlope(edge, top, bottom, first);
}

void CPdfEdgeTable::AddCubic(const CPdfRasterCubic& curve)
{
    Flatten({WithinDeviceLimit(curve.p0), WithinDeviceLimit(curve.p1), WithinDeviceLimit(curve.p2),
             WithinDeviceLimit(curve.p3)});
}

void CPdfEdgeTable::Flatten(const CPdfRasterCubic& curve)
{
    if (!curve.IsFlat()) {
        const CPdfRect bounds = curve.Bounds();
        // Here bottom is the smaller y. A curve that meets none of the table's sub-rows would add
        // no crossing.
        if (std::max(PdfToSubRow(bounds.bottom), m_first) >= std::min(PdfToSubRow(bounds.top), m_end))
            return;
        // Beside the clip box only the net winding counts, and the chord has the same, so the
        // curve need not be split.
        if (bounds.right > m_clip.x0 && bounds.left < m_clip.x1) {
            const auto [first, second] = curve.Halves();
            Flatten(first);
            Flatten(second);
            return;
        }
    }
    AddEdge(TPdfCorner::Of(curve.p0), TPdfCorner::Of(curve.p3));
}

TPdfError CPdfEdgeTable::AddPathEdges(const CPdfRasterPath& path, const IPdfCancellationSignal* signal)
{
    TPdfCorner start{};
    TPdfCorner current{};
    PDF_TRY(path.ForEachNode([&](TKind kind, const CPdfPoint* points) {
        const TPdfCorner end = TPdfCorner::Of(points[kind == TKind::Cubic ? 3 : 1]);
        // A move first closes the previous subpath. The first one finds both corners at zero and
        // adds nothing.
        if (kind == TKind::Move)
            AddEdge(current, std::exchange(start, end));
        else if (kind == TKind::Cubic)
            Flatten({points[0], points[1], points[2], points[3]});
        else
            AddEdge(current, end);
        current = end;
        return PdfCheckCancelled(signal);
    }));
    // No move follows the last subpath, so it is closed here.
    AddEdge(current, start);
    return m_status;
}

TPdfError CPdfEdgeTable::AddPathPixelSquares(const CPdfRasterPath& path, const CPdfMatrix& ctm,
                                             const IPdfCancellationSignal* signal)
{
    const bool mirrored = ctm.Determinant() < 0;
    PDF_TRY(path.ForEachNode([&](TKind kind, const CPdfPoint* points) {
        if (kind == TKind::Cubic)
            AddPixelCurve({points[0], points[1], points[2], points[3]}, mirrored);
        else if (kind != TKind::Move)
            AddPixelLine(points[0], points[1], mirrored);
        return PdfCheckCancelled(signal);
    }));
    return m_status;
}

void CPdfEdgeTable::AddPixelCurve(const CPdfRasterCubic& curve, bool mirrored)
{
    const CPdfRect bounds = curve.Bounds();
    // A pixel owns its lower bound but not its upper one, hence the uneven comparisons. Testing
    // before the split also prunes halves that leave the box.
    if (bounds.right < m_clip.x0 || bounds.left >= m_clip.x1 || bounds.top < m_clip.y0 || bounds.bottom >= m_clip.y1)
        return;
    if (curve.IsFlat())
        return AddPixelLine(curve.p0, curve.p3, mirrored);
    const auto [first, second] = curve.Halves();
    AddPixelCurve(first, mirrored);
    AddPixelCurve(second, mirrored);
}

void CPdfEdgeTable::AddPixelLine(CPdfPoint from, CPdfPoint to, bool mirrored)
{
    struct TPixel {
        int32_t along;
        int32_t across;
    };
    const bool isSteep = std::abs(PixelOf(to.y) - PixelOf(from.y)) >= std::abs(PixelOf(to.x) - PixelOf(from.x));
    const auto oriented = [isSteep](int32_t x, int32_t y) { return isSteep ? TPixel{y, x} : TPixel{x, y}; };
    TPixel start = oriented(PixelOf(from.x), PixelOf(from.y));
    TPixel end = oriented(PixelOf(to.x), PixelOf(to.y));
    if (end.along < start.along)
        std::swap(start, end);

    // A line within one pixel has length 0, which would divide by zero below.
    const int64_t length = std::max(end.along - start.along, 1);
    const int64_t rise = end.across - start.across;
    const int32_t first = std::max(start.along, oriented(m_clip.x0, m_clip.y0).along);
    const int32_t limit = std::min(end.along + 1, oriented(m_clip.x1, m_clip.y1).along);
    // Rounds to the nearest pixel across, directly at the first position inside the clip box,
    // without walking the ones before it.
    const TPdfFloorQuotient offset = PdfFloorDivide(2 * rise * (first - start.along) + length, 2 * length);

    // Neighbouring squares in one row or column go in as one box.
    auto across = int32_t(start.across + offset.quotient);
    int64_t error = offset.remainder;
    // From pixel (0, 0) to (4, 2) the error starts at 4 out of 8 and grows by 4. The boxes cover x
    // 0 in row 0, x 1 to 2 in row 1 and x 3 to 4 in row 2.
    for (int32_t along = first, boxStart = first; along < limit;) {
        ++along;
        error += 2 * rise;
        // The rise is no larger than the length, so one position moves at most one pixel across.
        const int32_t step = (error >= 2 * length) - (error < 0);
        if (step == 0 && along < limit)
            continue;
        AddPixelBox(isSteep ? TPdfPixelBox{across, boxStart, across + 1, along}
                            : TPdfPixelBox{boxStart, across, along, across + 1},
                    mirrored);
        error -= step * 2 * length;
        across += step;
        boxStart = along;
    }
}

void CPdfEdgeTable::AddPixelBox(const TPdfPixelBox& box, bool mirrored)
{
    // The box is already cut to the clip lengthwise and is one pixel wide across, so one corner
    // decides for all of it.
    if (!m_clip.Contains(box.x0, box.y0))
        return;
    const int32_t downwardX = (mirrored ? box.x1 : box.x0) * kPdfUnitsPerPixel;
    const int32_t upwardX = (mirrored ? box.x0 : box.x1) * kPdfUnitsPerPixel;
    const int32_t top = box.y0 * kPdfUnitsPerPixel;
    const int32_t bottom = box.y1 * kPdfUnitsPerPixel;
    // Horizontal sides cross no sample line and are left out. All boxes of one call wind alike, so
    // overlapping ones add up instead of cancelling.
    AddCrossingEdge({downwardX, top}, {downwardX, bottom});
    AddCrossingEdge({upwardX, bottom}, {upwardX, top});
}
