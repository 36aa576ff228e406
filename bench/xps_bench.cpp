// The sample host's export of a book to XPS: its time, the package's size and the host's peak memory, by the number
// of pages. The package should grow with the book, and the memory stay where one page puts it.

#include "support/costly_pages.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// An embedded face whose codes 32 to 126 are those of WinAnsiEncoding.
std::string AddFont(CPdfBuilder& pdf)
{
    const int program =
        pdf.AddStream("/Length1 0", ReadFile("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"));
    const int descriptor = pdf.Add("<< /Type /FontDescriptor /FontName /LiberationSerif /Flags 32 /FontBBox [0 -300 "
                                   "1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 "
                                   "/FontFile2 " +
                                   std::to_string(program) + " 0 R >>");
    std::string widths;
    for (int code = 32; code <= 126; ++code)
        widths += code == ' ' ? "250 " : "480 ";
    const std::string font = "/Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /LiberationSerif "
                             "/Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [" +
                             widths + "] /FontDescriptor " + std::to_string(descriptor) + " 0 R >> >>";
    return font;
}

/// Pages of 48 lines of prose in an embedded face, as a typeset book has them.
std::string Book(int64_t pageCount)
{
    CPdfBuilder pdf;
    const std::string font = AddFont(pdf);
    const std::string_view words[] = {"the",    "culture", "of",  "free", "ideas", "grows", "where",   "law",
                                      "leaves", "room",    "for", "the",  "new",   "and",   "careful", "copies"};
    for (int64_t page = 0; page < pageCount; ++page) {
        std::string content = "BT /F1 10 Tf 12 TL 72 740 Td";
        for (int line = 0; line < 48; ++line) {
            std::string text;
            for (size_t word = size_t(page * 7 + line * 3); text.size() < 80; ++word)
                text += std::string(words[word % std::size(words)]) + " ";
            content += " (" + text + ") '";
        }
        pdf.AddPage(content + " ET", font, "/MediaBox [0 0 612 792]");
    }
    return pdf.Build();
}

/// One page of many short runs of stroked text, each placed by its own text matrix.
std::string StrokedText(int64_t runCount)
{
    CPdfBuilder pdf;
    const std::string font = AddFont(pdf);
    std::string content = "BT /F1 10 Tf 1 Tr 0 0 1 RG";
    for (int64_t run = 0; run < runCount; ++run)
        content += " 1 0 0 1 " + std::to_string(10 + run * 7 % 580) + " " + std::to_string(10 + run * 13 % 770) +
                   " Tm (ab) Tj";
    pdf.AddPage(content + " ET", font, "/MediaBox [0 0 612 792]");
    return pdf.Build();
}

/// The peak resident memory of the host, in bytes; throws when it fails.
double RunHost(const std::vector<std::string>& arguments)
{
    const std::string host = std::filesystem::read_symlink("/proc/self/exe").replace_filename("pdfhost");
    std::vector<char*> argv = {const_cast<char*>(host.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(host.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the host failed");
    return double(usage.ru_maxrss) * 1024;
}

void Export(benchmark::State& state, const std::string& pdf)
{
    const CTempDir files;
    const std::string source = files.Write("source.pdf", pdf), target = files / "out.xps";
    double peak = 0;
    for (auto _ : state)
        peak = std::max(peak, RunHost({"xps", source, target}));
    state.counters["package MB"] = double(std::filesystem::file_size(target)) / 1e6;
    state.counters["peak MB"] = peak / 1e6;
    state.counters["source MB"] = double(std::filesystem::file_size(source)) / 1e6;
    state.SetComplexityN(state.range());
}

}  // namespace

void ExportBook(benchmark::State& state)
{
    Export(state, Book(state.range()));
}

/// Most of its time goes to the raster fragment that shows the stroked glyphs.
void ExportStrokedText(benchmark::State& state)
{
    Export(state, StrokedText(state.range()));
}

/// The outlines of the installed face are shared as the embedded one's are.
void ExportStrokedTextOfAnInstalledFace(benchmark::State& state)
{
    Export(state, StrokedRunsFile(int(state.range())));
}

/// Each glyph's image is decoded once for the font, and stored once as a picture that every glyph shows.
void ExportType3InlineImages(benchmark::State& state)
{
    Export(state, Type3InlineImagesFile(int(state.range())));
}

BENCHMARK(ExportBook)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ExportStrokedText)->Arg(20000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ExportStrokedTextOfAnInstalledFace)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ExportType3InlineImages)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);
