// Text pasted into a free text box with a line feed every 40 characters: the layout should cost time in proportion to
// the text, so that four times the lines take about four times as long.

#include "annotations/free_text_annotation.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

#include <benchmark/benchmark.h>

namespace {

std::u16string PastedLines(int64_t lineCount)
{
    std::u16string text;
    for (int64_t i = 0; i < lineCount; ++i)
        text.append(u"The quick brown fox jumps over the dog\n").push_back(u'.');
    return text;
}

void PasteLines(benchmark::State& state)
{
    CPdfBuilder pdf;
    const int box = pdf.Add("<< /Type /Annot /Subtype /FreeText /Rect [10 10 400 700] /DA (0 g /Helv 10 Tf) >>");
    pdf.AddPage("", "", "/MediaBox [0 0 612 792] /Annots [" + Ref(box) + "]");
    const std::string file = pdf.Build();
    const std::u16string text = PastedLines(state.range());
    for (auto _ : state) {
        state.PauseTiming();
        const CPdfDocumentPtr document = OpenEditableDocument(file);
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfAnnotation> annotation;
        REQUIRE_OK(page->GetAnnotation({uint32_t(box), 0}, annotation));
        state.ResumeTiming();
        uint64_t end = 0;
        REQUIRE_OK(static_cast<CPdfFreeTextAnnotation&>(*annotation).Replace(0, 0, text, &end));
        benchmark::DoNotOptimize(end);
    }
    state.SetComplexityN(state.range());
}

// 2,500 lines of 40 characters are 100,000 characters; 10,000 lines 400,000; 50,000 lines 2,000,000.
BENCHMARK(PasteLines)->Arg(2500)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
