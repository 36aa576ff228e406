#pragma once

#include "core/error.h"

#include <string>

struct FT_GlyphRec_;

/// The outline of a FreeType glyph as XPS path data in em units, y upwards: a move at the start of every contour, and
/// quadratic segments kept quadratic. The outline is at one pixel for each of the `unitsPerEm` font units. Unsupported
/// for a glyph that is not an outline.
TPdfError XpsEncodeGlyphOutline(const FT_GlyphRec_& glyph, uint32_t unitsPerEm, std::string& path);
