/*
 * Builds small PDF files in memory, converts them to plain text and to XHTML, and checks what was
 * written. Expected text comes from literal strings or from pdftotext run on the same file, while
 * xmllint judges whether the markup is well formed. The tagged cases differ in how much of the
 * page their structure tree claims, from the whole body text down to nothing. The last tests cover
 * refusal, cancellation and the recognition of a page that is only an image.
 */
#include "api/application.h"

#include <filesystem>
#include <sstream>

namespace {

// Gives these tests a suite name of their own. GoogleTest makes a new fixture for each test, so
// output names can repeat between tests without meeting.
struct Conversion : CApplication {};

/// A tagged document of two pages: a heading, then one paragraph that runs on to the second page, where the same MCID
/// is reached through a marked-content reference; each page shows its number as a pagination artifact.
std::string TwoPageTaggedPdf()
{
    CPdfBuilder pdf;
    // The structure objects and the pages refer to each other, so the numbers of the former are
    // reserved first and their bodies set once the page numbers are known.
    const int root = pdf.Reserve();
    const int document = pdf.Reserve();
    const int heading = pdf.Reserve();
    const int paragraph = pdf.Reserve();
    const std::string font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    const auto number = [](int page) {
        return "/Artifact << /Type /Pagination >> BDC BT /F1 9 Tf 300 40 Td (" + std::to_string(page) + ") Tj ET EMC ";
    };
    // The heading is drawn first but has MCID 1, and the paragraph after it has MCID 0, so output
    // in the order of MCIDs would put the paragraph before the heading.
    const int first = pdf.AddPage("/H1 << /MCID 1 >> BDC BT /F1 18 Tf 72 720 Td (Annual report) Tj ET EMC "
                                  "/P << /MCID 0 >> BDC BT /F1 11 Tf 72 690 Td (The harvest was early and) Tj ET EMC " +
                                      number(1),
                                  font, "/StructParents 0");
    // MCID 0 appears again here because MCIDs count per page; only together with the page does one
    // name a piece of content.
    const int second =
        pdf.AddPage("/P << /MCID 0 >> BDC BT /F1 11 Tf 72 720 Td (the barns were full) Tj ET EMC " + number(2), font,
                    "/StructParents 1");
    // The key in Nums is a page's StructParents value, and the place in its array is the MCID: on
    // page 0, entry 0 is the paragraph and entry 1 the heading.
    pdf.Set(root, "<< /Type /StructTreeRoot /K " + Ref(document) + " /ParentTree << /Nums [0 [" + Ref(paragraph) + " " +
                      Ref(heading) + "] 1 [" + Ref(paragraph) + "]] >> >>");
    pdf.Set(document, "<< /Type /StructElem /S /Document /P " + Ref(root) + " /K [" + Ref(heading) + " " +
                          Ref(paragraph) + "] >>");
    pdf.Set(heading, "<< /Type /StructElem /S /H1 /P " + Ref(document) + " /Pg " + Ref(first) + " /K 1 >>");
    // The bare 0 is looked up on the element's own /Pg, the first page, while the MCR names the
    // second page for its MCID 0.
    pdf.Set(paragraph, "<< /Type /StructElem /S /P /P " + Ref(document) + " /Pg " + Ref(first) +
                           " /K [0 << /Type /MCR /Pg " + Ref(second) + " /MCID 0 >>] >>");
    pdf.AddCatalogEntries("/StructTreeRoot " + Ref(root) + " /MarkInfo << /Marked true >>");
    return pdf.Build();
}

// Splits at whitespace, which includes the form feeds pdftotext puts between pages, so comparisons
// of the result see words and their order but not the layout.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

}  // namespace

TEST_F(Conversion, WritesTheTextOfATaggedFileWithoutItsArtifacts)
{
    const std::string source = files.Write("report.pdf", TwoPageTaggedPdf());
    std::vector<float> reports;
    PDF::Utils::ConvetToPlainText(source, files / "report.txt", [&](float share) { reports.push_back(share); });
    const std::string text = ReadFile(files / "report.txt");
    EXPECT_EQ(text, "Annual report\nThe harvest was early and\nthe barns were full");
    // Two pages give the shares 0/2 and 1/2; no closing 1 is reported.
    EXPECT_EQ(reports, (std::vector<float>{0, 0.5}));

    std::vector<std::string> expected = Words(CommandOutput({"pdftotext", source, "-"}));
    // pdftotext also reads the page numbers, which the conversion must leave out. Erasing by value
    // works only as long as the body text has no word "1" or "2".
    std::erase_if(expected, [](const std::string& word) { return word == "1" || word == "2"; });
    EXPECT_EQ(Words(text), expected);

    PDF::Utils::ConvetToHtml(source, files / "report.html");
    const std::string xhtml = ReadFile(files / "report.html");
    EXPECT_EQ(RunCommand({"xmllint", "--noout", files / "report.html"}).exitCode, 0) << xhtml;
    EXPECT_NE(xhtml.find("the barns were full"), std::string::npos) << xhtml;
    EXPECT_EQ(xhtml.find(">1<"), std::string::npos) << xhtml;
}

TEST_F(Conversion, WritesTheTextThatNoStructureElementClaims)
{
    // The structure holds a link alone, as browsers' printouts have it; the page's text lies in no sequence, or in
    // one whose MCID names no element.
    CPdfBuilder pdf;
    const int root = pdf.Reserve();
    const int link = pdf.Reserve();
    const int annotation = pdf.Add("<< /Type /Annot /Subtype /Link /Rect [72 690 200 705] /StructParent 1 >>");
    const int page = pdf.AddPage("BT /F1 12 Tf 72 720 Td (Reviews you can trust) Tj ET "
                                 "/P << /MCID 0 >> BDC BT /F1 12 Tf 72 695 Td (Learn more) Tj ET EMC",
                                 "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                                 "/MediaBox [0 0 612 792] /StructParents 0 /Annots [" + Ref(annotation) + "]");
    // Key 0 belongs to the page and is an empty array, so its MCID 0 leads to no element. Key 1
    // belongs to the annotation and holds the element itself, not an array.
    pdf.Set(root,
            "<< /Type /StructTreeRoot /K " + Ref(link) + " /ParentTree << /Nums [0 [] 1 " + Ref(link) + "] >> >>");
    pdf.Set(link, "<< /Type /StructElem /S /Link /P " + Ref(root) + " /Pg " + Ref(page) + " /K << /Type /OBJR /Obj " +
                      Ref(annotation) + " >> >>");
    pdf.AddCatalogEntries("/StructTreeRoot " + Ref(root));
    const std::string source = files.Write("printout.pdf", pdf.Build());
    PDF::Utils::ConvetToPlainText(source, files / "printout.txt");
    EXPECT_EQ(Words(ReadFile(files / "printout.txt")), Words(CommandOutput({"pdftotext", source, "-"})));
}

TEST_F(Conversion, WritesTheTextThatNoStructureElementClaimsLineByLineAsUntaggedText)
{
    // Td moves relative to the line before, so the first case has baselines at 720, 704 and 688.
    // The second has two text objects on one baseline, 268 points apart.
    const struct {
        std::string_view name, content;
    } cases[] = {
        {"lines",
         "BT /F1 12 Tf 72 720 Td (First line here) Tj 0 -16 Td (Second line there) Tj 0 -16 Td (Third line) Tj "
         "ET"},
        {"columns", "BT /F1 12 Tf 72 720 Td (Left) Tj ET BT /F1 12 Tf 340 720 Td (Right) Tj ET"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        const std::string fonts = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
        CPdfBuilder untagged;
        untagged.AddPage(content, fonts, "/MediaBox [0 0 612 792]");
        // A structure that claims nothing of the page: its one element is empty.
        CPdfBuilder tagged;
        const int root = tagged.Reserve();
        const int element = tagged.Reserve();
        const int page = tagged.AddPage(content, fonts, "/MediaBox [0 0 612 792] /StructParents 0");
        tagged.Set(root, "<< /Type /StructTreeRoot /K " + Ref(element) + " /ParentTree << /Nums [0 []] >> >>");
        tagged.Set(element, "<< /Type /StructElem /S /P /P " + Ref(root) + " /Pg " + Ref(page) + " >>");
        tagged.AddCatalogEntries("/StructTreeRoot " + Ref(root));

        const std::string plain = files.Write("untagged.pdf", untagged.Build());
        PDF::Utils::ConvetToPlainText(plain, files / "untagged.txt");
        const std::string source = files.Write("tagged.pdf", tagged.Build());
        PDF::Utils::ConvetToPlainText(source, files / "tagged.txt");
        const std::string text = ReadFile(files / "tagged.txt");
        // Compares line breaks as well as words. The next check, against pdftotext, fails if both
        // conversions lose the same text.
        EXPECT_EQ(text, ReadFile(files / "untagged.txt"));
        EXPECT_EQ(Words(text), Words(CommandOutput({"pdftotext", source, "-"})));
    }
}

TEST_F(Conversion, WritesWellFormedMarkupForAnUntaggedFile)
{
    CPdfBuilder pdf;
    // Unescaped, the ampersand and the unclosed <b> would each make the markup malformed, which
    // xmllint reports with a nonzero exit code.
    pdf.AddPage("BT /F1 12 Tf 72 700 Td (Fish & chips) Tj ET BT /F1 12 Tf 72 600 Td (<b>) Tj ET",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>");
    const std::string source = files.Write("menu.pdf", pdf.Build());
    PDF::Utils::ConvetToHtml(source, files / "menu.html");
    EXPECT_EQ(RunCommand({"xmllint", "--noout", files / "menu.html"}).exitCode, 0) << ReadFile(files / "menu.html");
    PDF::Utils::ConvetToPlainText(source, files / "menu.txt");
    EXPECT_EQ(ReadFile(files / "menu.txt"), "Fish & chips\n<b>");
}

TEST_F(Conversion, WritesAnEmptyDocumentForAFileWithoutText)
{
    CPdfBuilder pdf;
    pdf.AddPage("0 0 1 rg 72 72 200 100 re f");
    pdf.AddPage("");
    const std::string source = files.Write("drawing.pdf", pdf.Build());
    PDF::Utils::ConvetToPlainText(source, files / "drawing.txt");
    EXPECT_EQ(ReadFile(files / "drawing.txt"), "");
    PDF::Utils::ConvetToHtml(source, files / "drawing.html");
    const std::string xhtml = ReadFile(files / "drawing.html");
    EXPECT_EQ(RunCommand({"xmllint", "--noout", files / "drawing.html"}).exitCode, 0) << xhtml;
    // Matches the serialized form exactly: a body with any child, even whitespace, would not be
    // self-closed.
    EXPECT_NE(xhtml.find("<body xmlns=\"http://www.w3.org/1999/xhtml\"/>"), std::string::npos) << xhtml;
}

TEST_F(Conversion, RefusesAFileThatNeedsAPasswordBeforeWritingAnything)
{
    const std::string plain = files.Write("plain.pdf", TwoPageTaggedPdf());
    const std::string locked = files / "locked.pdf";
    CommandOutput({"qpdf", "--encrypt", "user", "owner", "256", "--", plain, locked});
    // Both functions have the same type, so one loop serves them. Default arguments do not apply
    // through a pointer, hence the explicit empty ones.
    for (const auto convert : {&PDF::Utils::ConvetToPlainText, &PDF::Utils::ConvetToHtml}) {
        try {
            convert(locked, files / "out.txt", {}, {});
            ADD_FAILURE() << "converted without a password";
        } catch (const PDF::Error& error) {
            EXPECT_EQ(error.Code(), std::int32_t(PDF::ErrorCode::AccessDenied));
        }
        EXPECT_FALSE(std::filesystem::exists(files / "out.txt"));
    }

    // The stop is requested before the call and the file needs no password, so cancellation alone
    // accounts for the exception.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(PDF::Utils::ConvetToPlainText(plain, files / "out.txt", {}, stop.get_token()), PDF::OperationCanceled);
    EXPECT_FALSE(std::filesystem::exists(files / "out.txt"));
}

TEST_F(Conversion, TellsAScannedPageFromAPageWithText)
{
    CPdfBuilder pdf;
    // The matrix stretches the unit square of the image to 200 by 100 points; the page draws
    // nothing else.
    pdf.AddPage("q 200 0 0 100 50 50 cm /Im0 Do Q",
                "/XObject << /Im0 " +
                    Ref(pdf.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                                      "/ColorSpace /DeviceGray",
                                      "\x10\x80")) +
                    " >>");
    pdf.AddPage("BT /F1 12 Tf 72 700 Td (Words) Tj ET", "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
                                                        "/Helvetica >> >>");
    pdf.AddPage("");
    const auto document = Open(files.Write("scan.pdf", pdf.Build()));
    EXPECT_TRUE(PDF::Utils::IsSimpleScannedPage(PageAt(document, 0)));
    EXPECT_FALSE(PDF::Utils::IsSimpleScannedPage(PageAt(document, 1)));
    EXPECT_FALSE(PDF::Utils::IsSimpleScannedPage(PageAt(document, 2)));
    EXPECT_THROW(PDF::Utils::IsSimpleScannedPage(nullptr), std::invalid_argument);
    std::stop_source stop;
    stop.request_stop();
    // Uses the page that was recognized above, so a stop has to surface as an exception and not as
    // an answer.
    EXPECT_THROW(PDF::Utils::IsSimpleScannedPage(PageAt(document, 0), stop.get_token()), PDF::OperationCanceled);
}
