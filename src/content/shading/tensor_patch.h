#pragma once

#include "core/error.h"
#include "core/geometry.h"

class CPdfGraphics;

/// The colours of a mesh whose corners carry a parameter that a function turns into colour.
class IPdfParameterColors {
public:
    virtual uint32_t ColorOf(double parameter) = 0;

protected:
    ~IPdfParameterColors() = default;
};

/// One patch of a mesh, in the order of the file.
struct TPdfTensorPatch {
    /// The twelve points of the outline, from p00 by way of p03, p33 and p30; then p11, p12, p22 and p21.
    std::array<CPdfPoint, 16> points;

    /// Of the corners p00, p03, p33 and p30: their colours, or their parameters where the mesh has a function.
    std::array<uint32_t, 4> colors{};
    std::array<double, 4> parameters{};

    /// Fills a grid of flat cells, of about one pixel each. The points are pixels of the target. With `function`, each
    /// cell takes the colour of the parameter interpolated at its centre.
    TPdfError Paint(CPdfGraphics& graphics, IPdfParameterColors* function = nullptr) const;
};
