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
    for (int32_t subRow = first; subRow < end; ++subRow) {
        if (table.HasEdgesAt(subRow))
            Activate(table, subRow);
        if (m_activeCount == 0)
            continue;
        if (subRow == first && StaysUnchanged(table, first, end))
            return ScanSubRows(end - first);
        ScanSubRows(1);
    }
}

/// Whether all these sub-rows are crossed at the same places, as in rules, frames and hairlines.
bool CPdfScanConverter::StaysUnchanged(const CPdfEdgeTable& table, int32_t first, int32_t end) const
{
    for (const CPdfRasterEdge& edge : std::span(m_active.Data(), m_activeCount)) {
        if (!edge.IsVertical() || edge.RowsLeft() < end - first - 1)
            return false;
    }
    for (int32_t subRow = first + 1; subRow < end; ++subRow) {
        if (table.HasEdgesAt(subRow))
            return false;
    }
    return true;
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

/// Adds the coverage of `count` equal sub-rows and moves the active edges past them.
inline void CPdfScanConverter::ScanSubRows(int32_t count)
{
    CPdfRasterEdge* const edges = m_active.Data();
    int32_t* const steps = m_steps.Data();
    uint64_t* const marks = m_marks.Data();
    const size_t edgeCount = m_activeCount;
    const int32_t insideBits = m_insideBits;
    const int32_t left = m_left;
    const int32_t right = m_right;
    const int32_t lastX = edges[edgeCount - 1].x;
    m_leftmost = std::min(m_leftmost, edges[0].x);
    m_rightmost = std::max(m_rightmost, lastX);

    int32_t weight = count;
    const auto cross = [&](int32_t x) {
        const auto position = uint32_t(std::clamp(x, left, right));
        const uint32_t column = position / kPdfUnitsPerPixel;
        const int32_t beyond = weight * int32_t(position % kPdfUnitsPerPixel);
        steps[column] += weight * kPdfUnitsPerPixel - beyond;
        steps[column + 1] += beyond;
        marks[column / kMarksPerWord] |= uint64_t(1) << column % kMarksPerWord;
        weight = -weight;
    };

    int32_t winding = 0;
    size_t kept = 0;
    int32_t previousX = INT32_MIN;
    bool isSorted = true;
    for (size_t i = 0; i < edgeCount; ++i) {
        CPdfRasterEdge edge = edges[i];
        winding += edge.Winding();
        if (((winding & insideBits) != 0) == (weight > 0))
            cross(edge.x);
        edge.rowsAndDirection -= 2 * (count - 1);
        if (edge.RowsLeft() > 0) {
            edge.Advance();
            isSorted &= previousX <= edge.x;
            previousX = edge.x;
            edges[kept++] = edge;
        }
    }
    if (weight < 0) [[unlikely]]
        cross(lastX);  // An outline that is not closed ends at its last edge.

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
