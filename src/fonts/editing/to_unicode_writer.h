#pragma once

#include "fonts/editing/embedded_font.h"

/// Makes the program of a ToUnicode CMap that maps the key of each glyph to its character.
TPdfError PdfFormatToUnicodeCMap(const CPdfEmbeddedFont::TUsedGlyphs& glyphs, CPdfAsciiStringBuffer& program);
