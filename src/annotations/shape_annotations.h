#pragma once

// Annotations that draw geometry: a border in the annotation colour and an interior colour. Squares and circles fill
// their rectangle less its insets; polygons and poly-lines join their vertices. Threads as for every annotation.

#include "annotations/annotation.h"

class CPdfFormContentLayout;

class CPdfShapeAnnotation : public CPdfMarkupAnnotation {
public:
    using CPdfMarkupAnnotation::CPdfMarkupAnnotation;

    /// Components in 0..1, as stored ("IC"); only 1, 3 or 4 of them make a colour.
    TPdfError GetInteriorColor(CPdfColorComponents& components) const;
    TPdfError SetInteriorColor(uint8_t red, uint8_t green, uint8_t blue);
    void ClearInteriorColor();

    /// Opaque 0xAARRGGBB; false without an interior colour.
    bool GetInteriorColorRGB(uint32_t& argb) const;

    /// Where the drawn appearance covers the point, not wherever the rectangle does.
    bool ContainsPoint(const CPdfPoint& point, double tolerance, int32_t rotation) const override;

    /// The stored stream while it is current; otherwise one generated from the shape, the same for every mode.
    TPdfError GetAppearance(TAppearanceMode mode,
                            CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const override;

protected:
    /// Adds the shape's paths to a layout over the rectangle whose colours, width, dashes and opacity are set.
    virtual TPdfError CreateAppearanceContent(CPdfFormContentLayout& layout) const = 0;

    /// The border is stroked only with a width and a colour; "S", "f", "B" or "n" follow from that and `filled`.
    uint32_t PaintOf(bool filled) const;

    TPdfError RegenerateAppearance() override;
    void Reset() override;
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;
    bool SupportsBorderStyle() const override { return true; }

    CPdfColorComponents m_interiorColor;

private:
    TPdfError CreateAppearanceLayout(CPdfAutoReleasePtr<CPdfFormContentLayout>& layout) const;
};

/// A square or a circle, drawn inside its rectangle less the insets of "RD".
class CPdfSquareCircleAnnotation final : public CPdfShapeAnnotation {
public:
    /// Left, top, right, bottom.
    struct TInsets {
        double left = 0;
        double top = 0;
        double right = 0;
        double bottom = 0;
    };

    using CPdfShapeAnnotation::CPdfShapeAnnotation;

    TInsets Insets() const;

protected:
    void Reset() override;
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;
    TPdfError CreateAppearanceContent(CPdfFormContentLayout& layout) const override;

private:
    TInsets m_insets;
};

/// A polygon or a poly-line. Its vertices come only from the file; they follow the rectangle when it moves or grows,
/// and the placement of a paste.
class CPdfBasePolyLineAnnotation final : public CPdfShapeAnnotation {
public:
    using CPdfShapeAnnotation::CPdfShapeAnnotation;

    TPdfError GetVertices(CPdfVector<CPdfPoint>& vertices) const;

protected:
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;
    TPdfError OnRectChanged(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight) override;
    TPdfError TransformContent(const CPdfMatrix& matrix, int32_t rotation, double scale) override;

    /// A polygon is closed and filled; a poly-line is left open and never filled.
    TPdfError CreateAppearanceContent(CPdfFormContentLayout& layout) const override;

private:
    CPdfVector<CPdfPoint> m_vertices;
};
