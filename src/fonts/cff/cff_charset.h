#pragma once

#include "core/containers/vector.h"

#include <optional>

/// Glyphs that carry consecutive CIDs.
struct TCffCidRange {
    uint32_t firstCid;
    uint32_t count;
    uint32_t firstGlyph;
};

/// The charset of a 'CFF ' table in the order of its glyphs, from glyph 1. No ranges for a font that is not CID-keyed.
/// Corrupted when the table cannot be read, or the charset does not cover exactly the font's glyphs.
TPdfError PdfReadCffCidCharset(TPdfBytes table, CPdfVector<TCffCidRange>& ranges);

/// The name of a glyph of a CFF font that names its glyphs, viewing the table or a constant. None for a CID-keyed font,
/// a glyph beyond its glyphs, one of a predefined expert charset, and a charset or string that cannot be read.
std::optional<std::string_view> PdfCffGlyphName(TPdfBytes table, uint32_t glyph);

/// Finds the glyph of a CID in a CID-keyed CFF font.
class CCffCIDtoGIDMap {
public:
    /// Also Corrupted when two glyphs have one CID. A failure leaves the map empty.
    TPdfError Load(TPdfBytes table);
    bool IsEmpty() const { return m_ranges.IsEmpty(); }

    /// 0 for a CID that the font lacks.
    uint32_t GlyphOf(uint32_t cid) const;

private:
    CPdfVector<TCffCidRange> m_ranges;  ///< By CID.
};

/// Finds the CID of a glyph in a CID-keyed CFF font.
class CCffGIDtoCIDMap {
public:
    /// A failure leaves the map empty, and so does a font that is not CID-keyed.
    TPdfError Load(TPdfBytes table);
    bool IsEmpty() const { return m_ranges.IsEmpty(); }

    /// None for glyph 0 and for a glyph that the font lacks.
    std::optional<uint32_t> CidOf(uint32_t glyph) const;

private:
    CPdfVector<TCffCidRange> m_ranges;  ///< By glyph.
};
