/*
 * Turns path, clip, shading and colour calls into XPS markup on the output, and collects the areas
 * that have to be rasterised instead. Path calls store points in user space; DrawPath and ClipPath
 * map them through the CTM of the top state, so the CTM counts at painting and not at building.
 * The state stack supplies colours, stroke values and the clip box, and counts the Canvas elements
 * each state opened so that restoring it closes just those. Init must succeed before anything
 * reads the state.
 */
#include "xps/graphics.h"

#include "content/graphics_state.h"
#include "content/operator_executor.h"
#include "content/shading/shading.h"
#include "core/scope.h"
#include "xps/numbers.h"

#include <cmath>

namespace {

using TKind = CXpsGraphics::TPathElement::TKind;

constexpr double kMaxShadingSide = 1024;

std::string Point(CPdfPoint point)
{
    return XpsGeneral(point.x) + "," + XpsGeneral(point.y);
}

std::string_view CapName(int32_t cap)
{
    return cap == 1 ? "Round" : cap == 2 ? "Square" : "Flat";
}

bool IsPaintable(const CPdfColorSpacePtr& space)
{
    return space && !space->IsPattern();
}

}  // namespace

CXpsGraphics::CXpsGraphics(CXpsOutput& output, uint32_t horizontalDpi, uint32_t verticalDpi, double userUnit,
                           const CPdfSet<CPdfObjectIdentifier>* hiddenGroups)
    : m_output(output),
      m_horizontalDpi(horizontalDpi),
      m_verticalDpi(verticalDpi),
      m_userUnit(userUnit),
      m_hiddenGroups(hiddenGroups)
{}

CXpsGraphics::~CXpsGraphics() = default;

TPdfError CXpsGraphics::Init(const CPdfRect& contentBox)
{
    if (!m_states.IsEmpty())
        return TPdfError::Unexpected;
    auto state = PdfMakeUnique<TXpsState>();
    if (!state)
        return TPdfError::NoMemory;
    state->clipBox = contentBox;
    // The state joins the stack only once both spaces exist, so a failure here leaves the stack
    // empty.
    PDF_TRY(CPdfColorSpace::Create(nullptr, "DeviceGray", state->strokeSpace));
    PDF_TRY(CPdfColorSpace::Create(nullptr, "DeviceGray", state->fillSpace));
    return m_states.Add(std::move(state));
}

TPdfError CXpsGraphics::SaveState()
{
    const TXpsState& current = State();
    auto state = PdfMakeUnique<TXpsState>();
    if (!state)
        return TPdfError::NoMemory;
    // Only the TXpsParameters part is copied: openCanvases starts at 0, or restoring the new state
    // would also end the Canvas elements of the one below.
    static_cast<TXpsParameters&>(*state) = current;
    for (const auto& [from, to] :
         {std::pair{&current.strokeSpace, &state->strokeSpace}, {&current.fillSpace, &state->fillSpace}}) {
        // The space carries the current colour, which EncodeColor reads, so a shared one would let
        // a colour set after the save outlive the restore. A null space stays null.
        if (*from && !(*to = (*from)->Clone()))
            return TPdfError::NoMemory;
    }
    return m_states.Add(std::move(state));
}

TPdfError CXpsGraphics::RestoreState()
{
    if (m_states.Size() <= 1)
        return TPdfError::Unexpected;
    // The count lives in the state, so the elements must end before it is removed. If End fails
    // the state stays, and RestoreStates drops it itself.
    for (size_t canvas = State().openCanvases; canvas > 0; --canvas)
        PDF_TRY(m_output.End());
    m_states.RemoveLast();
    return TPdfError::None;
}

TPdfError CXpsGraphics::RestoreStates(size_t depth)
{
    TPdfError first = TPdfError::None;
    // One state stays even for a depth of 0, because State() reads the last entry without a check.
    while (m_states.Size() > std::max<size_t>(depth, 1)) {
        const TPdfError restored = RestoreState();
        if (Failed(restored)) {
            // The output failed: the state goes all the same, so that the stack returns to its depth.
            m_states.RemoveLast();
            first = Failed(first) ? first : restored;
        }
    }
    return first;
}

TPdfError CXpsGraphics::SetColorSpace(TPdfPaint paint, CPdfOperatorExecutor& executor, std::string_view name)
{
    CPdfColorSpacePtr space;
    // The name is tried as a colour space of its own first, then as a resource. "Pattern" skips
    // both and stores null. The state is assigned last, so an error keeps the previous space.
    if (name != "Pattern" && Failed(CPdfColorSpace::Create(&executor.Document(), name, space))) {
        CPdfConstObjectPtr entry;
        PDF_TRY(executor.LoadResource("ColorSpace", name, entry));
        PDF_TRY(CPdfColorSpace::Create(&executor.Document(), *entry, space));
    }
    (paint == TPdfPaint::Fill ? State().fillSpace : State().strokeSpace) = std::move(space);
    return TPdfError::None;
}

TPdfError CXpsGraphics::SetDashPattern(std::span<const double> lengths, double phase)
{
    if (lengths.size() > TXpsParameters::kMaxDashes)
        return TPdfError::Unsupported;
    TXpsState& state = State();
    std::ranges::copy(lengths, state.dashes.begin());
    state.dashCount = lengths.size();
    state.dashPhase = phase;
    return TPdfError::None;
}

TPdfError CXpsGraphics::Add(TKind kind, CPdfPoint control1, CPdfPoint control2, CPdfPoint end)
{
    return m_path.Add({kind, control1, control2, end});
}

TPdfError CXpsGraphics::MoveTo(CPdfPoint point)
{
    // GetPathBox counts the end of every move, so an abandoned start point would widen the clip
    // box and the queued areas.
    if (!m_path.IsEmpty() && m_path.Last().kind == TKind::Move)
        m_path.RemoveLast();
    return Add(TKind::Move, {}, {}, point);
}

TPdfError CXpsGraphics::LineTo(CPdfPoint point)
{
    // Lines and curves refuse an empty path and a close adds nothing to one, so the first element
    // is always a move.
    return m_path.IsEmpty() ? TPdfError::Unexpected : Add(TKind::Line, {}, {}, point);
}

TPdfError CXpsGraphics::BezierTo(CPdfPoint control1, CPdfPoint control2, CPdfPoint end)
{
    return m_path.IsEmpty() ? TPdfError::Unexpected : Add(TKind::Curve, control1, control2, end);
}

TPdfError CXpsGraphics::BezierTo(CPdfPoint control2, CPdfPoint end)
{
    if (m_path.IsEmpty())
        return TPdfError::Unexpected;
    // After a close the current point is where the closed subpath began.
    CPdfPoint current = m_path.Last().end;
    if (m_path.Last().kind == TKind::Close) {
        for (const TPathElement& element : m_path) {
            if (element.kind == TKind::Move)
                current = element.end;
        }
    }
    return Add(TKind::Curve, current, control2, end);
}

TPdfError CXpsGraphics::ClosePath()
{
    return m_path.IsEmpty() ? TPdfError::None : Add(TKind::Close, {}, {}, {});
}

bool CXpsGraphics::GetPathBox(CPdfRect& box) const
{
    bool found = false;
    const auto include = [&](CPdfPoint point) {
        point = Map(point);
        if (found)
            box.Include(point);
        else
            box = {point.x, point.y, point.x, point.y};
        found = true;
    };
    for (const TPathElement& element : m_path) {
        if (element.kind == TKind::Close)
            continue;
        if (element.kind == TKind::Curve) {
            include(element.control1);
            include(element.control2);
        }
        include(element.end);
    }
    return found;
}

std::string CXpsGraphics::EncodeGeometry() const
{
    std::string geometry;
    size_t segments = 0;
    for (const TPathElement& element : m_path) {
        switch (element.kind) {
        case TKind::Move:
            geometry += "M " + Point(Map(element.end)) + " ";
            segments = 0;
            break;
        case TKind::Line:
            geometry += "L " + Point(Map(element.end)) + " ";
            ++segments;
            break;
        case TKind::Curve:
            // No blank follows, so the next letter stands right after the last number.
            geometry += "C " + Point(Map(element.control1)) + " " + Point(Map(element.control2)) + " " +
                        Point(Map(element.end));
            segments += 2;
            break;
        case TKind::Close:
            if (segments > 1)
                geometry += "Z ";
            segments = 0;
            break;
        }
    }
    return geometry;
}

double CXpsGraphics::StrokeScale() const
{
    // The geometry is written already mapped, so the thickness has to be scaled apart from it,
    // with one number for both axes: scales of 2 and 4 give 3.
    const CPdfMatrix& m = State().ctm;
    return (std::hypot(m.a, m.b) + std::hypot(m.c, m.d)) / 2;
}

CPdfPoint CXpsGraphics::UnitSquareInPixels() const
{
    const CPdfMatrix& ctm = State().ctm;
    // At 96 dpi and a user unit of 1, a CTM that scales by 72 gives sides of 96 pixels. Scaling x
    // and y before taking lengths keeps rotated axes right when the resolutions differ.
    const double sx = m_horizontalDpi * m_userUnit / 72, sy = m_verticalDpi * m_userUnit / 72;
    return {std::hypot(ctm.a * sx, ctm.b * sy), std::hypot(ctm.c * sx, ctm.d * sy)};
}

TPdfError CXpsGraphics::DrawPath(TXpsFillMode mode, bool stroke)
{
    const CPdfScopeExit clear([&] { ClearPath(); });
    const TXpsState& state = State();
    if (!m_output.HasWriter() || !CanPaint())
        return TPdfError::None;
    if (!state.isBlendSupported || (stroke && !IsPaintable(state.strokeSpace)) ||
        (mode != TXpsFillMode::NoFill && !IsPaintable(state.fillSpace)))
        return AddPathToUnconvertedRects(stroke);

    const std::string geometry = EncodeGeometry();
    if (geometry.empty())
        return TPdfError::None;
    PDF_TRY(m_output.Start("Path"));
    // Attributes must precede child elements, so the stroke goes first: a nonzero fill opens
    // Path.Data inside the Path.
    if (stroke)
        PDF_TRY(WriteStrokeAttributes());
    PDF_TRY(WriteFill(mode, geometry));
    return m_output.End();
}

/// A line width of 0 is the thinnest line that can be drawn: one unit, or less when the content is shrunk.
static double StrokeThickness(double lineWidth, double scale)
{
    return lineWidth == 0 ? std::min(scale, 1.0) : lineWidth * scale;
}

double CXpsGraphics::DrawnThickness(std::string& written) const
{
    const double thickness = StrokeThickness(State().lineWidth, StrokeScale());
    written = XpsFixed2(thickness);
    if (!(thickness > 0) || written != "0.00")
        return thickness;
    // Two decimals would round the line away: it is drawn a pixel of the raster wide, as a renderer draws a line
    // thinner than its pixels, or as thick as it is where that is more.
    const double pixel = 72 / (std::max(m_horizontalDpi, m_verticalDpi) * m_userUnit);
    // At 96 dpi and a user unit of 1 a pixel is 0.75, so a thickness of 0.003 is drawn as 0.75.
    // The result must match the text, since dash lengths are divided by it.
    const double drawn = std::max(thickness, pixel);
    written = XpsGeneral(drawn);
    return drawn;
}

TPdfError CXpsGraphics::WriteStrokeAttributes()
{
    const TXpsState& state = State();
    const double scale = StrokeScale();
    std::string written;
    const double thickness = DrawnThickness(written);
    PDF_TRY(m_output.Attribute("Stroke", EncodeColor(state.strokeAlpha, state.strokeSpace.get())));
    PDF_TRY(m_output.Attribute("StrokeThickness", written));
    // Miter joins and a limit of 10 are the XPS defaults and are left out; round and bevel joins
    // have no use for the limit.
    if (state.lineJoin == 1 || state.lineJoin == 2)
        PDF_TRY(m_output.Attribute("StrokeLineJoin", state.lineJoin == 1 ? "Round" : "Bevel"));
    else if (state.miterLimit != 10)
        PDF_TRY(m_output.Attribute("StrokeMiterLimit", XpsFixed2(state.miterLimit)));
    const std::string_view cap = CapName(state.lineCap);
    PDF_TRY(m_output.Attribute("StrokeStartLineCap", cap));
    PDF_TRY(m_output.Attribute("StrokeEndLineCap", cap));
    // Dashes are measured in thicknesses, which a collapsed transformation leaves without a length.
    if (state.dashCount == 0 || thickness == 0)
        return TPdfError::None;
    std::string dashes;
    // A dash of 6 at scale 2 is 12 units long; a line width of 2 gives thickness 4, so 3 is
    // written.
    for (size_t i = 0; i < state.dashCount; ++i)
        dashes += XpsFixed6(state.dashes[i] * scale / thickness) + " ";
    // XPS takes dashes and gaps in pairs. Repeating an odd list keeps the PDF cycle: 3 1 2 becomes
    // 3 1 2 3 1 2.
    if (state.dashCount % 2 != 0)
        dashes += dashes;
    PDF_TRY(m_output.Attribute("StrokeDashArray", dashes));
    PDF_TRY(m_output.Attribute("StrokeDashOffset", XpsFixed2(state.dashPhase * scale / thickness)));
    return m_output.Attribute("StrokeDashCap", cap);
}

TPdfError CXpsGraphics::WriteFill(TXpsFillMode mode, const std::string& geometry)
{
    const TXpsState& state = State();
    switch (mode) {
    case TXpsFillMode::NonZero:
        // The rule is an attribute of PathGeometry, which needs the element form. The two End
        // calls close PathGeometry and Path.Data; DrawPath ends the Path.
        PDF_TRY(m_output.Attribute("Fill", EncodeColor(state.fillAlpha, state.fillSpace.get())));
        PDF_TRY(m_output.Start("Path.Data"));
        PDF_TRY(m_output.Start("PathGeometry"));
        PDF_TRY(m_output.Attribute("FillRule", "NonZero"));
        PDF_TRY(m_output.Attribute("Figures", geometry));
        PDF_TRY(m_output.End());
        return m_output.End();
    case TXpsFillMode::EvenOdd:
        // Geometry text without a fill-rule prefix fills by the even-odd rule.
        PDF_TRY(m_output.Attribute("Data", geometry));
        return m_output.Attribute("Fill", EncodeColor(state.fillAlpha, state.fillSpace.get()));
    case TXpsFillMode::NoFill: return m_output.Attribute("Data", geometry);
    }
    return TPdfError::Unexpected;
}

TPdfError CXpsGraphics::ClipPath(TXpsFillMode mode)
{
    if (!m_output.HasWriter())
        return TPdfError::None;
    TXpsState& state = State();
    // The clip box takes only the bounds of the path and may be larger than the clip, whose exact
    // shape the Canvas cuts. An empty path leaves it unchanged.
    if (CPdfRect box; GetPathBox(box))
        state.clipBox = state.clipBox.Intersection(box);
    // Nothing is painted under a clip of no area, so no Canvas is needed; a reader may take one clipped to no area
    // for one that is not clipped at all.
    const std::string geometry = EncodeGeometry();
    if (geometry.empty() || !(state.clipBox.Area() > 0))
        return TPdfError::None;
    PDF_TRY(m_output.Start("Canvas"));
    // Counted as soon as the element is open, so that RestoreState ends it even when writing the
    // attribute fails.
    ++state.openCanvases;
    // Geometry text fills by the even-odd rule unless it begins with F1. Readers that take no Canvas.Clip element
    // all take the attribute.
    return m_output.Attribute("Clip", mode == TXpsFillMode::EvenOdd ? geometry : "F1 " + geometry);
}

TPdfError CXpsGraphics::PrepareRaster(std::shared_ptr<PDF::Bitmap>& bitmap, size_t width, size_t height)
{
    // The sizes are tested before the casts to int32_t, which would change a larger value. Zero is
    // refused too.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return TPdfError::NoMemory;
    try {
        bitmap = std::make_shared<PDF::Bitmap>(int32_t(width), int32_t(height));
        bitmap->LockPixels();
    } catch (const std::bad_alloc&) {
        return TPdfError::NoMemory;
    }
    return TPdfError::None;
}

TPdfError CXpsGraphics::FillWithShading(CPdfShading& shading)
{
    const CPdfRect box = State().clipBox;
    if (!CanPaint() || box.Width() < 1 || box.Height() < 1)
        return TPdfError::None;
    if (!State().isBlendSupported)
        return SuppressDrawing();
    // A box 2000 wide and 500 high at 96 dpi and a user unit of 1 gets the scales 0.512 and 1.333,
    // hence 1024 by 666 pixels.
    const double sx = std::min(m_horizontalDpi * m_userUnit / 72, kMaxShadingSide / box.Width());
    const double sy = std::min(m_verticalDpi * m_userUnit / 72, kMaxShadingSide / box.Height());
    const auto width = size_t(box.Width() * sx), height = size_t(box.Height() * sy);
    // Takes the lower left corner of the clip box to 0,0 and scales to pixels. The transform given
    // to WriteImagePath below is its inverse, so the two must change together.
    const CPdfMatrix device{sx, 0, 0, sy, -box.left * sx, -box.bottom * sy};
    const CPdfMatrix ctm = State().ctm;
    std::string uri;
    PDF_TRY(AddRaster(
        width, height, device, {},
        [&](CPdfGraphics& raster) {
            raster.State().ctm = ctm * device;
            return shading.Fill(raster);
        },
        uri));
    return WriteImagePath({1 / sx, 0, 0, 1 / sy, box.left, box.bottom}, uri, width, height);
}

TPdfError CXpsGraphics::WriteImagePath(const CPdfMatrix& transform, std::string_view uri, size_t width, size_t height)
{
    const std::string w = XpsGeneral(double(width)), h = XpsGeneral(double(height));
    const std::string box = "0,0," + w + "," + h;
    PDF_TRY(m_output.Start("Path"));
    PDF_TRY(m_output.Attribute("RenderTransform", EncodeMatrix(transform)));
    PDF_TRY(m_output.Attribute("Data", "M 0,0 L" + w + ",0 L" + w + "," + h + " L0," + h + " Z"));
    // Images and shadings paint with the fill alpha too.
    if (State().fillAlpha != 1)
        PDF_TRY(m_output.Attribute("Opacity", XpsGeneral(State().fillAlpha)));
    PDF_TRY(m_output.Start("Path.Fill"));
    PDF_TRY(m_output.Start("ImageBrush"));
    PDF_TRY(m_output.Attribute("ImageSource", uri));
    // Viewbox and Viewport are the same rectangle, so the brush neither scales nor shifts the
    // image and RenderTransform alone places it. AddRaster hands bitmaps over at 96 dpi, where a
    // pixel is one unit.
    PDF_TRY(m_output.Attribute("Viewbox", box));
    PDF_TRY(m_output.Attribute("ViewboxUnits", "Absolute"));
    PDF_TRY(m_output.Attribute("Viewport", box));
    PDF_TRY(m_output.Attribute("ViewportUnits", "Absolute"));
    PDF_TRY(m_output.Attribute("TileMode", "None"));
    PDF_TRY(m_output.End());
    PDF_TRY(m_output.End());
    return m_output.End();
}

TPdfError CXpsGraphics::SuppressDrawing()
{
    TXpsState& state = State();
    if (!state.clipBoxPending)
        return TPdfError::None;
    // ClipPath only shrinks the box, so the area queued now also covers what this state and those
    // saved from it would queue after further clips.
    state.clipBoxPending = false;
    return AddUnconvertedRect(state.clipBox);
}

TPdfError CXpsGraphics::AddUnconvertedRect(CPdfRect rect)
{
    if (rect.Width() == 0 || rect.Height() == 0)
        return TPdfError::None;
    for (size_t i = 0; i < m_unconverted.Size();) {
        const CPdfRect& stored = m_unconverted[i];
        if (!rect.Overlaps(stored)) {
            ++i;
            continue;
        }
        rect.Include(stored.LowerLeft());
        rect.Include(stored.UpperRight());
        m_unconverted.Remove(i, i + 1);
        // The grown area may meet entries already passed, so the search restarts; each restart
        // follows a removal, so it ends. With 0,20,10,30 and 20,0,30,25 stored, adding 5,0,22,10
        // misses the first and joins the second to 5,0,30,25, which then meets the first and
        // becomes 0,0,30,30.
        i = 0;
    }
    return m_unconverted.Add(rect);
}

TPdfError CXpsGraphics::AddPathToUnconvertedRects(bool stroke)
{
    CPdfRect box;
    if (!GetPathBox(box))
        return TPdfError::None;
    if (stroke) {
        // A stroke reaches half its thickness beyond the path, also across a line without width or height.
        const double half = StrokeThickness(State().lineWidth, StrokeScale()) / 2;
        // A level line from 0,5 to 100,5 of thickness 2 gives -1,4,101,6; unwidened it would have
        // no height and be ignored.
        box = {box.left - half, box.bottom - half, box.right + half, box.top + half};
    }
    return AddUnconvertedRect(box.Intersection(State().clipBox));
}

bool CXpsGraphics::CanWriteImage(bool isStencil) const
{
    const TXpsState& state = State();
    return state.isBlendSupported && (!isStencil || IsPaintable(state.fillSpace));
}

TPdfError CXpsGraphics::AddImageToUnconvertedRects()
{
    if (!CanPaint())
        return TPdfError::None;
    // A CTM of 200,0,0,100,50,60 gives the box 50,60,250,160 before it is cut to the clip box.
    return AddUnconvertedRect(State().ctm.TransformBounds({0, 0, 1, 1}).Intersection(State().clipBox));
}

std::string CXpsGraphics::EncodeColor(double alpha, const CPdfColorSpace* space)
{
    const uint32_t rgb = space ? space->RGB() & 0xFFFFFF : 0;
    // Clamping keeps the alpha within one byte, and the fraction is cut off: 0.5 gives 127, so red
    // becomes #7FFF0000. The mask above keeps the colour's top byte out of the alpha.
    return XpsColor(uint32_t(std::clamp(alpha, 0.0, 1.0) * 255) << 24 | rgb);
}

std::string CXpsGraphics::EncodeMatrix(const CPdfMatrix& m)
{
    return XpsGeneral(m.a) + "," + XpsGeneral(m.b) + "," + XpsGeneral(m.c) + "," + XpsGeneral(m.d) + "," +
           XpsGeneral(m.e) + "," + XpsGeneral(m.f);
}
