#pragma once

#include "core/error.h"

class CPdfScaledGlyph;

/// The coverage of the glyph's Box(x, y), lent until this thread's next call.
/// Each thread remembers what it rendered last, by glyph and offset within the pixel.
TPdfError PdfGetGlyphCoverage(const CPdfScaledGlyph& glyph, int32_t x, int32_t y, const uint8_t*& coverage);
