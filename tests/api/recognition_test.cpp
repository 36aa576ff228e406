#include "api/application.h"

#include <regex>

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
