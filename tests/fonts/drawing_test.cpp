#include "fonts/editing/layout_font.h"
#include "support/check.h"
#include "support/command.h"
#include "support/render.h"
#include "support/syntax.h"
#include "support/temp_dir.h"
#include "test_fonts.h"
#include "text/page_content_task.h"
#include "text/page_text.h"

#include <regex>
#include <thread>

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

struct TEmbeddedFont {
    std::string name;
    std::string dictionary;
    std::string text;
};

std::string AddCidKeyedFont(CPdfBuilder& pdf, TCffForm form)
{
    const char* subtype = form == TCffForm::Bare ? "/Subtype /CIDFontType0C" : "/Subtype /OpenType";
    return CompositeFont("/Encoding /Identity-H", "/Subtype /CIDFontType0 /DW 550 /W [72 [750] 109 109 800]" +
                                                      Embed(pdf, "FontFile3", CidKeyedProgram(form), subtype));
}

/// One font of every kind, each with the codes of "Hamburg".
std::vector<TEmbeddedFont> AddEmbeddedFonts(CPdfBuilder& pdf)
{
    std::string widths = " /FirstChar 72 /LastChar 122 /Widths [";
    for (int code = 72; code <= 122; ++code)
        widths += std::to_string(600 + code % 7 * 20) + " ";
    const auto simple = [&](const std::string& entries) {
        return "<< /Type /Font /BaseFont /Test " + entries + widths + "] >>";
    };
    const std::string bareCff = CommandOutput({"/usr/bin/python3", "-c",
                                               "import sys; from fontTools.ttLib import TTFont; "
                                               "sys.stdout.buffer.write(TTFont(sys.argv[1]).reader['CFF '])",
                                               kOpenTypeFile});
    const std::string trueType = Embed(pdf, "FontFile2", ReadFile(kTrueTypeFile));

    std::string glyphs(256, '\0');
    for (int code = ' '; code < 127; ++code)
        glyphs[2 * code + 1] = char(code - ' ' + 3);
    const std::string cidTrueType =
        "/Subtype /CIDFontType2 /W [0 65535 600] /CIDToGIDMap " + Ref(pdf.AddStream("", glyphs)) + trueType;

    const std::string wide = Widened("Hamburg");
    return {
        {"Type 1",
         simple("/Subtype /Type1 /Encoding << /Differences [122 /m] >>" +
                Embed(pdf, "FontFile", ReadFile(kType1File), "/Length3 0")),
         "Hazburg"},
        {"TrueType", simple("/Subtype /TrueType /Encoding /WinAnsiEncoding" + trueType), "Hamburg"},
        {"CFF",
         simple("/Subtype /Type1 /Encoding /WinAnsiEncoding" + Embed(pdf, "FontFile3", bareCff, "/Subtype /Type1C")),
         "Hamburg"},
        {"CID TrueType", CompositeFont("/Encoding /Identity-H", cidTrueType), wide},
        {"CID CFF", AddCidKeyedFont(pdf, TCffForm::Bare), wide},
        {"vertical", CompositeFont("/Encoding /Identity-V", cidTrueType), wide},
    };
}

std::string WithPage(CPdfBuilder pdf, const std::string& font, const std::string& content)
{
    pdf.AddPage(content, "/Font << /F " + Ref(pdf.Add(font)) + " >>", "/MediaBox [0 0 400 400]");
    return pdf.Build();
}

TEST(Drawing, AgreesWithPdftoppmInEveryRenderingMode)
{
    CPdfBuilder pdf;
    for (const auto& [name, dictionary, text] : AddEmbeddedFonts(pdf)) {
        // The modes in rows or in columns, with green over each to show its clip; the last letter is too large
        // to be kept scaled.
        std::string content = "1 0 0 rg 0 0 1 RG 1.5 w 1 j ";
        for (int mode = 0; mode < 8; ++mode) {
            const std::string across = std::to_string(340 - 44 * mode);
            content += "q BT /F 44 Tf " + std::to_string(mode) + " Tr " +
                       (name == "vertical" ? across + " 390" : "10 " + across) + " Td (" + text + ") Tj ET " +
                       (mode >= 4 ? "0 1 0 rg 0 0 400 400 re f Q " : "Q ");
        }
        content += "BT /F 120 Tf 80 Tz 9 Ts .8 .6 -.6 .8 320 100 Tm (" + text.substr(0, text.size() / 7) + ") Tj ET";

        const std::string file = WithPage(pdf, dictionary, content);
        const CPicture ours = Render(file, {.scale = 2}), theirs = DrawWithPdftoppm(file, 144);
        for (const uint32_t color : {kRed, kGreen, kBlue})
            EXPECT_GT(ours.Count(color), 1000) << name;
        EXPECT_LT(MeanDifference(ours, theirs), 2) << name;
        EXPECT_LT(MaxDifferenceOffEdges(ours, theirs), 128) << name;
    }
}

TEST(Drawing, AStrokedGlyphIsKeptForThePenThatDrewIt)
{
    // Each pen strokes the glyph after another has, over a page painted white in between, and must draw what it
    // draws alone.
    CPdfBuilder pdf;
    const auto font = AddEmbeddedFonts(pdf)[0];
    const std::string first = "1 w", text = "BT /F 60 Tf 1 Tr 20 100 Td (" + font.text.substr(0, 3) + ") Tj ET ";
    for (const std::string pen : {"3 w", "3 w 1 j", "3 w 2 J", "3 w 0 j 1.01 M", "1 w 1 0 0.5 1.5 0 0 cm"}) {
        const CPicture alone = Render(WithPage(pdf, font.dictionary, "q " + pen + " " + text + "Q"));
        const CPicture after =
            Render(WithPage(pdf, font.dictionary,
                            "q " + first + " " + text + "Q 1 g 0 0 400 400 re f 0 g q " + pen + " " + text + "Q"));
        EXPECT_EQ(after, alone) << pen;
        EXPECT_GT(alone.Count(CPicture::kWhite), 0) << pen;
        EXPECT_NE(alone, Render(WithPage(pdf, font.dictionary, "q " + first + " " + text + "Q"))) << pen;
    }
}

// A glyph's vertical origin is half its own width across, unless it has metrics of its own.
TEST(Drawing, PlacesVerticalGlyphsByTheirOwnMetrics)
{
    CPdfBuilder pdf;
    const std::string font =
        CompositeFont("/Encoding /Identity-V", "/Subtype /CIDFontType2 /CIDToGIDMap /Identity /W [0 2000 500] "
                                               "/W2 [37 [-1000 100 700]]" +
                                                   Embed(pdf, "FontFile2", ReadFile(kTrueTypeFile)));
    const std::string file = WithPage(pdf, font, "BT /F 80 Tf 150 390 Td <0024002500260027> Tj ET");
    const CPicture ours = Render(file), theirs = DrawWithPdftoppm(file, 72);
    EXPECT_GT(ours.Count(0xFF000000), 500);
    EXPECT_LT(MeanDifference(ours, theirs), 2);
    EXPECT_LT(MaxDifferenceOffEdges(ours, theirs), 128);
}

// The faces that stand in for Symbol and ZapfDingbats hold their own codes where Unicode would be.
TEST(Drawing, FindsTheGlyphsOfSymbolFontsWithoutProgramsByNameAndCode)
{
    CPdfBuilder pdf;
    const std::string symbol = Ref(pdf.Add("<< /Subtype /Type1 /BaseFont /Symbol >>"));
    const std::string named = Ref(pdf.Add("<< /Subtype /Type1 /BaseFont /Symbol /Encoding << /Differences "
                                          "[1 /degree /mu /plusminus /Omega /multiply /radical /alpha] >> >>"));
    const std::string dingbats = Ref(pdf.Add("<< /Subtype /Type1 /BaseFont /ZapfDingbats >>"));
    pdf.AddPage("BT /S 40 Tf 10 340 Td (mW\264abg) Tj /N 40 Tf 0 -60 Td (\1\2\3\4\5\6\7) Tj "
                "/D 40 Tf 0 -60 Td (3a4n\252) Tj ET",
                "/Font << /S " + symbol + " /N " + named + " /D " + dingbats + " >>", "/MediaBox [0 0 400 400]");
    const std::string file = pdf.Build();
    const CPicture ours = Render(file), theirs = DrawWithPdftoppm(file, 72);
    EXPECT_GT(ours.Count(0xFF000000), 500);
    EXPECT_LT(MeanDifference(ours, theirs), 2);
    EXPECT_LT(MaxDifferenceOffEdges(ours, theirs), 128);
}

namespace {

const std::string kSansFile = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

/// LiberationSans whose only character maps are `maps`, each "platform encoding offset" holding the printable ASCII
/// glyphs at their codes plus the offset. Without any map the glyphs have no names either.
std::string ProgramWithCharacterMaps(std::string_view maps)
{
    return CommandOutput({"/usr/bin/python3", "-c", R"(
import io, sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
font = TTFont(sys.argv[1])
best = font.getBestCmap()
numbers = [int(n, 0) for n in sys.argv[2].split()]
tables = []
for platform, encoding, offset in zip(numbers[0::3], numbers[1::3], numbers[2::3]):
    table = CmapSubtable.newSubtable(0 if platform == 1 else 4)
    table.platformID, table.platEncID, table.language = platform, encoding, 0
    table.cmap = {offset + code: best[code] for code in range(0x20, 0x7F)}
    tables.append(table)
font["cmap"].tables = tables
if not tables:
    del font["cmap"]
    font["post"].formatType = 3.0
output = io.BytesIO()
font.save(output)
sys.stdout.buffer.write(output.getvalue()))",
                          kSansFile, std::string(maps)});
}

}  // namespace

// Symbol fonts keep their glyphs under codes, most of them at U+F000 and the code, in whatever map they have; other
// fonts find theirs by the encoding's characters, but some symbol fonts are flagged as others. Drawing, measuring
// (the font gives no widths), the text of glyph names and typing's judgement of a code all find the same glyph.
TEST(Drawing, FindsTheGlyphsOfATrueTypeProgramThroughEachKindOfCharacterMap)
{
    const struct {
        std::string maps;
        bool named;  ///< Whether the maps lead each code to its letter's glyph.
    } cases[] = {
        {"3 1 0xF000", true},
        {"3 0 0xF000", true},
        {"3 0 0", true},
        {"1 0 0", true},
        {"3 1 0", true},
        {"3 1 0 3 0 0xF000", true},
        // Without a map the codes number the glyphs, as they do in a CID font drawn by pdftoppm.
        {"", false},
    };
    // Its widths are the program's, as ours are without a Widths array.
    const std::string advances = CommandOutput({"/usr/bin/python3", "-c", R"(
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
order, scale = font.getGlyphOrder(), 1000 / font["head"].unitsPerEm
print(" ".join("%d [%.3f]" % (c, font["hmtx"][order[c]][0] * scale) for c in range(0x20, 0x7F)), end="")
)",
                                                kSansFile});
    CPdfBuilder byNumber;
    const std::string numbered =
        CompositeFont("/Encoding /Identity-H", "/Subtype /CIDFontType2 /CIDToGIDMap /Identity /W [" + advances + "]" +
                                                   Embed(byNumber, "FontFile2", ProgramWithCharacterMaps("")));
    const std::string numberedFile =
        WithPage(byNumber, numbered, "BT /F 40 Tf 10 300 Td (" + Widened("Hamburg") + ") Tj ET");
    for (const auto& [maps, named] : cases) {
        const std::string program = ProgramWithCharacterMaps(maps);
        for (const int flags : {4, 32}) {
            for (const std::string encoding : {"", "/Encoding /WinAnsiEncoding"}) {
                SCOPED_TRACE(maps + " flags " + std::to_string(flags) + " " + encoding);
                CPdfBuilder pdf;
                const std::string font = "<< /Type /Font /Subtype /TrueType /BaseFont /Test " + encoding +
                                         " /FontDescriptor << /Type /FontDescriptor /FontName /Test /Flags " +
                                         std::to_string(flags) + " /FontBBox [0 -210 1000 900] /ItalicAngle 0 " +
                                         "/Ascent 900 /Descent -210 /CapHeight 700 /StemV 80 /FontFile2 " +
                                         Ref(pdf.AddStream("", program)) + " >> >>";
                const int number = pdf.Add(font);
                pdf.AddPage("BT /F 40 Tf 10 300 Td (Hamburg) Tj ET", "/Font << /F " + Ref(number) + " >>",
                            "/MediaBox [0 0 400 400]");
                const std::string file = pdf.Build();
                const CPicture ours = Render(file), theirs = DrawWithPdftoppm(named ? file : numberedFile, 72);
                EXPECT_GT(ours.Count(0xFF000000), 300);
                EXPECT_LT(MeanDifference(ours, theirs), 2);
                EXPECT_LT(MaxDifferenceOffEdges(ours, theirs), 128);

                const CTestFont parsed(font, pdf);
                std::string text;
                for (const char code : std::string_view("Hamburg"))
                    text += parsed.Text({&code, 1});
                EXPECT_EQ(text, "Hamburg");

                // Nothing says that a glyph without a name or a character is not the letter.
                const CPdfDocumentPtr document = OpenDocument(file);
                const CPdfObjectPtr resources = ParseObject("<< /Font << /F " + Ref(number) + " >> >>");
                CPdfLayoutFontPtr layoutFont;
                size_t length = 0;
                uint16_t code = 0;
                bool draws = false;
                EXPECT_TRUE(Succeeded(document->GetLayoutFont(resources->Dictionary(), "F", layoutFont)) &&
                            Succeeded(layoutFont->ToUnicode("m", length, code)) &&
                            Succeeded(layoutFont->DrawsCharacter(code, U'm', draws)) && draws);
            }
        }
    }
}

// pdftoppm cannot judge this form: it does not find the glyphs through the charset.
TEST(Drawing, ACidKeyedFontIsTheSameInAnOpenTypeFile)
{
    const auto draw = [](TCffForm form) {
        CPdfBuilder pdf;
        const std::string font = AddCidKeyedFont(pdf, form);
        return Render(WithPage(pdf, font, "BT /F 50 Tf 9 99 Td (" + Widened("Hamburg") + ") Tj ET"));
    };
    EXPECT_EQ(draw(TCffForm::OpenType), draw(TCffForm::Bare));
}

TEST(Drawing, AdvancesAgreeWithPdftotext)
{
    CPdfBuilder pdf;
    for (const auto& [name, dictionary, text] : AddEmbeddedFonts(pdf)) {
        const std::string file = WithPage(pdf, dictionary, "BT /F 50 Tf 60 380 Td (" + text + ") Tj ET");
        const std::string boxes = CommandOutput({"pdftotext", "-bbox", "-", "-"}, file);
        const std::regex edge(name == "vertical" ? R"(yM..="([-\d.]+))" : R"(xM..="([-\d.]+))");
        std::vector<double> edges;
        for (std::sregex_iterator match(boxes.begin(), boxes.end(), edge), end; match != end; ++match)
            edges.push_back(std::stod((*match)[1]));
        ASSERT_FALSE(edges.empty()) << name;
        EXPECT_NEAR(std::abs(CTestFont(dictionary, pdf).Advance(text)) * 50 / 1000,
                    std::ranges::max(edges) - std::ranges::min(edges), 0.01)
            << name;
    }
}

/// Every kind of embedded font filled and stroked, and a standard one.
std::string PageOfEveryFont()
{
    CPdfBuilder pdf;
    std::string resources = "/Font << /S " + Ref(pdf.Add("<< /Subtype /Type1 /BaseFont /Symbol >>"));
    std::string content = "BT /S 9 Tf 2 90 Td (abc\"$) Tj ";
    int number = 0;
    for (const TEmbeddedFont& font : AddEmbeddedFonts(pdf)) {
        const std::string name = " /F" + std::to_string(++number) + " ";
        resources += name + Ref(pdf.Add(font.dictionary));
        content += name + "9 Tf 3.3 -10.1 Td 0 Tr (" + font.text + ") Tj 1 Tr (" + font.text + ") Tj";
    }
    pdf.AddPage(content + " ET", resources + " >>");
    return pdf.Build();
}

/// The task that read the first page's text without drawing it, which holds that text.
CPdfAutoReleasePtr<CPdfDocumentTask> LoadText(CPdfDocument& document)
{
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    REQUIRE_OK(CPdfLoadPageContentTask::Create(*LoadPage(document), {}, nullptr, TPdfPixelFormat::Argb,
                                               CPdfPage::TLoadContentFlags::DrawContent |
                                                   CPdfPage::TLoadContentFlags::LoadText,
                                               nullptr, nullptr, nullptr, task));
    REQUIRE_OK(task->Execute());
    return task;
}

void ReadText(CPdfDocument& document)
{
    EXPECT_GT(static_cast<CPdfLoadPageContentTask&>(*LoadText(document)).Text()->CharCount(), 40u);
}

TEST(Drawing, ThreadsThatShareFontsDrawWhatOneDraws)
{
    const std::string file = PageOfEveryFont();
    const CPdfDocumentPtr document = OpenDocument(file);
    std::vector<CPicture> pictures(8);
    {
        std::vector<std::jthread> threads;
        for (CPicture& picture : pictures)
            threads.emplace_back([&] { picture = RenderPage(*LoadPage(*document)); });
    }
    const CPicture alone = Render(file);
    EXPECT_LT(alone.Count(CPicture::kWhite), 9000);
    for (const CPicture& picture : pictures)
        EXPECT_EQ(picture, alone);
}

// Reading text takes the codes' widths without their glyphs, which drawing then loads, whether the text was read
// before or is read meanwhile.
TEST(Drawing, ReadingTextLeavesTheGlyphsToDraw)
{
    const std::string file = PageOfEveryFont();
    const CPdfDocumentPtr document = OpenDocument(file);
    ReadText(*document);
    std::vector<CPicture> pictures(4);
    {
        std::vector<std::jthread> threads;
        for (CPicture& picture : pictures) {
            threads.emplace_back([&] { picture = RenderPage(*LoadPage(*document)); });
            threads.emplace_back([&] { ReadText(*document); });
        }
    }
    const CPicture alone = Render(file);
    EXPECT_LT(alone.Count(CPicture::kWhite), 9000);
    for (const CPicture& picture : pictures)
        EXPECT_EQ(picture, alone);
}

// A descriptor that names no font, or lacks even its flags and box, still finds the system font under BaseFont.
TEST(Drawing, FindsTheSystemFontOfADescriptorWithoutNameUnderBaseFont)
{
    const std::string content = "BT /F 40 Tf 10 300 Td (Hamburg) Tj ET";
    const std::string plain = WithPage({}, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>", content);
    const CPicture expected = Render(plain, {.scale = 2});
    for (const std::string_view descriptor :
         {"<< /Type /FontDescriptor >>", "<< /Flags 32 /FontBBox [0 0 600 800] >>"}) {
        const std::string file = WithPage(
            {}, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FontDescriptor " + std::string(descriptor) + " >>",
            content);
        const CPicture ours = Render(file, {.scale = 2});
        EXPECT_EQ(ours, expected) << descriptor;
        EXPECT_LT(MeanDifference(ours, DrawWithPdftoppm(file, 144)), 2) << descriptor;

        const auto task = LoadText(*OpenDocument(file));
        const CPdfText& text = *static_cast<CPdfLoadPageContentTask&>(*task).Text();
        CPdfStringBufferT<char16_t> units;
        REQUIRE_OK(text.GetText(0, text.CharCount(), units));
        EXPECT_EQ(std::u16string_view(units.View()), u"Hamburg") << descriptor;
    }
}

// pdftoppm spaces such glyphs by the widths of a standard font, so each letter stands on its own here; their
// advances are held against the program's in the font tests.
TEST(Drawing, DrawsATrueTypeFontThatGivesNoWidths)
{
    CPdfBuilder pdf;
    const std::string font = "<< /Type /Font /Subtype /TrueType /Encoding /WinAnsiEncoding" +
                             Embed(pdf, "FontFile2", ReadFile(kTrueTypeFile)) + ">>";
    std::string content = "BT /F 44 Tf 10 340 Td";
    for (const char letter : std::string_view("Hamburg"))
        content += " (" + std::string(1, letter) + ") Tj 50 0 Td";

    const std::string file = WithPage(pdf, font, content + " ET");
    const CPicture ours = Render(file, {.scale = 2}), theirs = DrawWithPdftoppm(file, 144);
    EXPECT_GT(ours.Count(0xFF000000), 1000);
    EXPECT_LT(MeanDifference(ours, theirs), 2);
    EXPECT_LT(MaxDifferenceOffEdges(ours, theirs), 128);
}

TEST(Drawing, AHugeGlyphCostsOnlyWhatIsVisible)
{
    const CPicture picture = RenderContent("BT /F 100000 Tf -13000 -30000 Td (I) Tj ET",
                                           "/Font << /F << /Subtype /Type1 /BaseFont /Helvetica >> >>");
    EXPECT_EQ(picture.Count(0xFF000000), 100 * 100);
}

// Running text seldom falls twice on the same spot within a pixel; on one of sixteen, its glyphs come from the cache.
TEST(Drawing, PlacesGlyphsToAQuarterOfAPixel)
{
    const auto draw = [](const std::string& position) {
        return RenderContent("BT /F 30 Tf " + position + " Td (g) Tj ET",
                             "/Font << /F << /Subtype /Type1 /BaseFont /Helvetica >> >>");
    };
    const CPicture placed = draw("10 20");
    EXPECT_GT(placed.Count(0xFF000000), 10);
    EXPECT_EQ(draw("10.1 19.9"), placed);
    EXPECT_EQ(draw("10.2 20"), draw("10.3 20"));
    EXPECT_NE(draw("10.25 20"), placed);
    EXPECT_NE(draw("10 20.25"), placed);
}

/// A page of red text in a Type 3 font of size 10, whose glyph "a" is the procedure and advances by 20.
CPicture DrawType3(const std::string& procedure, const std::string& content, const std::string& fontEntries = "")
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [.1 0 0 .1 0 0] /FirstChar 97 "
                             "/LastChar 97 /Widths [20] /Encoding << /Differences [97 /a] >> /CharProcs << /a " +
                             Ref(pdf.AddStream("", procedure)) + " >> " + fontEntries + " >>");
    pdf.AddPage("1 0 0 rg BT /F 10 Tf " + content, "/Font << /F " + Ref(font) + " >>");
    return Render(pdf.Build());
}

TEST(Type3, DrawsItsProceduresWithoutDisturbingThePage)
{
    const std::string square = "0 0 10 10 re f ";
    const std::string red = "1 0 0 rg 0 0 10 10 re 20 0 10 10 re f ";
    const struct {
        std::string procedure, content, expected;
    } cases[] = {
        {"20 0 0 0 10 10 d1 0 0 1 rg " + square, "(aa) Tj ET", red},
        {"20 0 d0 0 0 1 rg " + square, "(a) Tj ET 20 0 10 10 re f", "0 0 1 rg " + square + "1 0 0 rg 20 0 10 10 re f"},
        {square, "50 Tz 5 Ts (aa) Tj ET", "1 0 0 rg 0 5 5 10 re 10 5 5 10 re f"},
        {square, "3 Tr (a) Tj 7 Tr (a) Tj ET " + square, red},
        {square + "q 2 0 0 2 0 0 cm 0 g q", "(a) Tj ET 20 0 10 10 re f", red},
        {"Q Q " + square, "ET 0 g q 1 0 0 rg BT (aa) Tj ET Q 0 50 9 9 re f", red + "0 g 0 50 9 9 re f"},
        {square + "BT 50 50 Td", "(a) Tj 20 0 Td (a) Tj ET", red},
        {square + "unknown 0 50 9 9 re f", "(aa) Tj ET", red},
        // The glyph shows itself through the page's resources, 10 higher each time, to a depth of eight.
        {square + "BT /F 10 Tf 0 10 Td (a) Tj ET", "(aa) Tj ET", "1 0 0 rg 0 0 10 80 re 20 0 10 80 re f"},
    };
    for (const auto& [procedure, content, expected] : cases)
        EXPECT_EQ(DrawType3(procedure, content), RenderContent(expected)) << procedure << " in " << content;
}

TEST(Type3, InlineImagesOfAProcedureDrawAsOftenAsItRuns)
{
    // Each image is decoded once and then drawn again from the font; a stencil takes the colour of each run.
    const std::string images[] = {
        "BI /W 2 /H 1 /CS /RGB /BPC 8 ID \xFF\x01\x01\x01\xFF\x01 EI",
        "BI /W 2 /H 1 /CS /RGB /BPC 8 /F /AHx ID 0000FFFFFF00> EI",
        "BI /W 2 /H 1 /CS /G /BPC 8 /F [/AHx /RL] ID 01 40 C0 80> EI",
        "BI /W 8 /H 1 /IM true ID \x0F EI",
    };
    std::string glyph, expected;
    for (size_t i = 0; i < std::size(images); ++i) {
        glyph += "q 10 0 0 2 0 " + std::to_string(2 * i) + " cm " + images[i] + " Q ";
        expected += "q 10 0 0 2 X " + std::to_string(2 * i) + " cm " + images[i] + " Q ";
    }
    const auto at = [&](int x, std::string_view color) {
        std::string placed = expected;
        for (size_t found; (found = placed.find('X')) != std::string::npos;)
            placed.replace(found, 1, std::to_string(x));
        return std::string(color) + " rg " + placed;
    };
    EXPECT_EQ(DrawType3(glyph, "(aa) Tj 0 0 1 rg (a) Tj ET"),
              RenderContent(at(0, "1 0 0") + at(20, "1 0 0") + at(40, "0 0 1")));
}

TEST(Type3, SkipsAGlyphWhoseFontBoxIsOutsideTheClip)
{
    const CPicture picture = DrawType3("20 0 10 10 re f", "-15 0 Td (aa) Tj ET", "/FontBBox [0 0 10 10]");
    EXPECT_EQ(picture, RenderContent("1 0 0 rg 25 0 10 10 re f"));
}

}  // namespace
