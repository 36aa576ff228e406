#include "annotations/link_annotation.h"
#include "forms/widget_annotation.h"
#include "navigation/actions/action_loader.h"
#include "navigation/actions/action_sequence.h"
#include "navigation/actions/actions.h"
#include "navigation/actions/form_actions.h"
#include "navigation/catalog.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/test_document.h"

namespace {

using TType = CPdfAction::TType;
using TFollowers = CPdfActionSequence::TFollowers;

CPdfActionPtr Load(CPdfDocument& document, const std::string& entries, TPdfKeepCopy keepCopy = TPdfKeepCopy::No)
{
    CPdfActionPtr action;
    REQUIRE_OK(document.LoadAction(*ParseObject("<<" + entries + ">>"), keepCopy, action));
    return action;
}

std::vector<TType> Chain(CPdfAction& action)
{
    CPdfActionSequence sequence;
    REQUIRE_OK(sequence.AddAction(action, TFollowers::Include));
    std::vector<TType> types;
    while (const CPdfAction* next = sequence.GetAction(types.size()))
        types.push_back(next->Type());
    return types;
}

void ExpectDictionary(const CPdfAction& action, const std::string& entries)
{
    CPdfDictionaryPtr dictionary;
    ASSERT_OK(action.GetDictionary(dictionary));
    EXPECT_EQ(Formatted(dictionary), Formatted(ParseObject("<<" + entries + ">>")));
}

TEST(Action, ReadsTheEntriesOfEachType)
{
    CPdfBuilder pdf;
    const int script = pdf.AddStream("/Filter /ASCIIHexDecode", "FEFF0416>");
    const int field = pdf.Add("<</T (field)>>");
    pdf.AddCatalogEntries("/AcroForm <</Fields [" + Ref(field) + "]>>");
    const auto document = OpenDocument(pdf.Build());

    EXPECT_EQ(Load(*document, "/S /JavaScript /JS " + Ref(script))->As<CPdfActionJS>()->Script(), u"\u0416");
    EXPECT_EQ(Load(*document, "/S /Named /N /Print")->As<CPdfActionNamed>()->Name(), "Print");
    EXPECT_EQ(Load(*document, "/S /Goto")->Type(), TType::Unsupported);
    EXPECT_EQ(Load(*document, "/S /GoToR /D (a) /F (b.pdf)")->As<CPdfActionGoToRemote>()->File()->File(), "b.pdf");
    EXPECT_EQ(
        Load(*document, "/S /SubmitForm /F <</FS /URL /F (a) /UF <FEFF00E9>>>")->As<CPdfActionSubmitForm>()->URL(),
        "\u00E9");

    CPdfActionPtr action = Load(*document, "/S /Launch /NewWindow true /Win <</F (a.exe) /O (print) /P ()>>");
    const auto& launch = *action->As<CPdfActionLaunch>();
    EXPECT_TRUE(launch.NewWindow() && launch.WinPrint() && !launch.FileSpecification());
    EXPECT_TRUE(launch.WinDefaultDir().IsNull() && !launch.WinParams().IsNull());

    action = Load(*document, "/S /ResetForm /Flags 1.0 /Fields [(a.b) " + Ref(field) + " 7]");
    const auto& reset = *action->As<CPdfActionResetForm>();
    EXPECT_EQ(reset.Flags(), 1);
    ASSERT_EQ(reset.Fields()->Size(), 3u);
    EXPECT_EQ((*reset.Fields())[0].name.View(), u"a.b");
    EXPECT_EQ((*reset.Fields())[1].id.number, uint32_t(field));

    action = Load(*document, "/S /Hide /T [(a) 99 0 R]");
    EXPECT_TRUE(action->As<CPdfActionHide>()->Hide());
    EXPECT_EQ(action->As<CPdfActionHide>()->Targets()[1].id.number, 99u);
}

TEST(Action, RefusesMalformedDictionaries)
{
    const auto document = OpenDocument(CPdfBuilder().Build());
    const std::pair<std::string, TPdfError> cases[] = {
        {"", TPdfError::NotFound},
        {"/S (GoTo)", TPdfError::InvalidArgument},
        {"/S /GoTo", TPdfError::InvalidArgument},
        {"/S /URI", TPdfError::NotFound},
        {"/S /Launch /Win <<>>", TPdfError::NotFound},
        {"/S /JavaScript /JS 7", TPdfError::InvalidArgument},
        {"/S /SubmitForm /F (url)", TPdfError::InvalidArgument},
        {"/S /ResetForm /Fields 7", TPdfError::InvalidArgument},
        {"/S /ResetForm /Flags 2.5", TPdfError::InvalidArgument},
        {"/S /ResetForm /Fields [(a)]", TPdfError::InvalidArgument},  // The document has no form to name fields of.
        {"/S /SubmitForm /F <</FS /URL /F (a)>> /Fields []", TPdfError::InvalidArgument},
        {"/S /Hide", TPdfError::NotFound},
        {"/S /Hide /T [<<>>]", TPdfError::InvalidArgument},
        {"/S /X /Next [<</S /X>> 7]", TPdfError::Unexpected},
        {"/S /X /Next 99 0 R", TPdfError::NotFound},
    };
    for (const auto& [entries, error] : cases) {
        CPdfActionPtr action;
        EXPECT_EQ(document->LoadAction(*ParseObject("<<" + entries + ">>"), TPdfKeepCopy::No, action), error)
            << entries;
        EXPECT_FALSE(action);
    }
}

TEST(Action, WritesNewActionsThatCanBeStored)
{
    CPdfActionPtr action;
    ASSERT_OK(CPdfActionURI::Create(u"http://a/b c%41\u00E9", false, action));
    ExpectDictionary(*action, "/S /URI /IsMap false /URI (http://a/b%20c%41%C3%A9)");
    CPdfDestination destination;
    destination.SetXYZ({3}, 1.5, 2.5, {});
    ASSERT_OK(CPdfActionGoTo::Create(destination, action));
    ExpectDictionary(*action, "/S /GoTo /D [3 0 R /XYZ 1.5 2.5 null]");

    ASSERT_OK(CPdfActionLaunch::Create(u"http://a", true, action));
    EXPECT_EQ(action->As<CPdfActionLaunch>()->FileSpecification()->UnicodeFile(), u"http://a");
    CPdfDictionaryPtr dictionary;
    EXPECT_EQ(action->GetDictionary(dictionary), TPdfError::NotImplemented);
}

/// The address of each action of the chain, in the order in which they run.
std::string Addresses(CPdfAction& action)
{
    CPdfActionSequence sequence;
    REQUIRE_OK(sequence.AddAction(action, TFollowers::Include));
    std::string addresses;
    for (size_t i = 0; const CPdfAction* next = sequence.GetAction(i); ++i)
        addresses += (i ? " " : "") + std::string(next->As<CPdfActionURI>()->URI());
    return addresses;
}

TEST(Action, RunsEachActionOfAChainOnce)
{
    CPdfBuilder pdf;
    const auto uri = [](std::string_view name, std::string_view next) {
        return "<</S /URI /URI (" + std::string(name) + ") /Next " + std::string(next) + ">>";
    };
    const int self = pdf.Reserve();
    pdf.Set(self, uri("self", Ref(self)));
    const int a = pdf.Reserve();
    const int b = pdf.Add(uri("b", Ref(a)));
    pdf.Set(a, uri("a", Ref(b)));
    const int t = pdf.Add(uri("t", "[]"));
    const int repeated = pdf.Add(uri("r", "[" + Ref(t) + " " + Ref(t) + "]"));
    const int list = pdf.Reserve();
    pdf.Set(list, "[" + uri("in", Ref(list)) + " " + Ref(t) + "]");
    const int listed = pdf.Add(uri("l", Ref(list)));
    int line = t;
    int doubling = t;
    for (int i = 0; i < 1000; ++i) {
        line = pdf.Add(uri(std::to_string(i), Ref(line)));
        doubling = pdf.Add(uri("d", "[" + Ref(doubling) + " " + Ref(doubling) + "]"));
    }
    const int link = pdf.Add("<</Type /Annot /Subtype /Link /Rect [0 0 9 9] /A " + Ref(self) + ">>");
    const int widget =
        pdf.Add("<</Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (w) /Rect [0 0 9 9] /A " + Ref(a) + ">>");
    pdf.AddPage("", "", "/Annots [" + Ref(link) + " " + Ref(widget) + "]");
    pdf.AddCatalogEntries("/AcroForm <</Fields [" + Ref(widget) + "]>>");
    const auto document = OpenDocument(pdf.Build());

    const std::pair<int, std::string_view> cases[] = {
        {self, "self"}, {a, "a b"}, {b, "b a"}, {repeated, "r t"}, {listed, "l in t"}};
    for (const auto& [first, addresses] : cases) {
        CPdfActionPtr action;
        ASSERT_OK(document->LoadAction(*CPdfSimpleObject::Create(CPdfObjectIdentifier{uint32_t(first), 0}),
                                       TPdfKeepCopy::Yes, action));
        EXPECT_EQ(Addresses(*action), addresses);
    }
    // The bound ends a long chain, and no action comes twice even where each level names its follower twice.
    for (const int first : {line, doubling}) {
        CPdfActionPtr action;
        ASSERT_OK(document->LoadAction(*CPdfSimpleObject::Create(CPdfObjectIdentifier{uint32_t(first), 0}),
                                       TPdfKeepCopy::Yes, action));
        EXPECT_EQ(Chain(*action).size(), size_t(CPdfActionLoader::kMaxDepth));
    }

    // Annotations give the loader the reference, so that the first action is known again too.
    const auto page = LoadPage(*document);
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    ASSERT_OK(page->GetAnnotation({uint32_t(link), 0}, annotation));
    EXPECT_EQ(Addresses(*static_cast<CPdfLinkAnnotation&>(*annotation).GetAction()), "self");
    ASSERT_OK(page->GetAnnotation({uint32_t(widget), 0}, annotation));
    EXPECT_EQ(Addresses(*static_cast<CPdfWidgetAnnotation&>(*annotation).GetAction()), "a b");
}

TEST(ActionSequence, FlattensAChainAndComposesIt)
{
    const auto document = OpenDocument(CPdfBuilder().Build());
    const CPdfActionPtr first = Load(*document,
                                     "/S /GoTo /D /a /Next [<</S /URI /URI (u) /Next <</S /JavaScript /JS (j)>> >> "
                                     "<</S /GoTo>> <</S /Named /N /n>>]",
                                     TPdfKeepCopy::Yes);
    EXPECT_EQ(Chain(*first), (std::vector{TType::GoTo, TType::URI, TType::JavaScript, TType::Named}));

    CPdfActionSequence sequence;
    CPdfActionPtr composite;
    EXPECT_EQ(sequence.CreateCompositeAction(*document, composite), TPdfError::Unexpected);
    EXPECT_EQ(sequence.InsertAction(1, *first), TPdfError::InvalidArgument);
    ASSERT_OK(sequence.AddAction(*first, TFollowers::Include));
    sequence.RemoveAction(4);
    sequence.RemoveAction(SIZE_MAX);
    sequence.RemoveAction(2);
    ASSERT_OK(sequence.CreateCompositeAction(*document, composite));
    ExpectDictionary(*composite, "/S /GoTo /D /a /Next [<</S /URI /URI (u)>> <</S /Named /N /n>>]");
}

TEST(Catalog, ReadsAndWritesTheDocumentsActions)
{
    const std::pair<std::string, std::optional<TType>> cases[] = {
        {"[0 /Fit]", TType::GoTo}, {"<</S /Other>>", TType::Unsupported}, {"7", {}}, {"99 0 R", {}}};
    for (const auto& [value, type] : cases) {
        CPdfBuilder pdf;
        pdf.AddCatalogEntries("/OpenAction " + value + " /AA <</WC <</S /Other>> /DS <</S /Other>> >>");
        auto document = OpenEditableDocument(pdf.Build());
        CPdfAutoReleasePtr<CPdfCatalog> catalog;
        ASSERT_OK(document->GetCatalogObject(catalog));
        CPdfActionPtr action;
        ASSERT_OK(catalog->GetOpenAction(action));
        EXPECT_EQ(action ? std::optional(action->Type()) : std::nullopt, type) << value;

        ASSERT_OK(CPdfActionJS::Create(u"save()", action));
        ASSERT_OK(catalog->SetDocumentAction("WS", action));
        ASSERT_OK(catalog->SetDocumentAction("DS", nullptr));
        document = OpenDocument(SavedBytes(*document));
        ASSERT_OK(document->GetCatalogObject(catalog));
        ASSERT_OK(catalog->GetDocumentAction("WS", action));
        EXPECT_EQ(action->As<CPdfActionJS>()->Script(), u"save()");
        ASSERT_OK(catalog->GetDocumentAction("WC", action));
        EXPECT_TRUE(action);
        ASSERT_OK(catalog->GetDocumentAction("DS", action));
        EXPECT_FALSE(action);
    }
}

}  // namespace
