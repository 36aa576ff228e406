// A value typed into a form and committed by leaving its widget, with the field's scripts on: what the keystroke and
// validate scripts refuse is not stored, and what they change is what is stored, shown and saved.

#include "forms/choice_field.h"
#include "forms/form.h"
#include "forms/text_field.h"
#include "forms/widget_annotation.h"
#include "support/command.h"
#include "support/controlled_environment.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"
#include "test_application.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

/// An environment whose documents run their scripts for the test's application.
class CScriptedEnvironment final : public CControlledEnvironment {
public:
    TPdfError CreateEventHandler(CPdfDocument& document, CPdfAutoReleasePtr<CPdfEventHandler>& result) override
    {
        return CJSEventHandler::Create(application, &document, TPdfJSStartup::Postponed,
                                       CJSEventHandler::TXfaSupport::No, result);
    }

    CTestApplication application;
};

/// The text of a script for a PDF string.
std::string Escaped(std::string_view script)
{
    std::string escaped;
    for (const char unit : script) {
        if (unit == '(' || unit == ')' || unit == '\\')
            escaped += '\\';
        escaped += unit;
    }
    return escaped;
}

std::string JavaScript(std::string_view script)
{
    return "<< /S /JavaScript /JS (" + Escaped(script) + ") >>";
}

/// A field "entry" holding 8 with the given additional actions and two widgets, and a field "total" that sums it,
/// in Helvetica. The entry is a text field unless `kind` says otherwise.
std::string EntryForm(const std::string& entryActions, const std::string& kind)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int entry = pdf.Reserve(), typed = pdf.Reserve(), copy = pdf.Reserve(), total = pdf.Reserve();
    const int page = pdf.AddPage(
        "", "", "/MediaBox [0 0 400 300] /Annots [" + Ref(typed) + " " + Ref(copy) + " " + Ref(total) + "]");
    const std::string widget = "/Type /Annot /Subtype /Widget /P " + Ref(page);
    pdf.Set(entry, "<< " + kind + " /T (entry) /V (8) /Kids [" + Ref(typed) + " " + Ref(copy) + "] /AA << " +
                       entryActions + " >> >>");
    pdf.Set(typed, "<< " + widget + " /Parent " + Ref(entry) + " /Rect [20 200 120 230] >>");
    pdf.Set(copy, "<< " + widget + " /Parent " + Ref(entry) + " /Rect [220 200 320 230] >>");
    pdf.Set(total, "<< " + widget + " /FT /Tx /T (total) /V (8) /Rect [20 100 220 130] /AA << /C " +
                       JavaScript(R"(AFSimple_Calculate("SUM", ["entry"]);)") + " >> >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(entry) + " " + Ref(total) + "] /CO [" + Ref(total) +
                          "] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv " + Ref(font) + " >> >> >>");
    return pdf.Build();
}

struct TTyped {
    /// The values of "entry" and "total", as "entry=... total=...".
    std::string values;
    /// The same as pypdf reads them from the saved file, and as the library reads them after reopening it.
    std::string saved, reopened;
    /// The words that pdftotext reads from the saved file's page, and from the row of the entry's widgets and then
    /// the row of the total alone.
    std::string shown, rows;
};

/// The words of the text, each after a space.
std::string Words(const std::string& text)
{
    std::istringstream words(text);
    std::string joined;
    for (std::string word; words >> word;)
        joined += " " + word;
    return joined;
}

constexpr std::string_view kReadValues = R"(
import sys, pypdf
fields = pypdf.PdfReader(sys.argv[1]).get_fields()
print(" ".join(name + "=" + str(fields[name].get("/V")) for name in ("entry", "total")), end="")
)";

/// Opens the form, types the text over the entry's own and leaves the widget.
class CFieldCommit {
public:
    explicit CFieldCommit(const std::string& entryActions, const std::string& kind = "/FT /Tx")
    {
        document = environment->Open(environment->cache.Write("form.pdf", EntryForm(entryActions, kind)));
    }
    ~CFieldCommit() { document->Close(false); }

    TTyped Type(std::u16string_view text)
    {
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfPage::TAnnotations annotations;
        EXPECT_EQ(page->GetAnnotations(annotations), TPdfError::None);
        EXPECT_FALSE(annotations.IsEmpty());
        auto& entry = static_cast<CPdfWidgetAnnotation&>(*annotations[0]);
        EXPECT_EQ(entry.Focus(), TPdfError::None);
        size_t caret = 0;
        EXPECT_EQ(entry.Replace(0, entry.ContentLength(), text, caret), TPdfError::None);
        EXPECT_EQ(document->ClearFocus(), TPdfError::None);
        EXPECT_TRUE(document->IsEventQueueEmpty());

        TTyped typed{Values(*document)};
        const std::string saved = environment->cache.Write("saved.pdf", SavedBytes(*document));
        typed.saved = CommandOutput({"/usr/bin/python3", "-c", std::string(kReadValues), saved});
        const CPdfDocumentPtr reopened = PdfMake<CControlledEnvironment>()->Open(saved);
        typed.reopened = Values(*reopened);
        reopened->Close(false);
        typed.shown = Words(CommandOutput({"pdftotext", "-layout", saved, "-"}));
        for (const char* top : {"70", "170"})
            typed.rows +=
                Words(CommandOutput({"pdftotext", "-x", "0", "-y", top, "-W", "400", "-H", "30", saved, "-"}));
        return typed;
    }

    static std::string Values(CPdfDocument& document)
    {
        std::string values;
        for (const std::u16string_view name : {u"entry", u"total"}) {
            CPdfAutoReleasePtr<CPdfFormField> field;
            EXPECT_EQ(document.Form()->GetField(name, field), TPdfError::None);
            CPdfStringBuffer value;
            if (auto* choice = dynamic_cast<CPdfChoiceField*>(field.Ptr()))
                EXPECT_EQ(choice->GetValueString(value), TPdfError::None);
            else
                EXPECT_EQ(static_cast<CPdfTextFormField&>(*field).GetValue(value), TPdfError::None);
            values += (values.empty() ? "" : " ") + Utf8(name) + "=" + Utf8(value);
        }
        return values;
    }

    const CPdfAutoReleasePtr<CScriptedEnvironment> environment = PdfMake<CScriptedEnvironment>();
    CPdfDocumentPtr document;
};

}  // namespace

/// What the tests expect of a commit: the values in memory, in the saved file and after reopening it, and the words
/// that the page shows.
void ExpectCommitted(const TTyped& typed, const std::string& values, const std::string& shown,
                     const std::string& context)
{
    EXPECT_EQ(typed.values, values) << context;
    EXPECT_EQ(typed.saved, values) << context;
    EXPECT_EQ(typed.reopened, values) << context;
    EXPECT_EQ(typed.shown, shown) << context;
}

TEST(FieldCommit, ARefusedKeystrokeKeepsTheOldValueItsLookAndTheTotal)
{
    const std::string mismatch = "The value entered does not match the format of the field [ entry ]";
    const struct {
        std::string keystroke;
        std::u16string typed;
        std::string alert;
    } cases[] = {
        {R"(AFNumber_Keystroke(2, 0, 0, 0, "", true);)", u"1x2", mismatch},
        {R"(if (event.willCommit) event.rc = false;)", u"5", ""},
        {R"(AFDate_KeystrokeEx("dd/mm/yyyy");)", u"12/25/2023",
         "Invalid date/time: please ensure that the date/time exists. Field [ entry ] should match format dd/mm/yyyy"},
        {R"(AFSpecial_Keystroke(0);)", u"123", mismatch},
        // No keystroke runs while the text is typed: the commit's change holds all of it.
        {R"(event.rc = !/[^0-9]/.test(event.change);)", u"12ab3", ""},
        // A refusal stands over a value that the script set as well.
        {R"(event.value = "9"; event.rc = false;)", u"5", ""},
    };
    for (const auto& [keystroke, typed, alert] : cases) {
        CFieldCommit form("/K " + JavaScript(keystroke) + " /V " + JavaScript("app.alert('validated');"));
        ExpectCommitted(form.Type(typed), "entry=8 total=8", " 8 8 8", keystroke);
        // A refused value is not validated, and the user is sent back to the field.
        EXPECT_EQ(form.environment->application.alerts,
                  alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{alert})
            << keystroke;
        EXPECT_EQ(form.environment->application.edited.size(), 1u) << keystroke;
    }

    // An accepted one is stored and added up.
    CFieldCommit form("/K " + JavaScript(R"(AFNumber_Keystroke(2, 0, 0, 0, "", true);)"));
    ExpectCommitted(form.Type(u"12"), "entry=12 total=12", " 12 12 12", "accepted");
    EXPECT_EQ(form.environment->application.edited.size(), 0u);
}

TEST(FieldCommit, WhatTheKeystrokeAndValidationLeaveIsStoredShownAndSaved)
{
    const std::string bracket = R"(if (event.willCommit) event.value = "[" + event.value + "]";)";
    const std::string upper = "event.value = event.value.toUpperCase();";
    const struct {
        std::string actions;
        std::u16string typed;
        std::string values, shown;
    } cases[] = {
        // Both widgets show it; the total reads it as 0.
        {"/V " + JavaScript(upper), u"hello", "entry=HELLO total=0", " HELLO HELLO 0"},
        {"/K " + JavaScript(bracket), u"hello", "entry=[hello] total=0", " [hello] [hello] 0"},
        // The commit's change stands for the whole text: what the script makes of it is stored.
        {"/K " + JavaScript("if (event.willCommit) event.change = event.change.toUpperCase();"), u"hello",
         "entry=HELLO total=0", " HELLO HELLO 0"},
        // The total adds up what validation left.
        {"/V " + JavaScript("event.value = 2 * event.value;"), u"21", "entry=42 total=42", " 42 42 42"},
        // Validation sees what the keystroke left, and formatting what validation left.
        {"/K " + JavaScript(bracket) + " /V " + JavaScript(upper) + " /F " +
             JavaScript(R"(event.value = "<" + event.value + ">";)"),
         u"hello", "entry=[HELLO] total=0", " <[HELLO]> <[HELLO]> 0"},
        // A value that validation then refuses is not stored.
        {"/K " + JavaScript(bracket) + " /V " + JavaScript("event.rc = event.value === 'hello';"), u"hello",
         "entry=8 total=8", " 8 8 8"},
        // In a combo box, a value that names an option selects it.
        {"/V " + JavaScript("event.value = event.value.trim();"), u" 12 ", "entry=12 total=12", " 12 12 12"},
    };
    // An editable combo box commits alike. Its closed list stays in the appearance, clipped away, so only the rows
    // of the boxes are read.
    const std::string combo = "/FT /Ch /Ff 393216 /Opt [(8) (12) [(ap) (Apple)]]";
    for (const auto& [actions, typed, values, shown] : cases) {
        ExpectCommitted(CFieldCommit(actions).Type(typed), values, shown, actions);
        TTyped committed = CFieldCommit(actions, combo).Type(typed);
        committed.shown = committed.rows;
        ExpectCommitted(committed, values, shown, "combo box, " + actions);
    }
}
