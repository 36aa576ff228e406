// An XFA form of N fields in N / 10 subforms, bound to N data values, with or without the N AcroForm fields that a
// static form has beside them: loading the packets, binding and mapping the fields should fit O(N).
// A template whose one element carries N attributes, or N namespace declarations, is refused well within the ten
// seconds of the open event, however large N; so are data or locales of many attributes, deep scopes of many
// namespaces, and a packet larger than a stream may be.

#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"
#include "xfa/form/form_model.h"
#include "xfa/model/xfa.h"

#include <benchmark/benchmark.h>

namespace {

struct TCallback final : xfa::ICallback {
    TPdfError CannotSaveWritable() override { return TPdfError::None; }
    TPdfError EvaluateJS(std::string_view, xfa::Value&) override { return TPdfError::None; }
    TPdfError RegisterObject(xfa::Object*, int32_t& id) override
    {
        id = -1;
        return TPdfError::Unsupported;  // The benchmark runs no script that would ask.
    }
    TPdfError ValidationMessage(TCheckTestType, TFailType, CPdfFormField*, const std::string_view*) override
    {
        return TPdfError::None;
    }
    TPdfError MessageBox(std::string_view, const std::string_view*, int32_t, int32_t, int32_t&) override
    {
        return TPdfError::None;
    }
    TPdfError Beep(int32_t) override { return TPdfError::None; }
    TPdfError GotoURL(std::string_view) override { return TPdfError::None; }
    uint64_t CurrentPage() const override { return 0; }
    TPdfError SetCurrentPage(uint64_t) override { return TPdfError::None; }
    TPdfError ResetData() override { return TPdfError::None; }
    TPdfError Print(const xfa::TPrintSettings&) override { return TPdfError::None; }
    TPdfError ConsoleWrite(std::string_view) override { return TPdfError::None; }
};

/// Subforms of ten fields, each with its data group of ten values, all under "form1".
std::string XfaForm(int64_t fieldCount, bool acroFormFields)
{
    std::string fields, values;
    for (int64_t first = 0; first < fieldCount; first += 10) {
        const std::string group = "g" + std::to_string(first / 10);
        fields += "<subform name=\"" + group + "\">";
        values += "<" + group + ">";
        for (int64_t i = first; i < std::min(fieldCount, first + 10); ++i) {
            const std::string name = "f" + std::to_string(i);
            fields += "<field name=\"" + name + "\"><ui><textEdit/></ui></field>";
            values += "<" + name + ">v" + std::to_string(i) + "</" + name + ">";
        }
        fields += "</subform>";
        values += "</" + group + ">";
    }
    CPdfBuilder pdf;
    const int templatePacket =
        pdf.AddStream("", "<template><subform name=\"form1\">" + fields + "</subform></template>");
    const int datasets = pdf.AddStream("", "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">"
                                           "<xfa:data><form1>" +
                                               values + "</form1></xfa:data></xfa:datasets>");
    std::string acroFields;
    for (int64_t i = 0; acroFormFields && i < fieldCount; ++i) {
        const std::string name = "form1[0].g" + std::to_string(i / 10) + "[0].f" + std::to_string(i) + "[0]";
        acroFields += Ref(pdf.Add("<< /FT /Tx /T (" + name + ") >>")) + " ";
    }
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + acroFields + "] /XFA [(template) " + Ref(templatePacket) +
                          " (datasets) " + Ref(datasets) + "] >>");
    pdf.AddPage("");
    return pdf.Build();
}

void LoadAndBind(benchmark::State& state, bool acroFormFields)
{
    const CPdfDocumentPtr document = OpenDocument(XfaForm(state.range(), acroFormFields));
    TCallback callback;
    for (auto _ : state) {
        CPdfAutoReleasePtr<xfa::Xfa> root;
        REQUIRE_OK(xfa::Xfa::Create(*document, &callback, root));
        benchmark::DoNotOptimize(root.Ptr());
    }
    state.SetComplexityN(state.range());
}

void Sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgsProduct({{10000, 20000, 40000, 80000, 160000}})
        ->Unit(benchmark::kMillisecond)
        ->Complexity(benchmark::oN);
}

}  // namespace

BENCHMARK_CAPTURE(LoadAndBind, xfa, false)->Apply(Sizes);
BENCHMARK_CAPTURE(LoadAndBind, acroform, true)->Apply(Sizes);

namespace {

/// Every field of the form, depth first.
void CollectFields(xfa::Tree& tree, std::vector<xfa::Tree*>& fields)
{
    for (const auto& child : tree.Nodes()) {
        auto& node = static_cast<xfa::Tree&>(*child);
        if (node.GetClassName() == "field")
            fields.push_back(&node);
        else
            CollectFields(node, fields);
    }
}

/// What a script that visits each field once asks of it: its somExpression, and the node that resolving that from the
/// form finds. Each round binds a fresh model, since the answers are kept until the tree changes.
void ResolveEveryField(benchmark::State& state)
{
    const CPdfDocumentPtr document = OpenDocument(XfaForm(state.range(), false));
    TCallback callback;
    CPdfAsciiStringBuffer expression;
    for (auto _ : state) {
        state.PauseTiming();
        CPdfAutoReleasePtr<xfa::Xfa> root;
        REQUIRE_OK(xfa::Xfa::Create(*document, &callback, root));
        std::vector<xfa::Tree*> fields;
        CollectFields(*root->Form(), fields);
        state.ResumeTiming();
        for (xfa::Tree* field : fields) {
            REQUIRE_OK(field->GetSomExpression(expression));
            if (root->Form()->ResolveNode(expression) != field)
                throw std::runtime_error("resolving its expression missed a field");
        }
        state.PauseTiming();
        root = nullptr;
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range());
}

}  // namespace

BENCHMARK(ResolveEveryField)->ArgsProduct({{10000, 20000, 40000}})->Unit(benchmark::kMillisecond)->Complexity();

namespace {

void ManyAttributesOnOneElement(benchmark::State& state, const char* name)
{
    std::string attributes;
    for (int64_t i = 0; i < state.range(); ++i)
        attributes += " " + std::string(name) + std::to_string(i) + "='1'";
    CPdfBuilder pdf;
    const int packet = pdf.AddStream("", "<template><subform" + attributes + "/></template>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [] /XFA [(template) " + Ref(packet) + "] >>");
    pdf.AddPage("");
    const CPdfDocumentPtr document = OpenDocument(pdf.Build());
    TCallback callback;
    for (auto _ : state) {
        CPdfAutoReleasePtr<xfa::Xfa> root;
        if (xfa::Xfa::Create(*document, &callback, root) != TPdfError::Unsupported)
            state.SkipWithError("the template was not refused");
    }
}

/// A form whose packets pass a bound of the whole: elements of many attributes in the data, scopes of many
/// namespaces over many elements, or a template of more text than a stream may hold. Or, not `refused`, one that
/// loads within the bounds.
void RefusedForm(benchmark::State& state, const std::string& packet, const std::string& xml, bool refused = true)
{
    CPdfBuilder pdf;
    const int templatePacket = pdf.AddStream("", packet == "template" ? xml : "<template/>");
    std::string array = "(template) " + Ref(templatePacket);
    if (packet != "template")
        array += " (" + packet + ") " + Ref(pdf.AddStream("", xml));
    pdf.AddCatalogEntries("/AcroForm << /Fields [] /XFA [" + array + "] >>");
    pdf.AddPage("");
    const CPdfDocumentPtr document = OpenDocument(pdf.Build());
    TCallback callback;
    for (auto _ : state) {
        CPdfAutoReleasePtr<xfa::Xfa> root;
        CPdfAsciiStringBuffer refusal;
        if (Succeeded(xfa::Xfa::Create(*document, &callback, root, &refusal)) == refused)
            state.SkipWithError(refused ? "the form was not refused" : "the form was refused");
        state.SetLabel(refused ? std::string(refusal.View()) : "loaded");
    }
}

/// N elements of a thousand attributes each: in the data, where each attribute is a node; or in the locales, where
/// each costs its buffers, and which the model's limit of bytes refuses before they take a gigabyte.
void ElementsOfManyAttributes(benchmark::State& state, const char* packet)
{
    std::string attributes;
    for (int i = 0; i < 999; ++i)
        attributes += " a" + std::to_string(i) + "='v'";
    const std::string elements = Repeated("<e" + attributes + "/>", size_t(state.range()));
    RefusedForm(state, packet,
                std::string_view(packet) == "datasets"
                    ? "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><d>" + elements +
                          "</d></xfa:data></xfa:datasets>"
                    : "<localeSet>" + elements + "</localeSet>");
}

/// N data values, each in a group of its own, under an element of a thousand namespace declarations: within the
/// reader's bound on lookups, and loaded without a lookup through every scope at each element.
void DataUnderManyNamespaces(benchmark::State& state)
{
    std::string declarations;
    for (int i = 0; i < 990; ++i)
        declarations += " xmlns:p" + std::to_string(i) + "='urn:p" + std::to_string(i) + "'";
    RefusedForm(state, "datasets",
                "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><d" + declarations + ">" +
                    Repeated("<v><p5:v>x</p5:v></v>", size_t(state.range())) + "</d></xfa:data></xfa:datasets>",
                false);
}

void NamespaceScopes(benchmark::State& state)
{
    RefusedForm(state, "template",
                "<template xmlns:t='urn:t'>" + NestedNamespaceScopes("t:subform", "<t:field/>") + "</template>");
}

void TemplatePastTheStreamLimit(benchmark::State& state)
{
    RefusedForm(state, "template",
                "<template><desc>" + std::string(size_t(state.range()) << 20, ' ') + "</desc></template>");
}

}  // namespace

BENCHMARK_CAPTURE(ElementsOfManyAttributes, data, "datasets")->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ElementsOfManyAttributes, locales, "localeSet")
    ->Arg(7000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(DataUnderManyNamespaces)->Arg(120000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(NamespaceScopes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(TemplatePastTheStreamLimit)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ManyAttributesOnOneElement, attributes, "a")
    ->Arg(300000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ManyAttributesOnOneElement, namespaces, "xmlns:p")->Arg(100000)->Unit(benchmark::kMillisecond);
