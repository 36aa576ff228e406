#pragma once

// A straight segment between two points, with a shape at each end. Its stroke is the annotation colour and its
// closed endings are filled with the interior colour. Threads as for every annotation; the inline getters copy
// without the lock.

#include "annotations/shape_annotations.h"

/// The "LE" name of an ending; null outside the enumeration.
const char* PdfLineEndingName(CPdfAnnotation::TLineEnding ending);

/// None for any name that is not one of the enumeration's.
CPdfAnnotation::TLineEnding PdfLineEndingFromName(std::string_view name);

class CPdfPathLayout;

/// Adds the shape of an ending at `to`, facing away from `from`, sized for a line of that width, as closed subpaths;
/// moves `to` back to where the line stops inside the shape. Nothing for two equal points.
TPdfError PdfAddLineEnding(CPdfPathLayout& path, CPdfPoint from, CPdfPoint& to, CPdfAnnotation::TLineEnding ending,
                           double lineWidth);

class CPdfLineAnnotation final : public CPdfShapeAnnotation {
public:
    using CPdfShapeAnnotation::CPdfShapeAnnotation;

    CPdfPoint Point1() const;
    CPdfPoint Point2() const;

    /// The rectangle follows the points, with a margin of three border widths. InvalidArgument for a point that is not
    /// finite.
    TPdfError SetPoint1(const CPdfPoint& point);
    TPdfError SetPoint2(const CPdfPoint& point);

    TLineEnding GetLineEnding1() const;
    TLineEnding GetLineEnding2() const;

    /// InvalidArgument for a value outside the enumeration.
    TPdfError SetLineEnding1(TLineEnding ending);
    TPdfError SetLineEnding2(TLineEnding ending);

protected:
    void Reset() override;
    TPdfError Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2, bool reload) override;
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;
    TPdfError OnBorderChanged(double oldHRadius, double oldVRadius, double oldWidth) override;
    TPdfError OnRectChanged(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight) override;
    TPdfError TransformContent(const CPdfMatrix& matrix, int32_t rotation, double scale) override;

    /// The segment first, then the ending shapes; the segment stops inside a shape.
    TPdfError CreateAppearanceContent(CPdfFormContentLayout& layout) const override;

private:
    /// The shape at `to`, facing away from `from`; moves `to` back to where the segment ends.
    TPdfError AddLineEnding(CPdfFormContentLayout& layout, CPdfPoint from, CPdfPoint& to, TLineEnding ending,
                            uint32_t paint) const;
    TPdfError SetPoint(CPdfPoint& stored, const CPdfPoint& point);
    TPdfError SetLineEnding(TLineEnding& stored, TLineEnding ending);
    TPdfError UpdateRect();

    TLineEnding m_ending1 = TLineEnding::None;
    TLineEnding m_ending2 = TLineEnding::None;
    CPdfPoint m_point1;
    CPdfPoint m_point2;
};
