// A form of N text fields: open it, draw its first page with the widgets, set one value, push and save; or look every
// field up by its full name once, as a script that visits each field does. Each should fit O(N log N) at most.

#include "core/files/file_mem.h"
#include "document/document.h"
#include "forms/form.h"
#include "forms/text_field.h"
#include "support/check.h"
#include "support/document_file.h"
#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/test_document.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int64_t kFieldsPerPage = 50;

/// Fields spread over pages, each field its own widget; the form dictionary is in the catalog, or an object of its own.
std::string FormFile(int64_t fieldCount, bool isFormAnObject = false)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string fields;
    for (int64_t first = 0; first < fieldCount; first += kFieldsPerPage) {
        std::vector<int> widgets;
        std::string annots;
        for (int64_t i = first; i < std::min(fieldCount, first + kFieldsPerPage); ++i) {
            widgets.push_back(pdf.Reserve());
            annots += Ref(widgets.back()) + " ";
        }
        const int page = pdf.AddPage("", "", "/MediaBox [0 0 612 792] /Annots [" + annots + "]");
        for (size_t i = 0; i < widgets.size(); ++i) {
            const double y = 780 - 15 * double(i);
            pdf.Set(widgets[i], "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(first + i) +
                                    ") /V (value) /P " + Ref(page) + " /Rect [20 " + std::to_string(y - 12) + " 300 " +
                                    std::to_string(y) + "] >>");
        }
        fields += annots;
    }
    const std::string form =
        "<< /Fields [" + fields + "] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv " + Ref(font) + " >> >> >>";
    pdf.AddCatalogEntries("/AcroForm " + (isFormAnObject ? Ref(pdf.Add(form)) : form));
    return pdf.Build();
}

void OpenDrawFillPushSave(benchmark::State& state)
{
    const CDocumentFile file(FormFile(state.range()));
    const std::string last = "f" + std::to_string(state.range() - 1);
    for (auto _ : state) {
        const CPdfDocumentPtr document = file.Open();
        benchmark::DoNotOptimize(RenderPage(*LoadPage(*document), {.annotations = true}));
        CPdfAutoReleasePtr<CPdfFormField> field;
        REQUIRE_OK(document->Form()->GetField(std::u16string(last.begin(), last.end()), field));
        REQUIRE_OK(static_cast<CPdfTextFormField&>(*field).SetValue(u"typed"));
        REQUIRE_OK(document->PushState());
        const auto saved = CPdfFileMem::Create();
        REQUIRE_OK(document->SaveCopy(*saved));
        document->Close(false);
    }
    state.SetComplexityN(state.range());
}

void FindEveryFieldByName(benchmark::State& state)
{
    const CDocumentFile file(FormFile(state.range()));
    std::vector<std::u16string> names;
    for (int64_t i = 0; i < state.range(); ++i) {
        const std::string name = "f" + std::to_string(i);
        names.emplace_back(name.begin(), name.end());
    }
    for (auto _ : state) {
        state.PauseTiming();
        const CPdfDocumentPtr document = file.Open();
        state.ResumeTiming();
        CPdfForm& form = *document->Form();
        for (const auto& name : names) {
            CPdfAutoReleasePtr<CPdfFormField> field;
            REQUIRE_OK(form.GetField(name, field));
            benchmark::DoNotOptimize(field.Ptr());
        }
        state.PauseTiming();
        document->Close(false);
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range());
}

/// One push of 100 changed text fields, in forms of N listed flat, after a first push: each field's appearance is drawn
/// again, which should cost about the same in any size of form.
void CommitChangedFields(benchmark::State& state)
{
    constexpr int64_t kChanged = 100;
    const CDocumentFile file(FormFile(state.range(), true));
    for (auto _ : state) {
        state.PauseTiming();
        const CPdfDocumentPtr document = file.Open();
        // The first push of an editable document makes its first new objects, which costs a pass over the file of
        // its own.
        std::vector<CPdfAutoReleasePtr<CPdfFormField>> fields(kChanged + 1);
        for (int64_t i = 0; i <= kChanged; ++i) {
            const std::string name = "f" + std::to_string(i == 0 ? 1 : (i - 1) * (state.range() / kChanged) + 2);
            REQUIRE_OK(document->Form()->GetField(std::u16string(name.begin(), name.end()), fields[size_t(i)]));
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i == 1)
                REQUIRE_OK(document->PushState());
            REQUIRE_OK(static_cast<CPdfTextFormField&>(*fields[i]).SetValue(u"typed"));
        }
        state.ResumeTiming();
        REQUIRE_OK(document->PushState());
        state.PauseTiming();
        document->Close(false);
        state.ResumeTiming();
    }
    state.counters["PerField"] =
        benchmark::Counter(double(kChanged), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK(OpenDrawFillPushSave)->Apply(Sizes);
BENCHMARK(FindEveryFieldByName)->Apply(Sizes);
BENCHMARK(CommitChangedFields)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
