// A page's annotations: listing, adding, finding, placing, removing, copying and drawing them.

#include "annotations/free_text_annotation.h"
#include "annotations/ink_annotation.h"
#include "api/bridge.h"
#include "document/page.h"
#include "pdf/page.h"
#include "raster/graphics.h"

#include <algorithm>

namespace PDF {

namespace {

/// A lookup that fails finds nothing.
std::shared_ptr<Annotation> Found(TPdfError error, const CPdfAutoReleasePtr<CPdfAnnotation>& annotation)
{
    // Success without an annotation gives null too, so callers have a single case to test.
    return Succeeded(error) && annotation ? Annotation::Wrap(*annotation) : nullptr;
}

/// The ink annotation that a stroke is being drawn into, or null.
const CPdfInkAnnotation* InkBeingDrawn(const CPdfAnnotation& annotation)
{
    // Tested first because the static_cast below checks nothing itself.
    if (annotation.Type() != TPdfAnnotationType::Ink)
        return nullptr;
    const auto& ink = static_cast<const CPdfInkAnnotation&>(annotation);
    // An ink annotation with no stroke in progress gives null, so LoadAnnotationContent draws it
    // like any other kind.
    return ink.IsPathBeingExtended() ? &ink : nullptr;
}

}  // namespace

std::vector<std::shared_ptr<Annotation>> Page::Annotations() const
{
    CPdfPage::TAnnotations annotations;
    Check(PdfPage().GetAnnotations(annotations));
    std::vector<std::shared_ptr<Annotation>> result;
    result.reserve(annotations.Size());
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : annotations)
        result.push_back(Annotation::Wrap(*annotation));
    return result;
}

size_t Page::AnnotationCount() const
{
    size_t count = 0;
    Check(PdfPage().GetAnnotationCount(count));
    return count;
}

std::shared_ptr<Annotation> Page::AddAnnotation(AnnotationType type, const Point& corner1, const Point& corner2)
{
    CPdfPage& page = PdfPage();
    // These kinds are refused before the engine is asked, two of them with a message that tells
    // the caller why. PdfPage has run by then, so a disposed page is reported ahead of an
    // unsuitable type.
    if (type == AnnotationType::Unsupported)
        Check(TPdfError::NotImplemented);
    if (type == AnnotationType::Widget)
        Check(TPdfError::NotImplemented, "a widget is made with its field, through the form");
    if (type == AnnotationType::Squiggly)
        Check(TPdfError::NotImplemented, "no appearance can be drawn for a new squiggly underline");
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    // The type is cast directly, so AnnotationType and the engine's enumeration must agree value
    // for value.
    const TPdfError error =
        page.AddAnnotation(TPdfAnnotationType(type), ToEngine(corner1), ToEngine(corner2), false, &annotation);
    // The engine may turn down further kinds. Only that error gets this message; others reach the
    // next Check as they are.
    if (error == TPdfError::NotImplemented)
        Check(error, "an annotation of this kind cannot be made new");
    Check(error);
    return Annotation::Wrap(*annotation);
}

std::shared_ptr<Annotation> Page::AnnotationAtPoint(double x, double y, double tolerance) const
{
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    // A miss and a failed search both end as null, but a disposed page still throws, because
    // PdfPage runs before Found receives a result.
    return Found(PdfPage().GetAnnotation({x, y}, tolerance, TPdfAnnotationType::Count, annotation), annotation);
}

std::shared_ptr<Annotation> Page::AnnotationWithId(ObjectId id) const
{
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    return Found(PdfPage().GetAnnotation(ToEngine(id), annotation), annotation);
}

void Page::RemoveAnnotation(const Annotation& annotation, bool serialize)
{
    Check(PdfPage().RemoveAnnotation(annotation.PdfAnnotation(), serialize));
}

Rect Page::AnnotationRect(const Annotation& annotation) const
{
    // Fetched ahead of the ink branch, which does not need it, so a disposed page throws in either
    // case.
    const CPdfPage& page = PdfPage();
    const CPdfAnnotation& engine = annotation.PdfAnnotation();
    // Changed ink is measured by its points, not by the rectangle that the page reports for it.
    if (engine.Type() == TPdfAnnotationType::Ink && engine.IsModified()) {
        CPdfPoint min, max;
        static_cast<const CPdfInkAnnotation&>(engine).GetPointsBoundingBox(min, max);
        // A box whose minimum lies beyond its maximum holds no points, and the page's rectangle is
        // used instead. Points from (10, 20) to (30, 25) give exactly these corners; a single
        // point at (10, 20) passes as well and gives a rectangle without extent.
        if (min.x <= max.x && min.y <= max.y)
            return {FromEngine(min), FromEngine(max)};
    }
    return FromEngine(page.AnnotationRect(engine));
}

void Page::SetAnnotationRect(const Annotation& annotation, double x1, double y1, double x2, double y2)
{
    // Corners given as numbers take the same path as a Rect, including the test for a writable
    // document.
    SetAnnotationRect(annotation, Rect(x1, y1, x2, y2));
}

void Page::SetAnnotationRect(const Annotation& annotation, const Rect& rect)
{
    CPdfPage& page = PdfPage();
    // Tested on its own because the result of the placing below is ignored; without this, a
    // document that cannot be written would go unnoticed.
    Check(page.Document().CheckWritable());
    // A box that the annotation refuses leaves it where it was.
    PdfIgnore(page.SetAnnotationRect(annotation.PdfAnnotation(), ToEngine(rect)));
}

Point Page::TextOrigin(const FreeTextAnnotation& annotation) const
{
    // The cast relies on the parameter's type: a FreeTextAnnotation has to wrap the engine's free
    // text annotation.
    return FromEngine(PdfPage().TextOrigin(static_cast<const CPdfFreeTextAnnotation&>(annotation.PdfAnnotation())));
}

Matrix Page::AnnotationToPageTransformation(const Annotation& annotation) const
{
    return FromEngine(PdfPage().AnnotationToPageTransformation(annotation.PdfAnnotation()));
}

std::vector<std::uint8_t> Page::CopyAnnotation(const Annotation& annotation) const
{
    CPdfByteVector bytes;
    Check(PdfPage().CopyAnnotation(annotation.PdfAnnotation(), bytes));
    // Copied into a standard vector, so the caller's bytes do not depend on the engine's
    // container.
    return {bytes.begin(), bytes.end()};
}

std::shared_ptr<Annotation> Page::PasteAnnotation(std::span<const std::uint8_t> data, const Point& point)
{
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    Check(PdfPage().PasteAnnotation(data, ToEngine(point), &annotation));
    return Annotation::Wrap(*annotation);
}

void Page::LoadAnnotationContent(const Annotation& annotation, const Matrix& transformation,
                                 Annotation::AppearanceMode mode, const std::shared_ptr<Bitmap>& bitmap,
                                 bool resetBackground) const
{
    const CPdfPage& page = PdfPage();
    const CPdfAnnotation& drawn = annotation.PdfAnnotation();
    // Without a bitmap this stays empty and Init gets a null target. Nothing is cleared then, and
    // the annotation still goes through Draw.
    TPdfBitmap target;
    if (bitmap)
        target = {bitmap->LockPixels(), size_t(bitmap->Width()), size_t(bitmap->Height())};
    // A stroke in progress is drawn straight from its points, and only if there is a bitmap to
    // draw into.
    const CPdfInkAnnotation* const stroking = bitmap ? InkBeingDrawn(drawn) : nullptr;
    CPdfSet<CPdfObjectIdentifier> hidden;
    // The set stays empty for a stroke in progress, which spares the query while the user is
    // drawing.
    if (!stroking)
        Check(page.Document().GetHiddenOCGroupIds(hidden));
    CPdfGraphics graphics;
    Check(graphics.Init(ToEngine(transformation), bitmap ? &target : nullptr, nullptr, &hidden));
    // Cleared only after Init has succeeded, so a failure there leaves the old pixels in place.
    // Without the reset, the annotation is laid over what the bitmap already shows.
    if (resetBackground && bitmap)
        std::ranges::fill(target.Pixels(), 0u);
    if (stroking)
        Check(stroking->DrawPointsInternal(false, graphics, nullptr, nullptr));
    else
        Check(drawn.Draw(graphics, CPdfAnnotation::TAppearanceMode(mode), page.Rotation()));
}

}  // namespace PDF
