#include "document/page.h"
#include "layout/page_layout.h"
#include "layout/variable_text_block.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

#include <benchmark/benchmark.h>

namespace {

/// A page whose one line shows so many words, each placed where the one before ended: in text objects of their own,
/// which the layout joins, or by moves in one object.
std::string OneLongLine(int64_t words, bool isOneObject)
{
    constexpr double kWordWidth = 2.445;  // "word " in Helvetica at size 1.
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string content = isOneObject ? "BT /F1 1 Tf 10 400 Td " : "";
    for (int64_t i = 0; i < words; ++i) {
        if (isOneObject)
            content += i == 0 ? "(word ) Tj " : "2.445 0 Td (word ) Tj ";
        else
            content += "BT /F1 1 Tf " + std::to_string(10 + double(i) * kWordWidth) + " 400 Td (word ) Tj ET ";
    }
    content += isOneObject ? "ET" : "";
    pdf.AddPage(content, "/Font << /F1 " + Ref(font) + " >>");
    return pdf.Build();
}

/// Loads the layout of a page whose one line holds many words.
void LoadLongLine(benchmark::State& state, bool isOneObject)
{
    const CPdfDocumentPtr document = OpenEditableDocument(OneLongLine(state.range(0), isOneObject));
    for (auto _ : state) {
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        REQUIRE_OK(page->GetLayout(true, layout));
        benchmark::DoNotOptimize(layout->ChildrenCount());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK_CAPTURE(LoadLongLine, TextObjects, false)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(LoadLongLine, Moves, true)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

/// Sets text of many lines into a loaded block.
void SetManyLines(benchmark::State& state)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.AddPage("BT /F1 12 Tf 10 700 Td (abc) Tj ET", "/Font << /F1 " + Ref(font) + " >>");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    std::u16string text;
    for (int64_t i = 0; i < state.range(0); ++i)
        text += u"line\n";
    for (auto _ : state) {
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        REQUIRE_OK(page->GetLayout(true, layout));
        REQUIRE_OK(layout->Child(0)->AsVariableTextBlock()->SetText(text));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(SetManyLines)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
