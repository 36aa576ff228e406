// Where an annotation lies on its page, hit tests, drawing, and fitting a pasted annotation onto its new page.

#include "annotations/annotation.h"

#include "annotations/appearance.h"
#include "annotations/quadrilaterals.h"
#include "document/document.h"
#include "document/page.h"
#include "raster/graphics.h"

#include <cmath>
#include <numbers>

namespace {

/// The smallest square that a hit test draws: half of its side.
constexpr double kMinimumTolerance = 0.01;

// Only these exact values count as a turn, the same ones that PdfMakeNoRotateMatrix has cases for;
// 0, -90 and 450 do not.
bool IsQuarterTurn(int32_t rotation)
{
    return rotation == 90 || rotation == 180 || rotation == 270;
}

}  // namespace

// Each matrix turns counter-clockwise by the given angle and leaves p where it is. With p = (10,
// 20) and 90 degrees the offsets are 30 and 10, so (10, 20) maps to itself and (15, 20) goes to
// (10, 25). Other angles give the identity.
CPdfMatrix PdfMakeNoRotateMatrix(int32_t rotation, CPdfPoint p)
{
    switch (rotation) {
    case 90: return {0, 1, -1, 0, p.x + p.y, p.y - p.x};
    case 180: return {-1, 0, 0, -1, 2 * p.x, 2 * p.y};
    case 270: return {0, -1, 1, 0, p.x - p.y, p.x + p.y};
    default: return CPdfMatrix::Identity();
    }
}

CPdfRect CPdfAnnotation::Rect() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_rect;
}

TPdfError CPdfAnnotation::SetRect(const CPdfRect& rect)
{
    // Infinite or NaN corners are refused before anything is stored or marked as modified.
    if (!PdfAreFinite(std::array{rect.LowerLeft(), rect.UpperRight()}))
        return TPdfError::InvalidArgument;
    const CPdfAutoSyncLock lock(m_lock);
    if (rect == m_rect)
        return TPdfError::None;
    // OnRectChanged gets the old corners as arguments, since m_rect already holds the new ones by
    // then. It runs with the lock held.
    const CPdfRect old = std::exchange(m_rect, rect);
    SetModifiedUnderLock(true);
    return OnRectChanged(old.LowerLeft(), old.UpperRight());
}

CPdfMatrix CPdfAnnotation::PageTransformation(int32_t rotation) const
{
    const CPdfAutoSyncLock lock(m_lock);
    if ((m_flags & uint32_t(TFlags::NoRotate)) == 0)
        return CPdfMatrix::Identity();
    // The pivot is the upper-left corner of the annotation's own rectangle, whichever rectangle or
    // point the caller then transforms.
    return PdfMakeNoRotateMatrix(rotation, {m_rect.left, m_rect.top});
}

// Two opposite corners are enough, because quarter turns keep the sides parallel to the axes. For
// an annotation at left 10, bottom 20, right 50, top 40 and a turn of 90, the corners go to (30,
// 40) and (10, 80), which gives 10, 40, 30, 80.
CPdfRect CPdfAnnotation::TransformRectToPage(const CPdfRect& rect, int32_t rotation) const
{
    const CPdfMatrix matrix = PageTransformation(rotation);
    return CPdfRect::FromCorners(matrix.Transform(rect.LowerLeft()), matrix.Transform(rect.UpperRight()));
}

// Undoes TransformRectToPage for the annotation's own rectangle, without reading m_rect: the pivot
// is found from the turned rectangle alone. After a turn of 90 the upper-left corner lies at the
// lower left, so 10, 40, 30, 80 is turned by 270 about (10, 40) and becomes 10, 20, 50, 40 again.
CPdfRect CPdfAnnotation::TransformRectFromPage(const CPdfRect& rect, int32_t rotation) const
{
    if (!IsFlagSet(TFlags::NoRotate) || !IsQuarterTurn(rotation))
        return rect;
    const CPdfRect r = CPdfRect::FromCorners(rect.LowerLeft(), rect.UpperRight());
    // The inverse turn about the corner where the stored upper-left corner lands.
    const CPdfPoint pivot = rotation == 90    ? r.LowerLeft()
                            : rotation == 180 ? CPdfPoint{r.right, r.bottom}
                                              : r.UpperRight();
    const CPdfMatrix inverse = PdfMakeNoRotateMatrix(360 - rotation, pivot);
    return CPdfRect::FromCorners(inverse.Transform(r.LowerLeft()), inverse.Transform(r.UpperRight()));
}

// The edges themselves are outside, so a rectangle without width or height contains no point. The
// tolerance plays no part here.
bool CPdfAnnotation::ContainsPoint(const CPdfPoint& point, double, int32_t rotation) const
{
    const CPdfRect r = TransformRectToPage(Rect(), rotation);
    return r.left < point.x && point.x < r.right && r.bottom < point.y && point.y < r.top;
}

// Draws the appearance into a single pixel that covers a square of side 2t around the point, and
// reports a hit if anything was painted there. Any failure on the way counts as a miss.
bool CPdfAnnotation::HitTestAppearance(const CPdfPoint& point, double tolerance, int32_t rotation) const
{
    const double t = std::max(tolerance, kMinimumTolerance);  // The square is divided by.
    const CPdfRect r = TransformRectToPage(Rect(), rotation);
    // Spares the drawing for points whose square cannot touch the rectangle.
    if (point.x < r.left - t || point.x > r.right + t || point.y < r.bottom - t || point.y > r.top + t)
        return false;

    CPdfSet<CPdfObjectIdentifier> hidden;
    if (Failed(m_document->GetHiddenOCGroupIds(hidden)))
        return false;
    uint32_t pixel = 0;
    const TPdfBitmap bitmap{&pixel, 1, 1};
    const double k = 1 / (2 * t);
    CPdfGraphics graphics;
    // Maps the square onto the pixel from 0 to 1. With t = 2 and point.x = 100, k is 0.25 and the
    // offset -24.5, so 98 goes to 0 and 102 to 1.
    if (Failed(graphics.Init({k, 0, 0, k, 0.5 - point.x * k, 0.5 - point.y * k}, &bitmap, nullptr, &hidden)))
        return false;
    // A value above 0xFFFFFF has a non-zero top byte, the alpha; black paint counts too, while an
    // untouched pixel stays 0.
    return Succeeded(Draw(graphics, TAppearanceMode::Normal, rotation)) && pixel > 0xFFFFFF;
}

TPdfError CPdfAnnotation::Draw(CPdfGraphics& graphics, TAppearanceMode mode, int32_t rotation) const
{
    CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase> appearance;
    TStoredAppearance taken;
    CPdfObjectIdentifier id;
    {
        // Appearance, flags, rectangle and id are taken under one lock so that they belong
        // together. GetAppearance takes the same lock again, so it must allow nesting.
        const CPdfAutoSyncLock lock(m_lock);
        PDF_TRY(GetAppearance(mode, appearance));
        taken.flags = m_flags;
        taken.rect = m_rect;
        id = m_id;
    }
    if (!appearance)
        return TPdfError::None;
    const auto draw = [&](const CPdfAnnotationAppearanceBase& shown, const TStoredAppearance& at) {
        const bool isUpright = (at.flags & uint32_t(TFlags::NoRotate)) != 0;
        return shown.Draw(graphics, at.rect, isUpright ? rotation : 0);
    };
    TPdfError drawn = draw(*appearance, taken);
    // Only a CPdfAnnotationAppearance is looked up again; for another kind, NotFound simply means
    // that nothing is drawn.
    if (drawn != TPdfError::NotFound || !dynamic_cast<const CPdfAnnotationAppearance*>(appearance.Ptr()))
        return drawn == TPdfError::NotFound ? TPdfError::None : drawn;

    // The document went to another state, and this annotation has yet to reload: the stream that the document holds
    // now is drawn where it holds it, and nothing of it is kept. Where the document moves on again meanwhile, that is
    // tried a few times; a stream that no state has is left out after those tries.
    constexpr int kTries = 5;
    for (int tries = 0; drawn == TPdfError::NotFound && tries < kTries; ++tries) {
        TStoredAppearance stored;
        const TPdfError read = ReadStoredAppearance(id, mode, stored);
        PDF_TRY(OnlyFatal(read));
        if (Failed(read) || stored.stream.IsNull())
            return TPdfError::None;
        PDF_TRY(CPdfAnnotationAppearance::Create(*m_document, stored.stream, appearance));
        drawn = draw(*appearance, stored);
    }
    return AllowMissing(drawn);
}

TPdfError CPdfAnnotation::PlaceForPaste(const CPdfPage& page, CPdfPoint point, double scale, int32_t sourceRotation)
{
    const double k = scale / page.UserUnit();
    // The remainder keeps its sign: from a source at 90 to a page at 0 the turn is -90, which
    // still swaps width and height below.
    const int32_t turn = IsFlagSet(TFlags::NoRotate) ? 0 : (page.Rotation() - sourceRotation) % 360;

    const CPdfAutoSyncLock lock(m_lock);
    const CPdfRect old = m_rect;
    double w = old.Width() * k;
    double h = old.Height() * k;
    if (turn % 180 != 0)
        std::swap(w, h);
    CPdfRect box{point.x - w / 2, point.y - h / 2, point.x + w / 2, point.y + h / 2};
    const CPdfRect& crop = page.CropBox();
    // Left and bottom are corrected before right and top, so the latter win when the box is larger
    // than the crop box. With a crop from 0 to 100 and a width of 120 centred on 50, the box goes
    // from -10..110 to 0..120 and ends at -20..100.
    if (box.left < crop.left)
        box = {crop.left, box.bottom, crop.left + w, box.top};
    if (box.bottom < crop.bottom)
        box = {box.left, crop.bottom, box.right, crop.bottom + h};
    if (box.right > crop.right)
        box = {crop.right - w, box.bottom, crop.right, box.top};
    if (box.top > crop.top)
        box = {box.left, crop.top - h, box.right, crop.top};

    m_borderHRadius *= k;
    m_borderVRadius *= k;
    m_borderWidth *= k;
    for (double& dash : m_dashPattern)
        dash *= k;
    m_rect = CPdfRect::FromCorners(box.LowerLeft(), box.UpperRight());

    // Pi is rounded to float first, so the cosine for a turn of 90 is about -4.4e-8.
    const double angle = turn * double(float(std::numbers::pi)) / 180;
    const CPdfPoint from{(old.left + old.right) / 2, (old.bottom + old.top) / 2};
    const CPdfPoint to{(m_rect.left + m_rect.right) / 2, (m_rect.bottom + m_rect.top) / 2};
    // Applied from left to right: the old centre moves to the origin, the content is scaled and
    // turned there, then moved to the new centre. This needs the copy in old, as m_rect has
    // already changed.
    const CPdfMatrix placement =
        CPdfMatrix::Translation(-from.x, -from.y) *
        CPdfMatrix{k * std::cos(angle), k * std::sin(angle), -k * std::sin(angle), k * std::cos(angle), 0, 0} *
        CPdfMatrix::Translation(to.x, to.y);
    PDF_TRY(TransformContent(placement, turn, k));
    NoteEdit(m_modified);
    return TPdfError::None;
}
