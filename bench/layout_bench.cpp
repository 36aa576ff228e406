#include "document/page.h"
#include "layout/content_element.h"
#include "layout/page_layout.h"
#include "layout/variable_text_block.h"
#include "structure/structure_fragment.h"
#include "support/check.h"
#include "support/heap.h"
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

/// Loads the layout of the document's first page and writes it again, as often as the state asks.
void LoadAndWrite(benchmark::State& state, CPdfDocument& document)
{
    for (auto _ : state) {
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        REQUIRE_OK(page->GetLayout(true, layout));
        REQUIRE_OK(layout->UpdateContents());
    }
    state.SetComplexityN(state.range(0));
}

/// Loads and writes again the layout of a page whose one paragraph wraps over so many lines, each ending in the space
/// that lets the next go on in it.
void WrappedParagraph(benchmark::State& state)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string content = "BT /F1 10 Tf 12 TL 20 700 Td\n";
    for (int64_t i = 0; i < state.range(0); ++i)
        content += "(ab cd ) Tj T*\n";
    pdf.AddPage(content + "ET", "/Font << /F1 " + Ref(font) + " >>");
    LoadAndWrite(state, *OpenEditableDocument(pdf.Build()));
}
BENCHMARK(WrappedParagraph)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

/// The content of a page that places each of so many short strings with a text matrix of its own, as maps and
/// drawings do: every string becomes a block of its own. Their places are whole points, or points and hundredths.
std::string PositionedContent(int64_t count, bool isFractional)
{
    const auto place = [&](int64_t at) {
        return std::to_string(at * 6) + (isFractional ? "." + std::to_string(10 + at % 90) : "");
    };
    std::string content = "BT /F1 10 Tf\n";
    for (int64_t i = 0; i < count; ++i)
        content += "1 0 0 1 " + place(i % 100) + " " + place(i / 100 % 130) + " Tm (ab) Tj\n";
    return content + "ET";
}

std::string PositionedStrings(int64_t count, bool isFractional = false)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.AddPage(PositionedContent(count, isFractional), "/Font << /F1 " + Ref(font) + " >>");
    return pdf.Build();
}

/// Gives the counters the heap that the content, parsed into elements, and the loaded editable layout of the page
/// hold for each of the N things on it.
void CountLayoutHeap(benchmark::State& state, CPdfDocument& document, std::string_view content, const char* parsed,
                     const char* loaded)
{
    {
        const size_t before = HeapInUse();
        CPdfContentElementPtr head;
        REQUIRE_OK(CPdfContentStreamElement::Parse(document, content, head));
        state.counters[parsed] = double(HeapInUse() - before) / double(state.range(0));
    }
    size_t held = 0;
    for (auto _ : state) {
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(document);
        const size_t before = HeapInUse();
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        REQUIRE_OK(page->GetLayout(true, layout));
        held = HeapInUse() - before;
        benchmark::DoNotOptimize(layout->ChildrenCount());
    }
    state.counters[loaded] = double(held) / double(state.range(0));
    state.SetComplexityN(state.range(0));
}

/// Loads the layout of a page of separately positioned strings. The counters are the heap that the loaded layout
/// holds for each string, and of that what the page's content alone holds once parsed.
void LoadPositionedStrings(benchmark::State& state, bool isFractional)
{
    const CPdfDocumentPtr document = OpenEditableDocument(PositionedStrings(state.range(0), isFractional));
    CountLayoutHeap(state, *document, PositionedContent(state.range(0), isFractional), "ContentBytesPerString",
                    "BytesPerString");
}
BENCHMARK_CAPTURE(LoadPositionedStrings, WholePoints, false)
    ->Arg(30000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(LoadPositionedStrings, Hundredths, true)
    ->Arg(30000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);

/// Builds the structure of a loaded page of separately positioned strings, as a page's text does. The counters are the
/// heap that the fragment and its factory hold for each string, and what they hold once the text was read, with the
/// table of its offsets that every query makes.
void StructurePositionedStrings(benchmark::State& state)
{
    const CPdfDocumentPtr document = OpenEditableDocument(PositionedStrings(state.range(0)));
    size_t held = 0;
    size_t read = 0;
    for (auto _ : state) {
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfContentElementPtr elements;
        REQUIRE_OK(CPdfContentStreamElement::Load(*page, nullptr, elements));
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        REQUIRE_OK(CPdfPageLayout::Create(*page, nullptr, elements, nullptr, layout));
        const size_t before = HeapInUse();
        CPdfLogicalStructureFactory factory(*document, false, false);
        REQUIRE_OK(factory.AddPage(*page, *layout));
        CPdfLogicalStructureFragmentPtr fragment;
        REQUIRE_OK(factory.CreateFragment(fragment));
        held = HeapInUse() - before;
        benchmark::DoNotOptimize(fragment->ContentLength());
        read = HeapInUse() - before;
    }
    state.counters["BytesPerString"] = double(held) / double(state.range(0));
    state.counters["BytesPerStringRead"] = double(read) / double(state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(StructurePositionedStrings)
    ->Arg(30000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);

/// Types into a tagged paragraph whose every letter is a structure element of its own, in one text object: each of
/// them observes the one block, and typing moves them all.
void TypeIntoTaggedLetters(benchmark::State& state)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int root = pdf.Reserve();
    const int paragraph = pdf.Reserve();
    std::string content = "BT /F1 10 Tf 10 700 Td\n";
    std::string letters;
    for (int64_t i = 0; i < state.range(0); ++i) {
        content += "/Span << /MCID " + std::to_string(i) + " >> BDC (a) Tj EMC\n";
        letters += "<< /S /Span /P " + Ref(paragraph) + " /K " + std::to_string(i) + " >> ";
    }
    content += "ET";
    const int page =
        pdf.AddPage(content, "/Font << /F1 " + Ref(font) + " >>", "/MediaBox [0 0 612 792] /StructParents 0");
    pdf.Set(root, "<< /Type /StructTreeRoot /K " + Ref(paragraph) + " >>");
    pdf.Set(paragraph, "<< /S /P /P " + Ref(root) + " /Pg " + Ref(page) + " /K [" + letters + "] >>");
    pdf.AddCatalogEntries("/StructTreeRoot " + Ref(root) + " /MarkInfo << /Marked true >>");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    for (auto _ : state) {
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        REQUIRE_OK(page->GetLayout(true, layout));
        REQUIRE_OK(layout->Child(0)->AsVariableTextBlock()->Replace(0, 0, u"typed "));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(TypeIntoTaggedLetters)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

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

/// Loads and writes again the layout of a page whose one path has so many parts that no block holds: each begins a
/// path without its point, and one operator strokes them all.
void WriteLoosePath(benchmark::State& state)
{
    std::string content;
    for (int64_t i = 0; i < state.range(0); ++i)
        content += "m ";
    CPdfBuilder pdf;
    pdf.AddPage(content + "S", "");
    LoadAndWrite(state, *OpenEditableDocument(pdf.Build()));
}
BENCHMARK(WriteLoosePath)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

/// The kinds of thing that make up a large page, each drawn so many times with places of its own.
enum class TPageThing { Strings, FilledRectangles, Both };

std::string ContentOf(TPageThing thing, int64_t count)
{
    std::string content;
    for (int64_t i = 0; i < count; ++i) {
        const std::string x = std::to_string(i % 100 * 6) + "." + std::to_string(i % 89 + 10);
        const std::string y = std::to_string(i / 100 % 130 * 6) + ".5";
        if (thing != TPageThing::FilledRectangles)
            content += "BT /F1 9 Tf " + x + " " + y + " Td (word" + std::to_string(i % 10) + ") Tj ET\n";
        if (thing != TPageThing::Strings)
            content += "0." + std::to_string(i % 9) + " 0.2 0.4 rg " + x + " " + y + " 5 4 re f\n";
    }
    return content;
}

/// The heap that each thing of the page costs: parsed into content elements, and in the loaded editable layout.
void LoadPageOf(benchmark::State& state, TPageThing thing)
{
    const std::string content = ContentOf(thing, state.range(0));
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.AddPage(content, "/Font << /F1 " + Ref(font) + " >>");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    CountLayoutHeap(state, *document, content, "ElementBytesEach", "BytesEach");
    state.counters["ContentBytesEach"] = double(content.size()) / double(state.range(0));
}
BENCHMARK_CAPTURE(LoadPageOf, Strings, TPageThing::Strings)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(LoadPageOf, FilledRectangles, TPageThing::FilledRectangles)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(LoadPageOf, Both, TPageThing::Both)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
