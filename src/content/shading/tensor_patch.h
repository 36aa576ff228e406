#pragma once

#include "core/error.h"
#include "core/geometry.h"

class CPdfGraphics;

/// One patch of a mesh, in the order of the file.
struct TPdfTensorPatch {
    /// The twelve points of the outline, from p00 by way of p03, p33 and p30; then p11, p12, p22 and p21.
    std::array<CPdfPoint, 16> points;

    /// Of the corners p00, p03, p33 and p30.
    std::array<uint32_t, 4> colors{};

    /// Fills a grid of flat cells, of about one pixel each. The points are pixels of the target.
    TPdfError Paint(CPdfGraphics& graphics) const;
};
