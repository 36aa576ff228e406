/*
 * Times the PDF parser in two ways. Tokenize parses text held in memory, one pattern repeated to
 * about 4 MiB. LoadAllObjects writes a generated file to disk once, then in every iteration opens
 * it and loads each entry of its cross-reference data. FileWithObjects gives that file one of two
 * layouts, and ObjectCounts gives both the same sizes, so that their times compare directly.
 */
#include "core/objects/indirect_object.h"
#include "core/xref/xrefs.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"
#include "support/test_environment.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

/// Each "#" in the pattern becomes a random digit.
void Tokenize(benchmark::State& state, std::string_view pattern)
{
    std::minstd_rand random;
    std::string content;
    // The limit is 4 MiB, as << binds tighter than <. The pattern is appended whole, so the text
    // never ends inside a token.
    while (content.size() < 4 << 20) {
        for (const char character : pattern)
            content += character == '#' ? char('0' + random() % 10) : character;
    }
    for (auto _ : state) {
        CPdfParser parser;
        parser.Parse(AsBytes(content), true);
        REQUIRE_OK(parser.GetError());
    }
    state.SetBytesProcessed(state.iterations() * content.size());
}

enum class TLayout { Table, ObjectStreams };

std::string FileWithObjects(int count, TLayout layout)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    pdf.AddCatalogEntries("/First 5 0 R");
    // Items are numbered from 5, where /First points: item i is object i + 5 and its /Next is i +
    // 6. Another object added before this loop would break both.
    for (int i = 0; i < count; ++i)
        pdf.Add("<< /Type /Item /Next " + Ref(i + 6) + " /Rect [0 0 612.5 792] /Title (Item) >>");
    if (layout == TLayout::Table)
        return pdf.Build();

    // A repaired file is saved whole, in object streams.
    std::string damaged = pdf.Build();
    // Without startxref nothing says where the table lies, so opening the file has to repair it.
    damaged.resize(damaged.rfind("startxref"));
    return SavedBytes(*OpenEditableDocument(damaged));
}

/// Opens a file on disk and loads every object.
void LoadAllObjects(benchmark::State& state, TLayout layout)
{
    const CTempDir dir;
    const std::u16string path = Utf16(dir.Write("objects.pdf", FileWithObjects(state.range(), layout)));
    int64_t loadedCount = 0, compressedCount = 0;
    for (auto _ : state) {
        CPdfDocumentPtr document;
        REQUIRE_OK(CPdfDocument::Open(*TestDocumentEnvironment(), path, {}, document));
        CPdfIndirectObject reader(document);
        for (const CPdfXRefs::TEntry& entry : document->XRefs().Entries()) {
            REQUIRE_OK(document->LoadObject(entry.id, reader));
            ++loadedCount;
            compressedCount += entry.xref.compressed;
        }
    }
    state.SetItemsProcessed(loadedCount);
    state.SetComplexityN(state.range());
    // The share of loaded objects marked compressed: 0 if none was, 1 if all were.
    state.counters["compressed"] = double(compressedCount) / loadedCount;
}

void ObjectCounts(benchmark::internal::Benchmark* benchmark)
{
    benchmark->RangeMultiplier(10)->Range(10'000, 1'000'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

}  // namespace

BENCHMARK_CAPTURE(Tokenize, paths, "###.## ##.### m ###.## -##.# ##.## ###.## ### ##.## c ### ## l h f*\n");
BENCHMARK_CAPTURE(Tokenize, text, "BT /F# ## Tf ##.## ### Td [(Some w)-##(ords of te)#.#(xt)]TJ <00##00##00##>Tj ET\n");
BENCHMARK_CAPTURE(Tokenize, objects, "## 0 obj\n<< /Type /Annot /P ### 0 R /Rect [### ## ### ###] >>\nendobj\n");
BENCHMARK_CAPTURE(LoadAllObjects, table, TLayout::Table)->Apply(ObjectCounts);
BENCHMARK_CAPTURE(LoadAllObjects, objectStreams, TLayout::ObjectStreams)->Apply(ObjectCounts);
