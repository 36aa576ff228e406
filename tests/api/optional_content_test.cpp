/*
 * Checks that drawing and text extraction follow the visibility of a document's layers, and that
 * the layer items announce changes, take part in undo and fail in an orderly way once their
 * document is gone. Most tests start from OpenColumns, whose black columns have known widths, so
 * that a count of black pixels tells which layers were drawn. Listen connects a throwing handler
 * to each item and gathers the notices in `heard`, which TakeHeard empties between checks.
 * Toggling and resetting change only the view, while edits of an item become undo steps of the
 * document.
 */
#include "application.h"

#include <algorithm>
#include <span>

using namespace PDF;
using testing::ElementsAre;
using Item = OptionalContent::Item;

namespace {

// Opaque black with the alpha in the highest byte; whole pixels are compared with it, so a blended
// edge does not count.
constexpr uint32_t kBlack = 0xFF000000;

struct Layers : CApplication {
    /// Two columns, 10 and 20 points wide, in the layers "Left" (object 3) and "Right" (4), of which Right is off.
    std::shared_ptr<Document> OpenColumns(const std::string& order = "/Order [3 0 R [(Label) 4 0 R 3 0 R]]",
                                          const std::string& off = "4 0 R", const std::string& name = "columns.pdf")
    {
        // The groups are added first because their numbers, 3 and 4, are written into the page and
        // the catalog. In the default order Left stands twice, at the top and under a label beside
        // Right, so one group has two items.
        CPdfBuilder pdf;
        pdf.Add("<< /Type /OCG /Name (Left) >>");
        pdf.Add("<< /Type /OCG /Name (Right) >>");
        // Drawn at one pixel a point and 100 points high, Left covers 1000 pixels and Right 2000.
        pdf.AddPage("/OC /L BDC 0 0 10 100 re f EMC /OC /R BDC 80 0 20 100 re f EMC",
                    "/Properties << /L 3 0 R /R 4 0 R >>");
        pdf.AddCatalogEntries("/OCProperties << /OCGs [3 0 R 4 0 R] /D << /OFF [" + off + "] " + order + " >> >>");
        return Open(files.Write(name, pdf.Build()));
    }

    /// Every handler throws, which must keep no other from being called.
    void Listen(const Item& parent)
    {
        // Goes down the tree, so a group that stands in two places gets a handler on each of its
        // items.
        for (const auto& item : parent) {
            item->PropertyChanged.Connect([this](Item& sender, PropertyChangedEventArgs& args) {
                // The name is read when the notice comes, so the entry shows whether the new or
                // the old name was in force by then.
                heard.push_back(ToUtf8(sender.Name()) + "." + args.PropertyName);
                throw std::runtime_error("from a handler");
            });
            Listen(*item);
        }
    }

    std::vector<std::string> TakeHeard() { return std::exchange(heard, {}); }

    std::vector<std::string> heard;
};

CPicture DrawAsync(const Page& page)
{
    CPicture picture(100, 100);
    // The bitmap draws into the memory of the picture, so the picture must not be returned before
    // Get has waited for the drawing to end.
    page.LoadBitmapAsync(page.MakeTransformMappingContentToRect(0, 0, 100, 100),
                         std::make_shared<Bitmap>(100, 100, picture.Bitmap().pixels), LoadContentFlags::DrawContent)
        .Get();
    return picture;
}

}  // namespace

TEST_F(Layers, BothWaysOfDrawingLeaveOutWhatIsHidden)
{
    const auto document = OpenColumns();
    const auto layers = document->OptionalContent();
    const auto page = PageAt(document, 0);
    int notices = 0;
    page->EnableNotifications();
    page->OptionalContentVisibilityChanged.Connect([&](Page&, EventArgs&) { ++notices; });
    // Draws at once and in the background; both pictures must be the same, pixel for pixel.
    const auto expectBlack = [&](int pixels) {
        EXPECT_EQ(Draw(*page).Count(kBlack), pixels);
        EXPECT_EQ(DrawAsync(*page), Draw(*page));
    };
    expectBlack(1000);
    EXPECT_THAT(layers->GetHiddenGroups(), ElementsAre(ObjectId(4, 0)));

    // The second item at the top is the label, and its first child is Right.
    const auto right = *layers->Items()->begin()[1]->begin();
    layers->Toggle(right);
    EXPECT_TRUE(right->IsTurnedOn());
    expectBlack(3000);
    layers->Reset();
    expectBlack(1000);
    // One notice for the toggle and one for the reset. Neither counts as a modification of the
    // document.
    EXPECT_EQ(notices, 2);
    EXPECT_FALSE(document->IsModified());
}

TEST_F(Layers, EachDrawingLeavesOutWhatIsHiddenWhenItStarts)
{
    // Both on, in a radio group: turning one on turns the other off. Right holds a column of the page, a form and
    // content that a membership dictionary names, with a word.
    CPdfBuilder pdf;
    pdf.Add("<< /Type /OCG /Name (Left) >>");
    pdf.Add("<< /Type /OCG /Name (Right) >>");
    // The form names its group itself, outside any marked content. Black adds up to 5000: 1000 for
    // Left, 2000 for Right's column, 1000 for the form and 1000 for the part under the membership
    // dictionary. The word is red and adds nothing.
    const int form = pdf.AddStream("/Subtype /Form /BBox [0 0 100 100] /OC 4 0 R", "40 0 10 100 re f");
    pdf.AddPage("/OC /L BDC 0 0 10 100 re f EMC /OC /R BDC 80 0 20 100 re f EMC /Fm Do /OC /M BDC 60 0 10 100 re f "
                "q 1 0 0 rg BT /F 10 Tf 12 50 Td (Right) Tj ET Q EMC",
                "/Properties << /L 3 0 R /R 4 0 R /M << /Type /OCMD /OCGs [4 0 R] >> >> /XObject << /Fm " + Ref(form) +
                    " >> /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>");
    pdf.AddCatalogEntries(
        "/OCProperties << /OCGs [3 0 R 4 0 R] /D << /Order [3 0 R 4 0 R] /RBGroups [[3 0 R 4 0 R]] >> >>");
    const auto document = Open(files.Write("columns.pdf", pdf.Build()));
    const auto layers = document->OptionalContent();
    const auto left = *layers->Items()->begin();
    const auto right = layers->Items()->begin()[1];
    // Takes the page anew for each drawing, as the visibility is read when a drawing starts.
    const auto blackOnNewPage = [&] { return Draw(*PageAt(document, 0)).Count(kBlack); };
    const auto textOnNewPage = [&] { return ToUtf8(PageAt(document, 0)->ExtractText()); };
    EXPECT_EQ(blackOnNewPage(), 5000);
    EXPECT_THAT(textOnNewPage(), testing::HasSubstr("Right"));

    layers->Toggle(right);
    EXPECT_THAT(layers->GetHiddenGroups(), ElementsAre(ObjectId(4, 0)));
    EXPECT_EQ(blackOnNewPage(), 1000);
    EXPECT_THAT(textOnNewPage(), testing::Not(testing::HasSubstr("Right")));
    // Turning Right on turns Left off through the radio group, which leaves 5000 - 1000 = 4000.
    layers->Toggle(right);
    EXPECT_THAT(layers->GetHiddenGroups(), ElementsAre(ObjectId(3, 0)));
    EXPECT_EQ(blackOnNewPage(), 4000);
    layers->Toggle(left);
    EXPECT_EQ(blackOnNewPage(), 1000);
    // The reset brings back the state of the file, where both are on, although a toggle within the
    // group leaves only one.
    layers->Reset();
    EXPECT_EQ(blackOnNewPage(), 5000);
    EXPECT_THAT(textOnNewPage(), testing::HasSubstr("Right"));
}

TEST_F(Layers, ABitmapOfItsOwnShowsOnlyTheLayersShownWhenItIsDrawn)
{
    // As a viewer draws: a new bitmap for each drawing, cleared, into memory that the last one may have left.
    const auto document = OpenColumns();
    const auto layers = document->OptionalContent();
    const auto right = *layers->Items()->begin()[1]->begin();
    const auto blackInNewBitmap = [&] {
        const auto page = PageAt(document, 0);
        const auto bitmap = std::make_shared<Bitmap>(100, 100);
        bitmap->Clear();
        page->LoadBitmap(page->MakeTransformMappingContentToRect(0, 0, 100, 100), bitmap,
                         LoadContentFlags::DrawContent);
        // Reads the pixels as one run of 100 * 100, which holds only while the rows follow each
        // other without padding.
        return int(std::ranges::count(std::span(bitmap->Pixels(), 100 * 100), kBlack));
    };
    layers->Toggle(right);
    EXPECT_EQ(blackInNewBitmap(), 3000);
    layers->Toggle(right);
    EXPECT_EQ(blackInNewBitmap(), 1000);
    // Drawn again with no toggle between, the result must not change.
    EXPECT_EQ(blackInNewBitmap(), 1000);
}

TEST_F(Layers, ItemsAnnounceEditsUndoAndToggles)
{
    const auto document = OpenColumns();
    const auto layers = document->OptionalContent();
    const auto left = *layers->Items()->begin();
    Listen(*layers->Items());

    // Left is not locked already, so this changes nothing and saving makes no undo step.
    left->SetIsLocked(false);
    layers->SaveChanges();
    EXPECT_FALSE(document->CanUndo());
    // The handler's error comes out of the setter, but the name has been set by then.
    EXPECT_THROW(left->SetName(u"New"), std::runtime_error);
    layers->SaveChanges();
    document->Undo();
    document->Redo();
    // The edit is told once, by the item that was edited. The undo and the redo are each told by
    // both items of the group, and there the handlers' errors do not reach the caller.
    EXPECT_THAT(TakeHeard(), ElementsAre("New.Name", "Left.Name", "Left.Name", "New.Name", "New.Name"));

    EXPECT_THROW(left->SetIsLocked(true), std::runtime_error);
    EXPECT_THROW(left->SetInitialState(OptionalContentState::Off), std::runtime_error);
    // Saves both edits as one step, so the single undo below takes back the lock and the initial
    // state together.
    layers->SaveChanges();
    EXPECT_THAT(TakeHeard(), ElementsAre("New.IsLocked", "New.InitialState"));
    EXPECT_EQ(left->InitialState(), OptionalContentState::Off);
    document->Undo();
    EXPECT_FALSE(left->IsLocked());
    // An undo of these two properties is told by all four items in the order of the tree, even by
    // those whose values stayed the same.
    EXPECT_THAT(TakeHeard(), ElementsAre("New.IsLocked", "New.InitialState", "Label.IsLocked", "Label.InitialState",
                                         "Right.IsLocked", "Right.InitialState", "New.IsLocked", "New.InitialState"));

    // The error is passed on only after everyone has been told. The label's notice comes after
    // those of its children.
    EXPECT_THROW(layers->Toggle(left), std::runtime_error);
    EXPECT_THAT(TakeHeard(), ElementsAre("New.IsTurnedOn", "Right.IsTurnedOn", "New.IsTurnedOn", "Label.IsTurnedOn"));
}

TEST_F(Layers, ALabelCannotBeEdited)
{
    const auto document = OpenColumns();
    const auto label = document->OptionalContent()->Items()->begin()[1];
    // A label stands for no group: it has no valid id and is neither on nor enabled. The refused
    // edits leave the document unmodified.
    EXPECT_FALSE(label->Id().IsValid() || label->IsTurnedOn() || label->IsEnabled());
    EXPECT_THAT([&] { label->SetName(u"New"); }, FailsWith(ErrorCode::Unexpected));
    EXPECT_THAT([&] { label->SetIsLocked(true); }, FailsWith(ErrorCode::InvalidArgument));
    EXPECT_FALSE(document->IsModified());
}

TEST_F(Layers, OutliveTheirDocumentSafely)
{
    // A document without layers has no such object at all, while one with layers but no order has
    // the object without items.
    EXPECT_EQ(Open(WriteLetters("A"))->OptionalContent(), nullptr);
    EXPECT_EQ(OpenColumns("")->OptionalContent()->Items(), nullptr);

    // Only the layers are held here, not the document, and they are enough for an item to answer.
    // Once they are released too, the item must report an error.
    auto layers = OpenColumns()->OptionalContent();
    const auto left = *layers->Items()->begin();
    EXPECT_EQ(ToUtf8(left->Name()), "Left");
    layers.reset();
    EXPECT_THAT([&] { left->Name(); }, FailsWith(ErrorCode::AccessDenied));

    const auto document = OpenColumns();
    layers = document->OptionalContent();
    const auto root = layers->Items();
    // Closing and disposing are told apart: after the first an item reports AccessDenied, after
    // the second the layers report Unexpected.
    document->Close(false);
    EXPECT_THAT([&] { root->IsLocked(); }, FailsWith(ErrorCode::AccessDenied));
    document->Dispose();
    EXPECT_THAT([&] { layers->Reset(); }, FailsWith(ErrorCode::Unexpected));
}

TEST_F(Layers, MayBeDisposedOfByAHandlerDuringUndo)
{
    const auto document = OpenColumns();
    const auto left = *document->OptionalContent()->Items()->begin();
    // Two properties change within one step, so its undo has two notices to give. The handler
    // disposes of the layers at the first, and the second must not follow.
    left->SetName(u"New");
    left->SetIsLocked(true);
    document->PushState();
    left->PropertyChanged.Connect([&](Item&, PropertyChangedEventArgs& args) {
        heard.push_back(args.PropertyName);
        document->OptionalContent()->Dispose();
    });
    document->Undo();
    EXPECT_THAT(heard, ElementsAre("Name"));
}

TEST_F(Layers, ListTheLayersOfImportedPagesUntilTheImportIsUndone)
{
    const auto document = OpenColumns("/Order [3 0 R 4 0 R]");
    const auto names = [&] {
        std::vector<std::string> listed;
        for (const auto& item : *document->OptionalContent()->Items())
            listed.push_back(ToUtf8(item->Name()));
        return listed;
    };
    // Held across the import to show that the list may grow without making earlier items useless.
    const auto left = *document->OptionalContent()->Items()->begin();
    // The source gets a file name of its own, because the default would write over the document
    // that is open. It has no order, yet its layers are listed after the import.
    PageImporter importer(document, OpenColumns("", "4 0 R", "source.pdf"), false);
    importer.ImportPage(1, 0, false);
    // The commit makes the undo step by itself; no PushState comes before the undo.
    importer.Commit();
    EXPECT_THAT(names(), ElementsAre("Left", "Right", "Left", "Right"));
    // Both groups named Right are off, the document's own and the imported one.
    EXPECT_EQ(document->OptionalContent()->GetHiddenGroups().size(), 2u);
    EXPECT_EQ(ToUtf8(left->Name()), "Left") << "items handed out before stay";

    document->Undo();
    EXPECT_THAT(names(), ElementsAre("Left", "Right"));
    EXPECT_THAT(document->OptionalContent()->GetHiddenGroups(), ElementsAre(ObjectId(4, 0)));
    document->Redo();
    EXPECT_THAT(names(), ElementsAre("Left", "Right", "Left", "Right"));
}
