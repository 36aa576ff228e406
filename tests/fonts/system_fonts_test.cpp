/*
 * Checks how a font that a PDF names but does not embed is matched to a font file on the system.
 * Three tests go by name, flags, character collection and fallback level, where a higher level is
 * the next place to look; the last reads file URIs directly. Apart from the table of default
 * paths, a result is opened as a face and told by its family name, so the Nimbus, Liberation and
 * Noto CJK fonts must be installed.
 */
#include "api/platform/application_environment.h"
#include "fonts/font_descriptor.h"
#include "fonts/freetype/shared_face.h"
#include "support/check.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "test_fonts.h"

namespace {

/// The family of the face that the locator opens, or "none".
std::string FamilyOf(const CPdfSystemFontLocator& locator)
{
    const auto face = PdfMake<CPdfSharedFace>(*PdfMake<CPdfScaledGlyphCache>());
    // A file that cannot be opened gives a plain word instead of a test failure, so a table can
    // list refusals beside families.
    return Succeeded(face->Open(locator)) ? face->FamilyName() : "none";
}

TEST(SystemFonts, AreChosenByNameAndThenByFlags)
{
    // The flags are those of a PDF FontDescriptor: 1 fixed pitch, 2 serif, 4 symbolic, 64 italic.
    // A known name outranks them, so Arial,Bold with the serif flag stays arialbd.ttf. An unknown
    // name goes by flags and weight: serif, italic and 401 give timesbi.ttf. At level 1 the
    // collection decides, and at level 2 no file is left.
    const struct {
        std::string_view name;
        std::optional<std::string_view> collection;
        int32_t flags, weight;
        size_t level;
        std::optional<std::string_view> file;
    } cases[] = {
        {"Times-Roman", {}, 0, 400, 0, "times.ttf"},       {"Courier-BoldOblique", {}, 0, 400, 0, "courbi.ttf"},
        {"Arial,Bold", {}, 2, 400, 0, "arialbd.ttf"},      {"Other", {}, 1 | 2, 400, 0, "cour.ttf"},
        {"Other", {}, 2 | 64, 401, 0, "timesbi.ttf"},      {"ZapfDingbats", {}, 4, 400, 0, "seguisym.ttf"},
        {"Other", {}, 0, 400, 1, "seguisym.ttf"},          {"Other", "Adobe-Korea1", 0, 400, 1, "gulim.ttc"},
        {"Other", "Adobe-GB1", 0, 400, 1, "msmincho.ttc"}, {"Other", {}, 0, 400, 2, {}},
    };
    for (const auto& [name, collection, flags, weight, level, file] : cases)
        EXPECT_EQ(CPdfEnvironment::DefaultFontPath(name, collection, flags, weight, level), file) << name;

    CPdfAutoReleasePtr<CPdfSystemFontLocator> locator;
    ASSERT_OK(TestEnvironment().FindSystemFont({}, "Adobe-Korea1", 1, nullptr, locator));
    EXPECT_EQ(FamilyOf(*locator), "Noto Sans CJK KR");
    // Text without a collection, such as new text, finds its East Asian characters at the level after DejaVu Sans.
    ASSERT_OK(TestEnvironment().FindSystemFont({}, {}, 2, nullptr, locator));
    EXPECT_EQ(FamilyOf(*locator), "Noto Sans CJK JP");
    // With a collection named, the search ends one level sooner: level 2 finds nothing here, while
    // without a collection it still gave a face.
    EXPECT_EQ(TestEnvironment().FindSystemFont({}, "Adobe-Korea1", 2, nullptr, locator), TPdfError::NotFound);
    EXPECT_EQ(TestEnvironment().FindSystemFont({}, {}, 3, nullptr, locator), TPdfError::NotFound);
}

TEST(SystemFonts, StandardNamesGetTheUrwFacesAndWindowsNamesTheirOwnMetrics)
{
    using EFlags = CPdfFontDescriptor::EFlags;
    // A subset prefix such as ABCDEF+ does not hide a standard name, and HelveticaNeue does not
    // pass for Helvetica although it starts with it.
    const struct {
        std::string_view name;
        EFlags flags;
        std::string_view family;
        bool isBold;
    } cases[] = {
        {"Helvetica", EFlags::None, "Nimbus Sans", false},
        {"Helvetica-BoldOblique", EFlags::None, "Nimbus Sans", true},
        {"Times-Roman", EFlags::None, "Nimbus Roman", false},
        {"Times,Bold", EFlags::Serif, "Nimbus Roman", true},
        {"ABCDEF+Courier-Bold", EFlags::FixedPitch, "Nimbus Mono PS", true},
        {"Symbol", EFlags::Symbolic, "Standard Symbols PS", false},
        {"ZapfDingbats", EFlags::Symbolic, "D050000L", false},
        {"Arial,Bold", EFlags::None, "Liberation Sans", true},
        {"TimesNewRoman", EFlags::Serif, "Liberation Serif", false},
        {"TimesNewRomanPS-BoldMT", EFlags::Serif, "Liberation Serif", true},
        {"CourierNew,Italic", EFlags::FixedPitch, "Liberation Mono", false},
        {"HelveticaNeue", EFlags::None, "Liberation Sans", false},
    };
    for (const auto& [name, flags, family, isBold] : cases) {
        CPdfFontDescriptor descriptor;
        ASSERT_OK(descriptor.SetFontName(name));
        descriptor.SetFlags(flags);
        CPdfAutoReleasePtr<CPdfSystemFontLocator> locator;
        ASSERT_OK(TestEnvironment().FindSystemFont(descriptor, {}, 0, nullptr, locator));
        const auto face = PdfMake<CPdfSharedFace>(*PdfMake<CPdfScaledGlyphCache>());
        ASSERT_OK(face->Open(*locator));
        EXPECT_EQ(face->FamilyName(), family) << name;
        EXPECT_EQ(face->IsBold(), isBold) << name;
    }
}

TEST(SystemFonts, AnswerTheFileOfANewFontForItsName)
{
    CPdfEnvironmentOwner owner;
    CPdfEnvironment environment(owner, {.singleThreaded = true});
    const auto find = [&](std::string_view name, size_t level) {
        CPdfFontDescriptor descriptor;
        REQUIRE_OK(descriptor.SetFontName(name));
        CPdfAutoReleasePtr<CPdfSystemFontLocator> locator;
        REQUIRE_OK(environment.FindSystemFont(descriptor, {}, level, nullptr, locator));
        return FamilyOf(*locator);
    };
    // Taken before the font is registered, this shows where the bare name leads without it.
    ASSERT_EQ(find("Chosen-Bold", 0), "Liberation Sans");

    CPdfFontDescriptor created;
    ASSERT_OK(created.SetFontName("Chosen-Bold"));
    environment.OnFontDescriptorCreated(*PdfMake<CPdfWindowsFontLocator>(PdfFontFileUri(kOpenTypeFile)), created);
    // The registered file is a regular face under a bold name, so the match goes by the name and
    // not by the style.
    EXPECT_EQ(find("Chosen-Bold", 0), "Nimbus Roman");
    EXPECT_EQ(find("ABCDEF+Chosen-Bold", 0), "Nimbus Roman") << "a subset of it";
    EXPECT_EQ(find("Chosen", 0), "Liberation Sans");
    EXPECT_NE(find("Chosen-Bold", 1), "Nimbus Roman") << "the characters it lacks come from elsewhere";
}

TEST(SystemFonts, AreLocatedByFileUris)
{
    const CTempDir dir;
    const std::string collection = "file:///usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    // A # inside a file name has to be escaped, since a bare one starts the face index: #2 picks
    // the SC face of the collection. An index that is no plain number, as in #2x, falls back to
    // the JP face. An encoded null byte and a scheme other than file open nothing.
    const std::pair<std::string, std::string> cases[] = {
        {PdfFontFileUri(dir.Write("100% a#1 é.otf", ReadFile(kOpenTypeFile))), "Nimbus Roman"},
        {collection + "#2", "Noto Sans CJK SC"},
        {collection + "#2x", "Noto Sans CJK JP"},
        {collection + "%00.otf", "none"},
        {"http://example.com" + kOpenTypeFile, "none"},
    };
    for (const auto& [uri, family] : cases)
        EXPECT_EQ(FamilyOf(CPdfWindowsFontLocator(uri)), family) << uri;
}

}  // namespace
