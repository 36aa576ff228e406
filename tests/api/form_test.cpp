/*
 * Builds small PDFs with form fields, fills, calculates, flattens, undoes and saves them through
 * the PDF library, and checks what the fields then hold. Source documents come mostly from
 * WidgetPage, which writes widget dictionaries onto one page; one comes from ReportLab. A typical
 * test opens the file, edits through a field or a focused widget, lets go of the focus so that the
 * edit is committed, pushes the state or saves, and reads the result back. Saved files are read
 * again by the library itself and by outside tools such as qpdf, pypdf and the Poppler programs,
 * so an error shared by writer and reader still shows.
 */
#include "application.h"
#include "support/syntax.h"

namespace {

/// A page of 400 x 300 whose widgets are the given dictionaries, each its own root field, with Helvetica as "Helv".
/// The calculation order lists widgets by their index.
std::string WidgetPage(const std::vector<std::string>& widgets, const std::string& pageEntries = "",
                       const std::vector<size_t>& calculationOrder = {})
{
    // The page's /Annots names the widgets and each widget's /P names the page, so the widgets'
    // numbers are reserved first and their dictionaries are set only once the page has its own
    // number.
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::vector<int> ids;
    std::string annots;
    for (size_t i = 0; i < widgets.size(); ++i) {
        ids.push_back(pdf.Reserve());
        annots += Ref(ids.back()) + " ";
    }
    const int page = pdf.AddPage("", "", "/MediaBox [0 0 400 300] /Annots [" + annots + "] " + pageEntries);
    for (size_t i = 0; i < widgets.size(); ++i)
        pdf.Set(ids[i], "<< /Type /Annot /Subtype /Widget /P " + Ref(page) + " " + widgets[i] + " >>");
    std::string order;
    for (const size_t index : calculationOrder)
        order += Ref(ids.at(index)) + " ";
    // The same reference list serves as /Annots and as /Fields, because every dictionary here is a
    // field merged with its single widget. /DA and /DR are form-wide defaults, so a text field
    // needs no font entry of its own.
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + annots + "] /CO [" + order +
                          "] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv " + Ref(font) + " >> >> >>");
    return pdf.Build();
}

// A wrong class is recorded as a test failure, yet null is still returned: a fatal gtest assertion
// cannot be used in a function that returns a value.
template <typename T>
std::shared_ptr<T> As(const std::shared_ptr<PDF::Annotation>& annotation)
{
    auto cast = std::dynamic_pointer_cast<T>(annotation);
    EXPECT_TRUE(cast);
    return cast;
}

// Radio buttons of one group share their field's full name, so the name alone finds the first of
// them. Passing onState, as in WidgetNamed(page, u"choice", "b"), picks the button whose
// appearance has that on state.
std::shared_ptr<PDF::WidgetAnnotation> WidgetNamed(const PDF::Page& page, std::u16string_view name,
                                                   std::string_view onState = {})
{
    for (const auto& annotation : page.Annotations())
        if (const auto widget = std::dynamic_pointer_cast<PDF::WidgetAnnotation>(annotation))
            if (widget->FullName() == name && (onState.empty() || widget->AppearanceStateOn() == onState))
                return widget;
    ADD_FAILURE() << "no widget " << PDF::ToUtf8(name);
    return nullptr;
}

/// The fields as pypdf reads them, one line each: name, V, I, then the AS of each widget in order; and the
/// fully-qualified names and values that qpdf's JSON gives.
constexpr std::string_view kReadFields = R"(
import json, subprocess, sys, pypdf
reader = pypdf.PdfReader(sys.argv[1])
annots = [a.get_object() for a in reader.pages[0]["/Annots"]]
for name, field in sorted(reader.get_fields().items()):
    parent = lambda a: a["/Parent"].get_object().get("/T") if "/Parent" in a else None
    states = [str(a.get("/AS")) for a in annots if name in (a.get("/T"), parent(a))]
    own = next((a for a in annots if a.get("/T") == name), {})
    print(name, field.get("/V"), own.get("/I"), *states)
qpdf = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=acroform", sys.argv[1]], capture_output=True).stdout)
for field in qpdf["acroform"]["fields"]:
    print("qpdf", field["fullname"], field["value"])
)";

}  // namespace

// The fixture for the tests here; it adds the flattening round trip that two of them share.
struct Form : CApplication {
    /// Flattens every annotation of the file, and answers the path of the copy saved after the push.
    std::string SaveFlattened(const std::string& pdf)
    {
        const auto document = Open(files.Write("in.pdf", pdf));
        // A widget that is hidden or has no appearance is not drawn into the page and stays an
        // annotation; the tests that call this rely on that to keep one kid of a parent while its
        // sibling goes.
        document->EmbedAnnotations({}, false);
        document->PushState();
        const std::string saved = files / "flat.pdf";
        document->SaveCopy(saved);
        EXPECT_EQ(QpdfComplaints(saved), "");
        return saved;
    }
};

// One pass over text, check box, radio, combo and list fields in a form that another program
// wrote, with the outcome judged by pypdf and qpdf rather than by this library.
TEST_F(Form, FillsAReportLabFormThatOtherReadersReadBack)
{
    if (RunCommand({"/usr/bin/python3", "-c", "import reportlab, pypdf"}).exitCode != 0)
        GTEST_SKIP() << "ReportLab or pypdf is missing";
    const std::string source = files.Path() + "/reportlab.pdf";
    // ReportLab writes the source file to the path given as the last argument, which the script
    // sees as sys.argv[1].
    CommandOutput({"/usr/bin/python3", "-c", R"(
import sys
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1])
c.drawString(50, 750, "Form")
f = c.acroForm
f.textfield(name="name", x=50, y=700, width=250, height=20, value="start")
f.checkbox(name="agree", x=50, y=650, checked=False)
f.radio(name="choice", value="a", selected=True, x=50, y=600)
f.radio(name="choice", value="b", selected=False, x=100, y=600)
f.choice(name="combo", value="one", options=["one", "two", "three"], x=50, y=550, width=150, height=20)
f.listbox(name="list", value="beta", options=["alpha", "beta", "gamma"], x=50, y=450, width=150, height=60,
          fieldFlags="multiSelect")
c.save()
)",
                   source});

    const auto document = Open(source);
    const auto form = document->Form();
    ASSERT_TRUE(form);
    std::vector<std::u16string> names;
    for (const auto& field : form->GetTerminalFields())
        names.push_back(field->FullName());
    // Five names for six widgets: the two radio buttons are kids of the one terminal field
    // "choice".
    EXPECT_THAT(names, testing::ElementsAre(u"name", u"agree", u"choice", u"combo", u"list"));

    const auto text = std::dynamic_pointer_cast<PDF::TextFormField>(form->FindField(u"name"));
    ASSERT_TRUE(text);
    // The Greek letters have no place in PDFDocEncoding, so the value must be stored as Unicode,
    // and U+1D11E takes a surrogate pair in UTF-16.
    text->SetValue(u"Grüße, Ωμέγα \U0001D11E");
    const auto page = PageAt(document, 0);
    WidgetNamed(*page, u"agree")->SetIsChecked(true);
    WidgetNamed(*page, u"choice", "b")->Click();
    // The combo box starts at "one" and the list at "beta".
    const auto combo = WidgetNamed(*page, u"combo");
    combo->Focus();
    ASSERT_EQ(combo->OptionsCount(), 3);
    // A combo box holds one choice, so selecting option 2 must drop option 0, where it started.
    combo->SelectOption(2);
    EXPECT_FALSE(combo->IsOptionSelected(0));
    const auto list = WidgetNamed(*page, u"list");
    list->Focus();  // Which takes the focus from the combo box and commits its selection.
    list->SelectOption(0);
    list->SelectOption(2);
    // The list allows several choices, so options 0 and 2 are added to the initial "beta" at index
    // 1; taking index 1 out leaves alpha and gamma.
    list->DeselectOption(1);
    // The list's selection is still pending in the focused widget; without this step it would not
    // have reached the field when the state is pushed.
    document->ClearFocus();
    document->PushState();
    const std::string saved = files.Path() + "/filled.pdf";
    document->Save(saved);

    EXPECT_EQ(QpdfComplaints(saved), "");
    // In the pypdf lines, "choice" shows two states, /Off for button "a" and /b for button "b",
    // while its one value is /b. The /I entries must agree with the values: [2] for "three", [0,
    // 2] for alpha and gamma. In the qpdf lines, strings carry the prefix "u:", names keep their
    // slash, and "choice" appears once for each of its two widgets.
    EXPECT_EQ(CommandOutput({"/usr/bin/python3", "-c", std::string(kReadFields), saved}),
              "agree /Yes None /Yes\n"
              "choice /b None /Off /b\n"
              "combo three [2] None\n"
              "list ['alpha', 'gamma'] [0, 2] None\n"
              "name Grüße, Ωμέγα \U0001D11E None None\n"
              "qpdf name u:Grüße, Ωμέγα \U0001D11E\n"
              "qpdf agree /Yes\n"
              "qpdf choice /b\n"
              "qpdf choice /b\n"
              "qpdf combo u:three\n"
              "qpdf list ['u:alpha', 'u:gamma']\n");
}

TEST_F(Form, FlattenedFieldsLeaveTheFormWithTheParentsThatTheyLeaveEmpty)
{
    // "p" keeps "p.b", which is hidden and so stays on the page; "q" loses its one kid; "c" keeps its hidden widget.
    CPdfBuilder pdf;
    const int look = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 20 10]", "0 g 0 0 20 10 re f");
    const std::string widget = "/Type /Annot /Subtype /Widget /AP << /N " + Ref(look) + " >> ";
    // Parents and kids refer to each other, so the parents' numbers are reserved before the kids
    // are written.
    const int p = pdf.Reserve(), q = pdf.Reserve(), c = pdf.Reserve();
    const int pa = pdf.Add("<< " + widget + "/FT /Tx /T (a) /V (A) /Rect [0 0 20 10] /Parent " + Ref(p) + " >>");
    // /F 2 is the Hidden annotation flag. The widget does have an appearance, so being hidden is
    // the one reason for it to stay.
    const int pb = pdf.Add("<< " + widget + "/FT /Tx /T (b) /F 2 /Rect [0 20 20 30] /Parent " + Ref(p) + " >>");
    const int qx = pdf.Add("<< " + widget + "/FT /Tx /T (x) /Rect [0 40 20 50] /Parent " + Ref(q) + " >>");
    // Neither c1 nor c2 has a /T, so they are two widgets of the single field "c" and not fields
    // of their own; "c" must therefore last as long as one of them does.
    const int c1 = pdf.Add("<< " + widget + "/Rect [0 60 20 70] /Parent " + Ref(c) + " >>");
    const int c2 = pdf.Add("<< " + widget + "/F 2 /Rect [0 80 20 90] /Parent " + Ref(c) + " >>");
    pdf.Set(p, "<< /T (p) /Kids [" + Ref(pa) + " " + Ref(pb) + "] >>");
    pdf.Set(q, "<< /T (q) /Kids [" + Ref(qx) + "] >>");
    pdf.Set(c, "<< /FT /Tx /T (c) /Kids [" + Ref(c1) + " " + Ref(c2) + "] >>");
    std::string annots;
    for (const int annotation : {pa, pb, qx, c1, c2})
        annots += Ref(annotation) + " ";
    pdf.AddPage("", "", "/MediaBox [0 0 100 100] /Annots [" + annots + "]");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(p) + " " + Ref(q) + " " + Ref(c) + "] >>");
    const std::string saved = SaveFlattened(pdf.Build());

    const auto reopened = Open(saved);
    std::vector<std::u16string> names;
    for (const auto& field : reopened->Form()->GetTerminalFields())
        names.push_back(field->FullName());
    // "p.a" and "q.x" were flattened, and "q" went with its only kid. "c" is still terminal, since
    // its remaining kid is a bare widget.
    EXPECT_THAT(names, testing::ElementsAre(u"p.b", u"c"));
    if (RunCommand({"/usr/bin/python3", "-c", "import pypdf"}).exitCode == 0) {
        // pypdf also lists the parent "p", which GetTerminalFields leaves out, so this shows that
        // no empty "q" is left in the field tree.
        EXPECT_EQ(
            CommandOutput({"/usr/bin/python3", "-c",
                           "import sys, pypdf; print(*sorted(pypdf.PdfReader(sys.argv[1]).get_fields()))", saved}),
            "c p p.b\n");
    }
    // The object is looked up by the number it had in the source, so this also relies on the save
    // keeping object numbers. /Kids must have lost c1, or it would point to a widget that has left
    // the page.
    EXPECT_THAT(CommandOutput({"qpdf", "--show-object=" + std::to_string(c), saved}),
                testing::HasSubstr("/Kids [ " + Ref(c2) + " ]"));
}

TEST_F(Form, AParentOfNoTypeKeepsTheValueThatItsKidsInheritWhenAKidIsFlattened)
{
    // "g" has no type of its own and holds the value that "g.b", which has no appearance and so stays, inherits.
    CPdfBuilder pdf;
    const int look = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 20 10]", "0 g 0 0 20 10 re f");
    const int g = pdf.Reserve();
    // This kid has its own /V and an appearance, so it can be flattened and takes nothing from its
    // parent.
    const int a = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (own) /Rect [0 0 20 10] /AP << /N " +
                          Ref(look) + " >> /Parent " + Ref(g) + " >>");
    // No /AP and no /V: the widget cannot be drawn into the page, and its value comes from "g"
    // alone. Dropping /V from "g" along with the other kid would empty this field.
    const int b =
        pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [0 20 20 30] /Parent " + Ref(g) + " >>");
    pdf.Set(g, "<< /T (g) /V (inherited) /Kids [" + Ref(a) + " " + Ref(b) + "] >>");
    pdf.AddPage("", "", "/MediaBox [0 0 100 100] /Annots [" + Ref(a) + " " + Ref(b) + "]");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(g) + "] >>");
    const std::string saved = SaveFlattened(pdf.Build());
    EXPECT_THAT(CommandOutput({"qpdf", "--show-object=" + std::to_string(g), saved}),
                testing::AllOf(testing::HasSubstr("/V (inherited)"), testing::HasSubstr("/Kids [ " + Ref(b) + " ]")));

    const auto reopened = Open(saved);
    const auto kept = std::dynamic_pointer_cast<PDF::TextFormField>(reopened->Form()->FindField(u"g.b"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Value(), u"inherited");
    EXPECT_EQ(reopened->Form()->FindField(u"g.a"), nullptr);
    // At 72 dots per inch one pixel is one point. The page is 100 points high and rows count from
    // the top, so row 95 lies about 5 points above the bottom, inside the flattened widget's
    // rectangle from 0 to 10. With annotations hidden, black there can only come from the page
    // content.
    const CPicture content = CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", "-hide-annotations", saved}));
    EXPECT_LT(ColorDistance(content.At(10, 95), 0xFF000000), 100) << "the flattened widget is drawn in the content";
}

// Checks that /FT and the /Ff bits lead to the right field class and flags, that the widgets
// answer in line with their fields, and how a form behaves when a field is added or the document
// is disposed of.
TEST_F(Form, BuildsTheClassOfEachKindAndReadsItsFlags)
{
    // The /Ff values are sums of the flag bits of the PDF standard. 65536 is Pushbutton. 33587200
    // is 33554432 for RadiosInUnison plus 32768 for Radio. 262144 is Edit on its own, and 393216
    // adds 131072 for Combo.
    const auto document = Open(files.Write(
        "kinds.pdf",
        WidgetPage({"/T (push) /FT /Btn /Ff 65536 /Rect [0 0 20 20]",
                    "/T (check) /FT /Btn /Rect [30 0 50 20] /AP << /N << /On 1 0 R /Off 1 0 R >> >> /AS /Off",
                    "/T (radio) /FT /Btn /Ff 33587200 /Rect [60 0 80 20]",
                    "/T (list) /FT /Ch /Ff 262144 /Opt [(a) (b)] /Rect [0 30 100 80]",
                    "/T (combo) /FT /Ch /Ff 393216 /Opt [(a)] /Rect [0 90 100 110]",
                    "/T (plain) /Rect [0 120 10 130]"})));
    const auto form = document->Form();
    const auto push = std::dynamic_pointer_cast<PDF::ButtonFormField>(form->FindField(u"push"));
    const auto check = std::dynamic_pointer_cast<PDF::ButtonFormField>(form->FindField(u"check"));
    const auto radio = std::dynamic_pointer_cast<PDF::ButtonFormField>(form->FindField(u"radio"));
    const auto list = std::dynamic_pointer_cast<PDF::ChoiceFormField>(form->FindField(u"list"));
    const auto combo = std::dynamic_pointer_cast<PDF::ChoiceFormField>(form->FindField(u"combo"));
    ASSERT_TRUE(push && check && radio && list && combo);
    // "plain" has no /FT, so it must not be taken for a button. The two lookups after it use a
    // name and a number that no field has, and must answer null.
    EXPECT_FALSE(std::dynamic_pointer_cast<PDF::ButtonFormField>(form->FindField(u"plain")));
    EXPECT_EQ(form->FindField(u"missing"), nullptr);
    EXPECT_EQ(form->FindField(PDF::ObjectId(9999, 0)), nullptr);

    EXPECT_TRUE(push->IsPushButton());
    EXPECT_FALSE(check->IsPushButton() || check->IsRadioButton());
    EXPECT_TRUE(radio->IsRadioButton() && radio->IsRadiosInUnison());
    EXPECT_FALSE(list->IsEditable() || list->IsCombo());  // Edit without Combo is no editable combo box.
    EXPECT_TRUE(combo->IsEditable() && combo->IsCombo());
    // "Off" also has an entry in the appearance dictionary, but it is not an on state and so is
    // left out.
    EXPECT_EQ(check->GetWidgetAppearancesStateOn(), std::vector<std::string>{"On"});
    // The check box has no /V, yet reads as "Off"; a push button keeps no value at all, which is
    // told apart as an empty optional.
    EXPECT_EQ(check->Value(), "Off");
    EXPECT_EQ(push->Value(), std::nullopt);

    const auto page = PageAt(document, 0);
    const auto annotations = page->Annotations();
    ASSERT_EQ(annotations.size(), 6u);
    struct TKind {
        bool button, checkBox, radio, list, combo;
    };
    // The rows follow the order of the widget dictionaries above: push, check, radio, list, combo,
    // plain. A check box is a button that is neither push button nor radio button, and a combo box
    // does not count as a list.
    const TKind kinds[] = {{true, false, false, false, false}, {true, true, false, false, false},
                           {true, false, true, false, false},  {false, false, false, true, false},
                           {false, false, false, false, true}, {false, false, false, false, false}};
    for (size_t i = 0; i < 6; ++i) {
        const auto widget = As<PDF::WidgetAnnotation>(annotations[i]);
        const TKind& kind = kinds[i];
        EXPECT_EQ(widget->IsButtonWidget(), kind.button) << i;
        EXPECT_EQ(widget->IsCheckBoxWidget(), kind.checkBox) << i;
        EXPECT_EQ(widget->IsRadioButtonWidget(), kind.radio) << i;
        EXPECT_EQ(widget->IsListWidget(), kind.list) << i;
        EXPECT_EQ(widget->IsComboWidget(), kind.combo) << i;
        EXPECT_EQ(widget->Rect(), widget->CollapsedRect()) << i;
    }

    // Setting a flag to its value changes nothing; the field still has nothing to write.
    check->SetReadOnly(false);
    // This has to come before AddField, which does change the document.
    EXPECT_FALSE(document->IsModified());
    // A choice field cannot be added this way and gives null, whereas a text field can; it is
    // given a generated name and starts with no widget.
    EXPECT_EQ(form->AddField<PDF::ChoiceFormField>(), nullptr);
    const auto added = form->AddField<PDF::TextFormField>();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->FullName(), u"Field1");
    EXPECT_EQ(added->WidgetsCount(), 0);
    document->Dispose();
    EXPECT_EQ(document->Form(), nullptr);
}

// The page and the widget are fetched once and kept across the edit, so the test fails if a push
// refreshes only objects that are fetched afterwards.
TEST_F(Form, WidgetsThatAPageHandedOutShowTheValueAfterAPush)
{
    const auto document = Open(files.Write("text.pdf", WidgetPage({"/T (box) /FT /Tx /Rect [20 200 380 280]"})));
    const auto page = PageAt(document, 0);
    const auto widget = As<PDF::WidgetAnnotation>(page->Annotations().at(0));
    // Draws through the page object already held, with its annotations, into the pixels of the
    // returned picture; two calls can then be compared to tell whether the widget's look has
    // changed.
    const auto draw = [&] {
        CPicture picture(int(page->ContentWidth()), int(page->ContentHeight()));
        page->LoadBitmap(page->MakeTransformMappingContentToRect(0, 0, picture.Width(), picture.Height()),
                         std::make_shared<PDF::Bitmap>(picture.Width(), picture.Height(), picture.Bitmap().pixels),
                         PDF::LoadContentFlags::DrawContent | PDF::LoadContentFlags::DrawAnnotations);
        return picture;
    };
    const CPicture before = draw();

    // The edit goes through the field and not through the widget, which must still pick up the new
    // appearance at the push.
    std::dynamic_pointer_cast<PDF::TextFormField>(widget->Field())->SetValue(u"WWWWWWWWWW");
    document->PushState();
    EXPECT_TRUE(widget->HasValidAppearanceStream());
    // A widget still marked as modified after the push would have a change of its own to write
    // later, over the dictionary that it shares with the field.
    EXPECT_FALSE(widget->IsModified());
    EXPECT_NE(draw(), before);

    // The widget shares its field's dictionary, and keeps the value that the field wrote into it.
    const std::string saved = files.Path() + "/typed.pdf";
    document->Save(saved);
    document->Dispose();
    const auto reopened = Open(saved);
    const auto field = std::dynamic_pointer_cast<PDF::TextFormField>(reopened->Form()->FindField(u"box"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->Value(), u"WWWWWWWWWW");
}

// What is typed into a widget reaches the save after the page object that handed the widget out has gone.
TEST_F(Form, AWidgetOfAReleasedPageObjectKeepsWhatIsTyped)
{
    const auto document = Open(files.Write("text.pdf", WidgetPage({"/T (box) /FT /Tx /Rect [20 200 380 280]"})));
    // The page object is a temporary that nothing here holds after this statement; only the widget
    // is kept.
    const auto widget = As<PDF::WidgetAnnotation>(PageAt(document, 0)->Annotations().at(0));
    widget->Focus();
    std::dynamic_pointer_cast<PDF::TextFormField>(widget->Field())->SetValue(u"typed");
    document->ClearFocus();
    const std::string saved = files.Path() + "/typed.pdf";
    document->Save(saved);

    EXPECT_EQ(QpdfComplaints(saved), "");
    // The quotes are part of the search, so the whole value has to be "typed" and not merely
    // contain it.
    EXPECT_NE(CommandOutput({"qpdf", "--json=2", "--json-key=acroform", saved}).find("\"u:typed\""), std::string::npos);
    const auto reopened = Open(saved);
    EXPECT_EQ(std::dynamic_pointer_cast<PDF::TextFormField>(reopened->Form()->FindField(u"box"))->Value(), u"typed");
    EXPECT_TRUE(As<PDF::WidgetAnnotation>(PageAt(reopened, 0)->Annotations().at(0))->HasValidAppearanceStream());
}

// Selecting an option in a text widget must fail with an error, even while the widget has the
// focus, and must leave its text as it was.
TEST_F(Form, AFocusedTextWidgetHasNoOptionsToSelect)
{
    const auto document = Open(files.Write("text.pdf", WidgetPage({"/T (box) /FT /Tx /V (a) /Rect [20 200 220 230]"})));
    const auto widget = As<PDF::WidgetAnnotation>(PageAt(document, 0)->Annotations().at(0));
    widget->Focus();
    EXPECT_THAT([&] { widget->SelectOption(0); }, FailsWith(PDF::ErrorCode::Unexpected));
    EXPECT_EQ(widget->Extract(0, widget->ContentLength()), u"a");
    document->ClearFocus();
}

// The size and rotation of the text box are given as the page is shown, after /Rotate and
// /UserUnit, and not in the units of the widget's rectangle.
TEST_F(Form, PageTurnsAndScalesTheBoxOfAFocusedWidget)
{
    const auto document =
        Open(files.Write("turned.pdf", WidgetPage({"/T (box) /FT /Tx /V (text) /Rect [20 200 220 230] /BS << /W 1 >>"},
                                                  "/Rotate 90 /UserUnit 2")));
    const auto page = PageAt(document, 0);
    const auto widget = As<PDF::WidgetAnnotation>(page->Annotations().at(0));
    double width = 0;
    double height = 0;
    page->TextBoxSize(*widget, width, height);
    EXPECT_EQ(width, 0);  // Without the focus there is no box.
    EXPECT_THAT([&] { widget->ExtractClipboardHtml(0, 1); }, FailsWith(PDF::ErrorCode::Unexpected));

    widget->Focus();
    page->TextBoxSize(*widget, width, height);
    // The rectangle is 200 by 30. A user unit of 2 makes that 400 by 60, and the quarter turn
    // swaps the sides, so the height must exceed 380 and the width stay under 60.
    EXPECT_GT(height, 2 * 190);  // The wide box, doubled and turned upright.
    EXPECT_LT(width, 2 * 30);
    EXPECT_EQ(page->TextBoxBorderWidth(*widget), 4);
    EXPECT_EQ(page->WidgetContentRotation(*widget), 90);
    EXPECT_EQ(widget->Extract(0, widget->ContentLength()), u"text");
    // The arguments are a start and a count: two characters from index 1 of "text" are "ex". Were
    // the second an end index, the result would be "e".
    EXPECT_THAT(widget->ExtractClipboardHtml(1, 2), testing::HasSubstr("\">ex</span></p><!-- EndFragment"));
    document->ClearFocus();
}

namespace {

/// Quantity times price, shown as money; the quantity starts at 1 and the price at 2.50.
std::string OrderForm(const std::string& quantityActions = "")
{
    // The scripts sit in PDF literal strings, so their parentheses are escaped with backslashes.
    // The calculation order holds index 2 alone, the total. quantityActions lands inside the
    // dictionary of "qty", which lets a test hang a script on that field.
    return WidgetPage(
        {"/T (qty) /FT /Tx /V (1) /Rect [20 200 120 230] " + quantityActions,
         "/T (price) /FT /Tx /V (2.50) /Rect [20 150 120 180]",
         "/T (total) /FT /Tx /V (2.5) /Rect [20 100 220 130] /AA << "
         "/C << /S /JavaScript /JS (AFSimple_Calculate\\(\"PRD\", new Array\\(\"qty\", \"price\"\\)\\);) >> "
         "/F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"$\", true\\);) >> >>"},
        "", {2});
}

// Tells two cases apart: a field without a value gives "(none)", while a name that is no text
// field records a failure and gives an empty string.
std::u16string ValueOf(PDF::Document& document, const std::u16string& name)
{
    const auto field = std::dynamic_pointer_cast<PDF::TextFormField>(document.Form()->FindField(name));
    EXPECT_TRUE(field) << PDF::ToUtf8(name);
    return field ? field->Value().value_or(u"(none)") : u"";
}

/// Types the text over the whole of the widget's text and takes the focus away, which commits it.
void TypeInto(PDF::WidgetAnnotation& widget, const std::u16string& text)
{
    // On return the widget still has the focus and the text is not yet committed; the caller has
    // to call ClearFocus, which the tests using this do next.
    widget.Focus();
    widget.Replace(0, widget.ContentLength(), text);
}

}  // namespace

TEST_F(Form, ACommittedQuantityRunsTheCalculationAndOneUndoTakesItBack)
{
    const auto document = Open(files.Write("order.pdf", OrderForm()));
    TypeInto(*WidgetNamed(*PageAt(document, 0), u"qty"), u"3");
    document->ClearFocus();
    // The actions set off by the commit go through the document's event queue, so the loop has to
    // run until it is empty before any value is read.
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    EXPECT_EQ(ValueOf(*document, u"qty"), u"3");
    // 3 times 2.50 is stored as the plain number 7.5. The format script alters only what is shown,
    // so "$7.50" is looked for in the page's text and not in the field's value.
    EXPECT_EQ(ValueOf(*document, u"total"), u"7.5");

    const std::string saved = files.Path() + "/calculated.pdf";
    document->Save(saved);
    EXPECT_EQ(QpdfComplaints(saved), "");
    EXPECT_THAT(CommandOutput({"qpdf", "--json=2", "--json-key=acroform", saved}),
                testing::HasSubstr(R"("value": "u:7.5")"));
    EXPECT_THAT(CommandOutput({"pdftotext", saved, "-"}), testing::HasSubstr("$7.50"));

    ASSERT_TRUE(document->CanUndo());
    // A single undo must take back both the typed quantity and the total calculated from it;
    // otherwise the form would be left with a total that does not fit its quantity.
    document->Undo();
    EXPECT_EQ(ValueOf(*document, u"qty"), u"1");
    EXPECT_EQ(ValueOf(*document, u"total"), u"2.5");
}

// Changes to several fields gather until PushState and become one step, so one undo restores both
// values and leaves nothing further to undo.
TEST_F(Form, OnePushAfterTwoFillsIsOneUndoStep)
{
    const auto document = Open(files.Write("two.pdf", WidgetPage({"/T (b) /FT /Tx /V (1) /Rect [20 200 120 230]",
                                                                  "/T (z) /FT /Tx /V (2) /Rect [20 150 120 180]"})));
    std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"b"))->SetValue(u"7");
    std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"z"))->SetValue(u"111");
    document->PushState();
    document->Undo();
    EXPECT_EQ(ValueOf(*document, u"b") + u"|" + ValueOf(*document, u"z"), u"1|2");
    EXPECT_FALSE(document->CanUndo());
    // The file is saved after the redo, so it also shows that a redo brings back the values and
    // the appearances of both fields.
    document->Redo();
    const std::string saved = files / "saved.pdf";
    document->Save(saved);
    EXPECT_EQ(QpdfComplaints(saved), "");
    EXPECT_EQ(CommandOutput({"/usr/bin/python3", "-c", std::string(kReadFields), saved}),
              "b 7 None None\nz 111 None None\nqpdf b u:7\nqpdf z u:111\n");
    EXPECT_THAT(CommandOutput({"pdftotext", saved, "-"}),
                testing::AllOf(testing::HasSubstr("7"), testing::HasSubstr("111")));
}

// The file format advises never to store a password: it stays for the session, and no byte of the file holds it.
TEST_F(Form, APasswordIsKeptForTheSessionAndOutOfTheFile)
{
    // /Ff 8192 is the Password flag. The source file already holds a value, so both that one and
    // the one set below must be missing from the saved file.
    const auto document = Open(
        files.Write("password.pdf", WidgetPage({"/T (pin) /FT /Tx /Ff 8192 /V (stored-Vx9) /Rect [20 200 120 230]"})));
    const auto pin = std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"pin"));
    pin->SetValue(u"Zq8-secret");
    document->PushState();
    const std::string saved = files / "saved.pdf";
    document->SaveCopy(saved);
    // The undo and redo follow a save, so they show that leaving the value out of the file did not
    // also remove it from the state held in memory.
    document->Undo();
    document->Redo();
    EXPECT_EQ(pin->Value(), u"Zq8-secret");
    document->Save(saved);
    EXPECT_EQ(pin->Value(), u"Zq8-secret");

    EXPECT_EQ(QpdfComplaints(saved), "");
    const std::string expanded = files / "expanded.pdf";
    // Compressed streams would hide the text from a plain byte search, so qpdf writes a second
    // copy with streams and object streams unpacked, and both files are searched.
    CommandOutput({"qpdf", "--qdf", "--object-streams=disable", saved, expanded});
    for (const std::string& path : {saved, expanded}) {
        const std::string bytes = ReadFile(path);
        EXPECT_EQ(bytes.find("secret"), std::string::npos) << path;
        // The length of 7 is given because the literal holds zero bytes, at which the string would
        // otherwise end. The bytes run from "s" to "r" without an outer zero, so they match either
        // byte order of UTF-16.
        EXPECT_EQ(bytes.find(std::string("s\0e\0c\0r", 7)), std::string::npos) << path;  // Nor as UTF-16.
    }
    // Without this check the searches above would also pass on a file that had lost the field
    // altogether.
    EXPECT_THAT(ReadFile(expanded), testing::HasSubstr("/T (pin)"));
    EXPECT_EQ(ReadFile(expanded).find("stored-Vx9"), std::string::npos);  // The stored one goes too.
    EXPECT_EQ(CommandOutput({"/usr/bin/python3", "-c", std::string(kReadFields), saved}),
              "pin None None None\nqpdf pin None\n");
    // The widget shows one asterisk for each of the ten characters of "Zq8-secret".
    EXPECT_THAT(CommandOutput({"pdftotext", saved, "-"}), testing::HasSubstr("**********"));
}

TEST_F(Form, OpensWhateverItsCalculationOrderHolds)
{
    // These are a number in the array, a number in place of the array, and an array of null, a
    // string and a name. None of them refers to a field, and none may keep the document from
    // opening or the field from being read.
    for (const std::string order : {"[5]", "7", "[null (x) /N]"}) {
        CPdfBuilder pdf;
        const int field = pdf.Add("<< /T (a) /FT /Tx /V (kept) >>");
        pdf.AddPage("");
        pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(field) + "] /CO " + order + " >>");
        const auto document = Open(files.Write("order.pdf", pdf.Build()));
        EXPECT_EQ(ValueOf(*document, u"a"), u"kept") << order;
    }
}

TEST_F(Form, AnOrderThatRepeatsAFieldCalculatesItOnceAPass)
{
    // The calculation order names "runs" a thousand times. Its script counts its own runs in a
    // global variable and stores the count as the value, so a field calculated once per entry
    // would show 1000 instead of 1.
    const auto document = Open(files.Write(
        "repeated.pdf", WidgetPage({"/T (qty) /FT /Tx /V (1) /Rect [20 200 120 230]",
                                    "/T (runs) /FT /Tx /Rect [20 150 120 180] /AA << /C << /S /JavaScript "
                                    "/JS (global.runs = \\(global.runs || 0\\) + 1; event.value = global.runs;) >> >>"},
                                   "", std::vector<size_t>(1000, 1))));
    TypeInto(*WidgetNamed(*PageAt(document, 0), u"qty"), u"3");
    document->ClearFocus();
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    EXPECT_EQ(ValueOf(*document, u"runs"), u"1");
}

// /MaxLen counts UTF-16 units, and a character outside the basic plane takes two of them, so a
// plain cut could leave half a surrogate pair behind.
TEST_F(Form, MaxLengthCutsBeforeACharacterThatDoesNotFitWhole)
{
    const auto document =
        Open(files.Write("short.pdf", WidgetPage({"/T (code) /FT /Tx /MaxLen 3 /Rect [20 200 120 230]"})));
    const auto field = std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"code"));
    ASSERT_TRUE(field);
    // With a limit of 3, the first value has 4 units and a cut at 3 would split the emoji, so only
    // the two units of "ab" stay. In the second, "a" and the emoji fill the 3 units exactly and
    // "b" is dropped. In the third, "abc" already fills them.
    const struct {
        std::u16string value, kept;
    } cases[] = {{u"ab\U0001F600", u"ab"}, {u"a\U0001F600b", u"a\U0001F600"}, {u"abc\U0001F600", u"abc"}};
    for (const auto& [value, kept] : cases) {
        field->SetValue(value);
        EXPECT_EQ(field->Value(), kept) << PDF::ToUtf8(value);
    }
}

TEST_F(Form, ARefusedQuantityKeepsTheStoredValueAndTakesTheUserBackToItsWidget)
{
    // A check that is stopped at the time limit refuses the value as one that answers false does.
    for (const std::string_view check : {R"(event.rc = false;)", R"(while \(true\) {})"}) {
        const auto document = Open(files.Write(
            "refused.pdf", OrderForm("/AA << /V << /S /JavaScript /JS (" + std::string(check) + ") >> >>")));
        std::vector<std::pair<std::int32_t, PDF::ObjectId>> edited;
        // Connected before anything is typed, so that the request to go back to the widget, raised
        // while the queue runs, is not missed.
        const auto connection = host->EditWidget.Connect(
            [&](auto&, const PDF::EditWidgetEventArgs& args) { edited.emplace_back(args.Page, args.WidgetId); });
        const auto quantity = WidgetNamed(*PageAt(document, 0), u"qty");
        TypeInto(*quantity, u"3");
        document->ClearFocus();
        loop.RunUntil([&] { return document->IsEventQueueEmpty(); });

        EXPECT_EQ(ValueOf(*document, u"qty"), u"1") << check;
        EXPECT_EQ(ValueOf(*document, u"total"), u"2.5") << check;  // The calculation did not run.
        // Exactly one request is expected, for page index 0 and the widget that was typed into; a
        // repeated one would fail the comparison.
        EXPECT_EQ(edited, (std::vector<std::pair<std::int32_t, PDF::ObjectId>>{{0, quantity->Id()}})) << check;
        // The handler writes into "edited", which ends with this turn of the loop, so it must be
        // disconnected before then.
        host->EditWidget.Disconnect(connection);
    }
}

// A list box's selection reaches the field when the focus leaves, after the page object and the widget that it handed
// out have gone, whether the focus is cleared or taken by another widget.
TEST_F(Form, AListBoxOfAReleasedPageObjectKeepsItsSelection)
{
    // The middle option is a pair of export value and shown text. Choosing it must store "b", not
    // "beta".
    const std::string list = "/FT /Ch /Opt [(alpha) [(b) (beta)] (gamma)] /Rect [20 150 220 230]";
    const std::string pdf = WidgetPage({"/T (list) " + list, "/T (other) /FT /Tx /Rect [240 200 380 230]"});
    for (const bool moveFocus : {false, true}) {
        SCOPED_TRACE(moveFocus ? "focus moved" : "focus cleared");
        const auto document = Open(files.Write("list.pdf", pdf));
        {
            // The inner block ends the life of the widget handle, and the page object is already
            // gone, so the pending selection must be held elsewhere until the focus leaves.
            const auto widget = As<PDF::WidgetAnnotation>(PageAt(document, 0)->Annotations().at(0));
            widget->Focus();
            widget->SelectOption(1);
        }
        if (moveFocus)
            PageAt(document, 0)->Annotations().at(1)->Focus();
        // When the focus has moved, the list was left a line earlier and this call only releases
        // the text field; otherwise this is what commits the list.
        document->ClearFocus();
        const auto field = std::dynamic_pointer_cast<PDF::ChoiceFormField>(document->Form()->FindField(u"list"));
        ASSERT_TRUE(field);
        EXPECT_THAT(field->Values(), testing::ElementsAre(u"b"));
        document->PushState();
        const std::string saved = files.Path() + "/selected.pdf";
        document->Save(saved);
        EXPECT_THAT(std::dynamic_pointer_cast<PDF::ChoiceFormField>(Open(saved)->Form()->FindField(u"list"))->Values(),
                    testing::ElementsAre(u"b"));
    }
}

// A barcode field shows its value only as the symbol: a value that the symbol cannot hold is refused where it is set,
// and a stored one fails the appearance that would show it, rather than leave a blank.
TEST_F(Form, ABarcodeFieldRefusesAValueThatItsSymbolCannotHold)
{
    const std::string metadata = "/PMD << /Type /PaperMetaData /Symbology /PDF417 /ECC 2 /Width 1 /Height 1 >>";
    // "stored" starts with U+4E2D, written as UTF-16 behind a byte order mark. It comes from the
    // file and so never passes the check that SetValue makes.
    const auto document = Open(files.Write(
        "barcode.pdf", WidgetPage({"/T (bc) /FT /Tx /V (12345) /Rect [20 100 220 280] " + metadata,
                                   "/T (stored) /FT /Tx /V <FEFF4E2D> /Rect [240 100 380 280] " + metadata})));
    const auto field = std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"bc"));
    ASSERT_TRUE(field);
    try {
        field->SetValue(u"\u4e2d");
        ADD_FAILURE() << "a value beyond Latin-1 is taken into a PDF417 symbol";
    } catch (const PDF::Error& error) {
        EXPECT_EQ(error.Code(), int(PDF::ErrorCode::InvalidArgument));
        EXPECT_THAT(error.what(), testing::HasSubstr("a PDF417 symbol cannot hold the value"));
    }
    // The refusal must leave the earlier value in place, and the field must still accept one that
    // fits.
    EXPECT_EQ(field->Value(), u"12345");
    field->SetValue(u"67890");
    EXPECT_EQ(field->Value(), u"67890");

    const auto stored = As<PDF::WidgetAnnotation>(PageAt(document, 0)->Annotations().at(1));
    EXPECT_THAT(
        [&] {
            // The colour itself does not matter: changing it calls for a new appearance, and that
            // is where the stored value cannot be drawn. The push belongs in the lambda, since the
            // error may come as late as that.
            stored->SetBackgroundColor({1, 1, 0});
            document->PushState();
        },
        FailsWith(PDF::ErrorCode::InvalidArgument));
    EXPECT_EQ(ValueOf(*document, u"stored"), u"\u4e2d");
}

// The fields that the form took in from the widgets of an imported page leave with the import's undo, and a later
// annotation that takes the number of one of them stays what it is.
TEST_F(Form, FieldsTakenInFromAnImportedPageLeaveWithItsUndo)
{
    const auto source = Open(files.Write("text.pdf", WidgetPage({"/T (name) /FT /Tx /Rect [20 200 380 280]"})));
    const auto document = Open(WriteLetters("A"));
    PDF::PageImporter importer(document, source, false);
    importer.ImportPage(1, 0, false);
    importer.Commit();
    // The annotations are read before the form's fields, here and after the redo, because it is
    // the page that hands its widget to the form.
    ASSERT_EQ(PageAt(document, 1)->Annotations().size(), 1u);
    const auto fields = document->Form()->GetTerminalFields();
    ASSERT_EQ(fields.size(), 1u);
    // Kept across the undo on purpose: it stands for a caller still holding a field that the form
    // has given up.
    const auto stale = std::dynamic_pointer_cast<PDF::TextFormField>(fields[0]);
    ASSERT_TRUE(stale);

    document->Undo();
    EXPECT_THAT(document->Form()->GetTerminalFields(), testing::IsEmpty());
    EXPECT_FALSE(document->Form()->FindField(u"name"));
    // Redone, the page hands its widget to the form again.
    document->Redo();
    ASSERT_EQ(PageAt(document, 1)->Annotations().size(), 1u);
    EXPECT_EQ(document->Form()->GetTerminalFields().size(), 1u);
    document->Undo();

    // Once the import is undone the numbers of its objects are free again, so this square may take
    // the one that the stale field had.
    const auto square = PageAt(document, 0)->AddAnnotation(PDF::AnnotationType::Square, {10, 10}, {50, 50});
    document->PushState();
    // Whether the write is refused or quietly accepted does not matter here. What counts is
    // checked in the saved file: the square is still a square, the form is empty and the text
    // appears nowhere.
    try {
        stale->SetValue(u"stale write");
        document->PushState();
    } catch (const PDF::Error&) {  // A field that the form no longer holds may refuse the edit.
    }

    const std::string saved = files / "saved.pdf";
    document->SaveCopy(saved);
    EXPECT_EQ(LettersOf(saved), "A");
    const auto reopened = Open(saved);
    EXPECT_THAT(reopened->Form()->GetTerminalFields(), testing::IsEmpty());
    const auto annotations = PageAt(reopened, 0)->Annotations();
    ASSERT_EQ(annotations.size(), 1u);
    EXPECT_EQ(annotations[0]->Type(), PDF::AnnotationType::Square);
    // The file is unpacked to standard output first, so that the text would be found inside a
    // stream as well.
    EXPECT_THAT(CommandOutput({"qpdf", "--qdf", "--object-streams=disable", saved, "-"}),
                testing::Not(testing::HasSubstr("stale write")));
}
