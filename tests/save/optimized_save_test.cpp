/*
 * These tests save documents through SaveOptimizedCopyAsync and check the copy with outside
 * readers such as qpdf, pdfimages and pdftotext, so the writer is not judged by its own parser. A
 * typical test builds a PDF in memory, opens it, sets quality and resolution limits, saves into a
 * temporary directory and inspects one object by the number it had in the source, which the copy
 * is expected to keep. Tests of memory and disk use install a hook on the environment and sample
 * the temporary files whenever it runs. The last parts test two pieces alone: the survey that
 * measures how large an image is drawn, and the downsampler that averages its rows.
 */
#include "core/files/file_mem.h"
#include "save/fixtures.h"
#include "save/image_samples.h"
#include "save/image_survey.h"
#include "support/picture.h"

#include <cmath>
#include <filesystem>
#include <regex>

using testing::HasSubstr;
using testing::Not;

namespace {

// ImagePage repeats this number as a literal in its image size, matrix and MediaBox, so they must
// change together. 96 samples across 96 points is 72 samples per inch, which is why a limit of 36
// leaves 48.
constexpr int kSide = 96;

/// Smooth shapes with a little grain, in 8-bit samples.
std::string Photograph(int components, int side = kSide)
{
    // The random bytes serve twice: as the buffer, and through their two low bits as grain of 0 to
    // 3 on top of the wave. The sum stays within 20 to 223, so it never wraps in 8 bits.
    std::string samples = RandomBytes(size_t(side) * side * components);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Samples are interleaved by component. With 3 components, i = 5 is pixel x = 1 and
        // component 2, and the component shifts the phase of the sine so that the channels differ.
        const int x = i / components % side, y = i / components / side;
        samples[i] = char(int(120 + 100 * std::sin(x / 15.0 + i % components) * std::cos(y / 20.0)) + (samples[i] & 3));
    }
    return samples;
}

// The file's bytes and the object number of its image, by which the tests find the same image
// again in the saved copy.
struct TImagePage {
    std::string pdf;
    int image;
};

// Puts one image over the whole page. The caller's entries must supply the bits, the color space
// and the filters, and the data is stored exactly as given, so the two may disagree on purpose.
TImagePage ImagePage(const std::string& entries, const std::string& data)
{
    CPdfBuilder builder;
    const int image = builder.AddStream("/Subtype /Image /Width 96 /Height 96 " + entries, data);
    builder.AddPage("96 0 0 96 0 0 cm /I Do", "/XObject << /I " + Ref(image) + " >>", "/MediaBox [0 0 96 96]");
    return {builder.Build(), image};
}

// Saves with the given limits and returns the bytes, which are read before the temporary directory
// goes out of scope. The default of INFINITY sets no limit on resolution. A quality of -1 leaves
// images of unchanged size out of JPEG, but an image that maxDpi reduces can still become one.
std::string Optimized(CPdfDocument& document, int32_t quality, double maxDpi = INFINITY)
{
    const CTempDir dir;
    CPdfCompressionOptions options;
    options.SetJPEGQuality(quality);
    options.SetMaxImageDPI(maxDpi);
    REQUIRE_OK(document.SaveOptimizedCopyAsync(Utf16(dir / "saved.pdf"), options, false, nullptr, nullptr, nullptr));
    return ReadFile(dir / "saved.pdf");
}

TEST(OptimizedSave, MakesPhotographsSmallerAndKeepsTheirLook)
{
    // Two gray samples go into one byte, the high half of each: 0xA7 and 0x3C give 0xA3. The cast
    // to uint8_t keeps the shift from dragging in the sign of a char. A row of 96 samples fills 48
    // bytes, so no row needs padding.
    std::string fourBits;
    for (const std::string gray = Photograph(1); fourBits.size() < gray.size() / 2;)
        fourBits += char((gray[2 * fourBits.size()] & 0xF0) | uint8_t(gray[2 * fourBits.size() + 1]) >> 4);
    // Each case takes another way to the samples: a filter given as an array with null parameters,
    // four components, and 4 bits whose Decode array inverts them. Losing the inversion would show
    // in the comparison of drawings below.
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
        // Parameters that belonged to the replaced filter must go with it, or a reader would apply
        // them to the JPEG.
        EXPECT_THAT(ShownObject(saved, image), Not(HasSubstr("/DecodeParms")));
        EXPECT_LT(saved.size(), source.size() * 2 / 3);
        // The same source at quality -1 shows that the JPEG above comes from the setting and not
        // from saving as such.
        EXPECT_THAT(ShownObject(Optimized(*document, -1), image), Not(HasSubstr("/DCTDecode")));
        // JPEG loses detail, so the drawn pages are compared by their mean difference and not byte
        // for byte.
        EXPECT_LT(MeanDifference(DrawWithPdftoppm(saved), DrawWithPdftoppm(source)), 4);
    }
}

TEST(OptimizedSave, LeavesImagesThatJpegWouldHarmOrEnlarge)
{
    const std::string gray = "/BitsPerComponent 8 /ColorSpace /DeviceGray";
    // The first four cases are kinds of samples that are left alone: palette indexes, Lab, 16
    // bits, and a color key mask, whose exact range of 100 to 120 lossy samples would blur. The
    // last two have data that does not fit the 9216 bytes the dictionary calls for: one byte
    // short, and three times too long.
    const std::pair<std::string, std::string> cases[] = {
        {"/BitsPerComponent 8 /ColorSpace [/Indexed /DeviceGray 255 (" + std::string(256, 'a') + ")]", Photograph(1)},
        {"/BitsPerComponent 8 /ColorSpace [/Lab <</WhitePoint [1 1 1]>>]", Photograph(3)},
        {"/BitsPerComponent 16 /ColorSpace /DeviceGray", Photograph(2)},
        {gray + " /Mask [100 120]", Photograph(1)},
        {gray, Photograph(1).substr(1)},
        {gray, Photograph(3)},
    };
    // One bit for each of 96 by 96 samples makes 1152 random bytes, which no filter can shrink.
    const std::string noise = RandomBytes(kSide * kSide / 8);
    for (const auto& [entries, data] : cases) {
        const auto [source, image] = ImagePage(entries, data);
        const std::string show = "--show-object=" + std::to_string(image);
        // Both ways to change an image are tried: recoding at quality 80, and reducing from 72 to
        // 10 samples per inch. INFINITY is a float, so without the cast the two pairs would differ
        // in type and the list would not compile.
        for (const auto& [quality, maxDpi] : {std::pair(80, double(INFINITY)), std::pair(-1, 10.0)}) {
            const std::string saved = Optimized(*OpenEditableDocument(source), quality, maxDpi);
            // The decoded data must match to the last byte. Comparing inside EXPECT_TRUE makes a
            // failure print the dictionary entries and not thousands of binary bytes.
            EXPECT_TRUE(Inspect(saved, {"qpdf", show, "--filtered-stream-data", "FILE"}) == data) << entries;
        }
    }

    // Noise in one bit would grow as a JPEG of the same size.
    const auto [source, image] = ImagePage("/BitsPerComponent 1 /ColorSpace /DeviceGray", noise);
    const std::string saved = Optimized(*OpenEditableDocument(source), 80);
    EXPECT_TRUE(Inspect(saved, {"qpdf", "--show-object=" + std::to_string(image), "--filtered-stream-data", "FILE"}) ==
                noise);
}

/// Names its temporary files in its cache directory, and keeps their names.
class CTempFileEnvironment final : public CControlledEnvironment {
public:
    // The count of paths so far numbers the next one, so names run temp0, temp1 and never repeat.
    // The file is created empty here, so it has a name on disk until the code that asked for it
    // removes that name.
    TPdfError GetTempFilePath(CPdfStringBuffer& path) const override
    {
        tempPaths.push_back(cache / ("temp" + std::to_string(tempPaths.size())));
        WriteFile(tempPaths.back(), "");
        return path.Set(Utf16(tempPaths.back()));
    }

    // Asks the file system and not the list, since a path stays in tempPaths after its file is
    // gone.
    bool AnyTempFileIsNamed() const
    {
        return std::ranges::any_of(tempPaths, [](const std::string& path) { return std::filesystem::exists(path); });
    }

    // Mutable because GetTempFilePath is const in the interface and still has to record what it
    // hands out.
    mutable std::vector<std::string> tempPaths;
};

TEST(OptimizedSave, CopiesAnImageBeyondWhatDrawingGrantsWithoutDecodingIt)
{
    const std::string gray = "/BitsPerComponent 8 /ColorSpace /DeviceGray";
    // At 8 bits this declares 10^10 bytes of samples, far more than a test could hold if the save
    // decoded them.
    const std::string huge = "/Subtype /Image /Width 100000 /Height 100000 ";
    // Deflated twice, a mebibyte of zeros shrinks to very little. It decodes to 2^20 bytes, much
    // less than the dictionary declares, which does not matter as long as the data is only copied.
    const std::string zeros = Deflated(Deflated(std::string(1 << 20, '\0')));
    // One bit for each row makes 100000 / 8 = 12500 bytes of data, which stand for 1.25 * 10^9
    // bytes once decoded.
    const std::string fax = "/BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode /DecodeParms "
                            "<< /K -1 /Columns 100000 /Rows 100000 >>";
    const struct {
        std::string_view name;
        std::string entries, data;
        bool isSoftMask = false;
    } cases[] = {
        {"gray", gray + " /Filter [/FlateDecode /FlateDecode]", zeros},
        {"fax", fax, std::string(100000 / 8, '\xFF')},  // A white row that repeats the one above it is one bit.
        {"soft mask", gray + " /Filter [/FlateDecode /FlateDecode]", zeros, true},
    };
    for (const auto& [name, entries, data, isSoftMask] : cases) {
        SCOPED_TRACE(name);
        CPdfBuilder builder;
        int image = builder.AddStream(huge + entries, data);
        // Remembers the huge stream, because in the soft mask case the variable image moves on to
        // the small image that refers to it.
        const int stored = image;
        if (isSoftMask) {
            // Samples of 16 bits are never recoded, so only the mask could be.
            image = builder.AddStream("/Subtype /Image /Width 2 /Height 2 /BitsPerComponent 16 /ColorSpace "
                                      "/DeviceGray /SMask " +
                                          Ref(image),
                                      std::string(8, 'a'));
        }
        builder.AddPage("612 0 0 792 0 0 cm /I Do", "/XObject << /I " + Ref(image) + " >>");
        const auto environment = PdfMake<CTempFileEnvironment>();
        WriteFile(environment->cache / "source.pdf", builder.Build());
        auto document = environment->Open(environment->cache / "source.pdf");

        CPdfCompressionOptions options;
        options.SetJPEGQuality(80);
        // 100000 samples across 612 points, or 8.5 inches, is over 11000 per inch, so the limit of
        // 72 would call for a reduction if the image were within bounds.
        options.SetMaxImageDPI(72);
        ASSERT_OK(document->SaveOptimizedCopyAsync(Utf16(environment->cache / "saved.pdf"), options, false, nullptr,
                                                   nullptr, nullptr));
        const std::string saved = ReadFile(environment->cache / "saved.pdf");
        // Compares the data as stored, before any filter, so even a lossless recoding would fail
        // here.
        EXPECT_TRUE(StoredData(saved, stored) == data);
        // An empty list shows that the save did not even start to spool decoded samples.
        EXPECT_THAT(environment->tempPaths, testing::IsEmpty());
    }
}

TEST(OptimizedSave, NamesNoTemporaryFileWhileItWorks)
{
    const auto [source, image] = ImagePage("/BitsPerComponent 8 /ColorSpace /DeviceRGB", Photograph(3));
    const auto environment = PdfMake<CTempFileEnvironment>();
    WriteFile(environment->cache / "source.pdf", source);
    bool wasNamed = false;  // Outlives the document, which lets go of its files through the hook.
    auto document = environment->Open(environment->cache / "source.pdf");
    environment->beforeWrite = [&] {
        // Once true, the flag stays true, so a name seen at one call of the hook is not forgotten
        // by a later one.
        wasNamed = wasNamed || environment->AnyTempFileIsNamed();
        return TPdfError::None;
    };

    CPdfCompressionOptions options;
    options.SetJPEGQuality(80);
    // 96 points are 4/3 inch, and 4/3 * 36 gives the width of 48 expected below.
    options.SetMaxImageDPI(36);
    ASSERT_OK(document->SaveOptimizedCopyAsync(Utf16(environment->cache / "saved.pdf"), options, false, nullptr,
                                               nullptr, nullptr));
    EXPECT_THAT(ShownObject(ReadFile(environment->cache / "saved.pdf"), image), HasSubstr("/Width 48"));
    // Without this the two checks that follow would pass even if no temporary file had been asked
    // for.
    EXPECT_GE(environment->tempPaths.size(), 2u);
    EXPECT_FALSE(wasNamed);
    EXPECT_FALSE(environment->AnyTempFileIsNamed());
}

/// The bytes that the open files of the environment's temporary paths hold, named or not; or those of the paths that
/// hold `marker` in their names.
uint64_t TempFileBytes(const CTempFileEnvironment& environment, std::string_view marker = "/temp")
{
    uint64_t bytes = 0;
    std::error_code error;
    // On Linux each entry here is a link to a file that this process holds open. A file whose name
    // was removed still appears, with its old path followed by a note that it is deleted, hence
    // the match on the start and on the marker and not on the whole path. Without such a directory
    // the loop does not run and the result is 0.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // The size is asked through the descriptor's entry, which reaches the file even when its
        // own path no longer exists. A file open through two descriptors counts twice.
        if (!error && target.starts_with(environment.cache.Path()) && target.find(marker) != target.npos)
            bytes += std::filesystem::file_size(entry.path(), error);
    }
    return bytes;
}

TEST(OptimizedSave, ReducesImagesAsTheyDecodeWithoutStoringThemWhole)
{
    // This kSide hides the one of the namespace. 1024 samples across 100 points are about 737 per
    // inch, so the limit of 72 brings each image down to 100 by 100.
    constexpr int kImages = 4, kSide = 1024;
    CPdfBuilder builder;
    std::string content, xobjects;
    for (int i = 0; i < kImages; ++i) {
        const int image = builder.AddStream("/Subtype /Image /Width 1024 /Height 1024 /BitsPerComponent 8 "
                                            "/ColorSpace /DeviceGray /Filter /FlateDecode",
                                            Deflated(Photograph(1, kSide)));
        // The images stand in a grid of two by two: image 3 lands at 10 + 110 = 120 on both axes
        // and ends at 220, inside the page of 240.
        content += "q 100 0 0 100 " + std::to_string(10 + 110 * (i % 2)) + " " + std::to_string(10 + 110 * (i / 2)) +
                   " cm /I" + std::to_string(i) + " Do Q ";
        xobjects += "/I" + std::to_string(i) + " " + Ref(image) + " ";
    }
    builder.AddPage(content, "/XObject << " + xobjects + ">>", "/MediaBox [0 0 240 240]");
    const auto environment = PdfMake<CTempFileEnvironment>();
    WriteFile(environment->cache / "source.pdf", builder.Build());
    uint64_t peak = 0;  // Outlives the document, which lets go of its files through the hook.
    auto document = environment->Open(environment->cache / "source.pdf");
    environment->beforeWrite = [&] {
        // Keeps the largest total seen, since the files may be gone by the time the save returns.
        peak = std::max(peak, TempFileBytes(*environment));
        return TPdfError::None;
    };

    CPdfCompressionOptions options;
    options.SetMaxImageDPI(72);
    ASSERT_OK(document->SaveOptimizedCopyAsync(Utf16(environment->cache / "saved.pdf"), options, false, nullptr,
                                               nullptr, nullptr));
    const std::string saved = ReadFile(environment->cache / "saved.pdf");
    EXPECT_THAT(Inspect(saved, {"pdfimages", "-list", "FILE"}), testing::ContainsRegex("image +100 +100 +gray"));
    // The reduced samples of 100 by 100 and their JPEG, far from the million bytes of one image's samples.
    EXPECT_GT(peak, 0u);
    // The bound is 1048576 / 8 = 131072 bytes. The reduced samples of all four images take 40000
    // together, while the full samples of a single image would break it.
    EXPECT_LT(peak, uint64_t(kSide) * kSide / 8);
}

/// A page of `content` whose resources name the image /I, the forms /F0 to /F{n-1} of `forms`, and /Self, a form
/// that draws the image and itself. Each form shares the page's resources.
struct TSurveyPage {
    std::string content;
    std::vector<std::string> forms;  ///< Each is "MATRIX|CONTENT".
    // A case that sets this replaces the whole string, so it has to repeat the MediaBox.
    std::string pageEntries = "/MediaBox [0 0 612 792]";
};

// Builds the page, surveys it and returns the size recorded for the image, in inches along each
// edge. The survey itself must succeed; expected is the result of looking up the image afterwards.
CPdfImageSurvey::TScale Surveyed(const TSurveyPage& page, TPdfError expected = TPdfError::None)
{
    CPdfBuilder builder;
    const int image = builder.AddStream("/Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace "
                                        "/DeviceGray",
                                        "abcd");
    // Reserved before the forms exist, because they refer to the resources and the resources list
    // them. The object gets its content only after all the forms have numbers.
    const int resources = builder.Reserve();
    std::string xobjects = "/I " + Ref(image);
    for (size_t i = 0; i < page.forms.size(); ++i) {
        // Splits at the bar: "9 0 0 12 50 50|2 0 0 2 0 0 cm /I Do" becomes a Matrix of six numbers
        // and the content that follows.
        const auto bar = page.forms[i].find('|');
        const int form = builder.AddStream("/Subtype /Form /BBox [0 0 1 1] /Matrix [" + page.forms[i].substr(0, bar) +
                                               "] /Resources " + Ref(resources),
                                           page.forms[i].substr(bar + 1));
        xobjects += " /F" + std::to_string(i) + " " + Ref(form);
    }
    const int self = builder.Reserve();
    builder.Set(self, CPdfBuilder::Stream("/Subtype /Form /BBox [0 0 1 1] /Resources " + Ref(resources),
                                          "/I Do 2 0 0 2 0 0 cm /Self Do"));
    builder.Set(resources, "<< /XObject << " + xobjects + " /Self " + Ref(self) + " >> >>");
    // The resources go in through the page entries so that the page and its forms share one
    // object.
    builder.AddPage(page.content, "", page.pageEntries + " /Resources " + Ref(resources));

    const auto document = OpenDocument(builder.Build());
    CPdfImageSurvey survey;
    REQUIRE_OK(survey.Run(*document, nullptr));
    CPdfImageSurvey::TScale scale;
    EXPECT_EQ(survey.Find(Id(image), scale), expected);
    return scale;
}

TEST(ImageSurvey, RecordsTheLargestDrawnEdges)
{
    // Width and height are maxima taken apart: drawings of 4 by 1 and 1 by 3 inches record 4 by 3.
    // UserUnit 2 doubles 144 points to 4 inches. Nested forms multiply content and Matrix, so 2 *
    // 4 * 9 * 2 = 144 points make 2 inches. The sheared edge runs to (-72, 72), whose length is 72
    // times the root of 2. A Q with nothing to restore is ignored, and the /Self that a form draws
    // within itself adds nothing.
    const struct {
        TSurveyPage page;
        double width, height;
    } cases[] = {
        {{"q 288 0 0 72 0 0 cm /I Do Q q 72 0 0 216 0 0 cm /I Do Q"}, 4, 3},
        {{"144 0 0 72 0 0 cm /I Do", {}, "/MediaBox [0 0 612 792] /UserUnit 2"}, 4, 2},
        {{"2 0 0 3 0 0 cm /F0 Do", {"1 0 0 1 0 0|4 0 0 1 0 0 cm /F1 Do", "9 0 0 12 50 50|2 0 0 2 0 0 cm /I Do"}},
         2 * 4 * 9 * 2 / 72.0,
         3 * 1 * 12 * 2 / 72.0},
        {{"0 72 -72 0 0 0 cm 1 0 1 1 0 0 cm /I Do"}, 1, std::sqrt(2.0)},
        {{"q 72 0 0 72 0 0 cm Q q Q Q 36 0 0 36 0 0 cm /I Do"}, 0.5, 0.5},
        {{"72 0 0 72 0 0 cm /Self Do"}, 1, 1},
    };
    for (const auto& [page, width, height] : cases) {
        SCOPED_TRACE(page.content);
        const auto scale = Surveyed(page);
        EXPECT_NEAR(scale.width, width, 1e-9);
        EXPECT_NEAR(scale.height, height, 1e-9);
    }
}

TEST(ImageSurvey, EndsFormsThatDrawEachOtherWithoutEnd)
{
    // Each form draws the next twice: 2^40 drawings of the image if nothing stopped them.
    TSurveyPage page{"72 0 0 72 0 0 cm /F0 Do"};
    // Form i draws form i + 1 at the origin and again one unit away. Moving does not change the
    // length of an edge, so both drawings give the same size.
    for (int i = 0; i < 40; ++i)
        page.forms.push_back("1 0 0 1 0 0|/F" + std::to_string(i + 1) + " Do 1 0 0 1 1 0 cm /F" +
                             std::to_string(i + 1) + " Do");
    // This is /F40, the form that /F39 names, and the only one that draws the image.
    page.forms.push_back("1 0 0 1 0 0|/I Do");
    const auto scale = Surveyed(page);
    EXPECT_EQ(scale.width, 1);
    EXPECT_EQ(scale.height, 1);
    // The resources name the image here too, but the content draws only an unknown /X. Nothing is
    // recorded, so an image counts by its drawings and not by being listed.
    Surveyed({"/X Do (not drawn) Tj"}, TPdfError::NotFound);
}

/// The stream that the catalog names /Big as a reader of the file shows it: its dictionary, or its decoded data.
std::string BigStream(const std::string& pdf, bool data)
{
    // Walks from the trailer to the catalog to the stream and does not rely on a known number,
    // since rewriting a file with qpdf may renumber its objects. The match points into the string
    // it searched, so trailer and catalog have to be named variables that live on. A broken link
    // returns a short text that cannot equal the expected data.
    std::smatch match;
    const std::string trailer = Inspect(pdf, {"qpdf", "--show-object=trailer", "FILE"});
    if (!std::regex_search(trailer, match, std::regex("/Root (\\d+) 0 R")))
        return "no catalog";
    const std::string catalog = Inspect(pdf, {"qpdf", "--show-object=" + match[1].str(), "FILE"});
    if (!std::regex_search(catalog, match, std::regex("/Big (\\d+) 0 R")))
        return "no stream";
    std::vector<std::string> command = {"qpdf", "--show-object=" + match[1].str(), "FILE"};
    // Inserted before the last element, so that the file stays the final argument.
    if (data)
        command.insert(command.end() - 1, "--filtered-stream-data");
    return Inspect(pdf, command);
}

TEST(OptimizedSave, WritesTheDataOfAStreamThatItPassesOnlyIntoTheSavedFile)
{
    // Random bytes do not compress, so a temporary copy could not slip under the limit on peak by
    // being deflated.
    const std::string data = RandomBytes(1 << 20);
    const auto withBig = [&](const std::string& entries, const std::string& stored) {
        CPdfBuilder builder = TitledPage();
        builder.AddCatalogEntries("/Big " + Ref(builder.AddStream(entries, stored)));
        return builder.Build();
    };
    const std::string plain = withBig("/Kind /Big", data);
    // Rewrites the plain file with one of qpdf's ciphers, whose arguments go between the passwords
    // and the "--" that ends the encryption options.
    const auto encrypted = [&](std::vector<std::string> cipher) {
        std::vector<std::string> options = {"--object-streams=disable", "--encrypt", "", "owner"};
        options.insert(options.end(), cipher.begin(), cipher.end());
        options.push_back("--");
        return Rewritten(plain, options);
    };
    const struct {
        std::string_view name;
        std::string pdf;
        bool decodesContent = false;
    } cases[] = {
        {"plain", plain},
        {"RC4", encrypted({"40"})},
        {"AES-128", encrypted({"128", "--use-aes=y"})},
        {"AES-256", encrypted({"256"})},
        {"content decoded", withBig("/Filter /FlateDecode", Deflated(data)), true},
    };
    for (const auto& [name, pdf, decodesContent] : cases) {
        SCOPED_TRACE(name);
        const auto environment = PdfMake<CTempFileEnvironment>();
        WriteFile(environment->cache / "source.pdf", pdf);
        uint64_t peak = 0;  // Outlives the document, which lets go of its files through the hook.
        auto document = environment->Open(environment->cache / "source.pdf");
        environment->beforeWrite = [&] {
            // Another marker than in the tests above: it picks the open files of the document
            // being written, and not those handed out by GetTempFilePath.
            peak = std::max(peak, TempFileBytes(*environment, ".optimizing"));
            return TPdfError::None;
        };
        CPdfCompressionOptions options;
        options.SetJPEGQuality(-1);
        ASSERT_OK(document->SaveOptimizedCopyAsync(Utf16(environment->cache / "saved.pdf"), options, decodesContent,
                                                   nullptr, nullptr, nullptr));
        const std::string saved = ReadFile(environment->cache / "saved.pdf");
        EXPECT_EQ(Complaints(saved), "");
        EXPECT_TRUE(BigStream(saved, true) == data);
        // Holds in both directions: with decodesContent the saved dictionary must lack the filter,
        // and without it the filter must be there, even for the source that stored its data plain.
        EXPECT_EQ(BigStream(saved, false).find("/FlateDecode") == std::string::npos, decodesContent);
        EXPECT_LT(peak, data.size() / 4);  // The temporary document holds dictionaries, not the data.
    }
}

TEST(OptimizedSave, ReducesImagesToTheirLargestDrawingAtTheMaximumResolution)
{
    constexpr int kPixels = 1200;
    CPdfBuilder builder;
    const int image = builder.AddStream("/Subtype /Image /Width 1200 /Height 1200 /BitsPerComponent 8 "
                                        "/ColorSpace /DeviceRGB",
                                        Photograph(3, kPixels));
    // The scales multiply along the way: 2 in the outer form, 2 in this Matrix and 36 in the
    // content make 144 points, or 2 inches. At 150 per inch that needs 300 of the 1200 samples.
    const int inner = builder.AddStream("/Subtype /Form /BBox [0 0 1 1] /Matrix [2 0 0 2 0 0] /Resources << "
                                        "/XObject << /I " +
                                            Ref(image) + " >> >>",
                                        "36 0 0 36 0 0 cm /I Do");
    const int outer = builder.AddStream("/Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /Inner " +
                                            Ref(inner) + " >> >>",
                                        "2 0 0 2 0 0 cm /Inner Do");
    builder.AddPage("/Outer Do", "/XObject << /Outer " + Ref(outer) + " >>", "/MediaBox [0 0 612 792]");
    const std::string source = builder.Build();

    const std::string saved = Optimized(*OpenEditableDocument(source), -1, 150);
    EXPECT_EQ(Complaints(saved), "");
    const std::string list = Inspect(saved, {"pdfimages", "-list", "FILE"});
    EXPECT_THAT(list, testing::ContainsRegex("image +300 +300 +rgb +3 +8 +jpeg"));
    EXPECT_THAT(ShownObject(saved, image), HasSubstr("/Width 300"));
    EXPECT_LT(MeanDifference(DrawWithPdftoppm(saved), DrawWithPdftoppm(source)), 4);

    // The drawing shows 1200 / 2 = 600 samples per inch, below a limit of 1000, so the image keeps
    // its size.
    const std::string unlimited = Optimized(*OpenEditableDocument(source), -1, 1000);
    EXPECT_THAT(Inspect(unlimited, {"pdfimages", "-list", "FILE"}), testing::ContainsRegex("1200 +1200 +rgb"));
}

TEST(OptimizedSave, DropsARemovedPageThatAnOutlineItemStillNames)
{
    CPdfBuilder builder = TitledPage();
    const int removed = builder.AddTextPage("Removed");
    const int item = builder.Add("<< /Title (Item) /Dest [" + Ref(removed) + " /Fit] >>");
    builder.AddCatalogEntries("/Outlines " +
                              Ref(builder.Add("<< /First " + Ref(item) + " /Last " + Ref(item) + " >>")));
    auto document = OpenEditableDocument(builder.Build());
    // Pages count from 0, so this removes the second page, the one with the text, and leaves the
    // titled one.
    ASSERT_OK(document->RemovePages(1, 1));

    const std::string saved = Optimized(*document, -1);
    EXPECT_EQ(Complaints(saved), "");
    // The outline item itself survives with its number, and only its reference to the page turns
    // to null.
    EXPECT_THAT(ShownObject(saved, item), HasSubstr("/Dest [ null /Fit ]"));
    EXPECT_EQ(ObjectText(*OpenDocument(saved), removed), "missing");
    // By default qpdf drops objects that nothing refers to. Keeping them makes sure that the
    // page's content is really gone from the file and not merely unreachable.
    EXPECT_THAT(Rewritten(saved, {"--qdf", "--preserve-unreferenced"}), Not(HasSubstr("Removed")));
}

TEST(OptimizedSave, TakesKeysOfTheWrongKindAsTheyStand)
{
    // A type that is a string is no page, and no image either, and no reason to refuse the file.
    CPdfBuilder builder;
    const int note = builder.Add("<< /Type (Annot) /Subtype /Square /Rect [10 10 50 50] >>");
    // The strings stand where names belong, and the stream has neither bits nor a color space, so
    // treating it as an image would find nothing to work with.
    const int image = builder.AddStream("/Type (XObject) /Subtype (Image) /Width 1 /Height 1", "x");
    builder.AddPage("/I Do", "/XObject << /I " + Ref(image) + " >>", "/Annots [" + Ref(note) + "]");
    const std::string saved = Optimized(*OpenEditableDocument(builder.Build()), 80);
    EXPECT_EQ(Complaints(saved), "");
    EXPECT_THAT(ShownObject(saved, note), HasSubstr("/Type (Annot)"));
}

TEST(OptimizedSave, KeepsTheVersionAndTheTrailerEntriesThatItDoesNotWriteAnew)
{
    CPdfBuilder builder = TitledPage();
    const int additional = builder.AddStream("", "more");
    builder.AddTrailerEntries("/DocChecksum /0A1B2C /AdditionalStreams [" + Ref(additional) + "]");
    // Both headers have the same length, so the offsets in the cross-reference table still hold.
    const std::string source = Replaced(builder.Build(), "%PDF-1.7", "%PDF-2.0");

    const std::string saved = Optimized(*OpenEditableDocument(source), -1);
    EXPECT_TRUE(saved.starts_with("%PDF-2.0")) << saved.substr(0, 8);
    const std::string trailer = Inspect(saved, {"qpdf", "--show-object=trailer", "FILE"});
    EXPECT_THAT(trailer, HasSubstr("/DocChecksum /0A1B2C"));
    // Any object number will do, because what counts is that the reference survives. The next
    // check follows it to the data.
    EXPECT_THAT(trailer, testing::ContainsRegex("/AdditionalStreams \\[ [0-9]+ 0 R \\]"));
    EXPECT_THAT(Rewritten(saved, {"--qdf"}), HasSubstr("\nmore\n"));
}

TEST(OptimizedSave, KeepsTheValueOfEachSignatureOfAnEncryptedFileAsItStands)
{
    const std::string value = "3082050806092A864886F70D010702A0";
    CPdfBuilder builder = TitledPage();
    const int signature = builder.Add("<< /Type /Sig /ByteRange [0 1 2 3] /Contents <" + value + "> /Name (Signer) >>");
    builder.AddCatalogEntries("/AcroForm << /Fields [" +
                              Ref(builder.Add("<< /FT /Sig /T (S) /V " + Ref(signature) + " >>")) + "] >>");
    // Each cipher is tried with the source's objects stored singly and packed in object streams,
    // where strings are not encrypted one by one, so the signature is read in two different ways.
    const std::vector<std::string> ciphers[] = {{"40"}, {"128", "--use-aes=n"}, {"128", "--use-aes=y"}, {"256"}};
    for (const std::string objectStreams : {"disable", "generate"}) {
        for (const std::vector<std::string>& cipher : ciphers) {
            std::vector<std::string> options = {"--object-streams=" + objectStreams, "--encrypt", "", "owner"};
            options.insert(options.end(), cipher.begin(), cipher.end());
            options.push_back("--");
            const std::string saved = Optimized(*OpenEditableDocument(Rewritten(builder.Build(), options)), -1);
            EXPECT_THAT(saved, HasSubstr("/Contents <" + value + ">")) << cipher[0] << ' ' << objectStreams;
            // The name in the same dictionary must not be readable, which shows that the copy is
            // still encrypted and that only the value of the signature is exempt.
            EXPECT_THAT(saved, Not(HasSubstr("Signer")));
            EXPECT_EQ(Complaints(saved), "");
        }
    }
}

TEST(OptimizedSave, CopiesAStreamThatIsStoredAsItsVectorAlone)
{
    // Some writers store an empty stream encrypted with AES as the 16 bytes of its vector, without a block of padding.
    CPdfBuilder builder = TitledPage();
    builder.AddCatalogEntries("/Empty " + Ref(builder.AddStream("/Kind /Empty", "")));
    const std::string encrypted = Rewritten(
        builder.Build(), {"--object-streams=disable", "--compress-streams=n", "--encrypt", "", "owner", "256", "--"});
    // AES stores an empty stream as 16 bytes of vector and 16 of padding, hence the length of 32.
    // Leaving streams uncompressed keeps a filter out of this dictionary, so the text can be found
    // as it stands.
    const std::string head = "/Kind /Empty /Length 32 >>\nstream\n";
    const size_t data = encrypted.find(head);
    ASSERT_NE(data, std::string::npos);
    std::string vectorAlone = encrypted;
    // "16" is as long as "32", and the padding block becomes 16 spaces, so no byte after the
    // stream moves and the table of offsets stays right.
    vectorAlone.replace(data, head.size(), "/Kind /Empty /Length 16 >>\nstream\n");
    vectorAlone.replace(data + head.size() + 16, 16, std::string(16, ' '));

    const std::string saved = Optimized(*OpenEditableDocument(vectorAlone), -1);
    EXPECT_EQ(Complaints(saved), "");
    EXPECT_THAT(Inspect(saved, {"pdftotext", "FILE", "-"}), HasSubstr("Hello"));
}

TEST(Downsampler, AveragesTheCoveredArea)
{
    using TBytes = std::vector<uint8_t>;
    // A layout is width, height, components and bits. Halves round up: 0, 1, 4 and 5 average 2.5
    // and give 3. From three samples to two, each result covers one and a half: (30 + 60 / 2) /
    // 1.5 = 40 and (60 / 2 + 120) / 1.5 = 100. With one bit, each result covers two by two
    // samples, and two set bits of four are enough for a 1. The last cases are data that ends
    // early and a width of zero.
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
    const auto downsample = [](CPdfFile& input, const TPdfSampleLayout& layout, int32_t width, int32_t height,
                               CPdfFile& output) {
        CPdfImageDownsampler downsampler;
        PDF_TRY(downsampler.Init(layout, width, height));
        CPdfByteVector row;
        for (int32_t y = 0; y < layout.height; ++y) {
            PDF_TRY(PdfReadSampleRow(input, layout, row));
            PDF_TRY(downsampler.AddRow(row, output));
        }
        // Once all rows of the layout are in, one more must be refused; if it is accepted, the
        // case fails as Unexpected.
        return downsampler.AddRow(row, output) == TPdfError::InvalidArgument ? TPdfError::None : TPdfError::Unexpected;
    };
    for (const auto& [layout, samples, width, height, expected, error] : cases) {
        CPdfFilePtr input;
        const auto output = CPdfFileMem::Create();
        ASSERT_OK(CPdfFileMem::Create(samples, input));
        EXPECT_EQ(downsample(*input, layout, width, height, *output), error);
        // Checked after failures too, where the expected list is empty: nothing may have been
        // written before the error.
        EXPECT_THAT(expected, testing::ElementsAreArray(output->Contents().data(), output->Contents().size()));
    }
}

}  // namespace
