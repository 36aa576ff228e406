#include "api/application.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>

namespace {

struct TWord {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

std::vector<TWord> WordsOf(const std::string& path)
{
    const std::string output = CommandOutput({"pdftotext", "-bbox", path, "-"});
    static const std::regex kWord(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(\w+)<)re");
    std::vector<TWord> words;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), kWord); it != std::sregex_iterator(); ++it)
        words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return words;
}

/// The picture that a scanner would make of a page of the given size, as the one page of a document.
std::string ScanOf(const std::string& pdf, int dotsPerInch, int width, int height)
{
    const CPicture picture = DrawWithPdftoppm(pdf, dotsPerInch);
    std::string samples;
    for (const uint32_t pixel : picture.Pixels())
        samples += {char(pixel >> 16), char(pixel >> 8), char(pixel)};
    CPdfBuilder scan;
    const int image =
        scan.AddStream("/Type /XObject /Subtype /Image /Width " + std::to_string(picture.Width()) + " /Height " +
                           std::to_string(picture.Height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                       samples);
    const std::string size = std::to_string(width) + " " + std::to_string(height);
    scan.AddPage("q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /Im0 Do Q",
                 "/XObject << /Im0 " + Ref(image) + " >>", "/MediaBox [0 0 " + size + "]");
    return scan.Build();
}

/// A line of text on a page, and the same page as the picture that a scanner would make of it.
struct Recognition : CApplication {
    Recognition()
    {
        CPdfBuilder text;
        text.AddPage("BT /F1 24 Tf 20 40 Td (The quick brown fox) Tj ET",
                     "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                     "/MediaBox [0 0 400 100]");
        original = files.Write("text.pdf", text.Build());
        scanned = files.Write("scan.pdf", ScanOf(text.Build(), 216, 400, 100));
    }

    std::string original, scanned, out = files / "out.pdf";
};

TEST_F(Recognition, FindsTheWordsOfAScanWhereTheyWereAndUndoesThemInOneStep)
{
    const auto document = Open(scanned);
    document->RecognizeTextAsync({}).Get();  // Every page, in English.
    document->SaveCopy(out);

    const std::vector<TWord> expected = WordsOf(original), found = WordsOf(out);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].text, expected[i].text);
        EXPECT_NEAR(found[i].xMin, expected[i].xMin, 2) << found[i].text;
        EXPECT_NEAR(found[i].xMax, expected[i].xMax, 2) << found[i].text;
        EXPECT_NEAR((found[i].yMin + found[i].yMax) / 2, (expected[i].yMin + expected[i].yMax) / 2, 3) << found[i].text;
    }
    EXPECT_EQ(Draw(*PageAt(document, 0)).Pixels(), Draw(*PageAt(Open(scanned), 0)).Pixels());

    document->Undo();
    document->SaveCopy(out);
    EXPECT_TRUE(WordsOf(out).empty());
}

// A large figure beside small print makes Tesseract's lines as tall as the figure, and its words too, unless each
// takes the height of its own letters.
TEST_F(Recognition, EachWordIsAsHighAsItsLetters)
{
    CPdfBuilder text;
    text.AddPage("BT /F1 6 Tf 20 62 Td (Form) Tj ET BT /F2 24 Tf 20 40 Td (1040) Tj ET "
                 "BT /F1 9 Tf 90 50 Td (Department of the Treasury) Tj ET "
                 "BT /F1 7 Tf 90 40 Td (Internal Revenue Service) Tj ET BT /F2 14 Tf 220 42 Td (2023) Tj ET",
                 "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                 "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >>",
                 "/MediaBox [0 0 400 100]");
    const std::string path = files.Write("lines.pdf", text.Build());
    const auto document = Open(files.Write("lines scan.pdf", ScanOf(text.Build(), 200, 400, 100)));
    document->RecognizeTextAsync({}).Get();
    document->SaveCopy(out);

    std::map<std::string, TWord> expected;
    for (const TWord& word : WordsOf(path))
        expected.emplace(word.text, word);
    const std::vector<TWord> found = WordsOf(out);
    EXPECT_GE(found.size(), 9u);
    for (const TWord& word : found) {
        const auto drawn = expected.find(word.text);
        if (drawn == expected.end())
            continue;  // Tesseract parts the large figure.
        // The invisible face's ascent and descent are not the page's, so only the height of the box is compared.
        EXPECT_NEAR(word.xMin, drawn->second.xMin, 2) << word.text;
        EXPECT_LT(word.yMax - word.yMin, 1.6 * (drawn->second.yMax - drawn->second.yMin)) << word.text;
        EXPECT_LT(word.yMin, (drawn->second.yMin + drawn->second.yMax) / 2) << word.text;
        EXPECT_GT(word.yMax, (drawn->second.yMin + drawn->second.yMax) / 2) << word.text;
    }
}

/// The bounds of the word's one occurrence on the page, as a search finds it, in the page's space.
TWord FoundWord(PDF::Page& page, std::u16string_view word)
{
    const auto text = page.GetText(true);
    const auto found = text->FindAll(word, true, true);
    TWord box{Utf8(word), 1e9, 1e9, -1e9, -1e9};
    EXPECT_EQ(found.size(), 1u) << box.text;
    for (const PDF::Quadrilateral& shape : found.empty() ? std::vector<PDF::Quadrilateral>{}
                                                         : text->Quadrilaterals(found[0].Offset(), found[0].Length())) {
        for (const PDF::Point& corner : {shape.Point1, shape.Point2, shape.Point3, shape.Point4}) {
            box.xMin = std::min(box.xMin, corner.x);
            box.yMin = std::min(box.yMin, corner.y);
            box.xMax = std::max(box.xMax, corner.x);
            box.yMax = std::max(box.yMax, corner.y);
        }
    }
    return box;
}

// A bracket round a column of letters beside the lines of a form, under a heading, makes Tesseract fit the baseline
// of a line from a letter of the column that it leaves out of the line: the baseline begins some 18 pt before the
// line's first word, and the words lie where the line's box says.
TEST_F(Recognition, EachWordLiesWhereItIsDrawnWhereTheBaselineBeginsAwayFromTheLine)
{
    std::string content = "BT /F2 30 Tf 30 143 Td (7311) Tj ET BT /F1 6.5 Tf 110 156 Td (Office of the Harbour Board) "
                          "Tj ET BT /F2 11 Tf 110 144 Td (Small Craft Mooring Return) Tj ET 2.4 w 30 140 m 390 140 l S "
                          "1 w 92.5 137.5 m 89 137.2 87.5 134.5 87.5 128.5 c 87.5 42 l 87.5 36 90 33 92.5 32.5 c S "
                          "BT /F2 4.8 Tf 95 132.3 Td";
    for (const char letter : std::string_view("PRINT  CLEARLY"))
        content += (letter == ' ' ? "" : std::string(" (") + letter + ") Tj") + " 0 -7.1 Td";
    content += " ET 0.5 w";
    const struct {
        std::string_view baseline, rule, text;
    } lines[] = {
        {"132.3", "129", "For the season May 1 to Sep. 30, 2026, or another season starting"},
        {"121.5", "105", "Your first name and initial"},
        {"97.5", "81", "If a joint entry, the partner's first name"},
        {"73.5", "57", "Home address (number and street)"},
        {"49.5", "33", "Town, post office and postcode"},
    };
    for (const auto& [baseline, rule, line] : lines) {
        content += " BT /F1 6.5 Tf 112.8 " + std::string(baseline) + " Td (" + std::string(line) + ") Tj ET 104 " +
                   std::string(rule) + " m 390 " + std::string(rule) + " l S";
    }
    CPdfBuilder text;
    text.AddPage(content,
                 "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                 "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >>",
                 "/MediaBox [0 0 400 200]");
    const auto original = PageAt(Open(files.Write("form.pdf", text.Build())), 0);
    const auto document = Open(files.Write("form scan.pdf", ScanOf(text.Build(), 300, 400, 200)));
    document->RecognizeTextAsync({}).Get();
    document->SaveCopy(out);
    const auto recognised = PageAt(Open(out), 0);

    EXPECT_THAT(Utf8(recognised->ExtractText()), testing::HasSubstr("\nHome address (number and street)\n"));
    for (const std::u16string_view word : {u"For", u"another", u"Your", u"initial", u"joint", u"Home", u"address",
                                           u"number", u"street", u"Town", u"postcode"}) {
        const TWord drawn = FoundWord(*original, word), found = FoundWord(*recognised, word);
        EXPECT_NEAR(found.xMin, drawn.xMin, 2) << found.text;
        EXPECT_GT((found.xMin + found.xMax) / 2, drawn.xMin) << found.text;
        EXPECT_LT((found.xMin + found.xMax) / 2, drawn.xMax) << found.text;
        EXPECT_NEAR((found.yMin + found.yMax) / 2, (drawn.yMin + drawn.yMax) / 2, 3) << found.text;
        EXPECT_LT(found.yMax - found.yMin, 1.6 * (drawn.yMax - drawn.yMin)) << found.text;
    }
}

// What the recogniser says of its work, such as "OSD: Weak margin", goes nowhere near the application's standard error.
TEST_F(Recognition, SaysNothingOnStandardError)
{
    const auto document = Open(scanned);
    const std::string errors = files / "errors.txt";
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int captured = open(errors.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(captured, 0);
    dup2(captured, STDERR_FILENO);
    close(captured);
    document->RecognizeTextAsync({}).Get();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::ifstream written(errors);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "");
    EXPECT_FALSE(WordsOf(original).empty());
}

// A table numbered from 1 whose first row is object 0's, which the engine reads one lower: another reader takes it as
// it stands, so an update appended to it would lead that reader to other objects than the update means. (That reader
// cannot draw this small original at all; it draws the copy.)
TEST_F(Recognition, ACopyOfAFileWhoseTableWasNumberedAnewDrawsInOtherReaders)
{
    CPdfBuilder text;
    text.AddPage("BT /F1 24 Tf 20 40 Td (Numbered anew) Tj ET",
                 "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>", "/MediaBox [0 0 400 100]");
    std::string scan = ScanOf(text.Build(), 150, 400, 100);
    const size_t table = scan.find("xref\n0 ");
    ASSERT_NE(table, std::string::npos);
    scan[table + 5] = '1';
    const std::string renumbered = files.Write("renumbered.pdf", scan);
    const auto document = Open(renumbered);
    document->RecognizeTextAsync({}).Get();
    document->SaveCopy(out);

    EXPECT_THAT(CommandOutput({"pdftotext", out, "-"}), testing::HasSubstr("Numbered"));
    EXPECT_LE(MaxDifferenceOffEdges(DrawWithMutool(ReadFile(out)), Draw(*PageAt(Open(renumbered), 0))), 8);
}

TEST_F(Recognition, ACancelledRunChangesNothing)
{
    const auto document = Open(scanned);
    std::stop_source stop;
    stop.request_stop();
    const std::u16string english[] = {u"eng"};
    const PDF::Task<> run = document->RecognizeTextAsync(english, std::nullopt, stop.get_token());
    EXPECT_THROW(run.Get(), PDF::OperationCanceled);
    EXPECT_FALSE(document->IsModified());
    EXPECT_FALSE(document->CanUndo());
}

// Tesseract guesses each block's orientation from the shapes of its letters, and takes lines of "TEST" in a serif
// face for upside-down print.
TEST_F(Recognition, ReadsUprightPrintUprightWhereTheOrientationGuessTurnsIt)
{
    std::string content = "BT /F1 24 Tf";
    for (int line = 0; line < 11; ++line)
        content += " 1 0 0 1 130 " + std::to_string(400 - 24 * line) + " Tm (" +
                   (line % 2 ? "TEST TEST TEST" : "TEST TEST TEST TEST TEST TEST") + ") Tj";
    CPdfBuilder text;
    text.AddPage(content + " ET", "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >>",
                 "/MediaBox [0 0 720 540]");
    const auto document = Open(files.Write("lines.pdf", ScanOf(text.Build(), 150, 720, 540)));
    document->RecognizeTextAsync({}).Get();
    document->SaveCopy(out);

    const std::vector<TWord> found = WordsOf(out);
    EXPECT_EQ(found.size(), 6 * 6 + 5 * 3);
    EXPECT_TRUE(std::ranges::all_of(found, [](const TWord& word) { return word.text == "TEST"; }))
        << CommandOutput({"pdftotext", out, "-"});
}

std::vector<std::string> Words(const std::u16string& text)
{
    std::istringstream stream(PDF::ToUtf8(text));
    return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

/// The operator that turns a letter page anticlockwise by the angle about its middle.
std::string TurnAboutTheMiddle(double degrees)
{
    const double radians = degrees * std::numbers::pi / 180, c = std::cos(radians), s = std::sin(radians);
    return std::to_string(c) + " " + std::to_string(s) + " " + std::to_string(-s) + " " + std::to_string(c) + " " +
           std::to_string(306 - 306 * c + 396 * s) + " " + std::to_string(396 - 306 * s - 396 * c) + " cm";
}

// Recognised lines of a page scanned askew lean, and their ends stand higher or lower than the starts of the lines
// next to them: the text of the page reads them in the recogniser's order, each line whole.
TEST_F(Recognition, ReadsThePageOfAScanTurnedALittleLineByLine)
{
    constexpr std::string_view kWords[] = {
        "the",     "court",    "finds",  "that",      "appellant", "filed",      "his",      "notice", "of",
        "appeal",  "within",   "time",   "allowed",   "and",       "respondent", "did",      "not",    "object",
        "to",      "record",   "as",     "certified", "by",        "clerk",      "below",    "which",  "shows",
        "order",   "entered",  "on",     "date",      "together",  "with",       "reasons",  "given",  "judge",
        "for",     "refusing", "motion", "reopen",    "hearing",   "after",      "evidence", "had",    "closed",
        "counsel", "made",     "their",  "final",     "arguments"};
    std::string lines;
    size_t total = 0;
    for (size_t line = 0, word = 0; line < 24; ++line) {
        std::string text;
        for (size_t count = 0; count < 10 + line % 4; ++count, ++total)
            text += (count ? " " : "") + std::string(kWords[(word++ * 37 + line) % std::size(kWords)]);
        lines += "(" + text + ") Tj T* ";
    }
    for (const double degrees : {2.0, -2.0}) {
        SCOPED_TRACE(degrees);
        const std::string turn = TurnAboutTheMiddle(degrees);
        CPdfBuilder text;
        text.AddPage("q " + turn + " BT /F1 12 Tf 15 TL 60 720 Td " + lines + "ET Q",
                     "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >>",
                     "/MediaBox [0 0 612 792]");
        const auto document = Open(files.Write("askew.pdf", ScanOf(text.Build(), 200, 612, 792)));
        document->RecognizeTextAsync({}).Get();

        const auto page = PageAt(document, 0);
        const auto recognised = page->GetText(true);
        ASSERT_TRUE(recognised);
        const std::u16string paragraphs = recognised->Extract(0, recognised->ContentLength());
        EXPECT_GE(Words(paragraphs).size(), total * 9 / 10) << PDF::ToUtf8(paragraphs);
        EXPECT_EQ(Words(page->ExtractText()), Words(paragraphs));
    }
}

/// The lines of the text, each with its words one space apart, leaving out empty ones.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        std::istringstream words(line);
        std::string joined;
        for (std::string word; words >> word;)
            joined += (joined.empty() ? "" : " ") + word;
        if (!joined.empty())
            lines.push_back(joined);
    }
    return lines;
}

// A page scanned askew either way, clockwise as well as anticlockwise, reads as the level page does: every word that
// Tesseract finds reading the scan as one block, and the page's own lines whole, column by column.
TEST_F(Recognition, ReadsAPageScannedAskewEitherWayAsTheLevelPage)
{
    constexpr std::string_view kWords[] = {
        "the",    "court",    "finds",   "that",   "appellant",  "filed",   "his",      "notice",   "of",      "appeal",
        "within", "time",     "allowed", "and",    "respondent", "did",     "not",      "object",   "record",  "as",
        "clerk",  "below",    "which",   "shows",  "order",      "entered", "date",     "together", "reasons", "given",
        "judge",  "refusing", "motion",  "reopen", "hearing",    "after",   "evidence", "closed",   "counsel", "final"};
    const auto make = [&](int columns, std::vector<std::string>& lines) {
        std::string content;
        for (int column = 0, word = 0; column < columns; ++column) {
            content += "BT /F1 11 Tf 14 TL " + std::to_string(60 + 270 * column) + " 720 Td ";
            for (int line = 0; line < 30; ++line) {
                std::string text;
                for (int count = 0; count < (columns == 1 ? 11 : 5); ++count)
                    text += (count ? " " : "") + std::string(kWords[(word++ * 37 + line) % std::size(kWords)]);
                lines.push_back(text);
                content += "(" + text + ") Tj T* ";
            }
            content += "ET ";
        }
        return content;
    };
    for (const int columns : {1, 2}) {
        std::vector<std::string> lines;
        const std::string content = make(columns, lines);
        for (const double degrees : {-3.0, -2.0, -1.0, 2.0, 3.0}) {
            SCOPED_TRACE(std::to_string(columns) + " columns, turned " + std::to_string(degrees) + " degrees");
            CPdfBuilder text;
            text.AddPage("q " + TurnAboutTheMiddle(degrees) + " " + content + "Q",
                         "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >>",
                         "/MediaBox [0 0 612 792]");
            const std::string page = files.Write("askew.pdf", text.Build());
            const auto document = Open(files.Write("scan.pdf", ScanOf(text.Build(), 200, 612, 792)));
            document->RecognizeTextAsync({}).Get();
            const std::string read = PDF::ToUtf8(PageAt(document, 0)->ExtractText());

            CommandOutput({"pdftoppm", "-r", "200", "-gray", "-singlefile", "-png", page, files / "scan"});
            const std::string block = CommandOutput({"tesseract", files / "scan.png", "-", "--psm", "6"});
            const auto count = [](const std::string& text) {
                std::istringstream stream(text);
                return std::distance(std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>());
            };
            EXPECT_GE(count(read), count(block)) << read;
            const std::vector<std::string> found = LinesOf(read);
            const size_t whole = std::ranges::count_if(
                lines, [&](const std::string& line) { return std::ranges::find(found, line) != found.end(); });
            EXPECT_GE(whole, lines.size() * 9 / 10) << read;
        }
    }
}

TEST_F(Recognition, NamesALanguageWhoseDataIsMissing)
{
    const std::u16string languages[] = {u"eng", u"xyz"};
    try {
        Open(scanned)->RecognizeTextAsync(languages).Get();
        ADD_FAILURE() << "recognised in a language that is not installed";
    } catch (const PDF::Error& error) {
        EXPECT_EQ(error.Code(), int32_t(PDF::ErrorCode::NotFound));
        EXPECT_THAT(error.what(), testing::HasSubstr("\"xyz\""));
        EXPECT_THAT(error.what(), testing::HasSubstr("tessdata/xyz.traineddata"));
    }
}

}  // namespace
