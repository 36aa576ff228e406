/*
 * Loads, writes and draws annotations made of geometry. Load fills the members from the annotation
 * dictionary and Write puts them back; each override calls its base first and then handles only
 * its own keys. Drawing goes through CreateAppearanceLayout, which sets colours, line width,
 * dashes and opacity on a layout and then has the concrete class add its path in
 * CreateAppearanceContent. RegenerateAppearance commits that layout to the annotation, while
 * GetAppearance buffers one when there is no stored stream. The public accessors take the
 * annotation's lock; Load, Write and Reset touch the members without taking it here.
 */
#include "annotations/shape_annotations.h"

#include "annotations/appearance.h"
#include "core/environment/bitmap.h"
#include "document/document.h"
#include "layout/form_content_layout.h"
#include "layout/path_layout.h"

namespace {

/// An array of reals, or NoMemory.
TPdfError SetNumbers(CPdfDictionary& dictionary, std::string_view key, std::span<const double> numbers)
{
    const CPdfArrayPtr array = CPdfArray::Create(numbers);
    return array ? dictionary.SetValueEx(key, array) : TPdfError::NoMemory;
}

/// Half the constant that puts a cubic Bezier on a quarter circle, at single precision as the content has it.
constexpr double kHalfCircleConstant = 0.2761423885822296;

}  // namespace

// Combines independent flags: with a border width of 0 and `filled` true the result is kNonZero
// and kFill without kStroke. The colour value itself is not needed here, only whether there is
// one, so `argb` is discarded.
uint32_t CPdfShapeAnnotation::PaintOf(bool filled) const
{
    uint32_t argb = 0;
    const bool stroked = GetBorderWidth() != 0 && GetColorARGB(argb);
    return CPdfPathLayout::kNonZero | (stroked ? uint32_t(CPdfPathLayout::kStroke) : 0) |
           (filled ? uint32_t(CPdfPathLayout::kFill) : 0);
}

// Works on a local layout and moves it out at the end, so a failure in any step leaves the
// caller's pointer as it was.
TPdfError CPdfShapeAnnotation::CreateAppearanceLayout(CPdfAutoReleasePtr<CPdfFormContentLayout>& layout) const
{
    CPdfAutoReleasePtr<CPdfFormContentLayout> made;
    PDF_TRY(PdfCreateAppearanceLayout(*this, made));
    // The mask drops the alpha byte, since the layout takes plain RGB here and gets opacity
    // separately below.
    if (uint32_t interior = 0; GetInteriorColorRGB(interior))
        PDF_TRY(made->SetFillColor(interior & 0xFFFFFF));
    // The same two conditions as in PaintOf, so the stroke settings are made exactly when the path
    // will be stroked.
    if (uint32_t color = 0; GetColorARGB(color) && GetBorderWidth() != 0) {
        CPdfVector<double> dashes;
        PDF_TRY(GetBorderDashPattern(dashes));
        if (!dashes.IsEmpty())
            PDF_TRY(made->SetDashPattern(std::span<const double>(dashes.begin(), dashes.end()), 0));
        PDF_TRY(made->SetLineWidth(GetBorderWidth()));
        PDF_TRY(made->SetStrokeColor(color & 0xFFFFFF));
    }
    // One opacity governs both the interior and the border; without one the layout keeps its own
    // defaults.
    if (double opacity = 0; GetStrokeOpacity(opacity)) {
        PDF_TRY(made->SetFillOpacity(opacity));
        PDF_TRY(made->SetStrokeOpacity(opacity));
    }
    // Comes last because the path has to follow the colours, width, dashes and opacity it is
    // painted with.
    PDF_TRY(CreateAppearanceContent(*made));
    layout = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfShapeAnnotation::RegenerateAppearance()
{
    CPdfAutoReleasePtr<CPdfFormContentLayout> layout;
    PDF_TRY(CreateAppearanceLayout(layout));
    return PdfCommitAppearance(*this, *layout);
}

// The lock lives only as long as the `if` statement, so the check for a stream and the base call
// see the same state. It is released before a layout is generated, and the getters used there take
// it themselves. The generated appearance is only buffered for the caller; the annotation is not
// changed.
TPdfError CPdfShapeAnnotation::GetAppearance(TAppearanceMode mode,
                                             CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const
{
    if (const CPdfAutoSyncLock lock(Lock()); HasAppearanceStream())
        return CPdfMarkupAnnotation::GetAppearance(mode, appearance);
    CPdfAutoReleasePtr<CPdfFormContentLayout> layout;
    PDF_TRY(CreateAppearanceLayout(layout));
    return PdfBufferAppearance(*layout, appearance);
}

TPdfError CPdfShapeAnnotation::GetInteriorColor(CPdfColorComponents& components) const
{
    const CPdfAutoSyncLock lock(Lock());
    return components.Set(std::span<const double>(m_interiorColor.begin(), m_interiorColor.end()));
}

// Stores three components in 0..1, so 51 becomes 0.2.
TPdfError CPdfShapeAnnotation::SetInteriorColor(uint8_t red, uint8_t green, uint8_t blue)
{
    const CPdfAutoSyncLock lock(Lock());
    // Compares after conversion to opaque RGB. Setting the colour that is already shown neither
    // marks the annotation modified nor replaces components stored in another form, such as a
    // single gray value that converts to the same RGB.
    if (uint32_t argb = 0;
        PdfColorComponentsToRGB(m_interiorColor, argb) && argb == PdfMakeARGB(0xFF, red, green, blue))
        return TPdfError::None;
    const double components[] = {red / 255.0, green / 255.0, blue / 255.0};
    PDF_TRY(m_interiorColor.Set(components));
    SetModifiedUnderLock(true);
    return TPdfError::None;
}

void CPdfShapeAnnotation::ClearInteriorColor()
{
    const CPdfAutoSyncLock lock(Lock());
    // Clearing an interior colour that is already empty must not mark the annotation modified.
    if (m_interiorColor.IsEmpty())
        return;
    m_interiorColor.Clear();
    SetModifiedUnderLock(true);
}

bool CPdfShapeAnnotation::GetInteriorColorRGB(uint32_t& argb) const
{
    const CPdfAutoSyncLock lock(Lock());
    return PdfColorComponentsToRGB(m_interiorColor, argb);
}

bool CPdfShapeAnnotation::ContainsPoint(const CPdfPoint& point, double tolerance, int32_t rotation) const
{
    return HitTestAppearance(point, tolerance, rotation);
}

void CPdfShapeAnnotation::Reset()
{
    CPdfMarkupAnnotation::Reset();
    m_interiorColor.Clear();
}

// A dictionary without "IC" leaves m_interiorColor untouched; the empty state comes from Reset,
// not from here.
TPdfError CPdfShapeAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfMarkupAnnotation::Load(page, dictionary, reload));
    CPdfResolver resolver(Document());
    const CPdfArray* color = nullptr;
    if (const TPdfError error = dictionary.GetValueEx("IC", color, resolver); Failed(error))
        return OnlyFatal(error);
    return color->GetAllNumbers(m_interiorColor, resolver);
}

TPdfError CPdfShapeAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfMarkupAnnotation::Write(dictionary));
    // No colour is expressed by leaving the key out, not by an empty array.
    if (m_interiorColor.IsEmpty())
        return TPdfError::None;
    return SetNumbers(dictionary, "IC", std::span<const double>(m_interiorColor.begin(), m_interiorColor.end()));
}

// Answers for "IC" even while Write omits it for lack of a colour. A key added to Write belongs
// here too.
bool CPdfShapeAnnotation::WritesKey(std::string_view key) const
{
    return key == "IC" || CPdfMarkupAnnotation::WritesKey(key);
}

CPdfSquareCircleAnnotation::TInsets CPdfSquareCircleAnnotation::Insets() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_insets;
}

void CPdfSquareCircleAnnotation::Reset()
{
    CPdfShapeAnnotation::Reset();
    m_insets = {};
}

TPdfError CPdfSquareCircleAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfShapeAnnotation::Load(page, dictionary, reload));
    CPdfResolver resolver(Document());
    const CPdfArray* insets = nullptr;
    if (const TPdfError error = dictionary.GetValueEx("RD", insets, resolver); Failed(error))
        return OnlyFatal(error);
    // The array order is left, top, right, bottom, and Write must keep to the same order. A
    // missing "RD" goes through OnlyFatal, but an array with fewer than four numbers fails the
    // load, with the fields before the gap already set.
    double* const fields[] = {&m_insets.left, &m_insets.top, &m_insets.right, &m_insets.bottom};
    for (size_t i = 0; i < std::size(fields); ++i)
        PDF_TRY(insets->GetValueEx(i, *fields[i], resolver));
    return TPdfError::None;
}

TPdfError CPdfSquareCircleAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfShapeAnnotation::Write(dictionary));
    const double insets[] = {m_insets.left, m_insets.top, m_insets.right, m_insets.bottom};
    // Four zero insets mean the same as no entry, so "RD" is left out.
    if (std::ranges::all_of(insets, [](double inset) { return inset == 0; }))
        return TPdfError::None;
    return SetNumbers(dictionary, "RD", insets);
}

TPdfError CPdfSquareCircleAnnotation::CreateAppearanceContent(CPdfFormContentLayout& layout) const
{
    const CPdfRect r = Rect();
    const TInsets insets = Insets();
    // A stroke lies half on each side of its path, so the path moves in by half the width to keep
    // the border inside the rectangle. With a rectangle from 0 to 100, no insets and a width of 4,
    // the path runs from 2 to 98 and the stroke covers 0 to 100.
    const double h = GetBorderWidth() / 2;
    const double left = r.left + insets.left + h, bottom = r.bottom + insets.bottom + h;
    const double right = r.right - insets.right - h, top = r.top - insets.top - h;
    CPdfAutoReleasePtr<CPdfPathLayout> path;
    PDF_TRY(layout.AddPath(path));
    // Only three sides are drawn here; ClosePath adds the left one.
    if (Type() == TType::Square) {
        PDF_TRY(path->MoveTo({left, bottom}));
        PDF_TRY(path->LineTo({right, bottom}));
        PDF_TRY(path->LineTo({right, top}));
        PDF_TRY(path->LineTo({left, top}));
    } else {
        const double cx = left + (right - left) * 0.5, cy = bottom + (top - bottom) * 0.5;
        // The constant is already halved, so it multiplies the full width or height instead of the
        // radius: a width of 96 gives a kx of about 26.5, which is 0.5523 times the radius of 48.
        // Separate values for x and y turn the circle into an ellipse when the rectangle is not
        // square.
        const double kx = (right - left) * kHalfCircleConstant, ky = (top - bottom) * kHalfCircleConstant;
        // Four quarter curves run from the left middle over the top, the right and the bottom back
        // to the start.
        PDF_TRY(path->MoveTo({left, cy}));
        PDF_TRY(path->CurveTo({left, cy + ky}, {cx - kx, top}, {cx, top}));
        PDF_TRY(path->CurveTo({cx + kx, top}, {right, cy + ky}, {right, cy}));
        PDF_TRY(path->CurveTo({right, cy - ky}, {cx + kx, bottom}, {cx, bottom}));
        PDF_TRY(path->CurveTo({cx - kx, bottom}, {left, cy - ky}, {left, cy}));
    }
    PDF_TRY(path->ClosePath());
    return path->EndPath(PaintOf(!m_interiorColor.IsEmpty()));
}

bool CPdfSquareCircleAnnotation::WritesKey(std::string_view key) const
{
    return key == "RD" || CPdfShapeAnnotation::WritesKey(key);
}

TPdfError CPdfBasePolyLineAnnotation::GetVertices(CPdfVector<CPdfPoint>& vertices) const
{
    const CPdfAutoSyncLock lock(Lock());
    return vertices.Set(std::span<const CPdfPoint>(m_vertices.begin(), m_vertices.end()));
}

// Unlike "IC" and "RD", "Vertices" is required: without it the load fails. The old vertices are
// cleared only once the array is found, so a reload replaces them instead of adding to them.
TPdfError CPdfBasePolyLineAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfShapeAnnotation::Load(page, dictionary, reload));
    CPdfResolver resolver(Document());
    const CPdfArray* vertices = nullptr;
    PDF_TRY(dictionary.GetValueEx("Vertices", vertices, resolver));
    m_vertices.Clear();
    // Two numbers make a vertex, so six numbers reserve room for three.
    PDF_TRY(m_vertices.Reserve(vertices->Size() / 2));
    // An odd count fails on the missing last y.
    for (size_t i = 0; i < vertices->Size(); i += 2) {
        CPdfPoint vertex;
        PDF_TRY(vertices->GetValueEx(i, vertex.x, resolver));
        PDF_TRY(vertices->GetValueEx(i + 1, vertex.y, resolver));
        PDF_TRY(m_vertices.Add(vertex));
    }
    return TPdfError::None;
}

// Writes the points flat as x, y, x, y, the layout that Load reads, and writes the array even when
// there are no vertices.
TPdfError CPdfBasePolyLineAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfShapeAnnotation::Write(dictionary));
    CPdfArrayPtr vertices;
    PDF_TRY(PdfCreate(vertices));
    for (const CPdfPoint& vertex : m_vertices) {
        PDF_TRY(vertices->AddValueEx(vertex.x));
        PDF_TRY(vertices->AddValueEx(vertex.y));
    }
    return dictionary.SetValueEx("Vertices", vertices);
}

bool CPdfBasePolyLineAnnotation::WritesKey(std::string_view key) const
{
    return key == "Vertices" || CPdfShapeAnnotation::WritesKey(key);
}

// The matrix carries the whole change; the 0 and 1 are neutral values for a rotation and a scale
// that TransformContent ignores.
TPdfError CPdfBasePolyLineAnnotation::OnRectChanged(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight)
{
    return TransformContent(RectChange(oldLowerLeft, oldUpperRight), 0, 1);
}

TPdfError CPdfBasePolyLineAnnotation::TransformContent(const CPdfMatrix& matrix, int32_t, double)
{
    for (CPdfPoint& vertex : m_vertices)
        vertex = matrix.Transform(vertex);
    return TPdfError::None;
}

TPdfError CPdfBasePolyLineAnnotation::CreateAppearanceContent(CPdfFormContentLayout& layout) const
{
    CPdfAutoReleasePtr<CPdfPathLayout> path;
    PDF_TRY(layout.AddPath(path));
    const bool isPolygon = Type() == TType::Polygon;
    // Without vertices no segment is added, but EndPath below still ends the path. Three vertices
    // give two lines, and for a polygon ClosePath adds the third side.
    if (!m_vertices.IsEmpty()) {
        PDF_TRY(path->MoveTo(m_vertices[0]));
        for (size_t i = 1; i < m_vertices.Size(); ++i)
            PDF_TRY(path->LineTo(m_vertices[i]));
        if (isPolygon)
            PDF_TRY(path->ClosePath());
    }
    // An interior colour may be stored for a poly-line as well, so the type has to be tested here
    // to keep it unfilled.
    return path->EndPath(PaintOf(isPolygon && !m_interiorColor.IsEmpty()));
}
