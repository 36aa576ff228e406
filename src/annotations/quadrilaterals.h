#pragma once

// The quadrilaterals with which text markup, redactions and links name the regions they cover ("QuadPoints").

#include "core/containers/vector.h"
#include "core/geometry.h"
#include "core/objects/object.h"

#include <span>

using CPdfQuadrilaterals = CPdfVector<CPdfQuadrilateral>;

/// Appends every complete group of eight numbers, in stored order; fewer than eight give none. A value that is no
/// array counts as absent; an element that is no number fails with the error of reading it.
TPdfError PdfLoadQuadPoints(const CPdfDictionary& dictionary, CPdfResolver& resolver, CPdfQuadrilaterals& result);

/// Eight reals each, in stored order.
TPdfError PdfWriteQuadPoints(std::span<const CPdfQuadrilateral> quadrilaterals, CPdfDictionary& dictionary);

/// Whether the point lies inside the polygon of the corners in their order. A point on an upper edge counts as inside,
/// one on a lower or a vertical edge does not.
bool PdfPolygonContains(const std::array<CPdfPoint, 4>& corners, CPdfPoint point);

/// Whether every coordinate is a finite number. Annotations refuse points that are not: none can be written.
bool PdfAreFinite(std::span<const CPdfPoint> points);

/// The rectangle grown to hold the corners, or when `first` their box alone.
CPdfRect PdfRectWithCorners(const CPdfRect& rect, const std::array<CPdfPoint, 4>& corners, bool first);

/// The corners around the outline from the first stored one; the stored corners upper-left, upper-right, lower-right,
/// lower-left when they cannot be ordered.
std::array<CPdfPoint, 4> PdfOutlineCorners(const CPdfQuadrilateral& quadrilateral);

void PdfTransformQuadrilaterals(std::span<CPdfQuadrilateral> quadrilaterals, const CPdfMatrix& matrix);
