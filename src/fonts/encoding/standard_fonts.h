#pragma once

// What is known of the fourteen fonts that a file may use without a program and without widths.
// Widths are in thousandths of an em. Names are compared exactly, except by PdfIsStandardFontName.

#include "core/error.h"

#include <span>
#include <string_view>

class CPdfFontDescriptor;

/// The widths of a font's glyphs, sorted by glyph name.
struct TPdfStandardFontWidths {
    std::span<const char* const> names;
    std::span<const uint16_t> widths;
};

/// The widths of consecutive codes in a font's built-in encoding.
struct TPdfStandardCodeWidths {
    uint8_t firstCode = 0;
    std::span<const uint16_t> widths;
};

/// The standard name for the aliases of the Times fonts; any other name as it is.
std::string_view PdfResolveStandardFontAlias(std::string_view name);

bool PdfIsStandardFontName(std::string_view name);

/// Null for a font that is not a standard one.
const TPdfStandardFontWidths* PdfStandardFontGlyphWidths(std::string_view name);
double PdfStandardFontGlyphWidth(const TPdfStandardFontWidths& table, std::string_view glyphName, double fallback);

/// Without widths for a font that has no such table, which includes four of the standard ones.
TPdfStandardCodeWidths PdfStandardFontCodeWidths(std::string_view name);

/// Sets the name and, for a standard font, the metrics. NotImplemented for any other font.
TPdfError PdfStandardFontDescriptor(std::string_view name, CPdfFontDescriptor& descriptor);
