#include "annotations/appearance.h"

#include "annotations/annotation.h"
#include "content/graphics_operator_executor.h"
#include "content/xobject/xobject_stream.h"
#include "document/document.h"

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

private:
    TPdfError Classify(const CPdfDictionary& dictionary, TKind& kind) const override
    {
        if (dictionary.Find("Subtype"))
            return CPdfXObjectStream::Classify(dictionary, kind);
        kind = m_executor.IsHiddenOptionalContent(dictionary.Find("OC")) ? TKind::Hidden : TKind::Form;
        return TPdfError::None;
    }
};

}  // namespace

TPdfError CPdfAnnotationAppearanceBase::Draw(CPdfGraphics& graphics, const CPdfRect& rect, int32_t rotation) const
{
    PDF_TRY(graphics.SaveState());
    const TPdfError result = OnDraw(graphics, rect, rotation);
    if (result == TPdfError::NoMemory || result == TPdfError::Canceled)
        return result;
    return graphics.RestoreState();
}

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

TPdfError CPdfAnnotationAppearance::OnDraw(CPdfGraphics& graphics, const CPdfRect& rect, int32_t rotation) const
{
    CPdfDictionaryPtr stream;
    PDF_TRY(m_document->LoadDictionary(m_id, stream));
    CPdfMatrix matrix;
    CPdfRect box;
    PDF_TRY(GetMatrix(*m_document, *stream, matrix));
    PDF_TRY(GetBoundingBox(*m_document, *stream, box));
    CPdfMatrix placement;
    if (!Transform(box, matrix, rect, rotation, placement))
        return TPdfError::Unexpected;
    graphics.State().ModifyCTM(placement);
    CPdfGraphicsOperatorExecutor executor(*m_document, graphics);
    return CAppearanceStream(executor, graphics, TPdfXObjectUse::Paint).Draw(m_id);
}
