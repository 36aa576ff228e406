/*
 * Builds small PDF files that hold XFA packets next to an AcroForm, then checks that the data, the
 * XFA fields and the AcroForm fields agree after loading, scripting, editing and saving. An
 * AcroForm edit is made by setting the field's value, handing that field to the XFA event model
 * and reading the result from the other sides. One fixture keeps its document in memory; the other
 * saves to disk, where qpdf and xmllint read the file. Several tests share one template and data,
 * so a changed name or number there moves many expected strings.
 */
#include "forms/button_field.h"
#include "forms/form.h"
#include "forms/text_field.h"
#include "support/check.h"
#include "support/command.h"
#include "support/controlled_environment.h"
#include "xfa/data/data_model.h"
#include "xfa/form/field.h"
#include "xfa/script/event_model.h"
#include "xfa/xfa_form.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace xfa::testing {
namespace {

// The subform "item" stands twice so that the tests can tell occurrences apart, and "note" has a
// default but no data, which leaves it unbound. CalculationsAssignByBareNames replaces part of the
// "order" subform by exact text, so its line breaks and indentation matter.
const std::string kTemplate = Template(R"(
    <field name="name"><ui><textEdit/></ui></field>
    <subform name="order">
      <calculate><script>$.total = $.qty * $.price</script></calculate>
      <field name="qty"><ui><numericEdit/></ui></field>
      <field name="price"/>
      <field name="total"><format><picture>num{z,zz9.99}</picture></format></field>
    </subform>
    <subform name="item"><field name="sku"/></subform>
    <subform name="item"><field name="sku"/></subform>
    <exclGroup name="pay"><field name="card"/><field name="cash"/></exclGroup>
    <field name="note"><value><text>none</text></value></field>)");

// With qty 2 and price 3.5 the product is 7, and 14 once a test sets qty to 4. As total starts
// empty, a value found there later came from a calculation.
const std::string kData = Datasets(R"(<form1><name>Ann</name><order><qty>2</qty><price>3.5</price><total/></order>
    <item><sku>A1</sku></item><item><sku>B2</sku></item><pay>cash</pay></form1>)");

/// A file with the XFA packets and, under "form1[0]", one AcroForm field for each name (a radio group for "pay").
std::string FormFile(const TPackets& packets, const std::vector<std::string>& names, std::string_view catalog = {})
{
    CPdfBuilder pdf;
    std::string array;
    for (const auto& [name, xml] : packets)
        array += "(" + name + ") " + Ref(pdf.AddStream("", xml)) + " ";
    // Each kid names its /Parent and each parent lists its /Kids, so numbers are reserved first
    // and the parent dictionaries are set once their kids are known.
    const int top = pdf.Reserve();
    std::string kids;
    std::map<std::string, std::pair<int, std::string>> parents;  // Their numbers and kids.
    for (const std::string& name : names) {
        const bool radio = name == "pay[0]";
        const std::string field = radio ? "/FT /Btn /Ff 32768 /V /Off" : "/FT /Tx";
        const std::string appearance = radio ? " /AS /Off /AP << /N << /card 3 0 R /cash 3 0 R /Off 3 0 R >> >>" : "";
        // The last dot splits a name: "order[0].qty[0]" becomes the partial name "qty[0]" under
        // the parent "order[0]". The whole prefix turns into one parent's /T, so a name takes one
        // dot at most. Without a dot the field hangs straight under form1[0].
        const size_t dot = name.rfind('.');
        std::string parent = Ref(top);
        std::string partial = name;
        auto* parentKids = &kids;
        if (dot != std::string::npos) {
            // A new map entry starts with number 0, which means that the parent has no object yet.
            // "order[0].price[0]" finds the number that "order[0].qty[0]" reserved, so the parent
            // enters the top field's kids once.
            auto& [number, inner] = parents[name.substr(0, dot)];
            if (!number) {
                number = pdf.Reserve();
                kids += Ref(number) + " ";
            }
            parent = Ref(number);
            partial = name.substr(dot + 1);
            parentKids = &inner;
        }
        *parentKids += Ref(pdf.Add("<< " + field + " /T (" + partial + ") /Parent " + parent +
                                   " /Type /Annot /Subtype /Widget /Rect [0 0 50 10] /P 3 0 R" + appearance + " >>")) +
                       " ";
    }
    for (const auto& [name, entry] : parents)
        pdf.Set(entry.first, "<< /T (" + name + ") /Parent " + Ref(top) + " /Kids [" + entry.second + "] >>");
    pdf.Set(top, "<< /T (form1[0]) /Kids [" + kids + "] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(top) + "] /XFA [" + array + "] >> " + std::string(catalog));
    pdf.AddPage("");
    return pdf.Build();
}

// error must stay the last member: its initializer runs Xfa::Create, which needs the open document
// and writes into root, so the members before it have to exist by then. The result is kept rather
// than checked here, so a test has to assert it before it resolves nodes.
struct TBoundForm {
    CPdfDocumentPtr document;
    TCallback callback;
    CPdfAutoReleasePtr<Xfa> root;
    TPdfError error;

    explicit TBoundForm(const TPackets& packets)
        : document(OpenEditableDocument(
              FormFile(packets, {"name[0]", "order[0].qty[0]", "order[0].price[0]", "order[0].total[0]", "pay[0]"}))),
          error(Xfa::Create(*document, &callback, root))
    {}
    // As an application does: the widgets that the form still holds let go of the document.
    ~TBoundForm()
    {
        // The tree has to go while the document is still open; left to the destructors of the
        // members, it would be released only after the Close below.
        root = nullptr;
        document->Close(false);
    }

    form::Field& Field(std::string_view expression) const
    {
        return static_cast<form::Field&>(*root->ResolveNode(expression));
    }
    std::u16string Text(std::u16string_view name) const
    {
        CPdfAutoReleasePtr<CPdfFormField> field;
        EXPECT_EQ(document->Form()->GetField(name, field), TPdfError::None);
        CPdfStringBuffer value;
        EXPECT_EQ(static_cast<CPdfTextFormField&>(*field).GetValue(value), TPdfError::None);
        return std::u16string(value.View());
    }
    std::string Data(std::string_view expression) const
    {
        return std::string(static_cast<data::DataValue&>(*root->ResolveNode(expression)).Value());
    }
};

std::string RawValue(form::Field& field)
{
    CPdfAsciiStringBuffer text;
    EXPECT_EQ(field.ValueText(text), TPdfError::None);
    return std::string(text.View());
}

TEST(XfaBinding, FieldsShowTheirDataAndEditsReachTheData)
{
    const TBoundForm form({{"template", kTemplate}, {"datasets", kData}});
    ASSERT_EQ(form.error, TPdfError::None);

    // Subforms bind to groups, repeated ones in order, and fields to the values under them.
    EXPECT_EQ(RawValue(form.Field("$form.form1.order.qty")), "2");
    EXPECT_EQ(RawValue(form.Field("$form.form1.item[0].sku")), "A1");
    EXPECT_EQ(RawValue(form.Field("$form.form1.item[1].sku")), "B2");
    EXPECT_EQ(RawValue(form.Field("$form.form1.note")), "none") << "no data: the template value";
    Value boundTo;
    ASSERT_EQ(form.root->ResolveNode("$form.form1.item[1]")->GetProperty("boundTo", boundTo), TPdfError::None);
    CPdfAsciiStringBuffer text;
    ASSERT_EQ(boundTo.Get(text), TPdfError::None);
    EXPECT_EQ(text.View(), "xfa.datasets[0].data[0].form1[0].item[1]");
    auto& pay = static_cast<form::ExclGroup&>(*form.root->ResolveNode("$form.form1.pay"));
    ASSERT_TRUE(pay.BoundData());
    EXPECT_EQ(pay.BoundData()->Value(), "cash");

    // The mapped AcroForm fields show the data.
    EXPECT_EQ(form.Text(u"form1[0].name[0]"), u"Ann");
    EXPECT_EQ(form.Text(u"form1[0].order[0].qty[0]"), u"2");

    // An AcroForm edit reaches the XFA field and the data, and the subform's calculation runs.
    CPdfAutoReleasePtr<CPdfFormField> qty;
    ASSERT_EQ(form.document->Form()->GetField(u"form1[0].order[0].qty[0]", qty), TPdfError::None);
    ASSERT_EQ(static_cast<CPdfTextFormField&>(*qty).SetValue(u"4"), TPdfError::None);
    ASSERT_TRUE(qty->IsValueModified());
    const CPdfAutoReleasePtr<CPdfFormField> changed[] = {qty};
    ASSERT_EQ(form.root->Event()->OnValueChanged(changed), TPdfError::None);
    EXPECT_EQ(RawValue(form.Field("$form.form1.order.qty")), "4");
    EXPECT_EQ(form.Data("$data.form1.order.qty"), "4");
    // 4 * 3.5 is 14, stored in the data as text with six decimals. The AcroForm field takes that
    // same text, while the picture num{z,zz9.99} shapes just the XFA field's formatted value.
    EXPECT_EQ(form.Data("$data.form1.order.total"), "14.000000");
    EXPECT_EQ(form.Field("$form.form1.order.total").FormattedValue(), "14.00") << "through the display picture";
    EXPECT_EQ(form.Text(u"form1[0].order[0].total[0]"), u"14.000000");

    // The radio group takes the AcroForm state into its data.
    CPdfAutoReleasePtr<CPdfFormField> radio;
    ASSERT_EQ(form.document->Form()->GetField(u"form1[0].pay[0]", radio), TPdfError::None);
    ASSERT_EQ(static_cast<CPdfButtonField&>(*radio).SetValue("card"), TPdfError::None);
    const CPdfAutoReleasePtr<CPdfFormField> clicked[] = {radio};
    ASSERT_EQ(form.root->Event()->OnValueChanged(clicked), TPdfError::None);
    EXPECT_EQ(form.Data("$data.form1.pay"), "card");

    // The datasets packet holds the new values once written.
    ASSERT_EQ(form.root->SaveDatasets(), TPdfError::None);
    CPdfAsciiStringBuffer xml;
    ASSERT_EQ(form.root->Datasets()->Serialize(xml), TPdfError::None);
    for (const std::string_view part : {"<qty>4</qty>", "<total>14.000000</total>", "<pay>card</pay>"})
        EXPECT_NE(xml.View().find(part), std::string_view::npos) << part;
    EXPECT_TRUE(form.root->CanSaveWritableForm()) << "no saved form state to disagree with";
}

// Scripts run with the order subform as "$", and a bare name is looked up from there outwards:
// "qty" is found among its children, "name" in form1 above it.
TEST(XfaBinding, ScriptsReachNodesByTheirBareNames)
{
    const TBoundForm form({{"template", kTemplate}, {"datasets", kData}});
    ASSERT_EQ(form.error, TPdfError::None);
    Node& order = static_cast<Node&>(*form.root->ResolveNode("$form.form1.order"));
    // A row that leaves out error gets a value-initialized one, which the loop treats as None. The
    // template has two "item" subforms, so item[2] is past the end and fails like an unknown name.
    const struct {
        std::string_view script, text;
        TPdfError error;
    } cases[] = {
        {"qty * price", "7.000000"},      // Children of "$".
        {"name", "Ann"},                  // A child of an ancestor.
        {"item[1].sku", "B2"},            // An index and a path onwards.
        {"order.qty", "2"},               // The node by its own name.
        {"var qty = 5 qty", "5.000000"},  // A variable comes first.
        {"nothing", "", TPdfError::NotImplemented},
        {"item[2].sku", "", TPdfError::NotImplemented},
    };
    for (const auto& [script, text, error] : cases) {
        Value value;
        ASSERT_EQ(form.root->EvaluateFormCalc(&order, script, value), error) << script;
        if (error != TPdfError::None)
            continue;
        CPdfAsciiStringBuffer read;
        ASSERT_EQ(value.Get(read), TPdfError::None) << script;
        EXPECT_EQ(read.View(), text) << script;
    }
}

TEST(XfaBinding, CalculationsAssignByBareNames)
{
    // The calculation of the subform, or of the edited field itself, reaches its siblings without a path.
    const std::string_view placements[] = {
        R"(<subform name="order"><calculate><script>total = qty * price</script></calculate>
             <field name="qty"/>)",
        R"(<subform name="order"><field name="qty">
             <calculate><script>total = qty * price</script></calculate></field>)",
    };
    for (const std::string_view placement : placements) {
        // The search text must repeat kTemplate to the last space. It ends after the qty field, so
        // each placement leaves the subform open and supplies qty itself; price, total and the
        // closing tag follow from the template.
        const std::string tree = Replaced(kTemplate, R"(<subform name="order">
      <calculate><script>$.total = $.qty * $.price</script></calculate>
      <field name="qty"><ui><numericEdit/></ui></field>)",
                                          placement);
        const TBoundForm form({{"template", tree}, {"datasets", kData}});
        ASSERT_EQ(form.error, TPdfError::None);
        CPdfAutoReleasePtr<CPdfFormField> qty;
        ASSERT_EQ(form.document->Form()->GetField(u"form1[0].order[0].qty[0]", qty), TPdfError::None);
        ASSERT_EQ(static_cast<CPdfTextFormField&>(*qty).SetValue(u"4"), TPdfError::None);
        const CPdfAutoReleasePtr<CPdfFormField> changed[] = {qty};
        ASSERT_EQ(form.root->Event()->OnValueChanged(changed), TPdfError::None) << placement;
        EXPECT_EQ(form.Data("$data.form1.order.total"), "14.000000") << placement;
        EXPECT_EQ(form.Text(u"form1[0].order[0].total[0]"), u"14.000000") << placement;
    }
}

/// A form on disk, bound, with "qty" changed to 4 through the AcroForm side and then saved in place.
struct TSavedForm {
    // The order of dir, original and path matters, as path is made by writing original into dir.
    // The bytes of original stay in memory so that a test can compare them with the file after it
    // was overwritten.
    CTempDir dir;
    std::string original;
    std::string path;
    CPdfAutoReleasePtr<CControlledEnvironment> environment = PdfMake<CControlledEnvironment>();
    TCallback callback;
    // Taken before the save and used afterwards to find the packet, which relies on the save
    // keeping the stream's object number.
    CPdfObjectIdentifier datasetsId;

    enum class TEdit { Quantity, None };

    explicit TSavedForm(const TPackets& packets, std::string_view catalog = {}, TEdit edit = TEdit::Quantity)
        : original(FormFile(packets, {"order[0].qty[0]", "order[0].price[0]", "order[0].total[0]"}, catalog)),
          path(dir.Write("form.pdf", original))
    {
        // document and root live just as long as the constructor, with root declared later and so
        // released first. The tests then look at what reached the disk and at the counter in
        // callback.
        const CPdfDocumentPtr document = environment->Open(path);
        CPdfAutoReleasePtr<Xfa> root;
        REQUIRE_OK(Xfa::Create(*document, &callback, root));
        datasetsId = root->DatasetsId();
        if (edit == TEdit::Quantity) {
            CPdfAutoReleasePtr<CPdfFormField> qty;
            REQUIRE_OK(document->Form()->GetField(u"form1[0].order[0].qty[0]", qty));
            REQUIRE_OK(static_cast<CPdfTextFormField&>(*qty).SetValue(u"4"));
            const CPdfAutoReleasePtr<CPdfFormField> changed[] = {qty};
            REQUIRE_OK(root->Event()->OnValueChanged(changed));
        }
        // There is no call to SaveDatasets here: saving the document has to bring the changed data
        // into the packet by itself. It writes over the path that the document was opened from.
        REQUIRE_OK(document->SaveAsync(Utf16(path), nullptr, nullptr, CPdfDocument::TUndoStack::Reset, {}, nullptr));
    }

    std::string Datasets() const
    {
        return CommandOutput(
            {"qpdf", "--show-object=" + std::to_string(datasetsId.number), "--filtered-stream-data", path});
    }
    std::string Xpath(std::string_view expression) const
    {
        // xmllint reads the packet from its standard input and ends its answer with a newline; one
        // is cut so that "4\n" compares as "4".
        std::string value = CommandOutput({"xmllint", "--xpath", std::string(expression), "-"}, Datasets());
        if (value.ends_with('\n'))
            value.pop_back();
        return value;
    }
    bool HasXfa() const
    {
        return CommandOutput({"qpdf", "--json", "--json-key=qpdf", path}).find("\"/XFA\"") != std::string::npos;
    }
};

TEST(XfaBinding, ASaveWritesTheDataBackIntoItsPacket)
{
    const TSavedForm form({{"template", kTemplate}, {"datasets", kData}});
    EXPECT_EQ(QpdfComplaints(form.path), "");
    EXPECT_EQ(form.Xpath("string(//order/qty)"), "4");
    EXPECT_EQ(form.Xpath("string(//order/total)"), "14.000000");
    EXPECT_EQ(form.Xpath("string(//form1/name)"), "Ann") << "the rest of the data stays";
    EXPECT_TRUE(form.HasXfa());
}

TEST(XfaBinding, ASaveDropsTheXfaOnceItsSavedStateDisagrees)
{
    // The form packet records a note of "none", the same as the template's default, so this state
    // agrees until something changes.
    const std::string saved = R"(<form><subform name="form1"><field name="note"><value><text>none</text></value>
        </field></subform></form>)";
    using TEdit = TSavedForm::TEdit;
    const TSavedForm agreeing({{"template", kTemplate}, {"datasets", kData}, {"form", saved}}, {}, TEdit::None);
    EXPECT_EQ(agreeing.callback.cannotSave, 0);
    EXPECT_TRUE(agreeing.HasXfa());

    // An edit, or a saved state that never agreed, leaves a file that other readers draw from its fields alone.
    const TSavedForm edited({{"template", kTemplate}, {"datasets", kData}, {"form", saved}});
    const TSavedForm disagreeing(
        {{"template", kTemplate}, {"datasets", kData}, {"form", Replaced(saved, ">none<", ">x<")}}, {}, TEdit::None);
    for (const TSavedForm* form : {&edited, &disagreeing}) {
        EXPECT_EQ(form->callback.cannotSave, 1);
        EXPECT_FALSE(form->HasXfa());
        EXPECT_EQ(QpdfComplaints(form->path), "");
    }
}

TEST(XfaBinding, AFormDrawnFromItsXfaIsSavedAsAnUpdateOfTheXfaAlone)
{
    const TSavedForm form({{"template", kTemplate}, {"datasets", kData}}, "/NeedsRendering true");
    const std::string saved = ReadFile(form.path);
    // An incremental update appends to the file, so the original bytes have to form its start;
    // what follows them is the update that the rest of the test examines.
    ASSERT_EQ(saved.compare(0, form.original.size(), form.original), 0) << "an incremental update";
    const std::string update = saved.substr(form.original.size());
    const std::regex object(R"((\d+) 0 obj)");
    std::vector<std::string> written;
    // The iterator refers to update and object without copying them, so both must be variables
    // that outlive the loop. The first group of each match is the number of a written object.
    for (auto it = std::sregex_iterator(update.begin(), update.end(), object); it != std::sregex_iterator(); ++it)
        written.push_back((*it)[1]);
    EXPECT_EQ(written, std::vector<std::string>{std::to_string(form.datasetsId.number)});
    // The search runs over raw bytes, so it also needs the new packet to be written without
    // compression.
    EXPECT_NE(update.find("<qty>4</qty>"), std::string::npos);
}

TEST(XfaBinding, FieldsOfOneNameShareTheirDataValue)
{
    const TBoundForm form({{"template", Template(R"(<subform name="s"><field name="a"/><field name="a"/></subform>)")},
                           {"datasets", Datasets("<s><a>x</a></s>")}});
    ASSERT_EQ(form.error, TPdfError::None);
    form::Field& first = form.Field("$form.form1.s.a[0]");
    form::Field& second = form.Field("$form.form1.s.a[1]");
    // The pointers are compared, not the text: both fields must hold the one data node, which is
    // how a change made through the first reaches the second.
    EXPECT_EQ(first.BoundData(), second.BoundData());
    Value value;
    ASSERT_EQ(value.Set(std::string_view("y")), TPdfError::None);
    ASSERT_EQ(first.SetProperty("rawValue", value), TPdfError::None);
    EXPECT_EQ(RawValue(second), "y") << "the other field hears of the change";
}

TEST(XfaBinding, UnboundChangesMakeTheSavedStateStale)
{
    const std::string saved = R"(<form><subform name="form1"><field name="note"><value><text>none</text></value>
        </field></subform></form>)";
    // note has no element in the data, so its value lives in the form alone, and a change to it
    // shows up against the saved form state instead.
    const TBoundForm agreeing({{"template", kTemplate}, {"datasets", kData}, {"form", saved}});
    ASSERT_EQ(agreeing.error, TPdfError::None);
    EXPECT_TRUE(agreeing.root->CanSaveWritableForm());
    Value value;
    ASSERT_EQ(value.Set(2.5), TPdfError::None);
    ASSERT_EQ(agreeing.Field("$form.form1.note").SetProperty("rawValue", value), TPdfError::None);
    EXPECT_EQ(RawValue(agreeing.Field("$form.form1.note")), "2.500000");
    // The note is now "2.500000" while the saved state still says "none". One callback is expected
    // in all, although the question was asked twice.
    EXPECT_FALSE(agreeing.root->CanSaveWritableForm());
    EXPECT_EQ(agreeing.callback.cannotSave, 1);

    // Taking over the saved "x" does not make the state agree: it differs from the template's
    // "none", and the form counts as stale without any edit.
    const TBoundForm disagreeing(
        {{"template", kTemplate}, {"datasets", kData}, {"form", Replaced(saved, ">none<", ">x<")}});
    ASSERT_EQ(disagreeing.error, TPdfError::None);
    EXPECT_FALSE(disagreeing.root->CanSaveWritableForm());
    EXPECT_EQ(disagreeing.callback.cannotSave, 1);
    EXPECT_EQ(RawValue(disagreeing.Field("$form.form1.note")), "x") << "an unbound field takes the saved value";
}

}  // namespace
}  // namespace xfa::testing
