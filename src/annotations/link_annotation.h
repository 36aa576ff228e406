#pragma once

// The clickable area of a page: an action or a destination, the quadrilaterals that make up the area, and how the
// link shows that it is pressed. A click does not run the action: it posts an event, and the document's event
// handler carries the action out in turn with the other events. Threads as for every annotation.

#include "annotations/annotation.h"
#include "annotations/appearance.h"
#include "annotations/quadrilaterals.h"
#include "document/event.h"
#include "navigation/actions/action.h"

class CPdfLinkAnnotation final : public CPdfAnnotation {
public:
    /// How a pressed link is shown, with the values of the public API.
    using THighlightMode = CPdfAnnotationAppearanceBase::THighlightMode;

    using CPdfAnnotation::CPdfAnnotation;

    /// Null without one.
    CPdfActionPtr GetAction() const;

    /// The link keeps a copy of its own; null removes the action.
    TPdfError SetAction(const CPdfAction* action);

    /// Invert unless "H" names another.
    THighlightMode HighlightMode() const;

    /// InvalidArgument outside the enumeration.
    TPdfError SetHighlightMode(THighlightMode mode);

    /// Corners in the order given, which is the order around the area. The first quadrilateral replaces the rectangle
    /// by its box, each further one widens it. InvalidArgument for a corner that is not finite.
    TPdfError AddQuadrilateral(const CPdfPoint& p1, const CPdfPoint& p2, const CPdfPoint& p3, const CPdfPoint& p4);
    TPdfError GetQuadrilaterals(CPdfQuadrilaterals& quadrilaterals) const;

    /// Posts the click to the document's events, and tells `completion` how its action ended; while the interactive
    /// features are off it does nothing, and tells `completion` at once that nothing failed.
    TPdfError Click(TPdfEventCompletion completion = nullptr);

    /// Inside a quadrilateral, or without any, strictly inside the rectangle.
    bool ContainsPoint(const CPdfPoint& point, double tolerance, int32_t rotation) const override;

    void OnLostFocus(IPdfFocusable* successor) override;

    /// The stored stream while it is current, except that a pressed link without an appearance of its own for that
    /// is drawn as its border with the highlight over it.
    TPdfError GetAppearance(TAppearanceMode mode,
                            CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const override;

protected:
    /// A modified link gets a stream of its border; one without a border gets none.
    TPdfError RegenerateAppearance() override;
    void Reset() override;
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;
    bool SupportsBorderStyle() const override { return true; }
    TPdfError OnRectChanged(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight) override;
    TPdfError TransformContent(const CPdfMatrix& matrix, int32_t rotation, double scale) override;

private:
    /// The border along each quadrilateral, or along the rectangle, inset by half its width; only the lower edge for
    /// an underline.
    TPdfError CreateBorderContent(CPdfFormContentLayout& layout) const;
    bool HasOwnDownAppearance() const;
    TPdfError LoadAction(const CPdfDictionary& dictionary, CPdfResolver& resolver);

    CPdfQuadrilaterals m_quadrilaterals;
    CPdfActionPtr m_action;
    CPdfAsciiStringBuffer m_highlightMode;  ///< The name of "H"; null without one.
    CPdfDictionaryPtr m_actionDictionary;   ///< What "A" is written from.
    CPdfObjectPtr m_destination;            ///< The "Dest" that the action was read from.
};
