#include "api/application.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace {

struct PageTextLoading : CApplication {
    /// A page of Helvetica as F1, with the optional-content group L0, which is on.
    std::shared_ptr<PDF::Page> PageOf(std::string_view content)
    {
        CPdfBuilder pdf;
        const int layer = pdf.Add("<< /Type /OCG /Name (L0) >>");
        pdf.AddCatalogEntries("/OCProperties << /OCGs [" + Ref(layer) + "] /D << /ON [" + Ref(layer) + "] >> >>");
        pdf.AddPage(content,
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /Properties << /L0 " +
                        Ref(layer) + " >>",
                    "/MediaBox [0 0 612 792]");
        path = files.Write("page.pdf", pdf.Build());
        document = Open(path);
        return PageAt(document, 0);
    }

    std::string path;
    std::shared_ptr<PDF::Document> document;
};

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), {}};
}

/// Each word that pdftotext reads on the first page, with the middle of its box in the page's space.
std::map<std::string, PDF::Point> WordMiddles(const std::string& path)
{
    const std::string html = CommandOutput({"pdftotext", "-bbox", path, "-"});
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::map<std::string, PDF::Point> words;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words[(*it)[5]] = {(std::stod((*it)[1]) + std::stod((*it)[3])) / 2,
                           792 - (std::stod((*it)[2]) + std::stod((*it)[4])) / 2};
    return words;
}

/// Each word of the text is found once, and its shapes lie where pdftotext finds it.
void ExpectWordsWherePdftotextFindsThem(const PDF::PageRichText& text, const std::string& path,
                                        const std::string& content)
{
    const auto middles = WordMiddles(path);
    for (const std::string word : {"Hello", "World"}) {
        const auto found = text.FindAll(PDF::FromUtf8(word), true, true);
        ASSERT_EQ(found.size(), 1u) << content;
        const auto shapes = text.Quadrilaterals(found[0].Offset(), found[0].Length());
        ASSERT_FALSE(shapes.empty()) << content;
        PDF::Point middle{};
        for (const auto& shape : shapes) {
            for (const PDF::Point& corner : {shape.Point1, shape.Point2, shape.Point3, shape.Point4}) {
                middle.x += corner.x / (4 * shapes.size());
                middle.y += corner.y / (4 * shapes.size());
            }
        }
        const PDF::Point expected = middles.at(word);
        EXPECT_NEAR(middle.x, expected.x, 3) << word << " in " << content;
        EXPECT_NEAR(middle.y, expected.y, 3) << word << " in " << content;
    }
}

}  // namespace

TEST_F(PageTextLoading, KeepsTextThatMovesInsideMarkedContent)
{
    // A section that the text object opens is still open where the text moves on: the object cannot part into
    // blocks there, and its text stays whole, each word where the page shows it.
    const char* const cases[] = {
        "BT /F1 12 Tf 72 700 Td (Hello) Tj /P BMC 0 -20 Td (World) Tj EMC ET",
        "BT /P BMC /F1 12 Tf 72 700 Td (Hello) Tj 0 -20 Td (World) Tj EMC ET",
        "BT /F1 12 Tf 14 TL 72 700 Td (Hello) Tj /P <</MCID 0>> BDC T* (World) Tj EMC ET",
        "BT /F1 12 Tf 72 700 Td (Hello) Tj /P BMC 1 0 0 1 72 680 Tm (World) Tj EMC ET",
        "BT /F1 12 Tf 72 700 Td (Hello) Tj /P BMC 40 0 Td (World) Tj EMC ET",
        "BT /F1 12 Tf 72 700 Td /P BMC (Hello) Tj EMC /P BMC 0 -20 Td (World) Tj EMC ET",
        "BT /F1 12 Tf 72 700 Td (Hello) Tj /OC /L0 BDC 0 -20 Td (World) Tj EMC ET",
        "BT /P BMC /F1 12 Tf 72 700 Td (Hello) Tj 0 30 Td (World) Tj EMC ET",    // The next line above.
        "BT /P BMC /F1 12 Tf 72 700 Td (Hello) Tj 30 -20 Td (World) Tj EMC ET",  // Indented.
    };
    for (const char* content : cases) {
        const auto page = PageOf(content);
        const auto text = page->GetText(true);
        ASSERT_TRUE(text) << content;
        const std::u16string all = text->Extract(0, text->ContentLength());
        const std::vector<std::string> words = Words(PDF::ToUtf8(all));
        EXPECT_THAT(words, testing::ElementsAre("Hello", "World")) << content;
        // In the order of the layout, which a reading order may change.
        std::vector<std::string> read = Words(
            PDF::ToUtf8(page->ExtractText(PDF::LoadContentFlags::DrawContent | PDF::LoadContentFlags::ReorderText)));
        std::sort(read.begin(), read.end());
        EXPECT_EQ(words, read) << content;

        ExpectWordsWherePdftotextFindsThem(*text, path, content);
    }
}

TEST_F(PageTextLoading, KeepsTextInANegativeSizeTurnedWithIt)
{
    for (const std::string content : {"BT /F1 -12 Tf 300 700 Td (Hello World) Tj ET",
                                      "BT /F1 -12 Tf 300 700 Td (Hello) Tj -20 0 Td (World) Tj ET"}) {
        const auto page = PageOf(content);
        const auto text = page->GetText(true);
        ASSERT_TRUE(text);
        EXPECT_THAT(Words(PDF::ToUtf8(text->Extract(0, text->ContentLength()))),
                    testing::ElementsAre("Hello", "World"));
        ExpectWordsWherePdftotextFindsThem(*text, path, content);
    }
    // Under a text matrix that turns, skews, stretches or mirrors it, too.
    for (const std::string matrix :
         {"0 1 -1 0 300 300", "0 -1 1 0 300 600", "0.7 0.7 -0.7 0.7 300 300", "1 0 0.5 1 300 600", "2 0 0 1 100 600",
          "1 0 0 2 300 600", "-1 0 0 1 400 600", "1 0 0 -1 300 600"}) {
        const auto page = PageOf("BT /F1 -24 Tf " + matrix + " Tm (Hello World) Tj ET");
        const auto text = page->GetText(true);
        ASSERT_TRUE(text);
        EXPECT_THAT(Words(PDF::ToUtf8(text->Extract(0, text->ContentLength()))), testing::ElementsAre("Hello", "World"))
            << matrix;
    }
}
