#pragma once

#include "raster/edge_table.h"

class CPdfGraphicsState;

/// Adds the outline of a stroked path, which is in user space, for the nonzero rule to fill. Every straight piece,
/// join and cap is a closed shape of its own, and they overlap. Dashes too many to draw give a solid line: more than a
/// path may have, or than `pageDashesLeft`, which is reduced by the dashes drawn.
TPdfError PdfAddStrokeEdges(const CPdfRasterPath& path, const CPdfGraphicsState& state, CPdfEdgeTable& table,
                            double& pageDashesLeft, const IPdfCancellationSignal* signal);
