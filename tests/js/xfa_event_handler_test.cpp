#include "document/event.h"
#include "forms/form.h"
#include "forms/text_field.h"
#include "forms/widget_annotation.h"
#include "js/xfa_event_handler.h"
#include "test_application.h"
#include "xfa/data/data_model.h"
#include "xfa/form/form_model.h"
#include "xfa/xfa_form.h"

#include <gtest/gtest.h>

namespace {

using xfa::testing::Datasets;
using xfa::testing::Template;

class CResult final : public IPdfEventResultHandler {
public:
    void OnResult(TPdfError error) override { results.push_back(error); }
    std::vector<TPdfError> results;
};

// A button whose click script reads its sibling "a" by its bare name and writes "b", and a required field "req".
const std::string kTemplate = Template(R"(
    <field name="a"/>
    <field name="b"/>
    <field name="go"><ui><button/></ui>
      <event activity="click"><script contentType="application/x-javascript">
        b.rawValue = a.rawValue + "!"; xfa.host.messageBox("b is " + b.rawValue, "Done", 3, 1);
      </script></event></field>
    <field name="bad"><ui><button/></ui>
      <event activity="click"><script contentType="application/x-javascript">
        a.rawValue = 5; null.x; b.rawValue = "never";
      </script></event></field>
    <field name="req"><validate nullTest="error"><message><text name="nullTest">Fill in req.</text></message>
      </validate></field>
    <subform name="inner"><field name="c"/></subform>)");

const std::string kData = Datasets("<form1><a>x</a><b/><req>v</req><inner><c>3</c></inner></form1>");

const std::vector<std::string> kFields = {"a", "b", "go", "bad", "req", "inner[0].c"};

/// The packets, and a widget on the one page for each field, under "form1[0]".
std::string FormFile(const std::string& templatePacket)
{
    CPdfBuilder pdf;
    const std::string array =
        "(template) " + Ref(pdf.AddStream("", templatePacket)) + " (datasets) " + Ref(pdf.AddStream("", kData));
    const int top = pdf.Reserve();
    const int inner = pdf.Reserve();
    std::vector<int> widgets;
    std::string annots;
    for (size_t i = 0; i < kFields.size(); ++i)
        annots += Ref(widgets.emplace_back(pdf.Reserve())) + " ";
    const int page = pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + annots + "]");
    std::string kids, innerKids;
    for (size_t i = 0; i < kFields.size(); ++i) {
        const bool nested = kFields[i].starts_with("inner");
        const bool button = kFields[i] == "go" || kFields[i] == "bad";
        const std::string name = (nested ? kFields[i].substr(9) : kFields[i]) + "[0]";
        pdf.Set(widgets[i], "<< /Type /Annot /Subtype /Widget /P " + Ref(page) + " /Parent " +
                                Ref(nested ? inner : top) + " /T (" + name + ") " +
                                (button ? "/FT /Btn /Ff 65536" : "/FT /Tx") + " /Rect [0 0 50 10] >>");
        (nested ? innerKids : kids) += Ref(widgets[i]) + " ";
    }
    pdf.Set(inner, "<< /T (inner[0]) /Parent " + Ref(top) + " /Kids [" + innerKids + "] >>");
    pdf.Set(top, "<< /T (form1[0]) /Kids [" + kids + Ref(inner) + "] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(top) + "] /XFA [" + array + "] >>");
    return pdf.Build();
}

struct TForm {
    explicit TForm(const std::string& templatePacket = kTemplate, const CPdfJSEngine::TOptions& options = {})
        : document(OpenEditableDocument(FormFile(templatePacket)))
    {
        application.alertAnswer = TPdfJSAlertResult::Yes;
        EXPECT_TRUE(CXfaEventHandler::ContainsXfaForm(*document));
        EXPECT_EQ(CXfaEventHandler::Create(application, *document, handler, options), TPdfError::None);
    }
    ~TForm()
    {
        handler->ReleaseDocument();
        document->Close(false);
    }

    /// The event's result: the handler's own refusal, or what the event ended with.
    TPdfError Run(const std::function<TPdfError(CPdfEventHandler&, CResult&)>& post)
    {
        CResult result;
        const TPdfError error = post(*handler, result);
        if (Failed(error))
            return error;
        EXPECT_EQ(result.results.size(), 1u);
        return result.results.empty() ? TPdfError::Unexpected : result.results.back();
    }
    TPdfError Open()
    {
        return Run([&](auto& handler, auto& result) { return handler.OnOpen(*document, result); });
    }
    /// The console line that the text writes; the text's event ends with `error`.
    std::string Console(std::u16string_view script, std::u16string_view contentType = u"application/javascript",
                        TPdfError error = TPdfError::None)
    {
        application.console.clear();
        EXPECT_EQ(Run([&](auto& handler, auto& result) { return handler.OnExec(script, contentType, result); }), error)
            << Utf8(script);
        return application.console.empty() ? "<none>" : application.console.back();
    }

    CPdfTextFormField& Field(std::u16string_view name) const
    {
        CPdfAutoReleasePtr<CPdfFormField> field;
        EXPECT_EQ(document->Form()->GetField(name, field), TPdfError::None);
        return static_cast<CPdfTextFormField&>(*field);  // The form keeps it.
    }
    std::string Value(std::u16string_view name) const
    {
        CPdfStringBuffer value;
        EXPECT_EQ(Field(name).GetValue(value), TPdfError::None);
        return Utf8(value);
    }
    CPdfAutoReleasePtr<CPdfWidgetAnnotation> Widget(size_t index) const
    {
        CPdfPage::TAnnotations annotations;
        EXPECT_EQ(LoadPage(*document)->GetAnnotations(annotations), TPdfError::None);
        return PdfRetain(static_cast<CPdfWidgetAnnotation*>(annotations[index].Ptr()));
    }
    /// Focuses the field's widget, gives the field `value` and takes the focus away: what losing it ends with.
    TPdfError Fill(size_t widget, std::u16string_view name, std::u16string_view value)
    {
        const auto filled = Widget(widget);
        EXPECT_EQ(Run([&](auto& handler, auto& result) { return handler.OnGotFocus(*filled, result); }),
                  TPdfError::None);
        EXPECT_EQ(Field(name).SetValue(value), TPdfError::None);
        return Run([&](auto& handler, auto& result) { return handler.OnLostFocus(*filled, true, result); });
    }

    CTestApplication application;
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfEventHandler> handler;
};

}  // namespace

TEST(XfaEventHandler, AClickScriptReachesItsSiblingsTheFieldsAndTheHost)
{
    TForm form;
    ASSERT_EQ(form.Open(), TPdfError::None);
    EXPECT_EQ(form.application.console, std::vector<std::string>{});  // The start-up scripts ran cleanly.
    EXPECT_EQ(form.Value(u"form1[0].a[0]"), "x");

    ASSERT_EQ(form.Run([&](auto& handler, auto& result) { return handler.OnMouseUp(*form.Widget(2), result); }),
              TPdfError::None);
    EXPECT_EQ(form.Value(u"form1[0].b[0]"), "x!");
    // Icon 3 is a warning (1), buttons 1 are OK and Cancel (1).
    EXPECT_EQ(form.application.alertDetails, std::vector<std::string>{"b is x!|1|1|Done"});

    // A script that throws leaves what it did before, tells the console, and the event succeeds.
    ASSERT_EQ(form.Run([&](auto& handler, auto& result) { return handler.OnMouseUp(*form.Widget(3), result); }),
              TPdfError::None);
    EXPECT_EQ(form.Value(u"form1[0].a[0]"), "5");
    EXPECT_EQ(form.Value(u"form1[0].b[0]"), "x!");
    // The line is that of the script's own text, which starts with a line break.
    EXPECT_EQ(form.application.console, std::vector<std::string>{"JS Error: line 2: TypeError: cannot read property "
                                                                 "'x' of null"});
}

TEST(XfaEventHandler, EmptyingARequiredFieldShowsItsMessage)
{
    TForm form;
    ASSERT_EQ(form.Open(), TPdfError::None);
    ASSERT_EQ(form.Fill(4, u"form1[0].req[0]", u""), TPdfError::None);
    EXPECT_EQ(form.application.alertDetails, std::vector<std::string>{"Fill in req.|0|0|Error"});
}

TEST(XfaEventHandler, ScriptsReachObjectsByIdentifier)
{
    TForm form;
    ASSERT_EQ(form.Open(), TPdfError::None);
    const struct {
        std::u16string_view script;
        std::string line;
    } cases[] = {
        // The first object handed out is 1, and keeps its number; the root is 0.
        {u"var f = ovApp.sendToAppXfa(0, 'form', 1, []); f.id + ' ' + f.childrenOnly", "1 false"},
        {u"ovApp.sendToAppXfa(0, 'form', 1, []).id", "1.000000"},
        {u"ovApp.sendToAppXfa(1, 'parent', 1, []).id", "0.000000"},
        // A name that is no property finds a child, which comes with childrenOnly set.
        {u"var s = ovApp.sendToAppXfa(1, 'form1', 1, []); s.id + ' ' + s.childrenOnly", "2 true"},
        {u"xfa.form.form1.inner.c.rawValue", "3"},
        {u"String(xfa.form.form1 === xfa.form.form1)", "true"},
        {u"String(ovApp.sendToAppXfa(2, 'nothing', 1, []))", "undefined"},
        {u"String(ovApp.sendToAppXfa(0, 'host', 1, []) !== null)", "true"},
        // A write answers undefined; a number reaches the field as its script text, and null as no text.
        {u"String(ovApp.sendToAppXfa(2, 'name', 1, ['form1']))", "undefined"},
        {u"xfa.resolveNode('$form.form1.b').rawValue = 12.5; xfa.form.form1.b.rawValue", "12.5"},
        {u"xfa.form.form1.b.rawValue = null; '[' + xfa.form.form1.b.rawValue + ']'", "[]"},
        {u"try { ovApp.sendToAppXfa(1, 'name', 1, [1, 2]) } catch (e) { e.message }",
         "JavaScript (PDF) error code -996: form.name: a function was given an argument that it cannot take"},
        {u"try { ovApp.sendToAppXfa(99, 'name', 1, []) } catch (e) { e.message }",
         "JavaScript (PDF) error code -998: name: a name or an object was not found"},
        {u"try { ovApp.sendToApp('app', '', 'beep', []); 'none' } catch (e) { 'thrown' }", "thrown"},
        {u"xfa.resolveNode('$form.form1.inner').evaluate('c.rawValue * 2')", "6.000000"},
        {u"app.beep(9); app.beep(2); app.alert('m', 3, 9, 't')", "4.000000"},
        {u"1 + 2", "3.000000"},
    };
    for (const auto& [script, line] : cases)
        EXPECT_EQ(form.Console(script), line) << Utf8(script);
    // Beep 9 makes no sound; an alert's unknown button set is OK alone.
    EXPECT_EQ(form.application.beeps, std::vector<int>{2});
    EXPECT_EQ(form.application.alertDetails, std::vector<std::string>{"m|1|0|t"});
    EXPECT_EQ(form.Value(u"form1[0].b[0]"), "");
}

TEST(XfaEventHandler, FormCalcStopsAtTheEventsTimeLimit)
{
    // The loop waits some 3 s, far past the event's limit and short of FormCalc's own one: only the event's budget
    // keeps it from writing "b".
    CPdfJSEngine::TOptions options;
    options.runTime = std::chrono::milliseconds(300);
    TForm form(Template(R"(
        <field name="a"/>
        <field name="b"/>
        <field name="go"><ui><button/></ui>
          <event activity="click"><script contentType="application/x-formcalc">
            var t = Time() while (Time() - t lt 3000) do t = t endwhile b = "late"
          </script></event></field>)"),
               options);
    ASSERT_EQ(form.Open(), TPdfError::None);
    EXPECT_EQ(form.Run([&](auto& handler, auto& result) { return handler.OnMouseUp(*form.Widget(2), result); }),
              TPdfError::Canceled);
    EXPECT_EQ(form.Value(u"form1[0].b[0]"), "");
    ASSERT_FALSE(form.application.console.empty());
    EXPECT_EQ(form.application.console.back(),
              "Stopped: the scripts of this event ran past their time limit of 300 ms.");

    // The next event has its whole budget again.
    EXPECT_EQ(form.Console(u"1 + 2", u"application/x-formcalc"), "3.000000");
}

// A script stopped at the time limit loses what it did; what the user typed stays, in the field and in the data.
TEST(XfaEventHandler, ScriptsStoppedAtTheTimeLimitKeepTheTypedValue)
{
    CPdfJSEngine::TOptions options;
    options.runTime = std::chrono::milliseconds(300);
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"a FormCalc calculation", R"(<calculate><script>b = "side" while (1) do endwhile</script></calculate>
            <field name="a"/><field name="b"/>)"},
        {"a JavaScript calculation",
         R"(<calculate><script contentType="application/x-javascript">b.rawValue = "side"; while (true) {}</script>
            </calculate><field name="a"/><field name="b"/>)"},
        {"a JavaScript validation", R"(<field name="a"><validate><script contentType="application/x-javascript">
            b.rawValue = "side"; while (true) {}</script></validate></field><field name="b"/>)"},
    };
    for (const auto& [what, content] : cases) {
        TForm form(Template(content), options);
        ASSERT_EQ(form.Open(), TPdfError::None) << what;
        EXPECT_EQ(form.Fill(0, u"form1[0].a[0]", u"typed"), TPdfError::Canceled) << what;
        EXPECT_EQ(form.application.console.back(),
                  "Stopped: the scripts of this event ran past their time limit of 300 ms.")
            << what;
        EXPECT_EQ(form.Value(u"form1[0].a[0]"), "typed") << what;
        EXPECT_EQ(form.Value(u"form1[0].b[0]"), "") << what;
        EXPECT_EQ(form.Console(u"xfa.form.form1.a.rawValue + '|' + xfa.form.form1.b.rawValue"), "typed|") << what;
        auto& root = static_cast<xfa::Xfa&>(*form.document->XfaForm());
        for (const auto& [expression, value] : {std::pair{"$data.form1.a", "typed"}, std::pair{"$data.form1.b", ""}}) {
            const auto* data = static_cast<xfa::data::DataValue*>(root.ResolveNode(expression));
            ASSERT_TRUE(data) << what;
            EXPECT_EQ(data->Value(), value) << what << ": " << expression;
        }
    }
}

TEST(XfaEventHandler, TheConsoleRunsFormCalcByDefault)
{
    TForm form;
    ASSERT_EQ(form.Open(), TPdfError::None);
    const struct {
        std::u16string_view script, contentType;
        std::string line;
        TPdfError error = TPdfError::None;
    } cases[] = {
        {u"1 + 2", u"", "3.000000"},
        {u"xfa.form.form1.inner.c * 2", u"application/x-formcalc", "6.000000"},
        {u"xfa.form.form1.inner", u"", "[object subform]"},
        {u"1 +", u"", "FormCalc Error: line 1: expected an expression, found the end of the script",
         TPdfError::Unexpected},
        // JavaScript writes its own errors, and fails as the console text of documents does; an undefined value is
        // not written.
        {u"throw new Error('e')", u"application/javascript", "JS Error: line 1: Error: e", TPdfError::Unexpected},
        {u"var u; u", u"application/javascript", "<none>"},
        // An error names the line of the text where it arose, a failed host call among them.
        {u"var n = 1;\n\nxfa.host.foo()", u"application/javascript",
         "JS Error: line 3: Error: JavaScript (PDF) error code -989: hostPseudoModel.foo: the script asks for "
         "something that is not supported",
         TPdfError::Unexpected},
        {u"g();\nfunction g() {\n  return null.v;\n}", u"application/javascript",
         "JS Error: line 3: TypeError: cannot read property 'v' of null", TPdfError::Unexpected},
        {u"x = 1;\n\nvar = ;", u"application/javascript", "JS Error: line 3: SyntaxError: invalid variable declaration",
         TPdfError::Unexpected},
        // A form object's evaluate runs text whose lines are its own.
        {u"xfa.form.form1.inner.evaluate('c.rawValue;\\nnull.u')", u"application/javascript",
         "JS Error: line 2: TypeError: cannot read property 'u' of null", TPdfError::Unexpected},
    };
    for (const auto& [script, contentType, line, error] : cases)
        EXPECT_EQ(form.Console(script, contentType, error), line) << Utf8(script);
    CResult result;
    EXPECT_EQ(form.handler->OnExec(u"1", u"text/plain", result), TPdfError::None);
    EXPECT_EQ(result.results, std::vector{TPdfError::Unsupported});
}

TEST(XfaEventHandler, RegisteringAnObjectAnswersTheIdentifierThatScriptsUse)
{
    TForm form;
    ASSERT_EQ(form.Open(), TPdfError::None);
    EXPECT_EQ(form.Console(u"ovApp.sendToAppXfa(0, 'form', 1, []).id"), "1.000000");
    auto& handler = static_cast<CXfaEventHandler&>(*form.handler);
    auto& root = static_cast<xfa::Xfa&>(*form.document->XfaForm());
    xfa::Tree* field = root.ResolveNode("$form.form1.b");
    ASSERT_TRUE(field);
    const struct {
        xfa::Object* object;
        int32_t id;
    } cases[] = {{&root, 0}, {root.Form(), 1}, {field, 2}, {field, 2}};
    for (const auto& [object, expected] : cases) {
        int32_t id = -1;
        ASSERT_EQ(handler.RegisterObject(object, id), TPdfError::None);
        EXPECT_EQ(id, expected);
    }
    EXPECT_EQ(form.Console(u"ovApp.sendToAppXfa(2, 'name', 1, [])"), "b");
    int32_t id = 7;
    EXPECT_EQ(handler.RegisterObject(nullptr, id), TPdfError::InvalidArgument);
    EXPECT_EQ(id, -1);
}

TEST(XfaEventHandler, EventsNeedTheModel)
{
    // Without a template there is no model: the open fails, and so does every event that needs it.
    TForm broken("<nothing/>");
    EXPECT_EQ(broken.Open(), TPdfError::Unexpected);
    EXPECT_EQ(static_cast<CXfaEventHandler&>(*broken.handler).XfaRefusal(),
              "The XFA form was refused: its template packet is malformed");
    EXPECT_EQ(broken.application.console.back(), "The XFA form was refused: its template packet is malformed");
    EXPECT_EQ(broken.Run([&](auto& handler, auto& result) { return handler.OnGotFocus(*broken.Widget(0), result); }),
              TPdfError::Unexpected);

    TForm form;
    ASSERT_EQ(form.Open(), TPdfError::None);
    EXPECT_EQ(form.Run([&](auto& handler, auto& result) { return handler.OnWillSave(*form.document, result); }),
              TPdfError::NotImplemented);
    EXPECT_EQ(form.Console(u"ovApp.sendToAppXfa(0, 'form', 1, []).id"), "1.000000");
    ASSERT_EQ(form.Run([&](auto& handler, auto& result) { return handler.OnClose(*form.document, result); }),
              TPdfError::None);
    // After the close the identifiers are gone, and the console has no model to run in.
    EXPECT_EQ(form.Run([&](auto& handler, auto& result) { return handler.OnExec(u"1", u"", result); }),
              TPdfError::Unexpected);
    EXPECT_EQ(form.Run([&](auto& handler, auto& result) { return handler.OnGotFocus(*form.Widget(0), result); }),
              TPdfError::Unexpected);
}
