/*
 * Finds installed fonts and gives their file URIs. Fixed names go through Resolve, which tries
 * known paths from a table before it asks Fontconfig; families and single characters go to
 * Fontconfig at once. These answers, failures included, are kept for the life of the process under
 * a mutex, so a font installed later is not noticed. PdfListFacesByPostscriptName keeps nothing
 * and lists the fonts anew at each call.
 */
#include "api/platform/installed_fonts.h"

#include "api/platform/font_locator.h"
#include "core/late_library.h"

#include <cctype>
#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <map>
#include <mutex>
#include <tuple>
#include <unistd.h>

namespace {

// Tried in this order. Each ends in a slash because UriIfReadable joins the directory and the file
// as they are.
constexpr std::string_view kOriginalDirs[] = {"/usr/share/fonts/truetype/msttcorefonts/", "/usr/local/share/fonts/"};
constexpr std::string_view kStandInDir = "/usr/share/fonts/";

/// Starting Fontconfig takes longer than drawing a page, so it is asked only when the usual file is not there.
struct TStandIn {
    std::string_view fileName;  ///< Or the name of a standard font.
    // Relative to kStandInDir.
    std::string_view usualFile;
    // In Fontconfig's name syntax. One without a family, such as ":lang=ja", is judged by its
    // language in Satisfies.
    const char* pattern;
    // Holds for usualFile only; an original is opened at face 0, and Fontconfig reports an index
    // of its own.
    int faceIndex = 0;
};

// The two .ttc names share one collection and differ in the face: 0 goes with the Japanese
// pattern, 1 with the Korean.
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

/// The URW faces have the shapes and the metrics of the standard fonts, as other readers draw them.
constexpr TStandIn kStandardFaces[] = {
    {"Times-Roman", "opentype/urw-base35/NimbusRoman-Regular.otf", "Nimbus Roman"},
    {"Times-Italic", "opentype/urw-base35/NimbusRoman-Italic.otf", "Nimbus Roman:italic"},
    {"Times-Bold", "opentype/urw-base35/NimbusRoman-Bold.otf", "Nimbus Roman:bold"},
    {"Times-BoldItalic", "opentype/urw-base35/NimbusRoman-BoldItalic.otf", "Nimbus Roman:bold:italic"},
    {"Helvetica", "opentype/urw-base35/NimbusSans-Regular.otf", "Nimbus Sans"},
    {"Helvetica-Oblique", "opentype/urw-base35/NimbusSans-Italic.otf", "Nimbus Sans:italic"},
    {"Helvetica-Bold", "opentype/urw-base35/NimbusSans-Bold.otf", "Nimbus Sans:bold"},
    {"Helvetica-BoldOblique", "opentype/urw-base35/NimbusSans-BoldItalic.otf", "Nimbus Sans:bold:italic"},
    {"Courier", "opentype/urw-base35/NimbusMonoPS-Regular.otf", "Nimbus Mono PS"},
    {"Courier-Oblique", "opentype/urw-base35/NimbusMonoPS-Italic.otf", "Nimbus Mono PS:italic"},
    {"Courier-Bold", "opentype/urw-base35/NimbusMonoPS-Bold.otf", "Nimbus Mono PS:bold"},
    {"Courier-BoldOblique", "opentype/urw-base35/NimbusMonoPS-BoldItalic.otf", "Nimbus Mono PS:bold:italic"},
    {"Symbol", "opentype/urw-base35/StandardSymbolsPS.otf", "Standard Symbols PS"},
    {"ZapfDingbats", "opentype/urw-base35/D050000L.otf", "D050000L"},
};

/// Characters that the faces of new text lack, in their weight.
constexpr TStandIn kEastAsianFaces[] = {
    {"Regular", "opentype/noto/NotoSansCJK-Regular.ttc", ":lang=ja"},
    {"Bold", "opentype/noto/NotoSansCJK-Bold.ttc", ":lang=ja:bold"},
};

/// Most documents embed their fonts and most stand-ins lie where they usually do: Fontconfig is loaded when asked.
struct CFontconfig : CPdfLateLibrary {
    CFontconfig() : CPdfLateLibrary("libfontconfig.so.1") {}

    PDF_IMPORT(FcConfigSubstitute);
    PDF_IMPORT(FcDefaultSubstitute);
    PDF_IMPORT(FcFontList);
    PDF_IMPORT(FcFontMatch);
    PDF_IMPORT(FcFontSetDestroy);
    PDF_IMPORT(FcLangSetContains);
    PDF_IMPORT(FcNameParse);
    PDF_IMPORT(FcObjectSetBuild);
    PDF_IMPORT(FcObjectSetDestroy);
    PDF_IMPORT(FcPatternCreate);
    PDF_IMPORT(FcPatternDestroy);
    PDF_IMPORT(FcPatternDuplicate);
    PDF_IMPORT(FcPatternGetInteger);
    PDF_IMPORT(FcPatternGetLangSet);
    PDF_IMPORT(FcPatternGetString);
};

constexpr auto Fontconfig = PdfLateInstance<CFontconfig>;

using TPatternPtr =
    std::unique_ptr<FcPattern, decltype([](FcPattern* pattern) { Fontconfig().FcPatternDestroy(pattern); })>;
using TObjectSetPtr =
    std::unique_ptr<FcObjectSet, decltype([](FcObjectSet* objects) { Fontconfig().FcObjectSetDestroy(objects); })>;
using TFontSetPtr =
    std::unique_ptr<FcFontSet, decltype([](FcFontSet* fonts) { Fontconfig().FcFontSetDestroy(fonts); })>;

// The test is made once, when the name is looked up; a file that is there but cannot be read
// counts as missing, so the search goes on.
std::optional<std::string> UriIfReadable(std::string_view dir, std::string_view file, int faceIndex)
{
    const std::string path = std::string(dir).append(file);
    return access(path.c_str(), R_OK) == 0 ? std::optional(PdfFontFileUri(path, faceIndex)) : std::nullopt;
}

/// Fontconfig always offers some font; this tells whether it has the family or the language that was asked for. A
/// family written without its spaces, as in a font's PostScript name ("DejaVuSans"), is the same family.
bool Satisfies(const FcPattern& font, const FcPattern& wanted)
{
    // "DejaVu Sans" and "DejaVuSans" both become "dejavusans".
    const auto withoutSpaces = [](const FcChar8* text) {
        std::string letters;
        for (const char* c = reinterpret_cast<const char*>(text); *c; ++c) {
            if (*c != ' ')
                letters += char(std::tolower(static_cast<unsigned char>(*c)));
        }
        return letters;
    };
    FcChar8 *wantedFamily = nullptr, *family = nullptr;
    // A wanted family decides alone, and the language is looked at only when there is none. The
    // first family of each pattern is compared, so a font known by the wanted name only as a
    // further family is refused. The strings belong to their patterns and are not freed here.
    if (Fontconfig().FcPatternGetString(&wanted, FC_FAMILY, 0, &wantedFamily) == FcResultMatch)
        return Fontconfig().FcPatternGetString(&font, FC_FAMILY, 0, &family) == FcResultMatch &&
               withoutSpaces(family) == withoutSpaces(wantedFamily);
    FcLangSet *wantedLanguages = nullptr, *languages = nullptr;
    // The font must cover every wanted language. A pattern with neither family nor language
    // satisfies nothing.
    return Fontconfig().FcPatternGetLangSet(&wanted, FC_LANG, 0, &wantedLanguages) == FcResultMatch &&
           Fontconfig().FcPatternGetLangSet(&font, FC_LANG, 0, &languages) == FcResultMatch &&
           Fontconfig().FcLangSetContains(languages, wantedLanguages);
}

// Gives the best match for a pattern, or none when Fontconfig is absent, the pattern cannot be
// parsed or the match is merely a substitute.
std::optional<std::string> AskFontconfig(const char* description)
{
    if (!Fontconfig().IsLoaded())
        return std::nullopt;
    const TPatternPtr wanted(Fontconfig().FcNameParse(reinterpret_cast<const FcChar8*>(description)));
    // The substitution below adds fallback families to the pattern it is given. It works on a
    // copy, so that Satisfies can still compare the match with what was really asked for.
    const TPatternPtr query(wanted ? Fontconfig().FcPatternDuplicate(wanted.get()) : nullptr);
    if (!query || !Fontconfig().FcConfigSubstitute(nullptr, query.get(), FcMatchPattern))
        return std::nullopt;
    // FcFontMatch expects both substitutions to have been made, the configured one first and then
    // the defaults.
    Fontconfig().FcDefaultSubstitute(query.get());

    FcResult result = FcResultNoMatch;
    const TPatternPtr font(Fontconfig().FcFontMatch(nullptr, query.get(), &result));
    FcChar8* file = nullptr;
    // The order matters: Satisfies dereferences the font, so null is ruled out first. The file
    // name belongs to the font pattern, which lives until the URI has been built.
    if (!font || !Satisfies(*font, *wanted) ||
        Fontconfig().FcPatternGetString(font.get(), FC_FILE, 0, &file) != FcResultMatch)
        return std::nullopt;
    int faceIndex = 0;
    Fontconfig().FcPatternGetInteger(font.get(), FC_INDEX, 0, &faceIndex);
    return PdfFontFileUri(reinterpret_cast<const char*>(file), faceIndex);
}

/// `originalDirs` are where the font that the name asks for would lie, if it were installed.
std::optional<std::string> Search(const TStandIn& standIn, std::span<const std::string_view> originalDirs)
{
    // For "arial.ttf" this tries msttcorefonts/arial.ttf, then /usr/local/share/fonts/arial.ttf;
    // after the loop come LiberationSans-Regular.ttf under /usr/share/fonts/ and at last the
    // pattern "Liberation Sans".
    for (const std::string_view dir : originalDirs) {
        if (std::optional<std::string> uri = UriIfReadable(dir, standIn.fileName, 0))
            return uri;
    }
    const std::optional<std::string> uri = UriIfReadable(kStandInDir, standIn.usualFile, standIn.faceIndex);
    return uri ? uri : AskFontconfig(standIn.pattern);
}

// Looks a name up in one of the tables and searches for its font the first time. The match is
// exact, case included, and a name that is not in the table gives none without touching the cache.
std::optional<std::string> Resolve(std::span<const TStandIn> standIns, std::string_view name,
                                   std::span<const std::string_view> originalDirs)
{
    const auto standIn = std::ranges::find(standIns, name, &TStandIn::fileName);
    if (standIn == standIns.end())
        return std::nullopt;

    static std::mutex mutex;
    // Shared by all the tables. The key is the address of an entry, so equal names in two tables
    // stay apart, but entries must live as long as the process. The directories are not part of
    // the key: a table must be used with the same ones each time.
    static std::map<const TStandIn*, std::optional<std::string>> found;
    const std::lock_guard lock(mutex);
    // The search runs under the lock, so a second thread waits for the answer instead of starting
    // Fontconfig's work again. An empty answer is stored as well.
    if (!found.contains(&*standIn))
        found.emplace(&*standIn, Search(*standIn, originalDirs));
    return found[&*standIn];
}

}  // namespace

std::optional<std::string> PdfResolveFontFile(std::string_view fileName)
{
    return Resolve(kStandIns, fileName, kOriginalDirs);
}

std::optional<std::string> PdfResolveStandardFont(std::string_view standardName)
{
    // No directories for an original: the search starts with the URW file.
    return Resolve(kStandardFaces, standardName, {});
}

std::optional<std::string> PdfResolveEastAsianFace(bool isBold)
{
    // A missing bold face falls back to the regular one, since a character in the wrong weight is
    // better than none.
    if (isBold) {
        if (std::optional<std::string> uri = Resolve(kEastAsianFaces, "Bold", {}))
            return uri;
    }
    return Resolve(kEastAsianFaces, "Regular", {});
}

std::optional<std::string> PdfResolveFamily(std::string_view family, bool isBold, bool isItalic)
{
    // The family is the writer's text, and the characters that separate the parts of Fontconfig's names are escaped.
    std::string description;
    // Unescaped, "Foo-12" would mean the family Foo at 12 points. "Foo-Bar" in bold becomes
    // "Foo\-Bar:bold".
    for (const char character : family) {
        if (std::string_view("\\-:,").find(character) != std::string_view::npos)
            description += '\\';
        description += character;
    }
    description += isBold ? ":bold" : "";
    description += isItalic ? ":italic" : "";

    static std::mutex mutex;
    // The escaped description is the key, so a family literally called "Foo:bold", written
    // "Foo\:bold", does not share an entry with Foo in bold.
    static std::map<std::string, std::optional<std::string>> found;
    const std::lock_guard lock(mutex);
    const auto known = found.find(description);
    if (known != found.end())
        return known->second;
    return found.emplace(description, AskFontconfig(description.c_str())).first->second;
}

namespace {

// Lists the installed faces that have the character and picks one by a fixed order. FcFontList
// returns only fonts that match the pattern and substitutes nothing, so Satisfies is not needed
// here.
std::optional<std::string> ListFaceForCharacter(char32_t codePoint, bool isBold, bool isItalic)
{
    if (!Fontconfig().IsLoaded())
        return std::nullopt;
    // Large enough for eight hexadecimal digits: 9 characters, 8 digits, 13 characters and the
    // terminator make 31. The euro sign gives ":charset=20ac:outline=true".
    char description[32];
    std::snprintf(description, sizeof description, ":charset=%x:outline=true", unsigned(codePoint));
    const TPatternPtr wanted(Fontconfig().FcNameParse(reinterpret_cast<const FcChar8*>(description)));
    // Listed fonts carry only the properties named here; one that is read below but left out here
    // would never be found.
    const TObjectSetPtr objects(
        Fontconfig().FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_FONTFORMAT, nullptr));
    const TFontSetPtr fonts(wanted && objects ? Fontconfig().FcFontList(nullptr, wanted.get(), objects.get())
                                              : nullptr);
    if (!fonts)
        return std::nullopt;
    // The best is in the weight and slant, then the first by family and file, so that a run finds what another does.
    std::optional<std::tuple<bool, std::string, std::string, int>> best;
    for (int i = 0; i < fonts->nfont; ++i) {
        const FcPattern* const font = fonts->fonts[i];
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        FcChar8* format = nullptr;
        // These values stand when the font does not state the property.
        int faceIndex = 0;
        int weight = FC_WEIGHT_REGULAR;
        int slant = FC_SLANT_ROMAN;
        if (Fontconfig().FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            Fontconfig().FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch)
            continue;
        // Only programs that the document can embed; a named instance of a variable face is left to its file.
        const std::string_view kind = reinterpret_cast<const char*>(format);
        Fontconfig().FcPatternGetInteger(font, FC_INDEX, 0, &faceIndex);
        // The upper bits of the index number the named instance: 0x10000 is an instance of face 0
        // and is passed over.
        if ((kind != "TrueType" && kind != "CFF") || faceIndex > 0xFFFF)
            continue;
        Fontconfig().FcPatternGetString(font, FC_FAMILY, 0, &family);
        Fontconfig().FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        Fontconfig().FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        // Weight and slant are reduced to yes or no. A semi-bold face counts as not bold, and
        // oblique counts as italic. For bold upright text, a bold italic face and a regular one
        // are equally off, and the family name decides between them.
        const bool isOff = (weight >= FC_WEIGHT_BOLD) != isBold || (slant != FC_SLANT_ROMAN) != isItalic;
        // The strings are copied, as the originals belong to the font set. A face without a family
        // sorts as an empty name.
        auto candidate = std::tuple(isOff, family ? std::string(reinterpret_cast<const char*>(family)) : std::string(),
                                    std::string(reinterpret_cast<const char*>(file)), faceIndex);
        if (!best || candidate < *best)
            best = std::move(candidate);
    }
    return best ? std::optional(PdfFontFileUri(std::get<2>(*best), std::get<3>(*best))) : std::nullopt;
}

}  // namespace

std::optional<std::string> PdfResolveFaceForCharacter(char32_t codePoint, bool isBold, bool isItalic)
{
    static std::mutex mutex;
    // Weight and slant belong to the key, so one character may cause up to four listings.
    // Characters that no face has are kept too, which spares a full listing each time they recur.
    static std::map<std::tuple<char32_t, bool, bool>, std::optional<std::string>> found;
    const std::lock_guard lock(mutex);
    const auto key = std::tuple(codePoint, isBold, isItalic);
    const auto known = found.find(key);
    if (known != found.end())
        return known->second;
    return found.emplace(key, ListFaceForCharacter(codePoint, isBold, isItalic)).first->second;
}

std::map<std::string, std::string> PdfListFacesByPostscriptName()
{
    std::map<std::string, std::string> faces;
    if (!Fontconfig().IsLoaded())
        return faces;
    // An empty pattern asks for every font.
    const TPatternPtr all(Fontconfig().FcPatternCreate());
    const TObjectSetPtr objects(Fontconfig().FcObjectSetBuild(FC_FILE, FC_INDEX, FC_POSTSCRIPT_NAME, nullptr));
    const TFontSetPtr fonts(all && objects ? Fontconfig().FcFontList(nullptr, all.get(), objects.get()) : nullptr);
    if (!fonts)
        return faces;
    for (int i = 0; i < fonts->nfont; ++i) {
        const FcPattern* const font = fonts->fonts[i];
        FcChar8* file = nullptr;
        FcChar8* name = nullptr;
        int faceIndex = 0;
        // A face without a PostScript name, or with an empty one, has no key and is left out.
        if (Fontconfig().FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            Fontconfig().FcPatternGetString(font, FC_POSTSCRIPT_NAME, 0, &name) != FcResultMatch || !*name)
            continue;
        // The index stays 0 when the font states none.
        Fontconfig().FcPatternGetInteger(font, FC_INDEX, 0, &faceIndex);
        // The index of a named instance of a variable font lies in its upper bits; the file's face is the lower.
        faces[reinterpret_cast<const char*>(name)] =
            PdfFontFileUri(reinterpret_cast<const char*>(file), faceIndex & 0xFFFF);
    }
    return faces;
}
