/*
 * Moves freehand strokes between the annotation dictionary, live capture calls, the page and the
 * stored appearance, with one ink path, `m_path`, as the working copy. Loading and capture fill
 * that path; writing, drawing and the appearance builder read its control points or its outline.
 * Changes of width, matrix or rectangle and erasing build a second path and swap it in only on
 * success. The annotation's rectangle follows the outline, so it is fitted again after most such
 * changes, before anything that depends on it. Methods that need a path return Unexpected when
 * there is none.
 */
#include "annotations/ink_annotation.h"

#include "annotations/appearance.h"
#include "annotations/ink/ink_paths.h"
#include "content/graphics_state.h"
#include "document/document.h"
#include "layout/form_content_layout.h"
#include "layout/path_layout.h"
#include "raster/graphics.h"

#include <cmath>

namespace {

using ovdraw::InkPoint;
using ovdraw::PathElement;

constexpr std::string_view kInkType = "com.ostrelva.pdf.InkType";
constexpr std::string_view kInkVersion = "com.ostrelva.pdf.InkVersion";
constexpr std::string_view kInkData = "com.ostrelva.pdf.InkData";

/// "InkList" then holds control points, replayed as they are; 0 means captured points, smoothed again.
constexpr int32_t kControlPointsVersion = 3;

/// What a point gets when the file says nothing of the pen.
constexpr InkPoint kDefaultPen{0, 0, 0.5f, 1, 0, std::numbers::pi_v<float> / 2};

// Checks all six members, because a single NaN or infinity would carry on into the curves and
// bounds computed from the point.
bool IsFinite(const InkPoint& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.pressure) && std::isfinite(p.tiltX) &&
           std::isfinite(p.tiltY) && std::isfinite(p.altitude);
}

/// An array entry, with a reference followed; InvalidArgument for anything else.
TPdfError ResolveArray(const CPdfObject* value, CPdfResolver& resolver, const CPdfArray*& array)
{
    PDF_TRY(resolver.Resolve(value));
    // A null left after resolving is NotFound, which callers can tell apart from an object of the
    // wrong type.
    if (!value)
        return TPdfError::NotFound;
    const TPdfError error = value->GetValueEx(array);
    return Failed(error) ? TPdfError::InvalidArgument : TPdfError::None;
}

// The bounds check comes first, so an array that is too short gives NotFound, while an entry that
// is no number gives InvalidArgument. In `Load` both end the loading.
TPdfError ReadNumber(const CPdfArray& array, size_t index, CPdfResolver& resolver, float& value)
{
    if (index >= array.Size())
        return TPdfError::NotFound;
    const CPdfObject* element = array.Find(index);
    PDF_TRY(resolver.Resolve(element));
    double number = 0;
    if (!element || !element->IsNumber() || Failed(element->GetValueEx(number)))
        return TPdfError::InvalidArgument;
    value = float(number);
    return TPdfError::None;
}

/// The control points of a cubic that runs straight from `from` to `to`, into a path that does not smooth.
TPdfError AddStraightSegment(ovdraw::SmoothPath& path, const InkPoint& from, const InkPoint& to)
{
    // Control points at one and two thirds make a cubic that is straight and evenly paced. From
    // (0,0) to (9,3) the path receives (3,1), (6,2) and then (9,3). Pressure, tilt and altitude of
    // the two inner points are those of `to`, not blended. Smoothing must be off, or the path
    // would take these for captured points.
    for (const float t : {1.0f / 3, 2.0f / 3}) {
        InkPoint between = to;
        between.x = from.x + (to.x - from.x) * t;
        between.y = from.y + (to.y - from.y) * t;
        PDF_TRY(path.AddPoint(between));
    }
    return path.AddPoint(to);
}

CPdfPoint CornerMin(const ovdraw::BoundingBox& box)
{
    return {box.minX, box.minY};
}

CPdfPoint CornerMax(const ovdraw::BoundingBox& box)
{
    return {box.maxX, box.maxY};
}

CPdfRect ToRect(const ovdraw::BoundingBox& box)
{
    return {box.minX, box.minY, box.maxX, box.maxY};
}

}  // namespace

/// The path drawn as it stands, for an annotation whose stored appearance is missing or out of date. It keeps the
/// path that it was made with, and draws in page space: only a NoRotate annotation is turned.
class CInkPathAppearance final : public CPdfAnnotationAppearanceBase {
public:
    // Retaining the path itself matters because erasing, resizing and replaying put a new object
    // into the annotation's `m_path`; this appearance goes on drawing the one it was given.
    CInkPathAppearance(const CPdfInkAnnotation& annotation, ovdraw::SmoothPath& path)
        : m_annotation(PdfRetain(&annotation)), m_path(PdfRetain(&path))
    {}

private:
    TPdfError OnDraw(CPdfGraphics& graphics, const CPdfRect& rect, int32_t rotation) const override
    {
        const ovdraw::PathElement* begin = m_path->OutlineFrom(nullptr);
        // Leaves before the graphics state is touched, and also guarantees `DrawElements` at least
        // one element, which it reads without checking.
        if (begin == m_path->OutlineEnd())
            return TPdfError::None;
        // The turn is about the rectangle's left top corner and has to be in the matrix before the
        // path is built, since the outline is given in page coordinates.
        graphics.State().ModifyCTM(PdfMakeNoRotateMatrix(rotation, {rect.left, rect.top}));
        PDF_TRY(m_annotation->SetupGraphicsState(graphics, true));
        // A filled outline is painted with Fill and a line with Stroke, so the opacity has to go
        // to the alpha that belongs to that operation; the other one would have no effect.
        if (uint8_t opacity = 0; m_annotation->GetStrokeOpacity(opacity))
            (m_path->IsFilled() ? graphics.State().fillAlpha : graphics.State().strokeAlpha) = opacity;
        return CPdfInkAnnotation::DrawElements(graphics, m_path->IsFilled(), {begin, m_path->OutlineEnd()});
    }

    TPdfError GetDocument(CPdfDocument*& document) const override
    {
        document = &m_annotation->Document();
        return TPdfError::None;
    }

    const CPdfAutoReleasePtr<const CPdfInkAnnotation> m_annotation;
    const ovdraw::PathHandle m_path;
};

// The width is read once, here, and handed to the new path, which is why a changed border needs a
// replay. A type number outside the enum, say 7, gets a plain stroked path, but `m_inkType` keeps
// the 7, so `Write` stores it again together with the pen values.
TPdfError CPdfInkAnnotation::CreatePath(ovdraw::PathHandle& path) const
{
    const float width = float(GetBorderWidth());
    switch (TInkType(m_inkType)) {
    case TInkType::Pen: return ovdraw::PenPath::Create(width, false, path);
    case TInkType::Highlighter: return ovdraw::HighlighterPath::Create(width, path);
    case TInkType::PenWithoutTilt: return ovdraw::PenPath::Create(width, true, path);
    default: return ovdraw::StrokedPath::Create(width, path);
    }
}

void CPdfInkAnnotation::Reset()
{
    CPdfMarkupAnnotation::Reset();
    if (m_path)
        m_path->Clear();
    // Loading sets these only when their keys are there: an undone value must not outlive the undo.
    m_inkType = int32_t(TInkType::Stroked);
    m_inkVersion = 0;
    // A capture that was under way had set this to false; from here on the path may be drawn again
    // when no valid stream exists.
    m_appearanceFromPath = true;
}

TPdfError CPdfInkAnnotation::Init(const CPdfPage*, const CPdfPoint& p1, const CPdfPoint& p2, bool)
{
    StoreRect(CPdfRect::FromCorners(p1, p2));
    ChangeFlags(uint32_t(TFlags::Print), uint32_t(TFlags::Print));
    // Dropped first, so that a failed creation leaves no path at all rather than one from an
    // earlier use.
    m_path = nullptr;
    return CreatePath(m_path);
}

TPdfError CPdfInkAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    // The base class goes first because `CreatePath` below takes the border width from inherited
    // state.
    PDF_TRY(CPdfMarkupAnnotation::Load(page, dictionary, reload));
    CPdfResolver resolver(Document());
    const CPdfArray* inkList = nullptr;
    PDF_TRY(ResolveArray(dictionary.Find("InkList"), resolver, inkList));

    if (const CPdfObject* type = dictionary.Find(kInkType)) {
        double value = 0;
        // The cast below needs a whole number that fits. 1.5 fails the floor test, and so does
        // NaN, which equals nothing; infinity passes that test but fails the range test.
        if (!type->IsNumber() || Failed(type->GetValueEx(value)) || value != std::floor(value) ||
            std::fabs(value) > INT32_MAX)
            return TPdfError::InvalidArgument;
        m_inkType = int32_t(value);
    }
    if (const CPdfObject* version = dictionary.Find(kInkVersion)) {
        if (!version->IsSimple())
            return TPdfError::InvalidArgument;
        PDF_TRY(AllowMissing(dictionary.GetValueEx(kInkVersion, m_inkVersion, resolver)));
    }
    // Pen values are looked up only for types other than Stroked. When the entry is absent,
    // `inkData` stays null and each point keeps the values of `kDefaultPen`.
    const CPdfArray* inkData = nullptr;
    if (m_inkType != int32_t(TInkType::Stroked) && dictionary.Find(kInkData))
        PDF_TRY(ResolveArray(dictionary.Find(kInkData), resolver, inkData));

    m_path = nullptr;
    PDF_TRY(CreatePath(m_path));
    // Another application's strokes pass through their points, straight from one to the next, as other readers draw
    // them. The points of our own pens are captured points, smoothed again.
    const bool throughPoints = m_inkVersion == 0 && m_inkType == int32_t(TInkType::Stroked);
    // Three cases meet here. Version 0 with type Stroked: smoothing off, and two points become
    // four control points through `AddStraightSegment`. Version 0 with another type: smoothing on,
    // the points are treated as captured. Any other version: smoothing off, the points are added
    // one for one as the control points they already are.
    m_path->SetSmoothing(m_inkVersion == 0 && !throughPoints);
    for (size_t stroke = 0; stroke < inkList->Size(); ++stroke) {
        const CPdfArray* coordinates = nullptr;
        PDF_TRY(ResolveArray(inkList->Find(stroke), resolver, coordinates));
        // An empty stroke is skipped before its pen array is asked for. `stroke` still counts it,
        // so later entries of "InkList" and the pen data stay paired by index.
        if (coordinates->Size() == 0)
            continue;
        const CPdfArray* pen = nullptr;
        if (inkData)
            PDF_TRY(ResolveArray(inkData->Find(stroke), resolver, pen));
        // An odd count would leave an x without its y; the whole load fails rather than dropping
        // the last number.
        if (coordinates->Size() % 2 != 0)
            return TPdfError::NotFound;
        InkPoint previous = kDefaultPen;
        for (size_t i = 0; i < coordinates->Size() / 2; ++i) {
            InkPoint point = kDefaultPen;
            PDF_TRY(ReadNumber(*coordinates, 2 * i, resolver, point.x));
            PDF_TRY(ReadNumber(*coordinates, 2 * i + 1, resolver, point.y));
            // Four values belong to each point: point 2 reads entries 8 to 11. A pen array shorter
            // than four times the point count therefore fails in `ReadNumber`.
            if (pen) {
                PDF_TRY(ReadNumber(*pen, 4 * i, resolver, point.pressure));
                PDF_TRY(ReadNumber(*pen, 4 * i + 1, resolver, point.tiltX));
                PDF_TRY(ReadNumber(*pen, 4 * i + 2, resolver, point.tiltY));
                PDF_TRY(ReadNumber(*pen, 4 * i + 3, resolver, point.altitude));
            }
            if (i == 0)
                PDF_TRY(m_path->BeginStroke(point));
            else if (throughPoints)
                PDF_TRY(AddStraightSegment(*m_path, previous, point));
            else
                PDF_TRY(m_path->AddPoint(point));
            previous = point;
        }
        PDF_TRY(m_path->EndStroke());
    }
    // Loading may have switched smoothing off, but points captured from now on are raw and need
    // it.
    m_path->SetSmoothing(true);
    return TPdfError::None;
}

// Names all four private and ink keys whatever the type, although `Write` leaves out the type and
// the pen data for plain lines. A key added to `Write` belongs here too.
bool CPdfInkAnnotation::WritesKey(std::string_view key) const
{
    return key == "InkList" || key == kInkType || key == kInkVersion || key == kInkData ||
           CPdfMarkupAnnotation::WritesKey(key);
}

TPdfError CPdfInkAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfMarkupAnnotation::Write(dictionary));
    if (!m_path)
        return TPdfError::Unexpected;
    // What goes into "InkList" are always the stored control points, which smoothing them again on loading would
    // change: the version says so, also for strokes that were loaded as captured points.
    PDF_TRY(dictionary.SetValueEx(kInkVersion, kControlPointsVersion));
    // For plain lines neither type nor pen data is written; `Load` takes a missing type as
    // Stroked, so nothing is lost except the pen values, which lines do not store.
    const bool withPen = m_inkType != int32_t(TInkType::Stroked);
    CPdfArrayPtr inkList;
    CPdfArrayPtr inkData;
    PDF_TRY(PdfCreate(inkList));
    if (withPen) {
        PDF_TRY(dictionary.SetValueEx(kInkType, m_inkType));
        PDF_TRY(PdfCreate(inkData));
    }
    // Each stroke adds exactly one array to "InkList" and, with a pen, one to the pen data, in the
    // same order, because `Load` pairs them by index. A stroke of four control points gives 8
    // coordinates and 16 pen values.
    for (size_t stroke = 0; stroke < m_path->StrokeCount(); ++stroke) {
        CPdfVector<double> coordinates;
        CPdfVector<double> pen;
        for (const InkPoint& p : m_path->Stroke(stroke)) {
            PDF_TRY(coordinates.Add(p.x));
            PDF_TRY(coordinates.Add(p.y));
            if (withPen)
                for (const float value : {p.pressure, p.tiltX, p.tiltY, p.altitude})
                    PDF_TRY(pen.Add(value));
        }
        const CPdfArrayPtr points = CPdfArray::Create(std::span<const double>(coordinates.begin(), coordinates.end()));
        // `Create` reports failure by a null pointer, which is turned into NoMemory here.
        PDF_TRY(points ? inkList->AddValueEx(points.Ptr()) : TPdfError::NoMemory);
        if (withPen) {
            const CPdfArrayPtr values = CPdfArray::Create(std::span<const double>(pen.begin(), pen.end()));
            PDF_TRY(values ? inkData->AddValueEx(values.Ptr()) : TPdfError::NoMemory);
        }
    }
    if (withPen)
        PDF_TRY(dictionary.SetValueEx(kInkData, inkData));
    return dictionary.SetValueEx("InkList", inkList);
}

// The one way in for captured points; `add` selects whether the point begins a stroke, extends it
// or is provisional. It takes no lock itself: `MoveTo` and `AddPoint` hold it already.
TPdfError CPdfInkAnnotation::Capture(TPdfError (ovdraw::SmoothPath::*add)(const InkPoint&), const CPdfPoint& point,
                                     double pressure, CPdfPoint tilt, double altitude)
{
    const InkPoint ink{float(point.x), float(point.y), float(pressure), float(tilt.x), float(tilt.y), float(altitude)};
    // Tested after narrowing to float, so a double beyond the float range, such as 1e300, is
    // refused as well as NaN.
    if (!IsFinite(ink))
        return TPdfError::InvalidArgument;
    if (!m_path)
        return TPdfError::Unexpected;
    return (*m_path.*add)(ink);
}

TPdfError CPdfInkAnnotation::MoveTo(const CPdfPoint& point, double pressure, CPdfPoint tilt, double altitude)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(Capture(&ovdraw::SmoothPath::BeginStroke, point, pressure, tilt, altitude));
    // Set only after the point was accepted, so a refused one leaves the choice of appearance as
    // it was. `GetAppearance` now goes to the base class until `RegenerateAppearance` or `Reset`
    // sets the flag again.
    m_appearanceFromPath = false;
    SetModifiedUnderLock(false);
    return TPdfError::None;
}

TPdfError CPdfInkAnnotation::AddPoint(const CPdfPoint& point, double pressure, CPdfPoint tilt, double altitude)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(Capture(&ovdraw::SmoothPath::AddPoint, point, pressure, tilt, altitude));
    SetModifiedUnderLock(true);
    return TPdfError::None;
}

TPdfError CPdfInkAnnotation::AddProvisionalPoint(const CPdfPoint& point, double pressure, CPdfPoint tilt,
                                                 double altitude)
{
    return Capture(&ovdraw::SmoothPath::AddProvisionalPoint, point, pressure, tilt, altitude);
}

TPdfError CPdfInkAnnotation::EndPath()
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_path)
        return TPdfError::Unexpected;
    PDF_TRY(m_path->EndStroke());
    SetModifiedUnderLock(true);
    return TPdfError::None;
}

bool CPdfInkAnnotation::IsPathBeingExtended() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_path && m_path->IsStrokeInProgress();
}

bool CPdfInkAnnotation::IsEmpty() const
{
    return !m_path || m_path->StrokeCount() == 0;
}

void CPdfInkAnnotation::GetPointsBoundingBox(CPdfPoint& min, CPdfPoint& max) const
{
    const ovdraw::BoundingBox box = m_path ? m_path->OutlineBounds() : ovdraw::BoundingBox{};
    min = CornerMin(box);
    max = CornerMax(box);
}

void CPdfInkAnnotation::TailBoundingBox(CPdfPoint& min, CPdfPoint& max) const
{
    ovdraw::BoundingBox box;
    if (m_path)
        PdfIgnore(m_path->TailBounds(box));
    // The method has no way to report an error, so a failure of `TailBounds` is dropped and the
    // corners come from whatever `box` holds then.
    min = CornerMin(box);
    max = CornerMax(box);
}

size_t CPdfInkAnnotation::OutlineElementCount() const
{
    // The two pointers bound one contiguous array, so their difference is the number of elements;
    // a null position asks for the outline from its first element.
    return m_path ? size_t(m_path->OutlineEnd() - m_path->OutlineFrom(nullptr)) : 0;
}

// Needs a path; callers check for one first. Without an outline the rectangle stays as it is,
// since an empty box has no usable corners.
void CPdfInkAnnotation::FitRectToPath()
{
    const ovdraw::BoundingBox box = m_path->OutlineBounds();
    if (box.IsEmpty())
        return;
    // While this is set, `OnRectChanged` returns at once. Otherwise fitting the rectangle to the
    // points would make it move the points to fit the rectangle, and it would then call this
    // method again.
    m_fittingRect = true;
    PdfIgnore(SetRect(ToRect(box)));
    m_fittingRect = false;
}

TPdfError CPdfInkAnnotation::RegenerateAppearance()
{
    if (!m_path)
        return TPdfError::Unexpected;
    // Must come before the layout is built, because the form's matrix is made from the rectangle's
    // left and bottom.
    FitRectToPath();
    m_appearanceFromPath = true;
    CPdfAutoReleasePtr<CPdfFormContentLayout> layout;
    PDF_TRY(BuildPathAppearance(layout));
    PDF_TRY(PdfCommitAppearance(*this, *layout));
    // Last, so that it holds only once the appearance has been committed. `Erase` reads it to
    // decide how much of the page has to be drawn again.
    m_inkVersion = kControlPointsVersion;
    return TPdfError::None;
}

/// The outline in page coordinates, in a form whose matrix moves the rectangle's corner to the origin.
TPdfError CPdfInkAnnotation::BuildPathAppearance(CPdfAutoReleasePtr<CPdfFormContentLayout>& layout) const
{
    // Built in a local and handed over at the end, so the caller's pointer is untouched when a
    // step fails.
    CPdfAutoReleasePtr<CPdfFormContentLayout> made;
    PDF_TRY(PdfCreateAppearanceLayout(*this, made));
    // With a rectangle whose left is 100 and bottom 50, the outline point (120, 60) lands on (20,
    // 10) in the form.
    made->SetMatrix({1, 0, 0, 1, -Rect().left, -Rect().bottom});
    const std::span<const PathElement> elements{m_path->OutlineFrom(nullptr), m_path->OutlineEnd()};
    // `AddOutline` reads the first element unchecked. Without strokes the form is left empty and
    // is still committed.
    if (!elements.empty())
        PDF_TRY(AddOutline(*made, elements));
    layout = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfInkAnnotation::AddOutline(CPdfFormContentLayout& layout, std::span<const PathElement> elements) const
{
    const bool filled = m_path->IsFilled();
    if (!filled) {
        PDF_TRY(layout.SetLineWidth(GetBorderWidth()));
        // In a content stream, `j` with 1 means round joins and `J` with 1 round caps, the same as
        // `SetupGraphicsState` sets for direct drawing. The two must agree, or a stroke would
        // change its look once its appearance is regenerated.
        for (const std::string_view round : {"j", "J"})
            PDF_TRY(layout.InsertStyleElement(nullptr, CPdfContentStreamElement::CreateWithInteger(round, 1)));
        CPdfVector<double> dashes;
        PDF_TRY(GetBorderDashPattern(dashes));
        if (!dashes.IsEmpty())
            PDF_TRY(layout.SetDashPattern(std::span<const double>(dashes.begin(), dashes.end()), 0));
    }
    if (double opacity = 0; GetStrokeOpacity(opacity))
        PDF_TRY(filled ? layout.SetFillOpacity(opacity) : layout.SetStrokeOpacity(opacity));
    // The mask removes the alpha byte, as opacity is set separately above. Without a colour no
    // operator is written and the content stream's initial black applies.
    if (uint32_t argb = 0; GetColorARGB(argb))
        PDF_TRY(filled ? layout.SetFillColor(argb & 0xFFFFFF) : layout.SetStrokeColor(argb & 0xFFFFFF));
    CPdfAutoReleasePtr<CPdfPathLayout> path;
    PDF_TRY(layout.AddPath(path));
    // The first element opens the path whatever its kind, and only its end point counts. For the
    // others `x3`, `y3` is the end point too; the first two pairs matter for curves alone.
    PDF_TRY(path->MoveTo({elements[0].x3, elements[0].y3}));
    for (const PathElement& e : elements.subspan(1)) {
        switch (e.kind) {
        case PathElement::TKind::MoveTo: PDF_TRY(path->MoveTo({e.x3, e.y3})); break;
        case PathElement::TKind::LineTo: PDF_TRY(path->LineTo({e.x3, e.y3})); break;
        case PathElement::TKind::CurveTo: PDF_TRY(path->CurveTo({e.x1, e.y1}, {e.x2, e.y2}, {e.x3, e.y3})); break;
        }
    }
    // Under the nonzero rule an outline that runs over itself in the same direction stays solid,
    // where even-odd would punch holes into the overlap.
    return path->EndPath(filled ? uint32_t(CPdfPathLayout::kFill | CPdfPathLayout::kNonZero)
                                : uint32_t(CPdfPathLayout::kStroke));
}

TPdfError CPdfInkAnnotation::GetAppearance(TAppearanceMode mode,
                                           CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const
{
    if (!m_appearanceFromPath || HasValidAppearanceStream())
        return CPdfMarkupAnnotation::GetAppearance(mode, appearance);
    appearance = nullptr;
    // Success with a null `appearance`: callers have to expect that there is nothing to draw.
    if (!m_path)
        return TPdfError::None;
    CPdfAutoReleasePtr<CInkPathAppearance> drawn;
    PDF_TRY(PdfCreate(drawn, *this, *m_path));
    appearance = std::move(drawn);
    return TPdfError::None;
}

TPdfError CPdfInkAnnotation::SetupGraphicsState(CPdfGraphics& graphics, bool setColor) const
{
    CPdfGraphicsState& state = graphics.State();
    state.SetBlendMode("Normal");
    const bool filled = m_path->IsFilled();
    if (!filled) {
        CPdfVector<double> dashes;
        PDF_TRY(GetBorderDashPattern(dashes));
        if (!dashes.IsEmpty())
            PDF_TRY(state.SetDash(std::span<const double>(dashes.begin(), dashes.end()), 0));
        // A negative width leaves the line width already in the graphics state.
        if (GetBorderWidth() >= 0)
            state.lineWidth = GetBorderWidth();
        state.lineCap = TPdfLineCap::Round;
        state.lineJoin = TPdfLineJoin::Round;
    }
    // `DrawPointsInternal` passes false when it has a colour of its own to set; the line style
    // above is needed in either case.
    if (!setColor)
        return TPdfError::None;
    const TPdfPaint paint = filled ? TPdfPaint::Fill : TPdfPaint::Stroke;
    CPdfColorComponents color;
    PDF_TRY(GetColor(color));
    const char* space = PdfColorSpaceNameForComponents(color.Size());
    // A new annotation has no colour yet; it is drawn in black, as its regenerated appearance is.
    PDF_TRY(state.SetDeviceColorSpace(paint, &Document(), space ? space : "DeviceGray"));
    // Components outside the range are pulled to its ends, so 1.2 is drawn as 1. With no usable
    // colour space this is skipped and the initial value of DeviceGray, black, remains.
    if (space)
        for (size_t i = 0; i < color.Size(); ++i)
            PDF_TRY(state.Color(paint).SetComponent(i, std::clamp(color[i], 0.0, 1.0)));
    return TPdfError::None;
}

// `elements` must not be empty; both callers test that. The switch mirrors the one in
// `AddOutline`, so that direct drawing and the stored form trace the same outline.
TPdfError CPdfInkAnnotation::DrawElements(CPdfGraphics& graphics, bool filled, std::span<const PathElement> elements)
{
    PDF_TRY(graphics.MoveTo({elements[0].x3, elements[0].y3}));
    for (const PathElement& e : elements.subspan(1)) {
        switch (e.kind) {
        case PathElement::TKind::MoveTo: PDF_TRY(graphics.MoveTo({e.x3, e.y3})); break;
        case PathElement::TKind::LineTo: PDF_TRY(graphics.LineTo({e.x3, e.y3})); break;
        case PathElement::TKind::CurveTo: PDF_TRY(graphics.CurveTo({e.x1, e.y1}, {e.x2, e.y2}, {e.x3, e.y3})); break;
        }
    }
    const TPdfError result = filled ? graphics.Fill(CPdfGraphics::TPathFillingRule::NonZero) : graphics.Stroke();
    graphics.ClearPath();
    return result;
}

TPdfError CPdfInkAnnotation::DrawPointsInternal(bool drawTail, CPdfGraphics& graphics,
                                                ovdraw::IncrementalIterationHandle* position,
                                                const uint32_t* argb) const
{
    if (!m_path)
        return TPdfError::Unexpected;
    std::span<const PathElement> elements;
    // The tail is taken whole and ignores `position`; only the committed outline can be drawn in
    // increments.
    if (drawTail)
        PDF_TRY(m_path->Tail(elements));
    else
        elements = {m_path->OutlineFrom(position), m_path->OutlineEnd()};
    if (elements.empty())
        return TPdfError::None;

    PDF_TRY(graphics.SaveState());
    TPdfError result = SetupGraphicsState(graphics, !argb);
    if (Succeeded(result) && argb) {
        const TPdfPaint paint = m_path->IsFilled() ? TPdfPaint::Fill : TPdfPaint::Stroke;
        result = graphics.State().SetDeviceColorSpace(paint, &Document(), "DeviceRGB");
        // 0xFF336699 gives 51, 102 and 153, which become 0.2, 0.4 and 0.6; the top byte is never
        // looked at.
        const int32_t channels[] = {int32_t(*argb >> 16 & 0xFF), int32_t(*argb >> 8 & 0xFF), int32_t(*argb & 0xFF)};
        for (size_t i = 0; i < 3 && Succeeded(result); ++i)
            result = graphics.State().Color(paint).SetComponent(i, channels[i] / 255.0);
    }
    if (Succeeded(result))
        result = DrawElements(graphics, m_path->IsFilled(), elements);
    // `DrawElements` returns before its own clearing when a path step fails, and the segments
    // added so far would otherwise join the next path drawn.
    graphics.ClearPath();
    PDF_TRY(result);
    return graphics.RestoreState();
}

/// Builds the path again from the stored control points, with the present kind and width, each point mapped when a
/// transform is given; the tilt turns with the linear part. The old path stays when that fails.
TPdfError CPdfInkAnnotation::ReplayStrokes(const ovdraw::AffineTransform* transform, const CPdfMatrix* tiltMatrix)
{
    ovdraw::PathHandle path;
    PDF_TRY(CreatePath(path));
    // The stored points are control points already; smoothing them a second time would bend the
    // strokes a little more with each replay.
    path->SetSmoothing(false);
    for (size_t stroke = 0; stroke < m_path->StrokeCount(); ++stroke) {
        const std::span<const InkPoint> points = m_path->Stroke(stroke);
        for (size_t i = 0; i < points.size(); ++i) {
            InkPoint p = transform ? transform->Apply(points[i]) : points[i];
            // Tilt is a direction, so the translation is left out and the result brought back to
            // length 1. A quarter turn (a 0, b 1, c -1, d 0) takes (1, 0) to (0, 1); a scale by 2
            // leaves (1, 0) as it was. A zero tilt stays zero instead of being divided by its
            // length.
            if (tiltMatrix) {
                const float tx = float(tiltMatrix->a * p.tiltX + tiltMatrix->c * p.tiltY);
                const float ty = float(tiltMatrix->b * p.tiltX + tiltMatrix->d * p.tiltY);
                const float length = std::hypot(tx, ty);
                p.tiltX = length > 0 ? tx / length : tx;
                p.tiltY = length > 0 ? ty / length : ty;
            }
            PDF_TRY(i == 0 ? path->BeginStroke(p) : path->AddPoint(p));
        }
        PDF_TRY(path->EndStroke());
    }
    path->SetSmoothing(true);
    m_path = std::move(path);
    return TPdfError::None;
}

// The old values are not needed: `CreatePath` reads the present width during the replay. The fit
// follows because a different width changes what the outline covers.
TPdfError CPdfInkAnnotation::OnBorderChanged(double, double, double)
{
    if (!m_path)
        return TPdfError::Unexpected;
    PDF_TRY(ReplayStrokes(nullptr, nullptr));
    FitRectToPath();
    return TPdfError::None;
}

TPdfError CPdfInkAnnotation::TransformContent(const CPdfMatrix& m, int32_t, double)
{
    if (!m_path)
        return TPdfError::Unexpected;
    // Points are mapped with this float copy, tilts with the matrix itself.
    const ovdraw::AffineTransform transform{float(m.a), float(m.b), float(m.c), float(m.d), float(m.e), float(m.f)};
    return ReplayStrokes(&transform, &m);
}

TPdfError CPdfInkAnnotation::OnRectChanged(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight)
{
    if (m_fittingRect)
        return TPdfError::None;
    if (!m_path)
        return TPdfError::Unexpected;
    // A reference into the present path, so it must not be used once `m_path` is replaced below.
    // Control points are measured rather than the outline, whose extent also includes the line's
    // width.
    const ovdraw::BoundingBox& points = m_path->ControlPointBounds();
    if (points.IsEmpty())
        return TPdfError::None;
    // Already the new rectangle; the old one is known only from the two parameters. With an old
    // side of 0 to 100, points from 10 to 90 and a new side of 0 to 200, the target is 10 to 190,
    // the scale 2.25 and the offset -12.5.
    const CPdfRect r = Rect();
    // The points keep their margins to the sides of the rectangle.
    const CPdfRect target =
        CPdfRect::FromCorners({r.left + (points.minX - oldLowerLeft.x), r.bottom + (points.minY - oldLowerLeft.y)},
                              {r.right - (oldUpperRight.x - points.maxX), r.top - (oldUpperRight.y - points.maxY)});
    // Along an axis without extent the points are only moved, into the middle of the target.
    const auto axis = [](double from0, double from1, double to0, double to1, float& scale, float& offset) {
        const double s = (to1 - to0) / (from1 - from0);
        // Equal `from` values divide by zero, giving infinity or NaN. A vertical line at x 50,
        // with the side growing from 0..100 to 0..200, has the target 50 to 150; scale 1 and
        // offset 50 put it at 100.
        if (std::isfinite(s)) {
            scale = float(s);
            offset = float(to0 - s * from0);
        } else {
            scale = 1;
            offset = float(-from0 + to0 + ((to1 - to0) - (from1 - from0)) / 2);
        }
    };
    ovdraw::AffineTransform transform;
    axis(points.minX, points.maxX, target.left, target.right, transform.a, transform.e);
    axis(points.minY, points.maxY, target.bottom, target.top, transform.d, transform.f);
    ovdraw::PathHandle path;
    PDF_TRY(m_path->Transformed(transform, path));
    m_path = std::move(path);
    // The outline's margin around the points need not have scaled with them, so the rectangle may
    // end up slightly different from the one that was set.
    FitRectToPath();
    return TPdfError::None;
}

TPdfError CPdfInkAnnotation::Erase(CPdfPoint start, CPdfPoint end, double width, TEraseMode mode, CPdfRect* changedArea)
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_path)
        return TPdfError::Unexpected;
    const InkPoint from{float(start.x), float(start.y)};
    const InkPoint to{float(end.x), float(end.y)};
    ovdraw::BoundingBox erased;
    ovdraw::PathHandle path;
    PDF_TRY(m_path->Erase(from, to, float(width), mode == TEraseMode::SplitStrokes, &erased, path));
    // Success without a new path means that nothing was touched; the annotation is left unchanged
    // and unmarked.
    if (!path)
        return TPdfError::NotFound;
    // Both are read before the swap, because fitting replaces the rectangle and the last step sets
    // the modified mark.
    const CPdfRect old = Rect();
    const bool wasModified = IsModified();
    m_path = std::move(path);
    FitRectToPath();
    if (changedArea) {
        // If the annotation was already modified or its appearance came from this path, only the
        // erased part differs on the page. Otherwise the page may show a stored appearance that
        // does not match the path, so the old and the new rectangle together have to be drawn
        // again.
        if (wasModified || m_inkVersion == kControlPointsVersion)
            *changedArea = ToRect(erased);
        else {
            *changedArea = old;
            changedArea->Include(Rect().LowerLeft());
            changedArea->Include(Rect().UpperRight());
        }
    }
    SetModifiedUnderLock(true);
    return TPdfError::None;
}
