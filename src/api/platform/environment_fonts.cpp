#include "api/bridge.h"
#include "api/platform/application_environment.h"
#include "api/platform/installed_fonts.h"
#include "api/platform/paths.h"
#include "core/strings/text.h"
#include "fonts/cmap/cmap_parser.h"
#include "fonts/font_descriptor.h"
#include "richtext/style.h"

#include <mutex>

namespace {

using EFlags = CPdfFontDescriptor::EFlags;

/// Regular, italic, bold, bold italic.
using TFamily = std::array<std::string_view, 4>;

constexpr TFamily kFixedPitch = {"cour.ttf", "couri.ttf", "courbd.ttf", "courbi.ttf"};
constexpr TFamily kSerif = {"times.ttf", "timesi.ttf", "timesbd.ttf", "timesbi.ttf"};
constexpr TFamily kSans = {"arial.ttf", "ariali.ttf", "arialbd.ttf", "arialbi.ttf"};
constexpr std::string_view kSymbols = "seguisym.ttf";

/// The fonts that a file may name without embedding them, by family: each style, or one for all.
constexpr std::pair<std::string_view, TFamily> kStandardFamilies[] = {
    {"Times", {"Times-Roman", "Times-Italic", "Times-Bold", "Times-BoldItalic"}},
    {"Helvetica", {"Helvetica", "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique"}},
    {"Courier", {"Courier", "Courier-Oblique", "Courier-Bold", "Courier-BoldOblique"}},
    {"Symbol", {"Symbol", "Symbol", "Symbol", "Symbol"}},
    {"ZapfDingbats", {"ZapfDingbats", "ZapfDingbats", "ZapfDingbats", "ZapfDingbats"}},
};

bool Mentions(std::string_view name, std::string_view word)
{
    for (; name.size() >= word.size(); name.remove_prefix(1)) {
        if (CompareCaseInsensitive(name.substr(0, word.size()), word) == 0)
            return true;
    }
    return false;
}

/// The Liberation family with the metrics of a well-known name ("Arial", "Times New Roman", "Courier New"); null
/// for another name.
const TFamily* MetricCompatibleFamily(std::string_view name)
{
    if (Mentions(name, "Courier"))
        return &kFixedPitch;
    if (Mentions(name, "Times") || name == "Symbol")
        return &kSerif;
    if (Mentions(name, "Arial") || Mentions(name, "Helvetica"))
        return &kSans;
    return nullptr;
}

/// The name comes first, because a font without a descriptor has no flags.
const TFamily& ChooseFamily(std::string_view name, EFlags flags)
{
    if (const TFamily* family = MetricCompatibleFamily(name))
        return *family;
    return HasFlag(flags, EFlags::FixedPitch) ? kFixedPitch : HasFlag(flags, EFlags::Serif) ? kSerif : kSans;
}

/// Regular 0, italic 1, bold 2, bold italic 3.
size_t StyleOf(std::string_view name, EFlags flags, int32_t weight)
{
    const bool isBold = Mentions(name, "Bold") || weight > CPdfFontDescriptor::kNormalWeight;
    const bool isItalic = Mentions(name, "Italic") || Mentions(name, "Oblique") || HasFlag(flags, EFlags::Italic);
    return 2 * isBold + isItalic;
}

/// The standard font that a name such as "Times-Bold" or "Helvetica,Italic" asks for. "TimesNewRoman" and "Arial"
/// name other faces, whose metrics differ.
std::optional<std::string_view> StandardFontOf(std::string_view name, EFlags flags, int32_t weight)
{
    const std::string_view family = name.substr(0, name.find_first_of("-,"));
    for (const auto& [standardFamily, styles] : kStandardFamilies) {
        if (CompareCaseInsensitive(family, standardFamily) == 0)
            return styles[StyleOf(name, flags, weight)];
    }
    return std::nullopt;
}

TPdfError ParseCMap(CPdfFile& file, CPdfGenericCMap& cmap, IPdfEnvironment& environment)
{
    CPdfCMapParser parser(cmap, &environment);
    uint8_t block[16 << 10];
    for (bool isFirst = true;; isFirst = false) {
        size_t count = 0;
        PDF_TRY(file.Read(block, count));
        if (count == 0)
            return isFirst ? TPdfError::NotFound : parser.Flush();
        PDF_TRY(parser.AddData({block, count}));
    }
}

/// The predefined CMaps that the process has parsed.
class CParsedCMaps {
public:
    /// A CMap that stopped at an error keeps what came before it.
    struct TParsed {
        CPdfAutoReleasePtr<CPdfGenericCMap> cmap;
        TPdfError error = TPdfError::None;
    };

    using TKey = std::pair<std::string, CPdfGenericCMap::TKind>;

    /// No lock is held during parsing, which may ask for another CMap.
    TPdfError Get(TKey key, IPdfEnvironment& environment, TParsed& result)
    {
        std::unique_lock lock(m_mutex);
        if (const TParsed* known = m_parsed.Find(key)) {
            result = *known;
            return TPdfError::None;
        }
        lock.unlock();

        CPdfStringBuffer path;
        CPdfFilePtr file;
        PDF_TRY(PdfPathFromNative(key.first, path));
        if (const TPdfError error = environment.OpenFile(path, CPdfFile::TFlags::Read, file); Failed(error))
            return IsFatal(error) ? error : TPdfError::NotFound;
        PDF_TRY(PdfCreate(result.cmap, key.second));
        result.error = ParseCMap(*file, *result.cmap, environment);
        PDF_TRY(OnlyFatal(result.error));

        lock.lock();
        return m_parsed.SetEx(std::move(key), result);
    }

private:
    std::mutex m_mutex;
    CPdfMap<TKey, TParsed> m_parsed;
};

/// The generic families of CSS, in the faces that stand in for the standard fonts.
constexpr std::pair<std::string_view, const TFamily*> kGenericFamilies[] = {
    {"serif", &kSerif}, {"sans-serif", &kSans}, {"monospace", &kFixedPitch}};

bool IsBold(int32_t weight)
{
    return weight >= (CPdfRichTextStyle::kNormalWeight + CPdfRichTextStyle::kBoldWeight) / 2;
}

/// The weight and slant that new text asks for: its style's, else its descriptor's.
std::pair<int32_t, bool> WeightAndSlant(const CPdfFontDescriptor& descriptor, const CPdfRichTextStyle* style)
{
    const int32_t weight = PdfSaturate(descriptor.GetWeight().value_or(CPdfFontDescriptor::kNormalWeight));
    const bool isItalic = HasFlag(descriptor.Flags(), EFlags::Italic);
    if (!style)
        return {weight, isItalic};
    return {style->GetFontWeight().value_or(weight), style->GetFontStyle().value_or(isItalic)};
}

}  // namespace

std::optional<std::string> PdfResolveFace(std::string_view family, int32_t weight, bool isItalic)
{
    const bool isBold = IsBold(weight);
    const size_t style = 2 * isBold + isItalic;
    const EFlags slant = isItalic ? EFlags::Italic : EFlags::None;
    if (const std::optional<std::string_view> standard = StandardFontOf(family, slant, isBold ? 700 : 400)) {
        if (std::optional<std::string> uri = PdfResolveStandardFont(*standard))
            return uri;
    }
    const auto generic = std::ranges::find_if(
        kGenericFamilies, [&](const auto& entry) { return CompareCaseInsensitive(entry.first, family) == 0; });
    if (generic != std::end(kGenericFamilies))
        return PdfResolveFontFile((*generic->second)[style]);
    if (std::optional<std::string> uri = PdfResolveFamily(family, isBold, isItalic))
        return uri;
    const TFamily* compatible = MetricCompatibleFamily(family);
    return compatible ? PdfResolveFontFile((*compatible)[style]) : std::nullopt;
}

std::optional<TPdfFontLocation> CPdfEnvironmentOwner::GetFont(const CPdfFontDescriptor& descriptor,
                                                              std::optional<std::string_view> collection,
                                                              size_t fallbackLevel, const CPdfRichTextStyle* style)
{
    const auto [weight, isItalic] = WeightAndSlant(descriptor, style);
    const auto located = [&](std::optional<std::string> uri) {
        return uri ? std::optional(TPdfFontLocation{.uri = std::move(*uri), .weight = weight, .italic = isItalic})
                   : std::nullopt;
    };
    if (style && fallbackLevel == 0) {
        for (const std::string_view family : style->FontFamily()) {
            if (std::optional<std::string> uri = PdfResolveFace(family, weight, isItalic))
                return located(std::move(uri));
        }
    }
    // Text without a collection, such as new text, falls back to DejaVu Sans and then to the East Asian faces.
    if (!collection && fallbackLevel == 2)
        return located(PdfResolveEastAsianFace(IsBold(weight)));

    const std::string_view name = descriptor.FontNameWithoutSubsetPrefix();
    const EFlags flags = isItalic ? descriptor.Flags() | EFlags::Italic : descriptor.Flags();
    const std::optional<std::string_view> standardFont =
        fallbackLevel == 0 ? StandardFontOf(name, flags, weight) : std::nullopt;
    std::optional<std::string> uri = standardFont ? PdfResolveStandardFont(*standardFont) : std::nullopt;
    if (!uri) {
        const std::optional<std::string_view> file =
            CPdfEnvironment::DefaultFontPath(name, collection, int32_t(flags), weight, fallbackLevel);
        uri = file ? PdfResolveFontFile(*file) : std::nullopt;
    }
    return located(std::move(uri));
}

std::optional<std::string_view> CPdfEnvironment::DefaultFontPath(std::string_view name,
                                                                 std::optional<std::string_view> collection,
                                                                 int32_t fontFlags, int32_t weight,
                                                                 size_t fallbackLevel)
{
    if (fallbackLevel > 1)
        return std::nullopt;
    if (fallbackLevel == 1)
        return !collection ? kSymbols : collection == "Adobe-Korea1" ? "gulim.ttc" : "msmincho.ttc";
    if (name == "helvetica")
        return kSans[0];
    if (name == "ZapfDingbats")
        return kSymbols;

    const EFlags flags = EFlags(fontFlags);
    return ChooseFamily(name, flags)[StyleOf(name, flags, weight)];
}

TPdfError CPdfEnvironment::FindSystemFont(const CPdfFontDescriptor& descriptor,
                                          std::optional<std::string_view> collection, size_t fallbackLevel,
                                          const CPdfRichTextStyle* style,
                                          CPdfAutoReleasePtr<CPdfSystemFontLocator>& result)
{
    if (fallbackLevel == 0) {
        const std::lock_guard lock(m_createdFontsMutex);
        if (const auto* created = m_createdFonts.Find(descriptor.FontNameWithoutSubsetPrefix())) {
            result = *created;
            return TPdfError::None;
        }
    }
    std::optional<TPdfFontLocation> location;
    PDF_TRY(PDF::Guarded([&] { location = m_owner.GetFont(descriptor, collection, fallbackLevel, style); }));
    return location ? CPdfWindowsFontLocator::Create(std::move(*location), result) : TPdfError::NotFound;
}

TPdfError CPdfEnvironment::FindSystemFontForCharacter(char32_t codePoint, const CPdfRichTextStyle* style,
                                                      CPdfAutoReleasePtr<CPdfSystemFontLocator>& result)
{
    const auto [weight, isItalic] = WeightAndSlant(CPdfFontDescriptor(), style);
    std::optional<std::string> uri;
    PDF_TRY(PDF::Guarded([&] { uri = PdfResolveFaceForCharacter(codePoint, IsBold(weight), isItalic); }));
    if (!uri)
        return TPdfError::NotFound;
    return CPdfWindowsFontLocator::Create(
        TPdfFontLocation{.uri = std::move(*uri), .weight = weight, .italic = isItalic}, result);
}

// A new font is drawn by glyph index until its program is written, so it must be drawn from the very file it was
// made of, which a style may have chosen over the one that the name alone would give.
void CPdfEnvironment::OnFontDescriptorCreated(CPdfSystemFontLocator& locator, const CPdfFontDescriptor& descriptor)
{
    // Without memory the font is drawn from what its description finds, as before.
    CPdfAsciiStringBuffer name;
    if (Failed(name.Set(descriptor.FontNameWithoutSubsetPrefix())) || name.IsEmpty())
        return;
    const std::lock_guard lock(m_createdFontsMutex);
    PdfIgnore(m_createdFonts.SetEx(std::move(name), PdfRetain(&locator)));
}

TPdfError CPdfEnvironment::LoadSystemCMap(std::string_view name, CPdfGenericCMap& cmap)
{
    // The name comes from a document.
    if (name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return TPdfError::NotFound;
    std::string path;
    PDF_TRY(PDF::Guarded([&] { path = GetCMapPath(name); }));

    static CParsedCMaps parsedCMaps;
    CParsedCMaps::TParsed parsed;
    PDF_TRY(parsedCMaps.Get({std::move(path), cmap.Kind()}, *this, parsed));
    PDF_TRY(cmap.Include(*parsed.cmap));
    return parsed.error;
}
