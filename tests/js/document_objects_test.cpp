/*
 * Runs JavaScript through a script host against small PDFs built in memory, then checks the
 * script's result, the calls that reached the host and what the document stores. The tests that
 * need fields build a form fixture from one generated file, while the others open bare pages.
 * Scripts reach the objects through wrappers such as getField, or through raw sendToApp calls
 * where a row needs a method name or argument count that the wrappers would not send. Within a
 * test, document, event and host records are shared from one script to the next, so the order of
 * the statements matters. Two tests also save the document and let command-line PDF tools judge
 * the result.
 */
#include "forms/form.h"
#include "forms/text_field.h"
#include "navigation/actions/actions.h"
#include "navigation/file_specification.h"
#include "script_host.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

namespace {

/// Two pages and a form: a text field with a widget on each page, a list box, an editable combo box, a check box,
/// a push button, a signature field, a parent of two text fields and a signed field.
std::string FormFile()
{
    CPdfBuilder pdf;
    // The page numbers are reserved first because pages and widgets refer to each other: a widget
    // needs its page's number for /P, and the page lists its widgets in /Annots. The page
    // dictionaries are set near the end, once the widget numbers are known.
    const int first = pdf.Reserve(), second = pdf.Reserve();
    // Adds the entries to an annotation on the given page. Where the entries include /FT and /T,
    // field and widget share one dictionary; with /Parent and no /T, the object is only a widget
    // of the parent field.
    const auto widget = [&](int page, std::string_view entries) {
        return pdf.Add("<< /Type /Annot /Subtype /Widget /P " + Ref(page) + " " + std::string(entries) + " >>");
    };
    const int name = pdf.Reserve();
    // In annotation flags 4 is Print, and the second widget's 36 is 32 + 4, NoView with Print.
    // That is why the tests read display 0 for name and 3 for name.1.
    const int nameOne = widget(first, "/Parent " + Ref(name) + " /Rect [10 20 110 40] /F 4 /MK << /BG [1 0 0] >>");
    const int nameTwo = widget(second, "/Parent " + Ref(name) + " /Rect [0 0 50 20] /F 36");
    pdf.Set(name, "<< /FT /Tx /T (name) /V (Ada) /DV (nobody) /Kids [" + Ref(nameOne) + " " + Ref(nameTwo) + "] >>");
    // 2097152 is bit 22 of the field flags, multiple selection, so /V may hold two values. The
    // first two options pair an export value with a shown text, while Blue serves as both, hence
    // the value r,Blue at indices 0 and 2.
    const int list = widget(first, "/FT /Ch /T (colours) /Ff 2097152 /Opt [[(r) (Red)] [(g) (Green)] (Blue)]"
                                   " /V [(r) (Blue)] /I [0 2] /Rect [0 50 50 90] /F 4");
    // 393216 is 131072 + 262144, the Combo and Edit flags. Without Edit the box could not take XL,
    // a value outside its options.
    const int combo = widget(first, "/FT /Ch /T (size) /Ff 393216 /Opt [(S) (M) (L)] /V (M) /Rect [0 90 50 100]");
    const int check = widget(first, "/FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [60 50 70 60] /F 4 /BS << /S /I >>"
                                    " /AP << /N << /Yes 3 0 R /Off 3 0 R >> >>");
    // 65536 is the flag that makes a button field a push button, which has a caption but no state
    // to keep.
    const int button = widget(second, "/FT /Btn /T (go) /Ff 65536 /MK << /CA (Go) >> /Rect [0 30 40 50] /F 4");
    // This signature field has no /V and reads as an empty value, whereas the signed one below
    // holds a dictionary, which scripts see as the text <<dictionary>>.
    const int signature = widget(second, "/FT /Sig /T (sig) /Rect [0 60 40 80]");
    const int signedField =
        widget(second, "/FT /Sig /T (signed) /Rect [0 80 40 90] /V << /Type /Sig /Filter /Adobe.PPKLite"
                       " /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 10] /Contents <00> >>");
    // The parent holds the field type and its kids inherit it. Each kid has its own /T, so it is a
    // field of its own, named person.first or person.last. Only first has a default value, which
    // the reset test relies on.
    const int person = pdf.Reserve();
    const int firstName = widget(first, "/Parent " + Ref(person) + " /T (first) /V (Ada) /DV (A) /Rect [0 0 1 1]");
    const int lastName = widget(first, "/Parent " + Ref(person) + " /T (last) /V (Lovelace) /Rect [0 0 1 1]");
    pdf.Set(person, "<< /FT /Tx /T (person) /Kids [" + Ref(firstName) + " " + Ref(lastName) + "] >>");
    pdf.Set(first, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + Ref(nameOne) + " " + Ref(list) +
                       " " + Ref(combo) + " " + Ref(check) + " " + Ref(firstName) + " " + Ref(lastName) + "] >>");
    pdf.Set(second, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + Ref(nameTwo) + " " +
                        Ref(button) + " " + Ref(signature) + " " + Ref(signedField) + "] >>");
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Kids [" + Ref(first) + " " + Ref(second) + "] /Count 2 >>");
    // This order decides the numbers that getNthFieldName takes. The parent person is not counted
    // but its kids are: name is 0, colours 1, person.first 6, person.last 7 and signed 8, nine
    // fields in all. Adding or moving a field here changes the numbers and counts expected below.
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(name) + " " + Ref(list) + " " + Ref(combo) + " " + Ref(check) +
                          " " + Ref(button) + " " + Ref(signature) + " " + Ref(person) + " " + Ref(signedField) +
                          "] /DA (/Helv 0 Tf 0 g) >>");
    return pdf.Build();
}

// A handler's scripts over the form, which is their current document.
struct TFormScripts {
    // Members are built in the order of their declaration, so the document exists before the host
    // opens it, and it is destroyed after the host. The identifier is kept for raw calls that must
    // name the document.
    TFormScripts() : document(OpenEditableDocument(FormFile())) { id = host.Open(*document); }
    // The widgets that the form keeps until the next push hold the document until it closes.
    ~TFormScripts() { document->Close(false); }

    // Reads the value from the form itself, past the script layer, so a test can tell what was
    // stored from what a script getter returns. The name must be that of a text field, because the
    // cast below does not check it. The checks are EXPECT, since ASSERT cannot be used in a
    // function that returns a value.
    std::u16string StoredText(std::u16string_view name)
    {
        CPdfAutoReleasePtr<CPdfFormField> field;
        CPdfStringBuffer value;
        EXPECT_EQ(document->Form()->GetField(name, field), TPdfError::None);
        EXPECT_EQ(static_cast<CPdfTextFormField&>(*field).GetValue(value), TPdfError::None);
        return std::u16string(value.View());
    }

    CPdfDocumentPtr document;
    CScriptHost host;
    std::string id;
};

// What Thrown is expected to return for a script that throws nothing, so such rows fit in the same
// tables as the failures.
constexpr std::string_view kNoError = "none";

/// XML text with its hexadecimal character references, such as &#xe9;, in UTF-8.
std::string WithCharacterReferencesRead(std::string text)
{
    // The search goes on from the place of the last replacement, as the text after it has moved by
    // the difference in length.
    for (size_t start = text.find("&#x"); start != std::string::npos; start = text.find("&#x", start)) {
        const size_t end = text.find(';', start);
        // The digits lie between the three characters of the opening and the semicolon: for &#xe9;
        // the end is 5 past the start, which leaves two digits, e9.
        const char32_t code = char32_t(std::stoul(text.substr(start + 3, end - start - 3), nullptr, 16));
        // Codes from 0x10000 up need a surrogate pair. 0xD7C0 is 0xD800 less 0x40, which takes off
        // the 0x10000 offset in the same step: 0x1F600 gives 0xD7C0 + 0x7D = 0xD83D and 0xDC00 |
        // 0x200 = 0xDE00.
        const std::u16string units =
            code < 0x10000 ? std::u16string(1, char16_t(code))
                           : std::u16string{char16_t(0xD7C0 + (code >> 10)), char16_t(0xDC00 | (code & 0x3FF))};
        text.replace(start, end + 1 - start, Utf8(units));
    }
    return text;
}

// The start of the message of a numbered script error. Thrown is compared with this alone, while
// ThrownWhole also has the call and the reason after it.
std::string Code(int code)
{
    return "JavaScript (PDF) error code " + std::to_string(code);
}

}  // namespace

// The rows run from top to bottom on one form, and later ones build on what earlier ones changed.
// For example, the fill colour set through name is then read through name.1, and the row that
// shows only name.1 needs the one before it, which hid both widgets.
TEST(DocumentObjects, FieldsReadAndChangeTheForm)
{
    TFormScripts form;
    const struct {
        std::string_view script, result;
    } cases[] = {
        {"this.numFields + ',' + this.numPages", "9,2"},
        {"[0, 1, 7].map(function(i) { return this.getNthFieldName(i); }, this).join()", "name,colours,person.last"},
        {"[this.getField('name'), this.getField('name.1'), this.getField('nothing')].map(Boolean).join()",
         "true,true,false"},
        {"var f = this.getField('name'); f.value + '|' + f.type + '|' + f.valueAsString", "Ada|text|Ada"},
        {"var c = this.getField('colours'); [c.type, c.value, c.currentValueIndices].join('|')", "listbox|r,Blue|0,2"},
        {"var s = this.getField('size'); [s.type, s.value, s.currentValueIndices].join('|')", "combobox|M|1"},
        {"[getField('sig').value, getField('signed').value, getField('sig').type].join('|')",
         "|<<dictionary>>|signature"},
        {"this.getField('person').getArray().map(function(f) { return f.name + '=' + f.value; }).join()",
         "person.first=Ada,person.last=Lovelace"},
        // The first widget is printed, the second is printed but not seen; an index names one.
        {"[getField('name').display, getField('name.1').display, getField('name').hidden, getField('name.1').hidden,"
         " getField('name').print].join()",
         "0,3,false,true,true"},
        {"getField('name').rect.join() + '|' + getField('name').page + '|' + getField('name.1').page",
         "10,40,110,20|0,1|1"},
        {"var r = getField('name'); r.rect = [110, 20, 10, 45]; r.rect.join()", "10,45,110,20"},
        {"getField('name').fillColor.join() + '|' + getField('name').strokeColor.join()", "RGB,1,0,0|T"},
        {"getField('name').bgColor = ['CMYK', 0, 0, 0, 1]; getField('name').bgColor.join()", "CMYK,0,0,0,1"},
        {"getField('name').fillColor = ['T']; getField('name.1').fillColor.join()", "T"},
        {"getField('name').borderColor = color.blue; getField('name').strokeColor.join()", "RGB,0,0,1"},
        // A property that fields do not have is kept by the one object, and changes nothing.
        {"var f = getField('name'); f.textColor = color.red; f.textColor.join() + '|' + getField('name').textColor",
         "RGB,1,0,0|undefined"},
        {"[getField('agree').type, getField('agree').borderStyle, getField('agree').isBoxChecked(0),"
         " getField('agree').value].join()",
         "checkbox,inset,true,Yes"},
        {"getField('agree').value = 'Off'; getField('agree').value", "Off"},
        {"var b = getField('go'); var before = b.buttonGetCaption(); b.buttonSetCaption('Stop');"
         " [b.type, before, b.buttonGetCaption()].join()",
         "button,Go,Stop"},
        {"getField('agree').borderStyle = border.d; getField('agree').borderStyle", "dashed"},
        {"getField('name').charLimit = 20; getField('name').charLimit", "20"},
        {"getField('name').display = display.hidden; [getField('name').display, getField('name.1').display].join()",
         "1,1"},
        {"getField('name.1').display = display.visible; [getField('name').display, getField('name.1').display].join()",
         "1,0"},
        {"getField('name').hidden = false; getField('name').display", "0"},
        // A value above U+FFFF crosses both ways whole; number texts read as numbers.
        {"getField('name').value = 'x\\ud83d\\ude00'; getField('name').value.length", "3"},
        {"getField('person.first').value = 2.5; typeof getField('person.first').value", "number"},
        {"var s = getField('size'); s.value = 'XL'; s.value + '|' + s.currentValueIndices", "XL|-1"},
        {"var c = getField('colours'); c.value = ['Green', 'none', 'g']; c.value + '|' + c.currentValueIndices", "g|1"},
    };
    // In the last row Green and g name the same option, by its text and by its export value, and
    // none matches nothing. The selection therefore ends as the single value g at index 1.
    for (const auto& [script, result] : cases)
        EXPECT_EQ(form.host.Evaluate(script), result) << script;
    // Scripts count UTF-16 units, so the value had length 3 there, but it is stored as two
    // characters. The number 2.5 is stored as its text.
    EXPECT_EQ(form.StoredText(u"name"), u"x\U0001F600");
    EXPECT_EQ(form.StoredText(u"person.first"), u"2.5");

    // Every change of value was reported, with a calculation of the document after it.
    EXPECT_EQ(form.host.fieldsSet.size(), 5u);
    // The five come from the rows that assign a value to agree, name, person.first, size and
    // colours. Changes of colour, caption, display or character limit do not count.
    EXPECT_EQ(form.host.calculationsRequested.size(), 5u);
    form.host.Evaluate("getField('name').value = getField('name').value;");
    EXPECT_EQ(form.host.fieldsSet.size(), 5u);  // The same text is no change.

    // The getter reads no text of more than 400 characters as a number, so it never scans a long one.
    EXPECT_EQ(form.host.Evaluate("var l = getField('person.last'); l.value = '0'.repeat(399) + '7'; l.value + 1"), "8");
    // 400 zeros and a 7 make 401 characters, one over the limit, so the value stays text and
    // adding 1 appends a digit, giving 402. The 400 characters above still read as the number 7,
    // and the sum is 8.
    EXPECT_EQ(
        form.host.Evaluate("var l = getField('person.last'); l.value = '0'.repeat(400) + '7'; (l.value + 1).length"),
        "402");
}

// The rows tell kinds of refusal apart by their code. Method names are matched by case, so
// getvalue is unknown where getValue is found, and an unknown field or document identifier has a
// code of its own.
TEST(DocumentObjects, FieldCallsRefuseWhatTheyCannotDo)
{
    TFormScripts form;
    // The opening of a raw call on this document's fields. Each row that uses it adds the method,
    // the argument array and the closing bracket, which allows calls with missing arguments.
    const std::string field = "ovApp.sendToApp('field', '" + form.id + "', ";
    const struct {
        std::string script;
        std::string message;
    } cases[] = {
        {field + "'getvalue', ['name'])", Code(-997)},
        {field + "'getValue', [])", Code(-996)},
        {field + "'getValue', ['nothing'])", Code(-998)},
        {"ovApp.sendToApp('field', 'id9', 'getValue', ['name'])", Code(-998)},
        {field + "'setValue', ['name'])", Code(-996)},
        {"getField('sig').value = 'x'", Code(-999)},
        {"getField('colours').value = 'Purple'", Code(-996)},
        {"getField('name').currentValueIndices", Code(-989)},
        {"getField('agree').charLimit", Code(-999)},
        {"getField('name.2').display", Code(-996)},
        {"getField('name').display = 4", Code(-996)},
        {"getField('name').display = 'hidden'", Code(-997)},
        {"getField('name').fillColor = ['RGB', 1, 0]", Code(-996)},
        {"getField('name').fillColor = ['CMYK', 0, 0, 0, 1, 0]", Code(-996)},
        {"getField('name').fillColor = ['HSV', 1]", Code(-996)},
        {"getField('name').fillColor = ['G', 'dark']", Code(-997)},
        {"getField('name').rect = [1, 2, 3]", Code(-996)},
        {"getField('name').rect = 5", std::string(kNoError)},
        {"getField('name').setAction('MouseUp', 'x')", Code(-997)},
        {"getField('go').buttonSetCaption('x', 1)", Code(-997)},
        {"getField('name').borderStyle = 'wavy'", Code(-996)},
    };
    for (const auto& [script, message] : cases)
        EXPECT_EQ(form.host.Thrown(script), message) << script;
    // A refused assignment must leave the old state. This also covers the row that sets rect to 5,
    // which throws nothing and yet changes nothing.
    EXPECT_EQ(form.host.Evaluate("getField('name').rect.join() + '|' + getField('name').value"), "10,40,110,20|Ada");
    EXPECT_TRUE(form.host.fieldsSet.empty());
}

// PDF has no notation for NaN or infinity, so such a number must be stopped before it is stored,
// or the saved file could not be read back.
TEST(DocumentObjects, NumbersThatNoWidgetCanHoldAreRefusedAndTheDocumentSaves)
{
    TFormScripts form;
    // 1e308 is finite in JavaScript but far outside the allowed range, so a test for finite
    // numbers alone would not stop it.
    for (const char* rect : {"[NaN, 0, 100, 20]", "[0, Infinity, 100, 20]", "[0, 0, 1e308, 20]", "[-1e308, 0, 1, 2]"}) {
        // The script catches its own exception and returns the message. If the assignment were
        // accepted, the result would be the word stored and the comparison would fail.
        const std::string script =
            "try { getField('name').rect = " + std::string(rect) + "; 'stored' } catch (e) { e.message }";
        EXPECT_EQ(form.host.Evaluate(script),
                  Code(-996) + ": field.setRect: a rectangle's corners lie within 1000000 of the origin")
            << rect;
    }
    for (const char* color : {"['RGB', NaN, 0, 0]", "['G', -Infinity]"}) {
        const std::string script =
            "try { getField('name').fillColor = " + std::string(color) + "; 'stored' } catch (e) { e.message }";
        EXPECT_EQ(form.host.Evaluate(script),
                  Code(-996) + ": field.setFillColor: a colour's components are finite numbers")
            << color;
    }
    // The widget still has the rectangle and colour it was built with, so no part of a refused
    // array was applied.
    EXPECT_EQ(form.host.Evaluate("getField('name').rect.join() + '|' + getField('name').fillColor.join()"),
              "10,40,110,20|RGB,1,0,0");
    const CTempDir directory;
    EXPECT_EQ(QpdfComplaints(directory.Write("saved.pdf", SavedBytes(*form.document))), "");
}

TEST(DocumentObjects, FocusGoesToTheNamedWidget)
{
    TFormScripts form;
    CPdfAutoReleasePtr<CPdfFormField> name;
    ASSERT_EQ(form.document->Form()->GetField(u"name", name), TPdfError::None);
    CPdfFormField::TWidgetIds widgets;
    ASSERT_EQ(name->GetWidgets(widgets), TPdfError::None);
    // Stops the test here if the count differs, because both widgets are indexed below.
    ASSERT_EQ(widgets.Size(), 2u);
    form.host.Evaluate("getField('name').setFocus(); getField('name.1').setFocus();");
    // The plain field name focuses the first widget and name.1 the second, recorded in the order
    // of the calls.
    EXPECT_EQ(form.host.editedWidgets,
              (std::vector<std::pair<size_t, CPdfObjectIdentifier>>{{0, widgets[0]}, {1, widgets[1]}}));
}

TEST(DocumentObjects, ResetFormResetsTheNamedFieldsAndTheirKids)
{
    TFormScripts form;
    form.host.Evaluate("getField('name').value = 'Bob'; getField('person.first').value = 'Eve';"
                       " getField('person.last').value = 'Doe';");
    // Forgets the three assignments, so that the counts below cover the resets alone.
    form.host.fieldsSet.clear();
    form.host.Evaluate("this.resetForm('person');");
    EXPECT_EQ(form.StoredText(u"person.first"), u"A");
    // This field has no default value, so a reset empties it.
    EXPECT_EQ(form.StoredText(u"person.last"), u"");
    EXPECT_EQ(form.StoredText(u"name"), u"Bob");
    EXPECT_EQ(form.host.fieldsSet.size(), 2u);
    // Without names every field goes back; a name that no field has is passed over.
    form.host.Evaluate("this.resetForm(['nothing']); this.resetForm();");
    EXPECT_EQ(form.StoredText(u"name"), u"nobody");
    // The two kids from the first reset, none for the unknown name, then all nine fields: 2 + 0 +
    // 9 = 11. A reset is thus reported even for a field such as person.first that already holds
    // its default.
    EXPECT_EQ(form.host.fieldsSet.size(), 11u);
}

TEST(DocumentObjects, ScriptsSetTheTitleAndActionsThatOutsideProgramsRead)
{
    TFormScripts form;
    EXPECT_EQ(form.host.Evaluate("this.title"), "");
    // Setting the title depends on the host acting as an editor. The flag goes back on below
    // because the following script sets the title and actions.
    form.host.editor = false;
    EXPECT_EQ(form.host.Thrown("this.title = 'Refused'"), Code(-979));
    form.host.editor = true;
    // The title mixes a two-byte and a four-byte UTF-8 character, so an encoding that handles only
    // U+FFFF and below would show up both in the script's result and in the saved metadata.
    const std::string script = "this.title = 'Caf\\u00e9 \\ud83d\\ude00'; this.setAction('WillSave', 'app.beep(0);');"
                               " getField('size').setAction('Calculate', 'event.value = 1;'); this.title";
    EXPECT_EQ(form.host.Evaluate(script), "Caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(form.host.Thrown("this.setAction('WillOpen', 'x')"), Code(-996));

    const CTempDir directory;
    const std::string path = directory.Write("saved.pdf", SavedBytes(*form.document));
    EXPECT_EQ(QpdfComplaints(path), "");
    const std::string scripts = CommandOutput({"pdfinfo", "-js", path});
    EXPECT_NE(scripts.find("app.beep(0);"), std::string::npos) << scripts;
    EXPECT_NE(scripts.find("event.value = 1;"), std::string::npos) << scripts;
    // The writer may put characters as numeric references, so these are turned into UTF-8 before
    // the search.
    const std::string metadata = WithCharacterReferencesRead(CommandOutput({"pdfinfo", "-meta", path}));
    // The closing tag is part of the search so that the title must end there, with nothing cut off
    // or added after the last character.
    EXPECT_NE(metadata.find("Caf\xC3\xA9 \xF0\x9F\x98\x80</rdf:li>"), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("<dc:title>"), std::string::npos) << metadata;
}

TEST(DocumentObjects, DocumentFlagsAndPagesFollowTheEvent)
{
    TFormScripts form;
    // Changing this object changes the event under which the next scripts run. Of the three
    // settings tried, only Doc with the name Open lets a script set disclosed, and that event
    // stays in force for the rest of the test.
    CPdfJSEventObject& event = *form.host.eventObject;
    event.type = TPdfJSEventType::Field;
    EXPECT_EQ(form.host.Thrown("this.disclosed = true"), "Security Restriction");
    event.type = TPdfJSEventType::Doc;
    ASSERT_EQ(event.name.Set("Will Save"), TPdfError::None);
    EXPECT_EQ(form.host.Thrown("this.disclosed = true"), "Security Restriction");
    ASSERT_EQ(event.name.Set("Open"), TPdfError::None);
    EXPECT_EQ(form.host.Evaluate("this.disclosed = 1; this.disclosed"), "true");

    // The page that scripts see is the one the application reports, not the one they asked for.
    EXPECT_EQ(form.host.Evaluate("this.pageNum = 1.9; this.pageNum"), "0");
    EXPECT_EQ(form.host.Thrown("this.pageNum = -1"), Code(-996));
    // 1.9 was cut to page 1, and the refused -1 never reached the host.
    EXPECT_EQ(form.host.pagesShown, std::vector<size_t>{1});
    CPdfAutoReleasePtr<CPdfJSDocObject> doc;
    ASSERT_EQ(form.host.app->FindDocObjectForDocument(*form.document, doc), TPdfError::None);
    // Stands for the application reporting the page it now shows; only then does pageNum change
    // for scripts.
    doc->SetPageNum(1);
    EXPECT_EQ(form.host.Evaluate("this.pageNum"), "1");

    EXPECT_EQ(form.host.Evaluate("this.calculate = false; this.calculate"), "false");
    EXPECT_FALSE(form.host.app->IsCalculateEnabled(doc.Ptr()));
    // An explicit calculateNow is passed on even though automatic calculation has just been turned
    // off.
    form.host.Evaluate("this.calculateNow(); this.print();");
    EXPECT_EQ(form.host.calculationsRequested, std::vector<CPdfJSDocObject*>{doc.Ptr()});
    EXPECT_EQ(form.host.prints, 1);
    EXPECT_EQ(form.host.Thrown("ovApp.sendToApp('doc', '" + form.id + "', 'GetTitle', [])"), Code(-997));
    // The nine fields are numbered 0 to 8, so 9 is the first number past the end. The next call
    // has a valid number but as text, which is refused with a different code.
    EXPECT_EQ(form.host.Thrown("this.getNthFieldName(9)"), Code(-996));
    EXPECT_EQ(form.host.Thrown("this.getNthFieldName('0')"), Code(-997));

    // The whole message says what was called, and why it failed where the host knows.
    const struct {
        std::string script, message;
    } reasons[] = {
        {"this.pageNum = -1", Code(-996) + ": doc.setPageNum: a page number is never negative"},
        {"ovApp.sendToApp('doc', '" + form.id + "', 'setCalculate', [true, 1])",
         Code(-996) + ": doc.setCalculate: it takes 1 argument, not 2"},
        {"ovApp.sendToApp('doc', '" + form.id + "', 'setTitle', [])",
         Code(-996) + ": doc.setTitle: it takes 1 argument, not 0"},
        {"this.getNthFieldName(9)", Code(-996) + ": doc.getNthFieldName: the form has no field of that number"},
        {"this.getField('name').display = 4",
         Code(-996) + ": field.setDisplay: a function was given an argument that it cannot take"},
    };
    for (const auto& [script, message] : reasons)
        EXPECT_EQ(form.host.ThrownWhole(script), message) << script;
    form.host.editor = false;
    EXPECT_EQ(form.host.ThrownWhole("this.title = 'Refused'"),
              Code(-979) + ": doc.setTitle: only an editor may change this");
}

TEST(DocumentObjects, ADocumentWithoutFieldsHasNoForm)
{
    CScriptHost host;
    CPdfBuilder pdf;
    pdf.AddPage("");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    host.Open(*document);
    // A missing field joins as empty text, so looking one up without a form is no error, unlike
    // asking for the number of fields.
    EXPECT_EQ(host.Evaluate("[this.getField('x'), this.numPages].join()"), ",1");
    EXPECT_EQ(host.Thrown("this.numFields"), Code(-999));
    EXPECT_EQ(host.Thrown("this.resetForm()"), Code(-999));
    EXPECT_EQ(host.Thrown("this.resetForm(['x'])"), Code(-999));
    // An empty array names no fields and passes, while a call without arguments means the whole
    // form and fails when there is none.
    EXPECT_EQ(host.Thrown("this.resetForm([])"), std::string(kNoError));
    EXPECT_EQ(host.Thrown("ovApp.sendToApp('doc', 'id1', 'resetForm', ['x'])"), std::string(kNoError));
    EXPECT_EQ(host.Thrown("ovApp.sendToApp('field', 'id1', 'getValue', ['x'])"), Code(-999));
}

TEST(DocumentObjects, AppAnswersForTheApplication)
{
    CScriptHost host;
    CPdfBuilder pdf;
    pdf.AddPage("");
    // One builder makes three separate documents. Only the first is opened now; the others wait
    // until a script asks for a document.
    const CPdfDocumentPtr first = OpenEditableDocument(pdf.Build()), second = OpenEditableDocument(pdf.Build());
    const CPdfDocumentPtr third = OpenEditableDocument(pdf.Build());
    host.Open(*first);

    const struct {
        std::string_view script, result;
    } cases[] = {
        {"[app.platform, app.viewerType, app.viewerVariation, typeof app.viewerVersion, app.calculate].join()",
         "LINUX,Exchange-Pro,Reader,number,true"},
        {"app.alert('Hello')", "1"},
        {"app.alert({cMsg: 'Named', nIcon: 3, cTitle: 'T'})", "1"},
        {"app.alert()", "1"},
        {"app.beep(); app.beep(2); app.launchURL('https://example.org/a', true); 'done'", "done"},
        {"app.calculate = 0; app.calculate", "false"},
        {"app.calculate = '0'; app.calculate", "true"},
    };
    // The last two rows follow JavaScript truth: the number 0 is false, but the text '0' is not
    // empty and so is true.
    for (const auto& [script, result] : cases)
        EXPECT_EQ(host.Evaluate(script), result) << script;
    // The named form of alert fills the same slots as the positional one, whatever the order of
    // its properties, and a call without arguments shows an empty message.
    EXPECT_EQ(host.alerts, (std::vector<std::string>{"Hello|0|0|", "Named|3|0|T", "|0|0|"}));
    EXPECT_EQ(host.beeps, (std::vector<TPdfJSBeepType>{TPdfJSBeepType::Default, TPdfJSBeepType::Question}));
    ASSERT_EQ(host.performed.size(), 1u);
    // The type is asserted before the cast below, which does not check it.
    ASSERT_EQ(host.performed[0]->Type(), CPdfAction::TType::Launch);
    const auto& launch = static_cast<const CPdfActionLaunch&>(*host.performed[0]);
    ASSERT_NE(launch.FileSpecification(), nullptr);
    EXPECT_EQ(launch.FileSpecification()->FileSystem(), "URL");
    EXPECT_EQ(launch.FileSpecification()->UnicodeFile(), u"https://example.org/a");
    EXPECT_TRUE(launch.NewWindow());

    // A refused argument shows nothing, but a beep sounds all the same.
    EXPECT_EQ(host.Thrown("app.alert('x', 'icon')"), Code(-997));
    EXPECT_EQ(host.Thrown("app.beep('loud')"), Code(-997));
    EXPECT_EQ(host.Thrown("ovApp.sendToApp('app', '', 'setCalculate', [true, 1])"), Code(-996));
    EXPECT_EQ(host.Thrown("ovApp.sendToApp('app', '', 'Alert', [])"), Code(-997));
    EXPECT_EQ(host.alerts.size(), 3u);
    // The last beep before the refused call was Question, so finding Default here proves that the
    // refused call sounded one.
    EXPECT_EQ(host.beeps.back(), TPdfJSBeepType::Default);
    host.alertAnswer = TPdfJSAlertResult::None;
    EXPECT_EQ(host.Evaluate("typeof app.alert('no answer')"), "undefined");

    // Documents that scripts open become known under new identifiers; only disclosed ones are seen in other events.
    host.nextDocument = second;
    // Neither document is disclosed, so a Field event lists none, although the script can still
    // use the one that openDoc returned. The Console event below lists both.
    host.event->type = TPdfJSEventType::Field;
    EXPECT_EQ(
        host.Evaluate("var opened = app.openDoc('/tmp/second.pdf'); opened.numPages + '|' + app.activeDocs.length"),
        "1|0");
    EXPECT_EQ(host.Thrown("app.newDoc()"), "Security Restriction");
    host.event->type = TPdfJSEventType::Console;
    EXPECT_EQ(host.Evaluate("app.activeDocs.length"), "2");
    host.editor = false;
    EXPECT_EQ(host.Thrown("app.newDoc()"), "Security Restriction");
    host.editor = true;
    host.nextDocument = third;
    // The host now withholds the new document from the application object, so newDoc fails after
    // the request was made.
    host.nextDocumentKnown = false;
    EXPECT_EQ(host.Thrown("app.newDoc(-10, 1)"), Code(-999));
    // The sizes are adjusted before the host sees them: -10 arrives as 10 and 1 as 3. The two
    // calls that ended in a security error left no request.
    EXPECT_EQ(host.requests, (std::vector<std::string>{"open /tmp/second.pdf", "new 10x3"}));

    CPdfAutoReleasePtr<CPdfJSDocObject> doc;
    ASSERT_EQ(host.app->FindDocObject(u"id2", doc), TPdfError::None);
    // Removal only ends the application's knowledge of the document; second itself stays open and
    // can be added again.
    host.app->RemoveDocObject(*doc);
    EXPECT_EQ(host.app->FindDocObject(u"id2", doc), TPdfError::NotFound);
    ASSERT_EQ(host.app->AddDocObject(*second, doc), TPdfError::None);
    // Identifiers are not reused: the same document comes back as id3, not id2. It also becomes
    // the current document, as the check below shows.
    EXPECT_EQ(doc->Id(), u"id3");
    CPdfStringBuffer current;
    ASSERT_EQ(host.app->GetCurrentDocObjectId(current), TPdfError::None);
    EXPECT_EQ(current.View(), u"id3");
}

TEST(DocumentObjects, EventHoldsWhatTheHandlerAndScriptsPutThere)
{
    CScriptHost host;
    CPdfJSEventObject& event = *host.eventObject;
    event.type = TPdfJSEventType::Bookmark;
    ASSERT_EQ(event.name.Set("Mouse Up"), TPdfError::None);
    // A Bookmark event has no type that scripts can read, but its name stays readable.
    EXPECT_EQ(host.Thrown("event.type"), Code(-997));
    EXPECT_EQ(host.Evaluate("event.name"), "Mouse Up");

    event.type = TPdfJSEventType::Field;
    ASSERT_EQ(event.targetName.Set(u"total"), TPdfError::None);
    event.willCommit = true;
    // No value has been set yet, so the script sees undefined and not an empty text.
    EXPECT_EQ(host.Evaluate("[event.type, event.targetName, event.willCommit, event.rc, typeof event.value].join()"),
              "Field,total,true,true,undefined");
    // Each property converts what it is given: rc turns 0 into false and change turns 12 into
    // text, while value keeps the surrogate pair and so has length 3.
    EXPECT_EQ(host.Evaluate("event.rc = 0; event.change = 12; event.value = 'x\\ud83d\\ude00';"
                            " [event.rc, event.change, event.value.length].join()"),
              "false,12,3");
    EXPECT_FALSE(event.rc);
    // Any text that is not empty is true, even the word false.
    EXPECT_EQ(host.Evaluate("event.rc = 'false'; event.rc"), "true");

    // A value crosses as the very value object; an array too.
    EXPECT_EQ(host.Evaluate("ovApp.sendToApp('event', '', 'setChangeEx', [[1, 'a']]); event.changeEx.join()"), "1,a");
    // Holds the value from the C++ side to show that the array arrived with its two elements and
    // not as joined text.
    CPdfJSValue::TPtr kept = event.changeEx;
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->ChildCount(), 2u);
    EXPECT_EQ(host.Thrown("ovApp.sendToApp('event', '', 'setValue', [])"), Code(-999));
    // The refused call without an argument left the earlier value in place.
    EXPECT_EQ(host.Evaluate("event.value.length"), "3");
    EXPECT_EQ(host.Thrown("ovApp.sendToApp('event', '', 'getvalue', [])"), Code(-989));
}
