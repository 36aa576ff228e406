#pragma once

#include "fonts/sfnt/font_data.h"

/// Writes a 'CFF ' table that has the charstrings of the listed glyphs only, with the subroutines that they call
/// written into them; the strings stay. Where one of them cannot do without its subroutines, they all stay.
/// - A CID-keyed font with a charset: entry n becomes glyph n, with the CID `cids[n]`, or n when `cids` is empty.
/// - A font that names its glyphs, given `cids`, becomes a CID-keyed font of the registry Adobe and the ordering
///   Identity whose glyph n has the CID `cids[n]`, unless its glyphs need their subroutines, compose accents by their
///   standard codes or are beyond the font's, or it has Font DICTs or no Private DICT; it then keeps its glyph
///   numbers as below. `isCidKeyed` tells which.
/// - Any other font keeps its glyph numbers, and the other glyphs become a lone endchar. The list must ascend.
/// False, with `output` untouched, for a damaged or synthetic font, for charstrings that are not of type 2, and when
/// memory runs out.
bool SubsetCff(std::span<const uint32_t> glyphs, std::span<const uint32_t> cids, TPdfBytes source,
               sfntly::WritableFontData& output, bool* isCidKeyed = nullptr);
