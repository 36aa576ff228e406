/*
 * Runs short pieces of content through the executor and checks the error they end with, the
 * graphics state they leave or the calls they cause. Most tests are tables that give each case a
 * fresh runner, so that no state passes from one case to the next. Marked content is followed by a
 * log that stands in as text loader and collector at once and writes each report down as a word,
 * which lets one string comparison check the order of the calls.
 */
#include "content/marked_content_collector.h"
#include "content_runner.h"
#include "raster/text_loader.h"

using enum TPdfError;

namespace {

/// Writes down what the executor reports for text extraction.
class CReportLog final : public IPdfTextLoader, public IPdfMarkedContentCollector {
public:
    std::string log;

private:
    // Reports success in every case, so that logging does not change how the content runs.
    TPdfError Note(const std::string& entry)
    {
        log += entry + " ";
        return None;
    }

    TPdfError BeginTextShow(const CPdfMatrix&, const CPdfGraphicsState&, double, double, uint32_t) override
    {
        return None;
    }
    TPdfError AddChar(char16_t, uint16_t, double) override { return None; }
    IPdfGraphicsCollector* GraphicsCollector() override { return nullptr; }
    // Answering itself is what brings the marked content into the same log as the calls for
    // XObjects.
    IPdfMarkedContentCollector* MarkedContentCollector() override { return this; }
    TPdfError PushXObject(CPdfObjectIdentifier) override { return Note("("); }
    void PopXObject() override { PdfIgnore(Note(")")); }
    TPdfError EndMarkedContent() override { return Note("end"); }
    TPdfError PushStructParents(int32_t key) override { return Note("push" + std::to_string(key)); }
    bool PopStructParents() override { return Succeeded(Note("pop")); }

    TPdfError BeginMarkedContent(std::string_view tag, const CPdfDictionary* properties, CPdfDocument&) override
    {
        // Without properties the tag stands alone; properties that lack an MCID show as -1.
        return Note(std::string(tag) + (properties ? std::to_string(properties->GetValueOr("MCID", -1)) : ""));
    }
};

/// A font without glyphs whose "a" advances by one em.
constexpr std::string_view kBlankFont =
    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /FirstChar 97 /LastChar 97 "
    "/Widths [1] /Encoding /WinAnsiEncoding /CharProcs << >> >>";

}  // namespace

TEST(Operators, StrictOnesEndTheContentAndLenientOnesAreIgnored)
{
    // None means that the content ran to its end, even if an operator did nothing, as with a
    // missing font or graphics state. Between BX and EX unknown operators pass, and the pairs
    // nest: in BX BX foo EX 1 bar EX the inner EX does not end the tolerance.
    const struct {
        std::string_view content;
        TPdfError result;
    } cases[] = {
        {"null w", NotImplemented},
        {"[null 1 0 R [2] <</A 1>>] TJ", None},
        {"[1 m] TJ", Unexpected},
        {"]", Unexpected},
        {">>", Unexpected},
        {"{", Unexpected},
        {"[1 2", Unexpected},
        {"T", Unexpected},
        {"scnx", Unexpected},
        {"0 0 d0", Unexpected},
        {"EX", Unexpected},
        {"BX BX foo EX 1 bar EX", None},
        {"BX foo EX foo", Unexpected},
        {"1 q", Unexpected},
        {"Q Q", None},
        {"1 0 0 1 0 cm", Unexpected},
        {"-1 w", InvalidArgument},
        {"/A w", None},
        {"1 m", Unexpected},
        {"1 1 l 1 1 2 2 3 3 c h 1 re S", None},
        {"1 1 2 2 v", Unexpected},
        {"1 1 2 2 y", Unexpected},
        {"0 [1] d [1] d /A ri 1 i /A MP", None},
        {"BT 1 Tj (a) Tj [5 (a)] TJ (a) ' /None 9 Tf ET", None},
        {"1 (a) \"", Unexpected},
        {"/A 1 (a) \"", InvalidArgument},
        {"1 1 (a) \"", Unexpected},
        {"1 1 g", Unexpected},
        {"1 0 RG", Unexpected},
        {"0 0 0 k", Unexpected},
        {"0 0 0 0 0 K", None},
        {"/Nonsense cs", Unexpected},
        {"1 0 sc", Unexpected},
        {"/Pattern cs /None scn", None},
        {"/Pattern cs /P sc", Unexpected},
        {"/DeviceRGB cs 1 0 scn", None},
        {"/DeviceRGB CS 1 0 SCN", Unexpected},
        {"/None gs 1 gs", None},
        {"/None Do", NotFound},
        {"/Direct Do", None},
        {"/A /B Do", Unexpected},
        {"/None sh", NotFound},
        {"1 BMC", Unexpected},
        {"/A BDC", Unexpected},
        {"/OC /None BDC EMC EMC", None},
    };
    for (const auto& [content, result] : cases)
        EXPECT_EQ(CContentRunner("/XObject << /Direct << >> >>").Run(content), result) << content;
}

TEST(Operators, AFloodOfOperandsOrSavedStatesEndsTheContent)
{
    // At two bytes each this makes about 300,000 operands, array elements or saved states.
    for (const auto& [start, repeated] : {std::pair("", "1 "), {"[", "1 "}, {"", "q "}}) {
        std::string content = start;
        while (content.size() < 600'000)
            content += repeated;
        EXPECT_EQ(CContentRunner().Run(content), Unexpected) << start << repeated;
    }
}

TEST(Operators, NestedClipsCannotFillTheMemory)
{
    std::string content;
    // The triangle covers the whole page, so no clip shrinks to nothing, and each q keeps the clip
    // before it alive.
    for (int level = 0; level < 30'000; ++level)
        content += "q 0 0 m 0 200 l 200 0 l W n ";
    EXPECT_EQ(CContentRunner().Run(content), NoMemory);
}

TEST(Operators, SetTheLineParameters)
{
    CContentRunner runner;
    // 1.5 is no whole number and leaves the cap of 1.0 J in place, 7 is stored as it is, and a
    // miter limit of 0.5 becomes 1. After the q the test sees the copied state, which must have
    // kept these values.
    ASSERT_OK(runner.Run("3 w 1.0 J 1.5 J 7 j 0.5 M [4 -1 5] 2 d q"));
    const CPdfGraphicsState& state = runner.State();
    EXPECT_EQ(state.lineWidth, 3);
    EXPECT_EQ(state.lineCap, TPdfLineCap::Round);
    EXPECT_EQ(state.lineJoin, TPdfLineJoin(7));
    EXPECT_EQ(state.miterLimit, 1);
    EXPECT_TRUE(std::ranges::equal(state.GetDash().lengths, std::array{4.0, -1.0, 0.0}));
    EXPECT_EQ(state.GetDash().phase, 2);
}

TEST(Operators, ALineIsWidenedOnlyWhenItIsThinInBothDirections)
{
    CContentRunner runner;
    runner.State().minLineWidth = 1;
    ASSERT_OK(runner.Run("0.01 w"));
    EXPECT_DOUBLE_EQ(runner.State().EffectiveLineWidth(), 1);
    // The line is now 0.01 * 200 = 2 pixels wide in one direction, enough to keep its own width.
    ASSERT_OK(runner.Run("200 0 0 1 0 0 cm"));
    EXPECT_DOUBLE_EQ(runner.State().EffectiveLineWidth(), 0.01);
}

TEST(Operators, ColoursBelongToTheStateThatSetThem)
{
    // Selecting a space sets its initial colour: black for gray, and for /Ink entry 0 of its
    // table, which is blue. Components above 1 are clipped, a missing third one counts as 0, and a
    // pattern space without a pattern answers 0.
    const struct {
        std::string_view content;
        uint32_t fill, stroke;
    } cases[] = {
        {"1 0 0 rg 0 0 1 RG", kRed, kBlue},
        {"1.01 1.01 1.01 rg 1.5 G", kWhite, kWhite},
        {"1 0 0 rg q 0 1 0 sc 0.5 SC Q", kRed, kBlack},
        {"1 0 0 rg q q 0 1 0 sc q", kGreen, kBlack},
        {"1 0 0 rg q 0 0 scn", kBlack, kBlack},
        {"1 g /DeviceGray cs /Ink CS", kBlack, kBlue},
        {"/Pattern cs", 0, kBlack},
    };
    for (const auto& [content, fill, stroke] : cases) {
        CContentRunner runner("/ColorSpace << /Ink [/Indexed /DeviceRGB 1 <0000FF FF0000>] >>");
        ASSERT_OK(runner.Run(content));
        EXPECT_EQ(runner.State().ColorSpace().RGB(), fill) << content;
        EXPECT_EQ(runner.State().StrokeColorSpace().RGB(), stroke) << content;
    }
}

TEST(Operators, AResourceTakesThePlaceOfADeviceSpace)
{
    CContentRunner runner("/ColorSpace << /DeviceGray /DeviceRGB >>");
    // The 1 becomes the first component of the RGB space that the resource puts in place of gray,
    // and the missing ones count as 0.
    ASSERT_OK(runner.Run("1 g"));
    EXPECT_EQ(runner.State().ColorSpace().RGB(), kRed);
}

TEST(Operators, MoveTheTextMatrix)
{
    // With 50 Tz, [500] moves by -500 / 1000 * 12 * 0.5 = -3. An unknown font leaves the one
    // before in use but sets the size, so (a) advances by 5. The double quote sets a character
    // spacing of 2, which gives 2 * (10 + 2) = 24; its word spacing of 100 does not count, as the
    // text has no space.
    const struct {
        std::string_view content;
        CPdfPoint position;
    } cases[] = {
        {"2 0 0 3 10 20 Tm 1 1 Td", {12, 23}},
        {"5 -14 TD T*", {5, -28}},
        {"1 1 Td BT", {0, 0}},
        {"[500] TJ", {0, 0}},
        {"/F 12 Tf 50 Tz [500] TJ", {-3, 0}},
        {"/F 12 Tf [(aa) -1000 /Junk (a)] TJ", {48, 0}},
        {"/F 12 Tf /None 5 Tf (a) Tj", {5, 0}},
        {"/F 10 Tf 7 TL (aaa) Tj (a) '", {10, -7}},
        {"/F 10 Tf 7 TL 100 2 (aa) \"", {24, -7}},
        {"/WithFont gs (a) Tj", {30, 0}},
    };
    CPdfBuilder builder;
    const std::string font = Ref(builder.Add(kBlankFont));
    const std::string resources =
        "/Font << /F " + font + " >> /ExtGState << /WithFont << /Font [" + font + " 30] >> >>";
    for (const auto& [content, position] : cases) {
        CContentRunner runner(resources, builder);
        ASSERT_OK(runner.Run(content));
        EXPECT_EQ(runner.graphics.TextMatrix().Transform({}), position) << content;
    }
}

TEST(ExtGState, AppliesWhatIsValidAndSkipsTheRest)
{
    CPdfBuilder builder;
    const std::string two = Ref(builder.Add("2"));
    const std::string good = Ref(builder.Add("<< /LW " + two + " /LC 2 /ML 4 /D [[3 /X " + two +
                                             "] 1] /BM [/Foo /Multiply /Screen] /CA 0.5 /ca -1 /AIS true >>"));
    CContentRunner runner(
        "/ExtGState << /Good " + good +
            " /Bad << /Type 1 /LW -1 /LC 0.5 /ML 0.5 /D [[9]] /CA /X /ca 99 0 R /Font [<< >> 9] >> >>",
        builder);
    // /Bad comes second, so each of its invalid entries has a value from /Good that it must leave
    // alone.
    ASSERT_OK(runner.Run("/Good gs /Bad gs"));
    const CPdfGraphicsState& state = runner.State();
    EXPECT_EQ(state.lineWidth, 2);
    EXPECT_EQ(state.lineCap, TPdfLineCap::Square);
    EXPECT_EQ(state.miterLimit, 4);
    EXPECT_TRUE(std::ranges::equal(state.GetDash().lengths, std::array{3.0, 2.0}));
    EXPECT_EQ(state.blendMode, TPdfBlendMode::Multiply);
    // 0.5 * 255 = 127.5 is cut off, not rounded.
    EXPECT_EQ(state.strokeAlpha, 127);
    EXPECT_EQ(state.fillAlpha, 0);
    EXPECT_TRUE(state.alphaIsShape);
}

TEST(ExtGState, SomeFaultsEndTheContent)
{
    CPdfBuilder builder;
    // The number is reserved first because the object consists of a reference to itself.
    const int loop = builder.Reserve();
    builder.Set(loop, Ref(loop));
    const std::string group = AddForm(builder, "", "/Group << >>");
    // The endless reference ends the content as a soft mask or blend mode, but is skipped as a
    // line width, like a blend mode of unknown name.
    const struct {
        std::string entries;
        TPdfError result;
    } cases[] = {
        {"/Type /Pattern", Unexpected},
        {"/SMask /Alpha", Unexpected},
        {"/SMask << /S /Alpha >>", NotFound},
        {"/SMask << /S /Other /G " + group + " >>", Unexpected},
        {"/SMask << /S /Luminosity /BC [1] /G " + group + " >>", Unexpected},
        {"/SMask << /S /Alpha /G " + Ref(builder.AddStream("/Group << >>", "")) + " >>", NotFound},
        {"/SMask " + Ref(loop), Unexpected},
        {"/BM " + Ref(loop), Unexpected},
        {"/BM /Foo /SMask /None /LW " + Ref(loop), None},
    };
    for (const auto& [entries, result] : cases)
        EXPECT_EQ(CContentRunner("/ExtGState << /G << " + entries + " >> >>", builder).Run("/G gs"), result) << entries;
}

TEST(MarkedContent, IsReportedWithItsPropertiesAndTheKeysOfForms)
{
    CPdfBuilder builder;
    // The form lies 500 units off the page and ends in an unknown word. Its marks must be reported
    // all the same, and the page must go on after it.
    const std::string form = AddForm(builder, "/In BMC EMC oops", "/StructParents 7 /Matrix [1 0 0 1 500 0]");
    const std::string properties = Ref(builder.Add("<< /MCID 2 >>"));
    // The runner is given a plain pointer to the log, so the log is declared first and outlives
    // it.
    CReportLog reports;
    CContentRunner runner("/XObject << /F " + form + " >> /Properties << /P " + properties + " >>", builder, &reports);
    ASSERT_OK(runner.Run("/A << /MCID 1 >> BDC /B /P BDC /C /Missing BDC /F Do EMC"));
    // C has no number because its properties are missing. The last end comes from the page's
    // single EMC; the two sequences still open get none.
    EXPECT_EQ(reports.log, "A1 B2 C ( push7 In end pop ) end ");
}
