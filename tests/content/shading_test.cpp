/*
 * Renders shadings of several types, used directly with sh or through a pattern, and compares the
 * pixels with another renderer or with computed values. Gradient, Mesh and MeshWithFunction write
 * the shading, and Page makes it available under both names in a one-page file. The later tests
 * cover broken shadings, hidden layers and a soft mask with a transfer function. A builder that
 * already holds objects is copied into Page, so references made earlier stay valid there.
 */
#include "support/pdf_builder.h"
#include "support/render.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kRed = 0xFFFF0000;
const std::string kRedToBlue = "/Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 [1 0 0] /C1 [0 0 1] >> ";

/// A page whose content can use the shading as /S, and as the pattern /P.
std::string Page(CPdfBuilder pdf, const std::string& shading, std::string_view content = "/S sh")
{
    // The shading is the first object Page adds. With an empty builder it becomes object 3, which
    // one of the broken shadings relies on to name itself.
    const std::string reference = Ref(pdf.Add(shading));
    // The matrix slants the pattern: a point at height 50 moves 10 to the right. A pattern drawn
    // without its matrix would therefore differ visibly.
    const int pattern = pdf.Add("<< /PatternType 2 /Shading " + reference + " /Matrix [1 0 0.2 1 0 0] >>");
    pdf.AddPage(content, "/Shading << /S " + reference + " >> /Pattern << /P " + Ref(pattern) + " >>");
    return pdf.Build();
}

std::string Gradient(int type, const std::string& entries)
{
    return "<< /ShadingType " + std::to_string(type) + " /ColorSpace /DeviceRGB " + kRedToBlue + entries + " >>";
}

/// Two patches side by side; the second takes its left edge from the first. One unit of a coordinate is one point.
std::string Mesh(size_t cut = 0)
{
    // The first patch takes 45 bytes: a flag, 16 points of two bytes and four colours of three.
    // The second has flag 2 and takes 31 bytes, as four points and two colours come from the side
    // of the first that runs from (50, 90) to (50, 10). Cutting one byte leaves the second patch
    // incomplete.
    const std::vector<uint8_t> data = {0,  10,  10, 10, 35, 10,  65, 10, 90, 25,  99,  35,  80, 50,  90, 55,
                                       65, 45,  35, 50, 10, 35,  10, 25, 10, 25,  35,  25,  65, 35,  65, 35,
                                       35, 255, 0,  0,  0,  255, 0,  0,  0,  255, 255, 255, 0,  //
                                       2,  65,  10, 75, 10, 90,  10, 90, 35, 90,  65,  90,  90, 75,  90, 65,
                                       90, 65,  65, 65, 35, 75,  35, 75, 65, 0,   0,   0,   0,  255, 255};
    return CPdfBuilder::Stream("/ShadingType 7 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                               "/BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1]",
                               std::string(data.begin(), data.end() - cut));
}

/// Through a stitching function: red, by way of green, to blue.
const std::string kRedGreenBlue = "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [<< "
                                  "/FunctionType 2 /Domain [0 1] /N 1 /C0 [1 0 0] /C1 [0 1 0] >> << /FunctionType 2 "
                                  "/Domain [0 1] /N 1 /C0 [0 1 0] /C1 [0 0 1] >>] >>";

/// One square patch from x 10 to 90 whose parameter runs from 0 on the left to 1 on the right, through the Function
/// entry given; by default a reference to kRedGreenBlue.
std::string MeshWithFunction(CPdfBuilder& pdf, std::string function = {})
{
    // With a function, a corner carries one parameter byte in place of three colour bytes, so the
    // patch takes 1 + 32 + 4 = 37 bytes. The corners at x 10 have 0 and those at x 90 have 255.
    // Decode has a single pair for the parameter accordingly.
    const std::vector<uint8_t> data = {0,  10, 10, 10, 37, 10, 63, 10, 90, 37, 90, 63, 90, 90, 90, 90, 63,  90, 37,
                                       90, 10, 63, 10, 37, 10, 37, 37, 37, 63, 63, 63, 63, 37, 0,  0,  255, 255};
    if (function.empty())
        function = Ref(pdf.Add(kRedGreenBlue));
    return CPdfBuilder::Stream("/ShadingType 7 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                               "/BitsPerFlag 8 /Decode [0 255 0 255 0 1] /Function " +
                                   function,
                               std::string(data.begin(), data.end()));
}

TEST(Shading, AgreesWithPdftoppm)
{
    CPdfBuilder pdf;
    const int plane = pdf.AddStream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy mul }");
    const std::string shadings[] = {
        "<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [80 0 0 80 10 10] /Function " + Ref(plane) + " >>",
        Gradient(2, "/Coords [20 30 80 60] /Extend [false true] /BBox [5 5 95 80]"),
        Gradient(3, "/Coords [50 50 15 50 50 45] /Extend [true false]"),
        Gradient(3, "/Coords [50 50 40 50 50 5] /Extend [true true]"),
        Gradient(3, "/Coords [30 50 8 70 50 25] /Extend [true true]"),
        Gradient(3, "/Coords [-20 50 0 25 50 45]"),
        Mesh(),
        MeshWithFunction(pdf),
    };
    for (const std::string& shading : shadings) {
        const std::string file = Page(pdf, shading);
        const CPicture picture = Render(file, {.scale = 2});
        // A scale of 2 corresponds to 144 dots per inch, as a point is a 72nd of an inch. Pixels
        // near edges are left out, since renderers differ there in smoothing.
        EXPECT_LE(MaxDifferenceOffEdges(picture, DrawWithPdftoppm(file, 144), 2), 6) << shading.substr(0, 220);
        // Of 40000 pixels more than 10000 must be painted, so two blank pictures cannot pass as
        // agreement.
        EXPECT_LT(picture.Count(CPicture::kWhite), 30000);
    }
}

// The function may be given by reference or in place, as one for the colour or as one for each component.
TEST(Shading, AMeshWithAFunctionAppliesItToTheInterpolatedParameter)
{
    // Builds a stitching function that goes from start to middle over the first half of the domain
    // and on to end over the second. Given single numbers, it describes one component: 1, 0, 0 is
    // red fading out by the middle.
    const auto piece = [](std::string_view start, std::string_view middle, std::string_view end) {
        return "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [<< /FunctionType 2 "
               "/Domain [0 1] /N 1 /C0 [" +
               std::string(start) + "] /C1 [" + std::string(middle) +
               "] >> << "
               "/FunctionType 2 /Domain [0 1] /N 1 /C0 [" +
               std::string(middle) + "] /C1 [" + std::string(end) + "] >>] >>";
    };
    const std::string functions[] = {"", kRedGreenBlue,
                                     "[" + piece("1", "0", "0") + piece("0", "1", "0") + piece("0", "0", "1") + "]"};
    for (const std::string& function : functions) {
        CPdfBuilder pdf;
        const CPicture picture = Render(Page(pdf, MeshWithFunction(pdf, function)));
        // Gives the largest difference in a colour channel at height 50, leaving out alpha.
        const auto distance = [&](int x, uint32_t color) {
            int largest = 0;
            for (const int shift : {0, 8, 16})
                largest =
                    std::max(largest, std::abs(int(picture.At(x, 50) >> shift & 0xFF) - int(color >> shift & 0xFF)));
            return largest;
        };
        EXPECT_LE(distance(11, kRed), 24) << function;
        // The centre tells the two orders of work apart. The parameter there is about 0.5, which
        // the function turns green; mixing the red and blue of the corners would give purple.
        EXPECT_LE(distance(50, 0xFF00FF00), 24) << function;
        EXPECT_LE(distance(89, 0xFF0000FF), 24) << function;
    }
}

TEST(Shading, AsAPatternAgreesWithPdftoppm)
{
    // The cm comes after the pattern is chosen and halves the rectangle to x 10 to 90. The
    // gradient must not shrink with it, since a pattern is placed relative to the page and not to
    // the current matrix.
    const std::string file = Page({}, Gradient(2, "/Coords [20 0 80 0] /Extend [true true]"),
                                  "/Pattern cs /P scn 0.5 0 0 1 0 0 cm 20 10 160 80 re f");
    EXPECT_LE(MaxDifferenceOffEdges(Render(file), DrawWithPdftoppm(file)), 4);
}

TEST(Shading, APatternWrittenInPlaceIsDrawnAsOneGivenByReference)
{
    const std::string pattern = "<< /PatternType 2 /Shading " + Gradient(2, "/Coords [20 0 80 0] /Extend [true true]") +
                                " /Matrix [1 0 0.2 1 0 0] >>";
    const std::string content = "/Pattern cs /P scn 20 10 60 80 re f /P scn 0 0 10 10 re f";
    CPdfBuilder byReference;
    byReference.AddPage(content, "/Pattern << /P " + Ref(byReference.Add(pattern)) + " >>");
    CPdfBuilder inPlace;
    inPlace.AddPage(content, "/Pattern << /P " + pattern + " >>");
    const CPicture drawn = Render(inPlace.Build());
    EXPECT_EQ(drawn, Render(byReference.Build()));
    // The rectangles cover 60 by 80 and 10 by 10 pixels. Between red and blue there is no white,
    // and the gradient extends past both ends, so the remaining pixels are exactly the white ones.
    EXPECT_EQ(drawn.Count(CPicture::kWhite), 10000 - 4800 - 100);
}

TEST(Shading, ThatIsBrokenPaintsNothingAndLeavesNoClip)
{
    // In turn: an axis without length, a box with three numbers, a mesh type without a stream, and
    // a shading whose function is the shading itself.
    const std::string shadings[] = {
        Gradient(2, "/Coords [9 9 9 9] /Extend [true true]"),
        Gradient(2, "/Coords [0 0 99 0] /BBox [0 0 10]"),
        Gradient(4, "/BBox [0 0 10 10]"),
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 99 0] /Function 3 0 R >>",
    };
    for (const std::string& shading : shadings)
        EXPECT_EQ(Render(Page({}, shading, "/S sh 1 0 0 rg 50 0 50 100 re f")).Count(CPicture::kWhite), 5000)
            << shading;
    // The incomplete second patch suppresses the intact first one too, so the page stays blank.
    EXPECT_EQ(Render(Page({}, Mesh(1))), CPicture(100, 100));
}

TEST(Shading, AMeshInAHiddenLayerIsNotPainted)
{
    CPdfBuilder pdf;
    const int layer = pdf.Add("<< /Type /OCG /Name (Mesh) >>");
    pdf.AddPage("/OC /L BDC /S sh EMC",
                "/Shading << /S " + Ref(pdf.Add(Mesh())) + " >> /Properties << /L " + Ref(layer) + " >>");
    // Shows first that the mesh paints something, as the blank page below would prove nothing
    // otherwise.
    EXPECT_NE(Render(pdf.Build()), CPicture(100, 100));
    EXPECT_EQ(Render(pdf.Build(), {.hiddenGroups = {layer}}), CPicture(100, 100));
}

TEST(SoftMask, PassesThroughItsTransferFunction)
{
    CPdfBuilder pdf;
    const int mask = pdf.AddStream("/Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >>",
                                   "1 g 0 0 50 100 re f");
    // The mask is white on the left half and black on the right. The transfer function maps 1 to 0
    // and 0 to 1, so the red fill appears only on the right.
    pdf.AddPage("/G gs 1 0 0 rg 0 0 100 100 re f",
                "/ExtGState << /G << /SMask << /S /Luminosity /G " + Ref(mask) +
                    " /TR << /FunctionType 2 /Domain [0 1] /N 1 /C0 [1] /C1 [0] >> >> >> >>");
    const CPicture picture = Render(pdf.Build());
    EXPECT_EQ(picture.At(25, 50), CPicture::kWhite);
    EXPECT_EQ(picture.At(75, 50), kRed);
}

}  // namespace
