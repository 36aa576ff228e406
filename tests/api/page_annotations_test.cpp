/*
 * Checks what a page does with its annotations: finding, moving, adding, removing, copying,
 * pasting and drawing them, and telling others about it. The page objects are edited first,
 * Serialize then writes their changes into the document, and PushState makes an undo step of them.
 * Results are read back from a saved copy, often with qpdf as a second reader that shows the
 * stored entries. Two fixtures supply the files: one with a square and a note, and one with notes,
 * replies and pop-ups that refer to each other, where a removal must not leave a reference to
 * something that is gone.
 */
#include "api/application.h"

#include <regex>

namespace {

using PDF::AnnotationType;

/// Two pages of 200 by 200 points: the first with a red square filled yellow at (20, 20)-(80, 80) and a note at (120,
/// 120)-(140, 140) over it, a second without annotations.
struct PageAnnotationOperations : CApplication {
    void SetUp() override
    {
        CPdfBuilder pdf;
        // The builder returns object numbers. They are kept because the tests look annotations up
        // by id, as ObjectId(square, 0).
        square = pdf.Add(
            "<< /Type /Annot /Subtype /Square /Rect [20 20 80 80] /C [1 0 0] /IC [1 1 0] /F 4 /BS << /W 4 >> >>");
        note = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [120 120 140 140] /F 4 >>");
        pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + Ref(square) + " " + Ref(note) + "]");
        pdf.AddPage("", "", "/MediaBox [0 0 200 200]");
        document = Open(files.Write("in.pdf", pdf.Build()));
    }

    std::vector<AnnotationType> TypesOn(const std::shared_ptr<PDF::Document>& of, int page) const
    {
        std::vector<AnnotationType> types;
        for (const auto& annotation : PageAt(of, page)->Annotations())
            types.push_back(annotation->Type());
        return types;
    }

    std::shared_ptr<PDF::Document> Saved(const std::string& name = "saved.pdf")
    {
        // A test that saves twice should pass different names, so that the second copy is not
        // written over a file that is still open.
        const std::string path = files.Path() + "/" + name;
        document->SaveCopy(path);
        EXPECT_EQ(QpdfComplaints(path), "");
        return Open(path);
    }

    int square = 0;
    int note = 0;
    std::shared_ptr<PDF::Document> document;
};

TEST_F(PageAnnotationOperations, AreFoundByPointAndById)
{
    const auto page = PageAt(document, 0);
    const struct {
        // A `found` of 0 means no hit, as ObjectId(0, 0) equals the default id. The point at x =
        // 83 lies 3 points outside the square's edge at 80: within a tolerance of 5, beyond one of
        // 1.
        double x, y, tolerance;
        int found;
    } cases[] = {{50, 50, 0, square}, {130, 130, 0, note}, {100, 100, 0, 0}, {83, 50, 5, square}, {83, 50, 1, 0}};
    for (const auto& [x, y, tolerance, found] : cases) {
        const auto hit = page->AnnotationAtPoint(x, y, tolerance);
        EXPECT_EQ(hit ? hit->Id() : PDF::ObjectId(), PDF::ObjectId(found, 0)) << x << " " << y << " " << tolerance;
    }

    EXPECT_EQ(page->AnnotationWithId(PDF::ObjectId(note, 0))->Type(), AnnotationType::Text);
    // The page's own id exists in the document but is no annotation, and the square is not on the
    // second page. Both give null, not an error.
    EXPECT_EQ(page->AnnotationWithId(page->Id()), nullptr);
    EXPECT_EQ(PageAt(document, 1)->AnnotationWithId(PDF::ObjectId(square, 0)), nullptr);
}

TEST_F(PageAnnotationOperations, KeepANewRectAndARemovalThroughASave)
{
    const auto page = PageAt(document, 0);
    // Hides the member of the same name, which holds the object number; hence `this->square`.
    const auto square = page->AnnotationWithId(PDF::ObjectId(this->square, 0));
    // The corners come in reverse order and are sorted: 90, 70, 10, 30 is stored as left 10,
    // bottom 30, right 90, top 70.
    page->SetAnnotationRect(*square, 90, 70, 10, 30);
    EXPECT_EQ(page->AnnotationRect(*square), PDF::Rect(10, 30, 90, 70));
    EXPECT_EQ(page->AnnotationToPageTransformation(*square), PDF::Matrix::Identity());
    // The edit of an annotation is all that the page has to write.
    page->Serialize();
    document->PushState();
    EXPECT_EQ(PageAt(Saved("moved.pdf"), 0)->AnnotationWithId(square->Id())->Rect(), PDF::Rect(10, 30, 90, 70));

    // A removal is written and pushed at once.
    page->RemoveAnnotation(*page->AnnotationWithId(PDF::ObjectId(note, 0)));
    // The annotation is real but belongs to the second page, so the first must refuse to remove
    // it.
    EXPECT_THAT(
        [&] {
            page->RemoveAnnotation(*PageAt(document, 1)->AddAnnotation(AnnotationType::Square, {}, {5, 5}));
        },
        FailsWith(PDF::ErrorCode::NotFound));

    const auto saved = Saved();
    const auto annotations = PageAt(saved, 0)->Annotations();
    // The moved square alone is left, so the removal reached the file without a Serialize or
    // PushState after it.
    ASSERT_EQ(annotations.size(), 1u);
    EXPECT_EQ(annotations[0]->Rect(), PDF::Rect(10, 30, 90, 70));
}

// An entry of "Annots" that makes no annotation keeps its place beside those that are added, undone and redone.
TEST_F(PageAnnotationOperations, KeepAnEntryThatIsNoAnnotationInStepWithTheList)
{
    CPdfBuilder pdf;
    const int note = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [120 120 140 140] /F 4 >>");
    // Object 999 does not exist in the file, so the first entry yields no annotation while it
    // still takes up a place in the array. The index of an annotation in the list and in the array
    // thus differ by one.
    pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [999 0 R " + Ref(note) + "]");
    const std::string path = files.Write("dangling.pdf", pdf.Build());
    const auto typesAfterSaving = [&](const std::shared_ptr<PDF::Document>& of) {
        const std::string saved = files.Path() + "/dangling-saved.pdf";
        of->SaveCopy(saved);
        return TypesOn(Open(saved), 0);
    };

    // Two page objects: what one adds, the other sees, and both go on writing.
    const auto twice = Open(path);
    const auto one = PDF::Page::Open(twice, twice->GetPageId(0));
    const auto other = PDF::Page::Open(twice, twice->GetPageId(0));
    one->AddAnnotation(AnnotationType::Square, {20, 20}, {80, 80});
    one->Serialize();
    // The note and the new square; the dangling entry is not counted.
    EXPECT_EQ(other->Annotations().size(), 2u);
    other->AddAnnotation(AnnotationType::Circle, {20, 100}, {80, 160});
    other->Serialize();
    // Writes the first object again after the second has added its circle. An outdated list
    // written here would lose the circle.
    one->Serialize();
    EXPECT_EQ(one->Annotations().size(), 3u);
    EXPECT_THAT(typesAfterSaving(twice),
                testing::UnorderedElementsAre(AnnotationType::Text, AnnotationType::Square, AnnotationType::Circle));

    // Undone and redone, the new annotation is on the page again, and a later edit of the page keeps it.
    const auto steps = Open(path);
    const auto page = PageAt(steps, 0);
    page->AddAnnotation(AnnotationType::Square, {20, 20}, {80, 80});
    page->Serialize();
    steps->PushState();
    // Takes the square back from a page object that is still held, whose list must follow the
    // document.
    steps->Undo();
    EXPECT_EQ(page->Annotations().size(), 1u);
    steps->Redo();
    EXPECT_EQ(page->Annotations().size(), 2u);
    // Changes the page itself, so that writing it again must not bring back the array from before
    // the redo.
    page->Rotate(90);
    page->Serialize();
    steps->PushState();
    EXPECT_THAT(typesAfterSaving(steps), testing::UnorderedElementsAre(AnnotationType::Text, AnnotationType::Square));
}

TEST_F(PageAnnotationOperations, AreCopiedAndPastedBetweenPages)
{
    const auto from = PageAt(document, 0);
    const auto to = PageAt(document, 1);
    // The copy is a small PDF of its own, so it can be pasted into another page or another
    // document.
    const std::vector<std::uint8_t> bytes = from->CopyAnnotation(*from->AnnotationWithId(PDF::ObjectId(square, 0)));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");

    const auto pasted = to->PasteAnnotation(bytes, {150, 100});
    EXPECT_EQ(pasted->Type(), AnnotationType::Square);
    // The point is the centre of the pasted annotation: the square is 60 by 60, so (150, 100)
    // gives 120 to 180 across and 70 to 130 up.
    EXPECT_EQ(to->AnnotationRect(*pasted), PDF::Rect(120, 70, 180, 130));
    EXPECT_EQ(pasted->Color(), PDF::Rgb(255, 0, 0));
    // A header with nothing behind it, which must be refused with an error and add nothing to the
    // page; the saved list below has one square only.
    const std::uint8_t other[] = {'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n'};
    EXPECT_THROW(to->PasteAnnotation(other, {0, 0}), PDF::Error);
    to->Serialize();
    document->PushState();

    const auto saved = Saved();
    EXPECT_EQ(TypesOn(saved, 0), (std::vector{AnnotationType::Square, AnnotationType::Text}));
    EXPECT_EQ(TypesOn(saved, 1), std::vector{AnnotationType::Square});
}

TEST_F(PageAnnotationOperations, RaiseTheirEventsWithTheAnnotationThatChanged)
{
    const auto watched = PageAt(document, 0);
    // The colour is noted when the event comes, so a later edit of the annotation cannot change
    // what was recorded.
    struct THeard {
        std::string event;
        PDF::ObjectId id;
        std::optional<PDF::Rgb> color;
        bool operator==(const THeard&) const = default;
    };
    std::vector<THeard> heard;
    // The event's name is copied into the handler, which outlives this call, while the list is
    // shared with the test.
    const auto record = [&](std::string event) {
        return [this, &heard, event](PDF::Page&, PDF::AnnotationEventArgs& args) {
            // The square, stored without an appearance, is given one at the first write.
            if (args.Annotation->Id() != PDF::ObjectId(square, 0))
                heard.push_back({event, args.Annotation->Id(), args.Annotation->Color()});
        };
    };
    const auto taken = [&] { return std::exchange(heard, {}); };
    watched->AnnotationInserted.Connect(record("inserted"));
    watched->AnnotationChanged.Connect(record("changed"));
    watched->AnnotationRemoved.Connect(record("removed"));
    watched->EnableNotifications();

    // The edits go through this page and are heard through the watched one, so the events follow
    // the document and not only the calls on one object.
    const auto editor = PageAt(document, 0);
    const auto added = editor->AddAnnotation(AnnotationType::Circle, {100, 20}, {150, 60});
    editor->Serialize();
    document->PushState();
    const PDF::ObjectId id = added->Id();
    ASSERT_TRUE(id.IsValid());
    // The new appearance may be told as a change of its own.
    auto inserted = taken();
    ASSERT_FALSE(inserted.empty());
    // Only the first entry is compared, which has to be the insertion. A new circle has no colour
    // yet.
    EXPECT_EQ(inserted.front(), (THeard{"inserted", id, std::nullopt}));

    const PDF::Rgb blue(0, 0, 255);
    added->SetColor(blue);
    editor->Serialize();
    document->PushState();
    // Setting the colour and writing it gives exactly one event, which already shows the new
    // colour.
    EXPECT_THAT(taken(), testing::ElementsAre(THeard{"changed", id, blue}));

    // A removal is told without a Serialize. The second is done by the watched page itself and is
    // heard as well.
    editor->RemoveAnnotation(*added);
    watched->RemoveAnnotation(*watched->AnnotationWithId(PDF::ObjectId(note, 0)), false);
    EXPECT_THAT(taken(),
                testing::ElementsAre(THeard{"removed", id, blue}, THeard{"removed", PDF::ObjectId(note, 0), {}}));

    watched->DisableNotifications();
    editor->RemoveAnnotation(*editor->AnnotationWithId(PDF::ObjectId(square, 0)));
    PageAt(document, 0)->AddAnnotation(AnnotationType::Circle, {0, 0}, {10, 10});
    EXPECT_EQ(taken(), std::vector<THeard>());
}

TEST_F(PageAnnotationOperations, DrawOneAppearanceAloneOrTheStrokeBeingDrawn)
{
    const auto page = PageAt(document, 0);
    // The page of 200 points fills 200 pixels, so one point is one pixel, but the rows count from
    // the top: row 150 lies at the height 50.
    const PDF::Matrix toPixels = page->MakeTransformMappingContentToRect(0, 0, 200, 200);
    // Filled with green so that leftovers show up.
    CPicture picture(200, 200, 0xFF00FF00);
    const auto bitmap = std::make_shared<PDF::Bitmap>(200, 200, picture.Bitmap().pixels);
    const auto square = page->AnnotationWithId(PDF::ObjectId(this->square, 0));
    page->LoadAnnotationContent(*square, toPixels, PDF::Annotation::AppearanceMode::Normal, bitmap, true);
    EXPECT_EQ(picture.At(21, 150), 0xFFFF0000u);  // On the border, 20 points in from the left and the bottom.
    // The inside of the square, in its fill colour. The corner pixel that follows was green and
    // must now be fully transparent, which shows that the bitmap is cleared before the drawing.
    EXPECT_EQ(picture.At(50, 150), 0xFFFFFF00u);
    EXPECT_EQ(picture.At(5, 5), 0u);

    // Added with an empty rectangle; the size must come from the points.
    const auto ink = std::dynamic_pointer_cast<PDF::InkAnnotation>(page->AddAnnotation(AnnotationType::Ink, {}, {}));
    ink->SetColor(PDF::Rgb(0, 0, 255));
    ink->SetBorderWidth(6);
    // The stroke is begun and given points, but neither finished nor written to the page, and it
    // must be drawable in that state.
    ink->MoveTo({100, 100});
    for (double x = 100; x <= 180; x += 10)
        ink->AddPoint({x, 100});
    CPicture stroke(200, 200, 0xFF00FF00);
    page->LoadAnnotationContent(*ink, toPixels, PDF::Annotation::AppearanceMode::Normal,
                                std::make_shared<PDF::Bitmap>(200, 200, stroke.Bitmap().pixels), true);
    EXPECT_EQ(stroke.Count(0xFF00FF00), 0);
    // Not a count of blue pixels, only a sign that something was drawn. No green is left, so the
    // rest was cleared.
    EXPECT_GT(stroke.AlphaSum(), 100);
    // The rectangle has grown to cover the stroke, since it holds a point halfway along it.
    const PDF::Rect box = page->AnnotationRect(*ink);
    EXPECT_TRUE(box.Contains({140, 100}))
        << box.Left() << " " << box.Bottom() << " " << box.Right() << " " << box.Top();
}

/// The object as qpdf reads it from the file.
std::string ShownByQpdf(const std::string& path, PDF::ObjectId id)
{
    // Only the object number is passed on, so the id must be of generation 0.
    return CommandOutput(std::vector<std::string>{"qpdf", "--show-object=" + std::to_string(id.Object()), path});
}

// Kinds that the engine does not model, each with an entry that only a reader of its kind knows. A squiggly underline
// is modelled, but no appearance can be drawn for it.
const struct {
    // `own` begins with its key and a space. The test cuts it at the first space to get the key,
    // so a new row must keep that form.
    std::string_view subtype, own;
} kUnmodelled[] = {
    {"Movie", "/Movie << /F (clip.mov) >>"},
    {"Screen", "/MK << /R 90 >>"},
    {"3D", "/3DV /F"},
    {"RichMedia", "/RichMediaSettings << /Type /RichMediaSettings >>"},
    {"Watermark", "/FixedPrint << /H 0.5 >>"},
    {"Projection", "/ExData << /Type /ExData /Subtype /3DM >>"},
    {"PrinterMark", "/MN /ColorBar"},
    {"TrapNet", "/LastModified (D:20200101000000Z)"},
    {"Somebody'sOwn", "/Own 7"},
    {"Squiggly", "/QuadPoints [20 40 40 40 20 20 40 20]"},
};

// None of them keeps the others on its page from the file, edited where it was read or pasted into another document;
// each is written as it was stored with what changed.
TEST_F(PageAnnotationOperations, KindsThatAreNotModelledAreWrittenWithTheirEntriesBesideTheOthers)
{
    CPdfBuilder pdf;
    // One appearance stream is shared by all the annotations of the page, which are told apart by
    // their own entries.
    const std::string look =
        Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 0 0 20 20 re f"));
    std::string annots;
    for (const auto& [subtype, own] : kUnmodelled)
        annots += Ref(pdf.Add("<< /Type /Annot /Subtype /" + std::string(subtype) +
                              " /Rect [20 20 40 40] /F 4 /AP << /N " + look + " >> " + std::string(own) + " >>")) +
                  " ";
    pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + annots + "]");
    const auto source = Open(files.Write("kinds.pdf", pdf.Build()));
    const auto page = PageAt(source, 0);
    const auto pastedOnto = PageAt(document, 1);
    const auto kinds = page->Annotations();
    // Each of the stored entries must give an annotation, also those of unknown kinds; the checks
    // below rely on the same order.
    ASSERT_EQ(kinds.size(), std::size(kUnmodelled));
    std::vector<std::shared_ptr<PDF::Annotation>> pasted;
    for (const auto& annotation : kinds) {
        pasted.push_back(pastedOnto->PasteAnnotation(page->CopyAnnotation(*annotation), {100, 100}));
        // The same edit is made to the annotation where it was read and to its pasted twin in the
        // other document.
        for (const auto& edited : {annotation, pasted.back()}) {
            // The file has the flag Print, 4. With Hidden, 2, the sum is 6, which is looked for
            // below as "/F 6".
            edited->SetFlags(PDF::AnnotationFlags::Print | PDF::AnnotationFlags::Hidden);
            // Green at 128 of 255 is about 0.502, so the check looks only for the beginning, "/C [
            // 0 0.50", and does not depend on the number of digits.
            edited->SetColor(PDF::Rgb(0, 128, 0));
        }
    }
    // An existing squiggly underline may be kept and edited, but a new one would need an
    // appearance that cannot be made.
    EXPECT_THAT(
        [&] {
            page->AddAnnotation(AnnotationType::Squiggly, {0, 0}, {10, 10});
        },
        FailsWith(PDF::ErrorCode::NotImplemented));
    // A square on each page shows that an ordinary annotation is still written beside the unusual
    // ones.
    const auto squareBeside = page->AddAnnotation(AnnotationType::Square, {100, 100}, {150, 150});
    const auto squareAmongPasted = pastedOnto->AddAnnotation(AnnotationType::Square, {10, 10}, {50, 50});
    page->Serialize();
    pastedOnto->Serialize();

    const std::string edited = files.Path() + "/kinds-edited.pdf";
    const std::string pastedInto = files.Path() + "/kinds-pasted.pdf";
    source->SaveCopy(edited);
    document->SaveCopy(pastedInto);
    // Pairs each file with its own square and its own list, as pasting gives the annotations ids
    // in the other document.
    for (const auto& [path, square, written] :
         {std::tuple{edited, squareBeside, kinds}, std::tuple{pastedInto, squareAmongPasted, pasted}}) {
        EXPECT_EQ(QpdfComplaints(path), "");
        EXPECT_THAT(ShownByQpdf(path, square->Id()), testing::HasSubstr("/Subtype /Square")) << path;
        for (size_t i = 0; i < written.size(); ++i) {
            const std::string shown = ShownByQpdf(path, written[i]->Id());
            // For the Screen row this gives "/MK". Only the key is searched for, because its value
            // may be laid out differently by qpdf.
            const std::string own(kUnmodelled[i].own.substr(0, kUnmodelled[i].own.find(' ')));
            for (const std::string& entry : {"/Subtype /" + std::string(kUnmodelled[i].subtype), own + " ",
                                             std::string("/F 6"), std::string("/C [ 0 0.50"), std::string("/AP <<")})
                EXPECT_THAT(shown, testing::HasSubstr(entry)) << path;
        }
        const auto saved = Open(path);
        // The edited page is the first of its file, the pasted one the second of the other. Each
        // has the ten kinds and one square.
        EXPECT_EQ(PageAt(saved, path == edited ? 0 : 1)->Annotations().size(), written.size() + 1) << path;
    }
}

/// A page with a note, its pop-up, a reply to it and a member of its group, the reply with a pop-up of its own, and
/// a highlight with a pop-up beside them.
struct AThread : CApplication {
    void SetUp() override
    {
        CPdfBuilder pdf;
        // They refer to each other, so their numbers are known before they are added: the builder numbers from 3.
        const auto at = [](int k) { return Ref(3 + k); };
        note = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [20 20 40 40] /Popup " + at(1) + " /T (Ann) >>");
        notePopup = pdf.Add("<< /Type /Annot /Subtype /Popup /Rect [50 20 150 80] /Parent " + at(0) + " >>");
        reply = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [20 50 40 70] /IRT " + at(0) + " /RT /R /Popup " + at(3) +
                        " >>");
        replyPopup = pdf.Add("<< /Type /Annot /Subtype /Popup /Rect [50 50 150 110] /Parent " + at(2) + " >>");
        member = pdf.Add("<< /Type /Annot /Subtype /Square /Rect [20 80 40 100] /IRT " + at(0) + " /RT /Group >>");
        highlight = pdf.Add("<< /Type /Annot /Subtype /Highlight /Rect [100 150 180 170] /Popup " + at(6) +
                            " /QuadPoints [100 170 180 170 100 150 180 150] >>");
        highlightPopup = pdf.Add("<< /Type /Annot /Subtype /Popup /Rect [100 100 180 140] /Parent " + at(5) + " >>");
        // In the order of the numbers that `at` assumes. The assertion stops the set-up if the
        // builder ever numbers otherwise, since the references would then name the wrong objects.
        const std::vector numbers{note, notePopup, reply, replyPopup, member, highlight, highlightPopup};
        std::string annots;
        for (int k = 0; k < int(numbers.size()); ++k) {
            ASSERT_EQ(numbers[size_t(k)], 3 + k);
            annots += at(k) + " ";
        }
        pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + annots + "]");
        pdf.AddPage("", "", "/MediaBox [0 0 200 200]");
        document = Open(files.Write("thread.pdf", pdf.Build()));
    }

    static std::vector<int> NumbersOn(const std::shared_ptr<PDF::Page>& page)
    {
        std::vector<int> numbers;
        for (const auto& annotation : page->Annotations())
            numbers.push_back(int(annotation->Id().Object()));
        return numbers;
    }

    /// Every reference that an annotation of the page holds to another annotation ("Popup", "Parent", "IRT") must
    /// name one that the page lists.
    void ExpectNoReferenceLeavesTheList(const std::string& path, size_t page)
    {
        // Reads the list through the library but the references through qpdf, so a reference that
        // the library would pass over is still found.
        const auto saved = Open(path);
        const std::vector<int> listed = NumbersOn(PageAt(saved, int(page)));
        for (const int number : listed) {
            const std::string shown = ShownByQpdf(path, PDF::ObjectId(number, 0));
            // Matches text such as "/Popup 4 0 R" and takes the object number, here 4, as the
            // second group. The link to the page, "/P", is not matched.
            const std::regex reference("/(Popup|Parent|IRT) ([0-9]+) [0-9]+ R");
            for (auto found = std::sregex_iterator(shown.begin(), shown.end(), reference);
                 found != std::sregex_iterator(); ++found)
                EXPECT_THAT(listed, testing::Contains(std::stoi((*found)[2]))) << number << " " << shown;
        }
    }

    // Object numbers from SetUp, 3 to 9 in this order.
    int note = 0, notePopup = 0, reply = 0, replyPopup = 0, member = 0, highlight = 0, highlightPopup = 0;
    std::shared_ptr<PDF::Document> document;
};

TEST_F(AThread, GoesWithTheAnnotationThatItAnswersAndComesBackWithAnUndo)
{
    const auto page = PageAt(document, 0);
    const std::vector<int> all = NumbersOn(page);
    page->RemoveAnnotation(*page->AnnotationWithId(PDF::ObjectId(note, 0)));
    // The note takes five of the seven with it: its pop-up, the reply, the reply's pop-up and the
    // member of the group. The reply's pop-up goes only because the reply does.
    EXPECT_EQ(NumbersOn(page), std::vector({highlight, highlightPopup}));
    const std::string removed = files.Path() + "/removed.pdf";
    document->SaveCopy(removed);
    EXPECT_EQ(QpdfComplaints(removed), "");
    ExpectNoReferenceLeavesTheList(removed, 0);

    document->Undo();
    // One undo brings back the whole thread in its former order, and the note names its pop-up
    // again. The removal is thus a single step.
    EXPECT_EQ(NumbersOn(page), all);
    EXPECT_EQ(std::dynamic_pointer_cast<PDF::MarkupAnnotation>(page->AnnotationWithId(PDF::ObjectId(note, 0)))->Popup(),
              PDF::ObjectId(notePopup, 0));
    document->Redo();
    EXPECT_EQ(NumbersOn(page), std::vector({highlight, highlightPopup}));
}

TEST_F(AThread, APopUpGoesWithItsParentAndLeavesNoParentNamingIt)
{
    const auto page = PageAt(document, 0);
    page->RemoveAnnotation(*page->AnnotationWithId(PDF::ObjectId(highlight, 0)));
    // Here the pop-up goes alone. The reply stays on the page but must lose its "Popup" entry, or
    // the saved file would refer to a missing object.
    page->RemoveAnnotation(*page->AnnotationWithId(PDF::ObjectId(replyPopup, 0)));
    EXPECT_EQ(NumbersOn(page), std::vector({note, notePopup, reply, member}));
    const std::string removed = files.Path() + "/removed.pdf";
    document->SaveCopy(removed);
    ExpectNoReferenceLeavesTheList(removed, 0);
    // Takes back only the second removal, which must restore the reply's link as well as the
    // pop-up.
    document->Undo();
    EXPECT_EQ(
        std::dynamic_pointer_cast<PDF::MarkupAnnotation>(page->AnnotationWithId(PDF::ObjectId(reply, 0)))->Popup(),
        PDF::ObjectId(replyPopup, 0));
}

TEST_F(AThread, APastedNoteNamesNoPopUpOrAnnotationThatItsPageDoesNotList)
{
    const auto from = PageAt(document, 0);
    const auto to = PageAt(document, 1);
    // Each is copied alone, though it refers to others: the note to its pop-up, the reply to the
    // note and to a pop-up that is not pasted, the pop-up to its parent. No pasted reference may
    // point outside the three on the second page.
    for (const int number : {note, reply, notePopup})
        to->PasteAnnotation(from->CopyAnnotation(*from->AnnotationWithId(PDF::ObjectId(number, 0))), {100, 100});
    to->Serialize();
    const std::string pasted = files.Path() + "/pasted.pdf";
    document->SaveCopy(pasted);
    EXPECT_EQ(QpdfComplaints(pasted), "");
    EXPECT_EQ(PageAt(Open(pasted), 1)->Annotations().size(), 3u);
    ExpectNoReferenceLeavesTheList(pasted, 1);
}

}  // namespace

// What is done through a page object reaches the save after the caller has let the object go.
TEST_F(PageAnnotationOperations, KeepWhatAReleasedPageObjectMade)
{
    const std::string out = files.Path() + "/released.pdf";
    const auto saveAndReopenFirstPage = [&] {
        document->Save(out);
        EXPECT_EQ(QpdfComplaints(out), "");
        return PageAt(Open(out), 0);
    };
    for (const auto type : {AnnotationType::Link, AnnotationType::Square, AnnotationType::Text,
                            AnnotationType::FreeText, AnnotationType::Ink}) {
        SCOPED_TRACE(int(type));
        // Starts each round from the file that SetUp wrote. The saves go to another path, so it
        // still has just two annotations.
        document = Open(files.Path() + "/in.pdf");
        // The page object is dropped at the end of this statement, without a Serialize or
        // PushState, and the new annotation must still be saved.
        PageAt(document, 0)->AddAnnotation(type, {10, 10}, {90, 30});
        const auto page = saveAndReopenFirstPage();
        ASSERT_EQ(page->Annotations().size(), 3u);
        // The third place, as a new annotation goes behind the two that were there.
        EXPECT_EQ(page->Annotations()[2]->Type(), type);
    }

    document = Open(files.Path() + "/in.pdf");
    {
        // The inner block lets go of the page before the save, as above but for a changed
        // rectangle.
        const auto page = PageAt(document, 0);
        page->SetAnnotationRect(*page->AnnotationWithId(PDF::ObjectId(square, 0)), 90, 70, 10, 30);
    }
    EXPECT_EQ(saveAndReopenFirstPage()->AnnotationWithId(PDF::ObjectId(square, 0))->Rect(), PDF::Rect(10, 30, 90, 70));
}
