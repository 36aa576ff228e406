#include "annotations/link_annotation.h"

#include "document/document.h"
#include "document/event.h"

namespace {

using THighlightMode = CPdfLinkAnnotation::THighlightMode;

constexpr std::string_view kLinkKeys[] = {"QuadPoints", "A", "Dest", "H"};

/// By value.
constexpr std::string_view kHighlightNames[] = {"N", "I", "O", "P"};

class CPdfLinkMouseUpEvent final : public CPdfEvent {
public:
    CPdfLinkMouseUpEvent(CPdfDocument& document, CPdfLinkAnnotation& link)
        : CPdfEvent(&document), m_link(PdfRetain(&link))
    {}

    TPdfError OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler) override
    {
        return eventHandler.OnMouseUp(*m_link, resultHandler);
    }

private:
    const CPdfAutoReleasePtr<CPdfLinkAnnotation> m_link;
};

}  // namespace

CPdfActionPtr CPdfLinkAnnotation::GetAction() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_action;
}

TPdfError CPdfLinkAnnotation::SetAction(const CPdfAction* action)
{
    CPdfDictionaryPtr dictionary;
    CPdfActionPtr copy;
    if (action) {
        PDF_TRY(action->GetDictionary(dictionary));
        PDF_TRY(Document().LoadAction(*dictionary, TPdfKeepCopy::Yes, copy));
    }
    const CPdfAutoSyncLock lock(Lock());
    m_actionDictionary = std::move(dictionary);
    m_action = std::move(copy);
    m_destination = nullptr;
    SetModifiedUnderLock(false);
    return TPdfError::None;
}

THighlightMode CPdfLinkAnnotation::HighlightMode() const
{
    const CPdfAutoSyncLock lock(Lock());
    for (const THighlightMode mode : {THighlightMode::None, THighlightMode::Outline, THighlightMode::Push})
        if (m_highlightMode.View() == kHighlightNames[size_t(mode)])
            return mode;
    return THighlightMode::Invert;
}

TPdfError CPdfLinkAnnotation::SetHighlightMode(THighlightMode mode)
{
    const auto index = size_t(mode);
    if (index >= std::size(kHighlightNames))
        return TPdfError::InvalidArgument;
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(m_highlightMode.Set(kHighlightNames[index]));
    SetModifiedUnderLock(true);
    return TPdfError::None;
}

TPdfError CPdfLinkAnnotation::AddQuadrilateral(const CPdfPoint& p1, const CPdfPoint& p2, const CPdfPoint& p3,
                                               const CPdfPoint& p4)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(m_quadrilaterals.Reserve(m_quadrilaterals.Size() + 1));
    SetModifiedUnderLock(true);
    PDF_TRY(SetRect(PdfRectWithCorners(Rect(), {p1, p2, p3, p4}, m_quadrilaterals.IsEmpty())));
    return m_quadrilaterals.Add(CPdfQuadrilateral({p1, p2, p3, p4}));
}

TPdfError CPdfLinkAnnotation::GetQuadrilaterals(CPdfQuadrilaterals& quadrilaterals) const
{
    const CPdfAutoSyncLock lock(Lock());
    return quadrilaterals.Set(std::span<const CPdfQuadrilateral>(m_quadrilaterals.begin(), m_quadrilaterals.end()));
}

TPdfError CPdfLinkAnnotation::Click()
{
    CPdfDocument& document = Document();
    if (!document.InteractiveFeaturesEnabled())
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfLinkMouseUpEvent> event;
    PDF_TRY(PdfCreate(event, document, *this));
    return document.Post(*event);
}

bool CPdfLinkAnnotation::ContainsPoint(const CPdfPoint& point, double tolerance, int32_t rotation) const
{
    {
        const CPdfAutoSyncLock lock(Lock());
        if (!m_quadrilaterals.IsEmpty())
            return std::ranges::any_of(m_quadrilaterals, [&](const CPdfQuadrilateral& quadrilateral) {
                return PdfPolygonContains(quadrilateral.corners, point);
            });
    }
    return CPdfAnnotation::ContainsPoint(point, tolerance, rotation);
}

void CPdfLinkAnnotation::OnLostFocus(IPdfFocusable* successor)
{
    CPdfAnnotation::OnLostFocus(successor);
    SaveOnLostFocus();
}

/// The highlight mode stays as it was made: "H" sets it only where present.
void CPdfLinkAnnotation::Reset()
{
    CPdfAnnotation::Reset();
    m_action = nullptr;
    m_actionDictionary = nullptr;
    m_destination = nullptr;
    m_quadrilaterals.Clear();
    m_highlightMode.Clear();
}

/// An "A" that the engine cannot read is still written back; "Dest" counts only without a usable "A".
TPdfError CPdfLinkAnnotation::LoadAction(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    const CPdfDictionary* action = nullptr;
    const TPdfError error = dictionary.GetValueEx("A", action, resolver);
    PDF_TRY(OnlyFatal(error));
    if (Succeeded(error)) {
        PDF_TRY(action->Clone(m_actionDictionary));
        return OnlyFatal(Document().LoadAction(*action, TPdfKeepCopy::Yes, m_action));
    }
    const CPdfObject* destination = dictionary.Find("Dest");
    if (!destination)
        return TPdfError::None;
    PDF_TRY(Document().CreateGoToAction(*destination, m_action));
    return destination->Clone(m_destination);
}

TPdfError CPdfLinkAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfAnnotation::Load(page, dictionary, reload));
    CPdfResolver resolver(Document());
    PDF_TRY(LoadAction(dictionary, resolver));
    if (CPdfName mode; Succeeded(dictionary.GetValueEx("H", mode, resolver)))
        PDF_TRY(m_highlightMode.Set(mode));
    return PdfLoadQuadPoints(dictionary, resolver, m_quadrilaterals);
}

TPdfError CPdfLinkAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfAnnotation::Write(dictionary));
    if (!m_quadrilaterals.IsEmpty())
        PDF_TRY(PdfWriteQuadPoints(m_quadrilaterals, dictionary));
    // A destination goes back as it was read, named or explicit, until another action replaces it.
    if (m_actionDictionary)
        PDF_TRY(dictionary.SetValueEx("A", m_actionDictionary.Ptr()));
    else if (m_destination)
        PDF_TRY(dictionary.SetValueEx("Dest", m_destination.Ptr()));
    return m_highlightMode.IsNull() ? TPdfError::None : dictionary.SetValueEx("H", CPdfName(m_highlightMode.View()));
}

bool CPdfLinkAnnotation::WritesKey(std::string_view key) const
{
    return std::ranges::find(kLinkKeys, key) != std::end(kLinkKeys) || CPdfAnnotation::WritesKey(key);
}

TPdfError CPdfLinkAnnotation::TransformContent(const CPdfMatrix& matrix, int32_t, double)
{
    PdfTransformQuadrilaterals(m_quadrilaterals, matrix);
    return TPdfError::None;
}
