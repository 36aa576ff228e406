/*
 * Keeps the two points and two endings of a line in step with its rectangle, reads and writes them
 * as "L" and "LE", and draws them. The public setters check their input, compare and store under
 * the lock, and end in UpdateRect, which derives the rectangle from the points and the border
 * width. A rectangle changed from elsewhere works the other way: OnRectChanged passes a matrix to
 * TransformContent, which moves the points. For drawing, CreateAppearanceContent has
 * PdfAddLineEnding build each shape and shorten the segment to fit it.
 */
#include "annotations/line_annotation.h"

#include "annotations/quadrilaterals.h"
#include "document/document.h"
#include "layout/form_content_layout.h"
#include "layout/path_layout.h"

#include <cmath>

namespace {

using TLineEnding = CPdfAnnotation::TLineEnding;

/// By value.
constexpr const char* kLineEndingNames[] = {"None", "Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow"};

/// The rectangle reaches this many border widths beyond the points.
constexpr double kMarginWidths = 3;

/// A rectangle without extent on one axis gets this share of the other axis on each side.
constexpr double kFlatGrowth = double(0.001f);

// The ending shapes in units of their size s, along the line towards its end (x) and across it (y). The line stops at
// x = 1 inside the shape; the shape ends at x = 2, the line's end.
constexpr CPdfPoint kSquare[] = {{0, 1}, {2, 1}, {2, -1}, {0, -1}};
constexpr CPdfPoint kDiamond[] = {{1, 1}, {2, 0}, {1, -1}};
constexpr CPdfPoint kClosedArrow[] = {{0, 1}, {2, 0}, {0, -1}};
// A chevron; its factors 4/5 and 9/5 at single precision.
constexpr double kArrowBack = 0.800000011920929, kArrowTip = 1.800000011920929;
// Together with its start at (1, 0), the notch where the line stops, this closes into a band: out
// to (0, 1), along to the tip at 1.8 and back on the other side.
constexpr CPdfPoint kOpenArrow[] = {{0, 1}, {kArrowBack, 1}, {kArrowTip, 0}, {kArrowBack, -1}, {0, -1}};
// Control points at half the radius, which makes a rounder square than a circle.
constexpr CPdfPoint kCircle[] = {{0, 0.5},  {0.5, 1},  {1, 1},  {1.5, 1},  {2, 0.5},  {2, 0},
                                 {2, -0.5}, {1.5, -1}, {1, -1}, {0.5, -1}, {0, -0.5}, {0, 0}};

std::span<const CPdfPoint> EndingLines(TLineEnding ending)
{
    // Circle falls to the default as None does, because BuildEndingPath draws its curves before it
    // asks here.
    switch (ending) {
    case TLineEnding::Square: return kSquare;
    case TLineEnding::Diamond: return kDiamond;
    case TLineEnding::OpenArrow: return kOpenArrow;
    case TLineEnding::ClosedArrow: return kClosedArrow;
    default: return {};
    }
}

TPdfError BuildEndingPath(CPdfPathLayout& path, TLineEnding ending, double s, const CPdfMatrix& frame)
{
    // Unit coordinates are scaled by s first and then turned and moved by the frame, so the frame
    // itself holds no scale.
    const auto at = [&](CPdfPoint p) { return frame.Transform(p * s); };
    PDF_TRY(path.MoveTo(at(ending == TLineEnding::OpenArrow ? CPdfPoint{1, 0} : CPdfPoint{0, 0})));
    if (ending == TLineEnding::Circle) {
        // Each step of three is one curve: two control points and an end point. Starting from (0,
        // 0), the four curves end at (1, 1), (2, 0), (1, -1) and again (0, 0).
        for (size_t i = 0; i < std::size(kCircle); i += 3)
            PDF_TRY(path.CurveTo(at(kCircle[i]), at(kCircle[i + 1]), at(kCircle[i + 2])));
        return path.ClosePath();
    }
    const std::span<const CPdfPoint> lines = EndingLines(ending);
    if (lines.empty())
        return TPdfError::None;  // A lone move-to, which paints nothing.
    for (const CPdfPoint& p : lines)
        PDF_TRY(path.LineTo(at(p)));
    return path.ClosePath();
}

}  // namespace

const char* PdfLineEndingName(TLineEnding ending)
{
    const auto index = size_t(ending);
    return index < std::size(kLineEndingNames) ? kLineEndingNames[index] : nullptr;
}

TLineEnding PdfLineEndingFromName(std::string_view name)
{
    // The index is cast straight to the ending, so the order of the names must match the values of
    // the enumeration.
    for (size_t i = 0; i < std::size(kLineEndingNames); ++i)
        if (name == kLineEndingNames[i])
            return TLineEnding(i);
    return TLineEnding::None;
}

// `stored` is one of the two point members, so it is compared and written only under the lock.
// Marking the annotation as modified is left to UpdateRect: while the other point stays, a moved
// one shifts a side of the box. With (0, 0) and (10, 5), moving the second to (12, 5) takes the
// right side from 10 to 12, plus the margin.
TPdfError CPdfLineAnnotation::SetPoint(CPdfPoint& stored, const CPdfPoint& point)
{
    if (!PdfAreFinite(std::array{point}))
        return TPdfError::InvalidArgument;
    const CPdfAutoSyncLock lock(Lock());
    if (stored == point)
        return TPdfError::None;
    stored = point;
    return UpdateRect();
}

CPdfPoint CPdfLineAnnotation::Point1() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_point1;
}

CPdfPoint CPdfLineAnnotation::Point2() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_point2;
}

CPdfAnnotation::TLineEnding CPdfLineAnnotation::GetLineEnding1() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_ending1;
}

CPdfAnnotation::TLineEnding CPdfLineAnnotation::GetLineEnding2() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_ending2;
}

TPdfError CPdfLineAnnotation::SetPoint1(const CPdfPoint& point)
{
    return SetPoint(m_point1, point);
}

TPdfError CPdfLineAnnotation::SetPoint2(const CPdfPoint& point)
{
    return SetPoint(m_point2, point);
}

TPdfError CPdfLineAnnotation::SetLineEnding(TLineEnding& stored, TLineEnding ending)
{
    // Having a name is the range check. Write relies on it, as it builds names from the stored
    // endings without testing for null.
    if (!PdfLineEndingName(ending))
        return TPdfError::InvalidArgument;
    const CPdfAutoSyncLock lock(Lock());
    if (stored == ending)
        return TPdfError::None;
    stored = ending;
    // Marked here because UpdateRect marks only a changed rectangle, and the endings have no part
    // in that.
    SetModifiedUnderLock(true);
    return UpdateRect();
}

TPdfError CPdfLineAnnotation::SetLineEnding1(TLineEnding ending)
{
    return SetLineEnding(m_ending1, ending);
}

TPdfError CPdfLineAnnotation::SetLineEnding2(TLineEnding ending)
{
    return SetLineEnding(m_ending2, ending);
}

/// The endings are left out: a wide ending of a thin line may reach beyond the rectangle.
TPdfError CPdfLineAnnotation::UpdateRect()
{
    // With a border width of 2 the margin is 6, so points (10, 20) and (110, 20) give the
    // rectangle 4, 14, 116, 26.
    const double margin = kMarginWidths * GetBorderWidth();
    CPdfRect rect{std::min(m_point1.x, m_point2.x) - margin, std::min(m_point1.y, m_point2.y) - margin,
                  std::max(m_point1.x, m_point2.x) + margin, std::max(m_point1.y, m_point2.y) + margin};
    // Reached by a vertical line without a border width. At a height of 200 it gets about 0.2 on
    // each side. Two equal points without a margin have no extent to take a share of, and the
    // rectangle stays empty.
    if (rect.left == rect.right) {
        const double growth = rect.Height() * kFlatGrowth;
        rect.left -= growth;
        rect.right += growth;
    }
    if (rect.bottom == rect.top) {
        const double growth = rect.Width() * kFlatGrowth;
        rect.bottom -= growth;
        rect.top += growth;
    }
    // The rectangle follows the points here, so the points must not follow it.
    if (rect != Rect()) {
        StoreRect(rect);
        SetModifiedUnderLock(true);
    }
    return TPdfError::None;
}

// The points are not cleared, which lets Init keep them on a reload.
void CPdfLineAnnotation::Reset()
{
    CPdfShapeAnnotation::Reset();
    m_ending1 = m_ending2 = TLineEnding::None;
}

TPdfError CPdfLineAnnotation::Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2, bool reload)
{
    PDF_TRY(CPdfShapeAnnotation::Init(page, p1, p2, reload));
    // A line that was never written keeps its points through a reload; the corners given then are its rectangle's.
    if (!reload) {
        // On a reload the corners already include the margin. Points (10, 20) and (110, 20) with
        // width 2 would come back as (4, 14) and (116, 26), a longer and slanted line.
        m_point1 = p1;
        m_point2 = p2;
    }
    m_ending1 = m_ending2 = TLineEnding::None;
    return UpdateRect();
}

// "L" is required and must hold exactly four numbers; "LE" is optional. The rectangle is not
// derived from the points here.
TPdfError CPdfLineAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfShapeAnnotation::Load(page, dictionary, reload));
    CPdfResolver resolver(Document());
    const CPdfArray* line = nullptr;
    PDF_TRY(dictionary.GetValueEx("L", line, resolver));
    double coordinates[4];
    if (line->Size() != std::size(coordinates))
        return TPdfError::InvalidArgument;
    PDF_TRY(line->GetNumbers(coordinates, resolver));
    m_point1 = {coordinates[0], coordinates[1]};
    m_point2 = {coordinates[2], coordinates[3]};

    // Set before "LE" is looked at, so that an absent entry, or one without exactly two elements,
    // leaves plain ends.
    m_ending1 = m_ending2 = TLineEnding::None;
    const CPdfArray* endings = nullptr;
    if (Failed(dictionary.GetValueEx("LE", endings, resolver)) || endings->Size() != 2)
        return TPdfError::None;
    CPdfName names[2];
    // An element that cannot be read as a name fails the load, while a name that is not in the
    // table just becomes None.
    for (size_t i = 0; i < 2; ++i)
        PDF_TRY(endings->GetValueEx(i, names[i], resolver));
    m_ending1 = PdfLineEndingFromName(names[0]);
    m_ending2 = PdfLineEndingFromName(names[1]);
    return TPdfError::None;
}

TPdfError CPdfLineAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfShapeAnnotation::Write(dictionary));
    const double coordinates[] = {m_point1.x, m_point1.y, m_point2.x, m_point2.y};
    const CPdfArrayPtr line = CPdfArray::Create(coordinates);
    PDF_TRY(line ? dictionary.SetValueEx("L", line) : TPdfError::NoMemory);
    // Two plain ends write no "LE"; Load reads its absence as the same state.
    if (m_ending1 == TLineEnding::None && m_ending2 == TLineEnding::None)
        return TPdfError::None;
    CPdfArrayPtr endings;
    PDF_TRY(PdfCreate(endings));
    PDF_TRY(endings->AddValueEx(CPdfName(PdfLineEndingName(m_ending1))));
    PDF_TRY(endings->AddValueEx(CPdfName(PdfLineEndingName(m_ending2))));
    return dictionary.SetValueEx("LE", endings);
}

bool CPdfLineAnnotation::WritesKey(std::string_view key) const
{
    // "LE" counts even when Write leaves it out for two plain ends.
    return key == "L" || key == "LE" || CPdfShapeAnnotation::WritesKey(key);
}

/// The margin follows the width.
TPdfError CPdfLineAnnotation::OnBorderChanged(double, double, double)
{
    return UpdateRect();
}

TPdfError CPdfLineAnnotation::OnRectChanged(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight)
{
    return TransformContent(RectChange(oldLowerLeft, oldUpperRight), 0, 1);
}

TPdfError CPdfLineAnnotation::TransformContent(const CPdfMatrix& matrix, int32_t, double)
{
    // Only the points move; the rectangle is not recomputed. Rotation and scale are unused, since
    // the matrix says all that two points need.
    m_point1 = matrix.Transform(m_point1);
    m_point2 = matrix.Transform(m_point2);
    return TPdfError::None;
}

TPdfError PdfAddLineEnding(CPdfPathLayout& path, CPdfPoint from, CPdfPoint& to, TLineEnding ending, double lineWidth)
{
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    // Equal points give no direction, and the divisions below would be by zero.
    if (length == 0)
        return TPdfError::None;
    // A width of 4 gives s = 6. Widths below 2 count as 2, so a shape is at least 6 units long.
    const double s = 1.5 * std::max(lineWidth, 2.0);
    const double ux = dx / length, uy = dy / length;
    // Maps x onto the line's direction and y onto its left normal, with the origin 2s before the
    // end. For a line from (0, 0) to (100, 0) with s = 6 the shape spans 88 to 100, and `to` moves
    // to 94. The frame must be made before `to` moves, or the shape would sit s too far back.
    const CPdfMatrix frame{ux, uy, -uy, ux, to.x - 2 * s * ux, to.y - 2 * s * uy};
    if (ending != TLineEnding::None)
        to = {to.x - s * ux, to.y - s * uy};
    return BuildEndingPath(path, ending, s, frame);
}

TPdfError CPdfLineAnnotation::AddLineEnding(CPdfFormContentLayout& layout, CPdfPoint from, CPdfPoint& to,
                                            TLineEnding ending, uint32_t paint) const
{
    // Tested before AddPath, so that no empty path enters the layout.
    if (from == to)
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfPathLayout> path;
    PDF_TRY(layout.AddPath(path));
    PDF_TRY(PdfAddLineEnding(*path, from, to, ending, GetBorderWidth()));
    return path->EndPath(paint);
}

TPdfError CPdfLineAnnotation::CreateAppearanceContent(CPdfFormContentLayout& layout) const
{
    if (m_point1 == m_point2)
        return TPdfError::None;
    // Added before the endings so that it comes first in the layout, but filled last, because its
    // ends are known only once both calls below have moved them.
    CPdfAutoReleasePtr<CPdfPathLayout> line;
    PDF_TRY(layout.AddPath(line));
    const uint32_t paint = PaintOf(!m_interiorColor.IsEmpty());
    CPdfPoint start = m_point1, end = m_point2;
    // Both directions are taken from the stored points, not from `start` or `end`, so shortening
    // one side cannot affect the other. With width 4 and an ending on each side, a line from 0 to
    // 100 is drawn from 6 to 94.
    PDF_TRY(AddLineEnding(layout, m_point2, start, m_ending1, paint));
    PDF_TRY(AddLineEnding(layout, m_point1, end, m_ending2, paint));
    PDF_TRY(line->MoveTo(start));
    PDF_TRY(line->LineTo(end));
    return line->EndPath(PaintOf(false));
}
