/*
 * Checks a rich text style as the API hands it out: what it answers for properties that were not
 * set, what it refuses, and what it copies or inherits from another style. It then follows an
 * engine style through the application environment to a font, first to see which family the host's
 * GetFont is told, then to see which installed face comes back. The faces expected there depend on
 * the fonts installed on the machine that runs the test.
 */
#include "api/platform/application_environment.h"
#include "application.h"
#include "fonts/font_descriptor.h"
#include "fonts/system_font_locator.h"
#include "richtext/style.h"

using PDF::ErrorCode;
using PDF::RichTextStyle;

TEST(RichTextStyle, AnswersTheUsualValueOfWhatItLacks)
{
    const auto style = std::make_shared<RichTextStyle>();
    // The getters below answer defaults, so Contains is what tells an absent property from one set
    // to the same value.
    EXPECT_FALSE(style->ContainsFontWeight() || style->ContainsFontStretch() || style->ContainsLineHeight() ||
                 style->ContainsColor() || style->ContainsMarginLeft() || style->ContainsFontSize());
    EXPECT_EQ(style->FontFamily(), std::nullopt);
    EXPECT_EQ(style->FontWeight(), 400);
    EXPECT_EQ(style->FontStretch(), 100);
    EXPECT_EQ(style->XfaFontHorizontalScale(), 100);
    EXPECT_EQ(style->LineHeight(), 1.2);
    EXPECT_EQ(style->Color(), PDF::Rgb());
    EXPECT_EQ(style->MarginLeft(), 0);
    EXPECT_EQ(style->FontSize(), 0);

    // A refused value leaves the property absent.
    const std::pair<std::function<void()>, ErrorCode> refusals[] = {
        {[&] { style->SetFontWeight(950); }, ErrorCode::InvalidArgument},
        {[&] { style->SetFontStretch(201); }, ErrorCode::InvalidArgument},
        {[&] { style->SetFontSize(-1); }, ErrorCode::InvalidArgument},
        {[&] { style->SetXfaFontHorizontalScale(-1); }, ErrorCode::InvalidArgument},
        {[&] { style->SetTextAlign(PDF::TextAlign(7)); }, ErrorCode::InvalidArgument},
        {[&] { style->SetFontSize(INFINITY); }, ErrorCode::InvalidArgument},
        {[&] { style->SetFontSize(NAN); }, ErrorCode::InvalidArgument},
        {[&] { style->SetFontSize(1e308); }, ErrorCode::InvalidArgument},
        {[&] { style->SetLetterSpacing(NAN); }, ErrorCode::InvalidArgument},
        {[&] { style->SetVerticalAlign(-INFINITY); }, ErrorCode::InvalidArgument},
        {[&] { style->SetLineHeight(INFINITY); }, ErrorCode::InvalidArgument},
        {[&] { style->SetMarginTop(NAN); }, ErrorCode::InvalidArgument},
    };
    // All setters run on the one style, so a value that slipped through would show in the checks
    // after the loop.
    for (const auto& [set, code] : refusals)
        EXPECT_THAT(set, FailsWith(code));
    EXPECT_FALSE(style->ContainsFontWeight() || style->ContainsFontStretch() || style->ContainsFontSize() ||
                 style->ContainsTextAlign() || style->ContainsLetterSpacing() || style->ContainsVerticalAlign() ||
                 style->ContainsLineHeight() || style->ContainsMarginTop());
    // The upper limit lies at 32767 or above, yet below the finite 1e308 refused earlier.
    style->SetFontSize(32767);
    EXPECT_EQ(style->FontSize(), 32767);
}

TEST(RichTextStyle, CopiesAndInheritsWhatItHolds)
{
    const auto base = std::make_shared<RichTextStyle>();
    base->SetFontFamily(u"Liberation Serif");
    base->SetFontSize(14);
    base->SetColor(PDF::Rgb(0x336699));
    base->SetMarginTop(6);
    base->SetFontStyle(PDF::FontStyle::Italic);

    const auto copy = std::make_shared<RichTextStyle>(base);
    EXPECT_EQ(copy->FontFamily(), u"Liberation Serif");
    EXPECT_EQ(copy->MarginTop(), 6);
    // A null source gives an empty style rather than an error.
    EXPECT_EQ(std::make_shared<RichTextStyle>(nullptr)->ContainsFontSize(), false);

    const auto own = std::make_shared<RichTextStyle>();
    own->SetFontSize(9);
    // Setting nullopt leaves the family open to inheritance: the merge below fills it from the
    // base, while the size of 9 set here wins over the base's 14.
    own->SetFontFamily(std::nullopt);
    own->MergeWith(base);
    EXPECT_EQ(own->FontSize(), 9);
    EXPECT_EQ(own->FontFamily(), u"Liberation Serif");
    EXPECT_EQ(own->Color(), PDF::Rgb(0x33, 0x66, 0x99));
    EXPECT_EQ(own->FontStyle(), PDF::FontStyle::Italic);
    EXPECT_FALSE(own->ContainsMarginTop()) << "margins belong to their paragraph";

    // An em from a document's rich text is no size in points.
    CPdfRichTextStyle relative;
    // The engine's style takes a unit, which the API's setters above do not, so an em has to be
    // set here and then wrapped.
    ASSERT_EQ(relative.SetFontSize(2, CPdfRichTextStyle::Unit::Em), TPdfError::None);
    relative.SetLetterSpacing(1, CPdfRichTextStyle::Unit::Em);
    const RichTextStyle read(relative);
    EXPECT_TRUE(read.ContainsFontSize());
    EXPECT_EQ(read.FontSize(), 0);
    // The two relative values are treated differently: the font size is present but reads as 0,
    // while reading the letter spacing throws.
    EXPECT_THAT([&] { read.LetterSpacing(); }, FailsWith(ErrorCode::NotImplemented));
}

TEST(RichTextStyle, ReachesTheApplicationThatChoosesAFontForNewText)
{
    // Records the family that reaches the host and leaves the choice of font to the base class, so
    // the search still ends with a real font.
    struct CStyleHost : CTestHost {
        std::optional<PDF::Uri> GetFont(const PDF::FontDescriptor& descriptor,
                                        const std::optional<std::u16string>& collection, int32_t level,
                                        const std::shared_ptr<const RichTextStyle>& style, int32_t& width, bool& italic,
                                        double& stretch) override
        {
            // Two markers keep a style without a family apart from no style at all.
            families.push_back(style ? style->FontFamily().value_or(u"(none)") : u"(no style)");
            return CTestHost::GetFont(descriptor, collection, level, style, width, italic, stretch);
        }
        std::vector<std::u16string> families;
    };
    const auto host = std::make_shared<CStyleHost>();
    CPdfRichTextStyle style;
    ASSERT_EQ(style.SetFontFamily("Liberation Mono"), TPdfError::None);
    CPdfFontDescriptor descriptor;
    CPdfAutoReleasePtr<CPdfSystemFontLocator> locator;
    // The typed list is needed because a style's address and nullptr have no common type to
    // deduce. The null style must arrive at the host as null, not as an empty style.
    for (const CPdfRichTextStyle* asked : std::initializer_list<const CPdfRichTextStyle*>{&style, nullptr})
        ASSERT_EQ(host->PdfEnvironment().FindSystemFont(descriptor, {}, 0, asked, locator), TPdfError::None);
    EXPECT_THAT(host->families, testing::ElementsAre(u"Liberation Mono", u"(no style)"));
}

TEST(RichTextStyle, ChoosesTheInstalledFaceOfItsFamilyWeightAndSlant)
{
    // Families as a font's PostScript name writes them, without their spaces, choose the same faces.
    const auto host = std::make_shared<CTestHost>();
    const struct {
        const char* family;
        int32_t weight;
        bool isItalic;
        // A higher level asks for a fallback face: Helvetica at weight 400 gives NimbusSans at
        // level 0, DejaVuSans at level 1 and NotoSansCJK at level 2, where weight 700 still
        // selects the bold face.
        size_t level;
        std::string_view file;
    } cases[] = {
        {"Helvetica", 700, false, 0, "NimbusSans-Bold"},          {"Helvetica", 400, true, 0, "NimbusSans-Italic"},
        {"Courier", 400, false, 0, "NimbusMonoPS-Regular"},       {"Times", 700, true, 0, "NimbusRoman-BoldItalic"},
        {"Times-Roman", 400, false, 0, "NimbusRoman-Regular"},    {"sans-serif", 700, false, 0, "LiberationSans-Bold"},
        {"DejaVu Serif", 400, true, 0, "DejaVuSerif-Italic"},     {"Arial", 400, false, 0, "LiberationSans-Regular"},
        {"No Such Family", 700, false, 0, "LiberationSans-Bold"}, {"Helvetica", 400, false, 1, "DejaVuSans"},
        {"Helvetica", 400, false, 2, "NotoSansCJK-Regular"},      {"Helvetica", 700, false, 2, "NotoSansCJK-Bold"},
        {"DejaVuSans", 700, false, 0, "DejaVuSans-Bold"},         {"DejaVuSerif", 400, true, 0, "DejaVuSerif-Italic"},
    };
    for (const auto& [family, weight, isItalic, level, file] : cases) {
        CPdfRichTextStyle style;
        ASSERT_EQ(style.SetFontFamily(family), TPdfError::None);
        ASSERT_EQ(style.SetFontWeight(weight), TPdfError::None);
        style.SetFontStyle(isItalic);
        CPdfAutoReleasePtr<CPdfSystemFontLocator> locator;
        // The descriptor is left empty, so family, weight and slant can come from the style alone.
        ASSERT_EQ(host->PdfEnvironment().FindSystemFont(CPdfFontDescriptor(), {}, level, &style, locator),
                  TPdfError::None)
            << family;
        CPdfAsciiStringBuffer uri;
        ASSERT_EQ(locator->GetFontIdentifier(uri), TPdfError::None);
        // The added dot ends the face name where the file's extension begins: without it,
        // "DejaVuSans" would also match "DejaVuSans-Bold".
        EXPECT_THAT(std::string(uri.View()), testing::HasSubstr(std::string(file) + ".")) << family << " " << level;
    }
}
