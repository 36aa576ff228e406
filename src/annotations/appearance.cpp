/*
 * Draws annotation appearances onto graphics and turns them into form XObjects that other code can
 * refer to. The public `Draw` saves the state, lets the virtual `OnDraw` paint, then restores the
 * state and hides most errors, so one broken appearance does not stop its caller. One
 * implementation reads a stream that the document holds, loading it anew on each call; the other
 * keeps content, resources, box and matrix in memory, taken from a layout or from a system icon.
 * Both place themselves with `Transform` and finish with `DrawHighlight`. Free functions at the
 * end create, commit and buffer layouts for annotations.
 */
#include "annotations/appearance.h"

#include "annotations/annotation.h"
#include "content/color/color_space.h"
#include "content/graphics_operator_executor.h"
#include "content/xobject/xobject_stream.h"
#include "core/environment/document_environment.h"
#include "core/scope.h"
#include "core/streams/buffered_stream.h"
#include "document/document.h"
#include "layout/form_content_layout.h"
#include "layout/path_layout.h"

#include <cmath>

namespace {

bool IsFinite(const CPdfMatrix& m)
{
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.e) &&
           std::isfinite(m.f);
}

/// An appearance stream is drawn as a form even when it does not say that it is one.
class CAppearanceStream final : public CPdfXObjectStream {
public:
    using CPdfXObjectStream::CPdfXObjectStream;

    /// Whether the stream itself was read; the forms that its content draws are drawn by another class.
    bool IsFound() const { return m_found; }

private:
    // Notes that the stream was reached, then settles its kind. A dictionary with a Subtype is
    // judged by the base class; one without is taken as a form, or as hidden when its OC entry
    // names optional content that is switched off.
    TPdfError Classify(const CPdfDictionary& dictionary, TKind& kind) const override
    {
        m_found = true;
        if (dictionary.Find("Subtype"))
            return CPdfXObjectStream::Classify(dictionary, kind);
        kind = m_executor.IsHiddenOptionalContent(dictionary.Find("OC")) ? TKind::Hidden : TKind::Form;
        return TPdfError::None;
    }

    // Mutable because `Classify` is const. Nothing sets it back, so an object of this class serves
    // for one `Draw`.
    mutable bool m_found = false;
};

/// What an appearance lacks fails it as Unexpected: NotFound stands for a stream that the document does not hold.
TPdfError Lacking(TPdfError error)
{
    // The distinction matters to `CPdfAnnotationAppearanceBase::Draw`, which passes NotFound on to
    // its caller but turns Unexpected into None.
    return error == TPdfError::NotFound ? TPdfError::Unexpected : error;
}

using TMode = CPdfAnnotationAppearanceBase::THighlightMode;
using TRule = CPdfGraphics::TPathFillingRule;

// Leaves a closed path that is not yet painted. There must be at least one point, since the first
// is read without a check.
TPdfError AddPolygon(CPdfGraphics& graphics, std::span<const CPdfPoint> points)
{
    PDF_TRY(graphics.MoveTo(points[0]));
    for (const CPdfPoint& point : points.subspan(1))
        PDF_TRY(graphics.LineTo(point));
    return graphics.ClosePath();
}

/// In a state of its own, gray on the integer scale: 255 is white.
TPdfError FillGray(CPdfGraphics& graphics, CPdfDocument& document, std::span<const CPdfPoint> points, int32_t gray)
{
    CPdfGraphicsState& state = graphics.State();
    PDF_TRY(state.SetDeviceColorSpace(TPdfPaint::Fill, &document, "DeviceGray"));
    PDF_TRY(state.Color(TPdfPaint::Fill).SetComponent(0, gray / 255.0));
    PDF_TRY(AddPolygon(graphics, points));
    // With clip-only graphics nothing is painted, yet the path is still built and cleared.
    // Clearing comes before the result is returned, so that a failed fill leaves no path for the
    // next shape to extend.
    const TPdfError filled = graphics.IsClipOnly() ? TPdfError::None : graphics.Fill(TRule::EvenOdd);
    graphics.ClearPath();
    return filled;
}

// Paints the highlight in the coordinates of `b`, with `w` as the border width. It changes colors,
// blend mode and line width without restoring them, and relies on `DrawHighlight` to save and
// restore the state around it.
TPdfError DrawHighlightShape(CPdfGraphics& graphics, CPdfDocument& document, TMode mode, double w, const CPdfRect& b)
{
    CPdfGraphicsState& state = graphics.State();
    if (mode == TMode::Push) {
        // Two bands one unit wide just inside the border: light along the bottom and right, dark
        // along the left and top. For a box from (0, 0) to (100, 20) and w = 1, the light one runs
        // (1, 1), (99, 1), (99, 19) and back through (98, 18), (98, 2), (2, 2).
        const CPdfPoint light[] = {
            {b.left + w, b.bottom + w},       {b.right - w, b.bottom + w},         {b.right - w, b.top - w},
            {b.right - w - 1, b.top - w - 1}, {b.right - w - 1, b.bottom + w + 1}, {b.left + w + 1, b.bottom + w + 1}};
        const CPdfPoint dark[] = {{b.left + w, b.bottom + w},      {b.left + w, b.top - w},
                                  {b.right - w, b.top - w},        {b.right - w - 1, b.top - w - 1},
                                  {b.left + w + 1, b.top - w - 1}, {b.left + w + 1, b.bottom + w + 1}};
        PDF_TRY(FillGray(graphics, document, light, 255));
        return FillGray(graphics, document, dark, 0);
    }
    // White painted with Difference inverts what lies beneath: a backdrop of 0.25 becomes 0.75.
    // Both remaining shapes paint in white for that reason.
    if (!state.SetBlendMode("Difference"))
        return TPdfError::Unsupported;
    // None was turned away by `DrawHighlight` and Push has returned above, so whatever is not
    // Outline inverts the whole box, whatever its border width.
    if (mode != TMode::Outline) {
        const CPdfPoint box[] = {b.LowerLeft(), {b.right, b.bottom}, b.UpperRight(), {b.left, b.top}};
        return FillGray(graphics, document, box, 255);
    }
    if (w < 0)
        return TPdfError::InvalidArgument;
    PDF_TRY(state.SetDeviceColorSpace(TPdfPaint::Stroke, &document, "DeviceGray"));
    PDF_TRY(state.Color(TPdfPaint::Stroke).SetComponent(0, 1));
    state.lineWidth = w;
    // A stroke spreads half its width to either side of the path, so the path is moved inward by
    // that half. With w = 2 and a left edge at 0, the path runs at 1 and the line covers 0 to 2,
    // staying within the box.
    const double h = w / 2;
    const CPdfPoint outline[] = {
        {b.left + h, b.bottom + h}, {b.right - h, b.bottom + h}, {b.right - h, b.top - h}, {b.left + h, b.top - h}};
    PDF_TRY(AddPolygon(graphics, outline));
    return graphics.Stroke();
}

}  // namespace

// `matrix` takes the space of `box` to the space that the current CTM starts from. Pass the
// identity where the CTM already includes the form's matrix, or it would be applied twice.
TPdfError CPdfAnnotationAppearanceBase::DrawHighlight(CPdfGraphics& graphics, const CPdfRect& box,
                                                      const CPdfMatrix& matrix) const
{
    if (highlightMode == THighlightMode::None)
        return TPdfError::None;
    CPdfDocument* document = nullptr;
    PDF_TRY(GetDocument(document));
    PDF_TRY(graphics.SaveState());
    graphics.State().ModifyCTM(matrix);
    const TPdfError drawn = DrawHighlightShape(graphics, *document, highlightMode, highlightWidth, box);
    // Path and state are put back even when the shape failed. The error of the shape then wins
    // over that of the restore.
    graphics.ClearPath();
    const TPdfError restored = graphics.RestoreState();
    return Failed(drawn) ? drawn : restored;
}

// Runs `OnDraw` in a saved state. NotFound reaches the caller, and so do NoMemory and Canceled,
// which return before the state is restored; other failures of `OnDraw` are answered as None.
TPdfError CPdfAnnotationAppearanceBase::Draw(CPdfGraphics& graphics, const CPdfRect& rect, int32_t rotation) const
{
    PDF_TRY(graphics.SaveState());
    const TPdfError result = OnDraw(graphics, rect, rotation);
    if (result == TPdfError::NoMemory || result == TPdfError::Canceled)
        return result;
    PDF_TRY(graphics.RestoreState());
    return result == TPdfError::NotFound ? result : TPdfError::None;
}

// Finds the matrix that stretches the bounds of the transformed box onto `rect`, then turns the
// result about the upper-left corner of `rect`. `matrix` itself is not part of `result`, so the
// caller must see that it is applied first. For a box from (0, 0) to (10, 10), an identity matrix,
// no rotation and a rectangle from (100, 200) to (120, 230), the scales are 2 and 3 and the offset
// is (100, 200), which takes (10, 10) to (120, 230). On false, `result` is left as it was.
bool CPdfAnnotationAppearanceBase::Transform(const CPdfRect& bbox, const CPdfMatrix& matrix, const CPdfRect& rect,
                                             int32_t rotation, CPdfMatrix& result)
{
    if (bbox.Width() == 0 || bbox.Height() == 0)
        return false;
    const CPdfRect shown = matrix.TransformBounds(bbox);
    if (shown.Width() == 0 || shown.Height() == 0)
        return false;  // A singular Matrix: nothing can be stretched onto the rectangle.
    const double sx = rect.Width() / shown.Width();
    const double sy = rect.Height() / shown.Height();
    const CPdfMatrix placement{sx, 0, 0, sy, rect.left - sx * shown.left, rect.bottom - sy * shown.bottom};
    const CPdfMatrix placed = placement * PdfMakeNoRotateMatrix(rotation, {rect.left, rect.top});
    // A tiny but nonzero extent passes the checks above and can still overflow the division to
    // infinity.
    if (!IsFinite(placed))
        return false;
    result = placed;
    return true;
}

CPdfAnnotationAppearance::CPdfAnnotationAppearance(CPdfDocument& document, CPdfObjectIdentifier id)
    : m_document(PdfRetain(&document)), m_id(id)
{}

TPdfError CPdfAnnotationAppearance::Create(CPdfDocument& document, CPdfObjectIdentifier id,
                                           CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& result)
{
    CPdfAutoReleasePtr<CPdfAnnotationAppearance> appearance;
    PDF_TRY(PdfCreate(appearance, document, id));
    result = std::move(appearance);
    return TPdfError::None;
}

// BBox is required: where it is missing, the error goes to the caller, unlike a missing Matrix.
TPdfError CPdfAnnotationAppearance::GetBoundingBox(CPdfDocument& document, const CPdfDictionary& stream, CPdfRect& box)
{
    CPdfResolver resolver(document);
    const CPdfArray* corners = nullptr;
    PDF_TRY(stream.GetValueEx("BBox", corners, resolver));
    return corners->GetRect(box, resolver);
}

TPdfError CPdfAnnotationAppearance::GetMatrix(CPdfDocument& document, const CPdfDictionary& stream, CPdfMatrix& matrix)
{
    CPdfResolver resolver(document);
    const CPdfArray* values = nullptr;
    matrix = CPdfMatrix::Identity();
    // A Matrix that is missing or not an array counts as the identity; an array that cannot be
    // read as a matrix is an error.
    if (Failed(stream.GetValueEx("Matrix", values, resolver)))
        return TPdfError::None;
    return values->GetMatrix(matrix, resolver);
}

TPdfError CPdfAnnotationAppearance::GetBoundingBox(CPdfRect& box) const
{
    CPdfDictionaryPtr stream;
    PDF_TRY(m_document->LoadDictionary(m_id, stream));
    return GetBoundingBox(*m_document, *stream, box);
}

TPdfError CPdfAnnotationAppearance::GetMatrix(CPdfMatrix& matrix) const
{
    CPdfDictionaryPtr stream;
    PDF_TRY(m_document->LoadDictionary(m_id, stream));
    return GetMatrix(*m_document, *stream, matrix);
}

// A stream with a Subtype is answered under its own id. One without is copied into a new form
// object, and `isNew` tells the caller that `form.id` is that copy; the original stays unchanged.
TPdfError CPdfAnnotationAppearance::GetForm(TForm& form) const
{
    CPdfDictionaryPtr copy;
    PDF_TRY(m_document->LoadDictionary(m_id, copy));
    PDF_TRY(GetMatrix(*m_document, *copy, form.matrix));
    PDF_TRY(GetBoundingBox(*m_document, *copy, form.box));
    form.isNew = !copy->Find("Subtype");
    if (!form.isNew) {
        form.id = m_id;
        return TPdfError::None;
    }
    // The data is written anew, decoded and compressed; the resources stay as they are.
    CPdfBufferedStream stream(m_document);
    PDF_TRY(m_document->LoadObject(m_id, stream));
    PDF_TRY(PdfMakeFormDictionary(*copy, form.box, form.matrix, nullptr));
    return m_document->AddObject(*copy, stream.Data(), form.id, {.compress = true});
}

TPdfError CPdfAnnotationAppearance::OnDraw(CPdfGraphics& graphics, const CPdfRect& rect, int32_t rotation) const
{
    CPdfDictionaryPtr stream;
    // The error is passed on unconverted, so a stream that the document lacks is reported by
    // `Draw` as NotFound, while a missing BBox below becomes Unexpected.
    PDF_TRY(m_document->LoadDictionary(m_id, stream));
    CPdfMatrix matrix;
    CPdfRect box;
    PDF_TRY(Lacking(GetMatrix(*m_document, *stream, matrix)));
    PDF_TRY(Lacking(GetBoundingBox(*m_document, *stream, box)));
    CPdfMatrix placement;
    if (!Transform(box, matrix, rect, rotation, placement))
        return TPdfError::Unexpected;
    // Only the placement goes into the CTM, because drawing the form applies its own Matrix.
    graphics.State().ModifyCTM(placement);
    CPdfGraphicsOperatorExecutor executor(*m_document, graphics);
    CAppearanceStream form(executor, graphics, TPdfXObjectUse::Paint);
    const TPdfError drawn = form.Draw(m_id);
    // The stream may go between the two reads; once it was read, its content may have drawn part of it already.
    PDF_TRY(form.IsFound() ? Lacking(drawn) : drawn);
    // The box is in form space and the CTM holds just the placement, so the form's matrix is
    // handed over here.
    return Lacking(DrawHighlight(graphics, box, matrix));
}

TPdfError CPdfAnnotationAppearance::GetDocument(CPdfDocument*& document) const
{
    document = m_document;
    return TPdfError::None;
}

// An appearance that neither factory has filled has no document, which is an error rather than a
// null result.
TPdfError CPdfBufferedAnnotationAppearance::GetDocument(CPdfDocument*& document) const
{
    document = m_document;
    return document ? TPdfError::None : TPdfError::Unexpected;
}

// Box, matrix and content are taken once, so later changes to the layout do not alter what is
// drawn. The layout is retained as well, because `GetForm` may commit it. `result` is set only
// after every step has succeeded.
TPdfError
CPdfBufferedAnnotationAppearance::CreateFromLayout(CPdfFormContentLayout& layout,
                                                   CPdfAutoReleasePtr<CPdfBufferedAnnotationAppearance>& result)
{
    CPdfAutoReleasePtr<CPdfBufferedAnnotationAppearance> made;
    PDF_TRY(PdfCreate(made));
    CPdfDocument* document = nullptr;
    PDF_TRY(layout.GetDocument(document));
    made->m_document = PdfRetain(document);
    made->m_layout = PdfRetain(&layout);
    made->m_box = layout.BoundingBox();
    made->m_matrix = layout.Matrix();
    PDF_TRY(layout.UpdateFontResources());
    PDF_TRY(layout.WriteContent(made->m_content));
    PDF_TRY(layout.GetResources(made->m_resources));
    PDF_TRY(layout.AddPendingFonts(made->m_pendingFonts));
    result = std::move(made);
    return TPdfError::None;
}

// Builds an icon that has no layout, which is how `GetForm` recognizes it and refuses to make a
// form. The header must have a BBox array; Matrix may be missing, and `m_matrix` then keeps its
// initial value.
TPdfError
CPdfBufferedAnnotationAppearance::CreateFromSystemXObject(CPdfDocument& document, std::string_view kind,
                                                          std::string_view name, const CPdfColorSpace& fill,
                                                          CPdfAutoReleasePtr<CPdfBufferedAnnotationAppearance>& result)
{
    CPdfDocumentEnvironment* const environment = document.Environment();
    if (!environment)
        return TPdfError::Unsupported;
    CPdfAutoReleasePtr<CPdfBufferedAnnotationAppearance> made;
    PDF_TRY(PdfCreate(made));
    made->m_document = PdfRetain(&document);
    CPdfDictionaryPtr header;
    PDF_TRY(environment->LoadSystemXObject(kind, name, fill, header, made->m_content));
    // The icon set is a document of its own: nothing in the header may be looked up in this one.
    if (const CPdfObject* resources = header->Find("Resources"); resources && resources->Dictionary())
        PDF_TRY(resources->Dictionary()->Clone(made->m_resources));
    const CPdfObject* box = header->Find("BBox");
    if (!box)
        return TPdfError::NotFound;
    if (!box->Array())
        return TPdfError::InvalidArgument;
    // A resolver with no document behind it: a reference among the numbers would otherwise pick
    // the unrelated object that has the same number in this document.
    CPdfResolver none(static_cast<CPdfDocumentBase*>(nullptr));
    PDF_TRY(box->Array()->GetRect(made->m_box, none));
    if (const CPdfObject* matrix = header->Find("Matrix"); matrix && matrix->Array())
        PDF_TRY(matrix->Array()->GetMatrix(made->m_matrix, none));
    result = std::move(made);
    return TPdfError::None;
}

// Box, matrix and `isNew` are filled in before the outcome is known, so only a successful return
// makes `form` usable.
TPdfError CPdfBufferedAnnotationAppearance::GetForm(TForm& form) const
{
    form.box = m_box;
    form.matrix = m_matrix;
    form.isNew = true;
    if (!m_layout)
        return TPdfError::Unsupported;  // An icon's resources belong to the icon set.
    // A layout that has no form yet commits one, which gives the fonts that it added their objects.
    if (m_layout->FormId().IsNull())
        return m_layout->Commit(std::nullopt, form.id);
    // The layout already has a form and is not committed again; a second one is written from the
    // buffered content. Fonts still pending rule that out, as the resources cannot name them as
    // objects yet.
    if (!m_pendingFonts.IsEmpty())
        return TPdfError::Unsupported;
    CPdfDictionaryPtr dictionary;
    PDF_TRY(PdfCreate(dictionary));
    PDF_TRY(PdfMakeFormDictionary(*dictionary, m_box, m_matrix, m_resources));
    return m_document->AddObject(*dictionary, AsBytes(m_content.View()), form.id, {.compress = true});
}

TPdfError CPdfBufferedAnnotationAppearance::OnDraw(CPdfGraphics& graphics, const CPdfRect& rect, int32_t rotation) const
{
    CPdfMatrix placement;
    if (!Transform(m_box, m_matrix, rect, rotation, placement))
        return TPdfError::None;
    // The content is raw operators rather than a form, so the matrix must be applied here, before
    // the placement. If it doubles a box 10 wide and the rectangle is 40 wide, the placement
    // scales by 40 / 20 = 2, and together they scale by 4.
    graphics.State().ModifyCTM(m_matrix * placement);
    // Clips in the box's own coordinates, so it has to follow the change of the CTM.
    PDF_TRY(graphics.ClipRectangle(m_box));
    CPdfGraphicsOperatorExecutor executor(*m_document, graphics);
    executor.SetResources(m_resources);
    const CPdfScopeExit dropResources([&] { executor.SetResources(nullptr); });
    // Text read from the drawing takes its characters from the fonts, which the resources alone cannot give yet.
    PDF_TRY(Lacking(executor.FontCache().Include(m_pendingFonts)));
    PDF_TRY(Lacking(executor.Exec(AsBytes(m_content.View()), true)));
    // The CTM already includes `m_matrix`, hence the identity.
    return Lacking(DrawHighlight(graphics, m_box, CPdfMatrix::Identity()));
}

// The box is the annotation's rectangle, so content is laid out in page coordinates. With an
// identity matrix and an unchanged rectangle, `Transform` then gives scale 1 and offset 0.
TPdfError PdfCreateAppearanceLayout(const CPdfAnnotation& annotation, CPdfAutoReleasePtr<CPdfFormContentLayout>& layout)
{
    CPdfAutoReleasePtr<CPdfFormContentLayout> made;
    PDF_TRY(CPdfFormContentLayout::Create(annotation.Document(), made));
    PDF_TRY(made->SetBoundingBox(annotation.Rect()));
    layout = std::move(made);
    return TPdfError::None;
}

// The layout is committed first because the annotation refers to the form by its object id.
TPdfError PdfCommitAppearance(CPdfAnnotation& annotation, CPdfFormContentLayout& layout)
{
    CPdfObjectIdentifier id;
    PDF_TRY(layout.Commit(std::nullopt, id));
    return annotation.SetNormalAppearance(id);
}

// The appearance shares the layout with the caller, and asking it for a form may commit that
// layout.
TPdfError PdfBufferAppearance(CPdfFormContentLayout& layout,
                              CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance)
{
    CPdfAutoReleasePtr<CPdfBufferedAnnotationAppearance> buffered;
    PDF_TRY(CPdfBufferedAnnotationAppearance::CreateFromLayout(layout, buffered));
    appearance = std::move(buffered);
    return TPdfError::None;
}

CPdfVariableTextLayout::TBorderEffect PdfBorderEffect(CPdfAnnotation::TBorderStyle style)
{
    using TStyle = CPdfAnnotation::TBorderStyle;
    switch (style) {
    case TStyle::Beveled: return CPdfVariableTextLayout::kBeveled;
    case TStyle::Inset: return CPdfVariableTextLayout::kInset;
    case TStyle::Underline: return CPdfVariableTextLayout::kUnderline;
    // Every other border style is drawn without an effect.
    default: return CPdfVariableTextLayout::kFlat;
    }
}

// The counterpart of `AddPolygon` for a path layout; here too `points` must not be empty.
TPdfError PdfAddPolygon(CPdfPathLayout& path, std::span<const CPdfPoint> points)
{
    PDF_TRY(path.MoveTo(points[0]));
    for (const CPdfPoint& point : points.subspan(1))
        PDF_TRY(path.LineTo(point));
    return path.ClosePath();
}
