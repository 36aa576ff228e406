#pragma once

#include "fonts/cff/cff_charset.h"
#include "fonts/cid_metrics.h"
#include "fonts/freetype_font.h"

class CPdfType0Font;

/// The descendant of a composite font, whose codes are CIDs. A substitute's glyphs are found through Unicode.
/// Its ToUnicode CMap is that of its character collection.
class CPdfCIDFont final : public CPdfFreeTypeFont {
public:
    using TMetrics = CPdfCIDMetrics::TMetrics;

    /// The registry and the ordering of a CIDFont dictionary, joined by a hyphen.
    static TPdfError GetCollectionName(const CPdfDictionary& dictionary, CPdfResolver& resolver,
                                       CPdfAsciiStringBuffer& name);

    explicit CPdfCIDFont(CPdfDocument& document) : CPdfFreeTypeFont(document) {}

    /// The parent has its encoding already, and outlives this font.
    TPdfError Load(CPdfType0Font& parent, const CPdfDictionary& dictionary);

    TFontType FontType() const override { return TFontType::CID; }
    bool IsHorizontal() const override { return m_isHorizontal; }
    TPdfError DrawGlyph(uint16_t cid, CPdfGraphics& graphics, double& advance) override;
    std::optional<double> GetWidth(uint16_t cid) const override { return GetMetrics(cid).w / 1000; }

    /// Those of the font's writing direction.
    TMetrics GetMetrics(uint16_t cid) const;

    // Reading codes and their text is the parent's work.
    size_t NextCode(std::string_view, uint16_t&) const override { return 0; }
    TPdfError ToUnicode(std::string_view, std::span<char16_t>, size_t&) override { return TPdfError::Unexpected; }

private:
    TPdfError LoadToUnicodeCMap(CPdfAutoReleasePtr<CPdfGenericCMap>& result) const override;
    TPdfError LoadCIDToUnicode(CPdfType0Font& parent);
    TPdfError LoadCFFCharset();
    TPdfError LoadCIDToGIDMap(const CPdfDictionary& dictionary);

    TPdfError GlyphIndex(uint16_t cid, TGlyphId& glyph) override;
    TPdfError SubstituteGlyphIndex(uint16_t cid, TGlyphId& glyph);

    CPdfCIDMetrics m_metrics;
    bool m_isHorizontal = true;

    // The first of these that is there finds the glyphs; without any the CID is the glyph index.
    const CPdfGenericCMap* m_cidToUnicode = nullptr;
    CCffCIDtoGIDMap m_cffCharset;
    CPdfByteVector m_cidToGid;
};
