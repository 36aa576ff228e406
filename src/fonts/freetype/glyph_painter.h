#pragma once

#include "core/error.h"

class CPdfGraphics;
struct TPdfGlyph;

/// Fills, strokes and clips with the glyph as the text rendering mode says, at the origin of the text matrix.
TPdfError PdfPaintGlyph(const TPdfGlyph& glyph, CPdfGraphics& graphics);

/// Whether a glyph painted now could change a pixel or a clip: not for invisible text, while only clipping, or
/// outside every pixel.
bool PdfCanPaintGlyphs(const CPdfGraphics& graphics);
