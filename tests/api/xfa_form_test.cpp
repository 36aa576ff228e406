#include "application.h"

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
/// when asked, and more entries of the catalog.
TXfaFile XfaFile(bool savedState, std::string_view catalog = "")
{
    CPdfBuilder pdf;
    TXfaFile file;
    file.datasets = pdf.AddStream("", kDatasets);
    std::string array = "(template) " + Ref(pdf.AddStream("", kTemplate)) + " (datasets) " + Ref(file.datasets);
    if (savedState)
        array += " (form) " + Ref(pdf.AddStream("", kSavedState));
    const int top = pdf.Reserve();
    const int widget = pdf.Reserve();
    const int page = pdf.AddPage("", "", "/MediaBox [0 0 200 200] /Annots [" + Ref(widget) + "]");
    pdf.Set(widget, "<< /Type /Annot /Subtype /Widget /P " + Ref(page) + " /Parent " + Ref(top) +
                        " /T (name[0]) /FT /Tx /Rect [10 10 150 30] >>");
    pdf.Set(top, "<< /T (form1[0]) /Kids [" + Ref(widget) + "] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(top) + "] /XFA [" + array + "] >> " + std::string(catalog));
    file.bytes = pdf.Build();
    return file;
}

struct XfaForm : CApplication {
    XfaForm()
    {
        host->CannotSaveWritable.Connect([this](PDF::Host&, PDF::CannotSaveWritableEventArgs&) { ++cannotSave; });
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

    int cannotSave = 0;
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
    EXPECT_EQ(CommandOutput({"qpdf", "--json", "--json-key=qpdf", saved}).find("\"/XFA\""), std::string::npos);
    EXPECT_NE(CommandOutput({"qpdf", "--json=2", "--json-key=acroform", saved}).find("\"u:Bo\""), std::string::npos);
}

}  // namespace
