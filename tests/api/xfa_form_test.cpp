#include "application.h"
#include "pdf/utils.h"

#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::string_view kTemplate =
    R"(<template xmlns="http://www.xfa.org/schema/xfa-template/2.8/"><subform name="form1">)"
    R"(<field name="name"/><field name="note"><value><text>none</text></value></field></subform></template>)";
constexpr std::string_view kDatasets = R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">)"
                                       R"(<xfa:data><form1><name>Ann</name></form1></xfa:data></xfa:datasets>)";
constexpr std::string_view kSavedState =
    R"(<form><subform name="form1"><field name="note"><value><text>none</text></value></field></subform></form>)";

struct TXfaFile {
    std::string bytes;
    int datasets = 0;  ///< The object number of the datasets stream.
};

/// A page with the widget of the text field "form1[0].name[0]", and the XFA packets; with the saved form state
/// when asked, and more entries of the catalog. Further fields, each a widget below the last, are given as the
/// entries of their AcroForm dictionaries after `/T (NAME[0])`.
TXfaFile XfaFile(bool savedState, std::string_view catalog = "", std::string_view templateXml = kTemplate,
                 const std::vector<std::pair<std::string, std::string>>& more = {},
                 std::string_view datasets = kDatasets)
{
    CPdfBuilder pdf;
    TXfaFile file;
    file.datasets = pdf.AddStream("", datasets);
    std::string array = "(template) " + Ref(pdf.AddStream("", templateXml)) + " (datasets) " + Ref(file.datasets);
    if (savedState)
        array += " (form) " + Ref(pdf.AddStream("", kSavedState));
    std::vector<std::pair<std::string, std::string>> fields = {{"name", "/FT /Tx"}};
    fields.insert(fields.end(), more.begin(), more.end());
    const int top = pdf.Reserve();
    std::string widgets;
    for (size_t i = 0; i < fields.size(); ++i)
        widgets += Ref(pdf.Reserve()) + " ";
    const int page = pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + widgets + "]");
    for (size_t i = 0; i < fields.size(); ++i) {
        const int y = 170 - 30 * int(i);
        pdf.Set(top + 1 + int(i), "<< /Type /Annot /Subtype /Widget /P " + Ref(page) + " /Parent " + Ref(top) +
                                      " /T (" + fields[i].first + "[0]) " + fields[i].second + " /Rect [10 " +
                                      std::to_string(y) + " 150 " + std::to_string(y + 20) + "] >>");
    }
    pdf.Set(top, "<< /T (form1[0]) /Kids [" + widgets + "] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(top) + "] /XFA [" + array + "] >> " + std::string(catalog));
    file.bytes = pdf.Build();
    return file;
}

struct XfaForm : CApplication {
    XfaForm()
    {
        host->CannotSaveWritable.Connect([this](PDF::Host&, PDF::CannotSaveWritableEventArgs&) { ++cannotSave; });
        host->ConsoleWrite.Connect([this](PDF::Host&, PDF::ConsoleWriteEventArgs& args) {
            const std::lock_guard lock(consoleMutex);
            console.push_back(PDF::ToUtf8(args.Text));
        });
    }

    /// What the form's scripts answer for the JavaScript expression.
    std::string Evaluate(PDF::Document& document, std::u16string_view expression)
    {
        document.EvaluateScript(expression).Get();
        loop.RunUntil([&] { return document.IsEventQueueEmpty(); });
        const std::lock_guard lock(consoleMutex);
        return console.empty() ? "<none>" : console.back();
    }

    /// The datasets packet as the document holds it now.
    std::string ExportedData(const std::shared_ptr<PDF::Document>& document)
    {
        const std::string path = files / "exported.xml";
        PDF::Utils::ExportXfaDataset(document, path);
        return ReadFile(path);
    }

    /// Opens the file, types the name into its widget through the field, and leaves the widget.
    std::shared_ptr<PDF::Document> OpenAndType(const std::string& path, const std::u16string& name)
    {
        const auto document = Open(path);
        loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
        std::dynamic_pointer_cast<PDF::WidgetAnnotation>(PageAt(document, 0)->Annotations().at(0))->Focus();
        std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"form1[0].name[0]"))->SetValue(name);
        document->ClearFocus();
        loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
        return document;
    }

    std::string Xpath(const std::string& path, int datasets, const std::string& expression) const
    {
        const std::string packet =
            CommandOutput({"qpdf", "--show-object=" + std::to_string(datasets), "--filtered-stream-data", path});
        return CommandOutput({"xmllint", "--xpath", expression, "-"}, packet);
    }

    static bool HasXfa(const std::string& path)
    {
        return CommandOutput({"qpdf", "--json", "--json-key=qpdf", path}).find("\"/XFA\"") != std::string::npos;
    }

    int cannotSave = 0;
    std::mutex consoleMutex;
    std::vector<std::string> console;
};

TEST_F(XfaForm, AFieldEditedThroughTheFormReachesTheSavedData)
{
    const TXfaFile file = XfaFile(false);
    const std::string saved = files.Path() + "/saved.pdf";
    {
        // The document is disposed without being closed: the form's scripts must let it go all the same.
        const auto document = OpenAndType(files.Write("form.pdf", file.bytes), u"Zoë & <Co> \U0001F600");
        EXPECT_TRUE(document->CanSaveWritableForm());
        document->PushState();
        document->Save(saved);
    }
    EXPECT_EQ(QpdfComplaints(saved), "");
    EXPECT_EQ(Xpath(saved, file.datasets, "string(//form1/name)"), "Zoë & <Co> \U0001F600\n");
    EXPECT_EQ(cannotSave, 0);
}

TEST_F(XfaForm, AFieldSetFromAnotherThreadWhileTheRunLoopTurnsKeepsItsLastValue)
{
    // The values are set from the first moment of the open, while the open event makes the form on a pool thread,
    // and on after it, while the run loop here finishes one value's event after another.
    const TXfaFile file = XfaFile(false);
    const std::string saved = files.Path() + "/saved.pdf";
    const auto document = Open(files.Write("form.pdf", file.bytes));
    const auto name = std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"form1[0].name[0]"));
    std::atomic<bool> done = false;
    std::u16string last;
    std::thread setter([&] {
        for (int i = 0; i < 200; ++i) {
            last = u"Bo";
            for (const char digit : std::to_string(i))
                last += char16_t(digit);
            name->SetValue(last);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
        loop.Post([] {});  // The loop asks again.
    });
    loop.RunUntil([&] { return done && document->IsEventQueueEmpty(); });
    setter.join();
    EXPECT_EQ(name->Value(), last);
    document->PushState();
    document->Save(saved);
    EXPECT_EQ(QpdfComplaints(saved), "");
    EXPECT_EQ(Xpath(saved, file.datasets, "string(//form1/name)"), "Bo199\n");
}

TEST_F(XfaForm, AValuePushedBeforeItsEventRunsReachesTheData)
{
    const TXfaFile file = XfaFile(false);
    const std::string saved = files.Path() + "/saved.pdf";
    const auto document = Open(files.Write("form.pdf", file.bytes));
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    document->PauseScripts();
    std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"form1[0].name[0]"))->SetValue(u"Bo");
    document->PushState();  // The field is written before the form hears of its value.
    document->ResumeScripts();
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    document->Save(saved);
    EXPECT_EQ(Xpath(saved, file.datasets, "string(//form1/name)"), "Bo\n");
}

TEST_F(XfaForm, AFieldValueOfAFormDrawnFromItsXfaIsSavedInItsData)
{
    const TXfaFile file = XfaFile(false, "/NeedsRendering true");
    const std::string saved = files.Path() + "/saved.pdf";
    {
        const auto document = OpenAndType(files.Write("form.pdf", file.bytes), u"Bo");
        document->PushState();
        document->Save(saved);
    }
    EXPECT_EQ(Xpath(saved, file.datasets, "string(//form1/name)"), "Bo\n");
}

TEST_F(XfaForm, AnEditThatTheSavedStateDoesNotShowDropsTheXfa)
{
    const std::string path = files.Write("form.pdf", XfaFile(true).bytes);
    {
        const auto document = Open(path);
        loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
        EXPECT_TRUE(document->CanSaveWritableForm());  // The saved state agrees with the template.
    }
    const std::string saved = files.Path() + "/saved.pdf";
    {
        const auto document = OpenAndType(path, u"Bo");
        EXPECT_FALSE(document->CanSaveWritableForm());
        document->PushState();
        document->Save(saved);
    }
    EXPECT_EQ(cannotSave, 1);
    EXPECT_EQ(QpdfComplaints(saved), "");
    EXPECT_FALSE(HasXfa(saved));
    EXPECT_NE(CommandOutput({"qpdf", "--json=2", "--json-key=acroform", saved}).find("\"u:Bo\""), std::string::npos);
}

// Each way of saving first writes the model's data, or drops a saved form state that no longer shows the fields.
TEST_F(XfaForm, EverySaveWritesTheDataOrDropsAStaleSavedState)
{
    const std::string saved = files.Path() + "/saved.pdf";
    const std::pair<const char*, std::function<void(PDF::Document&)>> saves[] = {
        {"plain", [&](PDF::Document& d) { d.Save(saved); }},
        {"async", [&](PDF::Document& d) { d.SaveAsync(saved, false).Get(); }},
        {"copy", [&](PDF::Document& d) { d.SaveCopy(saved); }},
        {"async copy", [&](PDF::Document& d) { d.SaveCopyAsync(saved).Get(); }},
    };
    for (const auto& [name, save] : saves) {
        for (const bool savedState : {false, true}) {
            SCOPED_TRACE(std::string(name) + (savedState ? ", with a saved state" : ""));
            const TXfaFile file = XfaFile(savedState);
            std::filesystem::remove(saved);
            save(*OpenAndType(files.Write("form.pdf", file.bytes), u"Bo"));
            EXPECT_EQ(QpdfComplaints(saved), "");
            EXPECT_NE(CommandOutput({"qpdf", "--json=2", "--json-key=acroform", saved}).find("\"u:Bo\""),
                      std::string::npos);
            EXPECT_EQ(HasXfa(saved), !savedState);
            if (!savedState) {
                EXPECT_EQ(Xpath(saved, file.datasets, "string(//form1/name)"), "Bo\n");
            }
        }
    }
}

// Without the form's scripts a new value goes into the data all the same, and where it cannot, because the saved form
// state would then show the old one, the save drops the XFA, so that every reader shows the fields.
TEST_F(XfaForm, AValueSetWhileItsScriptsDoNotRunReachesTheDataOrDropsTheXfa)
{
    const auto quiet = std::make_shared<CTestHost>(false, false);
    for (const bool savedState : {false, true}) {
        const TXfaFile file = XfaFile(savedState);
        const std::string path = files.Write("form.pdf", file.bytes);
        for (const bool edited : {false, true}) {
            const std::string saved = files / "saved.pdf";
            {
                const auto document = PDF::Document::Open(
                    path, PDF::DocumentEnvironment::CreateEnvironment(quiet, caches.emplace_back().Path()));
                if (edited)
                    std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"form1[0].name[0]"))
                        ->SetValue(u"Bo");
                document->PushState();
                document->SaveCopy(saved);
            }
            const std::string where =
                std::string(savedState ? "with" : "without") + " a saved state, " + (edited ? "edited" : "as it was");
            EXPECT_EQ(QpdfComplaints(saved), "") << where;
            const std::string fields = CommandOutput({"qpdf", "--json=2", "--json-key=acroform", saved});
            EXPECT_EQ(fields.find("\"u:Bo\"") != std::string::npos, edited) << where;
            EXPECT_EQ(HasXfa(saved), !(edited && savedState)) << where;
            if (HasXfa(saved)) {
                EXPECT_EQ(Xpath(saved, file.datasets, "string(//form1/name)"), edited ? "Bo\n" : "Ann\n") << where;
            }
        }
    }
}

// A form drawn from its XFA saves the XFA alone: its data keeps the values of bound fields, and nothing else of the
// fields and their widgets. Every other edit is refused with the reason, and leaves the form as it was.
constexpr std::string_view kMixedTemplate =
    R"(<template xmlns="http://www.xfa.org/schema/xfa-template/2.8/"><subform name="form1"><field name="name"/>)"
    R"(<field name="memo"><bind match="none"/></field>)"
    R"(<field name="pick"><bind match="none"/><ui><choiceList/></ui><items><text>a</text><text>b</text></items>)"
    R"(</field></subform></template>)";

struct DynamicXfaFields : XfaForm {
    DynamicXfaFields()
    {
        const std::vector<std::pair<std::string, std::string>> more = {
            {"memo", "/FT /Tx"}, {"pick", "/FT /Ch /Opt [(a) (b)] /DA (/Helv 10 Tf 0 g)"}};
        file = XfaFile(false, "/NeedsRendering true", kMixedTemplate, more);
        path = files.Write("form.pdf", file.bytes);
        document = Open(path);
        loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
        page = PageAt(document, 0);
    }

    template <class TField>
    std::shared_ptr<TField> Field(const std::u16string& name) const
    {
        return std::dynamic_pointer_cast<TField>(document->Form()->FindField(u"form1[0]." + name + u"[0]"));
    }
    std::shared_ptr<PDF::WidgetAnnotation> Widget(int index) const
    {
        return std::dynamic_pointer_cast<PDF::WidgetAnnotation>(page->Annotations().at(index));
    }

    TXfaFile file;
    std::string path;
    std::shared_ptr<PDF::Document> document;
    std::shared_ptr<PDF::Page> page;
};

TEST_F(DynamicXfaFields, RefusesWhatItsDataDoesNotKeep)
{
    const auto name = Field<PDF::TextFormField>(u"name");
    const auto memo = Field<PDF::TextFormField>(u"memo");
    const auto widget = Widget(0);
    const struct {
        const char* what;
        std::function<void()> edit;
    } edits[] = {
        {"a value outside the data", [&] { memo->SetValue(u"lost"); }},
        {"a reset outside the data", [&] { memo->ResetValue(); }},
        {"a name", [&] { name->SetPartialName(u"renamed"); }},
        {"a flag", [&] { name->SetReadOnly(true); }},
        {"a default value", [&] { name->SetDefaultValue(u"D"); }},
        {"a maximum length", [&] { name->SetMaxLength(4); }},
        {"a widget's flag of its field", [&] { widget->SetMultiline(true); }},
        {"a widget's colour, when written",
         [&] {
             widget->SetBackgroundColor({255, 0, 0});
             page->Serialize();
         }},
        {"a widget's contents, when written",
         [&] {
             widget->SetContents(u"tip");
             page->Serialize();
         }},
    };
    for (const auto& [what, edit] : edits)
        ExpectRefusedBesideXfa(edit, what);
    name->SetValue(u"Bo");  // The data takes it.
    document->PushState();
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    document->Save(path);

    EXPECT_EQ(memo->Value(), std::nullopt);
    EXPECT_EQ(name->PartialName(), u"name[0]");
    EXPECT_FALSE(name->IsReadOnly());
    EXPECT_EQ(name->DefaultValue(), std::nullopt);
    EXPECT_EQ(name->MaxLength(), 0);
    EXPECT_FALSE(widget->Multiline());
    EXPECT_EQ(widget->GetBackgroundColor(), std::nullopt);
    EXPECT_EQ(widget->Contents(), std::nullopt);
    EXPECT_EQ(Xpath(path, file.datasets, "string(//form1/name)"), "Bo\n");
    EXPECT_EQ(QpdfComplaints(path), "");
}

// What the user types or picks in a widget whose field the data does not keep is refused as it is typed or picked.
TEST_F(DynamicXfaFields, RefusesTypingAndPickingThatItsDataDoesNotKeep)
{
    const auto memo = Widget(1), pick = Widget(2);
    const struct {
        const char* what;
        std::function<void()> edit;
    } edits[] = {
        {"typing",
         [&] {
             memo->Focus();
             memo->Replace(0, 0, u"typed");
         }},
        {"picking",
         [&] {
             pick->Focus();
             pick->SelectOption(1);
         }},
    };
    for (const auto& [what, edit] : edits)
        ExpectRefusedBesideXfa(edit, what, "a new field value would be lost");
    document->ClearFocus();
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    EXPECT_EQ(Field<PDF::TextFormField>(u"memo")->Value(), std::nullopt);
    EXPECT_FALSE(pick->IsOptionSelected(1));

    // The field that the data binds takes what is typed into its widget.
    const auto name = Widget(0);
    name->Focus();
    name->Replace(0, name->ContentLength(), u"Cy");
    document->ClearFocus();
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    EXPECT_EQ(Field<PDF::TextFormField>(u"name")->Value(), u"Cy");
}

/// A host whose first XFA start-up script is a pipe: the open event's work waits on it, before the model exists, until
/// the test writes the script into it.
struct CHeldOpenHost : CTestHost {
    explicit CHeldOpenHost(std::filesystem::path scripts) : m_scripts(std::move(scripts)) {}
    std::filesystem::path JavascriptDir() const override { return m_scripts; }
    const std::filesystem::path m_scripts;
};

/// Writes the text into the pipe once its reader has opened it; false when none does within ten seconds, so that a
/// reader that never comes fails the test rather than hanging it.
bool WriteWhenRead(const std::string& pipe, const std::string& text)
{
    for (int tries = 0; tries < 1000; ++tries) {
        if (const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
            const bool written =
                fcntl(fd, F_SETFL, 0) == 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
            close(fd);
            return written;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A value set while the open event waits is taken by the model that the event makes, as if it were typed once the
// form had opened; where the model leaves it outside the data, or no model can be made, the next state drops the XFA.
TEST_F(XfaForm, AValueSetBeforeItsModelExistsReachesTheDataOrDropsTheXfa)
{
    const std::filesystem::path installed = host->JavascriptDir() / "xfa", scripts = files / "js/";
    std::filesystem::create_directories(scripts / "xfa");
    for (const char* name : {"xfa.js", "app.js"})
        std::filesystem::copy_file(installed / name, scripts / "xfa" / name);
    const std::string pipe = (scripts / "xfa/config.js").string();
    const auto held = std::make_shared<CHeldOpenHost>(scripts.string() + "/");

    const std::vector<std::pair<std::string, std::string>> memo = {{"memo", "/FT /Tx"}};
    const struct {
        const char* what;
        TXfaFile file;
        const char16_t* field;
        bool keepsXfa;
    } cases[] = {
        {"a static form", XfaFile(false, "", kMixedTemplate, memo), u"name", true},
        {"a static form with a saved state", XfaFile(true), u"name", false},
        {"a form drawn from its XFA", XfaFile(false, "/NeedsRendering true", kMixedTemplate, memo), u"name", true},
        {"a field outside the data", XfaFile(false, "/NeedsRendering true", kMixedTemplate, memo), u"memo", false},
        {"a template that is no XML", XfaFile(false, "", "<template"), u"name", false},
    };
    for (const auto& [what, file, field, keepsXfa] : cases) {
        const std::string path = files.Write("form.pdf", file.bytes), saved = files / "saved.pdf";
        std::filesystem::remove(pipe);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        {
            const auto document = PDF::Document::Open(
                path, PDF::DocumentEnvironment::CreateEnvironment(held, caches.emplace_back().Path()));
            std::dynamic_pointer_cast<PDF::TextFormField>(
                document->Form()->FindField(u"form1[0]." + std::u16string(field) + u"[0]"))
                ->SetValue(u"Bo");
            ASSERT_TRUE(WriteWhenRead(pipe, ReadFile((installed / "config.js").string()))) << what;  // It goes on.
            loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
            document->PushState();
            EXPECT_TRUE(document->CanUndo()) << what;  // The user's value is a step, which the open's binding joins.
            document->Save(saved);
        }
        EXPECT_EQ(QpdfComplaints(saved), "") << what;
        EXPECT_NE(CommandOutput({"qpdf", "--json=2", "--json-key=acroform", saved}).find("\"u:Bo\""), std::string::npos)
            << what;
        EXPECT_EQ(HasXfa(saved), keepsXfa) << what;
        if (keepsXfa) {
            EXPECT_EQ(Xpath(saved, file.datasets, "string(//form1/name)"), "Bo\n") << what;
        }
    }
}

}  // namespace

namespace {

// A form with a text field "name", bound to Ann, a text field "qty", bound to 2, and a choice list "color" whose one
// list of items has no save attribute, bound to Red; its scripts run.
constexpr std::string_view kFilledTemplate =
    R"(<template xmlns="http://www.xfa.org/schema/xfa-template/2.8/"><subform name="form1"><field name="name"/>)"
    R"(<field name="qty"/><field name="color"><ui><choiceList/></ui>)"
    R"(<items><text>Red</text><text>Green</text></items></field></subform></template>)";

std::string FilledData(std::string_view name, std::string_view qty, std::string_view color)
{
    return R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1><name>)" +
           std::string(name) + "</name><qty>" + std::string(qty) + "</qty><color>" + std::string(color) +
           "</color></form1></xfa:data></xfa:datasets>";
}

std::string XpathOf(const std::string& xml, const std::string& expression)
{
    std::string text = CommandOutput({"xmllint", "--xpath", expression, "-"}, xml);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

struct FilledXfaForm : XfaForm {
    FilledXfaForm()
        : FilledXfaForm(
              XfaFile(false, "", kFilledTemplate,
                      {{"qty", "/FT /Tx"}, {"color", "/FT /Ch /Opt [(Red) (Green)] /V (Red) /DA (/Helv 10 Tf 0 g)"}},
                      FilledData("Ann", "2", "Red")))
    {}
    explicit FilledXfaForm(TXfaFile made) : file(std::move(made))
    {
        document = Open(files.Write("form.pdf", file.bytes));
        Settle();
    }

    void Settle()
    {
        loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    }
    std::shared_ptr<PDF::TextFormField> Text(std::u16string_view name) const
    {
        return std::dynamic_pointer_cast<PDF::TextFormField>(
            document->Form()->FindField(u"form1[0]." + std::u16string(name) + u"[0]"));
    }
    /// What the datasets packet, the field's value and the form's scripts hold for the text field, as
    /// "packet|value|script".
    std::string Everywhere(std::u16string_view name)
    {
        const std::string utf8 = PDF::ToUtf8(name);
        return XpathOf(ExportedData(document), "string(//form1/" + utf8 + ")") + "|" +
               PDF::ToUtf8(Text(name)->Value().value_or(u"<none>")) + "|" +
               Evaluate(*document, u"xfa.resolveNode('$form.form1." + std::u16string(name) + u"').rawValue");
    }
    /// The packet of the saved file, and whether its fields' values hold the texts.
    std::string SavedData(const std::string& path, const std::string& expression) const
    {
        return XpathOf(
            CommandOutput({"qpdf", "--show-object=" + std::to_string(file.datasets), "--filtered-stream-data", path}),
            expression);
    }
    static bool SavedValue(const std::string& path, const std::string& text)
    {
        return CommandOutput({"qpdf", "--json=2", "--json-key=acroform", path}).find("\"u:" + text + "\"") !=
               std::string::npos;
    }

    TXfaFile file;
    std::shared_ptr<PDF::Document> document;
};

}  // namespace

TEST_F(FilledXfaForm, UndoAndRedoTakeTheDataAndTheScriptsWithTheFields)
{
    Text(u"name")->SetValue(u"Bea");
    Settle();
    document->PushState();
    EXPECT_EQ(Everywhere(u"name"), "Bea|Bea|Bea");
    document->Undo();
    EXPECT_EQ(Everywhere(u"name"), "Ann|Ann|Ann");
    document->Redo();
    EXPECT_EQ(Everywhere(u"name"), "Bea|Bea|Bea");
    document->Undo();

    // A later fill carries nothing of the undone step on.
    Text(u"qty")->SetValue(u"5");
    Settle();
    document->PushState();
    const std::string saved = files / "saved.pdf";
    document->Save(saved);
    EXPECT_EQ(QpdfComplaints(saved), "");
    EXPECT_EQ(SavedData(saved, "concat(//form1/name, '|', //form1/qty)"), "Ann|5");
    EXPECT_TRUE(SavedValue(saved, "Ann"));
    EXPECT_FALSE(SavedValue(saved, "Bea"));
    const std::string shown = CommandOutput({"pdftotext", saved, "-"});
    EXPECT_NE(shown.find("Ann"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Bea"), std::string::npos) << shown;
}

// What the binding writes into the fields as the form opens is the form as the user finds it, not a step: no undo
// takes the fields back to the values that the file stored beside its data.
TEST_F(FilledXfaForm, OpeningLeavesNothingToUndo)
{
    EXPECT_FALSE(document->CanUndo());
    EXPECT_THAT([&] { document->Undo(); }, FailsWith(PDF::ErrorCode::StackUndeflow));
    EXPECT_EQ(Everywhere(u"name"), "Ann|Ann|Ann");

    Text(u"qty")->SetValue(u"5");
    Settle();
    document->PushState();
    document->Undo();
    EXPECT_EQ(Everywhere(u"name"), "Ann|Ann|Ann");
    EXPECT_EQ(Everywhere(u"qty"), "2|2|2");
    EXPECT_FALSE(document->CanUndo());
    EXPECT_TRUE(document->CanRedo());  // The scripts that ran since made no step of their own.
    document->Redo();
    EXPECT_EQ(Everywhere(u"qty"), "5|5|5");
}

TEST_F(FilledXfaForm, AnExportReadsTheCommittedDataAndAnImportStands)
{
    Text(u"qty")->SetValue(u"4");
    Settle();
    EXPECT_EQ(XpathOf(ExportedData(document), "string(//form1/qty)"), "4");

    const std::string imported = FilledData("Imp", "7", "Green");
    WriteFile(files / "import.xml", imported);
    PDF::Utils::ImportXfaDataset(document, files / "import.xml");
    EXPECT_EQ(ExportedData(document), imported);
    // Saved at once, the import reaches the fields too.
    const std::string copy = files / "copy.pdf";
    document->SaveCopy(copy);
    EXPECT_EQ(QpdfComplaints(copy), "");
    EXPECT_EQ(SavedData(copy, "concat(//form1/name, '|', //form1/qty)"), "Imp|7");
    EXPECT_TRUE(SavedValue(copy, "Imp"));
    EXPECT_TRUE(SavedValue(copy, "7"));

    // The next fill starts from the imported data.
    Text(u"name")->SetValue(u"Cy");
    Settle();
    EXPECT_EQ(Everywhere(u"qty"), "7|7|7");
    document->PushState();
    const std::string saved = files / "saved.pdf";
    document->Save(saved);
    EXPECT_EQ(SavedData(saved, "concat(//form1/name, '|', //form1/qty, '|', //form1/color)"), "Cy|7|Green");
}

// An import that holds no data the form can take is refused at the form's next event, which writes the form's own
// data back.
TEST_F(FilledXfaForm, AnImportThatHoldsNoDataIsRefused)
{
    for (const char* xml :
         {"<xfa:datasets><form1>", R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"/>)"}) {
        WriteFile(files / "import.xml", xml);
        PDF::Utils::ImportXfaDataset(document, files / "import.xml");
        console.clear();
        Evaluate(*document, u"1");
        EXPECT_EQ(console.front(), "The XFA data was not taken from the document: its datasets packet is malformed")
            << xml;
        EXPECT_EQ(Everywhere(u"name"), "Ann|Ann|Ann") << xml;
    }
}

TEST_F(FilledXfaForm, AChoiceFromTheOneListOfItemsStays)
{
    const auto widget = std::dynamic_pointer_cast<PDF::WidgetAnnotation>(PageAt(document, 0)->Annotations().at(2));
    widget->Focus();
    widget->SelectOption(1);
    document->ClearFocus();
    Settle();
    const auto color =
        std::dynamic_pointer_cast<PDF::ChoiceFormField>(document->Form()->FindField(u"form1[0].color[0]"));
    EXPECT_EQ(color->Values(), std::vector<std::u16string>{u"Green"});
    EXPECT_EQ(XpathOf(ExportedData(document), "string(//form1/color)"), "Green");
    EXPECT_EQ(Evaluate(*document, u"xfa.form.form1.color.rawValue"), "Green");
}

// XML holds no half of a surrogate pair: the value is refused before anything keeps it, rather than stored as another
// character. A form without XFA keeps the unit as it is.
TEST_F(FilledXfaForm, AValueWithHalfASurrogatePairIsRefused)
{
    CPdfBuilder plain;
    const int widget = plain.Reserve();
    const int page = plain.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + Ref(widget) + "]");
    plain.Set(widget, "<< /Type /Annot /Subtype /Widget /P " + Ref(page) + " /FT /Tx /T (plain) /Rect [0 0 50 10] >>");
    plain.AddCatalogEntries("/AcroForm << /Fields [" + Ref(widget) + "] >>");
    const auto without = Open(files.Write("plain.pdf", plain.Build()));
    loop.RunUntil([&] { return without->IsEventQueueEmpty(); });
    const auto field = std::dynamic_pointer_cast<PDF::TextFormField>(without->Form()->FindField(u"plain"));

    for (const std::u16string text : {u"x\xD800y", u"x\xDC00y", u"x\xDC00\xD800y"}) {
        EXPECT_THAT([&] { Text(u"name")->SetValue(text); }, FailsWith(PDF::ErrorCode::InvalidArgument));
        field->SetValue(text);
        EXPECT_EQ(field->Value(), text);
    }
    Settle();
    EXPECT_EQ(Everywhere(u"name"), "Ann|Ann|Ann");
}

namespace {

/// The value of each field of the file as pikepdf reads it, one "name=value" a line.
constexpr std::string_view kReadValues = R"(
import sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    for annot in pdf.pages[0].Annots:
        field = annot if "/V" in annot or "/Parent" not in annot else annot.Parent
        print(str(annot.T) + "=" + str(field.get("/V", "")))
)";

}  // namespace

// The data that each commit writes goes with the fields into the state that the next push makes, as it does where
// no XFA is.
TEST_F(FilledXfaForm, OnePushAfterTwoFillsIsOneUndoStep)
{
    Text(u"name")->SetValue(u"Bea");
    Settle();
    Text(u"qty")->SetValue(u"111");
    Settle();
    document->PushState();
    document->Undo();
    EXPECT_EQ(Everywhere(u"name"), "Ann|Ann|Ann");
    EXPECT_EQ(Everywhere(u"qty"), "2|2|2");

    document->Redo();
    EXPECT_FALSE(document->CanRedo());
    EXPECT_EQ(Everywhere(u"name"), "Bea|Bea|Bea");
    EXPECT_EQ(Everywhere(u"qty"), "111|111|111");
    const std::string saved = files / "saved.pdf";
    document->Save(saved);
    EXPECT_EQ(QpdfComplaints(saved), "");
    EXPECT_EQ(SavedData(saved, "concat(//form1/name, '|', //form1/qty)"), "Bea|111");
    EXPECT_EQ(CommandOutput({"/usr/bin/python3", "-c", std::string(kReadValues), saved}),
              "name[0]=Bea\nqty[0]=111\ncolor[0]=Red\n");
    const std::string shown = CommandOutput({"pdftotext", saved, "-"});
    EXPECT_THAT(shown, testing::AllOf(testing::HasSubstr("Bea"), testing::HasSubstr("111"))) << shown;
}

namespace {

// The field "pin" is a password of the XFA form, which its AcroForm field does not say; "code" is a password of its
// AcroForm field, which the XFA form does not say.
struct PasswordXfaForm : FilledXfaForm {
    PasswordXfaForm()
        : FilledXfaForm(XfaFile(
              false, "",
              R"(<template xmlns="http://www.xfa.org/schema/xfa-template/2.8/"><subform name="form1"><field name="name"/>)"
              R"(<field name="pin"><ui><passwordEdit/></ui></field><field name="code"/></subform></template>)",
              {{"pin", "/FT /Tx /DA (/Helv 10 Tf 0 g)"}, {"code", "/FT /Tx /Ff 8192 /DA (/Helv 10 Tf 0 g)"}},
              R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1>)"
              R"(<name>Ann</name><pin/><code/></form1></xfa:data></xfa:datasets>)"))
    {}

    static void Fill(PDF::Document& filled)
    {
        for (const auto& [name, value] :
             {std::pair{u"name", u"Bea"}, std::pair{u"pin", u"Zq8-secret"}, std::pair{u"code", u"Kw3-hidden"}})
            std::dynamic_pointer_cast<PDF::TextFormField>(
                filled.Form()->FindField(u"form1[0]." + std::u16string(name) + u"[0]"))
                ->SetValue(value);
    }

    /// The saved file holds the name and no byte of either password, as it is or decompressed, in UTF-8 or UTF-16;
    /// nor do the working copies.
    void ExpectSavedWithoutSecrets(const std::string& saved)
    {
        EXPECT_EQ(QpdfComplaints(saved), "");
        EXPECT_EQ(SavedData(saved, "concat(//form1/name, '|', //form1/pin, '|', //form1/code)"), "Bea||");
        const std::string expanded = files / "expanded.pdf";
        CommandOutput({"qpdf", "--qdf", "--object-streams=disable", saved, expanded});
        std::vector<std::string> paths = {saved, expanded};
        for (const CTempDir& cache : caches)
            for (const auto& entry : std::filesystem::recursive_directory_iterator(cache.Path()))
                if (entry.is_regular_file())
                    paths.push_back(entry.path().string());
        for (const std::string& path : paths) {
            const std::string bytes = ReadFile(path);
            for (const std::string secret : {"secret", "hidden"}) {
                std::string utf16;
                for (const char c : secret)
                    utf16 += std::string{c, '\0'};
                EXPECT_EQ(bytes.find(secret), std::string::npos) << path << ": " << secret;
                EXPECT_EQ(bytes.find(utf16), std::string::npos) << path << ": " << secret << " in UTF-16";
            }
        }
        EXPECT_THAT(CommandOutput({"pdftotext", saved, "-"}),
                    testing::AllOf(testing::HasSubstr("Bea"), testing::HasSubstr("**********")));
    }
};

}  // namespace

// A password lasts for the session: no byte of the saved file holds it, in the data or the AcroForm field, whichever
// of the two says that it is one, and undo and redo leave it as it was typed.
TEST_F(PasswordXfaForm, APasswordIsKeptForTheSessionAndOutOfTheFile)
{
    Fill(*document);
    Settle();
    document->PushState();
    const std::string saved = files / "saved.pdf";
    document->SaveCopy(saved);
    ExpectSavedWithoutSecrets(saved);
    EXPECT_EQ(Everywhere(u"pin"), "|Zq8-secret|Zq8-secret");
    EXPECT_EQ(Everywhere(u"code"), "|Kw3-hidden|Kw3-hidden");
    EXPECT_TRUE(Text(u"pin")->IsPassword());

    document->Undo();
    EXPECT_EQ(Everywhere(u"name"), "Ann|Ann|Ann");
    EXPECT_EQ(Everywhere(u"pin"), "|Zq8-secret|Zq8-secret");
    document->Redo();
    EXPECT_EQ(Everywhere(u"name"), "Bea|Bea|Bea");
    EXPECT_EQ(Everywhere(u"code"), "|Kw3-hidden|Kw3-hidden");
}

// Where the form's scripts do not run, the values reach the data all the same, and the passwords stay out of it.
TEST_F(PasswordXfaForm, APasswordSetWhileTheScriptsDoNotRunStaysOutOfTheFile)
{
    const auto quiet = PDF::Document::Open(
        files / "form.pdf", PDF::DocumentEnvironment::CreateEnvironment(std::make_shared<CTestHost>(false, false),
                                                                        caches.emplace_back().Path()));
    Fill(*quiet);
    quiet->PushState();
    const std::string saved = files / "saved.pdf";
    quiet->SaveCopy(saved);
    ExpectSavedWithoutSecrets(saved);
    const auto pin = std::dynamic_pointer_cast<PDF::TextFormField>(quiet->Form()->FindField(u"form1[0].pin[0]"));
    EXPECT_EQ(pin->Value(), u"Zq8-secret");
}

namespace {

// A form of one field "name" whose data is 5 and whose display picture shows it with two decimals.
constexpr std::string_view kPictureTemplate =
    R"(<template xmlns="http://www.xfa.org/schema/xfa-template/2.8/"><subform name="form1"><field name="name">)"
    R"(<format><picture>num{z,zz9.99}</picture></format></field></subform></template>)";
constexpr std::string_view kPictureData = R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">)"
                                          R"(<xfa:data><form1><name>5</name></form1></xfa:data></xfa:datasets>)";

}  // namespace

TEST_F(XfaForm, OpensUnmodifiedAndASaveKeepsTheRedo)
{
    const std::string saved = files / "saved.pdf";
    const std::pair<const char*, std::function<void(PDF::Document&)>> saves[] = {
        {"async", [&](PDF::Document& d) { d.SaveAsync(saved, false).Get(); }},
        {"async copy", [&](PDF::Document& d) { d.SaveCopyAsync(saved).Get(); }},
        {"copy", [&](PDF::Document& d) { d.SaveCopy(saved); }},
    };
    for (const std::string_view templateXml : {kPictureTemplate, kTemplate}) {
        for (const auto& [name, save] : saves) {
            SCOPED_TRACE(std::string(name) + (templateXml == kTemplate ? ", no picture" : ", a display picture"));
            const TXfaFile file = XfaFile(false, "", templateXml, {}, kPictureData);
            const auto document = Open(files.Write("form.pdf", file.bytes));
            loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
            EXPECT_FALSE(document->IsModified());
            std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"form1[0].name[0]"))
                ->SetValue(u"7");
            loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
            document->PushState();
            document->Undo();
            loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
            ASSERT_TRUE(document->CanRedo());
            save(*document);
            loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
            EXPECT_TRUE(document->CanRedo());
            document->Redo();
            EXPECT_EQ(XpathOf(ExportedData(document), "string(//form1/name)"), "7");
        }
    }
}

// A value typed as its edit picture writes it reaches the data as the number that it stands for, also where the
// currency symbol comes before fewer digits than the picture has places.
TEST_F(XfaForm, AFilledAmountReachesTheDataAsItsNumber)
{
    const TXfaFile file = XfaFile(
        false, "",
        R"(<template xmlns="http://www.xfa.org/schema/xfa-template/2.8/"><subform name="form1"><field name="name">)"
        R"(<ui><textEdit/><picture>num{$z,zz9.99}</picture></ui></field></subform></template>)",
        {}, kPictureData);
    for (const auto& [typed, stored] : {std::pair{u"$7.00", "7.00"}, {u"$1,234.50", "1234.50"}, {u"12", "12"}}) {
        const auto document = Open(files.Write("form.pdf", file.bytes));
        loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
        std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"form1[0].name[0]"))
            ->SetValue(typed);
        loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
        EXPECT_EQ(XpathOf(ExportedData(document), "string(//form1/name)"), stored) << stored;
    }
}

// A field that the form binds through a reference that it does not follow keeps its value in the field, and the file
// keeps its XFA: its template, data and locale set.
TEST_F(XfaForm, AFillOfAFieldBoundByReferenceKeepsTheXfa)
{
    const auto quiet = std::make_shared<CTestHost>(false, false);
    const TXfaFile file =
        XfaFile(false, "",
                R"(<template xmlns="http://www.xfa.org/schema/xfa-template/2.8/"><subform name="form1">)"
                R"(<field name="name"><bind match="dataRef" ref="$.pin"/></field></subform></template>)",
                {},
                R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1/>)"
                R"(</xfa:data></xfa:datasets>)");
    const std::string path = files.Write("form.pdf", file.bytes), saved = files / "saved.pdf";
    {
        const auto document =
            PDF::Document::Open(path, PDF::DocumentEnvironment::CreateEnvironment(quiet, caches.emplace_back().Path()));
        std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"form1[0].name[0]"))
            ->SetValue(u"abc");
        document->PushState();
        document->SaveCopy(saved);
    }
    EXPECT_EQ(QpdfComplaints(saved), "");
    EXPECT_TRUE(HasXfa(saved));
    EXPECT_NE(CommandOutput({"qpdf", "--json=2", "--json-key=acroform", saved}).find("\"u:abc\""), std::string::npos);
}
