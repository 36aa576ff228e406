#pragma once

// Annotations that mark runs of page text with quadrilaterals (highlight, underline, strike-out, squiggly), and
// redactions, which mark regions to be removed in the same way. Threads as for every annotation.

#include "annotations/annotation.h"
#include "annotations/quadrilaterals.h"

class CPdfFormContentLayout;

class CPdfTextMarkupAnnotation : public CPdfMarkupAnnotation {
public:
    using CPdfMarkupAnnotation::CPdfMarkupAnnotation;

    /// Corners counter-clockwise from the lower left. The first quadrilateral replaces the rectangle by its box, each
    /// further one widens it. InvalidArgument for a corner that is not finite.
    TPdfError AddQuadrilateral(const CPdfPoint& p1, const CPdfPoint& p2, const CPdfPoint& p3, const CPdfPoint& p4);

    bool ContainsQuarilaterals() const;

    /// Each with its corners in the order that AddQuadrilateral takes.
    TPdfError GetQuadrilaterals(CPdfQuadrilaterals& quadrilaterals) const;
    void RemoveQuadrilaterals();

    /// Inside one of the quadrilaterals; the rectangle does not count.
    bool ContainsPoint(const CPdfPoint& point, double tolerance, int32_t rotation) const override;

    /// The stored stream while it is current; otherwise one generated from the quadrilaterals, the same for every
    /// mode. NotImplemented for a squiggle without a stream of its own.
    TPdfError GetAppearance(TAppearanceMode mode,
                            CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const override;

protected:
    /// Highlights multiply their colour into the page; underlines and strike-outs draw a line through each
    /// quadrilateral, its width a twelfth of the quadrilateral's height. NotImplemented for a squiggle.
    virtual TPdfError CreateAppearanceContent(CPdfFormContentLayout& layout) const;

    /// Only a modified annotation gets a new stream; a squiggle keeps the one it has, or stays without.
    TPdfError RegenerateAppearance() override;
    /// A squiggle's stored stream stays current through its edits, since none could be drawn in its place.
    bool HasAppearanceStream() const override;
    void Reset() override;
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;
    TPdfError OnRectChanged(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight) override;
    TPdfError TransformContent(const CPdfMatrix& matrix, int32_t rotation, double scale) override;

    /// Stored as "QuadPoints" holds them: upper-left, upper-right, lower-left, lower-right.
    CPdfQuadrilaterals m_quadrilaterals;

private:
    TPdfError CreateHighlight(CPdfFormContentLayout& layout) const;
    TPdfError CreateLines(CPdfFormContentLayout& layout) const;
};

/// A region to be removed: its quadrilaterals, or its rectangle without any. It carries how the region is to look
/// once removed, which the engine does not draw.
class CPdfRedactAnnotation final : public CPdfTextMarkupAnnotation {
public:
    using CPdfTextMarkupAnnotation::CPdfTextMarkupAnnotation;

protected:
    void Reset() override;
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;

    /// The outline of each quadrilateral, or of the rectangle inset by half the border, in the annotation colour.
    TPdfError CreateAppearanceContent(CPdfFormContentLayout& layout) const override;

private:
    TPdfError LoadInteriorColor(const CPdfDictionary& dictionary, CPdfResolver& resolver);

    CPdfColorComponents m_interiorColor;
    CPdfObjectIdentifier m_overlay;
    CPdfStringBuffer m_overlayText;
    bool m_repeat = false;
    CPdfAsciiStringBuffer m_defaultAppearance;
    int32_t m_quadding = 0;
};
