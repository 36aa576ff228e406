#pragma once

#include "core/error.h"

class CPdfGraphics;
struct TPdfGlyph;

/// Fills, strokes and clips with the glyph as the text rendering mode says, at the origin of the text matrix.
TPdfError PdfPaintGlyph(const TPdfGlyph& glyph, CPdfGraphics& graphics);
