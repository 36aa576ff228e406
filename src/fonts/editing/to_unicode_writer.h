#pragma once

#include "fonts/editing/embedded_font.h"

/// Makes the program of a ToUnicode CMap that maps the key of each glyph to its character.
TPdfError PdfFormatToUnicodeCMap(const CPdfEmbeddedFont::TUsedGlyphs& glyphs, CPdfAsciiStringBuffer& program);

/// Appends the text of a glyph that was asked for by the code point: a presentation form of Arabic, which shaping
/// puts in place of the letters typed, stands for those letters, and any other character for itself.
TPdfError PdfAppendGlyphText(char32_t codePoint, CPdfStringBuffer& text);
