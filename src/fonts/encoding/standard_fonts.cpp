/*
 * Answers questions about the standard fonts from one constant table that ties a font's name to
 * its glyph widths, code widths and descriptor metrics. The width and descriptor lookups share one
 * exact search of that table, and the widths they hand out point into constant data, so callers
 * free nothing. Aliases are not resolved on the way: a caller with a name such as "Arial" passes
 * it through PdfResolveStandardFontAlias first, or the search finds no row.
 */
#include "fonts/encoding/standard_fonts.h"

#include "core/strings/text.h"
#include "fonts/font_descriptor.h"

namespace {

#include "fonts/encoding/standard_font_widths.inc"

struct TExtent {
    double ascent;
    double descent;
};

// An empty byCode, extent or italicAngle means that the row has nothing to offer there, and the
// functions below then leave a default in place.
struct TStandardFont {
    std::string_view name;
    TPdfStandardFontWidths byName;
    std::span<const uint16_t> byCode;
    std::optional<TExtent> extent;
    int32_t weight;
    std::optional<double> italicAngle;
};

constexpr TExtent kTimes = {683, -217};
constexpr TExtent kHelvetica = {718, -207};
constexpr TExtent kCourier = {629, -157};
constexpr int32_t kNormal = CPdfFontDescriptor::kNormalWeight;
constexpr int32_t kBold = CPdfFontDescriptor::kBoldWeight;

constexpr TStandardFont kStandardFonts[] = {
    {"Times-Roman", {kLatinNames, kTimesRomanByName}, kTimesRomanByCode, kTimes, kNormal},
    {"Times-Bold", {kLatinNames, kTimesBoldByName}, kTimesBoldByCode, kTimes, kBold},
    {"Times-Italic", {kLatinNames, kTimesItalicByName}, kTimesItalicByCode, kTimes, kNormal, -15.5},
    {"Times-BoldItalic", {kLatinNames, kTimesBoldItalicByName}, {}, kTimes, kBold},
    {"Helvetica", {kLatinNames, kHelveticaByName}, kHelveticaByCode, kHelvetica, kNormal},
    {"Helvetica-Bold", {kLatinNames, kHelveticaBoldByName}, kHelveticaBoldByCode, kHelvetica, kBold},
    {"Helvetica-Oblique", {kLatinNames, kHelveticaObliqueByName}, kHelveticaObliqueByCode, kHelvetica, kNormal},
    {"Helvetica-BoldOblique", {kLatinNames, kHelveticaBoldObliqueByName}, {}, kHelvetica, kBold},
    {"Courier", {kLatinNames, kCourierByName}, kCourierByCode, kCourier, kNormal},
    {"Courier-Bold", {kLatinNames, kCourierByName}, kCourierByCode, kCourier, kBold},
    {"Courier-Oblique", {kLatinNames, kCourierByName}, {}, kCourier, kNormal},
    {"Courier-BoldOblique", {kLatinNames, kCourierByName}, kCourierByCode, kCourier, kBold},
    {"Symbol", {kSymbolNames, kSymbolByName}, {}, {}, kNormal},
    {"ZapfDingbats", {kZapfDingbatsNames, kZapfDingbatsByName}, kZapfDingbatsByCode, {}, kNormal},
};

// One step leads to a name in kStandardFonts, so the result never needs resolving again.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"TimesNewRoman", "Times-Roman"},
    {"TimesNewRoman,Bold", "Times-Bold"},
    {"TimesNewRoman,Italic", "Times-Italic"},
    {"TimesNewRoman,BoldItalic", "Times-BoldItalic"},
    {"Arial", "Helvetica"},
    {"Arial,Bold", "Helvetica-Bold"},
    {"Arial,Italic", "Helvetica-Oblique"},
    {"Arial,BoldItalic", "Helvetica-BoldOblique"},
};

const TStandardFont* FindStandardFont(std::string_view name)
{
    const TStandardFont* font = std::ranges::find(kStandardFonts, name, &TStandardFont::name);
    return font != std::end(kStandardFonts) ? font : nullptr;
}

}  // namespace

// The result views either a constant or the caller's own characters, so it must not outlive
// `name`.
std::string_view PdfResolveStandardFontAlias(std::string_view name)
{
    for (const auto& [alias, standardName] : kAliases) {
        if (name == alias)
            return standardName;
    }
    return name;
}

// Ignoring case makes this wider than the lookups: "helvetica" passes here, but FindStandardFont
// returns null for it.
bool PdfIsStandardFontName(std::string_view name)
{
    return std::ranges::any_of(kStandardFonts,
                               [&](const TStandardFont& font) { return CompareCaseInsensitive(font.name, name) == 0; });
}

const TPdfStandardFontWidths* PdfStandardFontGlyphWidths(std::string_view name)
{
    const TStandardFont* font = FindStandardFont(name);
    return font ? &font->byName : nullptr;
}

double PdfStandardFontGlyphWidth(const TPdfStandardFontWidths& table, std::string_view glyphName, double fallback)
{
    // The binary search needs the names in ascending order, and the position found is also the
    // index of the width, so both spans must run in parallel. It stops at the first name not less
    // than the one wanted, hence the test for equality.
    const auto found = std::lower_bound(table.names.begin(), table.names.end(), glyphName);
    return found != table.names.end() && *found == glyphName ? table.widths[found - table.names.begin()] : fallback;
}

TPdfStandardCodeWidths PdfStandardFontCodeWidths(std::string_view name)
{
    const TStandardFont* font = FindStandardFont(name);
    return font ? TPdfStandardCodeWidths{kFirstCode, font->byCode} : TPdfStandardCodeWidths{};
}

TPdfError PdfStandardFontDescriptor(std::string_view name, CPdfFontDescriptor& descriptor)
{
    // The name is set before the search, so a font that is not standard still leaves here with its
    // name.
    PDF_TRY(descriptor.SetFontName(name));
    const TStandardFont* font = FindStandardFont(name);
    if (!font)
        return TPdfError::NotImplemented;

    CPdfFontDescriptor::TMetrics& metrics = descriptor.Metrics();
    metrics.fontWeight = font->weight;
    metrics.italicAngle = font->italicAngle.value_or(metrics.italicAngle);
    // Symbol and ZapfDingbats have no extent, so a fresh descriptor keeps its 900 and -200 for
    // them.
    if (font->extent) {
        metrics.ascent = font->extent->ascent;
        metrics.descent = font->extent->descent;
    }
    return TPdfError::None;
}
