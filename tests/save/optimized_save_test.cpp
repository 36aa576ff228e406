#include "core/files/file_mem.h"
#include "save/fixtures.h"
#include "save/image_samples.h"
#include "support/picture.h"

#include <cmath>

using testing::HasSubstr;
using testing::Not;

namespace {

constexpr int kSide = 96;

/// Smooth shapes with a little grain, in 8-bit samples.
std::string Photograph(int components)
{
    std::string samples = RandomBytes(kSide * kSide * components);
    for (size_t i = 0; i < samples.size(); ++i) {
        const int x = i / components % kSide, y = i / components / kSide;
        samples[i] = char(int(120 + 100 * std::sin(x / 15.0 + i % components) * std::cos(y / 20.0)) + (samples[i] & 3));
    }
    return samples;
}

struct TImagePage {
    std::string pdf;
    int image;
};

TImagePage ImagePage(const std::string& entries, const std::string& data)
{
    CPdfBuilder builder;
    const int image = builder.AddStream("/Subtype /Image /Width 96 /Height 96 " + entries, data);
    builder.AddPage("96 0 0 96 0 0 cm /I Do", "/XObject << /I " + Ref(image) + " >>", "/MediaBox [0 0 96 96]");
    return {builder.Build(), image};
}

std::string Optimized(CPdfDocument& document, int32_t quality)
{
    const CTempDir dir;
    CPdfCompressionOptions options;
    options.SetJPEGQuality(quality);
    REQUIRE_OK(document.SaveOptimizedCopyAsync(Utf16(dir / "saved.pdf"), options, false, nullptr, nullptr, nullptr));
    return ReadFile(dir / "saved.pdf");
}

TEST(OptimizedSave, MakesPhotographsSmallerAndKeepsTheirLook)
{
    std::string fourBits;
    for (const std::string gray = Photograph(1); fourBits.size() < gray.size() / 2;)
        fourBits += char((gray[2 * fourBits.size()] & 0xF0) | uint8_t(gray[2 * fourBits.size() + 1]) >> 4);
    const std::pair<std::string, std::string> cases[] = {
        {"/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter [/ASCIIHexDecode] /DecodeParms [null]",
         ToHex(Photograph(3))},
        {"/BitsPerComponent 8 /ColorSpace /DeviceCMYK", Photograph(4)},
        {"/BitsPerComponent 4 /ColorSpace /DeviceGray /Decode [1 0]", fourBits},
    };
    for (const auto& [entries, data] : cases) {
        SCOPED_TRACE(entries);
        const auto [source, image] = ImagePage(entries, data);
        auto document = OpenEditableDocument(source);
        const std::string saved = Optimized(*document, 80);
        EXPECT_EQ(Complaints(saved), "");
        EXPECT_THAT(ShownObject(saved, image), HasSubstr("/DCTDecode"));
        EXPECT_THAT(ShownObject(saved, image), Not(HasSubstr("/DecodeParms")));
        EXPECT_LT(saved.size(), source.size() * 2 / 3);
        EXPECT_THAT(ShownObject(Optimized(*document, -1), image), Not(HasSubstr("/DCTDecode")));
        EXPECT_LT(MeanDifference(DrawWithPdftoppm(saved), DrawWithPdftoppm(source)), 4);
    }
}

TEST(OptimizedSave, LeavesImagesThatJpegWouldHarmOrEnlarge)
{
    const std::string gray = "/BitsPerComponent 8 /ColorSpace /DeviceGray";
    const std::pair<std::string, std::string> cases[] = {
        {"/BitsPerComponent 8 /ColorSpace [/Indexed /DeviceGray 255 (" + std::string(256, 'a') + ")]", Photograph(1)},
        {"/BitsPerComponent 8 /ColorSpace [/Lab <</WhitePoint [1 1 1]>>]", Photograph(3)},
        {"/BitsPerComponent 16 /ColorSpace /DeviceGray", Photograph(2)},
        {gray + " /Mask [100 120]", Photograph(1)},
        {gray, Photograph(1).substr(1)},
        {gray, Photograph(3)},
        {"/BitsPerComponent 1 /ColorSpace /DeviceGray", RandomBytes(kSide * kSide / 8)},
    };
    for (const auto& [entries, data] : cases) {
        const auto [source, image] = ImagePage(entries, data);
        const std::string saved = Optimized(*OpenEditableDocument(source), 80);
        const std::string show = "--show-object=" + std::to_string(image);
        EXPECT_TRUE(Inspect(saved, {"qpdf", show, "--filtered-stream-data", "FILE"}) == data) << entries;
    }
}

TEST(OptimizedSave, DropsARemovedPageThatAnOutlineItemStillNames)
{
    CPdfBuilder builder = TitledPage();
    const int removed = builder.AddTextPage("Removed");
    const int item = builder.Add("<< /Title (Item) /Dest [" + Ref(removed) + " /Fit] >>");
    builder.AddCatalogEntries("/Outlines " +
                              Ref(builder.Add("<< /First " + Ref(item) + " /Last " + Ref(item) + " >>")));
    auto document = OpenEditableDocument(builder.Build());
    ASSERT_OK(document->RemovePages(1, 1));

    const std::string saved = Optimized(*document, -1);
    EXPECT_EQ(Complaints(saved), "");
    EXPECT_THAT(ShownObject(saved, item), HasSubstr("/Dest [ null /Fit ]"));
    EXPECT_EQ(ObjectText(*OpenDocument(saved), removed), "missing");
    EXPECT_THAT(Rewritten(saved, {"--qdf", "--preserve-unreferenced"}), Not(HasSubstr("Removed")));
}

TEST(Downsampler, AveragesTheCoveredArea)
{
    using TBytes = std::vector<uint8_t>;
    const struct {
        TPdfSampleLayout layout;
        TBytes input;
        int32_t width, height;
        TBytes output;
        TPdfError error = TPdfError::None;
    } cases[] = {
        {{2, 2, 1, 8}, {0, 1, 4, 5}, 1, 1, {3}},
        {{3, 1, 2, 8}, {30, 0, 60, 0, 120, 3}, 2, 1, {40, 0, 100, 2}},
        {{1, 3, 1, 8}, {30, 60, 120}, 1, 2, {40, 100}},
        {{10, 2, 1, 1}, {0b11001011, 0b11000000, 0b00000011, 0b01000000}, 5, 1, {0b10011000}},
        {{2, 1, 1, 4}, {0xEF}, 1, 1, {0xF0}},
        {{2, 2, 1, 8}, {1, 2, 3}, 1, 1, {}, TPdfError::Corrupted},
        {{2, 2, 1, 8}, {1, 2, 3, 4}, 0, 1, {}, TPdfError::InvalidArgument},
    };
    for (const auto& [layout, samples, width, height, expected, error] : cases) {
        CPdfFilePtr input;
        const auto output = CPdfFileMem::Create();
        ASSERT_OK(CPdfFileMem::Create(samples, input));
        EXPECT_EQ(PdfDownsampleImage(*input, layout, width, height, nullptr, *output), error);
        EXPECT_THAT(expected, testing::ElementsAreArray(output->Contents().data(), output->Contents().size()));
    }
}

}  // namespace
