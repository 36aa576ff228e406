#include "api/application.h"

namespace {

using PDF::AnnotationType;

/// Two pages of 200 by 200 points: the first with a red square filled yellow at (20, 20)-(80, 80) and a note at (120,
/// 120)-(140, 140) over it, a second without annotations.
struct PageAnnotationOperations : CApplication {
    void SetUp() override
    {
        CPdfBuilder pdf;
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
        double x, y, tolerance;
        int found;
    } cases[] = {{50, 50, 0, square}, {130, 130, 0, note}, {100, 100, 0, 0}, {83, 50, 5, square}, {83, 50, 1, 0}};
    for (const auto& [x, y, tolerance, found] : cases) {
        const auto hit = page->AnnotationAtPoint(x, y, tolerance);
        EXPECT_EQ(hit ? hit->Id() : PDF::ObjectId(), PDF::ObjectId(found, 0)) << x << " " << y << " " << tolerance;
    }

    EXPECT_EQ(page->AnnotationWithId(PDF::ObjectId(note, 0))->Type(), AnnotationType::Text);
    EXPECT_EQ(page->AnnotationWithId(page->Id()), nullptr);
    EXPECT_EQ(PageAt(document, 1)->AnnotationWithId(PDF::ObjectId(square, 0)), nullptr);
}

TEST_F(PageAnnotationOperations, KeepANewRectAndARemovalThroughASave)
{
    const auto page = PageAt(document, 0);
    const auto square = page->AnnotationWithId(PDF::ObjectId(this->square, 0));
    page->SetAnnotationRect(*square, 90, 70, 10, 30);
    EXPECT_EQ(page->AnnotationRect(*square), PDF::Rect(10, 30, 90, 70));
    EXPECT_EQ(page->AnnotationToPageTransformation(*square), PDF::Matrix::Identity());
    // The edit of an annotation is all that the page has to write.
    page->Serialize();
    document->PushState();
    EXPECT_EQ(PageAt(Saved("moved.pdf"), 0)->AnnotationWithId(square->Id())->Rect(), PDF::Rect(10, 30, 90, 70));

    // A removal is written and pushed at once.
    page->RemoveAnnotation(*page->AnnotationWithId(PDF::ObjectId(note, 0)));
    EXPECT_THAT(
        [&] {
            page->RemoveAnnotation(*PageAt(document, 1)->AddAnnotation(AnnotationType::Square, {}, {5, 5}));
        },
        FailsWith(PDF::ErrorCode::NotFound));

    const auto saved = Saved();
    const auto annotations = PageAt(saved, 0)->Annotations();
    ASSERT_EQ(annotations.size(), 1u);
    EXPECT_EQ(annotations[0]->Rect(), PDF::Rect(10, 30, 90, 70));
}

// An entry of "Annots" that makes no annotation keeps its place beside those that are added, undone and redone.
TEST_F(PageAnnotationOperations, KeepAnEntryThatIsNoAnnotationInStepWithTheList)
{
    CPdfBuilder pdf;
    const int note = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [120 120 140 140] /F 4 >>");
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
    EXPECT_EQ(other->Annotations().size(), 2u);
    other->AddAnnotation(AnnotationType::Circle, {20, 100}, {80, 160});
    other->Serialize();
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
    steps->Undo();
    EXPECT_EQ(page->Annotations().size(), 1u);
    steps->Redo();
    EXPECT_EQ(page->Annotations().size(), 2u);
    page->Rotate(90);
    page->Serialize();
    steps->PushState();
    EXPECT_THAT(typesAfterSaving(steps), testing::UnorderedElementsAre(AnnotationType::Text, AnnotationType::Square));
}

TEST_F(PageAnnotationOperations, AreCopiedAndPastedBetweenPages)
{
    const auto from = PageAt(document, 0);
    const auto to = PageAt(document, 1);
    const std::vector<std::uint8_t> bytes = from->CopyAnnotation(*from->AnnotationWithId(PDF::ObjectId(square, 0)));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");

    const auto pasted = to->PasteAnnotation(bytes, {150, 100});
    EXPECT_EQ(pasted->Type(), AnnotationType::Square);
    EXPECT_EQ(to->AnnotationRect(*pasted), PDF::Rect(120, 70, 180, 130));
    EXPECT_EQ(pasted->Color(), PDF::Rgb(255, 0, 0));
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
    struct THeard {
        std::string event;
        PDF::ObjectId id;
        std::optional<PDF::Rgb> color;
        bool operator==(const THeard&) const = default;
    };
    std::vector<THeard> heard;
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

    const auto editor = PageAt(document, 0);
    const auto added = editor->AddAnnotation(AnnotationType::Circle, {100, 20}, {150, 60});
    editor->Serialize();
    document->PushState();
    const PDF::ObjectId id = added->Id();
    ASSERT_TRUE(id.IsValid());
    // The new appearance may be told as a change of its own.
    auto inserted = taken();
    ASSERT_FALSE(inserted.empty());
    EXPECT_EQ(inserted.front(), (THeard{"inserted", id, std::nullopt}));

    const PDF::Rgb blue(0, 0, 255);
    added->SetColor(blue);
    editor->Serialize();
    document->PushState();
    EXPECT_THAT(taken(), testing::ElementsAre(THeard{"changed", id, blue}));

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
    const PDF::Matrix toPixels = page->MakeTransformMappingContentToRect(0, 0, 200, 200);
    CPicture picture(200, 200, 0xFF00FF00);
    const auto bitmap = std::make_shared<PDF::Bitmap>(200, 200, picture.Bitmap().pixels);
    const auto square = page->AnnotationWithId(PDF::ObjectId(this->square, 0));
    page->LoadAnnotationContent(*square, toPixels, PDF::Annotation::AppearanceMode::Normal, bitmap, true);
    EXPECT_EQ(picture.At(21, 150), 0xFFFF0000u);  // On the border, 20 points in from the left and the bottom.
    EXPECT_EQ(picture.At(50, 150), 0xFFFFFF00u);
    EXPECT_EQ(picture.At(5, 5), 0u);

    const auto ink = std::dynamic_pointer_cast<PDF::InkAnnotation>(page->AddAnnotation(AnnotationType::Ink, {}, {}));
    ink->SetColor(PDF::Rgb(0, 0, 255));
    ink->SetBorderWidth(6);
    ink->MoveTo({100, 100});
    for (double x = 100; x <= 180; x += 10)
        ink->AddPoint({x, 100});
    CPicture stroke(200, 200, 0xFF00FF00);
    page->LoadAnnotationContent(*ink, toPixels, PDF::Annotation::AppearanceMode::Normal,
                                std::make_shared<PDF::Bitmap>(200, 200, stroke.Bitmap().pixels), true);
    EXPECT_EQ(stroke.Count(0xFF00FF00), 0);
    EXPECT_GT(stroke.AlphaSum(), 100);
    const PDF::Rect box = page->AnnotationRect(*ink);
    EXPECT_TRUE(box.Contains({140, 100}))
        << box.Left() << " " << box.Bottom() << " " << box.Right() << " " << box.Top();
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
        document = Open(files.Path() + "/in.pdf");
        PageAt(document, 0)->AddAnnotation(type, {10, 10}, {90, 30});
        const auto page = saveAndReopenFirstPage();
        ASSERT_EQ(page->Annotations().size(), 3u);
        EXPECT_EQ(page->Annotations()[2]->Type(), type);
    }

    document = Open(files.Path() + "/in.pdf");
    {
        const auto page = PageAt(document, 0);
        page->SetAnnotationRect(*page->AnnotationWithId(PDF::ObjectId(square, 0)), 90, 70, 10, 30);
    }
    EXPECT_EQ(saveAndReopenFirstPage()->AnnotationWithId(PDF::ObjectId(square, 0))->Rect(), PDF::Rect(10, 30, 90, 70));
}
