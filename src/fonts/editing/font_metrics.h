#pragma once

#include "fonts/cid_metrics.h"
#include "fonts/font_descriptor.h"

class CPdfDocumentFonts;
struct TPdfStandardFontWidths;
struct TPdfStandardCodeWidths;

/// The descriptor and the advance widths, in thousandths of an em, by which edited text is laid out.
class CPdfFontMetrics {
public:
    using TMetrics = CPdfCIDMetrics::TMetrics;
    /// The widths that the fonts of one Widths array share, never changed once made.
    using CSharedWidths = CPdfRefObject<CPdfRangeMap<TMetrics>>;

    /// At least one code.
    struct TRange {
        uint16_t first;
        uint32_t count;
    };

    /// From a simple font or a CIDFont. Malformed widths are an error, as is a CIDFont without a descriptor.
    /// A standard font without a descriptor has its published widths wherever it states none. With `sharing`, a simple
    /// font whose Widths array is an object of its own shares the widths with the other fonts that refer to it.
    TPdfError Load(CPdfDocumentBase& document, const CPdfDictionary& font, CPdfDocumentFonts* sharing = nullptr);

    /// The default width for a code in no range.
    double GetWidth(uint16_t code) const;
    /// The advance down a column, from the vertical metrics of a CIDFont: one em for other fonts.
    double GetVerticalAdvance(uint16_t code) const { return -m_vertical.Vertical(code).w; }
    /// How far a glyph of a column stands before its axis: the across part of its position vector.
    double GetVerticalOrigin(uint16_t code) const { return m_vertical.VerticalOrigin(code, GetWidth(code)); }
    /// Whether the font gives the code a width of its own, in its widths or in a standard font's.
    bool HasWidth(uint16_t code) const { return Ranges().Find(code); }

    /// NotImplemented for a code that shares its range with others.
    TPdfError SetWidth(uint16_t code, double width);

    /// Gives the value to a range that overlaps this one, or else adds the range.
    TPdfError SetMetrics(TRange range, const TMetrics& value);

    const CPdfFontDescriptor& Descriptor() const { return m_descriptor; }
    CPdfFontDescriptor& Descriptor() { return m_descriptor; }

private:
    TPdfError LoadCIDFont(const CPdfDictionary& font, CPdfResolver& resolver);
    TPdfError LoadFontDescriptor(const CPdfDictionary& font, CPdfResolver& resolver);
    /// Also the standard font's descriptor when `withDescriptor`.
    TPdfError LoadStandardWidths(const CPdfDictionary& font, CPdfResolver& resolver, bool withDescriptor);
    TPdfError LoadDifferenceWidths(const CPdfArray& differences, const TPdfStandardFontWidths& table,
                                   const TPdfStandardCodeWidths& byCode, CPdfResolver& resolver);
    double StandardCodeWidth(const TPdfStandardCodeWidths& byCode, uint16_t code) const;
    TPdfError LoadWidths(const CPdfDictionary& font, CPdfResolver& resolver, CPdfDocumentFonts* sharing);
    const CPdfRangeMap<TMetrics>& Ranges() const { return m_shared ? *m_shared : m_ranges; }
    /// Before a change, the shared widths become the font's own.
    TPdfError Unshare();

    CPdfRangeMap<TMetrics> m_ranges;  ///< Empty while the widths are shared.
    CPdfAutoReleasePtr<CSharedWidths> m_shared;
    double m_defaultWidth = 1000;
    CPdfCIDMetrics m_vertical;
    CPdfFontDescriptor m_descriptor;
};
