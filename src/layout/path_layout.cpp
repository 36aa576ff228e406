/*
 * Keeps a path as a range of linked content elements: construction operators, then perhaps a
 * clipping operator, then the painting operator. The building methods insert in front of that
 * tail, and EndPath replaces the tail. Each edit drops the cached box, which BoundingBox computes
 * again on demand through CPdfPathBounds. Hit tests first compare the point with this box and then
 * replay the elements into a bitmap of one pixel. The elements stay linked to the content around
 * them, so loops over the path have to stop at Last().
 */
#include "layout/path_layout.h"

#include "content/graphics_state.h"
#include "layout/layout_root.h"
#include "layout/path_bounds.h"
#include "raster/graphics.h"

#include <cmath>

namespace {

using CElement = CPdfContentStreamElement;
using TType = CElement::TType;

bool IsClip(const CElement* element)
{
    return element && (element->Type() == TType::W || element->Type() == TType::WStar);
}

/// The operand pairs of an element as points; InvalidArgument for a missing or non-numeric one.
TPdfError PointAt(const CElement& element, size_t pair, CPdfPoint& point)
{
    PDF_TRY(element.GetNumber(2 * pair, point.x));
    return element.GetNumber(2 * pair + 1, point.y);
}

/// Draws first..last into the device, as the painting operator at the end says, or fills the area that the clipping
/// operator keeps.
TPdfError ReplayPath(const CElement* first, const CElement* last, CPdfGraphics& graphics,
                     CPdfPathLayout::TCoverage coverage)
{
    using TRule = CPdfGraphics::TPathFillingRule;
    CPdfPoint current;
    for (const CElement* element = first; element; element = element->Next()) {
        CPdfPoint p[3];
        switch (element->Type()) {
        case TType::m:
            PDF_TRY(PointAt(*element, 0, current));
            PDF_TRY(graphics.MoveTo(current));
            break;
        case TType::l:
            PDF_TRY(PointAt(*element, 0, current));
            PDF_TRY(graphics.LineTo(current));
            break;
        case TType::c:
            PDF_TRY(PointAt(*element, 0, p[0]));
            PDF_TRY(PointAt(*element, 1, p[1]));
            PDF_TRY(PointAt(*element, 2, p[2]));
            PDF_TRY(graphics.CurveTo(p[0], p[1], p[2]));
            current = p[2];
            break;
        case TType::v:
        case TType::y:
            PDF_TRY(PointAt(*element, 0, p[0]));
            PDF_TRY(PointAt(*element, 1, p[1]));
            PDF_TRY(element->Type() == TType::v ? graphics.CurveTo(current, p[0], p[1])
                                                : graphics.CurveTo(p[0], p[1], p[1]));
            current = p[1];
            break;
        case TType::re:
            PDF_TRY(PointAt(*element, 0, p[0]));
            PDF_TRY(PointAt(*element, 1, p[1]));
            PDF_TRY(graphics.MoveTo(p[0]));
            PDF_TRY(graphics.LineTo({p[0].x + p[1].x, p[0].y}));
            PDF_TRY(graphics.LineTo({p[0].x + p[1].x, p[0].y + p[1].y}));
            PDF_TRY(graphics.LineTo({p[0].x, p[0].y + p[1].y}));
            PDF_TRY(graphics.ClosePath());
            current = p[0];
            break;
        case TType::h: PDF_TRY(graphics.ClosePath()); break;
        // For Clipped the area is filled with the clip's own rule and the replay ends here. For
        // Painted the operator is passed over, and the painting operator decides; "n" then leaves
        // no mark.
        case TType::W:
        case TType::WStar:
            if (coverage == CPdfPathLayout::TCoverage::Clipped)
                return graphics.Fill(element->Type() == TType::W ? TRule::NonZero : TRule::EvenOdd);
            break;
        case TType::S: return graphics.Stroke();
        case TType::s: PDF_TRY(graphics.ClosePath()); return graphics.Stroke();
        case TType::f:
        case TType::F: return graphics.Fill(TRule::NonZero);
        case TType::fStar: return graphics.Fill(TRule::EvenOdd);
        case TType::B: return graphics.FillAndStroke(TRule::NonZero);
        case TType::BStar: return graphics.FillAndStroke(TRule::EvenOdd);
        case TType::b: PDF_TRY(graphics.ClosePath()); return graphics.FillAndStroke(TRule::NonZero);
        case TType::bStar: PDF_TRY(graphics.ClosePath()); return graphics.FillAndStroke(TRule::EvenOdd);
        default: break;
        }
        // The list goes on past the path, so without this stop an unpainted path would draw what
        // follows it.
        if (element == last)
            break;
    }
    return TPdfError::None;
}

}  // namespace

bool CPdfPathLayout::IsPainting(const CElement& element)
{
    return element.Category() == CElement::kPathPainting;
}

CElement* CPdfPathLayout::Painting() const
{
    return Last() && IsPainting(*Last()) ? Last() : nullptr;
}

// The element that new construction operators go in front of: the clipping operator if there is
// one, else the painting operator. Null while the path has no painting operator.
CElement* CPdfPathLayout::LastConstruction() const
{
    CElement* painting = Painting();
    return painting && IsClip(painting->Previous()) ? painting->Previous() : painting;
}

// Takes a null element as a failed creation, so callers can pass on what they create unchecked. In
// "m l W n" the new element lands before "W"; without a painting operator it goes to the end, and
// in an empty path it becomes the whole range.
TPdfError CPdfPathLayout::Append(CPdfContentElementPtr element)
{
    if (!element)
        return TPdfError::NoMemory;
    if (CElement* anchor = LastConstruction())
        InsertBefore(*element, *anchor);
    else if (Last())
        InsertAfter(*element, *Last());
    else
        SetRange(element, element);
    DropBox();
    return TPdfError::None;
}

// After Reset the path is "m n", and a move to (5,5) turns it into "5 5 m n". Once a line follows
// the "m", another move is appended instead and opens a second subpath.
TPdfError CPdfPathLayout::MoveTo(CPdfPoint point)
{
    CPdfContentElementPtr moveTo = CElement::CreateMoveTo(point);
    if (!moveTo)
        return TPdfError::NoMemory;
    m_currentPoint = point;
    CElement* opening = First();
    if (!opening || opening->Type() != TType::m || opening->Next() != LastConstruction())
        return Append(std::move(moveTo));
    // A new path holds nothing but its opening "m", which the new one replaces.
    const CPdfContentElementPtr old = PdfRetain(opening);
    // The new element goes in before the old one leaves, so the path keeps its place in the
    // content.
    InsertBefore(*moveTo, *old);
    CElement::Unlink(*old);
    DropBox();
    return TPdfError::None;
}

TPdfError CPdfPathLayout::LineTo(CPdfPoint point)
{
    PDF_TRY(Append(CElement::CreateLineTo(point)));
    m_currentPoint = point;
    return TPdfError::None;
}

TPdfError CPdfPathLayout::CurveTo(CPdfPoint control1, CPdfPoint control2, CPdfPoint end)
{
    PDF_TRY(Append(CElement::CreateCurveTo(control1, control2, end)));
    m_currentPoint = end;
    return TPdfError::None;
}

TPdfError CPdfPathLayout::ClosePath()
{
    return Append(CElement::Create("h", {}));
}

// The low four bits of `paint` index the table: 8 strokes, 4 fills, 2 picks the nonzero rule and 1
// closes first. So 15 is "b", 12 is "B*" and 6 is "f". Closing makes no difference to a mere fill,
// which closes open subpaths by itself. The rule bit also chooses between "W" and "W*". Unexpected
// when there is no painting operator to replace.
TPdfError CPdfPathLayout::EndPath(uint32_t paint)
{
    static constexpr std::string_view kOperators[] = {"n", "n", "n", "n", "f*", "f*", "f", "f",
                                                      "S", "s", "S", "s", "B*", "b*", "B", "b"};
    CElement* const old = Painting();
    if (!old)
        return TPdfError::Unexpected;
    // Both elements are created before the content is touched, so running out of memory leaves the
    // path as it was.
    const CPdfContentElementPtr painting = CElement::Create(kOperators[paint & 15], {});
    const CPdfContentElementPtr clip = paint & kClip ? CElement::Create(paint & kNonZero ? "W" : "W*", {}) : nullptr;
    if (!painting || (paint & kClip && !clip))
        return TPdfError::NoMemory;
    if (clip)
        CElement::InsertAfter(*painting, *clip);

    const CPdfContentElementPtr oldPainting = PdfRetain(old);
    const CPdfContentElementPtr oldClip = IsClip(old->Previous()) ? PdfRetain(old->Previous()) : nullptr;
    // The new tail goes in behind the old one, which is then taken out with its clip: "m l W n"
    // ended with 8 becomes "m l S". A clip survives only if `paint` asks for it again.
    InsertRangeAfter(clip ? *clip : *painting, *painting, *oldPainting);
    CElement::Unlink(*oldPainting);
    if (oldClip)
        CElement::Unlink(*oldClip);
    DropBox();
    return TPdfError::None;
}

// Puts "m n" in the place of the old elements, so that the path keeps its position in the content
// and has the painting operator that EndPath requires.
TPdfError CPdfPathLayout::Reset()
{
    const CPdfContentElementPtr moveTo = CElement::CreateMoveTo({});
    const CPdfContentElementPtr end = CElement::Create("n", {});
    if (!moveTo || !end)
        return TPdfError::NoMemory;
    const CPdfContentElementPtr oldFirst = PdfRetain(First());
    const CPdfContentElementPtr oldLast = PdfRetain(Last());
    if (oldFirst) {
        InsertBefore(*moveTo, *oldFirst);
        InsertAfter(*end, *oldLast);
        CElement::UnlinkRange(*oldFirst, *oldLast);  // Leaves the two new elements next to each other.
    } else {
        CElement::InsertAfter(*end, *moveTo);
        SetRange(moveTo, end);
    }
    DropBox();
    return TPdfError::None;
}

// The general state counts because line width, cap, join and miter limit shape the box of a
// stroke.
void CPdfPathLayout::NotifyChanged(CPdfLayoutElement& source, uint32_t& mask)
{
    if (&source == this || (mask & CElement::kGeneralState))
        DropBox();
}

void CPdfPathLayout::Invalidate(uint32_t mask)
{
    CPdfLayoutBlock::Invalidate(mask);
    if (mask & CElement::kGeneralState)
        DropBox();
}

// The box is in the path's own coordinates, as Covers expects. Whatever changes the elements or
// the stroke has to call DropBox, or the old box is returned.
CPdfRect CPdfPathLayout::BoundingBox() const
{
    if (!m_isBoxValid) {
        // A box that cannot be computed stays empty until the next change.
        m_box = CPdfPathBounds::Empty();
        PdfIgnore(CalcBox(m_box));
        m_isBoxValid = true;
    }
    return m_box;
}

TPdfError CPdfPathLayout::CalcBox(CPdfRect& box) const
{
    const CElement* painting = Painting();
    // A path that is not painted yet is measured like a fill. Only a stroke needs the graphics
    // state, so the box of a fill does not depend on getting one.
    const bool isStroked = painting && painting->Type() != TType::n && painting->Type() != TType::f &&
                           painting->Type() != TType::F && painting->Type() != TType::fStar;
    CPdfPathBounds bounds;
    if (isStroked) {
        CPdfLayoutGraphicsState state;
        PDF_TRY(const_cast<CPdfPathLayout*>(this)->GetGraphicsState(state));
        bounds.SetStroke(state.LineWidth(), state.LineCap(), state.LineJoin(), state.MiterLimit());
    }
    for (const CElement* element = First(); element; element = element->Next()) {
        PDF_TRY(bounds.Add(*element));
        if (element == Last())
            break;
    }
    bounds.Finish();
    box = bounds.Box();
    return TPdfError::None;
}

bool CPdfPathLayout::IsClipping() const
{
    return Painting() && IsClip(Last()->Previous());
}

// An inverted box means that nothing was added to it, as for a path of one "m", or that it could
// not be computed. A box of no width or height is not inverted, and there the painting operator
// decides.
bool CPdfPathLayout::IsTransparent() const
{
    const CPdfRect box = BoundingBox();
    if (!Last() || box.right < box.left || box.top < box.bottom)
        return true;
    return Last()->Type() == TType::n;
}

// Walks back from the path to the nearest element that belongs to one: a painting operator means
// closed off, a construction or clipping operator means still open.
bool CPdfPathLayout::FollowsAnOpenPath(const CElement& first)
{
    // Readers keep a path across what has no place in it, up to its painting operator.
    for (const CElement* element = first.Previous(); element; element = element->Previous()) {
        if (IsPainting(*element))
            return false;
        if (element->Category() == CElement::kPathConstruction || IsClip(element))
            return true;
    }
    return false;
}

bool CPdfPathLayout::DrawsNothing(const CElement& first, const CElement& last)
{
    // A clip written in front of the path, as some producers do, is applied by readers at its "n", and a path left
    // open before it, by a failure or by an operator out of place, ends there: only a path that begins none draws
    // nothing.
    bool drawsNothing = last.Type() == TType::n;
    // A clipping operator is no construction, so "m l W n" is written while "m l n" is left out. A
    // range that runs out before `last` counts as drawing something.
    for (const CElement* element = &first; drawsNothing && element != &last; element = element->Next())
        drawsNothing = element && element->Category() == CElement::kPathConstruction;
    return drawsNothing && !FollowsAnOpenPath(first);
}

TPdfError CPdfPathLayout::Serialize(CPdfAsciiStringBuffer& out) const
{
    if (!First())
        return TPdfError::None;
    if (DrawsNothing(*First(), *Last()))
        return TPdfError::None;
    for (const CElement* element = First();; element = element->Next()) {
        PDF_TRY(element->Serialize(out));
        if (element == Last())
            return TPdfError::None;
    }
}

// Copies all but the painting operator and ends the copy with "n": "m l W f" gives "m l W n",
// which clips the same area and paints nothing. Success with a null `clip` means that the path
// does not clip. Unexpected for a path without a painting operator or with nothing before it.
TPdfError CPdfPathLayout::CopyClip(CPdfLayoutBlockPtr& clip) const
{
    if (!Painting() || !Last()->Previous())
        return TPdfError::Unexpected;
    clip = nullptr;
    if (!IsClipping())
        return TPdfError::None;

    CPdfAutoReleasePtr<CPdfPathLayout> copy;
    PDF_TRY(Create(copy));
    TPdfElementChain chain;
    for (const CElement* element = First(); element != Last(); element = element->Next())
        PDF_TRY(chain.Append(element->Clone()));
    PDF_TRY(chain.Append(CElement::Create("n", {})));
    copy->SetRange(chain.head, chain.tail);
    clip = std::move(copy);
    return TPdfError::None;
}

void CPdfPathLayout::ConcatContentMatrix(CPdfMatrix& matrix) const
{
    ConcatOwnMatrices(matrix, Last());
}

bool CPdfPathLayout::HitTest(const CPdfMatrix& toPoint, CPdfPoint point, double tolerance) const
{
    return Covers(toPoint, point, tolerance, TCoverage::Painted);
}

// A path without a clipping operator cuts nothing away, so it contains every point.
bool CPdfPathLayout::ClipContains(const CPdfMatrix& toPoint, CPdfPoint point, double tolerance) const
{
    return !IsClipping() || Covers(toPoint, point, tolerance, TCoverage::Clipped);
}

// `toPoint` maps the path's coordinates to those of `point` and `tolerance`. The inverse brings
// the point to the box for a cheap first test; the drawing below works in the space of the point.
bool CPdfPathLayout::Covers(const CPdfMatrix& toPoint, CPdfPoint point, double tolerance, TCoverage coverage) const
{
    CPdfMatrix fromPoint;
    if (!toPoint.Inverse(fromPoint))
        return false;
    const CPdfPoint local = fromPoint.Transform(point);
    const CPdfRect box = BoundingBox();
    if (!(box.left < local.x && local.x < box.right && box.bottom < local.y && local.y < box.top))
        return false;
    CPdfLayoutGraphicsState state;
    // From here the point is inside the box, and without a state to draw with that is enough for a
    // hit.
    if (Failed(const_cast<CPdfPathLayout*>(this)->GetGraphicsState(state)))
        return true;
    // A tolerance of 0 makes the scale infinite and ends in no hit.
    const double scale = 1 / (2 * tolerance);
    if (!std::isfinite(scale))
        return false;

    // One pixel that covers the square of half-side `tolerance` around the point.
    uint32_t pixel = 0;
    const TPdfBitmap bitmap{&pixel, 1, 1};
    // Puts the point at the pixel's centre. With tolerance 2 the scale is 0.25, and around x = 100
    // the range 98..102 maps to 0..1.
    const CPdfMatrix toPixel{toPoint.a * scale,
                             toPoint.b * scale,
                             toPoint.c * scale,
                             toPoint.d * scale,
                             toPoint.e * scale + 0.5 - scale * point.x,
                             toPoint.f * scale + 0.5 - scale * point.y};
    CPdfGraphics graphics;
    if (Failed(graphics.Init(toPixel, &bitmap)))
        return false;
    graphics.SetThinShapeMode(true);
    const double width = state.LineWidth();
    const double miterLimit = state.MiterLimit();
    if (width < 0 || miterLimit < 1)
        return false;
    CPdfGraphicsState& device = graphics.State();
    device.lineWidth = width;
    device.miterLimit = miterLimit;
    // Clamped before the casts, so that a number outside 0..2 in the content cannot become an enum
    // value that does not exist.
    device.lineCap = TPdfLineCap(std::clamp(state.LineCap(), 0, 2));
    device.lineJoin = TPdfLineJoin(std::clamp(state.LineJoin(), 0, 2));
    // The pixel starts at 0, so a top byte other than 0 shows that the path touched the square,
    // however little.
    return Succeeded(ReplayPath(First(), Last(), graphics, coverage)) && (pixel >> 24) != 0;
}
