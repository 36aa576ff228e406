/*
 * Builds small tagged PDFs in memory and checks the reading order and the attributes that their
 * structure trees give. The order tests go through Order, which loads the tree, runs the page's
 * content into a CRunCollector and lets the marked-content collector sort the runs; the runs'
 * text, joined in that order, is compared with a string. Line breaks and spaces in those strings
 * that the page does not show come from the sorting step. The element tests load single elements
 * or look at the collected sequences instead. The tree must load before the content is run, and
 * the content must be run before the structure is applied.
 */
#include "content/graphics_operator_executor.h"
#include "raster/graphics.h"
#include "raster/text_loader.h"
#include "structure/logical_structure.h"
#include "structure/marked_content_collector.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/tagged_pdf.h"
#include "support/test_document.h"

namespace {

/// Makes one run of each string that the page shows, as the page-text loader does at the least.
class CRunCollector final : public IPdfTextLoader {
public:
    // Called at the start of a shown string, before its characters. Text in a background artifact
    // gets no run, and clearing m_run makes AddChar drop its characters instead of adding them to
    // the run before.
    TPdfError BeginTextShow(const CPdfMatrix& matrix, const CPdfGraphicsState& state, double ascent, double descent,
                            uint32_t) override
    {
        if (collector.IsInBackgroundArtifact()) {
            m_run = nullptr;
            return TPdfError::None;
        }
        auto run = std::make_unique<CPdfTextCharSequence>();
        run->matrix = matrix;
        run->height = (ascent - descent) * state.fontSize;
        run->fontSize = state.fontSize;
        // Ties the run to the marked-content sequence open at this moment, which is how the
        // sorting later finds the run's element.
        run->markedContent = collector.CurrentIndex();
        // Taken before the move, which leaves `run` empty. The sequence itself stays where it is
        // when the vector grows, since the vector holds pointers.
        m_run = run.get();
        return runs.Add(std::move(run));
    }

    TPdfError AddChar(char16_t unit, uint16_t code, double advance) override
    {
        // Characters of a dropped string are not an error; returning None lets the page's content
        // go on.
        return m_run ? m_run->AddChar(unit, code, advance) : TPdfError::None;
    }

    IPdfGraphicsCollector* GraphicsCollector() override { return nullptr; }
    IPdfMarkedContentCollector* MarkedContentCollector() override { return &collector; }

    // Public because Order applies the structure to it after the page has run, and the tests then
    // read its sequences.
    CPdfMarkedContentCollector collector;
    CPdfVector<std::unique_ptr<CPdfTextCharSequence>> runs;

private:
    // Points into `runs`, which owns the sequence; null while text is being dropped.
    CPdfTextCharSequence* m_run = nullptr;
};

// Keeps the loader and the structure beside the text, so that a test can go on to look at
// sequences, runs and elements.
struct TOrdered {
    TPdfError result = TPdfError::None;
    std::string text;
    std::unique_ptr<CRunCollector> loader;
    std::unique_ptr<CPdfLogicalStructure> structure;
};

/// Runs the page's content with marked content collected, and orders its runs by the structure.
TOrdered Order(const std::string& bytes)
{
    TOrdered ordered;
    const CPdfDocumentPtr document = OpenDocument(bytes);
    const auto page = LoadPage(*document);
    ordered.structure = std::make_unique<CPdfLogicalStructure>(*document);
    // On failure the loader stays null and the text empty, so a test checks `result` before it
    // touches the loader.
    if ((ordered.result = ordered.structure->Load()) != TPdfError::None)
        return ordered;

    ordered.loader = std::make_unique<CRunCollector>();
    CPdfGraphics graphics;
    REQUIRE_OK(graphics.Init({}, nullptr, ordered.loader.get()));
    CPdfGraphicsOperatorExecutor executor(*document, graphics);
    REQUIRE_OK(page->ProcessContents(executor, CPdfPage::TLoadContentFlags::DrawContent));

    auto& collector = ordered.loader->collector;
    // Set before the structure is applied, because artifacts are placed by the half of the page
    // they lie in. In this box of 400 by 400 the halves meet at y 200.
    collector.SetPageBox({0, 0, 400, 400});
    CPdfVector<int32_t> order;
    // Fills `order` with indexes into `runs`, and completes the runs themselves with the
    // separators between them: "Title" is shown on the page, "Title\n" is what is read back.
    ordered.result = collector.ApplyStructure(*ordered.structure, ordered.loader->runs, nullptr, order);
    if (ordered.result == TPdfError::None) {
        // As many entries as runs: text that the tree does not mention still has its place in the
        // order.
        EXPECT_EQ(order.Size(), ordered.loader->runs.Size());
        // The cast to char holds for these tests because their text is plain ASCII.
        for (const int32_t item : order)
            for (const char16_t unit : ordered.loader->runs[item]->Text())
                ordered.text += char(unit);
    }
    return ordered;
}

TEST(StructureOrder, ReadsHeadingsParagraphsAndListsInTheOrderOfTheTree)
{
    CTaggedPdf pdf;
    pdf.Element("doc", "Document", "root", "/K [@title @intro @list]");
    pdf.Element("title", "H1", "doc", "/K 0");
    pdf.Element("intro", "P", "doc", "/K [1 2]");
    pdf.Element("list", "L", "doc", "/K [@item1 @item2] /A << /O /List /ListNumbering /Decimal >>");
    for (const std::string item : {"1", "2"}) {
        pdf.Element("item" + item, "LI", "list", "/K [@label" + item + " @body" + item + "]");
        // Labels and bodies are given no K of their own here, so it is the list passed to
        // SetMarkedContent that links them to their text.
        pdf.Element("label" + item, "Lbl", "item" + item, "");
        pdf.Element("body" + item, "LBody", "item" + item, "");
    }
    // The position in this list is the MCID: 0 belongs to title, 1 and 2 to intro, 3 to label1,
    // and so on up to 6 for body2.
    pdf.SetMarkedContent({"title", "intro", "intro", "label1", "body1", "label2", "body2"});

    // Painted from the bottom up, and the paragraph's second half first; each body a little right of its label.
    const auto indented = [](int mcid, std::string_view text, int y) {
        return "/Span << /MCID " + std::to_string(mcid) + " >> BDC BT /F1 10 Tf 40 " + std::to_string(y) + " Td (" +
               std::string(text) + ") Tj ET EMC\n";
    };
    // The MCIDs are painted as 6, 5, 4, 3, 2, 1, 0, the exact reverse of the order expected, so an
    // order taken from painting would fail at the first word.
    const std::string content = indented(6, "second", 100) + Shown(5, "2.", 100, "Lbl") + indented(4, "first", 150) +
                                Shown(3, "1.", 150, "Lbl") +
                                "/Span << /MCID 2 >> BDC BT /F1 10 Tf 60 200 Td (wraps) Tj ET EMC\n" +
                                Shown(1, "Text", 200) + Shown(0, "Title", 300, "H1");
    const TOrdered ordered = Order(pdf.Build(content, "/K @doc", std::string(kMarked)));
    ASSERT_OK(ordered.result);
    // The two halves of the paragraph join with a space, as does a label with its body; title,
    // paragraph and list items are set apart by line breaks.
    EXPECT_EQ(ordered.text, "Title\nText wraps\n1. first\n2. second");

    // Each sequence carries its element's list attributes, labels marked as such. They are in the order painted.
    const auto sequences = ordered.loader->collector.Sequences();
    const CPdfListAttrs* body = sequences[0]->attributes.List();
    const CPdfListAttrs* label = sequences[1]->attributes.List();
    ASSERT_TRUE(body && label);
    // The numbering is written on the L element and reaches the label through LI. Level 0 is the
    // outermost list.
    EXPECT_EQ(std::tuple(label->isLabel, label->level, label->numbering),
              std::tuple(true, 0, CPdfListAttrs::TNumbering::Decimal));
    EXPECT_EQ(std::tuple(body->isLabel, body->level), std::tuple(false, 0));
    EXPECT_FALSE(sequences.back()->attributes.List());
}

TEST(StructureOrder, SectionsThatHoldTextOfTheirOwnStandApartFromTheTextBesideThem)
{
    // A section's own text and a span in it read as one paragraph, apart from the next section's, a role mapped to a
    // division's and a heading's; spans side by side in the document still run together. The sections stand under a
    // document element, or at the top of the tree.
    for (const bool isUnderDocument : {true, false}) {
        CTaggedPdf pdf;
        // The same six elements hang from the document element or straight from the root, and the
        // text expected is the same for both.
        const std::string top = isUnderDocument ? "doc" : "root";
        if (isUnderDocument)
            pdf.Element("doc", "Document", "root", "/K [@sect @div @box @head @a @b]");
        pdf.Element("sect", "Sect", top, "/K [0 @span]");
        pdf.Element("span", "Span", "sect", "/K 1");
        pdf.Element("div", "Div", top, "/K 2");
        pdf.Element("box", "Box", top, "/K 3");
        pdf.Element("head", "H2", top, "/K 4");
        pdf.Element("a", "Span", top, "/K 5");
        pdf.Element("b", "Span", top, "/K 6");
        pdf.SetMarkedContent({"sect", "span", "div", "box", "head", "a", "b"});
        // Position does not decide the breaks. "grew" lies 10 below "Revenue" and joins it with a
        // space, while "Margins fell" lies 10 below "grew" and starts a new line, because it
        // belongs to another division.
        const std::string content = Shown(0, "Revenue", 300) + Shown(1, "grew", 290, "Span") +
                                    Shown(2, "Margins fell", 280) + Shown(3, "Costs rose", 260) +
                                    Shown(4, "Outlook", 240) + Shown(5, "Growth", 220, "Span") +
                                    Shown(6, "ahead", 210, "Span");
        const std::string kids = isUnderDocument ? "/K @doc" : "/K [@sect @div @box @head @a @b]";
        const TOrdered ordered = Order(pdf.Build(content, kids + " /RoleMap << /Box /Div >>", std::string(kMarked)));
        ASSERT_OK(ordered.result);
        EXPECT_EQ(ordered.text, "Revenue grew\nMargins fell\nCosts rose\nOutlook\nGrowth ahead") << isUnderDocument;
    }
}

// The paint order is the same in each case and just K changes. For [@c @a @b] the MCIDs are read
// as 2, 0, 1, which gives "three", "one", "two".
TEST(StructureOrder, FollowsTheKidsOfEachElementRatherThanThePaintOrder)
{
    const struct {
        std::string kids;
        std::string expected;
    } cases[] = {
        {"[@a @b @c]", "one\ntwo\nthree"},
        {"[@c @a @b]", "three\none\ntwo"},
        {"[@c]", "three\none\ntwo"},  // Those that K leaves out follow in the order they are painted.
    };
    for (const auto& [kids, expected] : cases) {
        CTaggedPdf pdf;
        pdf.Element("doc", "Document", "root", "/K " + kids);
        // The three paragraphs name doc as their parent whatever its K lists, so in the last case
        // a and b are still found from their marked content.
        for (const std::string name : {"a", "b", "c"})
            pdf.Element(name, "P", "doc");
        pdf.SetMarkedContent({"a", "b", "c"});
        const std::string content = Shown(0, "one", 300) + Shown(1, "two", 200) + Shown(2, "three", 100);
        const TOrdered ordered = Order(pdf.Build(content, "/K @doc", std::string(kMarked)));
        ASSERT_OK(ordered.result);
        EXPECT_EQ(ordered.text, expected) << kids;
    }
}

// The footer is painted first, at y 20, and the header after the body, at y 380; the order turns
// this round. The watermark's text sits in a Span nested inside the artifact, so the test also
// needs the background to count for content nested in it.
TEST(StructureOrder, PutsArtifactsOfTheUpperHalfFirstAndDropsBackgrounds)
{
    CTaggedPdf pdf;
    pdf.Element("doc", "P", "root");
    pdf.SetMarkedContent({"doc"});
    const std::string content =
        "/Artifact << /Type /Pagination /Subtype /Footer >> BDC BT /F1 10 Tf 20 20 Td (7) Tj ET EMC\n" +
        Shown(0, "Body", 200) +
        "/Artifact << /Type /Pagination /Subtype /Header >> BDC BT /F1 10 Tf 20 380 Td (Top) Tj ET EMC\n"
        "/Artifact << /Type /Pagination /Subtype /Watermark >> BDC /Span BMC BT /F1 10 Tf 20 250 Td (DRAFT) Tj ET "
        "EMC EMC\n";
    const TOrdered ordered = Order(pdf.Build(content, "/K @doc", std::string(kMarked)));
    ASSERT_OK(ordered.result);
    EXPECT_EQ(ordered.text, "Top\nBody\n7");
}

TEST(StructureOrder, SpacesRunsOfOneLineByTheirGap)
{
    CTaggedPdf pdf;
    pdf.Element("doc", "P", "root");
    pdf.SetMarkedContent({"doc"});
    // "cd" follows "ab" at once, "ef" comes 5 after the end of "cd", at 46.68.
    const std::string content = "/P << /MCID 0 >> BDC BT /F1 10 Tf 20 200 Td (ab) Tj (cd) Tj 26.68 0 Td (ef) Tj ET EMC";
    const TOrdered ordered = Order(pdf.Build(content, "/K @doc", std::string(kMarked)));
    ASSERT_OK(ordered.result);
    EXPECT_EQ(ordered.text, "abcd ef");
    // Run 1 is "cd". The space is appended to the run before the gap, not put in front of "ef". Td
    // counts from the start of the line, so "ef" begins at 20 + 26.68 = 46.68, and with "cd"
    // ending at 41.68 the space is 5 wide.
    const auto& spaced = *ordered.loader->runs[1];
    EXPECT_NEAR(spaced.Advances().back(), 5, 1e-9);  // The gap, narrower than the letters' mean advance.
}

TEST(StructureOrder, RefusesUntaggedDocumentsAndUnknownSequences)
{
    // A missing mark and a false one give the same NotFound, while a mark of the wrong type, a
    // name in place of a boolean, is an InvalidArgument.
    const struct {
        std::string catalog;
        std::string owners;
        TPdfError expected;
    } cases[] = {
        {"/MarkInfo << /Marked false >>", "doc", TPdfError::NotFound},
        {"", "doc", TPdfError::NotFound},
        {"/MarkInfo << /Marked /Yes >>", "doc", TPdfError::InvalidArgument},
        {std::string(kMarked), "", TPdfError::NotFound},  // MCID 0 is beyond the page's array.
    };
    for (const auto& [catalog, owners, expected] : cases) {
        CTaggedPdf pdf;
        pdf.Element("doc", "P", "root");
        // An empty owner stands for an empty list, which leaves MCID 0 without an entry to look
        // up.
        pdf.SetMarkedContent(owners.empty() ? std::vector<std::string>() : std::vector{owners});
        EXPECT_EQ(Order(pdf.Build(Shown(0, "x", 200), "/K @doc", catalog)).result, expected) << catalog;
    }

    // A root written into the catalog is not used.
    CPdfBuilder direct;
    direct.AddPage("");
    // Marked is true here, so the NotFound is due to the root, which is a dictionary inside the
    // catalog and not a reference to an object.
    direct.AddCatalogEntries("/MarkInfo << /Marked true >> /StructTreeRoot << /Type /StructTreeRoot >>");
    EXPECT_EQ(Order(direct.Build()).result, TPdfError::NotFound);
}

TEST(StructureOrder, EndsOnLoopsAndDeepChains)
{
    // Deep enough that a walk which recursed once for each level would risk the stack. Being
    // constexpr, it can be read in the lambdas without a capture.
    constexpr int kDepth = 10000;
    const struct {
        std::string name;
        std::function<void(CTaggedPdf&)> build;
        std::string text;
    } cases[] = {
        {"parents in a loop",
         [](CTaggedPdf& pdf) {
             // Each names the other as its parent, so climbing from the text's element never
             // arrives at the root.
             pdf.Element("a", "P", "b");
             pdf.Element("b", "Sect", "a", "/K @a");
         },
         ""},
        {"kids in a loop",
         [](CTaggedPdf& pdf) {
             pdf.Element("doc", "Document", "root", "/K @a");
             // The kid lists its own parent as a kid. The text must come out once, as "x", so the
             // walk may not enter doc a second time.
             pdf.Element("a", "P", "doc", "/K [0 @doc]");
         },
         "x"},
        {"a deep chain",
         [](CTaggedPdf& pdf) {
             // The chain runs from e0 to e9999, and the paragraph with the text names e9999 as its
             // parent, so its way up to the root passes 10000 elements.
             pdf.Element("e0", "Document", "root", "/K @e1");
             for (int i = 1; i < kDepth; ++i)
                 pdf.Element("e" + std::to_string(i), "Div", "e" + std::to_string(i - 1),
                             "/K @e" + std::to_string(i + 1));
             pdf.Element("a", "P", "e" + std::to_string(kDepth - 1), "/K 0");
         },
         "x"},
    };
    for (const auto& [name, build, text] : cases) {
        CTaggedPdf pdf;
        build(pdf);
        pdf.SetMarkedContent({"a"});
        const TOrdered ordered = Order(pdf.Build(Shown(0, "x", 200), "/K @doc", std::string(kMarked)));
        // Empty text marks a case that has to fail. Which error it gives is left open; what counts
        // is that the call returns.
        if (text.empty())
            EXPECT_NE(ordered.result, TPdfError::None) << name;
        else
            EXPECT_EQ(ordered.text, text) << name;
    }
}

TEST(StructureElements, ClassifyMapAndCollectTheirAttributes)
{
    using TNumbering = CPdfListAttrs::TNumbering;
    // One row is the entries of a single element, the entries added to the structure root, and a
    // check on the loaded element. Rows that expect an error have no check to run.
    const struct {
        std::string element;
        std::string root;
        std::function<void(const CPdfStructElem&)> check;
        TPdfError expected = TPdfError::None;
    } cases[] = {
        {"/S /Custom", "/RoleMap << /Custom /H3 >>",
         [](const CPdfStructElem& e) {
             EXPECT_EQ(e.Kind(), CPdfStructElem::TKind::Heading);
             // The cast is unchecked and rests on the kind expected in the line above. The level 3
             // comes from the mapped type H3, as "Custom" carries no number.
             EXPECT_EQ(static_cast<const CPdfParagraphLikeElement&>(e).headingLevel, 3);
             EXPECT_EQ(e.Type(), "Custom");
             EXPECT_EQ(e.MappedType(), "H3");
         }},
        {"/S /H1", "/RoleMap << /H1 /Heading /Heading /P >>",  // A chain, to the standard type it reaches
         [](const CPdfStructElem& e) { EXPECT_EQ(e.MappedType(), "P"); }},
        {"/S /Custom", "/RoleMap << /Custom /Mine /Mine /Sect /Sect /P >>",  // which is not mapped further,
         [](const CPdfStructElem& e) { EXPECT_EQ(e.MappedType(), "Sect"); }},
        {"/S /Custom", "/RoleMap << /Custom /Mine /Mine /Theirs /Theirs /Mine >>",  // and a loop, refused.
         [](const CPdfStructElem& e) { EXPECT_EQ(e.MappedType(), "Custom"); }},
        {"/S /Custom", "/RoleMap << /Custom /Mine /Mine 7 >>",  // A broken link ends the chain before it.
         [](const CPdfStructElem& e) { EXPECT_EQ(e.MappedType(), "Mine"); }},
        {"/S /H7", "", [](const CPdfStructElem& e) { EXPECT_EQ(e.Kind(), CPdfStructElem::TKind::Other); }},
        {"/S /LI", "", [](const CPdfStructElem& e) { EXPECT_EQ(e.Kind(), CPdfStructElem::TKind::ListItem); }},
        {"/S /P /A [<< /O /Layout /TextAlign /Center >> << /O /Layout /TextAlign /End /SpaceBefore 6 >>]", "",
         [](const CPdfStructElem& e) {
             // Two Layout dictionaries merge with the first taking precedence: TextAlign is in
             // both and stays Center, while SpaceBefore is just in the second and is filled in
             // from there.
             EXPECT_EQ(e.attributes.Layout()->textAlign.View(), "Center");
             EXPECT_EQ(e.attributes.Layout()->spaceBefore, 6);
         }},
        {"/S /P /A << /O /Table /RowSpan 2 >>", "",
         [](const CPdfStructElem& e) { EXPECT_FALSE(e.attributes.Layout()); }},
        {"/S /P /A << /O /Layout /SpaceBefore /Wide >>", "",  // A broken attribute is dropped, the element kept.
         [](const CPdfStructElem& e) { EXPECT_FALSE(e.attributes.Layout()); }},
        {"/S /L /A << /O /List /ListNumbering /Decimal >>", "",
         [](const CPdfStructElem& e) { EXPECT_EQ(e.attributes.List()->numbering, TNumbering::Decimal); }},
        {"/S /L /A << /O /List /ListNumbering /decimal >>", "",
         [](const CPdfStructElem& e) { EXPECT_EQ(e.attributes.List()->numbering, TNumbering::Unknown); }},
        {"/S /P /A << /O /Layout /TextAlign /Center >> /C [/Bold 3]",
         "/ClassMap << /Bold << /O /Layout /TextAlign /End /EndIndent 2 >> >>",
         [](const CPdfStructElem& e) {
             EXPECT_EQ(e.attributes.Layout()->textAlign.View(), "Center");  // A comes before C.
             // EndIndent is given by the class alone, so it is added to what A states. The 3 after
             // /Bold in C is a revision number, which PDF allows after a class name, and not a
             // class.
             EXPECT_EQ(e.attributes.Layout()->endIndent, 2);
         }},
        {"/S /P /C /Bold", "", nullptr, TPdfError::NotFound},
        {"/S /P /C << /Bold 1 >>", "/ClassMap << >>", nullptr, TPdfError::Unexpected},
        {"/Type /StructElem", "", nullptr, TPdfError::NotFound},
        {"/S (P)", "", nullptr, TPdfError::InvalidArgument},
    };
    for (const auto& [element, root, check, expected] : cases) {
        CTaggedPdf pdf;
        // The element is added as a loose object that no K refers to; GetElement finds it by its
        // object number with generation 0.
        const int id = pdf.Builder().Add("<< " + element + " >>");
        const CPdfDocumentPtr document = OpenDocument(pdf.Build("", root, std::string(kMarked)));
        CPdfLogicalStructure structure(*document);
        ASSERT_OK(structure.Load());
        // Stays null when loading fails, which keeps the check from running. The structure keeps
        // the element, so the pointer is not freed here.
        CPdfStructElem* loaded = nullptr;
        EXPECT_EQ(structure.GetElement({uint32_t(id), 0}, loaded), expected) << element;
        if (check && loaded)
            check(*loaded);
    }
}

TEST(StructureElements, PassOnlyInheritableAttributesToTheirKids)
{
    CTaggedPdf pdf;
    // StartIndent is inheritable, SpaceBefore and Placement are not; having all three on one
    // parent shows that the kids receive the first without the other two.
    pdf.Element("doc", "Div", "root", "/K @a /A << /O /Layout /StartIndent 10 /SpaceBefore 4 /Placement /Block >>");
    pdf.Element("a", "P", "doc", "/K [0 @link] /A << /O /Layout /TextAlign /End >>");
    // The link holds its text, MCID 1, and an OBJR reference to the annotation. The URI stands in
    // the annotation's action, not in the structure element.
    pdf.Element("link", "Link", "a", "/K [1 << /Type /OBJR /Obj @annot >>]");
    pdf.Builder().Set(pdf.Id("annot"),
                      "<< /Type /Annot /Subtype /Link /A << /S /URI /URI (https://example.org/) >> >>");
    pdf.SetMarkedContent({"a", "link"});
    const TOrdered ordered =
        Order(pdf.Build(Shown(0, "see", 200) + Shown(1, "here", 180, "Link"), "/K @doc", std::string(kMarked)));
    ASSERT_OK(ordered.result);

    // Painted and MCID order agree here: sequence 0 is "see" in the paragraph, 1 is "here" in the
    // link.
    const auto sequences = ordered.loader->collector.Sequences();
    const CPdfLayoutAttrs& paragraph = *sequences[0]->attributes.Layout();
    // Both attributes end up in one set: the indent of 10 comes from the Div, the alignment from
    // the paragraph itself.
    EXPECT_EQ(paragraph.startIndent, 10);
    EXPECT_EQ(paragraph.textAlign.View(), "End");
    EXPECT_FALSE(paragraph.spaceBefore);
    EXPECT_EQ(paragraph.placement.Length(), 0u);

    const CPdfStructAttrsSet& link = sequences[1]->attributes;
    // The indent passes two levels, from the Div through the paragraph, though the link has no
    // attributes of its own.
    EXPECT_EQ(link.Layout()->startIndent, 10);
    EXPECT_FALSE(link.Layout()->spaceBefore);
    ASSERT_TRUE(link.Link());
    EXPECT_EQ(link.Link()->uri.View(), "https://example.org/");

    // What a kid inherits leaves its parent's own attributes as they were.
    const CPdfLayoutAttrs& parent =
        *ordered.structure->FindLoadedElement({uint32_t(pdf.Id("doc")), 0})->attributes.Layout();
    // The paragraph's TextAlign must not show up in the Div, as it would if parent and kid wrote
    // to one shared set of attributes.
    EXPECT_EQ(parent.textAlign.Length(), 0u);
    EXPECT_EQ(parent.spaceBefore, 4);
    // "here" is painted 20 below "see" and still joins it with a space, because the link is part
    // of the paragraph.
    EXPECT_EQ(ordered.text, "see here");
}

}  // namespace
