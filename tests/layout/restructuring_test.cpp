#include "core/failure_note.h"
#include "layout/page_layout.h"
#include "structure/logical_structure.h"
#include "support/check.h"
#include "support/command.h"
#include "support/hebrew_page.h"
#include "support/pdf_builder.h"
#include "support/picture.h"
#include "support/render.h"
#include "support/syntax.h"
#include "support/tagged_pdf.h"
#include "support/temp_dir.h"
#include "support/test_document.h"
#include "text/page_content_task.h"
#include "text/page_text.h"

#include <gmock/gmock.h>
#include <regex>
#include <sstream>

using enum TPdfError;

namespace {

constexpr std::string_view kResources = "/ColorSpace << /CS0 /DeviceRGB >> "
                                        "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

/// A page whose property list /MC0 names a layer that is hidden.
std::string OnePage(std::string_view content, bool withLayer = false)
{
    CPdfBuilder pdf;
    if (!withLayer) {
        pdf.AddPage(content, kResources);
        return pdf.Build();
    }
    const int layer = pdf.Add("<< /Type /OCG /Name (Hidden) >>");
    pdf.AddCatalogEntries("/OCProperties << /OCGs [" + Ref(layer) + "] /D << /OFF [" + Ref(layer) + "] >> >>");
    pdf.AddPage(content, std::string(kResources) + " /Properties << /MC0 " + Ref(layer) + " >>",
                "/MediaBox [0 0 200 200]");
    return pdf.Build();
}

/// A one-page document of the content and the editable layout of its page.
struct TEditedPage {
    explicit TEditedPage(std::string_view content, bool withLayer = false)
        : TEditedPage(OpenEditableDocument(OnePage(content, withLayer)))
    {}
    explicit TEditedPage(CPdfDocumentPtr opened) : document(std::move(opened)), page(LoadPage(*document))
    {
        if (Failed(page->GetLayout(true, layout)) || !layout)
            throw std::runtime_error("no layout");
    }
    /// The layout's one block, of text; throws where it has others.
    CPdfVariableTextBlock& OnlyTextBlock() const
    {
        CPdfVariableTextBlock* block = layout->ChildrenCount() == 1 ? layout->Child(0)->AsVariableTextBlock() : nullptr;
        if (!block)
            throw std::runtime_error("not one text block");
        return *block;
    }
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
};

/// The content of the first page as qpdf reads it; throws unless it is one stream.
std::string FirstPageContent(const CTempDir& dir, std::string_view pdf)
{
    const std::string path = dir.Write("restructured.pdf", pdf);
    const std::string pages = CommandOutput({"qpdf", "--show-pages", path});
    std::smatch contents;
    if (!std::regex_search(pages, contents, std::regex(R"(content:\n +(\d+) 0 R\n)")) ||
        std::regex_search(contents.suffix().str(), std::regex(R"(^ +\d+ 0 R)")))
        throw std::runtime_error("no single content stream: " + pages);
    return CommandOutput({"qpdf", "--show-object=" + std::string(contents[1]), "--filtered-stream-data", path});
}

/// The marked-content sections open where `marker` first stands, outermost first, each as its tag and properties.
std::string SectionsAt(std::string_view content, std::string_view marker)
{
    const size_t at = content.find(marker);
    if (at == std::string_view::npos)
        throw std::runtime_error("not in the content: " + std::string(marker));
    std::vector<std::string> open;
    const std::regex operators(R"((/\w+(?: <<[^>]*>>| /\w+)?) (?:BDC|BMC)|\bEMC\b)");
    const std::string before(content.substr(0, at));
    for (std::sregex_iterator it(before.begin(), before.end(), operators), end; it != end; ++it) {
        if ((*it)[1].matched)
            open.push_back((*it)[1]);
        else if (!open.empty())
            open.pop_back();
    }
    std::string sections;
    for (const std::string& section : open)
        sections += (sections.empty() ? "" : " ") + section;
    return sections;
}

/// Where an operator pair nests wrongly in the content that qpdf reads from the first page; empty when all balance.
std::string Imbalance(const CTempDir& dir, std::string_view pdf)
{
    std::istringstream content(FirstPageContent(dir, pdf));
    const struct {
        std::string_view open, close;
    } pairs[] = {{"q", "Q"}, {"BT", "ET"}, {"BDC", "EMC"}, {"BMC", "EMC"}};
    std::string open;  // The pairs open at this point, innermost last, as their first letters.
    for (std::string token; content >> token;) {
        for (const auto& [opening, closing] : pairs) {
            if (token == opening) {
                open += opening == "q" ? 'q' : opening == "BT" ? 'T' : 'M';
                break;
            }
            if (token == closing) {
                const char expected = closing == "Q" ? 'q' : closing == "ET" ? 'T' : 'M';
                if (open.empty() || open.back() != expected)
                    return token + " closes \"" + open + "\"";
                open.pop_back();
                break;
            }
        }
    }
    return open.empty() ? "" : "left open: " + open;
}

}  // namespace

TEST(Restructuring, EditsOfNestedGroupsClipsAndColoursDrawAsAPageWrittenByHand)
{
    // Colours are set by "sc" under a "cs" that comes long before.
    const std::string original = "/CS0 cs 1 0 0 sc "
                                 "q 10 10 40 40 re W n "
                                 "q 0 0 1 sc /P <</MCID 0>> BDC 0 0 30 30 re f EMC 20 20 m 40 20 l 40 40 l h f Q "
                                 "5 5 20 20 re f Q "
                                 "/Span <</ActualText (Hi)>> BDC BT /F1 12 Tf 60 80 Td (Hi) Tj ET EMC "
                                 "0 1 0 sc 30 30 25 25 re f "
                                 "1 1 0 sc 80 80 10 10 re f 85 85 10 10 re f";
    // The blue square moved with its clip, the red one freed from it, the green one put under the triangle, and the
    // first yellow square deleted.
    const std::string expected = OnePage("0 1 0 rg 30 30 25 25 re f "
                                         "q 10 10 40 40 re W n 0 0 1 rg 20 20 m 40 20 l 40 40 l h f Q "
                                         "1 0 0 rg 5 5 20 20 re f "
                                         "0 0 1 rg 60 50 20 20 re f "
                                         "1 0 0 rg BT /F1 12 Tf 60 80 Td (Hi) Tj ET "
                                         "1 1 0 rg 85 85 10 10 re f");
    TEditedPage edited(original);
    CPdfDocument& document = *edited.document;
    CPdfPageLayout* layout = edited.layout;

    const auto at = [&](CPdfPoint point) {
        CPdfLayoutElement* element = layout->ElementAtPoint(point, 0.25, CPdfLayoutRoot::kPathElement);
        if (!element)
            throw std::runtime_error("nothing there");
        return element;
    };
    CPdfLayoutElement* blue = at({28, 15});
    CPdfLayoutElement* triangle = at({35, 25});
    CPdfLayoutElement* red = at({12, 12});
    CPdfLayoutElement* green = at({45, 45});
    CPdfLayoutElement* yellow = at({82, 82});
    ASSERT_EQ(std::set({blue, triangle, red, green, yellow}).size(), 5u);

    ASSERT_OK(layout->Transform(*blue, {1, 0, 0, 1, 50, 40}));
    ASSERT_OK(layout->RemoveClip(*red));
    size_t from = 0;
    size_t to = 0;
    ASSERT_OK(layout->FindChildIndexInZOrder(*green, from));
    ASSERT_OK(layout->FindChildIndexInZOrder(*triangle, to));
    ASSERT_OK(layout->MoveChildInZOrder(from, to));
    ASSERT_OK(layout->Delete(*yellow->AsLayoutBlock()));
    ASSERT_EQ(layout->ForegroundElement(), nullptr);
    ASSERT_OK(layout->SaveChanges());

    const std::string saved = SavedBytes(document);
    EXPECT_LE(MaxDifferenceOffEdges(DrawWithPdftoppm(saved), DrawWithPdftoppm(expected)), 8);
    const CTempDir dir;
    EXPECT_EQ(Imbalance(dir, saved), "");
    EXPECT_EQ(QpdfComplaints(dir.Write("checked.pdf", saved)), "");
}

TEST(Restructuring, TextLeftOpenEndsBeforeATextBlockThatFollows)
{
    // A second "BT" cuts the first text object short: it stays as it stands, in a block that cannot be edited. Where
    // the content ends inside a text object and a group, the object ends before what an edit adds, which the group
    // holds as the content leaves it open.
    const struct {
        std::string_view what, content, open;
        bool isAdded;
    } cases[] = {
        {"an edited block inside it", "q BT /F1 12 Tf 10 80 Td (abc) Tj BT /F1 12 Tf 10 40 Td (dd) Tj ET Q", "", false},
        {"a block added behind it", "q 1 0 0 1 10 40 cm BT /F1 12 Tf 0 40 Td (abc) Tj", "left open: q", true},
    };
    const CTempDir dir;
    for (const auto& [what, content, open, isAdded] : cases) {
        SCOPED_TRACE(what);
        TEditedPage edited(content);
        CPdfDocument& document = *edited.document;
        CPdfPageLayout* layout = edited.layout;
        CPdfAutoReleasePtr<CPdfVariableTextBlock> block;
        if (!isAdded) {
            ASSERT_EQ(layout->ChildrenCount(), 1u);
            ASSERT_EQ(layout->Child(0)->ChildrenCount(), 2u);
            block = PdfRetain(layout->Child(0)->Child(1)->AsVariableTextBlock());
        } else {
            CPdfRichTextStyle style;
            ASSERT_OK(style.SetFontFamily("Helvetica"));
            ASSERT_OK(style.SetFontSize(12, CPdfRichTextStyle::Unit::Pt));
            ASSERT_OK(layout->AddTextBlock(&style, block));
        }
        ASSERT_TRUE(block);
        ASSERT_OK(block->Replace(0, block->ContentLength(), u"ee"));
        ASSERT_OK(layout->SaveChanges());

        const std::string saved = SavedBytes(document);
        EXPECT_EQ(Imbalance(dir, saved), open);
        EXPECT_EQ(QpdfComplaints(dir.Write("checked.pdf", saved)), "");
        const std::string text = CommandOutput({"pdftotext", dir.Write("text.pdf", saved), "-"});
        EXPECT_NE(text.find("abc"), std::string::npos) << text;
        EXPECT_NE(text.find("ee"), std::string::npos) << text;
    }
}

// Invisible text over a scan often leaves its rendering mode set for the rest of the content; a block added after it
// draws as its style says all the same.
TEST(Restructuring, AnAddedBlockDrawsWhateverRenderingModeTheContentLeaves)
{
    TEditedPage edited("BT /F1 12 Tf 3 Tr 10 10 Td (invisible) Tj ET");
    CPdfRichTextStyle style;
    ASSERT_OK(style.SetFontFamily("Helvetica"));
    ASSERT_OK(style.SetFontSize(40, CPdfRichTextStyle::Unit::Pt));
    style.SetColor(0xFF0000);
    CPdfAutoReleasePtr<CPdfVariableTextBlock> block;
    ASSERT_OK(edited.layout->AddTextBlock(&style, block));
    ASSERT_OK(block->Replace(0, block->ContentLength(), u"HHH"));
    ASSERT_OK(edited.layout->SaveChanges());

    const CPicture picture = DrawWithPdftoppm(SavedBytes(*edited.document));
    const int red = int(
        std::ranges::count_if(picture.Pixels(), [](uint32_t pixel) { return ColorDistance(pixel, 0xFFFF0000) < 64; }));
    EXPECT_GT(red, 500);
}

TEST(Restructuring, ARestoreThatRestoredNothingEndsNoGroupOfTheEdits)
{
    // The first "Q" restores nothing. Moving what follows it wraps the content around it in groups of the edits' own,
    // which that "Q" must not end: the written content balances, and so draws whole in pdftoppm too, which stops at
    // an unbalanced "Q". Text on both sides of it stays in two blocks, or the joined one would hold the "Q".
    const struct {
        std::string_view what, content;
        CPdfPoint moved;
        std::string_view expected;
    } cases[] = {
        {"paths",
         "1 0 0 rg 0 0 20 20 re f Q 0 0 1 rg 30 0 20 20 re f 60 0 20 20 re f",
         {40, 10},
         "1 0 0 rg 0 0 20 20 re f 0 0 1 rg 30 40 20 20 re f 60 0 20 20 re f"},
        {"text",
         "BT /F1 20 Tf 10 10 Td (ab) Tj ET Q BT /F1 20 Tf 33 10 Td (cd) Tj ET 0 0 20 20 re f",
         {40, 15},
         "BT /F1 20 Tf 10 10 Td (ab) Tj ET BT /F1 20 Tf 33 50 Td (cd) Tj ET 0 0 20 20 re f"},
    };
    const CTempDir dir;
    for (const auto& [what, content, moved, expected] : cases) {
        SCOPED_TRACE(what);
        TEditedPage edited(content);
        CPdfDocument& document = *edited.document;
        CPdfPageLayout* layout = edited.layout;
        CPdfLayoutElement* element =
            layout->ElementAtPoint(moved, 0.25, CPdfLayoutRoot::kPathElement | CPdfLayoutRoot::kTextElement);
        ASSERT_TRUE(element);
        ASSERT_OK(layout->Transform(*element, {1, 0, 0, 1, 0, 40}));
        ASSERT_OK(layout->SaveChanges());

        const std::string saved = SavedBytes(document);
        EXPECT_LE(MaxDifferenceOffEdges(DrawWithPdftoppm(saved), DrawWithPdftoppm(OnePage(expected))), 8);
        EXPECT_EQ(Imbalance(dir, saved), "");
    }
}

TEST(Restructuring, ContentAfterAMovedBlockThatIsNoBlockKeepsTheStateAroundIt)
{
    // The last text fails to load at its "m", so it stays in the content as it stands, in a block that cannot be
    // edited; it still draws in blue, set before the moved square or by the moved text.
    const struct {
        std::string_view what, content, expected;
    } cases[] = {
        {"set before", "0 0 1 rg 0 0 20 20 re f BT /F1 20 Tf 30 5 Td (cd) Tj 0 0 m ET",
         "0 0 1 rg 0 40 20 20 re f BT /F1 20 Tf 30 5 Td (cd) Tj ET"},
        {"set by the block", "BT /F1 20 Tf 0 0 1 rg 10 10 Td (ab) Tj ET BT /F1 20 Tf 30 5 Td (cd) Tj 0 0 m ET",
         "BT /F1 20 Tf 0 0 1 rg 10 50 Td (ab) Tj ET BT /F1 20 Tf 30 5 Td (cd) Tj ET"},
    };
    for (const auto& [what, content, expected] : cases) {
        SCOPED_TRACE(what);
        TEditedPage edited(content);
        CPdfDocument& document = *edited.document;
        CPdfPageLayout* layout = edited.layout;
        ASSERT_EQ(layout->ChildrenCount(), 2u);
        ASSERT_OK(layout->Transform(*layout->Child(0), {1, 0, 0, 1, 0, 40}));
        ASSERT_OK(layout->SaveChanges());
        EXPECT_LE(MaxDifferenceOffEdges(DrawWithPdftoppm(SavedBytes(document)), DrawWithPdftoppm(OnePage(expected))),
                  8);
    }
}

TEST(Restructuring, AGroupThatThePageLeavesOpenEndsWhereThePageEndsAfterAMoveBeforeIt)
{
    // The page ends inside the group that begins after the square. Moving the square ends no group of the page's own
    // and leaves what follows it as it stands.
    TEditedPage edited("0 0 1 rg 0 0 20 20 re f q BT /F1 20 Tf 30 40 Td (ef) Tj ET");
    ASSERT_OK(edited.layout->Transform(*edited.layout->Child(0), {1, 0, 0, 1, 0, 40}));
    ASSERT_OK(edited.layout->SaveChanges());
    EXPECT_LE(
        MaxDifferenceOffEdges(DrawWithPdftoppm(SavedBytes(*edited.document)),
                              DrawWithPdftoppm(OnePage("0 0 1 rg 0 40 20 20 re f q BT /F1 20 Tf 30 40 Td (ef) Tj ET"))),
        8);

    // Where a text object before that group fails to load at a "Q" that restores nothing, the group that sets the
    // square apart would take that "Q" in: the move is refused, and the page saved draws as it did.
    const std::string_view failed =
        "0 0 1 rg 0 0 20 20 re f BT /F1 20 Tf 30 5 Td (cd) Tj Q q BT /F1 20 Tf 30 40 Td (ef) Tj ET";
    TEditedPage refused(failed);
    ASSERT_EQ(refused.layout->ChildrenCount(), 3u);
    EXPECT_EQ(refused.layout->Transform(*refused.layout->Child(0), {1, 0, 0, 1, 0, 40}), TPdfError::Unsupported);
    ASSERT_OK(refused.layout->SaveChanges());
    EXPECT_LE(MaxDifferenceOffEdges(DrawWithPdftoppm(SavedBytes(*refused.document)), DrawWithPdftoppm(OnePage(failed))),
              8);
}

TEST(Restructuring, AnElementMovedInTheZOrderKeepsItsSectionsAndEntersNoOther)
{
    // A magenta background, a blue square on a hidden layer or tagged as a figure, then a green or red square.
    const std::string_view background = "1 0.5 1 rg 0 0 200 200 re f ";
    const std::string_view layered = "/OC /MC0 BDC 0 0 1 rg 150 170 20 20 re f EMC 0 1 0 rg 10 10 20 20 re f";
    const std::string_view tagged = "/Figure <</MCID 0>> BDC 0 0 1 rg 10 10 30 30 re f EMC "
                                    "/Artifact BMC 1 0 0 rg 20 20 30 30 re f EMC";
    const struct {
        std::string_view what, content;
        size_t from, to;
        std::string_view marker, sections, expected;
    } cases[] = {
        {"a hidden square moved up", layered, 1, 2, "150 170 20 20 re", "/OC /MC0", "0 1 0 rg 10 10 20 20 re f"},
        {"a square moved under a hidden one", layered, 2, 1, "10 10 20 20 re", "", "0 1 0 rg 10 10 20 20 re f"},
        {"a figure moved over an artifact", tagged, 1, 2, "10 10 30 30 re", "/Figure <</MCID 0>>",
         "1 0 0 rg 20 20 30 30 re f 0 0 1 rg 10 10 30 30 re f"},
        {"an artifact moved under a figure", tagged, 2, 1, "20 20 30 30 re", "/Artifact",
         "1 0 0 rg 20 20 30 30 re f 0 0 1 rg 10 10 30 30 re f"},
    };
    const CTempDir dir;
    for (const auto& [what, content, from, to, marker, sections, expected] : cases) {
        SCOPED_TRACE(what);
        TEditedPage edited(std::string(background) + std::string(content), true);
        ASSERT_EQ(edited.layout->ZOrderCount(), 3u);
        ASSERT_OK(edited.layout->MoveChildInZOrder(from, to));
        ASSERT_OK(edited.layout->SaveChanges());

        const std::string saved = SavedBytes(*edited.document);
        const std::string written = FirstPageContent(dir, saved);
        EXPECT_EQ(SectionsAt(written, marker), sections) << written;
        if (!sections.empty()) {  // No section that it left stays behind.
            EXPECT_EQ(written.find(sections), written.rfind(sections)) << written;
        }
        EXPECT_EQ(Imbalance(dir, saved), "") << written;
        EXPECT_LE(
            MaxDifferenceOffEdges(DrawWithPdftoppm(saved),
                                  DrawWithPdftoppm(OnePage(std::string(background) + std::string(expected), true))),
            8);
    }
}

TEST(Restructuring, ASectionLeftHoldingDrawingAndItsCopyAroundAMovedElementAreMarkedApart)
{
    // A paragraph of two lines, of which the first moves over a red square, and the section stays with the second.
    // The parent tree's array of the page is an object of its own, or stands in the tree.
    const std::string content = "/P <</MCID 0>> BDC BT /F1 20 Tf 10 10 Td (Alpha) Tj ET BT /F1 20 Tf 10 300 Td (Beta) "
                                "Tj ET EMC 1 0 0 rg 0 0 200 40 re f";
    CTaggedPdf tagged;
    tagged.Element("paragraph", "P", "root", "/K 0");
    tagged.SetMarkedContent({"paragraph"});
    const std::string file = tagged.Build(content, "/K [@paragraph]", std::string(kMarked));
    const int paragraph = tagged.Id("paragraph");
    const std::string inTree = "/Nums [0 [" + Ref(paragraph) + "]]";
    const CTempDir dir;
    for (const std::string& original : {file, Replaced(file, "/Nums [0 " + Ref(paragraph + 1) + "]", inTree)}) {
        const CPdfDocumentPtr document = OpenEditableDocument(original);
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        ASSERT_OK(page->GetLayout(true, layout));
        ASSERT_EQ(layout->ZOrderCount(), 3u);
        ASSERT_OK(layout->MoveChildInZOrder(0, 2));
        ASSERT_OK(layout->SaveChanges());

        const std::string saved = SavedBytes(*document);
        const std::string written = FirstPageContent(dir, saved);
        EXPECT_EQ(SectionsAt(written, "(Beta)"), "/P <</MCID 0>>") << written;
        EXPECT_EQ(SectionsAt(written, "(Alpha)"), "/P <</MCID 1>>") << written;
        EXPECT_EQ(written.find("/MCID 0"), written.rfind("/MCID 0")) << written;
        EXPECT_EQ(Imbalance(dir, saved), "") << written;
        // Another reader finds both parts in the paragraph, the copy after the original.
        const std::string structure = CommandOutput({"pdfinfo", "-struct-text", dir.Write("linked.pdf", saved)});
        EXPECT_THAT(structure, testing::ContainsRegex("P[^\\n]*\n *\"Beta\"\n *\"Alpha\"")) << structure;

        const CPdfDocumentPtr reopened = OpenDocument(saved);
        CPdfLogicalStructure read(*reopened);
        CPdfObjectIdentifier owner;
        ASSERT_OK(read.Load());
        ASSERT_OK(read.FindParentTreeEntry(0, 1, owner));
        EXPECT_EQ(owner, (CPdfObjectIdentifier{uint32_t(paragraph), 0}));
        CPdfDictionaryPtr element;
        ASSERT_OK(reopened->LoadDictionary(owner, element));
        EXPECT_EQ(Formatted(element->Find("K")), "[0 1]");
    }
}

TEST(Restructuring, AMovedShapeTakesItsPatternAlong)
{
    // A radial shading, and tiles of 10 by 10 scaled twice over, both off centre, so that a pattern left behind shows.
    const std::string_view radial = "<< /PatternType 2 %s/Shading << /ShadingType 3 /ColorSpace /DeviceRGB "
                                    "/Coords [100 100 0 100 100 30] /Extend [true true] /Function << /FunctionType 2 "
                                    "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>";
    const std::string tiles = CPdfBuilder::Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                                                  "/XStep 10 /YStep 10 /Resources << >> %s",
                                                  "1 0 0 rg 0 0 3 7 re f 0 0 1 rg 5 0 5 5 re f");
    const auto page = [](std::string_view pattern, std::string_view matrix, std::string_view content) {
        CPdfBuilder pdf;
        const int number = pdf.Add(Replaced(std::string(pattern), "%s", matrix));
        pdf.AddPage(content, "/Pattern << /P1 " + Ref(number) + " >>", "/MediaBox [0 0 200 200]");
        return pdf.Build();
    };
    const struct {
        std::string_view what, pattern, matrix, moved;
    } cases[] = {
        {"a shading", radial, "", "/Matrix [1 0 0 1 -47 0] "},
        {"tiles", tiles, "/Matrix [2 0 0 2 0 0] ", "/Matrix [2 0 0 2 -47 0] "},
    };
    const struct {
        std::string_view what, content, expected;
    } paintings[] = {
        {"filled", "/Pattern cs /P1 scn 80 80 40 40 re f", "/Pattern cs /P1 scn 33 80 40 40 re f"},
        {"stroked", "/Pattern CS /P1 SCN 12 w 80 80 40 40 re S", "/Pattern CS /P1 SCN 12 w 33 80 40 40 re S"},
    };
    for (const auto& [what, pattern, matrix, moved] : cases) {
        for (const auto& [how, content, expected] : paintings) {
            SCOPED_TRACE(std::string(what) + ", " + std::string(how));
            const std::string original = page(pattern, matrix, content);
            const CPdfDocumentPtr document = OpenEditableDocument(original);
            const CPdfAutoReleasePtr<CPdfPage> loaded = LoadPage(*document);
            CPdfAutoReleasePtr<CPdfPageLayout> layout;
            ASSERT_OK(loaded->GetLayout(true, layout));
            ASSERT_EQ(layout->ZOrderCount(), 1u);
            CPdfLayoutBlockPtr square;
            size_t counter = 0;
            ASSERT_OK(layout->FindZOrderElement(counter, 0, square));
            ASSERT_OK(layout->Transform(*square, {1, 0, 0, 1, -47, 0}));
            ASSERT_OK(layout->SaveChanges());

            const std::string saved = SavedBytes(*document);
            const CPicture drawn = DrawWithPdftoppm(saved);
            EXPECT_LE(MaxDifferenceOffEdges(drawn, DrawWithPdftoppm(page(pattern, moved, expected))), 8);
            EXPECT_LE(MaxDifferenceOffEdges(RenderPage(*LoadPage(*document)), drawn), 8);

            ASSERT_OK(document->Undo());
            EXPECT_LE(MaxDifference(DrawWithPdftoppm(SavedBytes(*document)), DrawWithPdftoppm(original)), 0);
        }
    }

    // A pattern that the page lacks, or that is none, stays as it is named.
    for (const std::string_view name : {"/P2", "/P3"}) {
        SCOPED_TRACE(name);
        CPdfBuilder pdf;
        pdf.AddPage(std::string("/Pattern cs ") + std::string(name) + " scn 80 80 40 40 re f 0 0 1 rg 0 0 9 9 re f",
                    "/Pattern << /P3 << /PatternType 7 >> >>");
        const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
        const CPdfAutoReleasePtr<CPdfPage> loaded = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        ASSERT_OK(loaded->GetLayout(true, layout));
        ASSERT_OK(layout->Transform(*layout->Child(0), {1, 0, 0, 1, -47, 0}));
        ASSERT_OK(layout->SaveChanges());
    }
}

TEST(Restructuring, SectionsAroundEachObjectOfAJoinedLineNestWithTheObjectThatAnEditWrites)
{
    // Words of one paragraph, each in a text object of its own that its section encloses, placed one after the other
    // on one line: the layout edits them as one block, which an edit writes as one object. Another section may enclose
    // the sections, or lie inside each, or a section begin inside a later object; where drawing stands between a
    // section's begin and its object, the words stay blocks apart.
    const struct {
        std::string_view content;
        size_t mcids;
        bool isJoined;
    } cases[] = {
        {"/P <</MCID 0>> BDC BT /F1 12 Tf 1 0 0 1 10 300 Tm 0.5 g (Alpha) Tj ET EMC /P <</MCID 1>> BDC BT 1 0 0 1 "
         "40.684 300 Tm ( one) Tj ET EMC /P <</MCID 2>> BDC BT 1 0 0 1 64.036 300 Tm ( two) Tj ET EMC",
         3, true},
        {"/Sect <</MCID 0>> BDC /P <</MCID 1>> BDC BT /F1 12 Tf 1 0 0 1 10 300 Tm (Alpha) Tj ET EMC /P <</MCID 2>> "
         "BDC BT 1 0 0 1 40.684 300 Tm ( one) Tj ET EMC /P <</MCID 3>> BDC BT 1 0 0 1 64.036 300 Tm ( two) Tj ET EMC "
         "EMC",
         4, true},
        {"/Span BMC /P <</MCID 0>> BDC BT /F1 12 Tf 1 0 0 1 10 300 Tm (Alpha) Tj ET EMC EMC /P <</MCID 1>> BDC /Span "
         "BMC BT 1 0 0 1 40.684 300 Tm ( one) Tj ET EMC /Span BMC BT 1 0 0 1 64.036 300 Tm ( two) Tj ET EMC EMC",
         2, true},
        // Sections that begin inside the later objects, before their text or its move.
        {"BT /F1 12 Tf 1 0 0 1 10 300 Tm (Alpha) Tj ET BT 1 0 0 1 40.684 300 Tm /P <</MCID 0>> BDC ( one) Tj EMC ET "
         "BT /P <</MCID 1>> BDC 1 0 0 1 64.036 300 Tm ( two) Tj EMC ET",
         2, true},
        {"/P <</MCID 0>> BDC BT /F1 12 Tf 1 0 0 1 10 300 Tm (Alpha) Tj ET EMC BT 1 0 0 1 40.684 300 Tm /Span BMC /P "
         "<</MCID 1>> BDC ( one) Tj EMC EMC /P <</MCID 2>> BDC ( two) Tj EMC ET",
         3, true},
        {"/P <</MCID 0>> BDC 0 0 5 5 re f BT /F1 12 Tf 1 0 0 1 10 300 Tm (Alpha) Tj ET EMC /P <</MCID 1>> BDC BT 1 0 "
         "0 1 40.684 300 Tm ( one) Tj ET EMC /P <</MCID 2>> BDC BT 1 0 0 1 64.036 300 Tm ( two) Tj ET 0 0 5 5 re f EMC",
         3, false},
    };
    const CTempDir dir;
    for (const auto& [content, mcids, isJoined] : cases) {
        for (const int edit : {0, 1, 2, 3}) {  // None, typing at the start and at the end, deleting.
            SCOPED_TRACE(testing::Message() << edit << ": " << content);
            CTaggedPdf tagged;
            tagged.Element("paragraph", "P", "root");
            tagged.SetMarkedContent(std::vector<std::string>(mcids, "paragraph"));
            const CPdfDocumentPtr document =
                OpenEditableDocument(tagged.Build(std::string(content), "/K [@paragraph]", std::string(kMarked)));
            const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
            CPdfAutoReleasePtr<CPdfPageLayout> layout;
            ASSERT_OK(page->GetLayout(true, layout));
            CPdfVariableTextBlock* first = nullptr;
            for (size_t i = 0; i < layout->ChildrenCount() && !first; ++i)
                first = layout->Child(i)->AsVariableTextBlock();
            ASSERT_TRUE(first);
            if (edit == 1) {
                ASSERT_OK(first->Replace(0, 0, u"zyx "));
            } else if (edit == 2) {
                ASSERT_OK(first->Replace(first->ContentLength(), 0, u" zyx"));
            } else if (edit == 3) {
                ASSERT_OK(layout->Delete(*first));
            }
            ASSERT_OK(layout->SaveChanges());
            const std::string saved = SavedBytes(*document);
            const std::string written = FirstPageContent(dir, saved);
            EXPECT_EQ(Imbalance(dir, saved), "") << written;
            for (size_t mcid = 0; mcid < mcids; ++mcid) {
                const std::string tag = "/MCID " + std::to_string(mcid) + ">>";
                EXPECT_EQ(written.find(tag), written.rfind(tag)) << tag << ":\n" << written;
                EXPECT_NE(written.find(tag), std::string::npos) << tag << ":\n" << written;
            }
            const std::string text = edit == 1   ? "zyx Alpha one two"
                                     : edit == 2 ? (isJoined ? "Alpha one two zyx" : "Alpha zyx one two")
                                     : edit == 3 ? (isJoined ? "" : "one two")
                                                 : "Alpha one two";
            EXPECT_EQ(CommandOutput({"pdftotext", dir.Write("edited.pdf", saved), "-"}),
                      text + (text.empty() ? "\f" : "\n\n\f"));
        }
    }
}

TEST(Restructuring, TextTypedIntoARightToLeftLineStaysInTheSectionsAroundTheLine)
{
    // A Hebrew line drawn from its left in one section, or in a section that another encloses, typed into at either
    // end: the typed text is drawn after the Hebrew in a right-to-left line whichever end it joins, and the sections
    // that hold the line hold it too. A Latin line beside it, as it was.
    const struct {
        std::string_view content;
        size_t offset;  // Where the text is typed; past the end types at the end.
        std::string_view sections;
    } cases[] = {
        {"/P <</MCID 0>> BDC (dbce dcba) Tj EMC", 0, "/P <</MCID 0>>"},
        {"/P <</MCID 0>> BDC (dbce dcba) Tj EMC", 99, "/P <</MCID 0>>"},
        {"/Sect <</MCID 0>> BDC /P <</MCID 1>> BDC (dbce dcba) Tj EMC EMC", 0, "/Sect <</MCID 0>> /P <</MCID 1>>"},
        {"/P <</MCID 0>> BDC /F2 20 Tf (Alpha one) Tj EMC", 0, "/P <</MCID 0>>"},
    };
    const CTempDir dir;
    for (const auto& [content, offset, sections] : cases) {
        SCOPED_TRACE(testing::Message() << offset << ": " << content);
        const CPdfDocumentPtr document =
            OpenEditableDocument(HebrewTextPage("/F1 20 Tf 100 300 Td " + std::string(content)));
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        ASSERT_OK(page->GetLayout(true, layout));
        CPdfVariableTextBlock* block = layout->ChildrenCount() > 0 ? layout->Child(0)->AsVariableTextBlock() : nullptr;
        ASSERT_TRUE(block);
        ASSERT_OK(block->Replace(std::min(offset, block->ContentLength()), 0, offset == 0 ? u"zyx " : u" zyx"));
        ASSERT_OK(layout->SaveChanges());
        const std::string saved = SavedBytes(*document);
        const std::string written = FirstPageContent(dir, saved);
        EXPECT_EQ(SectionsAt(written, "zyx"), sections) << written;
        EXPECT_EQ(Imbalance(dir, saved), "") << written;
    }
}

TEST(Restructuring, TextTypedIntoARightToLeftLineOfSeveralSectionsLeavesEachItsGlyphs)
{
    // "שלום עולם" with a section per word, drawn from its left or glyph by glyph from its right, beside a Latin word
    // or not, typed into at its start, at either side of a boundary between sections and at its end. Each section
    // draws the glyphs it drew, and the typed text goes into the section of the text before it, or after it at the
    // line's start; nothing crosses.
    const std::string_view fromLeft = "/P <</MCID 0>> BDC (dbce) Tj EMC /P <</MCID 1>> BDC ( dcba) Tj EMC";
    const std::string_view threeWords =
        "/P <</MCID 0>> BDC (dbce) Tj EMC /P <</MCID 1>> BDC ( dcba) Tj EMC /P <</MCID 2>> BDC ( ea) Tj EMC";
    const std::string_view fromRight =
        "/P <</MCID 0>> BDC (a) Tj -11.12 0 Td (b) Tj -10 0 Td (c) Tj -11.12 0 Td (d) Tj EMC /P <</MCID 1>> BDC -5.56 "
        "0 Td ( ) Tj -11.12 0 Td (e) Tj -10 0 Td (c) Tj -11.12 0 Td (b) Tj -11.12 0 Td (d) Tj EMC";
    const std::string_view withLatin = "/P <</MCID 0>> BDC (dbce) Tj EMC /P <</MCID 1>> BDC /F2 20 Tf ( abc ) Tj EMC "
                                       "/P <</MCID 2>> BDC /F1 20 Tf (dcba) Tj EMC";
    const struct {
        std::string_view content;
        size_t offset;  // Past the end types at the end.
        int section;    // The MCID that takes the typed text.
    } cases[] = {
        {fromLeft, 0, 1},   {fromLeft, 4, 1},   {fromLeft, 5, 1},    {fromLeft, 6, 0},  {fromLeft, 99, 0},
        {threeWords, 0, 2}, {threeWords, 5, 1}, {threeWords, 99, 0}, {fromRight, 0, 0}, {fromRight, 4, 0},
        {fromRight, 6, 1},  {fromRight, 99, 1}, {withLatin, 0, 2},   {withLatin, 8, 1}, {withLatin, 99, 0},
    };
    // The codes that each section shows, in drawing order, and the sections open where they are shown.
    const auto shownBySection = [](const std::string& content) {
        std::map<int, std::string> shown;
        std::vector<int> open;
        const std::regex operators(R"(/MCID (\d+)>> BDC|\bEMC\b|\(([^)]*)\) Tj|\[([^\]]*)\] TJ)");
        for (std::sregex_iterator it(content.begin(), content.end(), operators), end; it != end; ++it) {
            if ((*it)[1].matched) {
                open.push_back(std::stoi((*it)[1]));
            } else if ((*it)[2].matched || (*it)[3].matched) {
                std::string codes = (*it)[2].matched
                                        ? (*it)[2].str()
                                        : std::regex_replace((*it)[3].str(), std::regex(R"(\)?[-\d. ]*\(?)"), "");
                shown[open.empty() ? -1 : open.back()] += codes;
            } else if (!open.empty()) {
                open.pop_back();
            }
        }
        return shown;
    };
    const auto typedInto = [](const std::string& original, size_t offset, std::string& saved) {
        const TEditedPage edited(OpenEditableDocument(original));
        CPdfVariableTextBlock& block = edited.OnlyTextBlock();
        ASSERT_OK(block.Replace(std::min(offset, block.ContentLength()), 0, u"xyz"));
        ASSERT_OK(edited.layout->SaveChanges());
        saved = SavedBytes(*edited.document);
    };
    const CTempDir dir;
    for (const auto& [content, offset, section] : cases) {
        SCOPED_TRACE(testing::Message() << offset << ": " << content);
        const std::string original = HebrewTextPage("/F1 20 Tf 300 300 Td " + std::string(content));
        std::string saved, unmarked;
        typedInto(original, offset, saved);
        // The glyphs are drawn where the same line without sections draws them.
        typedInto(HebrewTextPage("/F1 20 Tf 300 300 Td " +
                                 std::regex_replace(std::string(content), std::regex(R"(/P <<[^>]*>> BDC|EMC)"), "")),
                  offset, unmarked);
        EXPECT_EQ(MaxDifference(DrawWithPdftoppm(saved), DrawWithPdftoppm(unmarked)), 0);
        const std::string written = FirstPageContent(dir, saved);
        EXPECT_EQ(Imbalance(dir, saved), "") << written;
        std::map<int, std::string> expected = shownBySection(FirstPageContent(dir, original));
        std::map<int, std::string> shown = shownBySection(written);
        const size_t typed = shown[section].find("xyz");
        ASSERT_NE(typed, std::string::npos) << written;
        shown[section].erase(typed, 3);
        for (auto* codes : {&expected, &shown}) {
            for (auto& [mcid, text] : *codes) {  // A line drawn from its right is written from its left.
                std::erase(text, ' ');
                std::ranges::sort(text);
            }
            std::erase_if(*codes, [](const auto& section) { return section.second.empty(); });
        }
        EXPECT_EQ(shown, expected) << written;
    }
}

TEST(Restructuring, ALongLineOfWordsInSectionsOfTheirOwnIsOneLine)
{
    // 700 words, each in a text object and a section of its own, side by side on one line: 4,900 operators, joined
    // into one block that an edit writes as one object, with every section in it.
    constexpr int kWords = 700;
    std::string content;
    for (int i = 0; i < kWords; ++i)
        content += "/P <</MCID " + std::to_string(i) + ">> BDC BT /F1 0.5 Tf 1 0 0 1 " + std::to_string(10 + 0.5 * i) +
                   " 300 Tm (w ) Tj ET EMC ";
    CTaggedPdf tagged;
    tagged.Element("paragraph", "P", "root");
    tagged.SetMarkedContent(std::vector<std::string>(kWords, "paragraph"));
    const TEditedPage edited(OpenEditableDocument(tagged.Build(content, "/K [@paragraph]", std::string(kMarked))));
    CPdfVariableTextBlock& block = edited.OnlyTextBlock();
    EXPECT_EQ(block.ContentLength(), size_t(2 * kWords));
    ASSERT_OK(block.Replace(0, 0, u"zyx "));
    ASSERT_OK(edited.layout->SaveChanges());
    const CTempDir dir;
    const std::string saved = SavedBytes(*edited.document);
    const std::string written = FirstPageContent(dir, saved);
    EXPECT_EQ(Imbalance(dir, saved), "");
    const std::regex textObject(R"(\bBT\b)");
    EXPECT_EQ(std::distance(std::sregex_iterator(written.begin(), written.end(), textObject), std::sregex_iterator()),
              1);
    for (const int mcid : {0, 1, kWords / 2, kWords - 1})
        EXPECT_EQ(SectionsAt(written, "/MCID " + std::to_string(mcid) + ">>").find("MCID"), std::string::npos);
}

TEST(Restructuring, TextTypedIntoAnArabicLineOfTwoSectionsStaysInTheElementOfEach)
{
    // "سلم عالم" drawn from its left, a section and an element per word: typed anywhere, each element reads in
    // structure order the letters it read, and the typed text in the element of the text before it, or after it at
    // the line's start.
    const auto tagged = [](const std::string& content) {
        CTaggedPdf pdf;
        const std::string map = Ref(pdf.Builder().AddStream(
            "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
                "endcodespacerange 6 beginbfchar <61> <0633> <62> <0644> <63> <0627> <64> <0645> <65> <0639> <20> "
                "<0020> endbfchar endcmap end end"));
        pdf.Element("first", "P", "root");
        pdf.Element("second", "P", "root");
        pdf.SetMarkedContent({"second", "first"});
        return pdf.Build(content, "/K [@first @second]", std::string(kMarked),
                         "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + map + " >>");
    };
    // The text of each element in structure order, without spaces.
    const auto elements = [](const std::string& pdf) {
        using TFlags = CPdfPage::TLoadContentFlags;
        CPdfAutoReleasePtr<CPdfDocumentTask> task;
        REQUIRE_OK(CPdfLoadPageContentTask::Create(*LoadPage(*OpenDocument(pdf)), {}, nullptr, TPdfPixelFormat::Argb,
                                                   TFlags::DrawContent | TFlags::ReorderText | TFlags::ProcessTags |
                                                       TFlags::LoadText,
                                                   nullptr, nullptr, nullptr, task));
        REQUIRE_OK(task->Execute());
        const CPdfText& text = *static_cast<CPdfLoadPageContentTask&>(*task).Text();
        CPdfStringBufferT<char16_t> units;
        REQUIRE_OK(text.GetText(0, text.CharCount(), units));
        std::vector<std::u16string> read;
        std::u16string element;
        for (const char16_t unit : units.View()) {
            if (unit == u'\n' || unit == u'\r') {
                if (!element.empty())
                    read.push_back(std::exchange(element, {}));
            } else if (unit != u' ') {
                element += unit;
            }
        }
        if (!element.empty())
            read.push_back(element);
        return read;
    };
    const std::string original =
        tagged("BT /F3 20 Tf 250 300 Td /P <</MCID 0>> BDC (dbce) Tj EMC /P <</MCID 1>> BDC ( dba) Tj EMC ET");
    const std::vector<std::u16string> before = elements(original);
    ASSERT_EQ(before.size(), 2u);
    const struct {
        size_t offset;  // Past the end types at the end.
        size_t element;
    } cases[] = {{0, 0}, {3, 0}, {4, 0}, {5, 1}, {99, 1}};
    const CTempDir dir;
    for (const auto& [offset, element] : cases) {
        SCOPED_TRACE(offset);
        const TEditedPage edited(OpenEditableDocument(original));
        CPdfVariableTextBlock& block = edited.OnlyTextBlock();
        ASSERT_OK(block.Replace(std::min(offset, block.ContentLength()), 0, u"xyz"));
        ASSERT_OK(edited.layout->SaveChanges());
        const std::string saved = SavedBytes(*edited.document);
        EXPECT_EQ(Imbalance(dir, saved), "");
        std::vector<std::u16string> after = elements(saved);
        ASSERT_EQ(after.size(), before.size());
        const size_t typed = after[element].find(u"xyz");
        ASSERT_NE(typed, std::u16string::npos);
        after[element].erase(typed, 3);
        EXPECT_EQ(after, before);
    }
}

TEST(Restructuring, ALineThatWouldPartTheGlyphsOfASectionIsRefusedAndLeftAsItWas)
{
    // One section holds a Latin word and the left half of the Hebrew word drawn beside it, which the line reads
    // last: laid out again, the Hebrew word is drawn from its other end, and the section's glyphs would no longer
    // stand side by side.
    const std::string original = HebrewTextPage("/F1 20 Tf 100 300 Td /P <</MCID 0>> BDC /F2 20 Tf (abc ) Tj /F1 20 "
                                                "Tf (dc) Tj EMC /P <</MCID 1>> BDC (ba) Tj EMC");
    const TEditedPage edited(OpenEditableDocument(original));
    EXPECT_EQ(edited.OnlyTextBlock().Replace(0, 0, u"xyz"), Unsupported);
    EXPECT_THAT(PdfTakeFailureNote(Unsupported), testing::HasSubstr("marked-content section"));
    ASSERT_OK(edited.layout->SaveChanges());
    EXPECT_EQ(MaxDifference(DrawWithPdftoppm(SavedBytes(*edited.document)), DrawWithPdftoppm(original)), 0);
}
