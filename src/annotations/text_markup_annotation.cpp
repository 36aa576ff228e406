#include "annotations/text_markup_annotation.h"

#include "document/document.h"

namespace {

constexpr std::string_view kRedactKeys[] = {"IC", "RO", "OverlayText", "Repeat", "DA", "Q"};
constexpr size_t kRedactColorComponents = 3;

}  // namespace

TPdfError CPdfTextMarkupAnnotation::AddQuadrilateral(const CPdfPoint& p1, const CPdfPoint& p2, const CPdfPoint& p3,
                                                     const CPdfPoint& p4)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(m_quadrilaterals.Reserve(m_quadrilaterals.Size() + 1));
    SetModifiedUnderLock(true);
    PDF_TRY(SetRect(PdfRectWithCorners(Rect(), {p1, p2, p3, p4}, m_quadrilaterals.IsEmpty())));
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
    quadrilaterals.Clear();
    PDF_TRY(quadrilaterals.Reserve(m_quadrilaterals.Size()));
    for (const CPdfQuadrilateral& q : m_quadrilaterals)
        PDF_TRY(quadrilaterals.Add(CPdfQuadrilateral({q.corners[2], q.corners[3], q.corners[1], q.corners[0]})));
    return TPdfError::None;
}

void CPdfTextMarkupAnnotation::RemoveQuadrilaterals()
{
    const CPdfAutoSyncLock lock(Lock());
    if (m_quadrilaterals.IsEmpty())
        return;
    m_quadrilaterals.Clear();
    SetModifiedUnderLock(true);
}

/// Corners that cannot be ordered into a convex outline cover nothing.
bool CPdfTextMarkupAnnotation::ContainsPoint(const CPdfPoint& point, double, int32_t) const
{
    const CPdfAutoSyncLock lock(Lock());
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

/// The quadrilaterals go where the pasted rectangle went.
TPdfError CPdfTextMarkupAnnotation::TransformContent(const CPdfMatrix& matrix, int32_t, double)
{
    PdfTransformQuadrilaterals(m_quadrilaterals, matrix);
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
    PdfIgnore(dictionary.GetValueEx("RO", m_overlay));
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
