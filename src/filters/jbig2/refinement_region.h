#pragma once

// The generic refinement region decoding procedure of T.88 6.3.

#include "filters/jbig2/generic_region.h"

namespace jbig2 {

struct TRefinementTemplate {
    /// Reads the adaptive pixels, which only template 0 has.
    static TRefinementTemplate Read(int number, CReader& reader);

    size_t ContextCount() const { return number == 0 ? 1 << 13 : 1 << 10; }

    int number = 0;
    TPixelOffset adaptive;
    TPixelOffset referenceAdaptive;
};

/// The pixel (x, y) of the result refines the pixel (x - dx, y - dy) of the reference.
struct TRefinement {
    const CBitmap& reference;
    int64_t dx = 0;
    int64_t dy = 0;
    bool usesTypicalPrediction = false;
};

/// Decodes into a white bitmap. Fails only for an empty bitmap and an exhausted budget.
TStatus DecodeRefinement(CBitmap& bitmap, const TRefinementTemplate& shape, const TRefinement& refinement,
                         CArithmeticDecoder& decoder, CContexts& contexts, CBudget& budget);

}  // namespace jbig2
