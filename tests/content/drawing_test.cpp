// Whole pages, held against another renderer and against other spellings of themselves.

#include "content_runner.h"
#include "support/command.h"
#include "support/temp_dir.h"

namespace {

// Draws small sample pages and checks the pictures in two ways: closely, away from edges, against
// pdftoppm or mutool, and pixel for pixel against the same content fed byte by byte, cut into many
// streams or rewritten by qpdf. Both tests take their pages from one table and their resources
// from one function, so a page can use just the names which that function defines. Two more tests
// build their own files for tiling patterns: one counts painted pixels, the other nests patterns
// in each other's cells.
constexpr std::string_view kPaths = "0.9 g 5 5 90 90 re f  1 0 0 rg 0 0 1 RG 4 w 1 j 1 J "
                                    "50 92 m 90 52 l 50 12 l 10 52 l h 50 72 m 70 52 l 50 32 l 30 52 l b* "
                                    "q 10 10 m 10 60 60 60 y 90 10 90 5 v W n 0 0.6 0 rg 0 20 100 15 re f Q "
                                    "q 60 70 30 25 re 72 78 12 12 re W* n 0 g 100 100 -45 -45 re f Q "
                                    "[8 8] 0 d 0 G 8 70 m 8 92 l 30 92 l S";

constexpr std::string_view kBackdrop = "1 1 0 rg 0 0 100 50 re f ";
// The shapes overlap from (40, 30) to (60, 70). Whatever runs this needs /Half among its own
// graphics states.
constexpr std::string_view kOverlap = "/Half gs 1 0 0 rg 10 10 50 60 re f 0 0 1 rg 40 30 50 60 re f";

struct TPage {
    std::string name;
    std::string content;
    CPicture (*drawReference)(std::string_view pdf, int dpi) = DrawWithPdftoppm;
};

/// Adds what all the sample pages draw, and answers their resources.
std::string AddSampleResources(CPdfBuilder& builder)
{
    const std::string half = "/Half << /ca 0.5 /CA 0.5 >> /Multiply << /BM /Multiply >> ";
    const auto group = [&](const std::string& content, const std::string& entries) {
        return AddForm(builder, content,
                       "/Resources << /ExtGState << " + half + ">> >> /Group << /S /Transparency " + entries + " >>");
    };
    const auto tiling = [&](const std::string& content, const std::string& entries) {
        return Ref(
            builder.AddStream("/PatternType 1 /TilingType 1 /BBox [0 0 16 16] /Resources << >> " + entries, content));
    };
    const std::string overlap(kOverlap);
    // The box leaves a margin where the group paints nothing. There a luminosity mask takes the
    // backdrop colour, which is black unless /BC says otherwise, so the margin is hidden under
    // /Luminosity and shown under /OnWhite.
    const std::string mask = AddForm(builder, "/Half gs 0.8 g 20 20 40 60 re f 0 1 0 rg 50 30 30 40 re f",
                                     "/BBox [10 10 90 90] /Resources << /ExtGState << " + half +
                                         ">> >> /Group << /S /Transparency /CS /DeviceRGB >>");
    std::string resources = "/ColorSpace << /Tinted [/Pattern /DeviceRGB] >> /ExtGState << " + half;
    resources += "/Luminosity << /SMask << /S /Luminosity /G " + mask + " >> >> ";
    resources += "/OnWhite << /SMask << /S /Luminosity /BC [1 1 1] /G " + mask + " >> >> ";
    resources += "/Alpha << /SMask << /S /Alpha /G " + mask + " >> >> /Unmasked << /SMask /None >> >> /Pattern << ";
    resources +=
        "/Colored " + tiling("1 0 0 rg 0 0 8 16 re f 0 0 1 rg 8 0 8 8 re f", "/PaintType 1 /XStep 20 /YStep 20");
    resources += " /Uncolored " + tiling("0 0 10 10 re f", "/PaintType 2 /XStep 16 /YStep 16 /Matrix [1 0 0 1 3 5]");
    // The content paints far beyond its box, so the clip decides what is seen. The matrix takes
    // (x, y) to (70 - 2y, 10 + x), which puts the box at x from 10 to 70 and y from 10 to 30.
    resources += " >> /XObject << /Form " + AddForm(builder, "-50 -50 200 200 re f 0 1 0 rg 0 0 10 10 re f",
                                                    "/BBox [0 0 20 30] /Matrix [0 1 -2 0 70 10]");
    resources +=
        " /Patterned " + AddForm(builder, "/Pattern cs /Colored scn 0 0 65 65 re f", "/Matrix [1 0 0 1 27 13]");
    resources +=
        " /Filled " + AddForm(builder, "0 0 100 100 re f", "/BBox [27 13 90 77] /Group << /S /Transparency >>");
    resources += " /Opaque " + group("1 0 0 rg 10 10 50 60 re f 0 0 1 rg 40 30 50 60 re f", "");
    // These two differ in /I alone: Multiply meets the yellow of the page in the first, but just
    // the group's own shapes in the isolated one.
    resources += " /Plain " + group("/Multiply gs " + overlap, "");
    resources += " /Isolated " + group("/Multiply gs " + overlap, "/I true");
    return resources + " /Knockout " + group(overlap, "/I true /K true") + " >>";
}

const TPage kPages[] = {
    {"paths", std::string(kPaths)},
    {"forms", "1 0 0 rg /Form Do 1 0 0 1 20 50 cm /Form Do 0 0 5 5 re f"},
    {"group alpha", std::string(kBackdrop) + "/Half gs /Opaque Do"},
    {"non-isolated", std::string(kBackdrop) + "/Plain Do"},
    {"isolated", std::string(kBackdrop) + "/Isolated Do"},
    {"knockout", std::string(kBackdrop) + "/Knockout Do",
     DrawWithMutool},  // pdftoppm lets the lower shape show through.
    {"luminosity", "/Luminosity gs 0 0 1 rg 0 0 100 100 re f /Unmasked gs 0 0 8 8 re f"},
    {"backdrop", "q /OnWhite gs 0 0 1 rg 0 0 100 100 re f Q 0 0 8 8 re f"},
    {"alpha mask", "/Alpha gs 1 0 0 rg 0 0 100 100 re f"},
    {"tiling", "2 0 0 2 0 0 cm /Pattern cs /Colored scn 3 3 44 44 re f"},
    {"uncoloured", "/Tinted CS 0 0.5 1 /Uncolored SCN 30 w 20 20 60 60 re S"},
    {"pattern in a form", "/Patterned Do"},
    {"pattern into a group", "/Pattern cs /Colored scn /Filled Do"},
};

std::string SamplePdf(std::string_view content)
{
    CPdfBuilder builder;
    builder.AddPage(content, AddSampleResources(builder));
    return builder.Build();
}

}  // namespace

TEST(Drawing, AgreesWithOtherRenderersAwayFromEdges)
{
    for (const auto& [name, content, drawReference] : kPages) {
        const std::string pdf = SamplePdf(content);
        const CPicture picture = Render(pdf);
        // Two empty pictures would agree, so more than 1000 of the 10000 pixels must be painted.
        EXPECT_LT(picture.Count(kWhite), 9000) << name;
        EXPECT_LE(MaxDifferenceOffEdges(picture, drawReference(pdf, 72)), 3) << name;
    }
}

TEST(Drawing, DoesNotDependOnHowTheContentIsCutUpOrStored)
{
    std::string content;
    // The second cm stands outside q and Q, so it adds up: each page is drawn smaller over the
    // ones before, the thirteenth at 0.9 * 0.93^12, about 0.38 of its size.
    for (const TPage& page : kPages)
        content += "q 0.9 0 0 0.9 3 2 cm " + page.content + " Q 0.93 0 0 0.93 1 1 cm % " + page.name + "\n";
    const std::string pdf = SamplePdf(content);
    const CPicture expected = Render(pdf);

    CPdfBuilder builder;
    const std::string resources = AddSampleResources(builder);
    // The runner gets a copy of the builder, so this one can take more objects below while the
    // references in the resources stay valid.
    CContentRunner runner(resources, builder);
    runner.State().minLineWidth = 1;
    ASSERT_OK(runner.RunByteByByte(content));
    EXPECT_EQ(runner.picture, expected);

    // One stream for each token or comment, without the white space between them.
    std::string streams;
    // A comment is cut at its line break because names have spaces in them. The loop ends since
    // the content closes with such a break, which makes the last start equal to the size.
    for (size_t start = 0; start < content.size();) {
        const size_t end = content.find(content[start] == '%' ? '\n' : ' ', start);
        streams += Ref(builder.AddStream("", content.substr(start, end - start))) + " ";
        start = end + 1;
    }
    builder.AddPage("", resources, "/MediaBox [0 0 100 100] /Contents [" + streams + "]");
    EXPECT_EQ(Render(builder.Build()), expected);

    const CTempDir dir;
    for (const char* option : {"--qdf", "--object-streams=generate"})
        EXPECT_EQ(
            Render(CommandOutput({"qpdf", "--no-warn", "--warning-exit-0", option, dir.Write("in.pdf", pdf), "-"})),
            expected)
            << option;
}

TEST(Drawing, APatternCellIsPlacedAtItsPeriodAndShrunkToItsBudget)
{
    // A step of 20 by -50 gives 5 by 2 cells of 100 pixels, whatever the sign of the step. A zero
    // or missing step or an empty box paints nothing, and the last matrix stretches a cell across
    // the whole width.
    const struct {
        std::string entries;
        int painted;
    } cases[] = {
        {"/BBox [0 0 10 10] /XStep 20 /YStep -50", 1000},
        {"/BBox [0 0 1 1] /XStep 2.5 /YStep 2.5", 1600},  // 40 by 40 tiles, not 34 by 34 at a rounded period
        {"/BBox [0 0 10 10] /XStep 0 /YStep 10", 0},
        {"/BBox [0 0 0 10] /XStep 10 /YStep 10", 0},
        {"/BBox [0 0 10 10] /XStep 10", 0},
        {"/BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [4294967296 0 0 1 0 0]", 10000},
    };
    for (const auto& [entries, painted] : cases) {
        CPdfBuilder builder;
        const int pattern = builder.AddStream("/PatternType 1 /PaintType 1 /TilingType 1 /Resources << >> " + entries,
                                              "0 0 10 10 re f");
        builder.AddPage("/Pattern cs /P scn 0 0 100 50 re f /P scn 0 50 100 50 re f",
                        "/Pattern << /P " + Ref(pattern) + " >>");
        EXPECT_EQ(10000 - Render(builder.Build()).Count(kWhite), painted) << entries;
    }
}

TEST(Drawing, HugeCellsNestedDeepKeepWhatTheClipShows)
{
    // Every cell is 400 000 pixels square; each but the last paints with the next pattern.
    const auto draw = [](int depth) {
        const std::string cell =
            "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100000 100000] /XStep 100000 /YStep 100000 ";
        CPdfBuilder builder;
        int inner = builder.AddStream(cell + "/Resources << >>", "1 0 0 rg 0 0 50 50 re f");
        for (int level = 1; level < depth; ++level)
            inner = builder.AddStream(cell + "/Resources << /Pattern << /P " + Ref(inner) + " >> >>",
                                      "/Pattern cs /P scn 0 0 100000 100000 re f");
        builder.AddPage("/Pattern cs /P scn 10 10 80 80 re f", "/Pattern << /P " + Ref(inner) + " >>");
        return Render(builder.Build(), {.scale = 4});
    };
    const CPicture one = draw(1);
    // Red fills 0 to 50 of the cell and the page paints from 10 to 90, which leaves the square
    // from 10 to 50. Cells start at the same origin at every depth, so nesting must not move it.
    EXPECT_EQ(MaxDifferenceOffEdges(one, RenderContent("1 0 0 rg 10 10 40 40 re f", "", {.scale = 4}), 2), 0);
    EXPECT_EQ(draw(62), one);
}
