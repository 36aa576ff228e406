// The frame of a field or free-text appearance: border, background, bevels and the clip of the text.

#include <algorithm>
#include <cmath>

#include "layout/path_layout.h"
#include "layout/variable_text_layout.h"

namespace {

/// Half the Bezier circle constant, applied to a diameter.
constexpr double kCircleControl = 0.2761423885822296;
/// 45 degrees: the bevels of a circle split along the diagonal from upper right to lower left.
constexpr double kBevelAngle = 0.7853981852531433;

// A bevel of zero thickness is ended with this, so its path is neither filled nor stroked.
constexpr uint32_t kNoPaint = 0;

/// Half of the ellipse inside a box, the upper or the lower one, from its left end to its right end or back.
/// `move` maps each point, for rotated bevels.
template <typename Move>
TPdfError HalfEllipse(CPdfPathLayout& path, const CPdfRect& box, bool upper, bool backwards, Move move)
{
    // The path must already stand at the middle of the box's left side, or of its right side when
    // running backwards, because the first curve starts from the current point. The signs of kw
    // and kh pick direction and half, so one pair of curves serves all four cases. For a box 100
    // wide kw is about 27.6, which is 0.552 of the radius 50.
    const double cx = (box.left + box.right) / 2;
    const double cy = (box.bottom + box.top) / 2;
    const double kw = kCircleControl * (box.right - box.left) * (backwards ? -1 : 1);
    const double kh = kCircleControl * (box.top - box.bottom) * (upper ? 1 : -1);
    const double y = upper ? box.top : box.bottom;
    const double from = backwards ? box.right : box.left;
    const double to = backwards ? box.left : box.right;
    PDF_TRY(path.CurveTo(move({from, cy + kh}), move({cx - kw, y}), move({cx, y})));
    return path.CurveTo(move({cx + kw, y}), move({to, cy + kh}), move({to, cy}));
}

// Leaves the outline open: callers close it with ClosePath or with kClose among the paint flags.
TPdfError Polygon(CPdfPathLayout& path, std::initializer_list<CPdfPoint> points)
{
    bool isFirst = true;
    for (const CPdfPoint point : points) {
        PDF_TRY(isFirst ? path.MoveTo(point) : path.LineTo(point));
        isFirst = false;
    }
    return TPdfError::None;
}

// The result is not clamped: an inset of more than half a side puts the right edge left of the
// left one.
CPdfRect Inset(const CPdfRect& box, double by)
{
    return {box.left + by, box.bottom + by, box.right - by, box.top - by};
}

}  // namespace

// The point is taken relative to the centre, mapped as a row vector and moved back, so the centre
// stays fixed while e and f are 0.
CPdfPoint CPdfVariableTextLayout::RotatePoint(CPdfPoint point, CPdfPoint centre, const CPdfMatrix& matrix)
{
    const double x = point.x - centre.x;
    const double y = point.y - centre.y;
    return {x * matrix.a + y * matrix.c + matrix.e + centre.x, x * matrix.b + y * matrix.d + matrix.f + centre.y};
}

// Without a list this is the whole frame. Otherwise it is a strip m_editHeight thick, at the side
// where the rotated text begins, or at the opposite side if the list comes first. In an unrotated
// frame from 0 to 60 with a height of 20 that is 40 to 60, or 0 to 20. ListPart has to cut at the
// same edge in each case, or the two frames overlap or leave a gap.
CPdfRect CPdfVariableTextLayout::EditPart() const
{
    CPdfRect box = FrameBox();
    if (!m_listBorder)
        return box;
    const double h = m_editHeight;
    const bool first = m_listPlacement == 0;
    switch (QuarterTurns()) {
    case 1: first ? box.right = box.left + h : box.left = box.right - h; break;
    case 2: first ? box.top = box.bottom + h : box.bottom = box.top - h; break;
    case 3: first ? box.left = box.right - h : box.right = box.left + h; break;
    default: first ? box.bottom = box.top - h : box.top = box.bottom + h; break;
    }
    box.right = std::max(box.right, box.left);
    box.top = std::max(box.top, box.bottom);
    return box;
}

CPdfRect CPdfVariableTextLayout::ListPart() const
{
    CPdfRect box = FrameBox();
    const double h = m_editHeight;
    const bool first = m_listPlacement == 0;
    switch (QuarterTurns()) {
    case 1: first ? box.left += h : box.right -= h; break;
    case 2: first ? box.bottom += h : box.top -= h; break;
    case 3: first ? box.right -= h : box.left += h; break;
    default: first ? box.top -= h : box.bottom += h; break;
    }
    // An edit height beyond the frame leaves the list empty rather than inside out: from 0 to 60
    // with a height of 80, the top falls to -20 and is raised to 0 again.
    box.right = std::max(box.right, box.left);
    box.top = std::max(box.top, box.bottom);
    return box;
}

CPdfRect CPdfVariableTextLayout::FrameBox() const
{
    const CPdfRect box = BoundingBox();
    // The insets run left, bottom, right, top. When they exceed the box, the frame collapses onto
    // its left or bottom edge.
    CPdfRect frame{box.left + m_frameInsets[0], box.bottom + m_frameInsets[1], box.right - m_frameInsets[2],
                   box.top - m_frameInsets[3]};
    frame.right = std::max(frame.right, frame.left);
    frame.top = std::max(frame.top, frame.bottom);
    return frame;
}

TPdfError CPdfVariableTextLayout::SetFrameInsets(std::span<const double, 4> insets)
{
    // All four are checked before one is stored, so a refused call leaves the frame as it was.
    if (!std::ranges::all_of(insets, [](double inset) { return std::isfinite(inset) && inset >= 0; }))
        return TPdfError::InvalidArgument;
    std::ranges::copy(insets, m_frameInsets);
    return OnBoundingBoxChanged();
}

TPdfError CPdfVariableTextLayout::GetCalloutPath(CPdfPathLayout*& path)
{
    // The path is made on first request, and wrapped before it is styled so that its stroke
    // settings stay inside its own block. The outline is not drawn here.
    if (!m_callout) {
        PDF_TRY(AddPath(m_callout));
        PDF_TRY(m_callout->WrapInQBlock());
        PDF_TRY(StyleCallout());
    }
    path = m_callout;
    return TPdfError::None;
}

TPdfError CPdfVariableTextLayout::StyleCallout()
{
    if (!m_callout)
        return TPdfError::None;
    PDF_TRY(SetStrokeColor(m_borderColor, m_callout));
    PDF_TRY(SetLineWidth(m_borderWidth, m_callout));
    return SetStrokeOpacity(m_opacity, m_callout);
}

TPdfError CPdfVariableTextLayout::UpdateBorderAndBackground()
{
    // DrawBorder dereferences the clip as soon as the border exists, so nothing may call this
    // between the making of the two.
    if (m_border)
        PDF_TRY(DrawBorder(*m_border, m_lightBevel, m_darkBevel, *m_textClip, EditPart(), m_borderWidth,
                           m_hasBackground, m_hasBorder, m_isCircular));
    // The list keeps a plain rectangular frame with its own line width, whatever shape and colours
    // the main border has.
    if (m_listBorder)
        PDF_TRY(
            DrawBorder(*m_listBorder, nullptr, nullptr, *m_listClip, ListPart(), ListBorderWidth(), true, true, false));
    return TPdfError::None;
}

TPdfError CPdfVariableTextLayout::DrawBorder(CPdfPathLayout& border, CPdfPathLayout* light, CPdfPathLayout* dark,
                                             CPdfPathLayout& clip, const CPdfRect& box, double width,
                                             bool hasBackground, bool hasBorder, bool isCircular)
{
    const double m = std::min(Width(box), Height(box));
    // The stroke is centred on its path, so insetting the path by half a line width keeps the line
    // inside the box. A box narrower than the line limits this to half its shorter side.
    const double half = m < width ? m / 2 : width / 2;
    const bool isUnderline = m_borderEffect == kUnderline;
    const bool strokes = hasBorder && (isCircular || !isUnderline);
    CPdfRect outer = box;
    if (isCircular) {
        // A circle is drawn in the largest centred square: a box of 100 by 40 has an excess of 30
        // and uses the stretch from 30 to 70.
        const double excess = std::abs(Width(box) - Height(box)) / 2;
        if (Width(box) > Height(box))
            outer = {box.left + excess, box.bottom, box.right - excess, box.top};
        else
            outer = {box.left, box.bottom + excess, box.right, box.top - excess};
    }
    outer = Inset(outer, half);
    const bool hasBevels = m_borderEffect == kUnderline || m_borderEffect == kBeveled || m_borderEffect == kInset;
    // Bevels are as thick as the line, but two opposite ones may not cross in a small box. Other
    // effects give 0, which later selects kNoPaint.
    const double b = hasBevels ? std::min(m / 2, width) : 0;
    const auto same = [](CPdfPoint point) { return point; };

    PDF_TRY(border.Reset());
    if (isCircular) {
        PDF_TRY(border.MoveTo({outer.left, (outer.bottom + outer.top) / 2}));
        PDF_TRY(HalfEllipse(border, outer, true, false, same));
        PDF_TRY(HalfEllipse(border, outer, false, true, same));
    } else {
        PDF_TRY(Polygon(border, {{outer.left, outer.bottom},
                                 {outer.right, outer.bottom},
                                 {outer.right, outer.top},
                                 {outer.left, outer.top}}));
    }
    uint32_t paint = CPdfPathLayout::kNonZero | CPdfPathLayout::kClose;
    // A line of width 0 would still be drawn by PDF as the thinnest the device can make, so it is
    // left out. So is one for which the box is too small: width 5 needs a shorter side of at least
    // 10.
    if (strokes && width != 0 && m >= 2 * width)
        paint |= CPdfPathLayout::kStroke;
    if (hasBackground)
        paint |= CPdfPathLayout::kFill;
    PDF_TRY(border.EndPath(paint));

    // Bevels start at the inner edge of the stroke. A rectangular underline has no stroke, so its
    // strip may start further out.
    const CPdfRect inner = isUnderline ? outer : Inset(outer, half);
    const CPdfPoint centre{(inner.left + inner.right) / 2, (inner.bottom + inner.top) / 2};
    const CPdfMatrix turn{
        std::cos(kBevelAngle), std::sin(kBevelAngle), -std::sin(kBevelAngle), std::cos(kBevelAngle), 0, 0};
    const auto rotate = [&](CPdfPoint point) { return RotatePoint(point, centre, turn); };
    const uint32_t bevelPaint = b > 0 ? CPdfPathLayout::kFill | CPdfPathLayout::kNonZero : kNoPaint;
    const auto drawBevel = [&](CPdfPathLayout& bevel, bool upper) -> TPdfError {
        PDF_TRY(bevel.Reset());
        const CPdfRect& r = inner;
        if (isCircular) {
            if (isUnderline)
                return TPdfError::None;
            // Half a ring: along the outer edge, in by b, and back along the inner edge. The turn
            // of 45 degrees counterclockwise brings the upper half to the upper left and the lower
            // half to the lower right.
            PDF_TRY(bevel.MoveTo(rotate({r.left, centre.y})));
            PDF_TRY(HalfEllipse(bevel, r, upper, false, rotate));
            PDF_TRY(bevel.LineTo(rotate({r.right - b, centre.y})));
            PDF_TRY(HalfEllipse(bevel, Inset(r, b), upper, true, rotate));
            PDF_TRY(bevel.LineTo(rotate({r.left, centre.y})));
        } else if (isUnderline) {
            if (!upper)
                return TPdfError::None;
            PDF_TRY(Polygon(
                bevel, {{r.left, r.bottom}, {r.left, r.bottom + b}, {r.right, r.bottom + b}, {r.right, r.bottom}}));
        } else if (upper) {
            // An angle along the left and top sides. Its slanted ends at the lower left and upper
            // right corners are shared with the other bevel, so the two meet without overlapping.
            PDF_TRY(Polygon(bevel, {{r.left, r.bottom},
                                    {r.left, r.top},
                                    {r.right, r.top},
                                    {r.right - b, r.top - b},
                                    {r.left + b, r.top - b},
                                    {r.left + b, r.bottom + b}}));
        } else {
            PDF_TRY(Polygon(bevel, {{r.left, r.bottom},
                                    {r.right, r.bottom},
                                    {r.right, r.top},
                                    {r.right - b, r.top - b},
                                    {r.right - b, r.bottom + b},
                                    {r.left + b, r.bottom + b}}));
        }
        PDF_TRY(bevel.ClosePath());
        return bevel.EndPath(bevelPaint);
    };
    if (light)
        PDF_TRY(drawBevel(*light, true));
    if (dark)
        PDF_TRY(drawBevel(*dark, false));

    PDF_TRY(clip.Reset());
    // The clip is a rectangle within the whole box, even for a circle. It is inset by one line
    // width, or by half the shorter side in a small box, so that it cannot turn inside out.
    const double d = m < 2 * width ? m / 2 : width;
    PDF_TRY(Polygon(clip, {{box.left + d, box.bottom + d},
                           {box.right - d, box.bottom + d},
                           {box.right - d, box.top - d},
                           {box.left + d, box.top - d}}));
    PDF_TRY(clip.ClosePath());
    return clip.EndPath(CPdfPathLayout::kNonZero | CPdfPathLayout::kClip);
}
