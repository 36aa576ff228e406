/*
 * Tests the form model against small documents written out as PDF source: loading the field tree,
 * finding fields by name, changing them and writing them back. A test typically builds a document,
 * takes its form and fields through the helpers, changes them and calls PushState, after which
 * Stored shows the dictionaries as the document now holds them. The trees include damage such as
 * cycles, repeated kids and malformed entries, which loading has to survive.
 */
#include "forms/choice_field.h"
#include "forms/form.h"
#include "forms/text_field.h"
#include "navigation/actions/form_actions.h"
#include "support/check.h"
#include "support/controlled_environment.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

namespace {

CPdfForm& FormOf(CPdfDocument& document)
{
    CPdfForm* form = document.Form();
    EXPECT_NE(form, nullptr);
    return *form;
}

CPdfAutoReleasePtr<CPdfFormField> Field(CPdfDocument& document, std::u16string_view name)
{
    CPdfAutoReleasePtr<CPdfFormField> field;
    // The name is narrowed unit by unit for the message, which suits the ASCII names used here.
    EXPECT_EQ(FormOf(document).GetField(name, field), TPdfError::None) << std::string(name.begin(), name.end());
    return field;
}

template <typename T>
T& As(const CPdfAutoReleasePtr<CPdfFormField>& field)
{
    // The cast is unchecked; the caller has to know the type of the field that it names.
    return static_cast<T&>(*field);
}

std::u16string Text(CPdfTextFormField& field)
{
    CPdfStringBuffer value;
    EXPECT_EQ(field.GetValue(value), TPdfError::None);
    return std::u16string(value.View());
}

CPdfDictionaryPtr Stored(CPdfDocument& document, CPdfFormField& field)
{
    CPdfDictionaryPtr dictionary;
    // Reads the dictionary through the field's object number, so a change to the field shows here
    // once it has been pushed.
    EXPECT_EQ(document.LoadDictionary(field.Id(), dictionary), TPdfError::None);
    return dictionary;
}

/// A tree with inheritance, a merged field and widget, a cycle and a list of kids that names one child twice on each
/// of 40 levels.
std::string HandWrittenTree()
{
    CPdfBuilder pdf;
    const int page = pdf.AddPage("");
    // The number is reserved first because parent and kids refer to each other.
    const int parent = pdf.Reserve();
    // This field has no FT, Ff, V or DV of its own and takes all four from its parent.
    const int name = pdf.Add("<< /T (name) /Parent " + Ref(parent) + " /Subtype /Widget /Rect [0 0 50 20] /P " +
                             Ref(page) + " /Unknown (kept) >>");
    // V names the export value of the second option, index 1. The empty DV is the list's own and
    // hides the default that it would otherwise inherit.
    const int list = pdf.Add("<< /T (list) /Parent " + Ref(parent) +
                             " /FT /Ch /Opt [(a) [(x) (b)]] /V (x) /DV () /Subtype /Widget /Rect [0 0 50 50] >>");
    // The parent lists itself as its last kid, which closes the cycle. Flag 2 is Required.
    pdf.Set(parent, "<< /T (person) /FT /Tx /Ff 2 /V (inherited) /DV (default) /Kids [" + Ref(name) + " " + Ref(list) +
                        " " + Ref(parent) + "] >>");
    // A deep chain whose every level lists its child twice.
    int child = pdf.Add("<< /T (leaf) /FT /Tx /V (deep) >>");
    // Level 0 wraps the leaf and level 39 ends up on top. With two ways down at each of 40 levels,
    // a walk that followed them all would reach the leaf 2^40 times, so the test finishes only if
    // repeated kids are dropped on the way.
    for (int level = 0; level < 40; ++level)
        child = pdf.Add("<< /T (l" + std::to_string(level) + ") /Kids [" + Ref(child) + " " + Ref(child) + "] >>");
    // An option given as an array needs an export value and a display text; this one has a single
    // element.
    const int broken = pdf.Add("<< /T (broken) /FT /Ch /Opt [[(x)]] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(parent) + " " + Ref(child) + " " + Ref(broken) +
                          "] /DA (/Helv 0 Tf 0 g) >>");
    return pdf.Build();
}

}  // namespace

TEST(Form, LoadsAHandWrittenTreeWithItsInheritanceAndWithoutItsDamage)
{
    const CPdfDocumentPtr document = OpenEditableDocument(HandWrittenTree());
    CPdfForm& form = FormOf(*document);
    CPdfForm::TFields terminal;
    ASSERT_EQ(form.GetTerminalFields(terminal), TPdfError::None);
    // name, list and the deep leaf: the cycle, the repeated kids and the field with a malformed Opt are left out.
    EXPECT_EQ(terminal.Size(), 3u);

    const auto name = Field(*document, u"person.name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->Type(), TPdfFieldType::Text);
    // The flag is set on the parent alone.
    EXPECT_TRUE(name->GetFlag(CPdfFormField::kRequired));
    EXPECT_EQ(Text(As<CPdfTextFormField>(name)), u"inherited");
    EXPECT_TRUE(name->HasWidget(name->Id()));  // The field is its own widget.
    CPdfAutoReleasePtr<CPdfFormField> byWidget;
    ASSERT_EQ(form.GetFieldForWidget(name->Id(), byWidget), TPdfError::None);
    EXPECT_EQ(byWidget.Ptr(), name.Ptr());

    CPdfStringBuffer full;
    // The terminal fields come in tree order, so the leaf of the chain follows name and list.
    ASSERT_EQ(terminal[2]->GetFullName(full), TPdfError::None);
    std::string expected;
    // The outermost level was made last, so the full name runs from l39 down to l0 and then leaf.
    for (int level = 39; level >= 0; --level)
        expected += "l" + std::to_string(level) + ".";
    expected += "leaf";
    EXPECT_EQ(std::u16string(full.View()), std::u16string(expected.begin(), expected.end()));
    CPdfAutoReleasePtr<CPdfFormField> missing;
    EXPECT_EQ(form.GetField(u"broken", missing), TPdfError::NotFound);
}

TEST(Form, OrdersEachFieldOnceAndLeavesOutWhatNamesNoField)
{
    // A and B stand for the references of the two fields, C for a field's dictionary that the form does not list.
    const struct {
        std::string_view order, expected;
    } cases[] = {
        {"[A B A]", "AB"}, {"[5 B (x) null A B]", "BA"}, {"7", ""}, {"999 0 R", ""},
        {"[]", ""},        {"[A 999 0 R C B]", "AB"},
    };
    for (const auto& [order, expected] : cases) {
        CPdfBuilder pdf;
        pdf.AddPage("");
        const int ids[] = {pdf.Add("<< /T (a) /FT /Tx >>"), pdf.Add("<< /T (b) /FT /Tx >>"),
                           pdf.Add("<< /T (c) /FT /Tx >>")};
        std::string written;
        // The capitals A to C become references and other characters are copied. The R of a
        // written reference lies outside that range, so 999 0 R goes through as it is.
        for (const char c : order)
            written += c >= 'A' && c <= 'C' ? Ref(ids[c - 'A']) : std::string(1, c);
        pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(ids[0]) + " " + Ref(ids[1]) + "] /CO " + written + " >>");
        const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
        CPdfVector<CPdfObjectIdentifier> found;
        ASSERT_EQ(FormOf(*document).GetCalculationOrder(found), TPdfError::None) << order;
        std::string named;
        // Any other object shows up as a question mark, so a C that slipped through would break
        // the comparison.
        for (const CPdfObjectIdentifier id : found)
            named += id.number == uint32_t(ids[0]) ? 'A' : id.number == uint32_t(ids[1]) ? 'B' : '?';
        EXPECT_EQ(named, expected) << order;
    }
}

TEST(Form, ResetRestoresTheInheritedDefaultAndDefaultEmptyClearsAList)
{
    const CPdfDocumentPtr document = OpenEditableDocument(HandWrittenTree());
    // The pointer that Field answers ends with this line; the reference stays good because the
    // form keeps its fields.
    auto& name = As<CPdfTextFormField>(Field(*document, u"person.name"));
    auto& list = As<CPdfChoiceField>(Field(*document, u"person.list"));
    ASSERT_EQ(name.SetValue(u"typed"), TPdfError::None);
    // The stored value x is matched with the export value of the pair [(x) (b)], not with its
    // display text.
    EXPECT_TRUE(list.IsSelected(1));

    ASSERT_EQ(name.ResetValue(), TPdfError::None);
    ASSERT_EQ(list.ResetValue(), TPdfError::None);
    // The default comes from the parent, since the field has no DV.
    EXPECT_EQ(Text(name), u"default");
    CPdfChoiceField::TSelection selection;
    ASSERT_EQ(list.GetSelectedIndices(selection), TPdfError::None);
    // The list's own empty default matches no option, so the reset clears the selection that V had
    // made.
    EXPECT_TRUE(selection.IsEmpty());
    EXPECT_TRUE(list.IsValueModified());
}

TEST(Form, WritesWhatChangedAndKeepsWhatItDoesNotModel)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    const int widget = pdf.Add("<< /Subtype /Widget /Rect [0 0 10 10] >>");
    // The value of a text field may be a stream instead of a string, and it is held here by
    // reference.
    const int stream = pdf.AddStream("", "stream text");
    const int box =
        pdf.Add("<< /T (box) /FT /Tx /V " + Ref(stream) + " /Kids [" + Ref(widget) + "] /Private (mine) >>");
    const int list = pdf.Add("<< /T (list) /FT /Ch /Opt [(a)] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(box) + " " + Ref(list) + "] /Extra 1 >>");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    CPdfForm& form = FormOf(*document);
    const auto text = Field(*document, u"box");
    auto& choice = As<CPdfChoiceField>(Field(*document, u"list"));

    ASSERT_EQ(form.LockFields(), TPdfError::None);
    const std::u16string_view display[] = {u"one", u"two"};
    // An empty export value marks an option that has none. It is written as a plain string, the
    // other as a pair with the export value first.
    const std::u16string_view values[] = {u"", u"2"};
    ASSERT_EQ(choice.SetOptions(display, values), TPdfError::None);
    ASSERT_EQ(document->PushState(), TPdfError::None);

    const CPdfDictionaryPtr written = Stored(*document, *text);
    CPdfObjectIdentifier value;
    ASSERT_EQ(written->GetValueEx("V", value), TPdfError::None);
    EXPECT_EQ(value.number, uint32_t(stream));  // The stream value survives the lock.
    // The field had no flags, so locking leaves exactly ReadOnly.
    EXPECT_EQ(written->GetValueOr("Ff", 0), CPdfFormField::kReadOnly);
    EXPECT_NE(written->Find("Private"), nullptr);
    CPdfAsciiStringBuffer opt;
    ASSERT_EQ(Stored(*document, choice)->Find("Opt")->Format(opt), TPdfError::None);
    EXPECT_EQ(opt.View(), "[(one) [(2) (two)]]");

    // Taking out the last widget removes Kids, so that it does not come back.
    ASSERT_EQ(text->RemoveWidget({uint32_t(widget), 0}), TPdfError::None);
    ASSERT_EQ(document->PushState(), TPdfError::None);
    EXPECT_EQ(Stored(*document, *text)->Find("Kids"), nullptr);
}

TEST(Form, NamesNewFieldsAfterThoseThatExist)
{
    CPdfBuilder pdf;
    // TextBox starts with the stem asked for below but does not go on with a number, so Text1
    // alone counts and the next name is Text2.
    const int a = pdf.Add("<< /T (TextBox) /FT /Tx >>");
    const int b = pdf.Add("<< /T (Text1) /FT /Tx >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(a) + " " + Ref(b) + "] >>");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    CPdfForm& form = FormOf(*document);
    CPdfAutoReleasePtr<CPdfFormField> added;
    CPdfStringBuffer name;
    ASSERT_EQ(form.AddField(TPdfFieldType::Text, u"Text", added), TPdfError::None);
    ASSERT_EQ(added->GetPartialName(name), TPdfError::None);
    EXPECT_EQ(name.View(), u"Text2");
    // Without a stem the form uses Field, and as no such name exists the numbering starts at 1.
    ASSERT_EQ(form.AddField(TPdfFieldType::Text, added), TPdfError::None);
    ASSERT_EQ(added->GetPartialName(name), TPdfError::None);
    EXPECT_EQ(name.View(), u"Field1");

    // The new fields reach the file, under an AcroForm of their own that keeps what the form does not model.
    ASSERT_EQ(document->PushState(), TPdfError::None);
    CPdfAutoReleasePtr<CPdfFormField> found;
    EXPECT_EQ(form.GetFieldById(added->Id(), found), TPdfError::None);
    EXPECT_EQ(Stored(*document, *added)->GetValueOr("FT", CPdfName()), CPdfName("Tx"));
}

TEST(Form, HideActionsReachTheWidgetsThatTheirTargetsName)
{
    CPdfBuilder pdf;
    const int first = pdf.Add("<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] >>");
    const int second = pdf.Add("<< /Type /Annot /Subtype /Widget /Rect [0 20 10 30] >>");
    const int field = pdf.Add("<< /T (f) /FT /Tx /Kids [" + Ref(first) + " " + Ref(second) + "] >>");
    const int other = pdf.Add("<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>");
    pdf.AddPage("");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(field) + "] >>");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());

    // A number after the field's name picks one of its widgets, counted from 0, so f.1 is the
    // second, while the bare name takes them all. An array may mix names and references: a name
    // without a field is passed over, and a reference counts even if its annotation is no widget.
    const struct {
        std::string targets;
        std::vector<int> expected;
    } cases[] = {
        {"(f.1)", {second}},
        {"(f)", {first, second}},
        {"[(missing) " + Ref(other) + "]", {other}},
    };
    for (const auto& c : cases) {
        const CPdfObjectPtr dictionary = ParseObject("<< /S /Hide /T " + c.targets + " >>");
        CPdfActionPtr action;
        ASSERT_OK(document->LoadAction(*dictionary, TPdfKeepCopy::Yes, action));
        // CollectTargets gets the action through an unchecked cast, so the type has to be settled
        // first.
        ASSERT_EQ(action->Type(), CPdfAction::TType::Hide);
        CPdfSet<CPdfObjectIdentifier> ids;
        ASSERT_OK(CPdfActionHide::CollectTargets(static_cast<CPdfActionHide&>(*action), *document, ids));
        std::vector<int> numbers;
        for (const CPdfObjectIdentifier id : ids)
            numbers.push_back(int(id.number));
        EXPECT_EQ(numbers, c.expected) << c.targets;
    }
}

TEST(Form, ClosingTheDocumentLetsGoOfTheWidgetsThatTheFormLoaded)
{
    // An environment whose destructor raises a flag. The pointer must be set before the object
    // goes, since the destructor writes through it unconditionally.
    struct CWatched final : CControlledEnvironment {
        bool* gone = nullptr;
        ~CWatched() override { *gone = true; }
    };
    CPdfBuilder pdf;
    // Reserved because the page lists the widget and the widget names its page.
    const int field = pdf.Reserve();
    const int page = pdf.AddPage("", "", "/MediaBox [0 0 100 100] /Annots [" + Ref(field) + "]");
    pdf.Set(field, "<< /T (name) /FT /Tx /Subtype /Widget /Rect [0 0 50 20] /P " + Ref(page) + " >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(field) + "] /DA (/Helv 10 Tf 0 g) >>");
    bool gone = false;
    {
        // Locals go in reverse order: first the document, then the environment, and the directory
        // last, so the file outlasts the document opened from it.
        CTempDir dir;
        const auto environment = PdfMake<CWatched>();
        environment->gone = &gone;
        CPdfDocumentPtr document = environment->Open(dir.Write("form.pdf", pdf.Build()));
        // The widget that a property goes to stays with the form until the next push.
        ASSERT_EQ(Field(*document, u"name")->SetBorderStyle(0, u"solid"), TPdfError::None);
        // The change above has not been pushed, so the form still holds a loaded widget. Closing
        // has to let go of it, or the widget and what it refers to could keep each other alive.
        document->Close(false);
    }
    // Past the block no local owns the document or the environment any more, so a flag still unset
    // means that something inside them does.
    EXPECT_TRUE(gone) << "the document and its environment outlived their last owner";
}

TEST(Form, FindsFieldsByFullNameInTreeOrderAfterEveryChange)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    // Two fields share a name; a lookup has to answer the one listed first.
    const int first = pdf.Add("<< /T (twin) /FT /Tx /V (first) >>");
    const int second = pdf.Add("<< /T (twin) /FT /Tx /V (second) >>");
    const int leaf = pdf.Add("<< /T (leaf) /FT /Tx /V (leaf) >>");
    // A group without a name still takes a place in the full names of its kids, so the leaf is
    // found as .leaf and not as leaf.
    const int unnamed = pdf.Add("<< /Kids [" + Ref(leaf) + "] >>");
    const int hidden = pdf.Add("<< /T (c) /FT /Tx /V (hidden) >>");
    // Joined with dots, the name of hidden reads a.b.c, just like that of inner. The group is
    // listed before a, so a lookup that compared joined names would find hidden first.
    const int dotted = pdf.Add("<< /T (a.b) /Kids [" + Ref(hidden) + "] >>");
    const int inner = pdf.Add("<< /T (c) /FT /Tx /V (inner) >>");
    const int b = pdf.Add("<< /T (b) /Kids [" + Ref(inner) + "] >>");
    const int a = pdf.Add("<< /T (a) /Kids [" + Ref(b) + "] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(first) + " " + Ref(second) + " " + Ref(unnamed) + " " +
                          Ref(dotted) + " " + Ref(a) + "] >>");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    CPdfForm& form = FormOf(*document);
    // Turns each outcome into text, so that groups, missing fields and errors fit into one table
    // with the values.
    const auto valueOf = [&](std::u16string_view name) -> std::u16string {
        CPdfAutoReleasePtr<CPdfFormField> field;
        const TPdfError found = form.GetField(name, field);
        if (found != TPdfError::None)
            return found == TPdfError::NotFound ? u"(none)" : u"(error)";
        return field->Type() == TPdfFieldType::Text ? Text(As<CPdfTextFormField>(field)) : u"(group)";
    };
    // A name is matched part by part, so an empty partial name takes an empty part and one with a dot none.
    const struct {
        std::u16string_view name, value;
    } cases[] = {
        {u"twin", u"first"}, {u".leaf", u"leaf"}, {u"leaf", u"(none)"},   {u"a.b.c", u"inner"},  {u"a.b", u"(group)"},
        {u"a", u"(group)"},  {u"", u"(group)"},   {u"a.b.c.", u"(none)"}, {u"A.b.c", u"(none)"}, {u"twin.", u"(none)"},
    };
    for (const auto& [name, value] : cases)
        EXPECT_EQ(valueOf(name), value) << std::string(name.begin(), name.end());

    // Lookups that an index would answer from before the change.
    CPdfAutoReleasePtr<CPdfFormField> twin;
    ASSERT_OK(form.GetField(u"twin", twin));
    // The renamed field gives up its old name, which then falls to the second twin.
    ASSERT_OK(twin->SetPartialName(u"single"));
    EXPECT_EQ(valueOf(u"single"), u"first");
    EXPECT_EQ(valueOf(u"twin"), u"second");
    ASSERT_OK(form.RemoveField(*twin));
    EXPECT_EQ(valueOf(u"single"), u"(none)");

    CPdfAutoReleasePtr<CPdfFormField> group, kid, added;
    ASSERT_OK(form.GetField(u"a.b", group));
    // A kid takes its name as given, whereas AddField treats the name as a stem and makes extra1
    // of extra below.
    ASSERT_OK(group->AddKid(TPdfFieldType::Text, u"d", kid));
    ASSERT_OK(As<CPdfTextFormField>(kid).SetValue(u"new kid"));
    EXPECT_EQ(valueOf(u"a.b.d"), u"new kid");
    ASSERT_OK(form.AddField(TPdfFieldType::Text, u"extra", added));
    EXPECT_EQ(valueOf(u"extra1"), Text(As<CPdfTextFormField>(added)));

    // Undoing a rename reloads the old name.
    ASSERT_OK(document->PushState());
    ASSERT_OK(group->SetPartialName(u"renamed"));
    ASSERT_OK(document->PushState());
    EXPECT_EQ(valueOf(u"a.renamed.c"), u"inner");
    ASSERT_OK(document->Undo());
    // Both names are asked for, since a stale entry could leave the new one findable after the old
    // one is back.
    EXPECT_EQ(valueOf(u"a.renamed.c"), u"(none)");
    EXPECT_EQ(valueOf(u"a.b.c"), u"inner");
}
