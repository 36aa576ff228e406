/*
 * Checks how a rich text style reads CSS and writes it back, which values it refuses, how it
 * merges and scales, and how a cache shares equal styles. Comparisons of text go through Parsed
 * and Css, so they exercise the reader and the writer together. Where the text cannot show a
 * property or its unit, the getters are asked instead. Each test makes its own styles, so nothing
 * passes from one to the next.
 */
#include "richtext/shared_style.h"
#include "support/check.h"

namespace {

using Unit = CPdfRichTextStyle::Unit;
using length_t = CPdfRichTextStyle::length_t;

CPdfRichTextStyle Parsed(std::string_view css)
{
    CPdfRichTextStyle style;
    REQUIRE_OK(style.Parse(css));
    return style;
}

std::string Css(const CPdfRichTextStyle& style)
{
    CPdfAsciiStringBuffer css;
    REQUIRE_OK(style.Serialize(css));
    return std::string(css.View());
}

TEST(Css, ReadsWhatItKnowsAndWritesItInOrder)
{
    // The pairs also show what a bad value can do: it drops its property, even one that an earlier
    // declaration set, and reading goes on after the semicolon. So "font-stretch: Condensed;
    // font-stretch: 3pt" gives nothing, while "foo; color: #00ff00" keeps the colour. A fractional
    // colour component is cut, 128.9 becoming 128 or 80 in hex, and a huge weight stops at
    // 2147483647.
    const struct {
        std::string read, written;
    } cases[] = {
        {"COLOR:#FF0000", "color: #ff0000;"},
        {"color: RGB(1,2,3)", ""},
        {"color: rgb( 255 , 0 ,128.9 )", "color: #ff0080;"},
        {"color: rgb(256,0,0)", ""},
        {"color: #f00", ""},
        {"font-weight: bolder; font-weight: 0", ""},
        {"font-weight: 550", "font-weight:550;"},
        {"font-weight: 99999999999999", "font-weight:2147483647;"},
        {"font-size: " + std::string(400, '9') + "pt", ""},
        {"font-stretch: Condensed; font-stretch: 3pt", ""},
        {"font-stretch: semi-condensed", "font-stretch: 87.500000%;"},
        {"font-stretch: 300%", "font-stretch: 300%;"},
        {"font: bold italic 12pt/14pt Arial, 'Times New Roman'",
         R"(font-family:Arial,"Times New Roman";font-weight:bold;font-style:italic;line-height: 14pt;font-size: 12pt;)"},
        {"font: normal 12pt Arial", ""},
        {"font: 12 Arial", ""},
        {"font-family: Times  New   Roman ; font-family: 'a' , b", R"(font-family:"Times New Roman",a,b;)"},
        {"font-size: 12px; color: #00ff00", "color: #00ff00;"},
        {"foo; color: #00ff00", ""},
        {R"(font-family: \41 rial)", "font-family:Arial;"},
        {R"(font-family: \0 \d800 \110000\1f600)", "font-family:\"\uFFFD\uFFFD\uFFFD\U0001F600\";"},
        {"font-family: 'a\\\r\nb\\a \"\\\\', '1', ''", R"(font-family:"ab\a \"\\","1","";)"},
        {"font-family: a, 'open; color: #000001", "font-family:a;color: #000001;"},
        {"text-align:CENTER;font-size:12PT;color:#00ff00;font-weight:normal",
         "font-weight:normal;color: #00ff00;font-size: 12pt;text-align:center;"},
        {"line-height:1.5;letter-spacing:-0.25pt;word-spacing:2pt;font-style:normal",
         "font-style:normal;line-height: 1.500000;letter-spacing: -0.250000pt;word-spacing: 2pt;"},
        {"margin-top: 5pt;xfa-font-horizontal-scale:50.000000%;font-size: 2em;text-align:middle", ""},
    };
    for (const auto& [read, written] : cases) {
        EXPECT_EQ(Css(Parsed(read)), written) << read;
        // The written form must be a fixed point: "font-stretch: 87.500000%;", read and written
        // once more, gives the same text. Otherwise a style could drift with every round trip.
        EXPECT_EQ(Css(Parsed(written)), written);
    }
}

TEST(Css, WritesMarginsAndRefusesUnitsWithoutAName)
{
    CPdfRichTextStyle style;
    style.SetMarginLeft(1.5, Unit::Em);
    style.SetMarginTop(5, Unit::Pt);
    ASSERT_OK(style.SetXfaFontHorizontalScale(50, Unit::Percent));
    ASSERT_OK(style.SetVerticalAlign(3, Unit::Pt));
    // The vertical alignment set above does not appear in the text. The order is the writer's own,
    // not that of the calls: the left margin was set first and comes last.
    EXPECT_EQ(Css(style), "xfa-font-horizontal-scale:50.000000%;margin-top: 5pt;margin-left: 1.500000em;");
    EXPECT_EQ(style.GetMarginRight(), length_t(0, Unit::Pt));

    // Without TOwnProperties::Keep, Set replaces the whole style, so the margins and the scale set
    // above are gone. Parse, two lines further, adds to what the style already holds, and the
    // colour stays.
    ASSERT_OK(style.Set(Parsed("color:#000001")));
    EXPECT_EQ(Css(style), "color: #000001;");
    ASSERT_OK(style.Parse(u"font-size:1pc"));
    CPdfAsciiStringBuffer css;
    // Parse accepts a pica, but Serialize has no text for it. It fails midway, after the colour
    // was written, so the buffer holds a partial text and only the result tells that it is
    // incomplete.
    EXPECT_EQ(style.Serialize(css), TPdfError::NotImplemented);
    EXPECT_EQ(css.View(), "color: #000001;");
}

TEST(RichTextStyle, ChecksValuesAndAnswersDefaults)
{
    CPdfRichTextStyle style;
    EXPECT_EQ(style.SetFontWeight(901), TPdfError::Unexpected);
    EXPECT_EQ(style.SetFontStretch(49.9, Unit::Percent), TPdfError::InvalidArgument);
    EXPECT_EQ(style.SetFontStretch(100, Unit::Pt), TPdfError::Unsupported);
    EXPECT_EQ(style.SetFontSize(12, Unit::None), TPdfError::InvalidArgument);
    // Parse lets a weight of 1000 through and Set refuses it, so the range is enforced on the way
    // into another style. The flags checked next prove that no refused value leaves a trace.
    EXPECT_EQ(style.Set(Parsed("font-weight:1000")), TPdfError::Unexpected);
    EXPECT_EQ(style.Flags(), CPdfRichTextStyle::TFlags::None);

    double value = 0;
    EXPECT_EQ(style.CalcFontSize(Unit::Pt, value), TPdfError::Unexpected);
    // An unset line height is the bare factor 1.2. With no font size to multiply it by, it can be
    // answered without a unit but not in points.
    EXPECT_EQ(style.CalcLineHeight(Unit::Pt, value), TPdfError::NotImplemented);
    EXPECT_OK(style.CalcLineHeight(Unit::None, value));
    EXPECT_EQ(value, 1.2);
    EXPECT_OK(style.CalcFontStretch(Unit::Percent, value));
    EXPECT_EQ(value, 100);
}

TEST(RichTextStyle, InheritsWhatItLacksAndOverridesWhatItIsGiven)
{
    CPdfRichTextStyle base = Parsed("font: bold 20pt A, B; color: #000001");
    base.SetMarginTop(5, Unit::Pt);
    CPdfRichTextStyle style = Parsed("font-size: 12pt");
    ASSERT_OK(style.Merge(base));
    // The style's own 12pt wins over the 20pt of the base, and the rest is filled in. The base's
    // top margin is not inherited, or the text would show it.
    EXPECT_EQ(Css(style), "font-family:A,B;font-weight:bold;color: #000001;font-size: 12pt;");
    ASSERT_OK(style.Set(Parsed("font-weight: normal"), CPdfRichTextStyle::TOwnProperties::Keep));
    EXPECT_EQ(Css(style), "font-family:A,B;font-weight:normal;color: #000001;font-size: 12pt;");
    // A relative size is not resolved against the base: 120% of 20pt does not become 24pt, the
    // merge fails instead.
    EXPECT_EQ(Parsed("font-size: 120%").Merge(base), TPdfError::NotImplemented);
}

TEST(RichTextStyle, ScalesOnlyAbsoluteLengths)
{
    CPdfRichTextStyle style = Parsed("font-size: 1in; line-height: 1.2; letter-spacing: 1pc");
    style.SetMarginTop(5, Unit::Pt);
    style.SetMarginLeft(5, Unit::Percent);
    ASSERT_OK(style.SetVerticalAlign(50, Unit::Percent));
    // The style is passed to its own Scale, so source and result may be the same object. One inch
    // is 72pt and doubles to 144pt, while the pica spacing keeps its unit and becomes 2pc.
    ASSERT_OK(style.Scale(2, style));
    EXPECT_EQ(style.GetFontSize(), length_t(144, Unit::Pt));
    EXPECT_EQ(style.GetLineHeight(), length_t(1.2, Unit::None));
    EXPECT_EQ(style.GetLetterSpacing(), length_t(2, Unit::Pc));
    EXPECT_EQ(style.GetMarginTop(), length_t(10, Unit::Pt));
    EXPECT_EQ(style.GetMarginLeft(), length_t(5, Unit::Percent));
    EXPECT_EQ(style.GetVerticalAlign(), length_t(50, Unit::Percent));

    ASSERT_OK(style.SetVerticalAlign(1, Unit::Pc));
    ASSERT_OK(style.Scale(2, style));
    // Unlike the letter spacing, the vertical alignment comes back in points: 1pc is 12pt, doubled
    // to 24pt.
    EXPECT_EQ(style.GetVerticalAlign(), length_t(24, Unit::Pt));
    EXPECT_EQ(style.Scale(-1, style), TPdfError::InvalidArgument);
    EXPECT_EQ(Parsed("font-size: 120%").Scale(2, style), TPdfError::NotFound);
}

}  // namespace

TEST(RichTextStyle, EqualStylesShareOneCopy)
{
    // Styles are equal by what they hold: a property that was removed counts as never set.
    const struct {
        std::string_view a, b;
        bool isEqual;
    } cases[] = {
        {"font-size:10pt;color:#000000", "color:#000000;font-size:10pt", true},
        {"font-size:10pt", "font-size:10pt;color:#000000", false},
        {"font-size:10pt", "font-size:10px", false},
        {"font-family:a,b", "font-family:b,a", false},
        {"font-weight:bold", "font-style:italic", false},
        {"", "", true},
    };
    for (const auto& [a, b, isEqual] : cases)
        EXPECT_EQ(Parsed(a) == Parsed(b), isEqual) << a << " | " << b;
    CPdfRichTextStyle left;
    CPdfRichTextStyle right;
    // Equal lengths under different properties must not compare equal.
    left.SetMarginLeft(2, Unit::Pt);
    right.SetMarginRight(2, Unit::Pt);
    EXPECT_FALSE(left == right);
    CPdfRichTextStyle removed = Parsed("font-size:10pt;color:#123456");
    removed.Remove(CPdfRichTextStyle::TFlags::Color);
    EXPECT_TRUE(removed == Parsed("font-size:10pt"));

    CPdfRichTextStyleCache cache;
    CPdfSharedRichTextStylePtr first, again, other;
    ASSERT_OK(cache.Share(Parsed("font-size:10pt"), first));
    ASSERT_OK(cache.Share(Parsed("font-size:12pt"), other));
    // The style whose colour was removed must find the entry made for plain 10pt, so the cache has
    // to look up by the same equality and ignore what is left of a removed value.
    ASSERT_OK(cache.Share(removed, again));
    EXPECT_EQ(first.Ptr(), again.Ptr());
    EXPECT_NE(first.Ptr(), other.Ptr());
    EXPECT_EQ(other->GetFontSize()->value, 12);
}
