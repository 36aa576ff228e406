#include "fonts/editing/font_metrics.h"

#include "core/strings/charset.h"
#include "fonts/document_fonts.h"
#include "fonts/editing/encoding_entry.h"
#include "fonts/encoding/differences.h"
#include "fonts/encoding/standard_fonts.h"

#include <cmath>

TPdfError CPdfFontMetrics::Load(CPdfDocumentBase& document, const CPdfDictionary& font, CPdfDocumentFonts* sharing)
{
    CPdfResolver resolver(document);
    CPdfName subtype("Type1");
    PDF_TRY(OnlyFatal(font.GetValueEx("Subtype", subtype, resolver)));
    if (subtype == "CIDFontType0" || subtype == "CIDFontType2")
        return LoadCIDFont(font, resolver);

    const bool hasDescriptor = font.Find("FontDescriptor");
    const TPdfError descriptor = hasDescriptor ? LoadFontDescriptor(font, resolver) : TPdfError::NotFound;
    PDF_TRY(OnlyFatal(descriptor));
    // A font without widths of its own is drawn with those of the standard font that its name stands for, and the
    // descriptor of the file.
    if ((subtype == "Type1" || subtype == "TrueType") && (!hasDescriptor || !font.Find("Widths")))
        PDF_TRY(OnlyFatal(LoadStandardWidths(font, resolver, !hasDescriptor)));
    // With widths of its own and a descriptor, a code that the widths leave out is drawn at the descriptor's width.
    const CPdfArray* widths = nullptr;
    if (subtype != "Type3" && Succeeded(descriptor) && Succeeded(font.GetValueEx("Widths", widths, resolver)))
        m_defaultWidth = m_descriptor.Metrics().missingWidth;
    return LoadWidths(font, resolver, subtype == "Type3" ? nullptr : sharing);
}

TPdfError CPdfFontMetrics::LoadCIDFont(const CPdfDictionary& font, CPdfResolver& resolver)
{
    PDF_TRY(LoadFontDescriptor(font, resolver));
    PDF_TRY(OnlyFatal(font.GetValueEx("DW", m_defaultWidth, resolver)));
    // Drawing fails the font for a malformed DW2; here its defaults stand in.
    PDF_TRY(OnlyFatal(m_vertical.LoadVertical(font, resolver)));
    const CPdfArray* entries = nullptr;
    if (const TPdfError error = font.GetValueEx("W", entries, resolver); Failed(error))
        return OnlyFatal(error);
    // As in drawing, a later range overrides an earlier one that it overlaps.
    return CPdfCIDMetrics::LoadW(*entries, CPdfCIDMetrics::TOverlap::LaterWins, resolver, m_ranges);
}

TPdfError CPdfFontMetrics::LoadFontDescriptor(const CPdfDictionary& font, CPdfResolver& resolver)
{
    const CPdfDictionary* descriptor = nullptr;
    PDF_TRY(font.GetValueEx("FontDescriptor", descriptor, resolver));
    return m_descriptor.Load(*resolver.Document(), *descriptor);
}

TPdfError CPdfFontMetrics::LoadStandardWidths(const CPdfDictionary& font, CPdfResolver& resolver, bool withDescriptor)
{
    CPdfName baseFont;
    PDF_TRY(font.GetValueEx("BaseFont", baseFont, resolver));
    const std::string_view name = PdfResolveStandardFontAlias(baseFont);
    if (!PdfIsStandardFontName(name))
        return TPdfError::Unexpected;
    if (withDescriptor)
        PDF_TRY(PdfStandardFontDescriptor(name, m_descriptor));
    const TPdfStandardFontWidths* table = PdfStandardFontGlyphWidths(name);
    if (!table)
        return TPdfError::Unexpected;

    TPdfEncodingEntry encoding;
    PDF_TRY(encoding.Load(font, resolver));
    const TPdfStandardCodeWidths byCode = PdfStandardFontCodeWidths(name);
    if (encoding.differences)
        PDF_TRY(LoadDifferenceWidths(*encoding.differences, *table, byCode, resolver));

    const CPdfCharset* named = PdfNamedEncoding(encoding.baseEncoding.value_or(""));
    const CPdfCharset& charset = named ? *named : CPdfStandardCharset::kInstance;
    for (uint16_t code = 0; code <= UINT8_MAX; ++code) {
        if (const char* glyphName = charset.GlyphName(uint8_t(code)); glyphName && !Ranges().Find(code))
            PDF_TRY(SetWidth(code, PdfStandardFontGlyphWidth(*table, glyphName, StandardCodeWidth(byCode, code))));
    }
    return TPdfError::None;
}

/// A glyph that the standard font does not know, such as ".notdef", is drawn as wide as the glyph of the font's own
/// encoding at its code.
double CPdfFontMetrics::StandardCodeWidth(const TPdfStandardCodeWidths& byCode, uint16_t code) const
{
    return code >= byCode.firstCode && size_t(code - byCode.firstCode) < byCode.widths.size()
               ? byCode.widths[code - byCode.firstCode]
               : m_defaultWidth;
}

TPdfError CPdfFontMetrics::LoadDifferenceWidths(const CPdfArray& differences, const TPdfStandardFontWidths& table,
                                                const TPdfStandardCodeWidths& byCode, CPdfResolver& resolver)
{
    int32_t code = -1;
    for (size_t i = 0; i < differences.Size(); ++i) {
        const CPdfObject* element = nullptr;
        PDF_TRY(differences.GetValueEx(i, element, resolver));
        if (CPdfName name; Failed(element->GetValueEx(name)))
            PDF_TRY(element->GetValueEx(code));
        else if (code < 0 || Ranges().Find(code))
            return TPdfError::Unexpected;
        else if (code <= UINT8_MAX) {
            PDF_TRY(SetWidth(uint16_t(code), PdfStandardFontGlyphWidth(table, name, StandardCodeWidth(byCode, code))));
            ++code;
        }
    }
    return TPdfError::None;
}

TPdfError CPdfFontMetrics::LoadWidths(const CPdfDictionary& font, CPdfResolver& resolver, CPdfDocumentFonts* sharing)
{
    const CPdfArray* widths = nullptr;
    if (const TPdfError error = font.GetValueEx("Widths", widths, resolver); Failed(error))
        return OnlyFatal(error);

    int32_t first = 0, last = 0;
    PDF_TRY(font.GetValueEx("FirstChar", first, resolver));
    if (first < 0 || first > UINT8_MAX)
        return TPdfError::Unexpected;
    PDF_TRY(font.GetValueEx("LastChar", last, resolver));
    if (last < first || last > UINT8_MAX)
        return TPdfError::Unexpected;

    // A Type 3 font gives its widths in glyph space, which its matrix maps to text space.
    double scale = 1;
    CPdfName subtype;
    const CPdfArray* matrix = nullptr;
    if (Succeeded(font.GetValueEx("Subtype", subtype, resolver)) && subtype == "Type3" &&
        Succeeded(font.GetValueEx("FontMatrix", matrix, resolver)) && matrix->Size() == 6) {
        double a = 0;
        if (Succeeded(matrix->GetValueEx(0, a, resolver)) && std::isfinite(a) && a != 0)
            scale = a * 1000;
    }

    // As in drawing, surplus widths are passed over and missing ones keep the default.
    const auto setWidths = [&] {
        for (size_t i = 0; i < std::min(widths->Size(), size_t(last - first + 1)); ++i) {
            double width = 0;
            PDF_TRY(widths->GetValueEx(i, width, resolver));
            PDF_TRY(SetWidth(uint16_t(first + i), width * scale));
        }
        return TPdfError::None;
    };
    // Only the widths of the array itself are shared, not those of a standard font before them.
    if (!sharing || !m_ranges.IsEmpty())
        return setWidths();
    // Fonts share one array that they refer to, and arrays of their own by what these hold.
    const CPdfObject* entry = font.Find("Widths");
    CPdfObjectIdentifier id;
    const bool isReference = entry->IsSimple() && Succeeded(entry->GetValueEx(id));
    CPdfAsciiStringBuffer values;
    if (!isReference) {
        PDF_TRY(values.AppendChar(char(first)));
        for (size_t i = 0; i < std::min(widths->Size(), size_t(last - first + 1)); ++i) {
            double width = 0;
            PDF_TRY(widths->GetValueEx(i, width, resolver));
            width *= scale;
            PDF_TRY(values.Append(std::string_view(reinterpret_cast<const char*>(&width), sizeof width)));
        }
    }
    const auto share = [&] {
        return isReference ? sharing->ShareWidths(id, uint8_t(first), uint8_t(last), m_shared)
                           : sharing->ShareEqualWidths(values, m_shared);
    };
    PDF_TRY(share());
    if (m_shared)
        return TPdfError::None;
    PDF_TRY(setWidths());
    CPdfAutoReleasePtr<CSharedWidths> made = CSharedWidths::Create();
    if (!made)
        return TPdfError::NoMemory;
    static_cast<CPdfRangeMap<TMetrics>&>(*made) = std::move(m_ranges);
    m_ranges = {};
    m_shared = std::move(made);
    return share();
}

double CPdfFontMetrics::GetWidth(uint16_t code) const
{
    const TMetrics* metrics = Ranges().Find(code);
    return metrics ? metrics->w : m_defaultWidth;
}

TPdfError CPdfFontMetrics::Unshare()
{
    if (!m_shared)
        return TPdfError::None;
    PDF_TRY(m_ranges.SetAll(*m_shared));
    m_shared = nullptr;
    return TPdfError::None;
}

TPdfError CPdfFontMetrics::SetWidth(uint16_t code, double width)
{
    PDF_TRY(Unshare());
    if (const auto range = m_ranges.FindOverlap(code, code); range && range->low != range->high)
        return TPdfError::NotImplemented;
    return SetMetrics({code, 1}, {width});
}

TPdfError CPdfFontMetrics::SetMetrics(TRange range, const TMetrics& value)
{
    PDF_TRY(Unshare());
    const uint32_t last = range.first + range.count - 1;
    const auto existing = m_ranges.FindOverlap(range.first, last);
    return existing ? m_ranges.Set(existing->low, existing->high, value) : m_ranges.Set(range.first, last, value);
}
