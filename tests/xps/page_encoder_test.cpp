#include "xps/export.h"

namespace {

using XpsPage = CXpsApplication;
using PDF::XpsPixelFormat;

std::string OnePage(std::string_view content, std::string_view resources = "",
                    std::string_view entries = "/MediaBox [0 0 612 792]")
{
    CPdfBuilder pdf;
    pdf.AddPage(content, resources, entries);
    return pdf.Build();
}

TEST_F(XpsPage, WritesTheFixedPageAndItsCanvas)
{
    EXPECT_EQ(Encode(OnePage("")),
              "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" xml:lang=\"und\" Width=\"816.00\" "
              "Height=\"1056.00\"><Canvas RenderTransform=\"1.33333333333333,0,0,-1.33333333333333,0,1056\" "
              "Clip=\"M 0,0 L 0,792 L 612,792 L 612,0 Z\"/></FixedPage>");

    encoder.Orientation = PDF::XpsPageOrientation::Landscape;
    const std::string turned = Encode(OnePage(""));
    EXPECT_EQ(AttributeOf(turned, "Width"), "1056.00");
    EXPECT_EQ(AttributeOf(turned, "RenderTransform"), "1.33333333333333,0,0,-1.33333333333333,120,936");

    encoder.Orientation = PDF::XpsPageOrientation::Auto;
    encoder.ScalingMode = PDF::XpsPageScalingMode::Fit;
    encoder.SetMediaWidth(1056);
    encoder.SetMediaHeight(816);
    const std::string fitted = Encode(OnePage(""));
    EXPECT_EQ(AttributeOf(fitted, "RenderTransform"), "1.03030303030303,0,0,-1.03030303030303,212.727272727273,816");
}

TEST_F(XpsPage, WritesAPageBelowOneUnitAtTheSizeThatReadersTake)
{
    const std::string markup = Encode(OnePage("0 0 1 rg 0 0 0.5 0.5 re f", "", "/MediaBox [0 0 0.5 0.5]"));
    EXPECT_EQ(AttributeOf(markup, "Width"), "1.00");
    EXPECT_EQ(AttributeOf(markup, "Height"), "1.00");
    // The content's 0.67 units in the middle of the page.
    EXPECT_EQ(AttributeOf(markup, "RenderTransform"), "1.33333333333333,0,0,-1.33333333333333,0.166666666666667,"
                                                      "0.833333333333333");
    EXPECT_EQ(DrawPackageWithXpstopng().Width(), 1);
}

TEST_F(XpsPage, RefusesSettingsOfZeroOrBelow)
{
    EXPECT_THROW(encoder.SetHorizontalDpi(0), std::out_of_range);
    EXPECT_EQ(encoder.HorizontalDpi(), 150);
    EXPECT_THROW(encoder.SetScalingFactor(-1), std::out_of_range);
    EXPECT_THROW(encoder.SetMediaWidth(-1), std::out_of_range);
    encoder.SetMediaWidth(std::nullopt);
    EXPECT_EQ(encoder.MediaWidth(), std::nullopt);

    std::ostringstream markup;
    PDF::XmlStreamWriter writer(markup);
    const auto document = Open(files.Write("a.pdf", OnePage("")));
    EXPECT_THROW(encoder.Encode(*PageAt(document, 0), {}, writer), std::logic_error);
}

TEST_F(XpsPage, ForcedRasterizationGivesTilesOfAThousandPixels)
{
    const std::string markup = Encode(OnePage("0 0 1 rg 100 100 200 200 re f"), 0, {}, true);
    std::vector<std::pair<int, int>> sizes;
    for (const auto& image : resources->images) {
        EXPECT_EQ(image.format, XpsPixelFormat::RGB);
        sizes.emplace_back(image.width, image.height);
    }
    EXPECT_THAT(sizes, testing::ElementsAre(std::pair(1000, 1000), std::pair(275, 1000), std::pair(1000, 650),
                                            std::pair(275, 650)));
    EXPECT_EQ(AttributeOf(markup, "Data"), " M 0.00,0.00 L 640.00,0.00 L 640.00,640.00 L 0.00,640.00 Z");
    EXPECT_EQ(markup.find("<Canvas"), std::string::npos);
    EXPECT_LT(MeanDifference(DrawPackage(), DrawWithPdftoppm(OnePage("0 0 1 rg 100 100 200 200 re f"))), 1);
}

TEST_F(XpsPage, StopsBetweenTilesOnceCancelledAndRefusesPixelsBeyondABitmapsCoordinates)
{
    const auto document = Open(files.Write("a.pdf", OnePage("0 0 1 rg 100 100 200 200 re f")));
    std::stop_source cancellation;
    resources->afterAddImage = [&] { cancellation.request_stop(); };
    encoder.SetResources(resources);
    std::ostringstream markup;
    PDF::XmlStreamWriter writer(markup);
    EXPECT_THROW(encoder.Encode(*PageAt(document, 0), {}, writer, cancellation.get_token(), true),
                 PDF::OperationCanceled);
    EXPECT_EQ(resources->images.size(), 1u) << "of four tiles";
    EXPECT_TRUE(writer.IsComplete());

    // Some 10^9 tiles at 150 pixels to the inch, and pixels beyond 2^31 at this resolution.
    const auto huge = Open(files.Write("b.pdf", OnePage("/GS0 gs 1 0 0 rg 0 0 14400 14400 re f",
                                                        "/ExtGState << /GS0 << /BM /Multiply >> >>",
                                                        "/MediaBox [0 0 14400 14400] /UserUnit 1000")));
    for (const int dpi : {150, 12000}) {
        encoder.SetHorizontalDpi(dpi);
        std::ostringstream refused;
        PDF::XmlStreamWriter refusing(refused);
        EXPECT_THROW(encoder.Encode(*PageAt(huge, 0), {}, refusing), std::out_of_range) << dpi;
        EXPECT_EQ(resources->images.size(), 1u);
    }
}

TEST_F(XpsPage, PassesOnWhatTheApplicationThrows)
{
    resources->failAddImage = true;
    const auto document = Open(files.Write("a.pdf", OnePage("/GS0 gs 0 0 100 100 re f 0 0 1 rg 0 0 10 10 re f",
                                                            "/ExtGState << /GS0 << /BM /Multiply >> >>")));
    std::ostringstream markup;
    PDF::XmlStreamWriter writer(markup);
    encoder.SetResources(resources);
    EXPECT_THROW(encoder.Encode(*PageAt(document, 0), {}, writer), std::runtime_error);

    // An exception in the midst of the content ends the page there: nothing more is written.
    resources->failAddImage = false;
    std::ostringstream inline_;
    PDF::XmlStreamWriter failing(inline_);
    const auto images = Open(files.Write("b.pdf", OnePage("q 10 0 0 10 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q "
                                                          "0 0 1 rg 0 0 50 50 re f")));
    resources->failAddImage = true;
    EXPECT_THROW(encoder.Encode(*PageAt(images, 0), {}, failing), std::runtime_error);
    EXPECT_EQ(inline_.str().find("<Path"), std::string::npos);
}

TEST_F(XpsPage, LeavesHiddenGroupsOutOfMarkupAndFragments)
{
    CPdfBuilder pdf;
    const int group = pdf.Add("<< /Type /OCG /Name (Secret) >>");
    pdf.AddCatalogEntries("/OCProperties << /OCGs [" + Ref(group) + "] /D << /ON [" + Ref(group) + "] >> >>");
    const int form = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /OC " + Ref(group),
                                   "1 0 0 rg 0 0 100 100 re f");
    pdf.AddPage("/OC /MC0 BDC 0 0 1 rg 0 0 50 50 re f q 20 0 0 20 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q "
                "q /GS0 gs 0 0 80 80 re f Q EMC /Fm0 Do 0 g 150 150 10 10 re f",
                "/Properties << /MC0 " + Ref(group) + " >> /XObject << /Fm0 " + Ref(form) +
                    " >> /ExtGState << /GS0 << /BM /Screen >> >>",
                "/MediaBox [0 0 200 200]");
    const std::string visible = Encode(pdf.Build());
    // The square, the image, the form, the black square and the fragment of the blended square.
    EXPECT_EQ(Occurrences(visible, "<Path "), 5u);
    EXPECT_EQ(resources->Count(XpsPixelFormat::RGB), 1);

    resources->images.clear();
    const std::string hidden = Encode(pdf.Build(), 0, std::set{PDF::ObjectId(uint32_t(group), 0)});
    EXPECT_EQ(Occurrences(hidden, "<Path "), 1u);
    EXPECT_TRUE(resources->images.empty());
}

TEST_F(XpsPage, WritesThePrintedAnnotationsOverTheContent)
{
    CPdfBuilder pdf;
    const int group = pdf.Add("<< /Type /OCG /Name (Notes) >>");
    pdf.AddCatalogEntries("/OCProperties << /OCGs [" + Ref(group) + "] /D << /ON [" + Ref(group) + "] >> >>");
    // Appearance streams are forms whether or not they say so.
    const int appearance = pdf.AddStream("/BBox [0 0 50 50]", "0 0 1 rg 0 0 50 50 re f");
    const auto square = [&](std::string_view rect, std::string_view entries) {
        return Ref(pdf.Add("<< /Type /Annot /Subtype /Square /Rect [" + std::string(rect) + "] " +
                           std::string(entries) + " >>"));
    };
    const std::string drawn = "/AP << /N " + Ref(appearance) + " >>";
    const std::string annotations[] = {
        square("10 10 60 60", "/F 4 " + drawn),
        square("10 10 60 60", "/F 0 " + drawn),
        square("10 10 60 60", "/F 6 " + drawn),
        square("70 10 120 60", "/F 4 /OC " + Ref(group) + " " + drawn),
        // Without a stream, the library makes the appearance, which the fragments show.
        square("100 100 150 150", "/F 4 /C [1 0 0] /BS << /W 4 >>"),
    };
    std::string list;
    for (const std::string& annotation : annotations)
        list += annotation + " ";
    pdf.AddPage("0 g 0 0 200 200 re f", "", "/MediaBox [0 0 200 200] /Annots [" + list + "]");

    const std::string shown = Encode(pdf.Build());
    EXPECT_EQ(Occurrences(shown, "Fill=\"#FF0000FF\""), 2u) << shown;
    EXPECT_EQ(AttributeOf(shown, "Clip", shown.find("Fill=\"#FF000000\"")), "F1 M 10,10 L 60,10 L 60,60 L 10,60 Z ");
    ASSERT_EQ(resources->Count(XpsPixelFormat::RGB), 1);
    EXPECT_EQ(AttributeOf(shown, "Data", shown.find("<Path Data")).substr(0, 15), " M 133.12,66.56");
    EXPECT_LT(shown.find("Figures=\"M 70,10"), shown.rfind("</Canvas>"));

    resources->images.clear();
    const std::string hidden = Encode(pdf.Build(), 0, std::set{PDF::ObjectId(uint32_t(group), 0)});
    EXPECT_EQ(Occurrences(hidden, "Fill=\"#FF0000FF\""), 1u);
    EXPECT_EQ(resources->Count(XpsPixelFormat::RGB), 1);
}

TEST_F(XpsPage, AddsAnImageOnceForAllItsPages)
{
    CPdfBuilder pdf;
    const int image = pdf.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                                    "/BitsPerComponent 8 /Filter /ASCIIHexDecode",
                                    "FF000000FF00>");
    for (int page = 0; page < 2; ++page)
        pdf.AddPage("100 0 0 50 0 0 cm /Im0 Do", "/XObject << /Im0 " + Ref(image) + " >>", "/MediaBox [0 0 100 100]");
    const std::string first = Encode(pdf.Build(), 0), second = Encode(pdf.Build(), 1);
    ASSERT_EQ(resources->images.size(), 1u);
    EXPECT_EQ(resources->images[0].id, PDF::ObjectId(uint32_t(image), 0));
    EXPECT_EQ(AttributeOf(first, "ImageSource"), AttributeOf(second, "ImageSource"));
    EXPECT_EQ(AttributeOf(second, "RenderTransform", second.find("<Path")), "50,0,0,-50,0,50");
}

TEST_F(XpsPage, AddsAnImageAgainWherePagesShowItLargerThanBefore)
{
    // 100 pixels a side, shown 10 points wide (21 pixels at 150 to the inch) and 100 points wide.
    CPdfBuilder pdf;
    const int image = pdf.AddStream("/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8 /Filter /ASCIIHexDecode",
                                    std::string(20000, '8') + ">");
    for (const int side : {10, 100})
        pdf.AddPage(std::to_string(side) + " 0 0 " + std::to_string(side) + " 0 0 cm /Im0 Do",
                    "/XObject << /Im0 " + Ref(image) + " >>", "/MediaBox [0 0 100 100]");
    const std::string source = pdf.Build();
    for (const bool smallFirst : {true, false}) {
        resources = std::make_shared<CTestResources>();
        const std::string first = Encode(source, smallFirst ? 0 : 1), second = Encode(source, smallFirst ? 1 : 0);
        // The small showing keeps its own picture, or takes the finer one that is there already.
        EXPECT_EQ(AttributeOf(smallFirst ? first : second, "Viewbox"), smallFirst ? "0,0,21,21" : "0,0,100,100");
        EXPECT_EQ(AttributeOf(smallFirst ? second : first, "Viewbox"), "0,0,100,100");
        EXPECT_EQ(resources->images.size(), smallFirst ? 2u : 1u);
    }
}

TEST_F(XpsPage, AddsAStencilOnceForEachColourItPaintsIn)
{
    CPdfBuilder pdf;
    const auto glyph = [&](std::string_view decode, std::string_view samples) {
        return Ref(pdf.AddStream("", "100 0 0 0 100 100 d1 100 0 0 100 0 0 cm BI /W 8 /H 2 /IM true /F /AHx " +
                                         std::string(decode) + " ID " + std::string(samples) + " EI"));
    };
    // Glyph b has other samples; c has those of a, decoded the other way round.
    const std::string procedures =
        "/a " + glyph("", "F00F>") + " /b " + glyph("", "0FF0>") + " /c " + glyph("/D [1 0]", "F00F>");
    const int font = pdf.Add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] "
                             "/CharProcs << " +
                             procedures +
                             " >> /Encoding << /Differences [97 /a /b /c] >> /FirstChar 97 /LastChar 99 "
                             "/Widths [100 100 100] >>");
    const int stencil = pdf.AddStream("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true "
                                      "/Filter /ASCIIHexDecode",
                                      "F00F>");
    pdf.AddPage("1 0 0 rg BT /T3 20 Tf 10 10 Td (aab) Tj 0 0 1 rg (ac) Tj ET "
                "q 20 0 0 5 100 100 cm /Im0 Do Q q 20 0 0 5 100 150 cm /Im0 Do Q",
                "/Font << /T3 " + Ref(font) + " >> /XObject << /Im0 " + Ref(stencil) + " >>",
                "/MediaBox [0 0 200 200]");
    const std::string markup = Encode(pdf.Build());

    std::vector<std::string> sources, transforms;
    for (size_t at = markup.find("<Path "); at != std::string::npos; at = markup.find("<Path ", at + 1)) {
        sources.push_back(AttributeOf(markup, "ImageSource", at));
        transforms.push_back(AttributeOf(markup, "RenderTransform", at));
    }
    ASSERT_EQ(sources.size(), 7u) << markup;
    // Red a twice, red b, blue a, blue c, and the blue XObject twice, whose pixels are blue a's, which the package
    // keeps once.
    EXPECT_THAT(sources, testing::ElementsAre(sources[0], sources[0], sources[2], sources[3], sources[4], sources[3],
                                              sources[3]));
    EXPECT_EQ(std::set(sources.begin(), sources.end()).size(), 4u);
    EXPECT_NE(transforms[0], transforms[1]);
    ASSERT_EQ(resources->images.size(), 5u);
    for (const auto& image : resources->images) {
        EXPECT_EQ(image.id, PDF::ObjectId());
        EXPECT_EQ(std::pair(image.width, image.height), std::pair(512, 128));
    }
}

TEST_F(XpsPage, AddsTheInlineImageOfAType3GlyphOnceHoweverOftenItIsShown)
{
    // Two glyphs of one procedure text each, drawing an RGB image of their own.
    CPdfBuilder pdf;
    const auto glyph = [&](std::string_view samples) {
        return Ref(pdf.AddStream("", "100 0 d0 q 100 0 0 100 0 0 cm BI /W 2 /H 1 /BPC 8 /CS /RGB /F /AHx ID " +
                                         std::string(samples) + " EI Q"));
    };
    const int font = pdf.Add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] "
                             "/CharProcs << /a " +
                             glyph("FF000000FF00>") + " /b " + glyph("0000FFFFFF00>") +
                             " >> /Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 "
                             "/Widths [100 100] >>");
    pdf.AddPage("BT /T3 20 Tf 10 10 Td (aaba) Tj 0 30 Td (ab) Tj ET", "/Font << /T3 " + Ref(font) + " >>",
                "/MediaBox [0 0 200 200]");
    const std::string markup = Encode(pdf.Build());

    std::vector<std::string> sources;
    for (size_t at = markup.find("ImageSource="); at != std::string::npos; at = markup.find("ImageSource=", at + 1))
        sources.push_back(AttributeOf(markup, "ImageSource", at - 1));
    ASSERT_EQ(sources.size(), 6u) << markup;
    EXPECT_THAT(sources, testing::ElementsAre(sources[0], sources[0], sources[2], sources[0], sources[0], sources[2]));
    EXPECT_NE(sources[0], sources[2]);
    ASSERT_EQ(resources->images.size(), 2u);
    EXPECT_EQ(std::pair(resources->images[0].width, resources->images[0].height), std::pair(2, 1));
}

TEST_F(XpsPage, WritesTheRestOfThePageAfterAFontThatCannotBeRead)
{
    const std::string markup =
        Encode(OnePage("BT /F0 12 Tf 10 10 Td (a) Tj /Bad 30 Tf (b) Tj ET 0 0 1 rg 10 10 20 20 re f",
                       "/Font << /F0 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                       "/Bad << /Type /Font /Subtype /Type0 /Encoding /Identity-H "
                       "/DescendantFonts [null] >> >>"));
    // Both letters in the font before, the second at the new size, and the square after them.
    EXPECT_EQ(Occurrences(markup, "<Path "), 3u) << markup;
    EXPECT_NE(markup.find("RenderTransform=\"30,0,0,30,"), std::string::npos);
    EXPECT_NE(markup.find("M 10,10 L 30,10"), std::string::npos);
}

}  // namespace
