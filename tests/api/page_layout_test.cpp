/*
 * Exercises page layouts through the public API: it builds small PDFs in memory, edits their text,
 * images and paths, saves them and asks other readers such as pdftotext, pdftoppm and qpdf what
 * came of it. A test usually takes the layout with GetLayout(true), changes its blocks and calls
 * SaveChanges before the document is saved to "out.pdf", the file that the later checks read. The
 * fixture's document and page are replaced when a test opens another file, and SavedText works on
 * whatever is open then. The dynamic XFA tests check that refused edits leave nothing behind.
 */
#include "api/clipboard_html.h"
#include "application.h"

#include <map>
#include <regex>

using namespace testing;
using enum PDF::ErrorCode;

namespace {

// The page holds the text "Before" with its baseline at (20, 150) and a filled square from (20,
// 20) to (60, 60). Tests rely on these places, as when they hit the square at (30, 30) or insert
// text at (20, 100), below the word, so that pdftotext reads it second.
struct PageLayoutTest : CApplication {
    PageLayoutTest()
    {
        CPdfBuilder pdf;
        pdf.AddPage("BT /F1 20 Tf 20 150 Td (Before) Tj ET 20 20 40 40 re f",
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
                    "/Helvetica >> >>",
                    "/MediaBox [0 0 200 200]");
        // The image is an object of the file that the page does not draw until a test inserts it
        // by its number. Its samples are black, white, white, black; the explicit length of 4 is
        // needed because the data begin with a zero byte, where a plain C string would end.
        image = pdf.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8",
                              std::string("\x00\xff\xff\x00", 4));
        document = Open(files.Write("page.pdf", pdf.Build()));
        page = PageAt(document, 0);
    }

    // Makes a new object on each call, so a test may change the style it gets, as the font test
    // does, without touching another's.
    std::shared_ptr<PDF::RichTextStyle> Style() const
    {
        auto style = std::make_shared<PDF::RichTextStyle>();
        style->SetFontFamily(u"DejaVu Sans");
        style->SetFontSize(12);
        return style;
    }

    /// The words of the saved document, as pdftotext reads them.
    std::string SavedText()
    {
        // Get waits for the save to end, so the file is whole before qpdf and pdftotext read it.
        // The file stays there, and several tests go on to read it with other tools, so for them
        // this call is also the save.
        document->SaveCopyAsync(files / "out.pdf").Get();
        EXPECT_EQ(QpdfComplaints(files / "out.pdf"), "");
        std::string words;
        // A run of characters up to the space, which takes in line ends and the form feed that
        // pdftotext puts after a page, shrinks to one space, and none is kept at the start. Where
        // char is signed, the bytes of letters beyond ASCII are negative and count as spaces too,
        // so the result suits ASCII text.
        for (const char character : CommandOutput({"pdftotext", files / "out.pdf", "-"})) {
            if (character > ' ')
                words += character;
            else if (!words.empty() && words.back() != ' ')
                words += ' ';
        }
        // Cuts the one space that may be left at the end. Without words find_last_not_of gives
        // npos, and npos + 1 wraps to 0, so the result is empty.
        return words.substr(0, words.find_last_not_of(' ') + 1);
    }

    /// Opens the file and types at the start of the first block of its first page, which the layout then writes.
    std::pair<std::shared_ptr<PDF::PageLayout>, std::shared_ptr<PDF::VariableTextBlock>>
    TypeAtStart(const std::string& path, std::u16string_view text)
    {
        // The members are replaced, so a later SavedText saves this file and not the fixture's own
        // page.
        document = Open(path);
        page = PageAt(document, 0);
        const auto layout = page->GetLayout(true);
        // The first child must be a text block: the result of the cast is used unchecked, and a
        // page that begins with a path or an image would give null.
        const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
        block->Replace(0, 0, text);
        layout->SaveChanges();
        // Callers that go on editing the block need the layout too, since changes reach the page
        // through its SaveChanges.
        return {layout, block};
    }

    // The number of the image's object; tests pair it with generation 0 to name the image.
    int image = 0;
    std::shared_ptr<PDF::Document> document;
    std::shared_ptr<PDF::Page> page;
};

TEST_F(PageLayoutTest, LoadsInTheBackgroundAndSavesInsertedTextAndImagesAsOneUndoStep)
{
    page->EnableNotifications();
    int invalidated = 0;
    // Connected before the first GetLayout, which starts the load: connected later, the handler
    // could miss the event that the loop below waits for. The flag adds 1 or 0, so other changes
    // of the content do not end the wait.
    page->ContentChanged.Connect([&](auto&, auto& args) { invalidated += args.IsLayoutInvalidated; });
    // Without the waiting flag the call returns at once, with null while the layout is still
    // loading.
    EXPECT_EQ(page->GetLayout(), nullptr);
    loop.RunUntil([&] { return invalidated > 0; });
    const auto layout = page->GetLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(PDF::LayoutElement::Equal(layout, page->GetLayout())) << "the page keeps one layout";

    const auto block = layout->InsertTextBlock({20, 100}, Style());
    // Replace returns the offset just after the text that it put in, here 0 + 8 letters.
    EXPECT_EQ(block->Replace(0, 0, u"Inserted"), 8);
    EXPECT_EQ(block->Extract(0, block->ContentLength()), u"Inserted");
    const auto picture = layout->InsertImage({20, 20}, PDF::ObjectId(image, 0), 10);
    // The box is in the image's own space, the unit square in which PDF images are drawn, so the
    // place given to InsertImage does not show in it.
    EXPECT_EQ(picture->BoundingBox(), PDF::Rect(0, 0, 1, 1));
    const auto pixels = picture->LoadBitmap();
    ASSERT_NE(pixels, nullptr);
    // The samples 00, FF, FF, 00 come back as opaque ARGB pixels, row by row.
    EXPECT_THAT(std::vector(pixels->Pixels(), pixels->Pixels() + 4),
                ElementsAre(0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000));
    // One call takes in both the text and the image, and makes them a single step for the Undo
    // below.
    layout->SaveChanges();
    EXPECT_EQ(SavedText(), "Before Inserted");
    // Reads the out.pdf that SavedText has just written; the columns matched are the width, the
    // height and the colour space.
    EXPECT_THAT(CommandOutput({"pdfimages", "-list", files / "out.pdf"}), HasSubstr("image       2     2  gray"));

    document->Undo();
    EXPECT_EQ(SavedText(), "Before");
    document->Redo();
    EXPECT_EQ(SavedText(), "Before Inserted");
}

TEST_F(PageLayoutTest, WaitingLoadsOnThisThreadAndReleasingDetaches)
{
    const auto layout = page->GetLayout(true);
    ASSERT_NE(layout, nullptr);
    page->ReleaseLayout();
    // The released layout object lives on but is cut off from the page, so an edit through it is
    // refused instead of being lost. The next GetLayout(true) loads another one, which Equal tells
    // apart from it.
    EXPECT_THAT([&] { layout->InsertTextBlock({20, 100}, Style()); }, FailsWith(AccessDenied));
    const auto fresh = page->GetLayout(true);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(PDF::LayoutElement::Equal(layout, fresh));
}

TEST_F(PageLayoutTest, OutlivesThePageObjectThatHandedItOut)
{
    // With the fixture's page gone, the test holds no page object but the temporary of the next
    // line, which dies at the end of its statement. Loading, typing and saving must all work
    // without one.
    page.reset();
    const auto layout = PageAt(document, 0)->GetLayout(true);
    ASSERT_NE(layout, nullptr);
    const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
    ASSERT_NE(block, nullptr);
    block->Replace(0, 0, u"Typed ");
    layout->SaveChanges();
    EXPECT_EQ(SavedText(), "Typed Before");
}

TEST_F(PageLayoutTest, WrapsTheTreeAndItsRoot)
{
    const auto layout = page->GetLayout(true);
    ASSERT_EQ(layout->ChildrenCount(), 2);
    const auto path = layout->Child(1);
    EXPECT_NE(std::dynamic_pointer_cast<PDF::PathLayout>(path), nullptr);
    // Equal compares the elements that the wrappers stand for, not the pointers, so two calls of
    // Child agree even if they hand out different objects.
    EXPECT_TRUE(PDF::LayoutElement::Equal(path, layout->Child(1)));
    EXPECT_FALSE(PDF::LayoutElement::Equal(path, layout->Child(0)));
    EXPECT_TRUE(PDF::LayoutElement::Equal(path, layout->ElementAtPoint({30, 30}, 0.5)));
    EXPECT_EQ(layout->ElementAtPoint({150, 20}, 0.5), nullptr) << "empty space";
    EXPECT_EQ(layout->ElementAtPoint({500, 500}, 0.5), nullptr) << "outside the page";

    // The qualified name calls the base class's LayoutRoot and not one that the page layout's own
    // class may declare. The layout is the top of the tree and has neither a root nor a parent
    // above it.
    EXPECT_EQ(layout->LayoutElement::LayoutRoot(), nullptr);
    EXPECT_EQ(layout->Parent(), nullptr);
    EXPECT_TRUE(PDF::LayoutElement::Equal(path->LayoutRoot(), path->LayoutRoot()));
    EXPECT_FALSE(PDF::LayoutElement::Equal(path->LayoutRoot(), layout)) << "a root and a page layout are two classes";
    EXPECT_FALSE(PDF::LayoutElement::Equal(path->Parent(), path->LayoutRoot())) << "a block and a root are too";
    // The valid positions are 0 and 1, so these are the nearest ones outside on either side.
    for (const int position : {-1, 2})
        EXPECT_THAT([&] { layout->Child(position); }, FailsWith(InvalidArgument)) << position;

    // The order is that of the drawing: the text first, at 0, and the square over it, at 1. After
    // the last index the next one is -1, which ends a walk.
    EXPECT_EQ(layout->ZOrderCount(), 2);
    EXPECT_EQ(layout->IndexOfChildInZOrder(path), 1);
    EXPECT_EQ(layout->NextChildIndexInZOrder(1), -1);
    EXPECT_EQ(layout->CalcCTM(path), PDF::Matrix::Identity());

    // A disposed element still answers its count, as 0, while calls that need the element itself
    // fail with Unexpected, whether they are made on it or take it as an argument.
    path->Dispose();
    EXPECT_EQ(path->ChildrenCount(), 0);
    EXPECT_THAT([&] { path->Child(0); }, FailsWith(Unexpected));
    EXPECT_THAT([&] { layout->CalcCTM(path); }, FailsWith(Unexpected));
}

}  // namespace

TEST_F(PageLayoutTest, BuildsFormsAndPagesOfNewContent)
{
    const auto form = PDF::FormContentLayout::Create(document);
    // The corners are given the wrong way round. The box is answered with the smaller ones first,
    // and the /BBox in the saved file, checked below, has that order too.
    form->SetBoundingBox(PDF::Rect(200, 100, 0, 0));
    EXPECT_EQ(form->BoundingBox(), PDF::Rect(0, 0, 200, 100));
    form->AddTextBlock(Style())->SetText(u"Exported");
    form->AddImage(PDF::ObjectId(image, 0));
    // Position 1 puts the form behind the fixture's page, so its text is read second. Commit
    // returns the id of the form's object, by which qpdf finds the form in the saved file.
    document->InsertPage(1, form);
    const PDF::ObjectId committed = form->Commit();
    ASSERT_TRUE(committed.IsValid());
    document->PushState();

    EXPECT_EQ(SavedText(), "Before Exported");
    // Page 2 is the one made from the form, and it has to draw without a complaint. The file is
    // the one that SavedText wrote just above, so the order of the two matters.
    const TCommandResult drawn = RunCommand({"pdftoppm", "-f", "2", "-r", "10", files / "out.pdf", files / "page"});
    EXPECT_EQ(drawn.exitCode, 0);
    EXPECT_EQ(drawn.errors, "");
    EXPECT_THAT(CommandOutput({"qpdf", "--show-object=" + std::to_string(committed.Object()), files / "out.pdf"}),
                AllOf(HasSubstr("/BBox [ 0 0 200 100 ]"), HasSubstr("/Subtype /Form")));

    form->SetMatrix({2, 0, 0, 2, 0, 0});
    EXPECT_EQ(form->Matrix(), (PDF::Matrix{2, 0, 0, 2, 0, 0}));
    EXPECT_THAT([&] { document->InsertPage(0, form); }, FailsWith(Unsupported)) << "a page has no matrix";
}

TEST_F(PageLayoutTest, NewTextIsSetInTheFamilyAndFaceOfItsStyle)
{
    // The family is matched without regard to case, and "monospace" is a generic name. The space
    // at the end of some faces closes the name, as "LiberationSerif" alone would also be found in
    // "LiberationSerif-BoldItalic"; a subset tag before the name does no harm to a search for a
    // part of the line.
    const struct {
        std::u16string family;
        int weight;
        PDF::FontStyle slant;
        std::string face;
    } cases[] = {
        {u"Liberation Serif", 400, PDF::FontStyle::Normal, "LiberationSerif "},
        {u"liberation serif", 700, PDF::FontStyle::Italic, "LiberationSerif-BoldItalic"},
        {u"monospace", 400, PDF::FontStyle::Italic, "LiberationMono-Italic"},
        {u"No Such Family", 700, PDF::FontStyle::Normal, "LiberationSans-Bold "},  // The default family, in the weight.
    };
    for (const auto& [family, weight, slant, face] : cases) {
        const auto layout = page->GetLayout(true);
        ASSERT_NE(layout, nullptr);
        auto style = Style();
        style->SetFontFamily(family);
        style->SetFontWeight(weight);
        style->SetFontStyle(slant);
        layout->InsertTextBlock({20, 100}, style)->Replace(0, 0, u"Styled");
        layout->SaveChanges();
        document->SaveCopyAsync(files / "out.pdf").Get();
        EXPECT_THAT(CommandOutput({"pdffonts", files / "out.pdf"}), HasSubstr(face)) << face;
        // Takes the block out again, so that a face saved for one case cannot be found in the list
        // of the next.
        document->Undo();
    }
}

// A reader draws the pages of such a form from its XFA, and its saves keep the rest of the file as it was.
struct DynamicXfaForm : CApplication {
    /// A page with an annotation and a blank one, a bookmark and a layer, in a form whose catalog asks for its pages
    /// to be drawn from the XFA.
    std::shared_ptr<PDF::Document> OpenDynamic()
    {
        CPdfBuilder pdf;
        // This annotation is an object of its own, while the square below is written straight into
        // /Annots. The test of changed annotations goes through both kinds.
        const int note = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] >>");
        pdf.AddPage("BT /F1 20 Tf 20 150 Td (Please wait) Tj ET",
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 200 200] /Annots [" + Ref(note) +
                        " << /Type /Annot /Subtype /Square /Rect [40 40 60 60] >>]");
        pdf.AddPage("", "", "/MediaBox [0 0 200 200]");
        const int xdp = pdf.AddStream("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"></xdp:xdp>");
        // The outline and its bookmark refer to each other, so the outline's number is taken first
        // and its content is set once the bookmark's number is known.
        const int outline = pdf.Reserve();
        const int mark = pdf.Add("<< /Title (Mark) /Parent " + Ref(outline) + " >>");
        pdf.Set(outline, "<< /Type /Outlines /First " + Ref(mark) + " /Last " + Ref(mark) + " /Count 1 >>");
        const int layer = pdf.Add("<< /Type /OCG /Name (Layer) >>");
        const int name = pdf.Add("<< /FT /Tx /T (Name) >>");
        pdf.AddCatalogEntries("/NeedsRendering true /AcroForm << /Fields [" + Ref(name) + "] /XFA " + Ref(xdp) +
                              " >> /Outlines " + Ref(outline) + " /OCProperties << /OCGs [" + Ref(layer) +
                              "] /D << /Order [" + Ref(layer) + "] >> >>");
        return Open(files.Write("dynamic.pdf", pdf.Build()));
    }
};

TEST_F(DynamicXfaForm, RefusesNewPageContentThatASaveWouldDrop)
{
    const auto page = PageAt(OpenDynamic(), 0);
    // The layout of such a page loads as usual; the refusal comes at the call that would give the
    // page new content.
    const auto layout = page->GetLayout(true);
    ASSERT_NE(layout, nullptr);
    ExpectRefusedBesideXfa([&] { layout->UpdatePageContents(); }, "new content");
}

TEST_F(DynamicXfaForm, RefusesTheRotationAndAnnotationsThatASaveWouldDrop)
{
    const auto document = OpenDynamic();
    const auto page = PageAt(document, 0);
    ExpectRefusedBesideXfa([&] { page->Rotate(90); }, "a rotation");
    ExpectRefusedBesideXfa(
        [&] {
            page->AddAnnotation(PDF::AnnotationType::Square, {20, 20}, {80, 80});
        },
        "an annotation");
    ExpectRefusedBesideXfa([&] { page->RemoveAnnotation(*page->Annotations().at(0)); }, "a removal");
    page->Rotate(360);  // A turn that leaves the page as it was changes nothing.
    EXPECT_EQ(page->Rotation(), 0);
    ASSERT_EQ(page->Annotations().size(), 2u);

    // A change of an annotation, an object of its own or held in the list, is refused when it is written, and undone.
    for (const auto& annotation : page->Annotations()) {
        // Setting the text is accepted at first. Serialize refuses it and also puts the annotation
        // back, so its contents are absent again afterwards.
        annotation->SetContents(u"changed");
        ExpectRefusedBesideXfa([&] { page->Serialize(); }, "a changed annotation");
        EXPECT_EQ(annotation->Contents(), std::nullopt);
    }
    // This passes because the refused changes are gone: one still pending would be refused here
    // again.
    page->Serialize();
}

// Each edit of the document's own parts is refused as it is made, and leaves the document as it was.
TEST_F(DynamicXfaForm, RefusesTheDocumentEditsThatASaveWouldDrop)
{
    const auto document = OpenDynamic();
    const std::string payload = files.Write("payload.txt", "attached");
    // The bookmark, the layer and the field are fetched before the edits and read again after
    // them, so the checks at the end look at the very objects that the edits tried to change.
    const auto mark = *document->Outline()->begin();
    const auto layer = *document->OptionalContent()->Items()->begin();
    const PDF::PageRange second = {1, 2};
    const auto form = document->Form();
    const auto name = std::dynamic_pointer_cast<PDF::TextFormField>(form->FindField(u"Name"));
    ASSERT_NE(name, nullptr);
    // The edits hold references to the locals above and run in the loop below, while those are
    // still alive. Each row pairs one kind of change with the words that name it.
    const struct {
        const char* what;
        std::function<void()> edit;
    } edits[] = {
        {"a new page",
         [&] {
             document->InsertPage(2, {0, 0, 100, 100});
         }},
        {"a removal of pages", [&] { document->RemovePages(0, 1); }},
        {"a move of pages",
         [&] {
             // MovePages takes a list of ranges; the pointer and the count make one of the single
             // range.
             document->MovePages({&second, 1}, 0);
         }},
        {"page labels", [&] { document->SetPageLabelRange(0, 1, u"A-", 1, PDF::PageLabelStyle::Decimal); }},
        {"a new bookmark", [&] { document->Outline()->InsertItem(0, u"New", nullptr, false, false, 0); }},
        {"a bookmark's text", [&] { mark->SetText(u"Renamed"); }},
        {"a title", [&] { document->DocumentInfo()->SetTitle(u"Title"); }},
        {"an attachment", [&] { document->NameDictionary()->SetEmbeddedFile(u"a.txt", document->EmbedFile(payload)); }},
        {"a layer's name", [&] { layer->SetName(u"Renamed"); }},
        {"a layer's lock", [&] { layer->SetIsLocked(true); }},
        {"a layer's initial state", [&] { layer->SetInitialState(PDF::OptionalContentState::Off); }},
        {"a field value", [&] { name->SetValue(u"Ann"); }},
        {"a new field", [&] { form->AddField<PDF::TextFormField>(); }},
        {"a removal of a field", [&] { form->RemoveField(name); }},
    };
    for (const auto& [what, edit] : edits)
        ExpectRefusedBesideXfa(edit, what);

    // Comes after all the refusals, and must not bring any of them back as a change; each part
    // that an edit aimed at is then read again.
    document->PushState();
    EXPECT_EQ(document->PageCount(), 2);
    EXPECT_EQ(document->GetPageLabel(0), u"1");
    EXPECT_EQ(document->Outline()->ChildCount(), 1);
    EXPECT_EQ(mark->Text(), u"Mark");
    EXPECT_EQ(document->DocumentInfo()->GetTitle(), std::nullopt);
    EXPECT_EQ(document->NameDictionary()->GetEmbeddedFile(u"a.txt"), nullptr);
    EXPECT_EQ(layer->Name(), u"Layer");
    EXPECT_FALSE(layer->IsLocked());
    EXPECT_EQ(layer->InitialState(), PDF::OptionalContentState::On);
    EXPECT_EQ(name->Value(), std::nullopt);
    EXPECT_EQ(form->GetTerminalFields().size(), 1u);
    EXPECT_NE(form->AddField<PDF::SignatureFormField>(), nullptr) << "signing writes the whole file";
}

TEST_F(PageLayoutTest, TextBlocksAnswerLinesCaretsAndWords)
{
    const auto layout = page->GetLayout(true);
    const auto block = layout->InsertTextBlock({20, 100}, Style());
    // A width of 70 breaks the first paragraph of 12-point text into lines. The offsets used below
    // are "one" at 0, "two" at 4, "three" at 8, "four" at 14, the paragraph break at 18, and
    // "five" from 19 to the end at 23.
    block->SetWordWrap(true);
    block->SetParagraphWidth(70);
    const std::u16string text = u"one two three four\nfive";
    block->SetText(text);
    ASSERT_EQ(block->Extract(0, block->ContentLength()), text);

    // The lines tile the text, the break between paragraphs aside, and each offset's caret leads back to it.
    std::int32_t line = 0;
    for (std::int32_t start = 0; start < block->ContentLength(); ++line) {
        ASSERT_EQ(block->GetLineStart(line), start);
        EXPECT_EQ(block->GetLineNumber(start, false), line);
        // Wrapped lines follow one another without a gap, but the break at 18 belongs to no line.
        // When a line ends there the comparison adds 1, so the next start is 19, where "five"
        // begins.
        start += block->GetLineLength(line) + (start + block->GetLineLength(line) == 18);
    }
    EXPECT_GE(line, 3) << "the first paragraph wraps";
    // The offset at which the first line ends is also the one at which the second begins; the flag
    // says which of the two is meant.
    EXPECT_EQ(block->GetLineNumber(block->GetLineLength(0), true), 0) << "the end of the first line";
    EXPECT_EQ(block->GetLineNumber(block->GetLineLength(0), false), 1);
    // After the loop, line is the number of lines, so it is the first index past the last one.
    EXPECT_THAT([&] { block->GetLineStart(line); }, FailsWith(InvalidArgument));
    for (std::int32_t offset = 0; offset < block->ContentLength(); ++offset) {
        PDF::Point top;
        PDF::Point bottom;
        layout->CaretPosition(block, offset, false, top, bottom);
        // Set to true before the call, so that false afterwards shows that the call has written
        // it.
        bool atLineEnd = true;
        // A point a tenth of a unit to the right of the caret and halfway up it has to lead back
        // to the same offset.
        EXPECT_EQ(layout->GetContentOffset(block, true, {top.x + 0.1, (top.y + bottom.y) / 2}, atLineEnd), offset);
        EXPECT_EQ(atLineEnd, offset == 18) << offset << ", only the end of the paragraph ends its line";
    }
    bool atLineEnd = false;
    PDF::Point top;
    PDF::Point bottom;
    layout->CaretPosition(block, 0, false, top, bottom);
    const PDF::Point leftOfText{top.x - 5, (top.y + bottom.y) / 2};
    // The flag decides about a point beside the text: with false it must hit and gives nothing
    // here, with true it is drawn to the line and gives offset 0.
    EXPECT_EQ(layout->GetContentOffset(block, false, leftOfText, atLineEnd), std::nullopt) << "off the line";
    EXPECT_EQ(layout->GetContentOffset(block, true, leftOfText, atLineEnd), 0);
    // The block's own method takes the point in the block's space and reports a miss by an
    // exception, where the layout's method gives an empty result.
    EXPECT_THAT([&] { block->ContentOffset({-5, 0}, false, atLineEnd); }, FailsWith(NotFound)) << "in its own space";
    EXPECT_EQ(block->ContentOffset({-5, 0}, true, atLineEnd), 0);
    // With a line number in place of the flag the answer comes from that line: a point far off to
    // the right gives the end of the last line, 23, and a line past the last gives nothing.
    EXPECT_EQ(layout->GetContentOffset(block, line - 1, {1000, 1000}, atLineEnd), block->ContentLength());
    EXPECT_TRUE(atLineEnd);
    EXPECT_EQ(layout->GetContentOffset(block, line, {0, 0}, atLineEnd), std::nullopt);

    std::int32_t start = 0;
    std::int32_t length = 0;
    // Offset 5 is the "w" of "two", which begins at 4 and has 3 letters.
    EXPECT_TRUE(block->GetWordBoundaries(5, start, length));
    EXPECT_EQ(std::pair(start, length), std::pair(4, 3));
    EXPECT_FALSE(block->GetWordBoundaries(3, start, length)) << "a space";
    // Offset 20 lies in "five", whose paragraph begins after the break, at 19.
    EXPECT_TRUE(block->GetParagraphBoundaries(20, start, length));
    EXPECT_EQ(std::pair(start, length), std::pair(19, 4));

    PDF::RichTextStyle bold;
    bold.SetFontWeight(700);
    std::int32_t formattedOffset = -1;
    std::int32_t formattedLength = -1;
    // The style sets the weight and nothing else, so the size and the family of the text stay as
    // they were. The last two arguments receive the range that was formatted.
    block->Format(4, 3, bold, true, formattedOffset, formattedLength);
    EXPECT_EQ(std::pair(formattedOffset, formattedLength), std::pair(4, 3));
    EXPECT_EQ(block->GetStyle(5, 0)->FontWeight(), 700);
    EXPECT_EQ(block->GetStyle(1, 0)->FontWeight(), 400);
    EXPECT_EQ(block->GetStyle(4, 3)->FontWeight(), 700);
    // The four characters from offset 2 are "e " in regular and "tw" in bold. A property with two
    // values is left out of the answer, while those that agree are there.
    const auto mixed = block->GetStyle(2, 4);
    EXPECT_FALSE(mixed->ContainsFontWeight()) << "regular and bold";
    EXPECT_EQ(mixed->FontSize(), 12) << "what they share";
    EXPECT_EQ(mixed->FontFamily(), u"DejaVu Sans");
    EXPECT_EQ(block->GetParagraphStyle(20)->FontSize(), 12);
    layout->SaveChanges();
    EXPECT_EQ(SavedText(), "Before one two three four five");
}

namespace {

/// Whether the header's offsets point where the format says; "ok" when they do.
constexpr std::string_view kCheckClipboardOffsets = R"(
import re, sys
data = sys.stdin.buffer.read()
field = lambda name: int(re.search(rb"\r\n" + name + rb":(\d{8})\r\n", data).group(1))
start, end = field(b"StartHTML"), field(b"EndHTML")
fragment, fragment_end = field(b"StartFragment"), field(b"EndFragment")
assert data.startswith(b"Version:0.9\r\n"), "version"
assert data[start:].startswith(b"<html>"), "StartHTML"
assert data[:fragment].endswith(b"<!-- StartFragment -->"), "StartFragment"
assert data[fragment_end:].startswith(b"<!-- EndFragment -->"), "EndFragment"
assert end == len(data) and data.endswith(b"</html>"), "EndHTML"
print("ok", fragment_end - fragment)
)";

TEST_F(PageLayoutTest, CopiesTextAsClipboardHtmlWithItsStylesScaled)
{
    const auto block = page->GetLayout(true)->InsertTextBlock({20, 100}, Style());
    block->SetText(u"a<b & \u00fc\nnext");
    // An empty range still gives the whole frame, which fixes its sizes: the fragment starts at
    // byte 133 and 38 bytes follow it, so EndHTML is 133 + 38 = 171. A change of the header or of
    // the markup around the fragment has to be carried into the numbers of these tests.
    EXPECT_THAT(block->ExtractClipboardHtml(0, 0, 1),
                HasSubstr("EndHTML:00000171\r\nStartFragment:00000133\r\nEndFragment:00000133\r\n"));

    const std::string html = block->ExtractClipboardHtml(0, block->ContentLength(), 2);
    // The script gets the text on its standard input and checks the offsets in bytes; it prints
    // "ok" after its assertions have held.
    EXPECT_THAT(CommandOutput({"python3", "-c", std::string(kCheckClipboardOffsets)}, html), StartsWith("ok"));
    EXPECT_EQ(RunCommand({"xmllint", "--html", "--noout", "-"}, html).exitCode, 0) << "the header is text before it";
    // The five header lines take 13 + 20 + 18 + 24 + 22 = 97 bytes, so this leaves the markup from
    // "<html>" on, about which xmllint must have nothing to say.
    EXPECT_EQ(RunCommand({"xmllint", "--html", "--noout", "-"}, html.substr(97)).errors, "");
    // The characters of the markup are escaped, the letter beyond ASCII becomes a hexadecimal
    // reference, and the line break ends one paragraph and begins another.
    EXPECT_THAT(html, HasSubstr(">a&lt;b &amp; &#x00fc;</span></p><p")) << html;
    EXPECT_THAT(html, HasSubstr("font-size: 24pt;")) << "twice the size, " << html;
    EXPECT_THAT(html, ContainsRegex("<p[^>]*><span[^>]*>next</span></p>"));
}

TEST(ClipboardHtml, WritesTheChildrenOfTheBody)
{
    // An empty fragment marks input without a body under its root, for which an exception is
    // expected. In the second row the bold text of the head and the second body stay out: the
    // children of the first body are what is written.
    const struct {
        std::string_view xhtml, fragment;
    } cases[] = {
        {"<body>x<b>y</b></body>", "x<b>y</b>"},
        {"<html><head><b>no</b></head><body><i/>z</body><body>no</body></html>", "<i/>z"},
        {"<div>no body</div>", ""},
        {"<html><div/></html>", ""},
    };
    for (const auto& [xhtml, fragment] : cases) {
        CPdfRichTextElementPtr root;
        ASSERT_EQ(PdfParseRichText(AsBytes(xhtml), root), TPdfError::None);
        if (fragment.empty()) {
            EXPECT_THAT([&] { PDF::SerializeClipboardHtml(*root, 1); }, FailsWith(Unexpected)) << xhtml;
            continue;
        }
        const std::string html = PDF::SerializeClipboardHtml(*root, 1);
        // Around the fragment lie 133 bytes before it and 38 after it, 171 together. For
        // "x<b>y</b>", which has 9 bytes, html has 180, and the 9 from byte 133 on are compared.
        EXPECT_EQ(html.substr(133, html.size() - 171), fragment) << xhtml;
    }
}

}  // namespace

TEST_F(PageLayoutTest, SizesAreAnsweredAndTakenInPointsWhereTheTextMatrixScales)
{
    CPdfBuilder pdf;
    // The size in the content is 1 and the text matrix enlarges it twelve times, so a size read
    // straight from Tf would be 1 and not 12.
    pdf.AddPage("BT /F1 1 Tf 12 0 0 12 20 150 Tm (Scaled text) Tj ET",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>", "/MediaBox [0 0 300 200]");
    const auto layout = PageAt(Open(files.Write("scaled.pdf", pdf.Build())), 0)->GetLayout(true);
    const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
    ASSERT_TRUE(block);
    EXPECT_DOUBLE_EQ(block->GetStyle(0, 6)->FontSize(), 12);
    const double height = block->BoundingBox().Height();

    PDF::RichTextStyle larger;
    larger.SetFontSize(18);
    // The new size is in points as well: 18 / 12 makes the text 1.5 times as high, and the box
    // must follow within a hundredth of its old height. Taken before the matrix, 18 would come out
    // twelve times too large.
    block->Format(0, block->ContentLength(), larger, true);
    EXPECT_DOUBLE_EQ(block->GetStyle(0, 6)->FontSize(), 18);
    EXPECT_NEAR(block->BoundingBox().Height(), height * 1.5, height / 100);
}

TEST_F(PageLayoutTest, RefusesPointsAndMatricesThatAreNotFinite)
{
    const auto layout = page->GetLayout(true);
    const auto block = layout->InsertTextBlock({20, 100}, Style());
    // Counted after the one valid insertion, so that the check at the end shows that no refused
    // insertion left an element behind.
    const std::int32_t count = layout->ChildrenCount();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::function<void()> refused[] = {
        [&] {
            layout->InsertTextBlock({nan, 100}, Style());
        },
        [&] {
            // Naming Point or Matrix picks the overload that places the image by a point or by a
            // matrix.
            layout->InsertImage(PDF::Point{20, std::numeric_limits<double>::infinity()}, {uint32_t(image), 0});
        },
        [&] {
            layout->InsertImage(PDF::Matrix{nan, 0, 0, 1, 0, 0}, {uint32_t(image), 0});
        },
        [&] {
            layout->Transform(block, PDF::Matrix{1, 0, 0, 1, nan, 0});
        },
        [&] {
            layout->ElementAtPoint({nan, nan}, 1);
        },
    };
    for (const auto& call : refused)
        EXPECT_THAT(call, FailsWith(InvalidArgument));
    EXPECT_EQ(layout->ChildrenCount(), count);
}

TEST_F(PageLayoutTest, AddsTextBlocksOfTheDefaultStyle)
{
    const auto layout = page->GetLayout(true);
    const auto plain = layout->AddTextBlock();
    plain->Replace(0, 0, u"Plain");
    EXPECT_DOUBLE_EQ(plain->GetStyle(0, 1)->FontSize(), 12);
    auto coloured = std::make_shared<PDF::RichTextStyle>();
    // A style that sets nothing but the colour is enough for a block.
    coloured->SetColor(PDF::Rgb{0, 0, 255});
    layout->AddTextBlock(coloured)->Replace(0, 0, u"Blue");
    layout->SaveChanges();
    EXPECT_THAT(SavedText(), HasSubstr("Plain"));
    EXPECT_THAT(SavedText(), HasSubstr("Blue"));
}

// Images whose data hold an EI or lack their filter's end marker are written anew whole, with what follows them; one
// that runs to the end of the content would take in what follows it once written, and the content is refused.
TEST_F(PageLayoutTest, WritesInlineImagesAnewWholeOrRefusesThem)
{
    // The samples of an 8 by 8 picture, a dark grey of 0x20 throughout, which is why the drawings
    // below are compared with 0xFF202020. The same byte is the space character, so raw samples
    // look like white space in the content.
    const std::string samples(64, '\x20');
    const std::string jpeg = CommandOutput({"cjpeg", "-grayscale"}, "P5 8 8 255\n" + samples);
    // A JPEG comment is slipped in after the two bytes of the start marker: its length of 8 counts
    // itself and the six bytes "x EI y", so an EI between spaces stands inside the data. The
    // hexadecimal data lack their ">". In the run-length data 0xC1 is 193 and repeats the next
    // byte 257 - 193 = 64 times, with no end mark after it.
    const std::string images[] = {
        "/F /DCT ID " + jpeg.substr(0, 2) + std::string("\xFF\xFE\x00\x08x EI y", 10) + jpeg.substr(2),
        "/F /AHx ID " + Repeated("20", 64),
        "/F /RL ID \xC1\x20",
    };
    for (const std::string& image : images) {
        SCOPED_TRACE(image.substr(0, 8));
        CPdfBuilder pdf;
        // The image fills the upper left 100 points and the blue square the lower right 50. At 72
        // dpi a pixel is a point, so (50, 50) lies in the image and (175, 175) in the square; the
        // square's colour shows that the reader found where the image ends.
        pdf.AddPage("q 100 0 0 100 0 100 cm BI /W 8 /H 8 /BPC 8 /CS /G " + image +
                        " EI Q BT /F1 20 Tf 20 50 Td (After) Tj ET 0 0 1 rg 150 0 50 50 re f",
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 200 200]");
        document = Open(files.Write("image.pdf", pdf.Build()));
        page = PageAt(document, 0);
        // Nothing has been edited: this call by itself makes the layout write the content anew.
        page->GetLayout(true)->UpdatePageContents();
        document->SaveCopyAsync(files / "out.pdf").Get();
        const CPicture other = CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", files / "out.pdf"}));
        EXPECT_LT(ColorDistance(other.At(50, 50), 0xFF202020), 30);
        EXPECT_LT(ColorDistance(other.At(175, 175), 0xFF0000FF), 30);
        EXPECT_THAT(CommandOutput({"pdftotext", files / "out.pdf", "-"}), HasSubstr("After"));
    }

    // Data without their filter's end mark, which their stream ends, the EI beginning the next stream or parted
    // between the two: an odd last hex digit and a last group of three bytes give their samples only at that end.
    // Written in one stream, they get the mark, and end there too. So do data that end themselves or by their
    // length, and JPEG data.
    std::string a85;
    // Five characters stand for four bytes, so the fifteen groups give 60 samples; the "+<Vd"
    // added below is a short group, whose four characters give three bytes.
    for (size_t i = 0; i < 15; ++i)
        a85 += "+<VdL";
    // A lone last hexadecimal digit is read as if a 0 followed it, so "2" gives 0x20. The rows
    // that end in 0x80 and in ">" have their filter's end mark already.
    const std::string pieces[] = {"/F /AHx ID " + Repeated("20", 63) + "2",
                                  "/F /A85 ID " + a85 + "+<Vd",
                                  "/F /RL ID \xC1\x20",
                                  "/F /RL ID \xC1\x20\x80",
                                  "/F /AHx ID " + Repeated("20", 64) + ">",
                                  "ID " + samples,
                                  "/F /DCT ID " + jpeg};
    // Data of a length, and JPEG data, parted between the streams go on in the next, the line end between them no
    // part of them.
    std::vector<std::pair<std::string, std::string>> parted = {{"ID " + samples.substr(0, 30), samples.substr(30)},
                                                               {"/F /DCT ID " + jpeg.substr(0, 100), jpeg.substr(100)}};
    for (const std::string& image : pieces) {
        // Each piece is tried with the whole EI in the second stream, and then with the "E" ending
        // the first stream and the "I" beginning the second.
        parted.emplace_back(image, "");
        parted.emplace_back(image + " E", "");
    }
    for (const auto& [image, rest] : parted) {
        {
            const bool isMarkerParted = image.ends_with(" E");
            SCOPED_TRACE(image.substr(0, 8) + (isMarkerParted ? " E" : ""));
            CPdfBuilder pdf;
            const int first = pdf.AddStream("", "q 100 0 0 100 0 100 cm BI /W 8 /H 8 /BPC 8 /CS /G " + image);
            const int second =
                pdf.AddStream("", rest + (isMarkerParted ? "I" : " EI") +
                                      " Q BT /F1 20 Tf 20 50 Td (After) Tj ET 0 0 1 rg 150 0 50 50 re f");
            // AddPage gives a page with one content stream, so its object is then replaced by a
            // page whose /Contents lists the two.
            const int shown = pdf.AddPage("", "", "");
            pdf.Set(shown, "<< /Type /Page /Parent " + Ref(CPdfBuilder::kPageTree) + " /Contents [" + Ref(first) + " " +
                               Ref(second) +
                               "] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                               ">> /MediaBox [0 0 200 200] >>");
            document = Open(files.Write("pieces.pdf", pdf.Build()));
            page = PageAt(document, 0);
            EXPECT_THAT(PDF::ToUtf8(page->ExtractText()), HasSubstr("After"));
            // Our own drawing is compared exactly, and before anything is written anew, so a
            // failure here comes from the reading and not from the writing.
            EXPECT_EQ(Draw(*page).At(50, 50), 0xFF202020);
            page->GetLayout(true)->UpdatePageContents();
            page->Serialize();
            document->SaveCopyAsync(files / "out.pdf").Get();
            const CPicture other = CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", files / "out.pdf"}));
            EXPECT_LT(ColorDistance(other.At(50, 50), 0xFF202020), 30);
            EXPECT_LT(ColorDistance(other.At(175, 175), 0xFF0000FF), 30);
            EXPECT_THAT(CommandOutput({"pdftotext", files / "out.pdf", "-"}), HasSubstr("After"));
        }
    }

    // One that cannot be read, for a colour space that is missing, is written as it stands, and what follows it is
    // read, typed beside and written too.
    CPdfBuilder unread;
    unread.AddPage("q 100 0 0 100 0 100 cm BI /W 8 /H 8 /BPC 8 /CS /Missing ID " + samples +
                       " EI Q BT /F1 20 Tf 20 50 Td (After) Tj ET",
                   "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>", "/MediaBox [0 0 200 200]");
    document = Open(files.Write("unread.pdf", unread.Build()));
    page = PageAt(document, 0);
    EXPECT_THAT(PDF::ToUtf8(page->ExtractText()), HasSubstr("After"));
    const auto layout = page->GetLayout(true);
    // The text is the last thing that the page draws, so it is the last child whatever stands for
    // the image before it.
    std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(layout->ChildrenCount() - 1))
        ->Replace(0, 0, u"Zed ");
    layout->SaveChanges();
    document->SaveCopyAsync(files / "out.pdf").Get();
    EXPECT_THAT(CommandOutput({"pdftotext", files / "out.pdf", "-"}), HasSubstr("Zed After"));
    // qpdf's expanded form makes the content searchable as text. The keys come in another order
    // than in the source, where /W was first, but the 64 samples after ID are unchanged.
    EXPECT_THAT(CommandOutput({"qpdf", "--qdf", "--object-streams=disable", files / "out.pdf", "-"}),
                HasSubstr("/CS /Missing /H 8 /W 8 ID " + samples));

    CPdfBuilder cut;
    // The picture needs 64 bytes, but 25 follow its ID and no EI comes, so the image reaches the
    // end of the content.
    cut.AddPage("0 0 50 50 re f BI /W 8 /H 8 /BPC 8 /CS /G ID 0 0 1 rg 150 0 50 50 re f");
    document = Open(files.Write("cut.pdf", cut.Build()));
    EXPECT_THROW(PageAt(document, 0)->GetLayout(true), PDF::Error);
}

// A text object that fails to load, here at text that a "cm" of a group that it begins would move, stays as it stands.
// What its groups set ends at their "Q" for the text before and after the object alike: moved, that text draws at its
// size, in its colour and mode, as the same content with the text written there.
TEST_F(PageLayoutTest, TextMovedAroundATextObjectThatFailedDrawsAsWrittenThere)
{
    // The groups vary what is set between "q" and "Q": a scale or a shift, a graphics state, a
    // font, a text mode, colours and a line width, a clip. Some hold a further group, or end in a
    // later text object than the one in which they began.
    const std::string_view groups[] = {
        "q 2 0 0 2 0 0 cm ( ) Tj Q",
        "q 1 0 0 1 0 -20 cm ( ) Tj /G0 gs Q",
        "q 1 0 0 1 0 -20 cm ( ) Tj /F1 30 Tf Q",
        "q 1 0 0 1 0 -20 cm ( ) Tj 3 Tr Q",
        "q 1 0 0 1 0 -20 cm ( ) Tj 1 0 0 rg 0.5 w Q",
        "q 1 0 0 1 0 -20 cm ( ) Tj 0 0 5 5 re W n Q",
        "q 2 0 0 2 0 0 cm ( ) Tj q 1 0 0 rg Q 3 Tr Q",
        "q 2 0 0 2 0 0 cm ( ) Tj ET BT 1 0 0 rg Q",
        "q 2 0 0 2 0 0 cm ( ) Tj Q ET BT /F1 12 Tf 10 130 Td (ab) Tj 0 0 m q 3 Tr 1 0 0 1 0 0 cm ( ) Tj Q",
        "q 0.5 0 0 0.5 0 0 cm",  // Left open: the text after it lies in the group, and stays where it is.
    };
    // Returns the page as pdftoppm draws it after a save. The argument moved says what is first
    // shifted by 30 points to the right: 0 the first child, 1 the last one, and a negative number
    // nothing, for the page that the result is compared with.
    const auto draw = [&](const std::string& content, int moved) {
        CPdfBuilder pdf;
        pdf.AddPage(content,
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                    "/ExtGState << /G0 << /ca 0.2 >> >>",
                    "/MediaBox [0 0 200 200]");
        document = Open(files.Write("failed.pdf", pdf.Build()));
        page = PageAt(document, 0);
        if (moved >= 0) {
            const auto layout = page->GetLayout(true);
            const int32_t index = moved == 0 ? 0 : layout->ChildrenCount() - 1;
            layout->Transform(layout->Child(index), PDF::Matrix{1, 0, 0, 1, 30, 0});
            layout->SaveChanges();
        }
        document->SaveCopyAsync(files / "out.pdf").Get();
        EXPECT_EQ(QpdfComplaints(files / "out.pdf"), "");
        return CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", files / "out.pdf"}));
    };
    for (const std::string_view group : groups) {
        SCOPED_TRACE(group);
        // Makes three text objects: "zz", then "ab" with the group that fails to load, then "cd".
        // The arguments are the places of the outer two.
        const auto content = [&](std::string_view before, std::string_view after) {
            return "BT /F1 12 Tf " + std::string(before) + " Td (zz) Tj ET BT /F1 12 Tf 10 150 Td (ab) Tj 0 0 m " +
                   std::string(group) + " ET BT " + std::string(after) + " Td (cd) Tj ET";
        };
        // In the last row the group is still open where "cd" stands, and moving that text is
        // refused. In the others the text moved from x = 20 by 30 must draw pixel for pixel like
        // content that has it at x = 50.
        if (group == groups[std::size(groups) - 1])
            EXPECT_THROW(draw(content("20 180", "20 100"), 1), PDF::Error);
        else
            EXPECT_EQ(draw(content("20 180", "20 100"), 1), draw(content("20 180", "50 100"), -1)) << "after";
        // Text before the failed object can be moved in every row, the open group included, as the
        // group is not yet in force there.
        EXPECT_EQ(draw(content("20 180", "20 100"), 0), draw(content("50 180", "20 100"), -1)) << "before";
    }
}

// A watermark added at the end draws as on a page of its own, whatever matrix the content before it leaves in force,
// in a group that it leaves open or not.
TEST_F(PageLayoutTest, BlocksAddedAtTheEndStartFromThePagesOwnSpace)
{
    // Adds an image and a text after the given content and draws the saved page. The image goes
    // from its unit square to 40 by 40 points at (20, 120), the text to (100, 20).
    const auto mark = [&](std::string_view content) {
        CPdfBuilder pdf;
        pdf.AddPage(content, "", "/MediaBox [0 0 200 200]");
        const int picture = pdf.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                          "/BitsPerComponent 8",
                                          std::string("\x00\xff\xff\x00", 4));
        document = Open(files.Write("mark.pdf", pdf.Build()));
        page = PageAt(document, 0);
        const auto layout = page->GetLayout(true);
        layout->Transform(layout->AddImage(PDF::ObjectId(picture, 0)), PDF::Matrix{40, 0, 0, 40, 20, 120});
        const auto block = layout->AddTextBlock();
        block->Replace(0, 0, u"Lg");
        layout->Transform(block, PDF::Matrix{1, 0, 0, 1, 100, 20});
        layout->SaveChanges();
        document->SaveCopyAsync(files / "out.pdf").Get();
        return CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", files / "out.pdf"}));
    };
    const CPicture plain = mark("");
    // Blank pages would be equal as well, so the one to compare with must show something.
    ASSERT_LT(plain.Count(CPicture::kWhite), 200 * 200);
    // The first two turn the page upside down, the second in a group without its "Q". The third
    // leaves a clip of 10 by 10 at twice the scale, so 20 by 20 points in the corner: the image
    // and the text lie outside it, and would vanish if it still held for them.
    for (const std::string_view flip :
         {"1 0 0 -1 0 200 cm", "q 1 0 0 -1 0 200 cm", "2 0 0 2 0 0 cm 0 0 10 10 re W n"}) {
        SCOPED_TRACE(flip);
        EXPECT_EQ(mark(flip), plain);
    }
}

// Content that stops our drawing at an operator, where other readers go on, is drawn from a form of its own, so that
// what the layout adds after it shows in every reader; the old content draws in each as it did. Saved again, the
// page keeps that one form.
TEST_F(PageLayoutTest, BlocksAddedAfterContentThatStopsTheDrawingShow)
{
    // The text lies in the lowest 50 rows at the left, the image at the right, the old content above them; the
    // inserted text above those, at its left and its middle.
    const auto inked = [](const CPicture& picture, int x, int width) {
        // Counts the pixels that are not white in rows 150 to 199, the lowest 50, since rows run
        // down from the top of the page.
        return width * 50 - picture.Cropped(x, 150, width, 50).Count(CPicture::kWhite);
    };
    const auto old = [](const CPicture& picture) { return picture.Cropped(0, 0, 200, 150).Pixels(); };
    // Counts the form dictionaries in the file, which qpdf first expands so that it can be
    // searched as text.
    const auto forms = [&](const std::string& path) {
        const std::string expanded = CommandOutput({"qpdf", "--qdf", "--object-streams=disable", path, "-"});
        int count = 0;
        for (size_t at = expanded.find("/Subtype /Form"); at != std::string::npos;
             at = expanded.find("/Subtype /Form", at + 1))
            ++count;
        return count;
    };
    // An unknown word, an operator without its partner, a colour space that is missing and a
    // colour with two of its three numbers. A reader that goes on after them draws the green
    // square as well as the blue one.
    for (const std::string_view ending : {"comment", "EX", "/Missing cs", "1 0 rg"}) {
        SCOPED_TRACE(ending);
        CPdfBuilder pdf;
        pdf.AddPage("0 0 1 rg 10 100 40 40 re f " + std::string(ending) + " 0 1 0 rg 60 100 40 40 re f", "",
                    "/MediaBox [0 0 200 200]");
        // None of the samples is white, so the whole 30 by 30 square in which the image is drawn
        // counts as ink: 900 pixels, against the 400 asked for below.
        const int picture = pdf.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                          "/BitsPerComponent 8",
                                          std::string("\x00\x80\x80\x00", 4));
        document = Open(files.Write("stopped.pdf", pdf.Build()));
        page = PageAt(document, 0);
        // Both readers' pictures of the page before the edits are kept, since one may stop where
        // the other goes on; each is compared with its own later.
        const CPicture oursBefore = Draw(*page);
        const CPicture theirsBefore = DrawWithPdftoppm(ReadFile(files / "stopped.pdf"));
        const auto layout = page->GetLayout(true);
        const auto block = layout->AddTextBlock();
        block->Replace(0, 0, u"Add");
        layout->Transform(block, PDF::Matrix{1, 0, 0, 1, 20, 20});
        layout->SaveChanges();
        // The same layout is edited on after a save: "Add" becomes "Added" by the insertion at
        // offset 3, and two more blocks follow before the third save. One form in the file then
        // shows that the later saves did not wrap the content again.
        layout->Transform(layout->AddImage(PDF::ObjectId(picture, 0)), PDF::Matrix{30, 0, 0, 30, 160, 10});
        block->Replace(3, 0, u"ed");
        layout->SaveChanges();
        layout->InsertTextBlock({20, 40}, Style())->Replace(0, 0, u"One");
        layout->InsertTextBlock({80, 40}, Style())->Replace(0, 0, u"Two");
        layout->SaveChanges();
        document->SaveCopyAsync(files / "out.pdf").Get();
        EXPECT_EQ(forms(files / "out.pdf"), 1);
        const CPicture theirs = DrawWithPdftoppm(ReadFile(files / "out.pdf"));
        // The saved file is opened anew, so that our drawing comes from what was written and not
        // from the layout still in memory.
        document = Open(files / "out.pdf");
        page = PageAt(document, 0);
        const CPicture ours = Draw(*page);
        for (const CPicture* drawn : {&ours, &theirs}) {
            EXPECT_GT(inked(*drawn, 0, 140), 60);
            EXPECT_GT(inked(*drawn, 150, 50), 400);
            for (const int x : {20, 80})
                EXPECT_GT(50 * 20 - drawn->Cropped(x, 145, 50, 20).Count(CPicture::kWhite), 30) << x;
        }
        EXPECT_EQ(old(ours), old(oursBefore));
        EXPECT_EQ(old(theirs), old(theirsBefore));
    }
}

// Text that runs off the page wraps at its edge, unless the caller has chosen otherwise, before the text or after it.
TEST_F(PageLayoutTest, TheCallersWordWrapHoldsWhateverTheOrderOfTheCalls)
{
    const auto layout = page->GetLayout(true);
    const std::u16string text = u"words that run well beyond the edge of the page";
    // Gives the line on which the end of the text lies; as lines count from 0, a 0 means that the
    // text did not wrap.
    const auto lastLine = [&](const std::shared_ptr<PDF::VariableTextBlock>& block) {
        return block->GetLineNumber(std::int32_t(text.size()), true);
    };
    // At x = 120 on a page 200 wide, 80 points are left, too few for the sentence at 12 points.
    const auto edge = layout->InsertTextBlock({120, 100}, Style());
    edge->SetText(text);
    EXPECT_GT(lastLine(edge), 0) << "wrapped at the edge";

    // One block gets the setting before its text and the other after it. In neither may the
    // wrapping at the page's edge hold or come back.
    const auto before = layout->InsertTextBlock({120, 60}, Style());
    before->SetWordWrap(false);
    before->SetText(text);
    const auto after = layout->InsertTextBlock({120, 20}, Style());
    after->SetText(text);
    after->SetWordWrap(false);
    for (const auto& block : {before, after}) {
        EXPECT_EQ(lastLine(block), 0);
        EXPECT_FALSE(block->WordWrap());
    }
}

TEST_F(PageLayoutTest, RefusesContentItCannotTakeInNamingTheOperatorThatStopsIt)
{
    for (const std::string_view stop : {"/Missing Do", "/Missing gs"}) {
        CPdfBuilder pdf;
        pdf.AddPage("BT /F1 12 Tf 20 150 Td (Hello) Tj ET " + std::string(stop) + " 0 0 m 10 10 l S",
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>");
        document = Open(files.Write("stopped.pdf", pdf.Build()));
        // The error is caught by hand because its message is checked: it must quote the operator
        // with its operand and give the reason. The failure after GetLayout is reached if nothing
        // was thrown.
        try {
            PageAt(document, 0)->GetLayout(true);
            ADD_FAILURE() << stop << " taken in";
        } catch (const PDF::Error& error) {
            EXPECT_THAT(error.what(), HasSubstr(std::string(stop) + "\": a resource that it names is missing"));
        }
    }
}

TEST_F(PageLayoutTest, TheLiveViewDrawsTypedTextAsTheSaveDoes)
{
    // Draws the page as it stands, without saving the document. The bitmap is laid over the
    // picture's own pixels, so the picture that is returned holds the drawing.
    const auto draw = [&] {
        CPicture picture(200, 200);
        page->LoadBitmap(page->MakeTransformMappingContentToRect(0, 0, 200, 200),
                         std::make_shared<PDF::Bitmap>(200, 200, picture.Bitmap().pixels),
                         PDF::LoadContentFlags::DrawContent);
        return picture;
    };
    const auto layout = page->GetLayout(true);
    const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
    ASSERT_TRUE(block);
    block->Replace(0, 0, u"WWWW\u4E2D");  // One letter of the file's font, one that it lacks.
    // The first drawing is taken after this call and before SaveChanges, the second after both, so
    // the two ways of putting the typed text on the page are compared.
    layout->UpdatePageContents();
    const CPicture live = draw();
    layout->SaveChanges();
    const CPicture saved = draw();
    int differing = 0;
    int inked = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            differing += live.At(x, y) != saved.At(x, y);
            inked += saved.At(x, y) != CPicture::kWhite;
        }
    }
    // Without ink the next check would hold for two blank pages. That one allows one differing
    // pixel to fifty inked ones, so 10 for 500.
    EXPECT_GT(inked, 0);
    EXPECT_LE(differing, inked / 50) << differing << " of " << inked << " pixels differ";
}

TEST_F(PageLayoutTest, TypesAtEveryOffsetOfLoadedTextWhoseCodesStandForSeveralCharactersOrNone)
{
    // Codes as a real Arabic page has them: several letters drawn by one glyph, and glyphs whose codes stand for
    // nothing, in text that is turned upside down.
    CPdfBuilder pdf;
    // The codes 0003, 03f2, 0392, 03f4 and 02f4 stand for nothing, 03a3 for seven characters and
    // 004b for eight, so offsets in the text do not run in step with the glyphs.
    const int map = pdf.AddStream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                      "10 beginbfchar <0003> <> <03f2> <> <0392> <> <03f4> <> <02f4> <> "
                                      "<03a3> <062d064e0628064a0628064a0020> <004b> <062d064e0628064a0628064a00200068> "
                                      "<0044> <0061> <0045> <0062> <004c> <0069> endbfchar\n"
                                      "endcmap CMapName currentdict /CMap defineresource pop end end");
    pdf.AddPage("BT 16 0 0 -16 83 97.85 Tm /F1 1 Tf [<004b00440045004c0045004c>] TJ "
                "[<000303f2039203f40392>-150.75<02f4>351<03a3>] TJ ET",
                "/Font << /F1 << /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H "
                "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << "
                "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor << /Type /FontDescriptor "
                "/FontName /Arial /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 "
                "/CapHeight 700 /StemV 80 >> /DW 500 >>] /ToUnicode " +
                    Ref(map) + " >> >>",
                "/MediaBox [0 0 300 200]");
    const std::string source = files.Write("arabic.pdf", pdf.Build());
    // Opens the file anew for each case, so that a letter typed at one offset is not there for the
    // next.
    const auto open = [&] {
        document = Open(source);
        page = PageAt(document, 0);
        const auto layout = page->GetLayout(true);
        EXPECT_EQ(layout->ChildrenCount(), 1);
        return std::make_pair(layout, std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0)));
    };
    const std::int32_t length = open().second->ContentLength();
    ASSERT_GT(length, 10);
    // The end of the text is an offset too, hence the "<=". Some offsets fall among the characters
    // of one glyph, such as the eight of 004b, and the letter has to go in just there as well.
    for (std::int32_t offset = 0; offset <= length; ++offset) {
        const auto [layout, block] = open();
        const std::u16string before = block->Extract(0, offset);
        const std::u16string after = block->Extract(offset, length - offset);
        // The returned offset is where the typed text ends, so the letter must be found just
        // before it.
        const std::int32_t end = block->Replace(offset, 0, u"X");
        EXPECT_EQ(block->Extract(0, block->ContentLength()), before + u"X" + after) << offset;
        EXPECT_EQ(block->Extract(end - 1, 1), u"X") << offset;
    }
}

TEST_F(PageLayoutTest, TypesIntoTextFilledWithAShadingInThatFill)
{
    CPdfBuilder pdf;
    // The shading runs from red at x = 72 to blue at x = 400. At x = 160, the furthest that is
    // counted below, it has gone (160 - 72) / 328 = 27 percent of the way, with red about 186 and
    // blue about 68, which still counts as red.
    pdf.AddPage("/Pattern cs /P0 scn BT /F1 24 Tf 72 700 Td (Hello world) Tj ET",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /Pattern << /P0 << "
                "/PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [72 0 400 0] /Function << "
                "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >> >> >>",
                "/MediaBox [0 0 612 792]");
    const auto [layout, block] = TypeAtStart(files.Write("pattern.pdf", pdf.Build()), u"Oh ");
    EXPECT_EQ(SavedText(), "Oh Hello world");

    // pdftoppm draws the typed word in the shading's red end, and nothing of it in black.
    struct TCount {
        int red = 0, green = 0, dark = 0;
    };
    // Counts the pixels of a strip in the out.pdf that SavedText wrote last, so that call has to
    // come first. Rows run down from the top, and the range covers the page's heights from 720 to
    // 695, around the baseline at 700.
    const auto count = [&](int left, int right) {
        const CPicture picture = CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", files / "out.pdf"}));
        TCount counted;
        for (int y = 792 - 720; y < 792 - 695; ++y) {
            for (int x = left; x < right; ++x) {
                const uint32_t pixel = picture.At(x, y);
                const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
                // A pixel may fall into none of the three: white paper and the pale edges of
                // letters are not counted.
                counted.red += r > 150 && g < 100 && b < 120;
                counted.green += g > 100 && r < 80 && b < 80;
                counted.dark += r < 80 && g < 80 && b < 80;
            }
        }
        return counted;
    };
    // In Helvetica "Oh " takes (0.778 + 0.556 + 0.278) * 24 = 38.7 points, so the strip from 72 to
    // 100 holds typed letters alone, and "Hello" begins at about 110.7, inside the strip counted
    // at the end.
    const TCount typed = count(72, 100);
    EXPECT_GT(typed.red, 30);
    EXPECT_EQ(typed.dark, 0);

    // A colour of its own holds for its text only: the shading takes over again after it.
    const auto green = std::make_shared<PDF::RichTextStyle>();
    green->SetColor(PDF::Rgb(0, 160, 0));
    // The range covers the two letters of "Oh"; the typed space after them and the old text keep
    // the shading.
    block->Format(0, 2, *green);
    layout->SaveChanges();
    EXPECT_EQ(SavedText(), "Oh Hello world");
    EXPECT_GT(count(72, 100).green, 30);
    const TCount after = count(110, 160);
    EXPECT_GT(after.red, 30);
    EXPECT_EQ(after.dark, 0);
}

TEST_F(PageLayoutTest, TypedLettersAdvanceWhereTheFontGivesTheCodesThatThePageDoesNotShowNoWidth)
{
    // Writers that list only the letters they use give every other code a width of 0.
    std::string widths;
    // Makes 91 entries, for the codes 32 to 122: 600 for those in "Hello World", its space
    // included, and 0 for the rest, among them the typed Z, q, x, j and v.
    for (char code = ' '; code <= 'z'; ++code)
        widths += std::string_view("Hello World").find(code) == std::string_view::npos ? "0 " : "600 ";
    const std::string ranges = "/FirstChar 32 /LastChar 122 /Widths [" + widths + "] /Encoding /WinAnsiEncoding";
    // The first font has a name and widths alone, the second a descriptor as well.
    for (const std::string& font : {
             "/Type /Font /Subtype /Type1 /BaseFont /Helvetica " + ranges,
             "/Type /Font /Subtype /TrueType /BaseFont /Arial-BoldMT " + ranges +
                 " /FontDescriptor << /Type /FontDescriptor /FontName /Arial-BoldMT /Flags 32 /FontBBox [-628 -376 "
                 "2000 1010] /ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 165 >>",
         }) {
        CPdfBuilder pdf;
        pdf.AddPage("BT /F1 12 Tf 20 100 Td (Hello World) Tj ET", "/Font << /F1 << " + font + " >> >>",
                    "/MediaBox [0 0 300 200]");
        TypeAtStart(files.Write("widths.pdf", pdf.Build()), u"Zqxjv ");
        EXPECT_EQ(SavedText(), "Zqxjv Hello World") << font;

        // Each letter takes its room: the word is as wide as five letters, and ends before the next begins.
        const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="[0-9.]+">(\w+)<)re");
        const std::string boxes = CommandOutput({"pdftotext", "-bbox", files / "out.pdf", "-"});
        std::vector<std::tuple<std::string, double, double>> words;
        for (auto found = std::sregex_iterator(boxes.begin(), boxes.end(), word); found != std::sregex_iterator();
             ++found)
            words.emplace_back((*found)[3], std::stod((*found)[1]), std::stod((*found)[2]));
        ASSERT_EQ(words.size(), 3u) << boxes;
        const auto& [typed, left, right] = words[0];
        EXPECT_EQ(typed, "Zqxjv");
        // With widths of 0 the letters would lie on one another. By Helvetica's own widths they
        // take (0.611 + 0.556 + 0.5 + 0.222 + 0.5) * 12 = 28.7 points.
        EXPECT_GT(right - left, 20) << font;
        EXPECT_LT(right, std::get<1>(words[1])) << font;
    }
}

TEST_F(PageLayoutTest, TypedTextKeepsEachMarkedContentSequenceAroundItsOwnText)
{
    // Writers of formulas mark each word of a line apart, around a text object of its own or inside one; the
    // formula's letter may read as a character beyond 16 bits.
    const std::string_view apart = "/P <</MCID 0>> BDC BT /F1 12 Tf 20 100 Td (Let ) Tj ET EMC "
                                   "/Formula <</MCID 1>> BDC BT /F1 12 Tf 40.676 100 Td (x) Tj ET EMC "
                                   "/P <</MCID 2>> BDC BT /F1 12 Tf 46.676 100 Td ( be a number) Tj ET EMC";
    // Here the "x" is set in F2, whose map reads the code 78 as the surrogate pair D835 DC65,
    // which is U+1D465: one letter on the page, but two units of UTF-16 in the text.
    const std::string_view astral = "/P <</MCID 0>> BDC BT /F1 12 Tf 20 100 Td (Let ) Tj ET EMC "
                                    "/Formula <</MCID 1>> BDC BT /F2 12 Tf 40.676 100 Td (x) Tj ET EMC "
                                    "/P <</MCID 2>> BDC BT /F1 12 Tf 46.676 100 Td ( be a number) Tj ET EMC";
    // Here one text object holds all three sequences, so a new text object does not mark where one
    // ends.
    const std::string_view shared = "BT /F1 12 Tf 20 100 Td /P <</MCID 0>> BDC (Let ) Tj EMC "
                                    "/Formula <</MCID 1>> BDC (x) Tj EMC /P <</MCID 2>> BDC ( be a number) Tj EMC ET";
    for (const std::string_view content : {apart, astral, shared}) {
        CPdfBuilder pdf;
        const int italic = pdf.AddStream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                             "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                             "1 beginbfchar <78> <D835DC65> endbfchar\n"
                                             "endcmap CMapName currentdict /CMap defineresource pop end end");
        pdf.AddPage(content,
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F2 << /Type /Font /Subtype "
                    "/Type1 /BaseFont /Helvetica /ToUnicode " +
                        Ref(italic) + " >> >>",
                    "/MediaBox [0 0 300 200]");
        TypeAtStart(files.Write("marked.pdf", pdf.Build()), u"Now ");
        // The text is saved and read directly, as SavedText may take the bytes of a letter beyond
        // ASCII for spaces.
        document->SaveCopyAsync(files / "out.pdf").Get();
        EXPECT_THAT(CommandOutput({"pdftotext", files / "out.pdf", "-"}),
                    HasSubstr(content == astral ? "Now Let \U0001D465 be a number" : "Now Let x be a number"))
            << content;

        // The strings that each sequence of the saved content holds, by MCID.
        const std::string written =
            CommandOutput({"qpdf", "--qdf", "--object-streams=disable", files / "out.pdf", "-"});
        // The lazy "[^]*?" runs over line ends and stops at the first EMC, so a match holds one
        // sequence.
        const std::regex sequence(R"(<<\s*/MCID (\d+)\s*>>\s*BDC([^]*?)EMC)");
        const std::regex shown(R"(\(([^)]*)\))");
        std::map<int, std::string> marked;
        for (auto found = std::sregex_iterator(written.begin(), written.end(), sequence);
             found != std::sregex_iterator(); ++found) {
            const std::string inside = (*found)[2];
            // The strings are joined by MCID, so a sequence may be written in several strings and
            // still compare as one text.
            std::string& text = marked[std::stoi((*found)[1])];
            for (auto string = std::sregex_iterator(inside.begin(), inside.end(), shown);
                 string != std::sregex_iterator(); ++string)
                text += (*string)[1];
        }
        // The typed word joins sequence 0, the paragraph's, as it was put before that one's text.
        // The content holds character codes, so the formula is "x" here even where it reads as
        // another letter.
        EXPECT_THAT(marked, ElementsAre(Pair(0, "Now Let "), Pair(1, "x"), Pair(2, " be a number"))) << written;
    }
}

TEST_F(PageLayoutTest, TypesIntoAColumnOfVerticalTextDownTheColumn)
{
    using namespace std::literals;
    // A font without its program whose codes run down the page, "A" to "Z" by its ToUnicode map. "D" is the font's;
    // the other typed letters need a substitute, which must write down the column as well. The column stands at the
    // page's right edge, which its lines, as long as the column, would run past; a second column beside it makes a
    // block of two lines.
    const auto resources = [](int map) {
        return "/Font << /F1 << /Type /Font /Subtype /Type0 /BaseFont /MSMincho /Encoding /Identity-V "
               "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MSMincho /CIDSystemInfo << "
               "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor << /Type /FontDescriptor "
               "/FontName /MSMincho /Flags 4 /FontBBox [0 -141 1000 859] /ItalicAngle 0 /Ascent 859 /Descent -141 "
               "/CapHeight 700 /StemV 80 >> /DW 1000 >>] /ToUnicode " +
               Ref(map) + " >> >>";
    };
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">(\w+)<)re");
    // Each word's left, bottom and top edges, and the word.
    using TWord = std::tuple<double, double, double, std::string>;
    // These boxes count y down from the top of the page, so yMin is the upper edge of a word.
    const auto words = [&](const std::string& path) {
        const std::string boxes = CommandOutput({"pdftotext", "-bbox", path, "-"});
        std::vector<TWord> found;
        for (auto match = std::sregex_iterator(boxes.begin(), boxes.end(), word); match != std::sregex_iterator();
             ++match)
            found.emplace_back(std::stod((*match)[1]), std::stod((*match)[2]), std::stod((*match)[4]), (*match)[5]);
        return found;
    };
    // Our own reading of the letters already there: the middle of each.
    const auto letterMiddles = [this](const std::string& path) {
        const auto text = PageAt(Open(path), 0)->GetText(true);
        std::vector<PDF::Point> middles;
        // These are the letters that the columns had before the typing. A word that is not found,
        // like FGH on the page with one column, adds nothing.
        for (const std::u16string_view word : {u"ABCDE", u"FGH"}) {
            const auto found = text->FindAll(word, true, false);
            for (std::int32_t offset = 0; offset < (found.empty() ? 0 : found[0].Length()); ++offset) {
                const auto shapes = text->Quadrilaterals(found[0].Offset() + offset, 1);
                EXPECT_EQ(shapes.size(), 1u);
                const PDF::Quadrilateral& shape = shapes.at(0);
                middles.push_back({(shape.Point1.x + shape.Point3.x) / 2, (shape.Point1.y + shape.Point3.y) / 2});
            }
        }
        return middles;
    };
    // The map reads 0021 as A and goes on from there, so 0021 to 0025 is ABCDE and 0026 to 0028 is
    // FGH. The suffixes of the first tuple fix the types, to which the second, a braced list, is
    // converted.
    for (const auto& [content, typed, column, second] :
         {std::tuple("BT /F1 20 Tf 580 700 Td <00210022002300240025> Tj ET"s, u"WORDX"sv, "WORDXABCDE"s, ""s),
          {"BT /F1 20 Tf 580 700 Td <00210022002300240025> Tj -30 0 Td <002600270028> Tj ET", u"Ab", "AbABCDE",
           "FGH"}}) {
        CPdfBuilder pdf;
        const int map = pdf.AddStream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                          "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                          "1 beginbfrange <0021> <003A> <0041> endbfrange\n"
                                          "endcmap CMapName currentdict /CMap defineresource pop end end");
        pdf.AddPage(content, resources(map), "/MediaBox [0 0 612 792]");
        const std::string source = files.Write("vertical.pdf", pdf.Build());
        const std::vector<TWord> before = words(source);
        const std::vector<PDF::Point> oldMiddles = letterMiddles(source);
        TypeAtStart(source, typed);
        EXPECT_EQ(SavedText(), second.empty() ? column : column + " " + second);

        // In our own reading too the first column moves as a whole, its letters as far apart as they were, and the
        // second stays.
        const std::vector<PDF::Point> newMiddles = letterMiddles(files / "out.pdf");
        ASSERT_EQ(newMiddles.size(), oldMiddles.size());
        ASSERT_EQ(newMiddles.size(), second.size() + 5);
        for (size_t letter = 0; letter < newMiddles.size(); ++letter) {
            // The first five letters may move by whatever the first of them moved, and no
            // differently from it; those from index 5 on, the second column, may not move at all.
            const PDF::Point move =
                letter < 5 ? PDF::Point{newMiddles[0].x - oldMiddles[0].x, newMiddles[0].y - oldMiddles[0].y}
                           : PDF::Point{0, 0};
            EXPECT_NEAR(newMiddles[letter].x, oldMiddles[letter].x + move.x, 0.01) << letter;
            EXPECT_NEAR(newMiddles[letter].y, oldMiddles[letter].y + move.y, 0.01) << letter;
        }

        // pdftotext finds every letter in the column, from where the column began, one em below the one before; the
        // column beside it stays where it was.
        ASSERT_FALSE(before.empty());
        // Carries the lower edge of the part read so far, beginning with the upper edge of the
        // column before the typing, so each word has to begin where the one above it ended.
        double bottom = std::get<1>(before[0]);
        std::string shown;
        for (const auto& [left, low, high, text] : words(files / "out.pdf")) {
            // The first column stands at x = 580 and the second at 580 - 30 = 550, so 570 parts
            // them.
            if (left < 570) {
                EXPECT_EQ(std::tie(left, low, high, text), before.back());
                EXPECT_EQ(text, second);
                continue;
            }
            EXPECT_NEAR(left, 580, 0.5) << text;
            EXPECT_NEAR(low, bottom, 0.5) << text;
            // A letter takes one em of 20 points down the page, so a word of five is 100 high. The
            // reader may split the column into several words, which shown joins again.
            EXPECT_NEAR(high - low, 20.0 * text.length(), 0.5) << text;
            bottom = high;
            shown += text;
        }
        EXPECT_EQ(shown, column);
    }
}
