/*
 * Checks how the XFA root is created from the packets of a PDF, and when creation is refused. The
 * successful cases load template, data, locales and saved state together and then resolve SOM
 * expressions across the models. The refusals cover missing or malformed packets, nesting that is
 * too deep, and budgets for elements, attributes and memory. Several of them compare the exact
 * sentence given as the reason, so a change of wording in the loader must be repeated here.
 */
#include "support/filter_harness.h"
#include "xfa/data/data_model.h"
#include "xfa/form/content.h"
#include "xfa/form/form_model.h"
#include "xfa/picture/locale.h"
#include "xfa/xfa_form.h"

#include <gtest/gtest.h>

namespace xfa::testing {
namespace {

// The two unnamed subforms each hold an item, which makes the index in item[1] count across both.
// The name a.b contains a dot, so expressions must escape it.
const std::string kTemplate = Template(R"(<subform><field name="item"/></subform><subform><field name="item"/></subform>
    <field name="a.b"><ui><textEdit/></ui><value><text>x</text></value></field><field name="total"/>)");
// The two item elements make order a group with repeated values, so an index is needed to reach
// the second.
const std::string kData = Datasets("<order><item>1</item><item>2</item></order><total>3</total>");
const std::string kLocales = R"(<localeSet><locale name="fr_FR"/></localeSet>)";
const std::string kSavedState = R"(<form><subform name="form1"><field name="total"/></subform></form>)";
const std::string kConfig = R"(<config><present><pdf/></present></config>)";

// Loads the same packets forwards and backwards, since the result must not depend on the order of
// the XFA array.
TEST(XfaRoot, LoadsEveryPacketThatItKnowsInAnyOrder)
{
    // The preamble and postamble are halves of one wrapper element and not well-formed by
    // themselves, so loading must not trip over them, wherever they stand in the array.
    const TPackets packets = {{"preamble", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"},
                              {"config", kConfig},
                              {"template", kTemplate},
                              {"datasets", kData},
                              {"localeSet", kLocales},
                              {"form", kSavedState},
                              {"postamble", "</xdp:xdp>"}};
    for (const TPackets& order : {packets, TPackets(packets.rbegin(), packets.rend())}) {
        const TLoadedForm form(order);
        ASSERT_EQ(form.error, TPdfError::None);
        ASSERT_TRUE(form.root->Datasets() && form.root->Form() && form.root->AdobeForm());
        EXPECT_EQ(form.root->Datasets()->Name(), "datasets");
        // The datasets element is written with a prefix, so this compares the namespace that the
        // prefix stands for.
        EXPECT_EQ(form.root->Datasets()->NameSpace(), data::kDataNameSpace);
        EXPECT_EQ(form.Resolve("$form"), form.root->Form());
        EXPECT_EQ(form.Resolve("$xfa.adobeForm"), form.root->AdobeForm());
        EXPECT_EQ(form.root->FindChild("config", 0), nullptr) << "the config packet is not read";
        ASSERT_TRUE(form.root->Interpreter().GetLocaleSet());
        EXPECT_TRUE(form.root->Interpreter().GetLocaleSet()->FindLocale("fr_FR"));
        EXPECT_TRUE(form.root->CanSaveWritableForm());
        // Nothing in these packets prevents saving, so the host has not been told otherwise.
        EXPECT_EQ(form.callback.cannotSave, 0);
    }
}

// Resolves expressions by hand-picked rows first, then in the other direction by asking each node
// for its own expression.
TEST(XfaRoot, ResolvesSomOverTheTemplateAndTheData)
{
    const TLoadedForm form({{"template", kTemplate}, {"datasets", kData}});
    ASSERT_EQ(form.error, TPdfError::None);
    // In C++ the doubled backslash puts a single one into the expression, where it makes the dot
    // part of the name. The row with #subform[1] picks a subform by class, as it has no name.
    // $data stands for the data element inside datasets, so $data.total and
    // $xfa.datasets.data.total would name the same node.
    const struct {
        std::string_view expression, className, name;
    } cases[] = {
        {"$form.form1.item[1]", "field", "item"},
        {"xfa.form.form1.a\\.b.ui.textEdit", "textEdit", ""},
        {"$form.form1.#subform[1].item[1]", "field", "item"},
        {"$form.form1.a\\.b.value.text", "text", ""},
        {"$data.order.item[1]", "dataValue", "item"},
        {"$xfa.datasets.data.total", "dataValue", "total"},
        {"$data.order", "dataGroup", "order"},
    };
    for (const auto& [expression, className, name] : cases) {
        const Tree* node = form.Resolve(expression);
        ASSERT_TRUE(node) << expression;
        EXPECT_EQ(node->GetClassName(), className) << expression;
        EXPECT_EQ(node->Name(), name) << expression;
    }
    // Class and name are equal for both items, so only the value shows that index 1 reached the
    // second.
    EXPECT_EQ(static_cast<data::DataValue*>(form.Resolve("$data.order.item[1]"))->Value(), "2");

    // Every node of the template is found again from the root through its own expression.
    int checked = 0;
    // The lambda receives itself as an argument in order to recurse. It returns nothing, as
    // ASSERT_EQ requires, and a failed assertion leaves only the current call, so the walk goes on
    // with the siblings.
    const auto walk = [&](const auto& self, Tree& tree) -> void {
        CPdfAsciiStringBuffer expression;
        ASSERT_EQ(tree.GetSomExpression(expression), TPdfError::None);
        // Compares addresses, so nodes that look alike, such as the two item fields, must yield
        // different expressions.
        EXPECT_EQ(form.Resolve(expression), &tree) << expression.View();
        ++checked;
        for (const auto& child : tree.Nodes())
            self(self, static_cast<Tree&>(*child));
    };
    walk(walk, *form.root->Form());
    // The count is 1 form, 1 form1, 2 unnamed subforms, 4 fields with 4 binds, and ui, textEdit,
    // value and text inside a.b, which makes 16. It also proves that the walk did not stop early.
    EXPECT_EQ(checked, 16) << "each field has its default bind";
}

TEST(XfaRoot, TemplateAloneUsesTheBuiltInLocales)
{
    const TLoadedForm form({{"template", kTemplate}});
    ASSERT_EQ(form.error, TPdfError::None);
    EXPECT_FALSE(form.root->Datasets());
    EXPECT_FALSE(form.root->AdobeForm());
    ASSERT_TRUE(form.root->Interpreter().GetLocaleSet());
    // A locale set is present even without a localeSet packet, but looking up en_US in it finds
    // nothing.
    EXPECT_FALSE(form.root->Interpreter().GetLocaleSet()->FindLocale("en_US"));
    // With no datasets loaded, saving them reports NotImplemented.
    EXPECT_EQ(form.root->SaveDatasets(), TPdfError::NotImplemented);
}

// Each row must fail with its own error code and leave the root null.
TEST(XfaRoot, RefusesFormsThatCannotLoad)
{
    // 300 levels exceed the limit of 256. The same depth is tried in several packets, and with
    // elements the template does not know, because skipped elements must count toward the depth as
    // well.
    const std::string deep = Repeated("<subform>", 300) + Repeated("</subform>", 300);
    const std::string deepData = Repeated("<a>", 300) + Repeated("</a>", 300);
    const struct {
        std::string_view why;
        TPackets packets;
        TPdfError error;
    } cases[] = {
        {"no template", {{"datasets", kData}}, TPdfError::NotFound},
        {"malformed template", {{"template", "<template><subform></template>"}}, TPdfError::Unexpected},
        {"template root of another name", {{"template", "<form/>"}}, TPdfError::Unexpected},
        {"malformed datasets", {{"template", kTemplate}, {"datasets", "<a>"}}, TPdfError::Unexpected},
        {"saved state root of another name", {{"template", kTemplate}, {"form", "<template/>"}}, TPdfError::Unexpected},
        {"template 300 deep", {{"template", "<template>" + deep + "</template>"}}, TPdfError::Unexpected},
        {"unknown elements 300 deep", {{"template", "<template>" + deepData + "</template>"}}, TPdfError::Unexpected},
        {"rich text 300 deep",
         {{"template", "<template><exData><body>" + Repeated("<p>", 300) + "</body></exData></template>"}},
         TPdfError::Unexpected},
        {"datasets 300 deep", {{"template", kTemplate}, {"datasets", deepData}}, TPdfError::Unexpected},
        {"locale set 300 deep", {{"template", kTemplate}, {"localeSet", deepData}}, TPdfError::Unexpected},
        {"saved state 300 deep",
         {{"template", kTemplate}, {"form", "<form>" + deep + "</form>"}},
         TPdfError::Unexpected},
    };
    for (const auto& [why, packets, error] : cases) {
        const TLoadedForm form(packets);
        EXPECT_EQ(form.error, error) << why;
        EXPECT_FALSE(form.root) << why;
    }
    // 250 subforms and the template element make 251 levels, which stays under the limit.
    const std::string shallow = Repeated("<subform>", 250) + Repeated("</subform>", 250);
    EXPECT_EQ(TLoadedForm({{"template", "<template>" + shallow + "</template>"}}).error, TPdfError::None);
}

// Creates roots with small limits and compares both the error code and the sentence that explains
// the refusal.
TEST(XfaRoot, RefusesFormsBeyondTheBudgetAndSaysWhy)
{
    // Only the limit named is set; the others keep their defaults, so that each row runs into the
    // intended one.
    const TModelLimits elements{.elements = 10'000};
    const TModelLimits bytes{.bytes = uint64_t(1) << 20};
    // The packets share the budget: neither half alone passes it.
    const std::string half = Repeated("<a/>", 5'000);
    // 600,000 characters stay under the budget of 1,048,576 bytes, but the bytes row puts this
    // text into two packets, which makes 1,200,000.
    const std::string text = "<template><field>" + std::string(600'000, 'x') + "</field></template>";
    // 1001 attributes are one more than an element may have. The number in each name keeps them
    // distinct, as XML forbids repeating an attribute.
    std::string attributes;
    for (int i = 0; i < 1001; ++i)
        attributes += " a" + std::to_string(i) + "='1'";
    // Reports cancellation from the first question on, so reading stops in the first packet.
    struct : IPdfCancellationSignal {
        bool IsCancelled() const override { return true; }
    } stop;
    // Keeps a pointer to the signal, which therefore has to outlive the limits.
    const TModelLimits stopped{.stop = &stop};
    // Few elements of many attributes each: in the data, each attribute is a node.
    std::string dataAttributes;
    for (int i = 0; i < 500; ++i)
        dataAttributes += " a" + std::to_string(i) + "='1'";
    // 20 elements with 500 attributes make 10,000 attribute nodes, and the elements themselves
    // push the sum past the limit. 500 is below the 1000 allowed for one element, so that other
    // refusal does not come first.
    const std::string wideData = Datasets(Repeated("<e" + dataAttributes + "/>", 20));
    // Well-formed, but each entity stands for ten of the one before.
    std::string entities = "<!DOCTYPE template [<!ENTITY a0 'aaaaaaaaaa'>";
    // a0 has 10 characters and each step multiplies by ten, so a7 would expand to 100,000,000
    // characters from a few hundred in the file.
    for (int i = 1; i < 8; ++i)
        entities += "<!ENTITY a" + std::to_string(i) + " '" + Repeated("&a" + std::to_string(i - 1) + ";", 10) + "'>";
    entities += "]><template><subform name='&a7;'/></template>";
    // In the elements row the template holds 5,001 elements and the datasets 5,002 with their
    // wrappers, 10,003 together against a limit of 10,000.
    const struct {
        std::string_view why;
        TPackets packets;
        // A reference, so the limits declared above must live as long as the table.
        const TModelLimits& limits;
        TPdfError error;
        std::string_view refusal;
    } cases[] = {
        {"elements",
         {{"template", "<template>" + half + "</template>"}, {"datasets", Datasets(half)}},
         elements,
         TPdfError::Unsupported,
         "The XFA form was refused: its packets hold more than 10000 elements and attributes of data"},
        {"attributes of data",
         {{"template", kTemplate}, {"datasets", wideData}},
         elements,
         TPdfError::Unsupported,
         "The XFA form was refused: its packets hold more than 10000 elements and attributes of data"},
        {"nested entities",
         {{"template", entities}},
         elements,
         TPdfError::Unexpected,
         "The XFA form was refused: its template packet nests its entities past the reader's limit"},
        {"bytes",
         {{"template", text}, {"datasets", Datasets(text)}},
         bytes,
         TPdfError::Unsupported,
         "The XFA form was refused: its model would take more than 1 MB"},
        {"malformed",
         {{"template", kTemplate}, {"datasets", "<a>"}},
         elements,
         TPdfError::Unexpected,
         "The XFA form was refused: its datasets packet is malformed"},
        {"no template",
         {{"datasets", kData}},
         elements,
         TPdfError::NotFound,
         "The XFA form was refused: it has no template"},
        {"too deep",
         {{"template", "<template>" + Repeated("<subform>", 300) + Repeated("</subform>", 300) + "</template>"}},
         elements,
         TPdfError::Unexpected,
         "The XFA form was refused: its template packet nests its elements more than 256 deep"},
        {"attributes",
         {{"template", "<template><subform" + attributes + "/></template>"}},
         elements,
         TPdfError::Unsupported,
         "The XFA form was refused: its template packet has an element with more than 1000 attributes"},
        {"stopped",
         {{"template", kTemplate}},
         stopped,
         TPdfError::Canceled,
         "The XFA form was refused: its template packet could not be read"},
    };
    for (const auto& [why, packets, limits, error, expected] : cases) {
        // The parts are set up by hand because TLoadedForm passes neither limits nor a buffer for
        // the reason.
        const CPdfDocumentPtr document = OpenDocument(XfaFile(packets));
        TCallback callback;
        CPdfAutoReleasePtr<Xfa> root;
        CPdfAsciiStringBuffer refusal;
        EXPECT_EQ(Xfa::Create(*document, &callback, root, &refusal, limits), error) << why;
        EXPECT_FALSE(root) << why;
        // A refused form must not stay attached to its document.
        EXPECT_FALSE(document->XfaForm()) << why;
        EXPECT_EQ(refusal.View(), expected) << why;
    }
    // Within the budget the same form loads.
    const CPdfDocumentPtr document = OpenDocument(XfaFile({{"template", "<template>" + half + "</template>"}}));
    TCallback callback;
    CPdfAutoReleasePtr<Xfa> root;
    // The reason buffer is optional and may be null. 5,001 elements fit the budget of 10,000.
    EXPECT_EQ(Xfa::Create(*document, &callback, root, nullptr, elements), TPdfError::None);
}

// The limit on a single stream has its own reason, apart from the model budgets above.
TEST(XfaRoot, NamesTheStreamLimitThatAPacketPassed)
{
    // A few hundred kilobytes of blanks that inflate past what a stream may hold in memory.
    CPdfBuilder pdf;
    // 257 MB of blanks is one more than the 256 MB allowed. The template element is never closed,
    // but the size is noticed first: the result is Unsupported, not the Unexpected of a malformed
    // packet.
    const int large =
        pdf.AddStream("/Filter /FlateDecode", Deflated("<template>" + std::string(size_t(257) << 20, ' '), 1));
    // The array is written by hand because XfaFile adds its streams without a filter.
    pdf.AddCatalogEntries("/AcroForm << /Fields [] /XFA [(template) " + Ref(large) + "] >>");
    pdf.AddPage("");
    const CPdfDocumentPtr document = OpenDocument(pdf.Build());
    TCallback callback;
    CPdfAutoReleasePtr<Xfa> root;
    CPdfAsciiStringBuffer refusal;
    EXPECT_EQ(Xfa::Create(*document, &callback, root, &refusal), TPdfError::Unsupported);
    EXPECT_EQ(refusal.View(), "The XFA form was refused: its template packet is larger than 256 MB");
}

TEST(XfaRoot, DocumentWithoutXfaHasNoRoot)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    const CPdfDocumentPtr document = OpenDocument(pdf.Build());
    TCallback callback;
    CPdfAutoReleasePtr<Xfa> root;
    // Asks only for some error, without fixing which one a plain PDF gives.
    EXPECT_NE(Xfa::Create(*document, &callback, root), TPdfError::None);
    EXPECT_FALSE(root);
}

}  // namespace
}  // namespace xfa::testing
