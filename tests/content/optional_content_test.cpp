/*
 * Builds small PDFs around five layer dictionaries and checks which layers a document hides, how
 * toggles and edits change that, and what the page looks like afterwards. Tests write letters such
 * as $A for objects, Build places the configuration in the catalog, and Hidden and Describe turn
 * results back into letters. The letters rest on object numbers, so GroupsBuilder must add its
 * five objects before others are added. Draw asks for the hidden groups first and then renders
 * without them, so a toggle shows only in a later drawing.
 */
#include "content/optional/optional_content.h"
#include "content_runner.h"
#include "support/command.h"
#include "support/controlled_environment.h"

#include <future>

using enum TPdfError;
using TState = CPdfOptionalContent::TState;

namespace {

/// The groups A to D are objects 3 to 6. D is meant for designing, and E is no group for want of a name.
constexpr CPdfObjectIdentifier kA{3, 0}, kB{4, 0}, kC{5, 0}, kD{6, 0}, kE{7, 0};

/// Turns "$A" into a reference to group A.
std::string WithGroups(std::string source)
{
    // A letter stands for an object number counted from 3: $C is object 5, $F is 8, the first
    // object added after the groups, and $Z is 28. The search restarts after a replacement and
    // ends once no dollar sign is left.
    for (size_t at; (at = source.find('$')) != std::string::npos;)
        source.replace(at, 2, Ref(source[at + 1] - 'A' + 3));
    return source;
}

// Creates objects 3 to 7 in the order of the list, which is what ties them to the letters. C
// carries two intents with a stray number between them, and the name of E is a name object where a
// string is needed.
CPdfBuilder GroupsBuilder()
{
    CPdfBuilder builder;
    for (const char* entries : {"/Name (A)", "/Name (B) /Intent /View", "/Name (C) /Intent [/Design 5 /View]",
                                "/Name (D) /Intent /Design", "/Name /E"})
        builder.Add("<< /Type /OCG " + std::string(entries) + " >>");
    return builder;
}

// The string (x) among the groups is no reference and has to be passed over. The configuration
// goes through WithGroups too, so a caller may use letters in it or hand over a reference to a
// separate object.
std::string Properties(const std::string& configuration)
{
    return WithGroups("<< /OCGs [$A $B (x) $C $D $E] /D " + configuration + " >>");
}

// The builder is taken by value, so the catalog entry stays out of the caller's copy.
std::string Build(CPdfBuilder builder, const std::string& configurationEntries)
{
    builder.AddCatalogEntries("/OCProperties " + Properties("<< " + configurationEntries + " >>"));
    return builder.Build();
}

// Asks the document anew on each call. Tests that toggle through one result and read through
// another rely on both sharing the document's state.
CPdfAutoReleasePtr<CPdfOptionalContent> Layers(const CPdfDocument& document)
{
    CPdfAutoReleasePtr<CPdfOptionalContent> layers;
    REQUIRE_OK(document.GetOptionalContent(layers));
    return layers;
}

CPdfOptionalContentGroupPtr Group(const CPdfDocument& document, CPdfObjectIdentifier id)
{
    CPdfOptionalContentGroupPtr group;
    REQUIRE_OK(Layers(document)->GetGroup(id, group));
    return group;
}

// Reverses the numbering of WithGroups: object 5 gives 'A' + 5 - 3, which is C.
char Letter(CPdfObjectIdentifier id)
{
    return char('A' + id.number - kA.number);
}

std::string Hidden(const CPdfDocument& document)
{
    CPdfOptionalContent::TIds ids;
    REQUIRE_OK(document.GetHiddenOCGroupIds(ids));
    std::string letters;
    for (const CPdfObjectIdentifier id : ids)
        letters += Letter(id);
    return letters;
}

// A group is written as its letter, with parentheses only if it has children. A node without an id
// is written as its name and always gets parentheses, so a nameless root that holds A with child B
// reads "(A(B))".
std::string Describe(const CPdfOCGTree& node)
{
    std::string text = node.Id().IsNull() ? Utf8(node.Name()) : std::string(1, Letter(node.Id()));
    if (node.Id().IsNull() || !node.Children().empty()) {
        text += '(';
        for (const CPdfOCGTreePtr& child : node.Children())
            text += Describe(*child);
        text += ')';
    }
    return text;
}

/// As the asynchronous drawing does: without what the document hides at this moment.
CPicture Draw(CPdfDocument& document)
{
    TRenderOptions options;
    // The renderer takes object numbers, so the letter C is turned back into 2 + 3 = 5.
    for (const char letter : Hidden(document))
        options.hiddenGroups.push_back(letter - 'A' + int(kA.number));
    return RenderPage(*LoadPage(document), options);
}

/// A column of 10 points for each of the groups A and B.
CPdfBuilder ColumnsBuilder()
{
    CPdfBuilder builder = GroupsBuilder();
    builder.AddPage("/OC /A BDC 0 0 10 100 re f EMC /OC /B BDC 10 0 10 100 re f EMC",
                    WithGroups("/Properties << /A $A /B $B >>"));
    return builder;
}

}  // namespace

TEST(OptionalContent, StartsOutAsTheConfigurationSays)
{
    // OFF beats ON for A when the base state is on, while with a base state of OFF only the ON
    // list counts. Hiding also depends on the intent: under /Design, C and D are hidden but A is
    // not, although its state is Off. An empty intent list hides nothing, and Unchanged counts as
    // shown. In the last row the entries of the wrong type are passed over and OFF still works.
    const struct {
        std::string configuration, hidden;
        TState ofA;
    } cases[] = {
        {"", "", TState::On},
        {"/ON [$A] /OFF [$A 1 $D $E]", "A", TState::Off},
        {"/BaseState /OFF /ON [$A] /OFF [$A]", "BC", TState::On},
        {"/BaseState /Unchanged /ON [$C] /OFF [$B]", "B", TState::Unchanged},
        {"/BaseState /OFF /Intent /Design", "CD", TState::Off},
        {"/BaseState /OFF /Intent [/Other /All]", "ABCD", TState::Off},
        {"/BaseState /OFF /Intent []", "", TState::Off},
        {"/OFF [$B] /ON 5 /Locked 5 /RBGroups 5 /Order 5 /Intent 5", "B", TState::On},
    };
    for (const auto& [configuration, hidden, ofA] : cases) {
        const CPdfDocumentPtr document = OpenDocument(Build(GroupsBuilder(), configuration));
        EXPECT_EQ(Hidden(*document), hidden) << configuration;
        EXPECT_EQ(Layers(*document)->InitialState(kA), ofA) << configuration;
        // No case has a usable Order array, so there is no tree at all, not an empty one.
        EXPECT_EQ(Layers(*document)->GetOrder(), nullptr) << configuration;
    }
}

TEST(OptionalContent, AMalformedConfigurationLeavesADocumentWithoutLayers)
{
    // Each fault discards the whole configuration, including the OFF entry that would hide A.
    // Toggle and Reset then succeed without effect, whereas locking has no configuration to write
    // to and reports an error.
    for (const std::string fault : {"/BaseState 5", "/RBGroups [$A]", "/Locked [$A (text)]"}) {
        const CPdfDocumentPtr document = OpenDocument(Build(GroupsBuilder(), "/OFF [$A] " + fault));
        const auto layers = Layers(*document);
        CPdfOptionalContentGroupPtr group;
        EXPECT_FALSE(layers->HasActiveConfiguration()) << fault;
        EXPECT_EQ(layers->GetGroup(kA, group), NotFound);
        EXPECT_OK(layers->Toggle(kA));
        EXPECT_OK(layers->Reset());
        EXPECT_TRUE(layers->IsVisibleGroup(kA));
        EXPECT_EQ(layers->SetLocked(kA, true), Unexpected);
    }
}

TEST(OptionalContent, TogglingKeepsRadioButtonsApartAndTellsThePages)
{
    // The page is given the address of this object. It is declared before the page, so it is
    // destroyed after it.
    struct : IPdfPageObserver {
        void OnOptionalContentChanged() override { ++count; }
        int count = 0;
    } observer;
    const CPdfDocumentPtr document =
        OpenEditableDocument(Build(ColumnsBuilder(), "/OFF [$C] /Locked [$A] /RBGroups [[$A $B] [$C]]"));
    const auto page = LoadPage(*document);
    ASSERT_OK(page->SetObserver(&observer));
    const auto layers = Layers(*document);

    // C starts out hidden. Toggling A on again turns B off, as both share a radio button group,
    // and the two changes bring a single notice. The lock on A does not stop Toggle. D is not
    // meant for viewing and E is no group, so the count stays at 3 for both.
    const struct {
        CPdfObjectIdentifier toggled;
        std::string hidden;
        int notices;
    } steps[] = {{kA, "AC", 1}, {kA, "BC", 2}, {kC, "B", 3}, {kD, "B", 3}, {kE, "B", 3}, {kB, "A", 4}};
    for (const auto& [toggled, hidden, notices] : steps) {
        ASSERT_OK(layers->Toggle(toggled));
        EXPECT_EQ(Hidden(*document), hidden);
        EXPECT_EQ(observer.count, notices) << hidden;
    }
    // The second Reset finds nothing to change, so it must not notify the page again.
    for (int repeat = 0; repeat < 2; ++repeat) {
        ASSERT_OK(layers->Reset());
        EXPECT_EQ(Hidden(*document), "C");
        EXPECT_EQ(observer.count, 5);
    }
    // Toggles and resets alter the view only and do not count as edits of the file.
    EXPECT_FALSE(document->IsModified());
}

TEST(OptionalContent, MembershipDictionariesFollowTheirPolicy)
{
    // A and B are hidden. F is the array [A C].
    const struct {
        std::string entries;
        bool isHidden;
    } cases[] = {
        {"/OCGs [$A null 5 $B]", true},
        {"/OCGs [$A $C]", false},
        {"/OCGs $A", true},
        {"/OCGs $F /P /AllOn", true},
        {"/OCGs [$C] /P /AllOn", false},
        {"/OCGs $F /P /AnyOff", false},
        {"/OCGs $C /P /AnyOff", true},
        {"/OCGs $F /P /AllOff", true},
        {"/OCGs [$A $B] /P /AllOff", false},
        {"/OCGs []", false},
        {"/OCGs [] /P /AnyOff", false},
        {"/OCGs $Z /P /AllOff", false},
        {"/OCGs $A /P /Other", false},
        {"/OCGs $C /VE [/Not $C]", false},
        {"/OCGs $A /Type /OCG", false},
    };
    // With no policy given, one visible group is enough, so [$A $C] is shown. AnyOff shows its
    // content when a group is hidden: $F passes because of A, while $C alone fails. Lists without
    // a usable group and unknown policies hide nothing, and the expression in VE is not consulted.
    // The last row repeats Type, and the later value makes it no membership dictionary.
    for (const auto& [entries, isHidden] : cases) {
        CPdfBuilder builder = GroupsBuilder();
        // Has to come right after the groups, as $F means object 8.
        builder.Add(WithGroups("[$A $C]"));
        const std::string membership = WithGroups("<< /Type /OCMD " + entries + " >>");
        builder.AddPage("/OC /Direct BDC 0 0 10 10 re f EMC /OC /Indirect BDC 10 0 10 10 re f EMC /Form Do",
                        "/Properties << /Direct " + membership + " /Indirect " + Ref(builder.Add(membership)) +
                            " >> /XObject << /Form " + AddForm(builder, "20 0 10 10 re f", "/OC " + membership) +
                            " >>");
        // Three squares of 100 pixels test the three ways to attach a membership: written in the
        // properties, referenced from them, and as the OC entry of a form.
        EXPECT_EQ(Draw(*OpenDocument(Build(builder, "/OFF [$A $B]"))).Count(kBlack), isHidden ? 0 : 300) << entries;
    }
}

TEST(OptionalContent, ReadsTheOrderAndSkipsArraysWithinThemselves)
{
    // F contains itself, and G and H each other.
    const std::pair<std::string, std::string> cases[] = {
        {"[$A [$B $C] [(L) $D]]", "(A(BC)L(D))"},
        {"[$A [$B] [$C]]", "(A(B)(C))"},
        {"[[$A $A] [] null (text) $E $Z]", "((AA)())"},
        {"$F", "(AB)"},
        {"[$G $H]", "(g(h())h(g()))"},
    };
    for (const auto& [order, tree] : cases) {
        CPdfBuilder builder = GroupsBuilder();
        for (const char* array : {"[$A $F $B]", "[(g) $H]", "[(h) $G]"})
            builder.Add(WithGroups(array));
        EXPECT_EQ(Describe(*Layers(*OpenDocument(Build(builder, "/Order " + order)))->GetOrder()), tree);
    }
}

TEST(OptionalContent, BoundsAnOrderThatDoublesAtEveryLevel)
{
    CPdfBuilder builder = GroupsBuilder();
    std::string order = "[]";
    // Each array names the previous one twice, so 200 levels would unfold into about 2^200 nodes.
    for (int level = 0; level < 200; ++level)
        order = Ref(builder.Add("[" + order + " " + order + "]"));
    const std::string tree = Describe(*Layers(*OpenDocument(Build(builder, "/Order " + order)))->GetOrder());
    // The text opens with one parenthesis per level on the leftmost path, so the first closing one
    // at 64 proves the depth limit. Depth alone would still allow 2^64 nodes, so the size check
    // shows that their number is bounded too.
    EXPECT_EQ(tree.find(')'), 64u);
    EXPECT_LT(tree.size(), 1'000'000u);
}

TEST(OptionalContent, TogglingChangesExactlyTheLayersPixels)
{
    CPdfBuilder builder = GroupsBuilder();
    const int image =
        builder.AddStream(WithGroups("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                                     "/Filter /ASCIIHexDecode /OC $B"),
                          "00>");
    // A, B, C and D fill the columns from x 0, 10, 20 and 30 by marked content, an image, an
    // inline image and a form inside a group. The column at 40 belongs to no layer and must
    // survive the toggles.
    builder.AddPage("/OC /A BDC 0 0 10 100 re f EMC q 10 0 0 100 10 0 cm /Image Do Q "
                    "/OC /C BDC q 10 0 0 100 20 0 cm BI /W 1 /H 1 /BPC 8 /CS /G /F /AHx ID 00> EI Q EMC "
                    "/Group Do 40 0 10 100 re f",
                    WithGroups("/Properties << /A $A /C $C >>") + " /XObject << /Image " + Ref(image) + " /Inner " +
                        AddForm(builder, "30 0 10 100 re f", WithGroups("/OC $D")) + " /Group " +
                        AddForm(builder, "/Inner Do", "/Group << >>") + " >>");
    const CPdfDocumentPtr document = OpenDocument(Build(builder, "/Intent /All"));
    const CPicture all = Draw(*document);
    ASSERT_EQ(all.Count(kBlack), 5000);

    for (const CPdfObjectIdentifier id : {kA, kB, kC, kD}) {
        CPicture expected = all;
        // Walks the 10 by 100 pixels of one column: pixel 25 is column offset 5 in row 2.
        for (int pixel = 0; pixel < 1000; ++pixel)
            expected.At(int(id.number - kA.number) * 10 + pixel % 10, pixel / 10) = kWhite;
        ASSERT_OK(Layers(*document)->Toggle(id));
        EXPECT_EQ(Draw(*document), expected) << Letter(id);
        ASSERT_OK(Layers(*document)->Toggle(id));
        EXPECT_EQ(Draw(*document), all) << Letter(id);
    }
}

TEST(OptionalContent, EditsAreSavedAndUndoneWhereverTheDictionariesLie)
{
    // Level 0 writes both dictionaries in the catalog, level 1 moves the properties to an object
    // of their own, and level 2 the configuration as well. An edit has to reach the right object
    // in all three.
    for (const int indirectLevels : {0, 1, 2}) {
        SCOPED_TRACE(indirectLevels);
        CPdfBuilder builder = ColumnsBuilder();
        const std::string configuration = WithGroups("<< /OFF [$B] /RBGroups [[$C $D]] /Order [$A $B] >>");
        const std::string properties = Properties(indirectLevels > 1 ? Ref(builder.Add(configuration)) : configuration);
        builder.AddCatalogEntries("/OCProperties " + (indirectLevels > 0 ? Ref(builder.Add(properties)) : properties));
        const CPdfDocumentPtr document = OpenEditableDocument(builder.Build());
        const auto layers = Layers(*document);

        // Setting what is already there is no edit, and Unchanged is refused as an initial state
        // for a single group, so the document stays unmodified.
        ASSERT_OK(layers->SetLocked(kA, false));
        ASSERT_OK(Group(*document, kA)->SetName(u"A"));
        EXPECT_EQ(layers->SetInitialState(kA, TState::Unchanged), InvalidArgument);
        EXPECT_FALSE(document->IsModified());

        ASSERT_OK(layers->SetInitialState(kA, TState::Off));
        ASSERT_OK(layers->SetInitialState(kB, TState::On));
        ASSERT_OK(layers->SetLocked(kA, true));
        ASSERT_OK(Group(*document, kA)->SetName(u"Слой"));
        const std::string saved = SavedBytes(*document);
        EXPECT_EQ(QpdfComplaints(CTempDir().Write("saved.pdf", saved)), "");
        const CPicture theirs = DrawWithPdftoppm(saved);
        EXPECT_EQ(theirs.At(5, 50), kWhite);
        EXPECT_EQ(theirs.At(15, 50), kBlack);
        const CPdfDocumentPtr reopened = OpenDocument(saved);
        EXPECT_EQ(Hidden(*reopened), "A");
        EXPECT_EQ(Utf8(Group(*reopened, kA)->Name()), "Слой");
        EXPECT_TRUE(Layers(*reopened)->IsLocked(kA));

        ASSERT_OK(layers->Toggle(kC));
        ASSERT_OK(document->Undo());
        EXPECT_EQ(Utf8(Group(*document, kA)->Name()), "A");
        EXPECT_EQ(layers->InitialState(kA), TState::On);
        EXPECT_FALSE(layers->IsLocked(kA));
        // B is hidden by the restored configuration and C by the toggle, which the undo leaves
        // alone.
        EXPECT_EQ(Hidden(*document), "BC");

        // After an undo, the objects that the first push added are gone.
        ASSERT_OK(layers->SetInitialState(kC, TState::Off));
        EXPECT_EQ(Hidden(*OpenDocument(SavedBytes(*document))), "BC");

        ASSERT_OK(Group(*document, kA)->SetName(u"Dropped"));
        ASSERT_OK(document->RestoreLastStableState());
        EXPECT_EQ(Utf8(Group(*document, kA)->Name()), "A");
        EXPECT_FALSE(layers->IsModified());
    }
}

TEST(OptionalContent, AFailedPushLosesNoEdit)
{
    const CTempDir directory;
    const std::string path = directory.Write("layers.pdf", Build(ColumnsBuilder(), ""));
    int failingWrite = 0;
    for (;; ++failingWrite) {
        SCOPED_TRACE(failingWrite);
        const auto environment = PdfMake<CControlledEnvironment>();
        const CPdfDocumentPtr document = environment->Open(path);
        ASSERT_OK(Layers(*document)->SetInitialState(kB, TState::Off));
        ASSERT_OK(Group(*document, kA)->SetName(u"New"));
        // Counts down to the write that fails: with failingWrite at 2, the third write fails and
        // later ones pass, because the counter goes on below zero.
        environment->beforeWrite = [left = failingWrite]() mutable { return left-- == 0 ? WriteFailure : None; };
        const TPdfError error = document->PushState();
        environment->beforeWrite = [] { return None; };

        // Whether or not the push failed, saving must still contain both edits, and one undo must
        // take both back.
        const CPdfDocumentPtr saved = OpenDocument(SavedBytes(*document));
        EXPECT_EQ(Hidden(*saved), "B");
        EXPECT_EQ(Utf8(Group(*saved, kA)->Name()), "New");
        ASSERT_OK(document->Undo());
        EXPECT_EQ(Utf8(Group(*document, kA)->Name()), "A");
        EXPECT_EQ(Layers(*document)->InitialState(kB), TState::On);
        if (Succeeded(error))
            break;
    }
    // The loop ends at the first round in which no write was made to fail. More than 3 means that
    // at least the first four writes were each tried as the failing one.
    EXPECT_GT(failingWrite, 3);
}

TEST(OptionalContent, IsToggledAndRenamedWhileAnotherThreadDrawsAndPushes)
{
    const CPdfDocumentPtr document = OpenEditableDocument(Build(ColumnsBuilder(), "/OFF [$B] /RBGroups [[$A $B]]"));
    auto other = std::async(std::launch::async, [&] {
        for (int round = 0; round < 50; ++round) {
            // A and B exclude each other, so at each moment exactly one column of 1000 pixels
            // shows. Another count would mean that the drawing saw a toggle half done.
            EXPECT_EQ(Draw(*document).Count(kBlack), 1000);
            EXPECT_OK(document->PushState());
        }
    });
    for (int round = 0; round < 2000; ++round) {
        EXPECT_OK(Layers(*document)->Toggle(round % 2 ? kA : kB));
        EXPECT_OK(Group(*document, kA)->SetName(round % 2 ? u"Odd" : u"Even"));
    }
    other.get();
    // The last round is 1999, which is odd, so its name must be the one saved.
    EXPECT_EQ(Utf8(Group(*OpenDocument(SavedBytes(*document)), kA)->Name()), "Odd");
}
