/*
 * Holds what a link leads to, the quadrilaterals it covers and its highlight mode, and reads,
 * writes and draws them. Load takes the target from "A" or else from "Dest", and Write puts back
 * whichever of the two it kept. Click runs nothing itself but posts an event, which later passes
 * the link to the handler's OnMouseUp. The border is drawn by CreateBorderContent in both places
 * that need it: RegenerateAppearance for the stored stream of a modified link, and GetAppearance
 * for one made on request.
 */
#include "annotations/link_annotation.h"

#include "document/document.h"
#include "document/event.h"
#include "layout/form_content_layout.h"
#include "layout/path_layout.h"

#include <cmath>

namespace {

using THighlightMode = CPdfLinkAnnotation::THighlightMode;

// Both "A" and "Dest" are listed although Write puts out at most one of them.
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
    // A counted reference, so the link stays alive while its event waits to be executed.
    const CPdfAutoReleasePtr<CPdfLinkAnnotation> m_link;
};

}  // namespace

CPdfActionPtr CPdfLinkAnnotation::GetAction() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_action;
}

// Everything that can fail works on locals before the lock is taken, so an error leaves the link
// as it was. For null both locals stay null, and storing them removes the action.
TPdfError CPdfLinkAnnotation::SetAction(const CPdfAction* action)
{
    CPdfDictionaryPtr dictionary;
    CPdfActionPtr copy;
    if (action) {
        PDF_TRY(action->CheckDocument(Document()));
        PDF_TRY(action->GetDictionary(dictionary));
        PDF_TRY(Document().LoadAction(*dictionary, TPdfKeepCopy::Yes, copy));
    }
    const CPdfAutoSyncLock lock(Lock());
    m_actionDictionary = std::move(dictionary);
    m_action = std::move(copy);
    // Without this, removing the action would let Write put the old "Dest" back.
    m_destination = nullptr;
    SetModifiedUnderLock(false);
    return TPdfError::None;
}

// The stored name is compared with three modes, and whatever is left, a missing or unlisted name
// included, counts as Invert. The name itself is not replaced, so Write returns an unlisted one
// unchanged.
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
    if (!PdfAreFinite(std::array{p1, p2, p3, p4}))
        return TPdfError::InvalidArgument;
    const CPdfAutoSyncLock lock(Lock());
    // Room is made first, so running out of memory is met here, before the rectangle has changed.
    PDF_TRY(m_quadrilaterals.Reserve(m_quadrilaterals.Size() + 1));
    SetModifiedUnderLock(true);
    // Must come before Add, since an empty list is what tells the first quadrilateral from later
    // ones. A first box of 100 to 200 by 10 to 20 replaces the rectangle; a second of 100 to 150
    // by 22 to 32 widens it to 100, 10, 200, 32. StoreRect is used because the quadrilaterals
    // already stored must not be transformed along with the rectangle.
    StoreRect(
        PdfRectWithCorners(Rect(), {p1, p2, p3, p4}, m_quadrilaterals.IsEmpty()));  // The box grows to the new one.
    return m_quadrilaterals.Add(CPdfQuadrilateral({p1, p2, p3, p4}));
}

TPdfError CPdfLinkAnnotation::GetQuadrilaterals(CPdfQuadrilaterals& quadrilaterals) const
{
    const CPdfAutoSyncLock lock(Lock());
    return quadrilaterals.Set(std::span<const CPdfQuadrilateral>(m_quadrilaterals.begin(), m_quadrilaterals.end()));
}

TPdfError CPdfLinkAnnotation::Click(TPdfEventCompletion completion)
{
    CPdfDocument& document = Document();
    if (!document.InteractiveFeaturesEnabled()) {
        // The completion is optional, so it is tested before the call.
        if (completion)
            completion(TPdfError::None);
        return TPdfError::None;
    }
    CPdfAutoReleasePtr<CPdfLinkMouseUpEvent> event;
    PDF_TRY(PdfCreate(event, document, *this));
    event->SetCompletion(std::move(completion));
    // The result tells only whether the event was posted; how the action ended reaches the
    // completion, which the event now owns.
    return document.Post(*event);
}

bool CPdfLinkAnnotation::ContainsPoint(const CPdfPoint& point, double tolerance, int32_t rotation) const
{
    {
        const CPdfAutoSyncLock lock(Lock());
        // With quadrilaterals the rectangle and the tolerance play no part. For two lines of text
        // at heights 10 to 20 and 22 to 32, a point at 21 misses although the rectangle contains
        // it. The lock is released before the base class is asked.
        if (!m_quadrilaterals.IsEmpty())
            return std::ranges::any_of(m_quadrilaterals, [&](const CPdfQuadrilateral& quadrilateral) {
                return PdfPolygonContains(quadrilateral.corners, point);
            });
    }
    return CPdfAnnotation::ContainsPoint(point, tolerance, rotation);
}

namespace {

/// A corner moved inwards by `d` along both of its edges; an edge of no length moves it nowhere.
CPdfPoint Inset(CPdfPoint p, CPdfPoint a, CPdfPoint b, double d)
{
    // Both steps are measured from p and not from the moved point, so the order of the neighbours
    // does not matter. A corner (0, 0) with neighbours (10, 0) and (0, 10) and d = 1 moves to (1,
    // 1).
    CPdfPoint result = p;
    for (const CPdfPoint& n : {a, b})
        if (const double length = std::hypot(n.x - p.x, n.y - p.y); length != 0)
            result = {result.x + d * (n.x - p.x) / length, result.y + d * (n.y - p.y) / length};
    return result;
}

}  // namespace

TPdfError CPdfLinkAnnotation::CreateBorderContent(CPdfFormContentLayout& layout) const
{
    const double w = GetBorderWidth();
    if (w == 0)
        return TPdfError::None;
    PDF_TRY(layout.SetLineWidth(w));
    // The mask drops the alpha byte; opacity is set separately below.
    if (uint32_t color = 0; GetColorARGB(color))
        PDF_TRY(layout.SetStrokeColor(color & 0xFFFFFF));
    if (double opacity = 0; GetStrokeOpacity(opacity))
        PDF_TRY(layout.SetStrokeOpacity(opacity));
    const bool underline = BorderStyle() == TBorderStyle::Underline;
    // A stroke spreads half its width to each side of its path, so this inset keeps it inside the
    // area. With width 2 on a rectangle 0, 0, 100, 20 the underline runs from (1, 1) to (99, 1)
    // and covers heights 0 to 2.
    const double d = w / 2;
    const CPdfRect r = Rect();
    if (m_quadrilaterals.IsEmpty() && underline) {
        CPdfAutoReleasePtr<CPdfPathLayout> path;
        PDF_TRY(layout.AddPath(path));
        PDF_TRY(path->MoveTo({r.left + d, r.bottom + d}));
        PDF_TRY(path->LineTo({r.right - d, r.bottom + d}));
        return path->EndPath(CPdfPathLayout::kStroke | CPdfPathLayout::kNonZero);
    }
    // A named local, because `areas` may point at it throughout the loop.
    const CPdfQuadrilateral whole(r, CPdfMatrix::Identity());
    const std::span<const CPdfQuadrilateral> areas =
        m_quadrilaterals.IsEmpty() ? std::span(&whole, 1) : std::span(m_quadrilaterals.begin(), m_quadrilaterals.end());
    for (const CPdfQuadrilateral& area : areas) {
        const auto& q = area.corners;
        // Each corner is inset towards its two neighbours around the area, which is why the
        // corners must be in that order: corner 0 lies between 1 and 3.
        const CPdfPoint inset[] = {Inset(q[0], q[1], q[3], d), Inset(q[1], q[0], q[2], d), Inset(q[2], q[1], q[3], d),
                                   Inset(q[3], q[0], q[2], d)};
        CPdfAutoReleasePtr<CPdfPathLayout> path;
        PDF_TRY(layout.AddPath(path));
        if (underline) {
            // The edge from the first corner to the second counts as the lower one, so the order
            // of the corners decides where the underline appears.
            PDF_TRY(path->MoveTo(inset[0]));
            PDF_TRY(path->LineTo(inset[1]));
        } else {
            PDF_TRY(PdfAddPolygon(*path, inset));
        }
        PDF_TRY(path->EndPath(CPdfPathLayout::kStroke | CPdfPathLayout::kNonZero));
    }
    return TPdfError::None;
}

TPdfError CPdfLinkAnnotation::RegenerateAppearance()
{
    // An unmodified link keeps the stream it has.
    if (!IsModified())
        return TPdfError::None;
    if (GetBorderWidth() == 0) {
        ResetAppearanceDictionary();
        return TPdfError::None;
    }
    CPdfAutoReleasePtr<CPdfFormContentLayout> layout;
    PDF_TRY(PdfCreateAppearanceLayout(*this, layout));
    PDF_TRY(CreateBorderContent(*layout));
    return PdfCommitAppearance(*this, *layout);
}

/// Whether "D" names a stream for the state other than the normal one.
bool CPdfLinkAnnotation::HasOwnDownAppearance() const
{
    // Both modes are looked up for the same state. Equal identifiers mean that the pressed look is
    // just the normal stream, and a lookup that fails also counts as having none.
    CPdfAsciiStringBuffer state;
    CPdfObjectIdentifier down, normal;
    return Succeeded(GetAppearanceState(state)) &&
           Succeeded(GetAppearanceStreamId(TAppearanceMode::Down, state.View(), down)) &&
           Succeeded(GetAppearanceStreamId(TAppearanceMode::Normal, state.View(), normal)) && !(down == normal);
}

TPdfError CPdfLinkAnnotation::GetAppearance(TAppearanceMode mode,
                                            CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const
{
    {
        const CPdfAutoSyncLock lock(Lock());
        // A pressed link whose only stream is the normal one goes on to the code below, since the
        // stored stream alone would show no highlight.
        if (HasAppearanceStream() && (mode != TAppearanceMode::Down || HasOwnDownAppearance()))
            return CPdfAnnotation::GetAppearance(mode, appearance);
    }
    CPdfAutoReleasePtr<CPdfFormContentLayout> layout;
    PDF_TRY(PdfCreateAppearanceLayout(*this, layout));
    PDF_TRY(CreateBorderContent(*layout));
    CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase> made;
    PDF_TRY(PdfBufferAppearance(*layout, made));
    // Only the pressed look carries a highlight; in the other modes the border is drawn alone.
    made->highlightMode = mode == TAppearanceMode::Down ? HighlightMode() : THighlightMode::None;
    made->highlightWidth = GetBorderWidth();
    appearance = std::move(made);
    return TPdfError::None;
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
    // With no name stored, HighlightMode answers Invert.
    m_highlightMode.Clear();
}

/// An "A" that the engine cannot read is still written back; "Dest" counts only without a usable "A".
TPdfError CPdfLinkAnnotation::LoadAction(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    const CPdfDictionary* action = nullptr;
    const TPdfError error = dictionary.GetValueEx("A", action, resolver);
    PDF_TRY(OnlyFatal(error));
    if (Succeeded(error)) {
        // Cloned before the action is interpreted, so that Write still has the entry when the next
        // step yields no action.
        PDF_TRY(action->Clone(m_actionDictionary));
        return OnlyFatal(Document().LoadAction(*dictionary.Find("A"), TPdfKeepCopy::Yes, m_action));
    }
    const CPdfObject* destination = dictionary.Find("Dest");
    if (!destination)
        return TPdfError::None;
    // The destination becomes an action for callers, while m_actionDictionary stays null, and so
    // Write returns to "Dest". Unlike for "A", any error here fails the load.
    PDF_TRY(Document().CreateGoToAction(*destination, m_action));
    return destination->Clone(m_destination);
}

TPdfError CPdfLinkAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfAnnotation::Load(page, dictionary, reload));
    CPdfResolver resolver(Document());
    PDF_TRY(LoadAction(dictionary, resolver));
    // A missing or unreadable "H" is no error and leaves the stored name alone.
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
    // A link that had no "H" does not gain one by being written.
    return m_highlightMode.IsNull() ? TPdfError::None : dictionary.SetValueEx("H", CPdfName(m_highlightMode.View()));
}

bool CPdfLinkAnnotation::WritesKey(std::string_view key) const
{
    return std::ranges::find(kLinkKeys, key) != std::end(kLinkKeys) || CPdfAnnotation::WritesKey(key);
}

TPdfError CPdfLinkAnnotation::OnRectChanged(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight)
{
    return TransformContent(RectChange(oldLowerLeft, oldUpperRight), 0, 1);
}

TPdfError CPdfLinkAnnotation::TransformContent(const CPdfMatrix& matrix, int32_t, double)
{
    // Keeps the clickable area in place within a rectangle that was moved or resized.
    PdfTransformQuadrilaterals(m_quadrilaterals, matrix);
    return TPdfError::None;
}
