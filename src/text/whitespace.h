#pragma once

#include "core/containers/vector.h"
#include "core/geometry.h"

/// How an item of a page takes part in the search for column gaps.
enum class TPdfLayoutItemKind : uint8_t {
    Run,
    Marker,  ///< A bullet or a number: it does not make the side of a gap.
    Graphics,
};

/// The search for the empty rectangles between columns, among item boxes with y upwards. A rectangle of at least the
/// minimum size that has more than three items beside it on each side is a gap; at most eight are kept, in the order
/// found, and the search gives up after twenty maximal rectangles. `bounds` becomes the union of the items.
/// Only allocation fails.
TPdfError PdfFindWhitespace(std::span<const CPdfRect> items, std::span<const TPdfLayoutItemKind> kinds, double minWidth,
                            double minHeight, CPdfVector<CPdfRect>& accepted, CPdfRect& bounds);
