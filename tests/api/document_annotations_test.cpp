/*
 * Checks how annotations are flattened into page content, how redactions are applied, and how
 * icons are fetched. Most tests build a small PDF with CPdfBuilder, write it through the fixture's
 * files, open it, flatten or remove annotations, and then compare our own drawing with the result
 * expected. Many also save a copy and let pdftoppm, pdftotext, qpdf or a pikepdf script judge it,
 * so that a mistake shared by our writer and our reader still shows. Synchronous and asynchronous
 * calls are held to the same result. Object numbers returned by the builder link the written file
 * to the ids passed to the document.
 */
#include "api/application.h"

namespace {

using PDF::AnnotationType;

// WriteAnnotated makes the input and leaves the object numbers of its two annotations in the
// fields; Outcome reduces an opened document to a value that can be compared, so two ways of
// flattening agree when their outcomes are equal.
struct DocumentAnnotations : CApplication {
    /// A page with a red square, a blue circle and, when asked, a redaction.
    std::string WriteAnnotated(bool withRedaction = false)
    {
        CPdfBuilder pdf;
        // Only an annotation with an appearance can be flattened.
        const auto filled = [&](std::string_view color) {
            // The colour operands come first and "rg" turns them into the fill colour, so "1 0 0"
            // gives "1 0 0 rg 0 0 60 60 re f", a form filled to its edges. The box has the size of
            // the 60 by 60 point rectangles below, so it is drawn without scaling.
            return Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 60 60]",
                                     std::string(color) + " rg 0 0 60 60 re f"));
        };
        // The number is kept in the fixture because tests name this annotation later by
        // PDF::ObjectId(square, 0).
        square = pdf.Add("<< /Type /Annot /Subtype /Square /Rect [20 20 80 80] /C [1 0 0] /F 4 /AP << /N " +
                         filled("1 0 0") + " >> >>");
        circle = pdf.Add("<< /Type /Annot /Subtype /Circle /Rect [120 20 180 80] /C [0 0 1] /F 4 /AP << /N " +
                         filled("0 0 1") + " >> >>");
        std::string annots = Ref(square) + " " + Ref(circle);
        // The redaction is written straight into the array and has no object number of its own,
        // unlike the two annotations before it.
        if (withRedaction)
            annots += " << /Type /Annot /Subtype /Redact /Rect [20 120 80 180] /F 4 >>";
        pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + annots + "]");
        // The two variants have different file names, so writing one does not replace the other.
        return files.Write(withRedaction ? "redact.pdf" : "in.pdf", pdf.Build());
    }

    /// What the first page keeps of its annotations, and how it looks with them.
    std::pair<std::vector<AnnotationType>, CPicture> Outcome(const std::shared_ptr<PDF::Document>& document)
    {
        const auto page = PageAt(document, 0);
        std::vector<AnnotationType> types;
        // The types keep the order of the page's annotation list, so comparing two outcomes also
        // compares that order.
        for (const auto& annotation : page->Annotations())
            types.push_back(annotation->Type());
        CPicture picture(200, 200);
        // The bitmap is made over the picture's own pixels, so the drawing lands in the picture
        // returned below. The page is always mapped to 200 by 200 pixels: a page of 100 points is
        // drawn at twice its size, and its point (25, 25) from the bottom left is found at pixel
        // (50, 150) from the top left.
        page->LoadBitmap(page->MakeTransformMappingContentToRect(0, 0, 200, 200),
                         std::make_shared<PDF::Bitmap>(200, 200, picture.Bitmap().pixels),
                         PDF::LoadContentFlags::DrawContent | PDF::LoadContentFlags::DrawAnnotations);
        return {types, picture};
    }

    // Object numbers of the annotations written last, 0 until WriteAnnotated has run; a test must
    // call it before it makes an id from them.
    int square = 0;
    int circle = 0;
};

TEST_F(DocumentAnnotations, AreFlattenedInTheBackgroundAsOnThisThread)
{
    const std::string path = WriteAnnotated();
    const auto here = Open(path);
    // With true the list names the annotations to flatten. With false and an empty list, as in
    // later tests, the whole document is gone through instead.
    here->EmbedAnnotations({PDF::ObjectId(square, 0)}, true);
    const auto expected = Outcome(here);
    // Only the circle is left in the list, while the square's colour now has to come from the page
    // content in the picture.
    EXPECT_EQ(expected.first, std::vector{AnnotationType::Circle});

    const auto background = Open(path);
    // Without the flag the call must act on the listed square just as the synchronous call with
    // true did, or the comparison below fails. Get waits for the work and passes on its exception,
    // so the document is read only once flattening is over.
    background->EmbedAnnotationsAsync({PDF::ObjectId(square, 0)}).Get();
    // Both halves of the pair count: the same annotations left, and the same 200 by 200 pixels.
    EXPECT_EQ(Outcome(background), expected);

    // Quick signatures are marked as such when their page is written.
    const auto signing = Open(path);
    const auto page = PageAt(signing, 0);
    page->AnnotationWithId(PDF::ObjectId(square, 0))->MarkAsQuickSing();
    page->AnnotationWithId(PDF::ObjectId(square, 0))->SetContents(u"Signed");
    page->Serialize();
    signing->PushState();
    ASSERT_TRUE(signing->HasAnyIdsMarkedAsQuickSign());
    // No id is passed here: the mark on the square selects it, so the outcome must equal that of
    // flattening the square by its id.
    signing->EmbedQuickSignAnnotationsAsync().Get();
    EXPECT_EQ(Outcome(signing), expected);
    // Flattening uses up the mark, so a second call would find nothing marked.
    EXPECT_FALSE(signing->HasAnyIdsMarkedAsQuickSign());
}

TEST_F(DocumentAnnotations, FlatteningReportsProgressOnlyWhenItVisitsEveryPage)
{
    CPdfBuilder pdf;
    std::vector<PDF::ObjectId> squares;
    for (int i = 0; i < 2; ++i) {
        // The annotation names its page through /P and the page names the annotation in /Annots.
        // Reserving the number first lets the page be written before the annotation's dictionary
        // exists.
        const int square = pdf.Reserve();
        const int page = pdf.AddPage("", "", "/Annots [" + Ref(square) + "]");
        const int look = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f");
        pdf.Set(square, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /P " + Ref(page) + " /AP << /N " +
                            Ref(look) + " >> >>");
        squares.emplace_back(square, 0);
    }
    const std::string path = files.Write("paged.pdf", pdf.Build());

    std::vector<float> listed, everyPage;
    const auto flattened = Open(path);
    // The callback writes to a vector of this thread; it is read only after Get has returned, when
    // no more reports can come.
    flattened->EmbedAnnotationsAsync({squares[0]}, true, {}, [&](float p) { listed.push_back(p); }).Get();
    EXPECT_TRUE(PageAt(flattened, 0)->Annotations().empty());
    EXPECT_EQ(listed, std::vector<float>{}) << "the pages of a list are found as it goes";

    Open(path)->EmbedAnnotationsAsync({squares[0]}, false, {}, [&](float p) { everyPage.push_back(p); }).Get();
    // Each report is the index of the page about to be done over the count of pages: 0/2 = 0 and
    // 1/2 = 0.5. There is no closing report of 1.
    EXPECT_EQ(everyPage, (std::vector<float>{0, 0.5})) << "the count of pages, then each page before it is done";
    std::vector<float> here;
    Open(path)->EmbedAnnotations({squares[0]}, false, {}, [&](float p) { here.push_back(p); });
    EXPECT_EQ(here, everyPage) << "on this thread as on a pool thread";

    // Stopped once the first page is done, the second keeps its annotation.
    std::stop_source cancel;
    const auto cancelled = Open(path);
    // The report of 0 comes before the first page is done and is let through. The report of 0.5
    // comes between the pages, so a stop requested there must leave page 0 flattened and page 1
    // untouched.
    const auto stopAfterFirstPage = [&](float p) {
        if (p > 0)
            cancel.request_stop();
    };
    EXPECT_THROW(cancelled->EmbedAnnotations({}, false, cancel.get_token(), stopAfterFirstPage),
                 PDF::OperationCanceled);
    // Cancelling does not take back finished pages: the exception arrives with the first page
    // already flattened.
    EXPECT_TRUE(PageAt(cancelled, 0)->Annotations().empty());
    EXPECT_EQ(PageAt(cancelled, 1)->Annotations().size(), 1u);
}

// What a viewer does not show stays an annotation, rather than showing for good in the content.
TEST_F(DocumentAnnotations, FlatteningLeavesWhatThePageDoesNotShow)
{
    CPdfBuilder pdf;
    const int off = pdf.Add("<< /Type /OCG /Name (Off) >>");
    pdf.AddCatalogEntries("/OCProperties << /OCGs [" + Ref(off) + "] /D << /OFF [" + Ref(off) + "] >> >>");
    // One appearance serves all three squares, so where red shows up depends only on which of them
    // were drawn.
    const std::string red =
        Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 60 60]", "1 0 0 rg 0 0 60 60 re f"));
    const auto square = [&](std::string_view rect, std::string_view entries) {
        return Ref(pdf.Add("<< /Type /Annot /Subtype /Square /Rect [" + std::string(rect) + "] /AP << /N " + red +
                           " >> " + std::string(entries) + " >>"));
    };
    // The first square has only the NoView flag (32), the second belongs to the group that is off,
    // and the third is an ordinary printable one. Only the third may go into the content.
    const std::string annots = square("20 20 80 80", "/F 32") + " " + square("120 20 180 80", "/F 4 /OC " + Ref(off)) +
                               " " + square("20 120 80 180", "/F 4");
    pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + annots + "]");
    const auto document = Open(files.Write("unseen.pdf", pdf.Build()));

    document->EmbedAnnotations({}, false);
    // The two squares that are not shown remain as annotations; had everything been flattened the
    // count would be 0.
    EXPECT_EQ(PageAt(document, 0)->Annotations().size(), 2u);
    const std::string saved = files.Path() + "/flat.pdf";
    document->SaveCopy(saved);
    // Annotations are hidden in this rendering, so the red can come only from the page content. At
    // 72 dpi a point is a pixel.
    const CPicture content = CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", "-hide-annotations", saved}));
    // Pixel rows count from the top and page coordinates from the bottom: pixel (50, 50) is point
    // (50, 150), inside the third square. Pixels (50, 150) and (150, 150) are points (50, 50) and
    // (150, 50), inside the first and second.
    EXPECT_LT(ColorDistance(content.At(50, 50), 0xFFFF0000), 100) << "the shown square is flattened";
    EXPECT_LT(ColorDistance(content.At(50, 150), CPicture::kWhite), 100) << "not viewed";
    EXPECT_LT(ColorDistance(content.At(150, 150), CPicture::kWhite), 100) << "in a hidden group";
}

// Shown while it is flattened, an annotation of a layer, or of a membership of layers, still shows and hides with it.
TEST_F(DocumentAnnotations, FlattenedAnnotationsStayInTheirLayers)
{
    constexpr uint32_t kBlack = 0xFF000000;
    for (const bool isOnAtFirst : {false, true}) {
        for (const bool isMembership : {false, true}) {
            SCOPED_TRACE(std::string(isOnAtFirst ? "on" : "off") + (isMembership ? ", a membership" : ", a group"));
            CPdfBuilder pdf;
            const std::string group = Ref(pdf.Add("<< /Type /OCG /Name (G) >>"));
            // A membership with /AllOn over a single group is visible exactly when that group is,
            // so both forms of /OC must give the same results below.
            const std::string oc = isMembership ? "<< /Type /OCMD /OCGs [" + group + "] /P /AllOn >>" : group;
            pdf.AddCatalogEntries("/OCProperties << /OCGs [" + group + "] /D << /Order [" + group + "] " +
                                  (isOnAtFirst ? "" : "/OFF [" + group + "]") + " >> >>");
            const std::string black =
                Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 g 0 0 10 10 re f"));
            const int square = pdf.Add("<< /Type /Annot /Subtype /Square /Rect [20 20 80 80] /F 4 /OC " + oc +
                                       " /AP << /N " + black + " >> >>");
            pdf.AddPage("", "", "/MediaBox [0 0 100 100] /Annots [" + Ref(square) + "]");
            const auto document = Open(files.Write("layered.pdf", pdf.Build()));
            const auto layers = document->OptionalContent();
            // The configuration lists one group under /Order, so the first item is the layer of
            // the square.
            const auto layer = *layers->Items()->begin();
            // A hidden annotation would not be flattened at all, so a layer that the file has off
            // is switched on first.
            if (!isOnAtFirst)
                layers->Toggle(layer);

            document->EmbedAnnotations({}, false);
            const auto page = PageAt(document, 0);
            EXPECT_TRUE(page->Annotations().empty());
            // The form's 10 by 10 box is stretched to the 60 by 60 point rectangle, which is about
            // 3600 pixels; the bound of 3000 leaves room for edges that are not pure black.
            EXPECT_GT(Draw(*page).Count(kBlack), 3000) << "shown with its layer";
            layers->Toggle(layer);
            // No black at all may remain: the flattened drawing has to be tied to the layer, not
            // merely painted on the page.
            EXPECT_EQ(Draw(*page).Count(kBlack), 0) << "hidden with it";

            // Another renderer shows the layer as the file has it at first.
            const std::string saved = files.Path() + "/flat.pdf";
            document->SaveCopy(saved);
            const CPicture other = CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", saved}));
            // At this point the layer is switched off in our document in every round. The saved
            // file still draws black where the group was on at first, so toggling a layer here
            // does not change the state that the file starts with.
            EXPECT_LT(ColorDistance(other.At(50, 50), isOnAtFirst ? kBlack : CPicture::kWhite), 100);
        }
    }
}

// Content that ends inside marked-content sections keeps its own bytes, and the flattened appearances start outside
// every section, a hidden one included.
TEST_F(DocumentAnnotations, FlattenedAnnotationsShowAfterContentThatLeavesSectionsOpen)
{
    constexpr uint32_t kBlack = 0xFF000000;
    constexpr uint32_t kRed = 0xFFFF0000;
    // The content of each case paints a black 10 by 10 corner inside sections it never fully
    // closes; isCornerShown tells whether the sections still open at that point let it show. In
    // the last case EMC closes only the hidden section, which leaves the corner in the shown one.
    const struct {
        std::string_view what, content;
        bool isCornerShown;
    } cases[] = {
        {"a hidden section", "/OC /H BDC 0 0 10 10 re f", false},
        {"a shown section", "/OC /V BDC 0 0 10 10 re f", true},
        {"a hidden section in two others", "/OC /V BDC /Span BMC /OC /H BDC 0 0 10 10 re f", false},
        {"a section that ends, in one that does not", "/OC /V BDC /OC /H BDC EMC 0 0 10 10 re f", true},
    };
    for (const auto& [what, content, isCornerShown] : cases) {
        SCOPED_TRACE(what);
        CPdfBuilder pdf;
        const std::string hidden = Ref(pdf.Add("<< /Type /OCG /Name (H) >>"));
        const std::string shown = Ref(pdf.Add("<< /Type /OCG /Name (V) >>"));
        pdf.AddCatalogEntries("/OCProperties << /OCGs [" + hidden + " " + shown + "] /D << /OFF [" + hidden +
                              "] >> >>");
        const std::string red =
            Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f"));
        const int square =
            pdf.Add("<< /Type /Annot /Subtype /Square /Rect [20 20 80 80] /F 4 /AP << /N " + red + " >> >>");
        // The names H and V used by the BDC operators lead through the page's /Properties to the
        // two groups, of which only the first is off.
        pdf.AddPage("0 g " + std::string(content), "/Properties << /H " + hidden + " /V " + shown + " >>",
                    "/MediaBox [0 0 100 100] /Annots [" + Ref(square) + "]");
        const auto document = Open(files.Write("open.pdf", pdf.Build()));
        // The annotation is drawn apart from the content, so before flattening the open sections
        // cannot hide it. Outcome doubles this 100-point page, which puts point (25, 25) at pixel
        // (50, 150).
        ASSERT_EQ(Outcome(document).second.At(50, 150), kRed) << "drawn before";

        document->EmbedAnnotations({}, false);
        const CPicture ours = Draw(*PageAt(document, 0));
        // This fails if the drawing is appended inside a hidden section that was left open.
        EXPECT_EQ(ours.At(50, 50), kRed);
        // Pixel (5, 95) is point (5, 5) in the page's own corner. Closing the sections for the
        // appended drawing must neither reveal a hidden corner nor hide a shown one.
        EXPECT_EQ(ours.At(5, 95), isCornerShown ? kBlack : CPicture::kWhite);
        const std::string saved = files.Path() + "/flat.pdf";
        document->SaveCopy(saved);
        const CPicture other = CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", saved}));
        EXPECT_LT(ColorDistance(other.At(50, 50), kRed), 100);
        EXPECT_LT(ColorDistance(other.At(5, 95), isCornerShown ? kBlack : CPicture::kWhite), 100);
    }
}

// Content that ends inside a token, with operands left over, in an inline image, at an operator that ends the drawing,
// or that restores a state it never saved, would take in or never reach what is appended to it.
TEST_F(DocumentAnnotations, FlattenedAnnotationsShowAfterContentThatDoesNotEndCleanly)
{
    constexpr uint32_t kBlack = 0xFF000000;
    constexpr uint32_t kRed = 0xFFFF0000;
    // Each string is the very end of a page's content. An open string or array would swallow the
    // operators appended after it, leftover numbers would count as operands of the first of them,
    // and the inline image has its 2 x 2 x 1 = 4 bytes of data but no EI to end it.
    const std::string_view endings[] = {
        "(unfinished",
        "[(an) 1",
        "<< /A 1",
        "<4142",
        "1 0 0",
        "/Missing Do",
        "BI /W 2 /H 2 /CS /G /BPC 8 ID \xFF\xFF\xFF\xFF",
        "Q",
        "BT /F1 12 Tf",
        "q 2 0 0 2 0 0 cm",
        // Operators that end the drawing of the page, whatever follows them.
        "unknown",
        "EX",
        "0 0 d0",
        "(a) 1 1 1 1 1 cm",
        "1 0 rg",
        "/Missing cs",
        "/Missing sh",
    };
    for (const std::string_view ending : endings) {
        SCOPED_TRACE(ending);
        CPdfBuilder pdf;
        const std::string red =
            Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f"));
        // The place of the square shows a leftover matrix as well: under the "2 0 0 2 0 0 cm"
        // ending, a drawing from x = 50 to 90 would move to 100 to 180, off a page 100 points
        // wide.
        const int square =
            pdf.Add("<< /Type /Annot /Subtype /Square /Rect [50 0 90 40] /F 4 /AP << /N " + red + " >> >>");
        // The black rectangle comes before the ending, so it is drawn whatever the ending does,
        // and nothing separates the ending from the end of the stream.
        pdf.AddPage("0 g 0 80 20 20 re f " + std::string(ending), "",
                    "/MediaBox [0 0 100 100] /Annots [" + Ref(square) + "]");
        const auto document = Open(files.Write("unfinished.pdf", pdf.Build()));
        document->EmbedAnnotations({}, false);
        EXPECT_TRUE(PageAt(document, 0)->Annotations().empty());
        const CPicture ours = Draw(*PageAt(document, 0));
        // Pixel (70, 80) is point (70, 20), inside the square.
        EXPECT_EQ(ours.At(70, 80), kRed);
        // Pixel (10, 10) is point (10, 90), inside the page's own black rectangle: making room for
        // the appearance must not lose what the page drew before its faulty end.
        EXPECT_EQ(ours.At(10, 10), kBlack);
        const std::string saved = files.Path() + "/flat.pdf";
        document->SaveCopy(saved);
        const CPicture other = CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", saved}));
        EXPECT_LT(ColorDistance(other.At(70, 80), kRed), 100);
        EXPECT_LT(ColorDistance(other.At(10, 10), kBlack), 100);
    }
}

// What goes into the page draws as the widget did: an appearance without a subtype, and one that the form draws anew
// from its value with the form's fonts.
TEST_F(DocumentAnnotations, FlattenedWidgetsDrawAsTheirAppearancesDid)
{
    // In appearance, the part before the bar gives the entries of the stream's dictionary and the
    // part after it the stream's content. FONT stands for a reference that is known only once the
    // font object has been added.
    const struct {
        std::string_view what, value, appearance, needAppearances;
    } cases[] = {
        {"an appearance without a subtype", "Designer",
         "/BBox [0 0 120 20] /Resources << /Font << /Helv FONT >> >>|"
         "/Tx BMC 0 0 1 rg 0 0 120 20 re f BT /Helv 12 Tf 0 g 2 5 Td (Designer) Tj ET EMC",
         "false"},
        {"an appearance drawn anew", "150", "/Type /XObject /Subtype /Form /BBox [0 0 120 20]|/Tx BMC EMC", "true"},
    };
    for (const auto& [what, value, appearance, needAppearances] : cases) {
        SCOPED_TRACE(what);
        CPdfBuilder pdf;
        const std::string font = Ref(pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
        std::string entries(appearance.substr(0, appearance.find('|')));
        // The second case has no FONT in its entries, so the text is used as it is.
        if (const size_t at = entries.find("FONT"); at != std::string::npos)
            entries.replace(at, 4, font);
        const std::string look = Ref(pdf.AddStream(entries, appearance.substr(appearance.find('|') + 1)));
        const int field = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (job) /V (" + std::string(value) +
                                  ") /DA (/Helv 12 Tf 0 g) /Rect [20 100 140 120] /F 4 /AP << /N " + look + " >> >>");
        pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + Ref(field) + "]");
        // The field's /DA names the font /Helv, which is found in the form's /DR. The second
        // appearance has no resources of its own, so that is where its font comes from.
        pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(field) + "] /NeedAppearances " +
                              std::string(needAppearances) + " /DR << /Font << /Helv " + font + " >> >> >>");
        const auto document = Open(files.Write("form.pdf", pdf.Build()));
        // Taken with the widget still an annotation, as the measure for the drawing afterwards.
        const CPicture before = Outcome(document).second;

        document->EmbedAnnotations({}, false);
        const auto after = Outcome(document);
        EXPECT_TRUE(after.first.empty());
        // The comparison is exact, pixel by pixel, so even a shift of the text by part of a pixel
        // would fail.
        EXPECT_EQ(after.second, before);
        const std::string saved = files.Path() + "/flat.pdf";
        document->SaveCopy(saved);
        // In the second case the stream in the file holds no text, only "/Tx BMC EMC". Finding 150
        // in the saved page shows that the appearance drawn anew was flattened, not the empty one.
        EXPECT_THAT(CommandOutput({"pdftotext", saved, "-"}), testing::HasSubstr(std::string(value)));
    }
}

// Told to stop, flattening ends between two annotations and leaves their page as it was.
TEST_F(DocumentAnnotations, FlatteningStopsBetweenAnnotations)
{
    CPdfBuilder pdf;
    // So many annotations on a single page give a flattening pass enough work for a stop to arrive
    // while it is still running.
    std::vector<int> squares(20000);
    std::string annots;
    // The page needs all the references for its /Annots, and each annotation needs the page's
    // number for its /P, so the numbers are reserved before either is written.
    for (int& square : squares) {
        square = pdf.Reserve();
        annots += Ref(square) + " ";
    }
    const int page = pdf.AddPage("", "", "/MediaBox [0 0 200 100] /Annots [" + annots + "]");
    const std::string look = Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f"));
    for (size_t i = 0; i < squares.size(); ++i) {
        // The annotations fill a grid of 200 columns and 100 rows, which fits the 200 by 100 page:
        // number 201 sits at (1, 1) and the last, 19999, at (199, 99).
        const std::string x = std::to_string(i % 200), y = std::to_string(i / 200);
        pdf.Set(squares[i], "<< /Type /Annot /Subtype /Square /Rect [" + x + " " + y + " " + x + " " + y + "] /P " +
                                Ref(page) + " /AP << /N " + look + " >> >>");
    }
    const auto document = Open(files.Write("many.pdf", pdf.Build()));
    const std::vector<PDF::ObjectId> first{PDF::ObjectId(squares[0], 0)};

    std::stop_source stopped;
    stopped.request_stop();
    // The stop is already requested before the call. Even then the caller gets OperationCanceled
    // instead of a quiet return with nothing done.
    EXPECT_THROW(document->EmbedAnnotations(first, true, stopped.get_token()), PDF::OperationCanceled);
    EXPECT_EQ(PageAt(document, 0)->Annotations().size(), squares.size());
    // A cancelled run must not mark the document as changed, or it would ask to be saved for
    // nothing.
    EXPECT_FALSE(document->IsModified());
    EXPECT_THROW(document->EmbedAnnotationsAsync(first, true, stopped.get_token()).Get(), PDF::OperationCanceled);

    // A stop that comes while the page's annotations are being gone through.
    std::stop_source stop;
    auto flattening = document->EmbedAnnotationsAsync(first, true, stop.get_token());
    // The stop may be seen before the work starts or in the middle of it; the outcome must be the
    // same, an exception from Get and a page as it was.
    stop.request_stop();
    EXPECT_THROW(flattening.Get(), PDF::OperationCanceled);
    EXPECT_EQ(PageAt(document, 0)->Annotations().size(), squares.size());
    EXPECT_FALSE(document->IsModified());
}

TEST_F(DocumentAnnotations, ApplyRedactionsInTheBackgroundAsOnThisThread)
{
    const auto plain = Open(WriteAnnotated());
    // With no redaction on the page the call succeeds and does nothing, so the square and the
    // circle both stay.
    EXPECT_NO_THROW(plain->ApplyRedactAsync().Get());
    EXPECT_EQ(Outcome(plain).first, (std::vector{AnnotationType::Square, AnnotationType::Circle}));

    const std::string path = WriteAnnotated(true);
    // A real redaction is refused with an error, which keeps a caller from believing that the
    // content is gone. The document is opened anew for each call, so neither sees traces of the
    // other.
    EXPECT_THAT([&] { Open(path)->ApplyRedactions(); }, FailsWith(PDF::ErrorCode::NotImplemented));
    EXPECT_THAT([&] { Open(path)->ApplyRedactAsync().Get(); }, FailsWith(PDF::ErrorCode::NotImplemented));
}

TEST_F(DocumentAnnotations, ApplyingRedactionsWhereThereAreNoneChangesNothing)
{
    const auto document = Open(WriteAnnotated());
    const auto page = PageAt(document, 0);
    // The signals counted below are connected only after notifications are enabled for this page.
    page->EnableNotifications();
    int changes = 0;
    page->ContentChanged.Connect([&](auto&, auto&) { ++changes; });
    page->AnnotationRemoved.Connect([&](auto&, auto&) { ++changes; });

    document->ApplyRedactions();
    document->ApplyRedactAsync().Get();
    // Notifications may still be waiting in the document's queue when the calls return. The count
    // means something only once the loop has delivered them all.
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(document->IsModified());
    // An empty step in the undo history would show up here even though no content had changed.
    EXPECT_FALSE(document->CanUndo());
}

TEST_F(DocumentAnnotations, GiveTheStandardIconsByNameAndAsBitmaps)
{
    const auto document = Open(WriteAnnotated());
    const auto notes = document->GetAnnotationIconNames("Text");
    EXPECT_THAT(notes, testing::Contains("Note"));
    EXPECT_TRUE(std::ranges::is_sorted(notes));
    EXPECT_THAT(document->GetAnnotationIconNames("Stamp"), testing::Contains("Draft"));
    // An unknown type gives an empty list, not an error.
    EXPECT_EQ(document->GetAnnotationIconNames("Nothing"), std::vector<std::string>());
    // Opened with a null second argument, the document has no icons to offer, and the list is
    // empty here too.
    EXPECT_EQ(PDF::Document::Open(WriteAnnotated(), nullptr)->GetAnnotationIconNames("Text"),
              std::vector<std::string>());
    // A name with bytes outside ASCII is an error, unlike a plain name that is merely unknown.
    EXPECT_THROW(document->GetAnnotationIconNames("T\xC3\xA9xt"), PDF::Error);

    // The note is 20 points square: in a bitmap twice as wide it fills the left half.
    const auto icon = document->GetAnnotationIcon("Text", "Note", PDF::Rgb(255, 0, 0), 40, 20);
    ASSERT_EQ(icon->Width(), 40);
    ASSERT_EQ(icon->Height(), 20);
    const std::span<const uint32_t> pixels(icon->Pixels(), 40 * 20);
    // Pixels lie row after row, 40 to a row, so at(8, 10) is element 10 * 40 + 8 = 408.
    const auto at = [&](int x, int y) { return pixels[size_t(y * 40 + x)]; };
    EXPECT_EQ(at(8, 10), 0xFFFF0000u);  // The body takes the colour.
    int painted = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            // The comparison adds 1 for each pixel that is not fully zero.
            painted += at(x, y) != 0;
            // From column 20 on the bitmap must stay untouched: the icon keeps its proportions and
            // is not stretched or centred.
            if (x >= 20) {
                EXPECT_EQ(at(x, y), 0u) << x << " " << y;
            }
        }
    }
    // The left half has 20 * 20 = 400 pixels, so more than half of them have to be painted.
    EXPECT_GT(painted, 200);
    EXPECT_THAT([&] { document->GetAnnotationIcon("Text", "N\xC3\xB6te", PDF::Rgb(0, 0, 0), 20, 20); },
                FailsWith(PDF::ErrorCode::InvalidArgument));
}

}  // namespace

// A tagged annotation's structure element takes its flattened drawing in its place: a marked-content sequence of the
// page that the parent tree names the element for, where the element referred to the annotation. An element of the
// page lists the new MCID, one of no page a marked-content reference; the annotation stands alone in its element or
// beside other kids. An annotation that its element does not refer to is drawn untagged.
TEST_F(DocumentAnnotations, FlattenedTaggedAnnotationsAreMarkedContentOfTheirElements)
{
    // Every case starts from a page whose text is MCID 0, so the flattened drawing is expected to
    // become MCID 1.
    const struct {
        bool isOnPage, isBesideText, isReferred;
        std::string_view kids;  // The element's kids afterwards, the page as "@page".
    } cases[] = {
        {true, false, true, "/K 1"},
        {true, true, true, "/K [ 0 1 ]"},
        {false, false, true, "/K << /MCID 1 /Pg @page /Type /MCR >>"},
        {true, false, false, "/K << /Obj @other /Type /OBJR >>"},
    };
    for (const auto& [isOnPage, isBesideText, isReferred, kids] : cases) {
        SCOPED_TRACE(testing::Message() << isOnPage << isBesideText << isReferred);
        CPdfBuilder pdf;
        const int square = pdf.Reserve();
        const int element = pdf.Reserve();
        const int text = pdf.Reserve();
        // A hidden annotation that stays on the page. In the last case the element refers to this
        // one instead of the square, although the parent tree still leads from the square's key to
        // the element.
        const int other = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /F 2 >>");
        const int page =
            pdf.AddPage("BT /F1 12 Tf 10 90 Td /P <</MCID 0>> BDC (Words) Tj EMC ET",
                        "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                        "/MediaBox [0 0 100 100] /StructParents 0 /Annots [" + Ref(square) + " " + Ref(other) + "]");
        const std::string red =
            Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f"));
        // Key 1 leads through the parent tree to the element, while key 0 belongs to the page and
        // leads to an array indexed by MCID.
        pdf.Set(square, "<< /Type /Annot /Subtype /Square /Rect [20 20 80 80] /F 4 /StructParent 1 /AP << /N " + red +
                            " >> >>");
        const int root = pdf.Reserve();
        // The object reference is the kid that flattening has to replace; whether it names the
        // square decides if the drawing is tagged.
        const std::string reference = "<< /Type /OBJR /Obj " + Ref(isReferred ? square : other) + " >>";
        pdf.Set(element, "<< /Type /StructElem /S /Annot /P " + Ref(root) + (isOnPage ? " /Pg " + Ref(page) : "") +
                             " /K " + (isBesideText ? "[0 " + reference + "]" : reference) + " >>");
        pdf.Set(text, "<< /Type /StructElem /S /P /P " + Ref(root) + " /Pg " + Ref(page) + " /K 0 >>");
        // The element that the parent tree names for MCID 0: beside text, the annotation's element
        // counts that MCID among its own kids.
        const int owner = isBesideText ? element : text;
        pdf.Set(root, "<< /Type /StructTreeRoot /K [" + Ref(text) + " " + Ref(element) + "] /ParentTree << /Nums [0 [" +
                          Ref(owner) + "] 1 " + Ref(element) + "] >> /ParentTreeNextKey 2 >>");
        pdf.AddCatalogEntries("/StructTreeRoot " + Ref(root) + " /MarkInfo << /Marked true >>");
        const auto document = Open(files.Write("tagged.pdf", pdf.Build()));
        document->EmbedAnnotations({PDF::ObjectId(square, 0)}, true);
        const std::string saved = files.Path() + "/flat.pdf";
        document->SaveCopy(saved);

        const std::string plain = files.Path() + "/plain.pdf";
        // The QDF form leaves streams uncompressed, so the operators of the page can be searched
        // for as plain text.
        CommandOutput({"qpdf", "--qdf", "--object-streams=disable", saved, plain});
        // Objects are looked up in the saved copy by the numbers that the builder gave them, so
        // this relies on SaveCopy keeping those numbers.
        const auto show = [&](int id) { return CommandOutput({"qpdf", "--show-object=" + std::to_string(id), saved}); };
        std::string expected(kids);
        // The expected text can name objects only once their numbers are known, so the markers are
        // replaced here; a case without a marker is left as it is.
        for (const auto& [marker, id] : {std::pair<std::string_view, int>{"@page", page}, {"@other", other}})
            if (const size_t at = expected.find(marker); at != std::string::npos)
                expected.replace(at, marker.size(), Ref(id));
        EXPECT_NE(show(element).find(expected), std::string::npos) << show(element);
        const std::string file = CommandOutput({"cat", plain});
        if (isReferred) {
            // The page's array grows from one entry to two: index 0 keeps its owner, and index 1,
            // the new MCID, names the annotation's element.
            EXPECT_NE(show(root).find("/Nums [ 0 [ " + Ref(owner) + " " + Ref(element) + " ]"), std::string::npos)
                << show(root);
            // The section takes its tag from the element's type, /Annot, and the drawing saves the
            // graphics state right inside it.
            EXPECT_NE(file.find("/Annot <</MCID 1>> BDC\nq\n"), std::string::npos);
        } else {
            // Without a reference from the element no new MCID may appear anywhere in the file,
            // yet the square must still be drawn, as the check below shows.
            EXPECT_EQ(file.find("MCID 1"), std::string::npos);
        }
        EXPECT_LT(
            ColorDistance(CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", saved})).At(50, 50), 0xFFFF0000),
            100);
    }
}

namespace {

/// The top elements of the structure, each as its type and kids ("m1" an MCID of its page, "m1@p0" a reference to
/// one of the first page, "obj" an object reference), then the faults that another reader finds: object references
/// to annotations that no page holds, MCIDs that the structure names and no content holds, content MCIDs that the
/// parent tree does not name, parent-tree entries of elements for annotations that are gone, and limits of nodes that
/// leave out their keys.
constexpr std::string_view kStructureFaults = R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
pages = [p.obj for p in pdf.pages]
index = {p.objgen: i for i, p in enumerate(pages)}
held = {a.objgen: a for p in pages for a in p.get("/Annots", [])}
keys = {int(a.StructParent) for a in held.values() if "/StructParent" in a}
def mcids(page):
    named = page.get("/Resources", {}).get("/Properties", {})
    lists = [named.get(o[1]) if isinstance(o[1], pikepdf.Name) else o[1]
             for o, op in pikepdf.parse_content_stream(page) if str(op) == "BDC"]
    return {int(l.MCID) for l in lists if isinstance(l, pikepdf.Dictionary) and "/MCID" in l}
content = [mcids(p) for p in pages]
faults = []
tree = {}
def walk(node, low=None, high=None):
    nums = node.get("/Nums", [])
    for key, value in zip(list(nums)[::2], list(nums)[1::2]):
        tree[int(key)] = value
        if low is not None and not low <= int(key) <= high:
            faults.append("limits")
    for kid in node.get("/Kids", []):
        walk(kid, *[int(limit) for limit in kid.Limits])
root = pdf.Root.StructTreeRoot
walk(root.ParentTree)
for key, value in tree.items():
    if isinstance(value, pikepdf.Dictionary) and key not in keys:
        faults.append("key %d" % key)
for i, page in enumerate(pages):
    entries = tree.get(int(page.StructParents)) if "/StructParents" in page else None
    for mcid in content[i]:
        if entries is None or mcid >= len(entries) or not isinstance(entries[mcid], pikepdf.Dictionary):
            faults.append("unnamed %d@p%d" % (mcid, i))
def kids(element):
    k = element.get("/K", [])
    out = []
    for kid in (k if isinstance(k, pikepdf.Array) else [k]):
        if isinstance(kid, int):
            page, mcid, name = index[element.Pg.objgen], int(kid), "m%d" % int(kid)
        elif kid.get("/Type") == "/MCR":
            page, mcid = index[kid.Pg.objgen], int(kid.MCID)
            name = "m%d@p%d" % (mcid, page)
        else:
            out.append("obj")
            if kid.Obj.objgen not in held:
                faults.append("lost")
            continue
        out.append(name)
        if mcid not in content[page]:
            faults.append("no content " + name)
    return "%s[%s]" % (str(element.S)[1:], " ".join(out))
top = root.K if isinstance(root.K, pikepdf.Array) else [root.K]
print(" ".join(kids(element) for element in top), "|", " ".join(faults) or "none")
)";

}  // namespace

// An annotation's element takes its drawing wherever the structure names it from: a page without a key in the parent
// tree is given one past the tree's keys (in the last leaf of a tree of several), a widget without a key of its own is
// found by the elements' object references, and the page's entry may be an array of its own. The annotation's key
// leaves the parent tree. Of two elements that refer to one annotation the first takes the drawing and the second,
// left empty, leaves the structure; an annotation that leaves its page undrawn takes its element along where that
// held nothing else, and leaves the rest of the element as it was.
TEST_F(DocumentAnnotations, FlattenedAnnotationsLeaveNoStructureThatNamesNothing)
{
    // Direct keeps all pairs in the root node with the page's array written in place, OwnArray
    // makes that array an object of its own, and Kids spreads the pairs over leaves with limits.
    enum class TTree { Direct, OwnArray, Kids };
    const struct {
        bool hasPageKey, hasAnnotationKey;
        TTree tree;
        bool isReferredTwice, isOfOtherPage, isUndrawn, isBesideText;
        bool isTextNamed;  // The page's text is MCID 0 through a property list of its resources, with or without a key.
        std::string_view structure;  // As kStructureFaults prints it.
        // Keys 0 and 1 are taken or set aside by /ParentTreeNextKey 2, so a page that has no key
        // yet is given 2.
        std::string_view pageKey;
    } cases[] = {
        {false, true, TTree::Direct, false, false, false, false, false, "Annot[m0] | none", "/StructParents 2"},
        {false, true, TTree::Kids, false, false, false, false, false, "Annot[m0] | none", "/StructParents 2"},
        {true, false, TTree::Direct, false, false, false, false, false, "P[m0] Annot[m1] | none", "/StructParents 0"},
        {true, true, TTree::OwnArray, false, false, false, false, false, "P[m0] Annot[m1] | none", "/StructParents 0"},
        {true, true, TTree::Kids, false, false, false, false, false, "P[m0] Annot[m1] | none", "/StructParents 0"},
        {true, true, TTree::Direct, true, false, false, false, false, "P[m0] Annot[m1] | none", "/StructParents 0"},
        {true, false, TTree::Direct, true, false, false, false, false, "P[m0] Annot[m1] | none", "/StructParents 0"},
        {true, true, TTree::Direct, false, true, false, false, false, "P[m0] Annot[m1@p0] | none", "/StructParents 0"},
        {true, true, TTree::Direct, false, false, true, false, false, "P[m0] | none", "/StructParents 0"},
        {true, true, TTree::Direct, false, false, true, true, false, "P[m0] Annot[m1] | none", "/StructParents 0"},
        // A new MCID stays past those that the content uses, named by the tree or not.
        {false, true, TTree::Direct, false, false, false, false, true, "P[m0] Annot[m1] | unnamed 0@p0",
         "/StructParents 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hasPageKey << c.hasAnnotationKey << int(c.tree) << c.isReferredTwice
                                        << c.isOfOtherPage << c.isUndrawn << c.isBesideText << c.isTextNamed);
        CPdfBuilder pdf;
        const int square = pdf.Reserve();
        const int root = pdf.Reserve();
        const int text = pdf.Reserve();
        const int element = pdf.Reserve();
        const int second = pdf.Reserve();
        const std::string resources = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"
                                      " /Properties << /MC0 << /MCID 0 >> >>";
        // In the cases without any text the drawing is the first marked content of the page and
        // becomes MCID 0; otherwise it follows MCID 0 as 1.
        const bool hasText = c.hasPageKey || c.isTextNamed;
        // The annotation's own text, in its element beside it, is MCID 1 of the page.
        const std::string besideText =
            c.isBesideText ? " /P <</MCID 1>> BDC BT /F1 9 Tf 10 10 Td (Note) Tj ET EMC" : "";
        // A property list named through the resources hides the MCID from a search of the content
        // alone: the number 0 stands only behind /MC0. The new MCID still has to come out as 1.
        const std::string words = std::string(c.isTextNamed ? "/P /MC0" : "/P <</MCID 0>>") +
                                  " BDC BT /F1 12 Tf 10 90 Td (Words) Tj ET EMC" + besideText;
        const int page = pdf.AddPage(hasText ? words : "", resources,
                                     "/MediaBox [0 0 100 100] " + std::string(c.hasPageKey ? "/StructParents 0 " : "") +
                                         "/Annots [" + Ref(square) + "]");
        // An empty second page that the element can name as its own. The drawing still goes into
        // the first page, so a bare MCID would point to the wrong page and the kid must be a
        // reference, printed as "m1@p0".
        const int otherPage = pdf.AddPage("", "", "/MediaBox [0 0 100 100]");
        // An appearance without area draws nothing.
        const std::string red = Ref(
            pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 " + std::string(c.isUndrawn ? "0" : "10") + " 10]",
                          "1 0 0 rg 0 0 10 10 re f"));
        // Widget and form field are one object here, so the annotation is also reached from the
        // form's /Fields. Without /StructParent only the elements' object references lead from the
        // structure to it.
        pdf.Set(square, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [20 20 80 80] /F 4 /P " + Ref(page) +
                            (c.hasAnnotationKey ? " /StructParent 1" : "") + " /AP << /N " + red + " >> >>");
        pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(square) + "] >>");
        const std::string reference =
            "<< /Type /OBJR /Obj " + Ref(square) + (c.isOfOtherPage ? " /Pg " + Ref(otherPage) : "") + " >>";
        const std::string onPage = " /Pg " + Ref(c.isOfOtherPage ? otherPage : page);
        pdf.Set(element, "<< /Type /StructElem /S /Annot /P " + Ref(root) + onPage + " /K " +
                             (c.isBesideText ? "[1 " + reference + "]" : reference) + " >>");
        // The object is always written, but it becomes part of the structure only when
        // isReferredTwice adds it to the root's kids below.
        pdf.Set(second, "<< /Type /StructElem /S /Figure /P " + Ref(root) + onPage + " /K " + reference + " >>");
        pdf.Set(text, "<< /Type /StructElem /S /P /P " + Ref(root) + " /Pg " + Ref(page) + " /K 0 >>");
        // The array is indexed by MCID: entry 0 is the text's element and entry 1, where there is
        // such text, the annotation's own element.
        std::string pageEntry = "[" + Ref(text) + (c.isBesideText ? " " + Ref(element) : "") + "]";
        if (c.tree == TTree::OwnArray)
            pageEntry = Ref(pdf.Add(pageEntry));
        std::string pairs =
            (c.hasPageKey ? "0 " + pageEntry + " " : "") + (c.hasAnnotationKey ? "1 " + Ref(element) : "");
        std::string tree = "<< /Nums [" + pairs + "] >>";
        if (c.tree == TTree::Kids) {
            const std::string first =
                c.hasPageKey ? Ref(pdf.Add("<< /Limits [0 0] /Nums [0 " + pageEntry + "] >>")) : "";
            // This leaf covers key 1 alone. In the case without a page key the page's new key 2
            // has to go here, so the limits must change with it or the script reports "limits".
            const std::string last = Ref(pdf.Add("<< /Limits [1 1] /Nums [1 " + Ref(element) + "] >>"));
            tree = Ref(pdf.Add("<< /Kids [" + first + " " + last + "] >>"));
        }
        std::string top = (hasText ? Ref(text) + " " : "") + Ref(element);
        if (c.isReferredTwice)
            top += " " + Ref(second);
        pdf.Set(root, "<< /Type /StructTreeRoot /K [" + top + "] /ParentTree " + tree + " /ParentTreeNextKey 2 >>");
        pdf.AddCatalogEntries("/StructTreeRoot " + Ref(root) + " /MarkInfo << /Marked true >>");
        const auto document = Open(files.Write("tagged.pdf", pdf.Build()));
        document->EmbedAnnotations({}, false);
        const std::string saved = files.Path() + "/flat.pdf";
        document->SaveCopy(saved);

        // The script prints the elements, a bar, and then the faults or "none", so one comparison
        // covers both the kids and the parent tree. In the last case "unnamed 0@p0" is expected:
        // the text's MCID 0 had no entry in the tree before, and flattening does not invent one.
        EXPECT_EQ(CommandOutput({"/usr/bin/python3", "-c", std::string(kStructureFaults), saved}),
                  std::string(c.structure) + "\n");
        const std::string pageObject = CommandOutput({"qpdf", "--show-object=" + std::to_string(page), saved});
        EXPECT_NE(pageObject.find(c.pageKey), std::string::npos) << pageObject;
        EXPECT_EQ(CommandOutput({"qpdf", "--check", saved}).find("WARNING"), std::string::npos);
        // The document has two pages; only the first is rendered, so the output is a single
        // picture.
        const CPicture picture =
            CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", saved}));
        // The structure must not come right at the cost of the drawing: red where the appearance
        // has an area, the white of the page where its box is 0 wide.
        EXPECT_LT(ColorDistance(picture.At(50, 50), c.isUndrawn ? 0xFFFFFFFF : 0xFFFF0000), 100);
    }
}

// An annotation removed from its page leaves the structure as one flattened without a drawing does: its element goes
// where it held nothing else, and otherwise keeps the rest of its kids. Its pop-up goes along, removed or flattened,
// and so does the pop-up's element.
TEST_F(DocumentAnnotations, RemovedAnnotationsLeaveNoStructureThatNamesThem)
{
    // MCIDs 0 and 1 are in use in every case, so a flattened drawing becomes 2. Removed, the
    // element disappears unless it also holds MCID 1; flattened, it keeps its place and gains
    // "m2".
    const struct {
        bool isFlattened, isBesideText;
        std::string_view structure;
    } cases[] = {
        {false, false, "P[m0 m1] | none"},
        {false, true, "P[m0] Annot[m1] | none"},
        {true, false, "P[m0 m1] Annot[m2] | none"},
        {true, true, "P[m0] Annot[m1 m2] | none"},
    };
    for (const auto& [isFlattened, isBesideText, structure] : cases) {
        SCOPED_TRACE(testing::Message() << isFlattened << isBesideText);
        CPdfBuilder pdf;
        const int square = pdf.Reserve();
        const int popup = pdf.Reserve();
        const int root = pdf.Reserve();
        const int text = pdf.Reserve();
        const int element = pdf.Reserve();
        const int note = pdf.Reserve();
        const int page =
            pdf.AddPage("/P <</MCID 0>> BDC BT /F1 12 Tf 10 90 Td (Words) Tj ET EMC /P <</MCID 1>> BDC "
                        "BT /F1 9 Tf 10 10 Td (Note) Tj ET EMC",
                        "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                        "/MediaBox [0 0 100 100] /StructParents 0 /Annots [" + Ref(square) + " " + Ref(popup) + "]");
        const std::string red =
            Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f"));
        pdf.Set(square, "<< /Type /Annot /Subtype /Square /Rect [20 20 80 80] /F 4 /StructParent 1 /Popup " +
                            Ref(popup) + " /AP << /N " + red + " >> >>");
        // The pop-up has its own key in the parent tree and its own element, the note below, so
        // removing it has three places to tidy: the page, the tree and the structure.
        pdf.Set(popup,
                "<< /Type /Annot /Subtype /Popup /Rect [60 60 90 90] /Parent " + Ref(square) + " /StructParent 2 >>");
        const std::string reference = "<< /Type /OBJR /Obj " + Ref(square) + " >>";
        pdf.Set(element, "<< /Type /StructElem /S /Annot /P " + Ref(root) + " /Pg " + Ref(page) + " /K " +
                             (isBesideText ? "[1 " + reference + "]" : reference) + " >>");
        pdf.Set(note, "<< /Type /StructElem /S /Annot /P " + Ref(root) + " /Pg " + Ref(page) +
                          " /K << /Type /OBJR /Obj " + Ref(popup) + " >> >>");
        pdf.Set(text, "<< /Type /StructElem /S /P /P " + Ref(root) + " /Pg " + Ref(page) + " /K " +
                          (isBesideText ? "0" : "[0 1]") + " >>");
        // The element that owns MCID 1 changes with the case, and the page's array must agree with
        // the kids written above, or the input itself would be at odds.
        pdf.Set(root, "<< /Type /StructTreeRoot /K [" + Ref(text) + " " + Ref(element) + " " + Ref(note) +
                          "] /ParentTree << /Nums [0 [" + Ref(text) + " " + Ref(isBesideText ? element : text) +
                          "] 1 " + Ref(element) + " 2 " + Ref(note) + "] >> /ParentTreeNextKey 3 >>");
        pdf.AddCatalogEntries("/StructTreeRoot " + Ref(root) + " /MarkInfo << /Marked true >>");
        const auto document = Open(files.Write("tagged.pdf", pdf.Build()));
        // Both ways name only the square; the pop-up has to follow through its link to it.
        if (isFlattened) {
            document->EmbedAnnotations({PDF::ObjectId(square, 0)}, true);
        } else {
            const auto first = PageAt(document, 0);
            first->RemoveAnnotation(*first->AnnotationWithId(PDF::ObjectId(square, 0)), true);
        }
        const std::string saved = files.Path() + "/removed.pdf";
        document->SaveCopy(saved);
        // Anything left behind shows up here: "key 1" or "key 2" for an entry of an annotation
        // that is gone, and "lost" for an element that still refers to one.
        EXPECT_EQ(CommandOutput({"/usr/bin/python3", "-c", std::string(kStructureFaults), saved}),
                  std::string(structure) + "\n");
    }
}
