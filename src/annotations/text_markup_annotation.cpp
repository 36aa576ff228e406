/*
 * Keeps the quadrilaterals of a markup annotation, reads and writes them with its dictionary, and
 * draws its appearance from them. Callers give corners counter-clockwise; AddQuadrilateral stores
 * them in the "QuadPoints" order and GetQuadrilaterals turns them back. GetAppearance and
 * RegenerateAppearance both create a layout and fill it through the virtual
 * CreateAppearanceContent; the former hands the result out as a buffer, the latter commits it to
 * the annotation. Redactions override that drawing step and add dictionary keys of their own,
 * running the base class first in Reset, Load and Write.
 */
#include "annotations/text_markup_annotation.h"

#include "annotations/appearance.h"
#include "document/document.h"
#include "layout/form_content_layout.h"
#include "layout/path_layout.h"

#include <cmath>

namespace {

/// A twelfth at single precision: the line width as a share of the quadrilateral's height, and the underline's
/// height above the lower edge.
constexpr double kLineShare = 0.0833333358168602;

double Distance(CPdfPoint a, CPdfPoint b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

/// `from` moved by a share of the way to `to`.
CPdfPoint Along(CPdfPoint from, CPdfPoint to, double share)
{
    // A share of 0 gives `from` and 1 gives `to`; half the way from (10, 100) to (10, 124) is (10,
    // 112).
    return {from.x + (to.x - from.x) * share, from.y + (to.y - from.y) * share};
}

// The keys that the redaction's own Write can set. WritesKey answers from this list, so a key
// added to Write belongs here too.
constexpr std::string_view kRedactKeys[] = {"IC", "RO", "OverlayText", "Repeat", "DA", "Q"};
constexpr size_t kRedactColorComponents = 3;

}  // namespace

TPdfError CPdfTextMarkupAnnotation::AddQuadrilateral(const CPdfPoint& p1, const CPdfPoint& p2, const CPdfPoint& p3,
                                                     const CPdfPoint& p4)
{
    // A NaN or infinite corner would spoil the rectangle as well as the quadrilateral, so it is
    // refused before anything changes.
    if (!PdfAreFinite(std::array{p1, p2, p3, p4}))
        return TPdfError::InvalidArgument;
    const CPdfAutoSyncLock lock(Lock());
    // Room is reserved before the first change, so that running out of memory here leaves the
    // list, the modified state and the rectangle as they were.
    PDF_TRY(m_quadrilaterals.Reserve(m_quadrilaterals.Size() + 1));
    SetModifiedUnderLock(true);
    // IsEmpty has to be asked before the Add below: asked afterwards, the first quadrilateral
    // would widen the old rectangle instead of replacing it.
    StoreRect(
        PdfRectWithCorners(Rect(), {p1, p2, p3, p4}, m_quadrilaterals.IsEmpty()));  // The box grows to the new one.
    // Lower-left, lower-right, upper-right, upper-left become upper-left, upper-right, lower-left,
    // lower-right: (0,0), (50,0), (50,12), (0,12) are stored as (0,12), (50,12), (0,0), (50,0).
    return m_quadrilaterals.Add(CPdfQuadrilateral({p4, p3, p1, p2}));
}

bool CPdfTextMarkupAnnotation::ContainsQuarilaterals() const
{
    const CPdfAutoSyncLock lock(Lock());
    return !m_quadrilaterals.IsEmpty();
}

TPdfError CPdfTextMarkupAnnotation::GetQuadrilaterals(CPdfQuadrilaterals& quadrilaterals) const
{
    const CPdfAutoSyncLock lock(Lock());
    // Cleared before the first step that can fail, so the caller's earlier entries do not survive
    // an error.
    quadrilaterals.Clear();
    PDF_TRY(quadrilaterals.Reserve(m_quadrilaterals.Size()));
    // The inverse of the reordering in AddQuadrilateral; the two must change together.
    for (const CPdfQuadrilateral& q : m_quadrilaterals)
        PDF_TRY(quadrilaterals.Add(CPdfQuadrilateral({q.corners[2], q.corners[3], q.corners[1], q.corners[0]})));
    return TPdfError::None;
}

void CPdfTextMarkupAnnotation::RemoveQuadrilaterals()
{
    const CPdfAutoSyncLock lock(Lock());
    // Removing nothing does not count as a modification. The rectangle stays as it is in either
    // case, until the next AddQuadrilateral replaces it.
    if (m_quadrilaterals.IsEmpty())
        return;
    m_quadrilaterals.Clear();
    SetModifiedUnderLock(true);
}

/// Corners that cannot be ordered into a convex outline cover nothing.
bool CPdfTextMarkupAnnotation::ContainsPoint(const CPdfPoint& point, double, int32_t) const
{
    const CPdfAutoSyncLock lock(Lock());
    // The stored order zigzags: walked as a polygon, upper-left, upper-right, lower-left,
    // lower-right would cross itself like a bow tie. The corners are therefore put into outline
    // order before the test. Tolerance and rotation have no influence.
    for (const CPdfQuadrilateral& quadrilateral : m_quadrilaterals)
        if (CPdfQuadrilateral outline;
            PdfOrderQuadrilateral(quadrilateral.corners, outline) && PdfPolygonContains(outline.corners, point))
            return true;
    return false;
}

void CPdfTextMarkupAnnotation::Reset()
{
    CPdfMarkupAnnotation::Reset();
    m_quadrilaterals.Clear();
}

TPdfError CPdfTextMarkupAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    // The base class goes first, and its failure ends the load before the quadrilaterals are
    // touched.
    PDF_TRY(CPdfMarkupAnnotation::Load(page, dictionary, reload));
    CPdfResolver resolver(Document());
    return PdfLoadQuadPoints(dictionary, resolver, m_quadrilaterals);
}

TPdfError CPdfTextMarkupAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfMarkupAnnotation::Write(dictionary));
    return PdfWriteQuadPoints(m_quadrilaterals, dictionary);
}

bool CPdfTextMarkupAnnotation::WritesKey(std::string_view key) const
{
    return key == "QuadPoints" || CPdfMarkupAnnotation::WritesKey(key);
}

TPdfError CPdfTextMarkupAnnotation::OnRectChanged(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight)
{
    // Maps the quadrilaterals by the same change as the rectangle, so they keep their place within
    // it. The 0 and 1 stand for no rotation and no scaling; TransformContent works from the matrix
    // alone.
    return TransformContent(RectChange(oldLowerLeft, oldUpperRight), 0, 1);
}

/// The quadrilaterals go where the pasted rectangle went.
TPdfError CPdfTextMarkupAnnotation::TransformContent(const CPdfMatrix& matrix, int32_t, double)
{
    PdfTransformQuadrilaterals(m_quadrilaterals, matrix);
    return TPdfError::None;
}

TPdfError CPdfTextMarkupAnnotation::GetAppearance(TAppearanceMode mode,
                                                  CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const
{
    // The lock lasts to the end of this if statement, so the stream cannot go out of date between
    // the test and the base class call.
    if (const CPdfAutoSyncLock lock(Lock()); HasAppearanceStream())
        return CPdfMarkupAnnotation::GetAppearance(mode, appearance);
    CPdfAutoReleasePtr<CPdfFormContentLayout> layout;
    PDF_TRY(PdfCreateAppearanceLayout(*this, layout));
    PDF_TRY(CreateAppearanceContent(*layout));
    return PdfBufferAppearance(*layout, appearance);
}

TPdfError CPdfTextMarkupAnnotation::RegenerateAppearance()
{
    // A squiggle has to leave here, since CreateAppearanceContent would answer NotImplemented for
    // it.
    if (!IsModified() || Type() == TType::Squiggly)
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfFormContentLayout> layout;
    PDF_TRY(PdfCreateAppearanceLayout(*this, layout));
    PDF_TRY(CreateAppearanceContent(*layout));
    // Reached only with complete content; an error while drawing returns before anything is
    // committed.
    return PdfCommitAppearance(*this, *layout);
}

bool CPdfTextMarkupAnnotation::HasAppearanceStream() const
{
    return Type() == TType::Squiggly ? HasStoredAppearanceStream() : CPdfMarkupAnnotation::HasAppearanceStream();
}

TPdfError CPdfTextMarkupAnnotation::CreateAppearanceContent(CPdfFormContentLayout& layout) const
{
    switch (Type()) {
    case TType::Highlight: return CreateHighlight(layout);
    case TType::Underline:
    case TType::StrikeOut: return CreateLines(layout);
    default: return TPdfError::NotImplemented;
    }
}

TPdfError CPdfTextMarkupAnnotation::CreateHighlight(CPdfFormContentLayout& layout) const
{
    // Multiplying lets dark text under the highlight stay readable, where a normal fill would
    // cover it.
    PDF_TRY(layout.SetMultiplyBlendMode());
    // The mask drops the alpha byte: 0xFFFFEE00 becomes 0xFFEE00. Opacity is set separately below.
    if (uint32_t color = 0; GetColorARGB(color))
        PDF_TRY(layout.SetFillColor(color & 0xFFFFFF));
    if (double opacity = 0; GetStrokeOpacity(opacity))
        PDF_TRY(layout.SetFillOpacity(opacity));
    CPdfAutoReleasePtr<CPdfPathLayout> path;
    PDF_TRY(layout.AddPath(path));
    // The quadrilaterals share one path and one fill, so no point has the colour multiplied in
    // twice where they overlap.
    for (const CPdfQuadrilateral& quadrilateral : m_quadrilaterals)
        PDF_TRY(PdfAddPolygon(*path, PdfOutlineCorners(quadrilateral)));
    return path->EndPath(CPdfPathLayout::kFill);
}

/// Colour, opacity and width are set again for every line.
TPdfError CPdfTextMarkupAnnotation::CreateLines(CPdfFormContentLayout& layout) const
{
    // Share of the way from the lower to the upper edge: the middle for a strike-out, a twelfth
    // for an underline.
    const double height = Type() == TType::StrikeOut ? 0.5 : kLineShare;
    uint32_t color = 0;
    const bool hasColor = GetColorARGB(color);
    double opacity = 0;
    const bool hasOpacity = GetStrokeOpacity(opacity);
    for (const CPdfQuadrilateral& quadrilateral : m_quadrilaterals) {
        const auto& q = quadrilateral.corners;  // Upper-left, upper-right, lower-left, lower-right.
        if (hasColor)
            PDF_TRY(layout.SetStrokeColor(color & 0xFFFFFF));
        if (hasOpacity)
            PDF_TRY(layout.SetStrokeOpacity(opacity));
        // The mean of the left and right side lengths stands for the height, which also suits
        // slanted or uneven shapes. With both sides 24 long the line is 2 wide, and an underline
        // lies 2 above the lower edge, covering 1 to 3.
        PDF_TRY(layout.SetLineWidth((Distance(q[0], q[2]) + Distance(q[1], q[3])) / 2 * kLineShare));
        CPdfAutoReleasePtr<CPdfPathLayout> path;
        PDF_TRY(layout.AddPath(path));
        PDF_TRY(path->MoveTo(Along(q[2], q[0], height)));
        PDF_TRY(path->LineTo(Along(q[3], q[1], height)));
        PDF_TRY(path->ClosePath());
        PDF_TRY(path->EndPath(CPdfPathLayout::kStroke | CPdfPathLayout::kNonZero));
    }
    return TPdfError::None;
}

void CPdfRedactAnnotation::Reset()
{
    CPdfTextMarkupAnnotation::Reset();
    m_interiorColor.Clear();
    m_overlay = {};
    m_overlayText.Clear();
    m_repeat = false;
    m_defaultAppearance.Clear();
    m_quadding = 0;
}

/// Only a colour of three components is read; any other counts as absent.
TPdfError CPdfRedactAnnotation::LoadInteriorColor(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    const CPdfArray* color = nullptr;
    // A missing or unsuitable array is no error and leaves the member untouched, whereas a
    // component that cannot be read fails the load.
    if (Failed(dictionary.GetValueEx("IC", color, resolver)) || color->Size() != kRedactColorComponents)
        return TPdfError::None;
    double components[kRedactColorComponents];
    for (size_t i = 0; i < kRedactColorComponents; ++i)
        PDF_TRY(color->GetValueEx(i, components[i], resolver));
    return m_interiorColor.Set(components);
}

TPdfError CPdfRedactAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfTextMarkupAnnotation::Load(page, dictionary, reload));
    CPdfResolver resolver(Document());
    PDF_TRY(LoadInteriorColor(dictionary, resolver));
    // Read without a resolver, because the reference itself is kept and written back, not the
    // object behind it.
    PdfIgnore(dictionary.GetValueEx("RO", m_overlay));
    // A missing or malformed text is passed over; a fatal error still ends the load.
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("OverlayText", m_overlayText)));
    PdfIgnore(dictionary.GetValueEx("Repeat", m_repeat));
    if (CPdfByteString appearance; Succeeded(dictionary.GetValueEx("DA", appearance, resolver)))
        PDF_TRY(m_defaultAppearance.Set(appearance));
    PdfIgnore(dictionary.GetValueEx("Q", m_quadding, resolver));
    return TPdfError::None;
}

TPdfError CPdfRedactAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfTextMarkupAnnotation::Write(dictionary));
    if (!m_interiorColor.IsEmpty()) {
        const CPdfArrayPtr color =
            CPdfArray::Create(std::span<const double>(m_interiorColor.begin(), m_interiorColor.end()));
        PDF_TRY(color ? dictionary.SetValueEx("IC", color) : TPdfError::NoMemory);
    }
    if (!m_overlay.IsNull())
        PDF_TRY(dictionary.SetValueEx("RO", m_overlay));
    if (!m_overlayText.IsNull())
        PDF_TRY(dictionary.SetValueEx("OverlayText", m_overlayText.View()));
    // "Repeat" and "Q" are written only when they differ from false and 0, the defaults a reader
    // assumes without them.
    if (m_repeat)
        PDF_TRY(dictionary.SetValueEx("Repeat", true));
    if (!m_defaultAppearance.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("DA", CPdfByteString(m_defaultAppearance.View())));
    return m_quadding != 0 ? dictionary.SetValueEx("Q", m_quadding) : TPdfError::None;
}

bool CPdfRedactAnnotation::WritesKey(std::string_view key) const
{
    return std::ranges::find(kRedactKeys, key) != std::end(kRedactKeys) || CPdfTextMarkupAnnotation::WritesKey(key);
}

TPdfError CPdfRedactAnnotation::CreateAppearanceContent(CPdfFormContentLayout& layout) const
{
    uint32_t color = 0;
    const bool stroked = GetColorARGB(color);
    if (stroked)
        PDF_TRY(layout.SetStrokeColor(color & 0xFFFFFF));
    const double w = GetBorderWidth();
    PDF_TRY(layout.SetLineWidth(w));
    CPdfAutoReleasePtr<CPdfPathLayout> path;
    PDF_TRY(layout.AddPath(path));
    for (const CPdfQuadrilateral& quadrilateral : m_quadrilaterals)
        PDF_TRY(PdfAddPolygon(*path, PdfOutlineCorners(quadrilateral)));
    // Without quadrilaterals the rectangle is outlined. The line is centred on its path, so an
    // inset of half the width keeps it inside: for a width of 2, a rectangle from (10, 20) to
    // (110, 40) gives corners from (11, 21) to (109, 39).
    if (m_quadrilaterals.IsEmpty()) {
        const CPdfRect r = Rect();
        const double d = w / 2;
        const CPdfPoint inset[] = {
            {r.left + d, r.bottom + d}, {r.right - d, r.bottom + d}, {r.right - d, r.top - d}, {r.left + d, r.top - d}};
        PDF_TRY(PdfAddPolygon(*path, inset));
    }
    // Without an annotation colour the path ends with neither a stroke nor a fill flag.
    return path->EndPath(CPdfPathLayout::kNonZero | (stroked ? uint32_t(CPdfPathLayout::kStroke) : 0));
}
