// A free text box of many lines, a line every 40 characters: the layout should cost time in proportion to the text,
// so that four times the lines take about four times as long, whether the text is pasted or comes as the rich text of
// the document.

#include "annotations/free_text_annotation.h"
#include "document/document.h"
#include "forms/widget_annotation.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

#include <benchmark/benchmark.h>

namespace {

constexpr std::string_view kLine = "The quick brown fox jumps over the dog.";  // With its break, 40 characters.

/// A page with one free text box; `richText`, without parentheses, is the box's "RC", if any.
std::string BoxFile(int& box, const std::string& richText = "")
{
    CPdfBuilder pdf;
    const std::string rc = richText.empty() ? "" : " /RC (" + richText + ")";
    box = pdf.Add("<< /Type /Annot /Subtype /FreeText /Rect [10 10 400 700] /DA (0 g /Helv 10 Tf)" + rc + " >>");
    pdf.AddPage("", "", "/MediaBox [0 0 612 792] /Annots [" + Ref(box) + "]");
    return pdf.Build();
}

/// The box of a document opened for editing, with what keeps it alive.
struct TOpenBox {
    TOpenBox(const std::string& file, int box) : document(OpenEditableDocument(file)), page(LoadPage(*document))
    {
        REQUIRE_OK(page->GetAnnotation({uint32_t(box), 0}, annotation));
    }
    CPdfFreeTextAnnotation& Box() const { return static_cast<CPdfFreeTextAnnotation&>(*annotation); }

    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
};

std::u16string PastedLines(int64_t count)
{
    std::u16string text;
    for (int64_t i = 0; i < count; ++i)
        text.append(kLine.begin(), kLine.end()).push_back(u'\n');
    return text;
}

void PasteLines(benchmark::State& state)
{
    int box = 0;
    const std::string file = BoxFile(box);
    const std::u16string text = PastedLines(state.range());
    for (auto _ : state) {
        state.PauseTiming();
        auto open = std::make_unique<TOpenBox>(file, box);
        state.ResumeTiming();
        uint64_t end = 0;
        REQUIRE_OK(open->Box().Replace(0, 0, text, &end));
        benchmark::DoNotOptimize(end);
        state.PauseTiming();
        open.reset();  // Closing the document is no part of typing.
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range());
}

/// One character typed at the end of a box of many lines, as a key press: it should cost about the same however long
/// the text. The character is taken away again untimed, so that every press meets the same text.
void TypeAfterLines(benchmark::State& state)
{
    int box = 0;
    const std::string file = BoxFile(box);
    const std::u16string text = PastedLines(state.range());
    const TOpenBox open(file, box);
    uint64_t end = 0;
    REQUIRE_OK(open.Box().Replace(0, 0, text, &end));
    for (auto _ : state) {
        uint64_t typed = 0;
        REQUIRE_OK(open.Box().Replace(end, 0, u"x", &typed));
        benchmark::DoNotOptimize(typed);
        state.PauseTiming();
        REQUIRE_OK(open.Box().Replace(end, 1, u"", &typed));
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range());
}

/// The same key press in a focused text field of many lines.
void TypeIntoFieldAfterLines(benchmark::State& state)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int field = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (notes) /Ff 4096 /Rect [10 10 400 700] "
                              "/DA (/Helv 10 Tf 0 g) >>");
    pdf.AddPage("", "", "/MediaBox [0 0 612 792] /Annots [" + Ref(field) + "]");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(field) + "] /DR << /Font << /Helv " + Ref(font) + " >> >> >>");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    REQUIRE_OK(page->GetAnnotation({uint32_t(field), 0}, annotation));
    auto& widget = static_cast<CPdfWidgetAnnotation&>(*annotation);
    REQUIRE_OK(widget.Focus());
    size_t end = 0;
    REQUIRE_OK(widget.Replace(0, 0, PastedLines(state.range()), end));
    for (auto _ : state) {
        size_t typed = 0;
        REQUIRE_OK(widget.Replace(end, 0, u"x", typed));
        benchmark::DoNotOptimize(typed);
        state.PauseTiming();
        REQUIRE_OK(widget.Replace(end, 1, u"", typed));
        state.ResumeTiming();
    }
    REQUIRE_OK(document->ClearFocus());
    state.SetComplexityN(state.range());
}

void LoadRichTextLines(benchmark::State& state)
{
    std::string xhtml = "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\">";
    for (int64_t i = 0; i < state.range(); ++i)
        xhtml.append("<p>").append(kLine).append("</p>");
    xhtml += "</body>";
    int box = 0;
    const std::string file = BoxFile(box, xhtml);
    for (auto _ : state) {
        state.PauseTiming();
        auto open = std::make_unique<TOpenBox>(file, box);
        state.ResumeTiming();
        CPdfStringBuffer text;
        REQUIRE_OK(open->Box().Extract(0, 0, text));  // Lays the whole text out.
        if (open->Box().ContentLength() != uint64_t(state.range()) * 40 - 1)
            state.SkipWithError("the box does not hold the document's text");
        state.PauseTiming();
        open.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range());
}

// 2,500 lines of 40 characters are 100,000 characters; 10,000 lines 400,000; 50,000 lines 2,000,000.
void ManyLines(benchmark::internal::Benchmark* run)
{
    run->Arg(2500)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}
BENCHMARK(PasteLines)->Apply(ManyLines);
BENCHMARK(LoadRichTextLines)->Apply(ManyLines);
BENCHMARK(TypeAfterLines)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(TypeIntoFieldAfterLines)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
