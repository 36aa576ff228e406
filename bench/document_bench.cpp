// Opening, saving and editing by the number of pages. Each should fit O(N).

#include "annotations/annotation.h"
#include "annotations/remove_annotations_task.h"
#include "document/page_importer.h"
#include "filters/security/security_handler.h"
#include "support/check.h"
#include "support/controlled_environment.h"
#include "support/document_file.h"
#include "support/heap.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"
#include "support/test_environment.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <random>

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

/// A page under N bookmarks in one flat list. Opening the file and drawing its page read none of them; the counter is
/// the heap that the open document holds for each.
void OpenUnderBookmarks(benchmark::State& state)
{
    CPdfBuilder pdf;
    const int page = pdf.AddTextPage("Page");
    const int root = pdf.Reserve();
    const auto item = [&](int64_t i) { return Ref(root + 1 + int(i)); };
    for (int64_t i = 0; i < state.range(); ++i)
        pdf.Add("<< /Title (" + std::to_string(i) + ") /Parent " + Ref(root) + " /Dest [" + Ref(page) + " /Fit]" +
                (i > 0 ? " /Prev " + item(i - 1) : "") + (i + 1 < state.range() ? " /Next " + item(i + 1) : "") +
                " >>");
    pdf.Set(root, "<< /First " + item(0) + " /Last " + item(state.range() - 1) + " /Count " +
                      std::to_string(state.range()) + " >>");
    pdf.AddCatalogEntries("/Outlines " + Ref(root));
    const CDocumentFile file(pdf.Build());
    size_t held = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        const auto document = file.Open();
        benchmark::DoNotOptimize(LoadPage(*document)->CropBox());
        held = HeapInUse() - before;
    }
    state.counters["BytesPerBookmark"] = double(held) / double(state.range());
    state.SetComplexityN(state.range());
}

/// The push that writes one insertion of N blank pages before the first page: each new page finds its place next to
/// the one before it.
void PushInsertedPages(benchmark::State& state)
{
    const CDocumentFile file(PagesFile(100));
    for (auto _ : state) {
        state.PauseTiming();
        const auto document = file.Open();
        REQUIRE_OK(document->InsertPages(0, uint32_t(state.range()), {0, 0}, {612, 792}, 1.0,
                                         TPdfLabelsOfNewPages::FollowingRange));
        state.ResumeTiming();
        REQUIRE_OK(document->PushState());
    }
    state.SetComplexityN(state.range());
}

/// The first and a later square added to the page of a file of N objects, with its state pushed: neither reads the
/// objects that the edit does not touch. The counters are the milliseconds of each.
void AddAnnotationsToLargeFile(benchmark::State& state)
{
    CPdfBuilder pdf;
    pdf.AddTextPage("Page");
    for (int64_t i = 0; i < state.range(); ++i)
        pdf.Add("<< /Index " + std::to_string(i) + " >>");
    const CDocumentFile file(pdf.Build());
    const auto addSquare = [](CPdfDocument& document, CPdfPage& page, double x) {
        const auto start = std::chrono::steady_clock::now();
        REQUIRE_OK(page.AddAnnotation(CPdfAnnotation::TType::Square, {x, 10}, {x + 9, 19}, false, nullptr));
        REQUIRE_OK(page.Serialize());
        REQUIRE_OK(document.PushState());
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    double first = 0, later = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto document = file.Open();
        const auto page = LoadPage(*document);
        state.ResumeTiming();
        first = addSquare(*document, *page, 10);
        later = addSquare(*document, *page, 30);
        size_t count = 0;
        REQUIRE_OK(page->GetAnnotationCount(count));
        if (count != 2)
            state.SkipWithError("the squares were not added");
    }
    state.counters["FirstMs"] = first;
    state.counters["LaterMs"] = later;
}

/// What the process has written so far, in bytes.
uint64_t BytesWritten()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    for (uint64_t value = 0; io >> key >> value;) {
        if (key == "wchar:")
            return value;
    }
    return 0;
}

/// How a large file is saved, and where: onto the file the document was opened from, or to a new one.
enum class TLargeSave { Incremental, IncrementalOntoItself, Forgetting, Copy, Optimized, OptimizedOntoItself };

/// A page that draws one image of N MiB, stored as it is, saved after one edit. The counter is what the save writes for
/// each byte of the file: about 1 where the document needs no working copy of its own beside the file it writes, an
/// optimised save included, whose temporary document leaves the data that it does not change in the source; 2 for the
/// first save that keeps a document on its working copy while it writes another file.
void SaveLargeFile(benchmark::State& state, TLargeSave save)
{
    const auto size = size_t(state.range()) << 20;
    std::string samples(size, '\0');
    std::mt19937 random(1);
    std::ranges::generate(samples, [&] { return char(random()); });
    CPdfBuilder pdf;
    const int image = pdf.AddStream("/Subtype /Image /Width 1024 /Height " + std::to_string(size / 3072) +
                                        " /BitsPerComponent 8 /ColorSpace /DeviceRGB",
                                    samples);
    samples = {};
    pdf.AddPage("q 100 0 0 100 0 0 cm /I Do Q", "/XObject << /I " + Ref(image) + " >>", "/MediaBox [0 0 100 100]");
    const CDocumentFile file(pdf.Build());
    const CTempDir dir;
    double written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto document = file.Open();
        REQUIRE_OK(document->InsertPages(0, 1, {0, 0}, {612, 792}, 1.0, TPdfLabelsOfNewPages::FollowingRange));
        REQUIRE_OK(document->PushState());
        const uint64_t before = BytesWritten();
        const std::u16string saved = Utf16(dir / "saved.pdf");
        state.ResumeTiming();
        switch (save) {
        case TLargeSave::Incremental: REQUIRE_OK(document->Save(saved, nullptr, false)); break;
        case TLargeSave::IncrementalOntoItself: REQUIRE_OK(document->Save(file.Path(), nullptr, false)); break;
        case TLargeSave::Forgetting:
            REQUIRE_OK(document->SaveAsync(saved, nullptr, nullptr, CPdfDocument::TUndoStack::Reset, {}, nullptr));
            break;
        case TLargeSave::Copy: REQUIRE_OK(document->SaveCopyAsync(saved, nullptr, nullptr, nullptr)); break;
        case TLargeSave::Optimized:
            REQUIRE_OK(document->SaveOptimizedCopyAsync(saved, {}, false, nullptr, nullptr, nullptr));
            break;
        case TLargeSave::OptimizedOntoItself:
            REQUIRE_OK(document->SaveOptimizedAsync(file.Path(), {}, false, nullptr, nullptr, nullptr));
            break;
        }
        state.PauseTiming();
        written = double(BytesWritten() - before) / double(size);
        state.ResumeTiming();
    }
    state.counters["WrittenPerByte"] = written;
}

/// A page and a stream of over 2 GiB, whose data is a hole in the file, so that it takes no room on the disk.
void WriteFileWithALargeStream(const std::string& path, uint64_t streamLength)
{
    std::string head = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (const std::string object :
         {"<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"}) {
        offsets.push_back(head.size());
        head += std::to_string(offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
    }
    offsets.push_back(head.size());
    head += "4 0 obj\n<< /Length " + std::to_string(streamLength) + " >>\nstream\n";
    std::string tail = "\nendstream\nendobj\nxref\n0 5\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        const std::string digits = std::to_string(offset);
        tail += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    tail += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" +
            std::to_string(head.size() + streamLength + tail.find("xref")) + "\n%%EOF\n";
    std::ofstream file(path, std::ios::binary);
    file << head;
    file.seekp(std::streamoff(head.size() + streamLength));
    file << tail;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

/// A stream whose Length reads as a real is measured up to "endstream", and written once, whole.
void FullSaveOfAStreamPast2GiB(benchmark::State& state)
{
    constexpr uint64_t kStreamLength = uint64_t(2100) << 20;
    const CTempDir dir;
    WriteFileWithALargeStream(dir / "large.pdf", kStreamLength);
    const auto environment = PdfMake<CControlledEnvironment>();
    const auto document = environment->Open(dir / "large.pdf");
    CPdfSecurityHandlerPtr noEncryption;
    REQUIRE_OK(CPdfSecurityHandler::Create(*document, noEncryption));
    for (auto _ : state) {
        CPdfFilePtr output;
        REQUIRE_OK(TestEnvironment().OpenFile(Utf16(dir / "saved.pdf"), CPdfFile::TFlags::WriteNew, output));
        REQUIRE_OK(document->SaveCopy(*output, {.securityHandler = noEncryption, .useObjectStreams = false}));
    }
    const std::string saved = ReadFile(dir / "saved.pdf");
    if (saved.find("4 0 obj") != saved.rfind("4 0 obj"))
        throw std::runtime_error("the stream is written twice");
    state.SetBytesProcessed(int64_t(state.iterations() * kStreamLength));
}

/// One page of distinct squares that share one appearance, every one flattened.
void FlattenAnnotationsOfOnePage(benchmark::State& state)
{
    CPdfBuilder pdf;
    const std::string look =
        Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f"));
    std::string annots;
    for (int64_t i = 0; i < state.range(); ++i) {
        const int64_t x = i % 50 * 10, y = i / 50 % 70 * 10;
        annots += Ref(pdf.Add("<< /Type /Annot /Subtype /Square /F 4 /Rect [" + std::to_string(x) + " " +
                              std::to_string(y) + " " + std::to_string(x + 10) + " " + std::to_string(y + 10) +
                              "] /AP << /N " + look + " >> >>")) +
                  " ";
    }
    pdf.AddPage("0 g 0 0 5 5 re f", "", "/MediaBox [0 0 500 700] /Annots [" + annots + "]");
    const CDocumentFile file(pdf.Build());
    for (auto _ : state) {
        state.PauseTiming();
        const auto document = file.Open();
        CPdfAutoReleasePtr<CPdfEmbedAnnotationsTask> task;
        REQUIRE_OK(CPdfEmbedAnnotationsTask::Create(*document, nullptr, {}, false, 0, 0, nullptr, nullptr, task));
        state.ResumeTiming();
        REQUIRE_OK(task->Execute());
    }
    state.SetComplexityN(state.range());
}

void OnceAt100MiB(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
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
BENCHMARK(FlattenAnnotationsOfOnePage)
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);
BENCHMARK(OpenUnderBookmarks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(PushInsertedPages)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(SaveLargeFile, incremental, TLargeSave::Incremental)->Apply(OnceAt100MiB);
BENCHMARK_CAPTURE(SaveLargeFile, incremental_onto_itself, TLargeSave::IncrementalOntoItself)->Apply(OnceAt100MiB);
BENCHMARK_CAPTURE(SaveLargeFile, forgetting, TLargeSave::Forgetting)->Apply(OnceAt100MiB);
BENCHMARK_CAPTURE(SaveLargeFile, copy, TLargeSave::Copy)->Apply(OnceAt100MiB);
BENCHMARK_CAPTURE(SaveLargeFile, optimized, TLargeSave::Optimized)->Apply(OnceAt100MiB);
BENCHMARK_CAPTURE(SaveLargeFile, optimized_onto_itself, TLargeSave::OptimizedOntoItself)->Apply(OnceAt100MiB);
BENCHMARK(AddAnnotationsToLargeFile)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FullSaveOfAStreamPast2GiB)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
