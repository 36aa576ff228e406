#include "raster/scan_converter.h"

#include <bit>

namespace {

constexpr int32_t kMarksPerWord = 64;

/// Insertion sort, which is fastest for few edges and for edges that were in order on the sub-row before. It gives
/// way to a general sort once it has proved slow.
void SortByX(CPdfRasterEdge* edges, size_t count)
{
    auto movesLeft = ptrdiff_t(8 * count + 64);
    for (size_t i = 1; i < count; ++i) {
        if (edges[i - 1].x <= edges[i].x)
            continue;
        const CPdfRasterEdge edge = edges[i];
        size_t place = i;
        for (; place > 0 && edges[place - 1].x > edge.x; --place)
            edges[place] = edges[place - 1];
        edges[place] = edge;
        movesLeft -= ptrdiff_t(i - place);
        if (movesLeft < 0)
            return std::sort(edges, edges + count, [](const auto& a, const auto& b) { return a.x < b.x; });
    }
}

/// Notes where the shape begins and ends on the sub-rows of one pixel row.
class CRowSteps {
public:
    CRowSteps(int32_t* steps, uint64_t* marks, int32_t left, int32_t right)
        : m_steps(steps), m_marks(marks), m_left(left), m_right(right)
    {}

    /// Takes an edge to the last of `count` sub-rows. The shape begins at it for a `sign` of 1, ends for -1,
    /// and is not bounded by it for 0.
    void Follow(CPdfRasterEdge& edge, int32_t count, int32_t sign)
    {
        if (count > 1 && edge.IsVertical()) {
            Cross(edge.x, sign * count);
            edge.rowsAndDirection -= 2 * (count - 1);
            return;
        }
        Cross(edge.x, sign);
        while (--count > 0) {
            edge.Advance();
            Cross(edge.x, sign);
        }
    }

private:
    void Cross(int32_t x, int32_t weight)
    {
        const auto position = uint32_t(std::min(std::max(x, m_left), m_right));
        const uint32_t column = position / kPdfUnitsPerPixel;
        const int32_t beyond = weight * int32_t(position % kPdfUnitsPerPixel);
        m_steps[column] += weight * kPdfUnitsPerPixel - beyond;
        m_marks[column / kMarksPerWord] |= uint64_t(1) << column % kMarksPerWord;
        m_steps[column + 1] += beyond;
    }

    int32_t* m_steps;
    uint64_t* m_marks;
    int32_t m_left;
    int32_t m_right;
};

}  // namespace

TPdfError CPdfScanConverter::FillSpans(const CPdfEdgeTable& table, CPdfGraphics::TPathFillingRule rule,
                                       CPdfPaintSource& source, const IPdfCancellationSignal* signal)
{
    PDF_TRY(Prepare(table));
    m_insideBits = rule == CPdfGraphics::TPathFillingRule::EvenOdd ? 1 : ~0;
    for (int32_t first = table.First(); first < table.End();) {
        PDF_TRY(PdfCheckCancelled(signal));
        const int32_t y = first / kPdfSubRowsPerPixel;
        const int32_t end = std::min((y + 1) * kPdfSubRowsPerPixel, table.End());
        ScanPixelRow(table, first, end);
        if (const std::span<const TPdfSpan> spans = TakeSpans(); !spans.empty())
            source.PaintRow(y, spans);
        first = end;
    }
    return TPdfError::None;
}

TPdfError CPdfScanConverter::Prepare(const CPdfEdgeTable& table)
{
    PDF_TRY(table.Status());
    PDF_TRY(m_active.Reserve(table.EdgeCount()));
    PDF_TRY(m_entering.Reserve(table.EdgeCount()));

    // A crossing on the clip box's right side has its steps in the two columns from there on.
    const size_t columns = size_t(table.Clip().x1) + 2;
    if (m_steps.Size() < columns) {
        PDF_TRY(m_spans.SetSizeUninitialized(columns));
        PDF_TRY(m_marks.SetSize(columns / kMarksPerWord + 1));
        PDF_TRY(m_steps.SetSize(columns));
    }
    m_activeCount = 0;
    m_left = table.Clip().x0 * kPdfUnitsPerPixel;
    m_right = table.Clip().x1 * kPdfUnitsPerPixel;
    return TPdfError::None;
}

void CPdfScanConverter::ScanPixelRow(const CPdfEdgeTable& table, int32_t first, int32_t end)
{
    m_leftmost = m_right;
    m_rightmost = m_left;
    for (int32_t subRow = first; subRow < end;) {
        if (table.HasEdgesAt(subRow))
            Activate(table, subRow);
        int32_t count = 1;
        while (subRow + count < end && !table.HasEdgesAt(subRow + count))
            ++count;
        if (m_activeCount > 0) {
            count = count > 1 ? SteadySubRows(count) : 1;
            if (count == 1)
                ScanSubRows(std::integral_constant<int32_t, 1>());
            else
                ScanSubRows(count);
        }
        subRow += count;
    }
}

/// For how many sub-rows, up to `limit`, the active edges are sure to go on and to keep their order.
inline int32_t CPdfScanConverter::SteadySubRows(int32_t limit) const
{
    int64_t steps = limit - 1;
    int64_t previousX = INT32_MIN;
    for (const CPdfRasterEdge& edge : std::span(m_active.Data(), m_activeCount)) {
        const int64_t x = edge.x + steps * edge.dx;
        if (x < previousX)
            return 1;
        previousX = x + (edge.dxError != 0 ? steps : 0);
        limit = std::min(limit, edge.RowsLeft() + 1);
    }
    return previousX <= INT32_MAX ? limit : 1;
}

void CPdfScanConverter::Activate(const CPdfEdgeTable& table, int32_t subRow)
{
    CPdfRasterEdge* const entering = m_entering.Data();
    size_t enteringCount = table.CopyEdgesAt(subRow, entering) - entering;
    SortByX(entering, enteringCount);

    CPdfRasterEdge* const active = m_active.Data();
    size_t unmerged = m_activeCount;
    m_activeCount += enteringCount;
    for (; enteringCount > 0; --enteringCount) {
        const CPdfRasterEdge& edge = entering[enteringCount - 1];
        for (; unmerged > 0 && active[unmerged - 1].x > edge.x; --unmerged)
            active[unmerged + enteringCount - 1] = active[unmerged - 1];
        active[unmerged + enteringCount - 1] = edge;
    }
}

/// Adds the coverage of `count` steady sub-rows and moves the active edges past them. Each edge where the shape begins
/// or ends adds its part without regard to the others.
template <typename Count>
inline void CPdfScanConverter::ScanSubRows(Count count)
{
    CPdfRasterEdge* const edges = m_active.Data();
    const size_t edgeCount = m_activeCount;
    const int32_t insideBits = m_insideBits;
    CRowSteps row(m_steps.Data(), m_marks.Data(), m_left, m_right);
    int32_t leftmost = std::min(m_leftmost, edges[0].x);
    int32_t rightmost = std::max(m_rightmost, edges[edgeCount - 1].x);

    int32_t winding = 0;
    int32_t inside = 0;
    size_t kept = 0;
    int32_t previousX = INT32_MIN;
    bool isSorted = true;
    for (size_t i = 0; i < edgeCount; ++i) {
        CPdfRasterEdge edge = edges[i];
        winding += edge.Winding();

        // Even an outline that is not closed ends at its last edge.
        const int32_t wasInside = std::exchange(inside, ((winding & insideBits) != 0) & (i + 1 < edgeCount));
        row.Follow(edge, count, inside - wasInside);
        if (count > 1) {
            leftmost = std::min(leftmost, edge.x);
            rightmost = std::max(rightmost, edge.x);
        }

        // Which edges end is hard to foresee, so it is not worth a branch.
        const bool goesOn = edge.RowsLeft() > 0;
        edge.Advance();
        const int32_t x = goesOn ? edge.x : previousX;
        isSorted &= std::exchange(previousX, x) <= x;
        edges[kept] = edge;
        kept += goesOn;
    }
    m_leftmost = leftmost;
    m_rightmost = rightmost;
    m_activeCount = kept;
    if (!isSorted)
        SortByX(edges, kept);
}

/// Sums the steps of the pixel row into spans, and zeroes them.
std::span<const TPdfSpan> CPdfScanConverter::TakeSpans()
{
    int32_t* const steps = m_steps.Data();
    TPdfSpan* const spans = m_spans.Data();
    size_t count = 0;
    TPdfSpan open{0, 0, 0};

    const int32_t firstWord = std::clamp(m_leftmost, m_left, m_right) / kPdfUnitsPerPixel / kMarksPerWord;
    const int32_t lastWord = (std::clamp(m_rightmost, m_left, m_right) / kPdfUnitsPerPixel + 1) / kMarksPerWord;
    uint64_t carry = 0;
    for (int32_t word = firstWord; word <= lastWord; ++word) {
        // A crossing leaves a step in its own column and one in the next.
        const uint64_t crossed = std::exchange(m_marks[word], 0);
        for (uint64_t marks = crossed | crossed << 1 | carry; marks != 0; marks &= marks - 1) {
            const int32_t column = word * kMarksPerWord + std::countr_zero(marks);
            const int32_t step = std::exchange(steps[column], 0);
            if (step == 0)
                continue;
            spans[count] = {open.x0, column, open.coverage};
            count += open.coverage != 0;
            open = {column, column, open.coverage + step};
        }
        carry = crossed >> (kMarksPerWord - 1);
    }
    return {spans, count};
}
