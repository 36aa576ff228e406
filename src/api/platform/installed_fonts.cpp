#include "api/platform/installed_fonts.h"

#include "api/platform/font_locator.h"

#include <fontconfig/fontconfig.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace {

constexpr std::string_view kOriginalDirs[] = {"/usr/share/fonts/truetype/msttcorefonts/", "/usr/local/share/fonts/"};
constexpr std::string_view kStandInDir = "/usr/share/fonts/";

/// Starting Fontconfig takes longer than drawing a page, so it is asked only when the usual file is not there.
struct TStandIn {
    std::string_view fileName;
    std::string_view usualFile;
    const char* pattern;
    int faceIndex = 0;
};

constexpr TStandIn kStandIns[] = {
    {"arial.ttf", "truetype/liberation2/LiberationSans-Regular.ttf", "Liberation Sans"},
    {"ariali.ttf", "truetype/liberation2/LiberationSans-Italic.ttf", "Liberation Sans:italic"},
    {"arialbd.ttf", "truetype/liberation2/LiberationSans-Bold.ttf", "Liberation Sans:bold"},
    {"arialbi.ttf", "truetype/liberation2/LiberationSans-BoldItalic.ttf", "Liberation Sans:bold:italic"},
    {"times.ttf", "truetype/liberation2/LiberationSerif-Regular.ttf", "Liberation Serif"},
    {"timesi.ttf", "truetype/liberation2/LiberationSerif-Italic.ttf", "Liberation Serif:italic"},
    {"timesbd.ttf", "truetype/liberation2/LiberationSerif-Bold.ttf", "Liberation Serif:bold"},
    {"timesbi.ttf", "truetype/liberation2/LiberationSerif-BoldItalic.ttf", "Liberation Serif:bold:italic"},
    {"cour.ttf", "truetype/liberation2/LiberationMono-Regular.ttf", "Liberation Mono"},
    {"couri.ttf", "truetype/liberation2/LiberationMono-Italic.ttf", "Liberation Mono:italic"},
    {"courbd.ttf", "truetype/liberation2/LiberationMono-Bold.ttf", "Liberation Mono:bold"},
    {"courbi.ttf", "truetype/liberation2/LiberationMono-BoldItalic.ttf", "Liberation Mono:bold:italic"},
    {"seguisym.ttf", "truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans"},
    {"msmincho.ttc", "opentype/noto/NotoSansCJK-Regular.ttc", ":lang=ja"},
    {"gulim.ttc", "opentype/noto/NotoSansCJK-Regular.ttc", ":lang=ko", 1},
};

using TPatternPtr = std::unique_ptr<FcPattern, decltype([](FcPattern* pattern) { FcPatternDestroy(pattern); })>;

std::optional<std::string> UriIfReadable(std::string_view dir, std::string_view file, int faceIndex)
{
    const std::string path = std::string(dir).append(file);
    return access(path.c_str(), R_OK) == 0 ? std::optional(PdfFontFileUri(path, faceIndex)) : std::nullopt;
}

/// Fontconfig always offers some font; this tells whether it has the family or the language that was asked for.
bool Satisfies(const FcPattern& font, const FcPattern& wanted)
{
    FcChar8 *wantedFamily = nullptr, *family = nullptr;
    if (FcPatternGetString(&wanted, FC_FAMILY, 0, &wantedFamily) == FcResultMatch)
        return FcPatternGetString(&font, FC_FAMILY, 0, &family) == FcResultMatch && FcStrCmp(family, wantedFamily) == 0;
    FcLangSet *wantedLanguages = nullptr, *languages = nullptr;
    return FcPatternGetLangSet(&wanted, FC_LANG, 0, &wantedLanguages) == FcResultMatch &&
           FcPatternGetLangSet(&font, FC_LANG, 0, &languages) == FcResultMatch &&
           FcLangSetContains(languages, wantedLanguages);
}

std::optional<std::string> AskFontconfig(const char* description)
{
    const TPatternPtr wanted(FcNameParse(reinterpret_cast<const FcChar8*>(description)));
    const TPatternPtr query(wanted ? FcPatternDuplicate(wanted.get()) : nullptr);
    if (!query || !FcConfigSubstitute(nullptr, query.get(), FcMatchPattern))
        return std::nullopt;
    FcDefaultSubstitute(query.get());

    FcResult result = FcResultNoMatch;
    const TPatternPtr font(FcFontMatch(nullptr, query.get(), &result));
    FcChar8* file = nullptr;
    if (!font || !Satisfies(*font, *wanted) || FcPatternGetString(font.get(), FC_FILE, 0, &file) != FcResultMatch)
        return std::nullopt;
    int faceIndex = 0;
    FcPatternGetInteger(font.get(), FC_INDEX, 0, &faceIndex);
    return PdfFontFileUri(reinterpret_cast<const char*>(file), faceIndex);
}

std::optional<std::string> Search(const TStandIn& standIn)
{
    for (const std::string_view dir : kOriginalDirs) {
        if (std::optional<std::string> uri = UriIfReadable(dir, standIn.fileName, 0))
            return uri;
    }
    const std::optional<std::string> uri = UriIfReadable(kStandInDir, standIn.usualFile, standIn.faceIndex);
    return uri ? uri : AskFontconfig(standIn.pattern);
}

}  // namespace

std::optional<std::string> PdfResolveFontFile(std::string_view fileName)
{
    const TStandIn* standIn = std::ranges::find(kStandIns, fileName, &TStandIn::fileName);
    if (standIn == std::end(kStandIns))
        return std::nullopt;

    static std::mutex mutex;
    static std::map<const TStandIn*, std::optional<std::string>> found;
    const std::lock_guard lock(mutex);
    if (!found.contains(standIn))
        found.emplace(standIn, Search(*standIn));
    return found[standIn];
}
