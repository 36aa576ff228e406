// Opening, saving and editing by the number of pages. Each should fit O(N).

#include "document/page_importer.h"
#include "filters/security/security_handler.h"
#include "support/check.h"
#include "support/document_file.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"
#include "support/test_environment.h"

#include <benchmark/benchmark.h>

namespace {

/// Pages that all hang off the root, which is the worst shape for every operation here.
std::string PagesFile(int64_t pageCount)
{
    CPdfBuilder pdf;
    for (int64_t page = 0; page < pageCount; ++page)
        pdf.AddTextPage("Page " + std::to_string(page));
    return pdf.Build();
}

void Open(benchmark::State& state)
{
    const CDocumentFile file(PagesFile(state.range()));
    for (auto _ : state)
        file.Open();
    state.SetComplexityN(state.range());
}

void LoadEveryPage(benchmark::State& state)
{
    const CDocumentFile file(PagesFile(state.range()));
    const auto document = file.Open();
    for (auto _ : state) {
        for (size_t page = 0; page < document->PageCount(); ++page)
            LoadPage(*document, page);
    }
    state.SetComplexityN(state.range());
}

void FullSave(benchmark::State& state)
{
    const CDocumentFile file(PagesFile(state.range()));
    const auto document = file.Open();
    CPdfSecurityHandlerPtr noEncryption;
    REQUIRE_OK(CPdfSecurityHandler::Create(*document, noEncryption));
    const CTempDir dir;
    for (auto _ : state) {
        CPdfFilePtr output;
        REQUIRE_OK(TestEnvironment().OpenFile(Utf16(dir / "saved.pdf"), CPdfFile::TFlags::WriteNew, output));
        REQUIRE_OK(document->SaveCopy(*output, {.securityHandler = noEncryption}));
    }
    state.SetComplexityN(state.range());
}

void ImportAllPages(benchmark::State& state)
{
    const CDocumentFile file(PagesFile(state.range()));
    const auto source = file.Open();
    for (auto _ : state) {
        const auto document = CreateDocument();
        CPdfPageImporter importer(*document, *source, CPdfPageImporter::TOwnPages::Duplicate);
        for (auto page = uint32_t(source->PageCount()); page-- > 0;)
            REQUIRE_OK(importer.ImportPage(0, page, TPdfLabelsOfNewPages::FollowingRange));
        REQUIRE_OK(document->PushState());
    }
    state.SetComplexityN(state.range());
}

void ReplaceEveryOtherPageAndUndo(benchmark::State& state)
{
    const CDocumentFile file(PagesFile(state.range()));
    const auto document = file.Open();
    for (auto _ : state) {
        for (uint32_t i = 0; i < state.range() / 2; ++i) {
            REQUIRE_OK(document->RemovePages(2 * i, 1));
            REQUIRE_OK(document->InsertPages(i, 1, {0, 0}, {612, 792}, 1.0, TPdfLabelsOfNewPages::FollowingRange));
        }
        REQUIRE_OK(document->PushState());
        REQUIRE_OK(document->Undo());
    }
    state.SetComplexityN(state.range());
}

void ByPageCount(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK(Open)->Apply(ByPageCount);
BENCHMARK(LoadEveryPage)->Apply(ByPageCount);
BENCHMARK(FullSave)->Apply(ByPageCount);
BENCHMARK(ImportAllPages)->Apply(ByPageCount);
BENCHMARK(ReplaceEveryOtherPageAndUndo)->Apply(ByPageCount);

}  // namespace
