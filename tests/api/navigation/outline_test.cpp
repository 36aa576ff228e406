/*
 * Builds small PDF files, opens them and checks how bookmarks and their actions are read, edited,
 * undone, announced and saved. MakeTree grows a known tree through the outline's own calls, and
 * Tree turns a tree back into text, so that a whole structure is compared as one string. Read
 * wraps a single action dictionary in a new file and hands back the action as the class that a
 * test asks for. Edits become undo steps at PushState, so where a test pushes matters. Saved
 * results are checked by opening the file again, and for deep trees also with qpdf and pikepdf.
 */
#include "api/application.h"

using namespace PDF;
using namespace testing;

namespace {

using ItemPtr = std::shared_ptr<Outline::Item>;

// Copies the children into a temporary list to index them. The pointer is returned by value, so it
// outlives that list.
ItemPtr Child(const auto& parent, int index)
{
    return Outline::Items(parent->begin(), parent->end()).at(size_t(index));
}

/// Such as "a(b c) d".
std::string Tree(const auto& parent)
{
    std::string text;
    // A space goes before each item but the first, and brackets follow only an item with children.
    // For a with the children b and c, the inner call gives "b c" and the outer one "a(b c)".
    for (const ItemPtr& item : *parent) {
        text += (text.empty() ? "" : " ") + ToUtf8(item->Text());
        if (item->begin() != item->end())
            text += "(" + Tree(item) + ")";
    }
    return text;
}

struct Bookmarks : CApplication {
    /// Makes "a(b c) d(e) f", with a push for each item.
    std::shared_ptr<Outline> MakeTree()
    {
        const auto document = Open(WriteLetters("AB"));
        const auto outline = document->Outline();
        // Each item goes in at index 0, so the last one inserted comes first: f, then d f, then a
        // d f.
        for (const auto text : {u"f", u"d", u"a"}) {
            outline->InsertItem(0, text, nullptr, false, false, 0);
            document->PushState();
        }
        // The number is the parent's place at the top: c and then b go to the front of a (0),
        // which gives b c, and e goes under d (1). With the three top items this makes six undo
        // steps.
        for (const auto& [parent, text] : {std::pair(0, u"c"), {0, u"b"}, {1, u"e"}}) {
            Child(outline, parent)->InsertChild(0, text, nullptr, false, false, 0);
            document->PushState();
        }
        return outline;
    }

    /// The action of the one bookmark of a new `document`, whose second page has the name "far".
    template <typename Kind = PDF::Action>
    std::shared_ptr<Kind> Read(const std::string& action)
    {
        // Holds the least that the tests need: two pages, one outline item with the action, and a
        // destination dictionary that maps "far" to the second page with a FitR view.
        CPdfBuilder pdf;
        pdf.AddPage("");
        const int page = pdf.AddPage("");
        const int item = pdf.Add("<< /Title (t) /A << " + action + " >> >>");
        pdf.AddCatalogEntries("/Outlines " + Ref(pdf.Add("<< /First " + Ref(item) + " >>")) + " /Dests << /far [" +
                              Ref(page) + " /FitR 1 2 3 4] >>");
        // The member keeps the new document open while a test uses the action. Each call replaces
        // it, so a test that needs the earlier document must hold its own pointer.
        document = Open(files.Write(std::to_string(caches.size()), pdf.Build()));
        // An action of another class, or no action at all, gives null here and is thrown as an
        // error, so callers may use the result without a check.
        const auto result = std::dynamic_pointer_cast<Kind>(Child(document->Outline(), 0)->Action());
        return result ? result : throw std::runtime_error("another kind: " + action);
    }

    std::shared_ptr<Document> document;
};

// Runs a series of edits, each pushed as one step, then walks the whole history back and forth and
// compares the tree at every stop.
TEST_F(Bookmarks, FollowEveryEditAndItsUndoAndRedo)
{
    const auto outline = MakeTree();
    document = outline->Document();
    const int start = document->CurrentStateId();
    // These pointers are held through all the edits, which shows that moving an item keeps the
    // same object instead of making a new one.
    const ItemPtr a = Child(outline, 0), b = Child(a, 0), c = Child(a, 1), d = Child(outline, 1), e = Child(d, 0);
    const ItemPtr f = Child(outline, 2);
    // Each step starts from the tree that the step before it left, so the order matters. In the
    // third, c and e leave a and d for the top at index 0, and "a(c B) d(e) f" becomes "c e a(B) d
    // f".
    const struct {
        std::vector<ItemPtr> selection;
        std::function<void()> edit;
        std::string tree;
    } steps[] = {
        {{}, [&] { b->SetText(u"B"); }, "a(B c) d(e) f"},
        {{b}, [&] { outline->MoveSelectedItems(a, 2); }, "a(c B) d(e) f"},
        {{c, e}, [&] { outline->MoveSelectedItems(nullptr, 0); }, "c e a(B) d f"},
        {{c, a}, [&] { outline->MoveSelectedItems(f, 0); }, "e d f(c a(B))"},
        {{e, c, b}, [&] { outline->DeleteSelectedItems(); }, "d f(a)"},
        {{}, [&] { a->InsertChild(0, u"g", nullptr, false, false, 0); }, "d f(a(g))"},
    };
    std::vector<std::string> trees = {"a(b c) d(e) f"};
    for (const auto& [selection, edit, tree] : steps) {
        // Nothing here clears the selection between steps. The third step expects B to stay under
        // a, so the move in the second must have left b unselected.
        for (const ItemPtr& item : selection)
            outline->SelectItem(item);
        edit();
        document->PushState();
        ASSERT_EQ(Tree(outline), tree);
        trees.push_back(tree);
    }
    // The item under f is the very object that started at the top. With d and f left there, f has
    // index 1, and the deleted e no longer has a place in any parent.
    EXPECT_EQ(Child(f, 0), a);
    EXPECT_EQ(f->IndexInParent(), 1);
    EXPECT_THAT([&] { e->IndexInParent(); }, FailsWith(ErrorCode::NotFound));

    // The test runs before the decrement takes effect in the body: with seven trees, step begins
    // at 6 and the body sees 5 down to 0. That is six undos, and the unsigned counter is never
    // used after it wraps.
    for (size_t step = trees.size() - 1; step-- > 0;) {
        document->Undo();
        EXPECT_EQ(Tree(outline), trees[step]);
    }
    for (size_t step = 1; step < trees.size(); ++step) {
        document->Redo();
        EXPECT_EQ(Tree(outline), trees[step]);
    }
    // One call goes back over all six steps to the state noted before the first edit.
    document->RollBackState(start);
    EXPECT_EQ(Tree(outline), trees[0]);

    // Not pushed, so restoring the last stable state must drop it. The count of 4 shows that it
    // was there: a, d, f and the new item.
    outline->InsertItem(0, u"dropped", nullptr, false, false, 0);
    EXPECT_EQ(outline->ChildCount(), 4);
    document->RestoreLastStableState();
    Child(outline, 2)->SetText(u"F");
    document->PushState();
    EXPECT_EQ(Tree(outline), "a(b c) d(e) F");

    document->SaveOptimizedAsync(files / "out.pdf").Get();
    // This removal comes after an optimized save and is not pushed. The plain save to the same
    // path must still hold it.
    outline->SelectItem(Child(outline, 0));
    outline->DeleteSelectedItems();
    document->Save(files / "out.pdf");
    EXPECT_EQ(Tree(outline), "d(e) F");
    EXPECT_EQ(Tree(Open(files / "out.pdf")->Outline()), "d(e) F");
}

// Changes are gathered until PushState and only then announced. Each collection handler throws,
// and neither the push nor the later notices may suffer from it.
TEST_F(Bookmarks, AnnounceChangesAtThePushThoughHandlersThrow)
{
    const auto outline = MakeTree();
    document = outline->Document();
    const ItemPtr a = Child(outline, 0), b = Child(a, 0);
    std::vector<std::string> heard;
    // The returned handler lives longer than this call, so it copies the sender's name, while it
    // refers to the list of the test.
    const auto listen = [&](std::string sender) {
        return [&heard, sender](auto&, Outline::ChangedEventArgs& change) {
            // Indexed by the value of the change's action, so the names must stand in the order of
            // that enumeration.
            const char* const actions[] = {" add ", " remove ", " move ", " reset "};
            heard.push_back(sender + actions[int(change.Action)] + Tree(&change.Items) + " " +
                            std::to_string(change.OldIndex) + ">" + std::to_string(change.NewIndex));
            throw std::runtime_error("from a handler");
        };
    };
    outline->CollectionChanged.Connect(listen("top"));
    a->CollectionChanged.Connect(listen("a"));
    // The entry expected below is just "b changed", so the event must come with an empty property
    // name.
    b->PropertyChanged.Connect([&](auto&, auto& change) { heard.push_back("b changed" + change.PropertyName); });

    b->SetBold(true);
    EXPECT_THAT(heard, IsEmpty());
    // Each pass first pushes what came before: the bold face in the first pass, the move within a
    // in the second. The push after the loop announces the move to the top.
    for (const ItemPtr& parent : {a, ItemPtr()}) {
        document->PushState();
        outline->SelectItem(b);
        outline->MoveSelectedItems(parent, 2);
    }
    document->PushState();
    // Index 2 in a means behind c. Once b has left its old place that is index 1, hence 0>1. A
    // move between parents is told as a removal by the one and an addition by the other, with -1
    // for the side that does not apply.
    EXPECT_THAT(heard, ElementsAre("b changed", "a move b 0>1", "a remove b 1>-1", "top add b -1>2"));

    heard.clear();
    b->SetItalic(true);
    document->RestoreLastStableState();
    // The reset carries no items, which leaves two spaces in its entry. The whole top level then
    // follows in a single addition, although the handler threw at the reset.
    EXPECT_THAT(heard, ElementsAre("top reset  -1>-1", "top add a(c) d(e) b f -1>0"));
    // The bold face was pushed and stays; the italic was not and is gone.
    EXPECT_TRUE(Child(outline, 2)->Bold());
    EXPECT_FALSE(Child(outline, 2)->Italic());
}

TEST_F(Bookmarks, HaveActionsOfTheirOwnClasses)
{
    // The doubled backslash reaches the PDF as the escape \000, a zero byte, and the address ends
    // before it.
    EXPECT_EQ(Read<ActionURI>("/S /URI /URI (http://a/\\000b)")->URI(), u"http://a/");
    EXPECT_EQ(Read<ActionJS>("/S /JavaScript /JS (f())")->Script(), u"f()");
    EXPECT_EQ(Read<ActionNamed>("/S /Named /N /PrevPage")->Name(), ActionName::PreviousPage);
    // Names are compared with regard to case, so this spelling is no known action.
    EXPECT_EQ(Read<ActionNamed>("/S /Named /N /prevpage")->Name(), ActionName::Undefined);
    EXPECT_NO_THROW(Read<ActionResetForm>("/S /ResetForm"));
    // Sound has no class of its own here. Comparing typeid through a reference checks the exact
    // class, where a cast would also accept a derived one.
    const auto unknown = Read("/S /Sound");
    const PDF::Action& plain = *unknown;
    EXPECT_EQ(typeid(plain), typeid(PDF::Action));

    // The name comes from the file specification in F, the file and the print request from the Win
    // dictionary. Win has no parameters entry, hence the nullopt.
    const auto launch = Read<ActionLaunch>("/S /Launch /F << /UF (a.txt) >> /Win << /F (a.exe) /O (print) >>");
    EXPECT_EQ(launch->FileSpecification()->Name(), u"a.txt");
    EXPECT_EQ(launch->WinFile(), u"a.exe");
    EXPECT_EQ(launch->WinParams(), std::nullopt);
    EXPECT_TRUE(launch->WinPrint());
    // The specification only names a file and embeds none, so the extraction must fail and leave
    // nothing on the disk.
    EXPECT_THAT([&] { document->ExtractEmbeddedFile(launch->FileSpecification(), files / "a.txt"); },
                FailsWith(ErrorCode::InvalidArgument));
    EXPECT_FALSE(FileExists(files / "a.txt"));

    // A remote destination gives its page as a plain number, so GetPage needs no document to find
    // it.
    const auto remote = Read<ActionGoToRemote>("/S /GoToR /F (b.pdf) /D [7 /Fit]");
    EXPECT_EQ(remote->Path(), u"b.pdf");
    EXPECT_EQ(remote->Destination()->GetPage(nullptr), 7);
    EXPECT_EQ(Read<ActionGoToRemote>("/S /GoToR /D [7 /Fit]")->Path(), std::nullopt);
}

TEST_F(Bookmarks, NameTheFileThatAnActionOpens)
{
    // A file is given as a bare string or as a dictionary, where UF wins over F. The same letter
    // comes once as UTF-16 with a byte order mark and once as the single byte 0xE9, which the C++
    // escape \351 puts into the file.
    const std::pair<std::string, std::u16string_view> cases[] = {
        {"(notes.txt)", u"notes.txt"},      {"<< /Type /Filespec /F (/bin/sh) >>", u"/bin/sh"},
        {"<< /F <FEFF00E9> >>", u"\u00E9"}, {"<< /F (\351) >>", u"\u00E9"},
        {"<< /UF (u.txt) >>", u"u.txt"},    {"<< /F (f.txt) /UF (u.txt) >>", u"u.txt"},
    };
    for (const auto& [file, name] : cases) {
        EXPECT_EQ(Read<ActionLaunch>("/S /Launch /F " + file)->FileSpecification()->Name(), name) << file;
        EXPECT_EQ(Read<ActionGoToRemote>("/S /GoToR /D [0 /Fit] /F " + file)->Path(), name) << file;
    }
}

// A named destination holds only a name. It needs the document to find its page, whereas the one
// that Load returns stands by itself.
TEST_F(Bookmarks, LeadToNamedDestinations)
{
    const auto named = Read<ActionGoTo>("/S /GoTo /D /far")->Destination();
    EXPECT_EQ(named->Type(), DestinationType::Named);
    EXPECT_EQ(named->GetPage(document), 1);
    EXPECT_THAT([&] { named->GetPage(nullptr); }, FailsWith(ErrorCode::NotFound));

    const auto place = named->Load(document);
    EXPECT_EQ(place->Type(), DestinationType::FitR);
    EXPECT_THAT((std::vector{place->Left(), place->Bottom(), place->Right(), place->Top(), place->Zoom()}),
                ElementsAre(1, 2, 3, 4, std::nullopt));
    // A destination that is already explicit returns itself and needs no document.
    EXPECT_EQ(place->Load(nullptr), place);

    // Reading an action with an unknown name succeeds; only the search for its page fails.
    const auto lost = Read<ActionGoTo>("/S /GoTo /D /near")->Destination();
    EXPECT_THAT([&] { lost->GetPage(document); }, FailsWith(ErrorCode::NotFound));
}

TEST_F(Bookmarks, StoreAnEditedChainOfActions)
{
    // The nested Next entries are laid out as a flat list: Print, the script, Close.
    const auto chain = Read("/S /Named /N /Print /Next << /S /JavaScript /JS (f) /Next << /S /Named /N /Close >> >>");
    const auto sequence = std::make_shared<ActionSequence>(document, chain);
    ASSERT_EQ(sequence->Count(), 3);
    const auto link = ActionURI::Create(document, u"http://a/b c", false);
    // One before the first index and one past the last. The insertion takes -2 and 6 instead,
    // because the index equal to the count is valid there and appends.
    for (const int index : {-1, 3}) {
        EXPECT_THAT([&] { sequence->GetAction(index); }, FailsWith(ErrorCode::InvalidArgument));
        EXPECT_THAT([&] { sequence->RemoveAction(index); }, FailsWith(ErrorCode::InvalidArgument));
        EXPECT_THAT([&] { sequence->InsertAction(index * 2, link); }, FailsWith(ErrorCode::InvalidArgument));
    }
    // Leaves Print and Close, so inserting at 2 puts the link at the end.
    sequence->RemoveAction(1);
    sequence->InsertAction(2, link);
    Child(document->Outline(), 0)->SetActionSequence(sequence);
    document->Save(files / "out.pdf");

    const auto saved = Open(files / "out.pdf");
    const ActionSequence stored(saved, Child(saved->Outline(), 0)->Action());
    ASSERT_EQ(stored.Count(), 3);
    EXPECT_EQ(dynamic_cast<ActionNamed&>(*stored.GetAction(1)).Name(), ActionName::Close);
    // The space in the address is stored as %20.
    EXPECT_EQ(dynamic_cast<ActionURI&>(*stored.GetAction(2)).URI(), u"http://a/b%20c");
}

// Tries three actions of one document with four takers of another; each of the twelve attempts
// must fail with the same code and message.
TEST_F(Bookmarks, RefuseTheActionsOfAnotherDocument)
{
    // Both files number their pages alike, so the wrong page would look right.
    const auto read = Read<ActionGoTo>("/S /GoTo /D /far");
    const auto other = Open(WriteLetters("CD"));
    other->Outline()->InsertItem(0, u"own", ActionGoTo::CreateFit(other, other->GetPageId(1)), false, false, 0);
    other->PushState();
    const auto page = PageAt(other, 0);
    const auto link =
        std::dynamic_pointer_cast<LinkAnnotation>(page->AddAnnotation(AnnotationType::Link, {10, 10}, {50, 30}));
    const std::pair<const char*, std::shared_ptr<PDF::Action>> actions[] = {
        {"read", read},
        {"made", ActionGoTo::CreateFit(document, document->GetPageId(0))},
        {"URI", ActionURI::Create(document, u"http://a", false)},
    };
    for (const auto& [what, action] : actions) {
        const std::pair<const char*, std::function<void()>> takers[] = {
            {"new bookmark", [&] { other->Outline()->InsertItem(1, u"x", action, false, false, 0); }},
            {"bookmark", [&] { Child(other->Outline(), 0)->SetAction(action); }},
            {"chain",
             [&] { Child(other->Outline(), 0)->SetActionSequence(std::make_shared<ActionSequence>(other, action)); }},
            {"link", [&] { link->SetAction(action); }},
        };
        for (const auto& [taker, take] : takers) {
            // Caught by hand so that the code and the message are both checked and a failure names
            // the taker and the action. A missing refusal is noted and the loop goes on.
            try {
                take();
                ADD_FAILURE() << taker << " took an action " << what << " for another document";
            } catch (const Error& error) {
                EXPECT_EQ(error.Code(), int32_t(ErrorCode::InvalidArgument)) << taker << ", " << what;
                EXPECT_THAT(error.what(), HasSubstr("another document")) << taker << ", " << what;
            }
        }
    }

    link->SetAction(ActionGoTo::CreateFit(other, other->GetPageId(1)));
    link->Focus();
    other->ClearFocus();
    other->PushState();
    const std::string out = files / "other.pdf";
    other->Save(out);
    EXPECT_EQ(LettersOf(out), "CD");
    const auto saved = Open(out);
    // Only the document's own bookmark is in the file, so no refused one was left behind.
    EXPECT_EQ(Tree(saved->Outline()), "own");
    const auto annotations = PageAt(saved, 0)->Annotations();
    ASSERT_EQ(annotations.size(), 1u);
    const auto action = std::dynamic_pointer_cast<LinkAnnotation>(annotations[0])->Action();
    EXPECT_EQ(std::dynamic_pointer_cast<ActionGoTo>(action)->Destination()->GetPage(saved), 1);
}

/// Follows the first child down from the outline's root, as another reader stores it: the depth, and the titles at
/// either end, where each item names its parent and counts the open items below it.
constexpr std::string_view kWalkChain = R"(
import pikepdf, sys
node = pikepdf.open(sys.argv[1]).Root.Outlines
chain = [node]
while "/First" in node:
    assert node.First.Parent.objgen == node.objgen and node.Last.objgen == node.First.objgen
    node = node.First
    chain.append(node)
assert all(int(item.get("/Count", 0)) == len(chain) - 1 - depth for depth, item in enumerate(chain))
print(len(chain) - 1, chain[1].Title, chain[-1].Title)
)";

// A walk that calls itself once a level would need 20000 nested calls here, so reading, saving and
// optimizing are tried at that depth.
TEST_F(Bookmarks, NestedDeeplyAreWalkedAndSavedWhole)
{
    for (const int levels : {1000, 20000}) {
        // Each bookmark holds the next one; all are open.
        CPdfBuilder pdf;
        const int page = pdf.AddPage("");
        // The root's number is needed by the first item before the root can be written. The items
        // follow it in sequence, so item(0) is root + 1.
        const int root = pdf.Reserve();
        const auto item = [&](int level) { return Ref(root + 1 + level); };
        // Count tells how many open items lie below: with 1000 levels it runs from 999 at the
        // first item to 0 at the last, and the root has 1000.
        for (int level = 0; level < levels; ++level)
            pdf.Add("<< /Title (" + std::to_string(level) + ") /Dest [" + Ref(page) + " /Fit] /Parent " +
                    (level == 0 ? Ref(root) : item(level - 1)) +
                    (level + 1 < levels ? " /First " + item(level + 1) + " /Last " + item(level + 1) : "") +
                    " /Count " + std::to_string(levels - 1 - level) + " >>");
        pdf.Set(root, "<< /First " + item(0) + " /Last " + item(0) + " /Count " + std::to_string(levels) + " >>");
        pdf.AddCatalogEntries("/Outlines " + Ref(root));
        document = Open(files.Write("deep.pdf", pdf.Build()));

        // Starts at 1 because the first item is already in hand.
        int depth = 1;
        ItemPtr deepest = Child(document->Outline(), 0);
        for (; deepest->ChildCount() > 0; ++depth)
            deepest = Child(deepest, 0);
        EXPECT_EQ(depth, levels);
        EXPECT_EQ(ToUtf8(deepest->Text()), std::to_string(levels - 1));
        Child(document->Outline(), 0)->SetText(u"renamed");
        const std::string saved = files / "saved.pdf", optimized = files / "optimized.pdf";
        document->Save(saved);
        document->SaveOptimizedAsync(optimized).Get();
        for (const std::string& path : {saved, optimized}) {
            EXPECT_EQ(QpdfComplaints(path), "") << levels;
            // For 1000 levels the script prints "1000 renamed 999": the depth, the changed title
            // at the top and the untouched one at the bottom.
            EXPECT_EQ(CommandOutput({"/usr/bin/python3", "-c", std::string(kWalkChain), path}),
                      std::to_string(levels) + " renamed " + std::to_string(levels - 1) + "\n")
                << path;
        }
    }
}

}  // namespace
