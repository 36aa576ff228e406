/*
 * Checks the filters for JPEG (DCT) and JPEG 2000 (JPX) data, mostly against the cjpeg, djpeg and
 * OpenJPEG command line tools. Data goes through a filter that hands out an image object; its
 * Decode then takes the matrix that maps the image to the device and picks a resolution from it.
 * JPEG pixels are read straight from the image's memory, JPEG 2000 pixels through its sample
 * reader. Settings such as the color space of the image dictionary go to the reader before Decode,
 * which works only once for an image. The pictures are mostly random bytes, so that a shifted row
 * or swapped component shows.
 */
#include "filters/dct_filter.h"
#include "filters/image_data.h"
#include "support/check.h"
#include "support/command.h"
#include "support/empty_jpeg2000.h"
#include "support/filter_harness.h"
#include "support/temp_dir.h"

using namespace std::literals;

namespace {

// Both sides are multiples of 8, so every scale in eighths gives whole pixels. The PPM header and
// the raw formats below repeat 96 and 64 as text and must change along with these.
constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr CPdfMatrix kFullSize = CPdfMatrix::Scaling(kWidth, kHeight);

using TColorSpace = IPdfSampleReader::TColorSpace;

std::string Ppm()
{
    return "P6\n96 64\n255\n" + RandomBytes(3 * kWidth * kHeight);
}

/// The samples of a binary PNM file with 8 bits for each.
std::string SamplesOf(const std::string& pnm)
{
    // The first match is the one in the header, since samples come after it; 5 is the length of
    // the text searched for.
    return pnm.substr(pnm.find("\n255\n") + 5);
}

// Asks the filter for image data instead of decoded bytes and feeds it in two halves, the second
// marked as the last. The image still has to be decoded by the caller.
CPdfAutoReleasePtr<IPdfImageData> ImageOf(std::string_view filterName, std::string_view coded)
{
    const CPdfFilterPtr filter = MakeFilter(filterName, {}, CPdfFilter::TOutput::BytesOrImageData);
    REQUIRE_OK(filter->Write(AsBytes(coded).first(coded.size() / 2), false));
    REQUIRE_OK(filter->Write(AsBytes(coded).subspan(coded.size() / 2), true));
    // The filter ends with this function, so the image needs a reference of its own.
    return PdfRetain(filter->ImageData());
}

std::string PixelsOf(const IPdfImageData& image)
{
    return std::string(AsText({image.Data(), image.Size()}));
}

// The extension of the output name selects the format: jp2 gives a file with boxes, j2k a bare
// codestream. Raw input also needs its layout in the options.
std::string JpxCoded(const std::string& inputName, std::string_view input, const std::string& outputName,
                     std::vector<std::string> options = {})
{
    const CTempDir dir;
    options.insert(options.begin(), {"opj_compress", "-i", dir.Write(inputName, input), "-o", dir / outputName});
    CommandOutput(options);
    return ReadFile(dir / outputName);
}

/// Every `step`th pixel, read one by one and as rows.
std::string PixelsOf(const IPdfSampleReader& reader, int step = 1)
{
    std::string pixels;
    for (int y = 0; y < kHeight; y += step) {
        std::vector<int32_t> xs;
        std::vector<uint8_t> single;
        for (int x = 0; x < kWidth; x += step) {
            xs.push_back(x);
            single.resize(single.size() + reader.Components());
            // The vector has just grown by one pixel, and the pixel goes into that new tail.
            reader.readPixel(x, y, &single[single.size() - reader.Components()]);
        }
        std::vector<uint8_t> row(single.size());
        // Takes one y for each x, so the row's y is repeated. The null pointer means that no mask
        // is wanted.
        reader.ReadPixels(xs, std::vector(xs.size(), y), row.data(), nullptr);
        EXPECT_EQ(row, single);
        pixels += AsText(row);
    }
    return pixels;
}

}  // namespace

TEST(Dct, DecodesAtTheSmallestScaleThatCoversTheDevice)
{
    const std::string jpeg = CommandOutput({"cjpeg"}, Ppm());
    for (int scale = 1; scale <= 8; ++scale) {
        const auto image = ImageOf("DCTDecode", jpeg);
        // A quarter turn: the scale lies in b and c while a and d are 0, so the sides must be
        // measured as lengths of vectors. Scale 3 asks for 36 by 24 pixels.
        const CPdfMatrix turned{0, kWidth * scale / 8.0, -kHeight * scale / 8.0, 0, 0, 0};
        ASSERT_OK(image->Decode(turned));
        EXPECT_EQ(image->Width(), kWidth * scale / 8u);
        EXPECT_EQ(image->Height(), kHeight * scale / 8u);
        const std::string expected = CommandOutput({"djpeg", "-scale", std::to_string(scale) + "/8"}, jpeg);
        EXPECT_TRUE(PixelsOf(*image) == SamplesOf(expected)) << scale;
        EXPECT_FALSE(image->NeedReload(turned));
        // One side grows by 1%, which the next larger scale has to cover. At 8/8 there is none, so
        // the image stays as it is.
        EXPECT_EQ(image->NeedReload(turned * CPdfMatrix::Scaling(1.01, 1)), scale < 8);
        EXPECT_EQ(image->Decode(turned), TPdfError::Unexpected);
    }
}

// Reading downward must be requested before Decode. The image then holds a window of rows instead
// of the whole picture, and ReadRows moves that window on.
TEST(Dct, ReadDownwardHoldsTheLatestRowsInTurnsAsTheyAreAskedFor)
{
    constexpr size_t kSide = 512;
    constexpr size_t kRowBytes = 3 * kSide;
    // The size in the header has to equal kSide.
    const std::string jpeg = CommandOutput({"cjpeg"}, "P6\n512 512\n255\n" + RandomBytes(kSide * kRowBytes));
    const std::string whole = SamplesOf(CommandOutput({"djpeg"}, jpeg));
    const auto image = ImageOf("DCT", jpeg);
    ASSERT_TRUE(image->CanReadDownward());
    image->ReadDownward();
    ASSERT_OK(image->Decode(CPdfMatrix::Scaling(kSide, -double(kSide))));
    ASSERT_TRUE(image->IsReadDownward());
    const size_t held = image->HeldRows();
    ASSERT_GE(held, 4u);
    ASSERT_LT(held, kSide / 4);
    ASSERT_EQ(image->Size(), held * kRowBytes);

    // As a row of pixels asks for the rows under it, and one more at each end.
    for (size_t end = 3; end <= kSide; end += 1 + end % 2) {
        // The end runs through 3, 5, 7 and so on, so the ranges are rows 0 to 2, 2 to 4, 4 to 6.
        // Neighbours share a row, which must still be there after the next call.
        const size_t first = end - 3;
        ASSERT_OK(image->ReadRows(first, end));
        for (size_t row = first; row < end; ++row) {
            // Rows take the slots in turns: if 16 were held, row 17 would be in slot 1, where row
            // 1 was before.
            ASSERT_TRUE(std::string_view(AsText({image->Data() + row % held * kRowBytes, kRowBytes})) ==
                        std::string_view(whole).substr(row * kRowBytes, kRowBytes))
                << row;
        }
    }
    // An empty range at the very end is valid.
    ASSERT_OK(image->ReadRows(kSide, kSide));
}

TEST(Dct, StaysBelowThePixelBudgetUnlessReadAsBytes)
{
    const std::string jpeg = CommandOutput({"cjpeg"}, Ppm());
    CPdfAutoReleasePtr<CPdfCDTFilter> filters[2];
    for (auto& filter : filters) {
        ASSERT_OK(PdfCreate(filter));
        // The budget is 96 * 64 / 4 = 1536 pixels.
        ASSERT_OK(filter->Init(kWidth * kHeight / 4));
    }
    ASSERT_OK(filters[0]->Write(AsBytes(jpeg), true));
    ASSERT_OK(filters[0]->Decode(kFullSize));
    // 4/8 would give 48 * 32 = 1536 pixels, which is not below the budget, so 3/8 with 36 * 24 =
    // 864 is taken. NeedReload then stays false although the device shows more, as no larger scale
    // is allowed.
    EXPECT_EQ(filters[0]->Width(), kWidth * 3 / 8u);
    EXPECT_FALSE(filters[0]->NeedReload(kFullSize));
    EXPECT_EQ(RunFilter(*filters[1], jpeg, 100), TFilterResult{SamplesOf(CommandOutput({"djpeg"}, jpeg))});
}

TEST(Dct, GivesTheSameRowsHoweverTheBytesArrive)
{
    // A JPEG comment segment. Its length 0x0102 is 258, the 256 random bytes and the two length
    // bytes themselves; neither length byte is zero, which would end the literal early. It goes in
    // after the two-byte start marker, and small pieces split it.
    const std::string comment = "\xFF\xFE\x01\x02" + RandomBytes(256);
    for (const char* option : {"-baseline", "-progressive", "-grayscale"}) {
        const std::string jpeg = CommandOutput({"cjpeg", option}, Ppm()).insert(2, comment);
        const TFilterResult expected{SamplesOf(CommandOutput({"djpeg"}, jpeg))};
        for (const size_t pieceSize : {size_t(1), size_t(100), SIZE_MAX}) {
            const CPdfFilterPtr filter = MakeFilter("DCT");
            // The bytes after the end marker must neither change the rows nor cause an error.
            EXPECT_EQ(RunFilter(*filter, jpeg + "endstream", pieceSize), expected) << option << pieceSize;
            EXPECT_TRUE(filter->IsEndOfData());
        }
    }
}

TEST(Dct, KeepsWhatATruncatedImageHas)
{
    const std::string jpeg = CommandOutput({"cjpeg"}, Ppm());
    const std::string whole = SamplesOf(CommandOutput({"djpeg"}, jpeg));
    const std::string cut = jpeg.substr(0, jpeg.size() * 2 / 3);

    const CPdfFilterPtr incremental = MakeFilter("DCT");
    const TFilterResult rows = RunFilter(*incremental, cut);
    EXPECT_OK(rows.error);
    // Read as bytes, a cut JPEG gives the rows decoded so far and no error; only IsEndOfData tells
    // that the end marker did not come.
    EXPECT_TRUE(!rows.bytes.empty() && whole.starts_with(rows.bytes));
    EXPECT_FALSE(incremental->IsEndOfData());

    const auto image = ImageOf("DCT", cut);
    ASSERT_OK(image->Decode(kFullSize));
    // Read as an image it keeps its full size, and what could not be decoded is mid-gray, 0x80.
    EXPECT_EQ(image->Size(), whole.size());
    EXPECT_TRUE(PixelsOf(*image).starts_with(rows.bytes));
    EXPECT_TRUE(PixelsOf(*image).ends_with(std::string(3 * kWidth, '\x80')));

    const std::string progressive = CommandOutput({"cjpeg", "-progressive"}, Ppm());
    // Only the two-byte end marker is gone. All scans are present, so the result equals that of
    // the whole file.
    const auto withoutEnd = ImageOf("DCT", progressive.substr(0, progressive.size() - 2));
    ASSERT_OK(withoutEnd->Decode(kFullSize));
    EXPECT_TRUE(PixelsOf(*withoutEnd) == SamplesOf(CommandOutput({"djpeg"}, progressive)));

    // None of these reaches image data: the 100 bytes end within the headers.
    for (const std::string& broken : {""s, jpeg.substr(0, 100), "no JPEG"s})
        EXPECT_EQ(ImageOf("DCT", broken)->Decode(kFullSize), TPdfError::Unexpected);
    EXPECT_EQ(RunFilter(*MakeFilter("DCT"), "no JPEG").error, TPdfError::Unexpected);
}

TEST(Dct, LetsAnAdobeMarkerWinOverJfif)
{
    const std::string rgb = CommandOutput({"cjpeg", "-rgb"}, Ppm());
    // A JFIF header implies YCbCr, whereas the Adobe marker that cjpeg writes with -rgb says RGB.
    // If JFIF won, the colors would be converted wrongly.
    const std::string both = std::string(rgb).insert(2, FromHex("FFE000104A46494600010100000100010000"));
    const std::string expected = SamplesOf(CommandOutput({"djpeg"}, rgb));
    const auto image = ImageOf("DCT", both);
    ASSERT_OK(image->Decode(kFullSize));
    EXPECT_TRUE(PixelsOf(*image) == expected);
    EXPECT_EQ(RunFilter(*MakeFilter("DCT"), both), TFilterResult{expected});
}

TEST(Jpx, GivesTheSamplesOfAFileAndOfACodestream)
{
    const std::string ppm = Ppm();
    const std::string samples = SamplesOf(ppm);
    // The -d option moves the image's origin on the reference grid and -t cuts it into tiles.
    // Neither may show in the samples, whose coordinates start at 0.
    for (const std::string& coded :
         {JpxCoded("in.ppm", ppm, "out.jp2"), JpxCoded("in.ppm", ppm, "out.j2k"),
          JpxCoded("in.ppm", ppm, "out.j2k", {"-d", "7,3"}), JpxCoded("in.ppm", ppm, "out.jp2", {"-t", "40,40"}),
          JpxCoded("in.ppm", ppm, "out.j2k", {"-d", "7,3", "-t", "40,40"})}) {
        const auto image = ImageOf("JPXDecode", coded);
        ASSERT_OK(image->Decode(kFullSize));
        const IPdfSampleReader& reader = *image->Reader();
        EXPECT_EQ(reader.ColorSpace(), TColorSpace::DeviceRGB);
        EXPECT_TRUE(PixelsOf(reader) == samples);
        // Coordinates outside the image are clamped to the nearest pixel, and the last of the
        // three components serves as alpha: index 2 for the first pixel, the last byte for the
        // last.
        EXPECT_EQ(reader.ReadAlpha(INT32_MIN, -3), uint8_t(samples[2]));
        EXPECT_EQ(reader.ReadAlpha(INT32_MAX, INT32_MAX), uint8_t(samples.back()));
        EXPECT_LT(image->Size(), 2 * samples.size()) << "8-bit samples are kept in a byte each";
        EXPECT_EQ(image->Decode(kFullSize), TPdfError::Unexpected);

        EXPECT_EQ(ImageOf("JPXDecode", coded.substr(0, coded.size() / 2))->Decode(kFullSize), TPdfError::Corrupted);
    }
    const CPdfFilterPtr filter = MakeFilter("JPXDecode", {}, CPdfFilter::TOutput::BytesOrImageData);
    // Data that is no JPEG 2000 already fails on Write, before there is an image to decode.
    EXPECT_EQ(filter->Write(AsBytes(ppm), true), TPdfError::Corrupted);
}

TEST(Jpx, ScalesSignedSamplesAndMatchesTheColorKeyBeforeThat)
{
    std::string raw;
    std::string expected;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        // Signed 12-bit samples from -2048 to 2047, stored high byte first. The expected byte maps
        // the lowest to 0 and the highest to 255, rounding down: i = 2048 gives 127.
        const int sample = i % 4096 - 2048;
        raw += {char(sample >> 8), char(sample)};
        expected += char(i % 4096 * 255 / 4095);
    }
    const auto image = ImageOf("JPXDecode", JpxCoded("in.raw", raw, "out.j2k", {"-F", "96,64,1,12,s"}));
    IPdfSampleReader& reader = *image->Reader();
    uint8_t components[4] = {};
    EXPECT_TRUE(reader.readPixel(0, 0, components));
    ASSERT_OK(image->Decode(kFullSize));
    EXPECT_TRUE(PixelsOf(reader) == expected);

    // A color key needs a lowest and a highest value for each component, so a single number is
    // refused.
    EXPECT_EQ(reader.SetColorKey(std::array{1}), TPdfError::Unexpected);
    // The key counts from the lowest sample, so 1 to 2 matches the second and third pixel. After
    // scaling, the first four samples would all be 0 and could not be told apart.
    ASSERT_OK(reader.SetColorKey(std::array{1, 2}));
    std::array<uint8_t, 4> masked;
    reader.ReadPixels(std::array{0, 1, 2, 3}, std::array{0, 0, 0, 0}, components, masked.data());
    EXPECT_EQ(masked, (std::array<uint8_t, 4>{0, 1, 1, 0}));
}

TEST(Jpx, SpreadsSubsampledComponents)
{
    constexpr int kFull = kWidth * kHeight;
    const std::string planes = RandomBytes(kFull + 2 * kFull / 4);
    // The second and third component have half the width and height. The color transform is
    // switched off because it needs components of equal size.
    const auto image =
        ImageOf("JPXDecode", JpxCoded("in.raw", planes, "out.j2k", {"-F", "96,64,3,8,u@1x1:2x2:2x2", "-mct", "0"}));
    ASSERT_OK(image->Decode(kFullSize));
    std::string expected;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Picks the nearest coarse sample, the later one on a tie: x = 1 and x = 2 both take
            // sample 1. Without the minimum x = 95 would ask for sample 48, but the last is 47.
            const int index = std::min(y + 1, kHeight - 1) / 2 * kWidth / 2 + std::min(x + 1, kWidth - 1) / 2;
            expected += {planes[y * kWidth + x], planes[kFull + index], planes[kFull + kFull / 4 + index]};
        }
    }
    EXPECT_TRUE(PixelsOf(*image->Reader()) == expected);
}

TEST(Jpx, DecodesOnlyTheLevelsThatTheDeviceShows)
{
    const CTempDir dir;
    const std::string ppm = Ppm();
    // Each reduction halves both sides. At 2 the image has 24 * 16 = 384 pixels, as many as a 16
    // by 24 device, while 25 * 16 = 400 needs the finer level. Four resolutions allow 3 reductions
    // at most, also for an empty device area.
    const std::pair<CPdfMatrix, int> cases[] = {
        {CPdfMatrix::Scaling(48, 32), 1}, {CPdfMatrix::Scaling(16, 24), 2}, {CPdfMatrix::Scaling(25, 16), 1},
        {CPdfMatrix::Scaling(1, 1), 3},   {CPdfMatrix::Scaling(0, 0), 3},
    };
    // Tiles whose sides are no multiple of the coarsest level's step.
    for (const std::string& coded : {JpxCoded("in.ppm", ppm, "out.jp2", {"-n", "4"}),
                                     JpxCoded("in.ppm", ppm, "out.jp2", {"-n", "4", "-t", "40,24"})}) {
        for (const auto& [ctm, reduction] : cases) {
            CommandOutput({"opj_decompress", "-r", std::to_string(reduction), "-i", dir.Write("in.jp2", coded), "-o",
                           dir / "out.ppm"});
            const auto image = ImageOf("JPXDecode", coded);
            ASSERT_OK(image->Decode(ctm));
            // The reader keeps the coordinates of the full size, so only every 2, 4 or 8 pixels is
            // a new one to compare with the smaller image of the tool.
            EXPECT_TRUE(PixelsOf(*image->Reader(), 1 << reduction) == SamplesOf(ReadFile(dir / "out.ppm"))) << ctm.a;
            EXPECT_FALSE(image->NeedReload(ctm));
            EXPECT_TRUE(image->NeedReload(kFullSize));
        }
    }
}

TEST(Jpx, LeavesOutAnImageWhoseDecodingWouldTakeMoreThanAnImageMay)
{
    // OpenJPEG keeps records of every code-block of a tile at every level, whatever it decodes: a few hundred bytes
    // can ask for gigabytes, also in the coding style of a tile-part.
    const struct {
        // Blocks with a side of 4 multiply the records: 7000 * 7000 pixels make about three
        // million blocks, 1000 * 750 fewer than 47000.
        TEmptyJpeg2000 image;
        TPdfError result;
    } cases[] = {
        {{.width = 4000, .height = 3000}, TPdfError::None},
        {{.width = 1000, .height = 750, .blockSide = 4, .isFile = true}, TPdfError::None},
        {{.width = 70000, .height = 70000, .components = 3, .levels = 10}, TPdfError::Unsupported},
        {{.width = 7000, .height = 7000, .blockSide = 4}, TPdfError::Unsupported},
        {{.width = 7000, .height = 7000, .tileBlockSide = 4}, TPdfError::Unsupported},
        {{.width = 7000, .height = 7000, .tileBlockSide = 4, .isFile = true}, TPdfError::Unsupported},
    };
    for (const auto& [image, result] : cases) {
        const std::string coded = EmptyJpeg2000(image);
        const auto decoded = ImageOf("JPXDecode", coded);
        const std::string name = std::to_string(image.width) + (image.tileBlockSide ? " tile-part" : "");
        ASSERT_EQ(decoded->Decode(CPdfMatrix::Scaling(500, 500)), result) << name;
        if (result != TPdfError::None)
            continue;
        uint8_t gray = 0;
        decoded->Reader()->readPixel(int32_t(image.width / 2), int32_t(image.height / 2), &gray);
        // No coded data means mid-gray in every pixel. The position is given in full-size
        // coordinates although a coarser level was decoded.
        EXPECT_EQ(gray, 128) << name;
        EXPECT_LT(decoded->Size(), size_t(1) << 20) << "the level that 500 pixels need";
    }
}

TEST(Jpx, ChoosesAColorSpaceThatTheComponentsCanFill)
{
    constexpr char kSrgb = 16, kGray = 17, kSycc = 18;
    const struct {
        int components;
        char declared;
        // Number of components of the color space in the image dictionary, 0 for none. In these
        // cases that space is used when the number equals the file's; otherwise the declared space
        // or the component count decides, and two components declared as sRGB fit nothing.
        uint32_t inDictionary;
        std::optional<TColorSpace> chosen;
    } cases[] = {
        {3, kSrgb, 3, TColorSpace::Image},
        {3, kSycc, 4, TColorSpace::DeviceRGB},
        {4, kSrgb, 3, TColorSpace::DeviceRGB},
        {4, kSycc, 0, TColorSpace::DeviceCMYK},
        {1, kSrgb, 3, TColorSpace::DeviceGray},
        {2, kGray, 1, TColorSpace::DeviceGray},
        {2, kSrgb, 0, std::nullopt},
    };
    for (const auto& [components, declared, inDictionary, chosen] : cases) {
        const std::string format = "96,64," + std::to_string(components) + ",8,u";
        std::string coded = JpxCoded("in.raw", RandomBytes(components * kWidth * kHeight), "out.jp2", {"-F", format});
        // After the four letters come three single bytes and a four-byte number, high byte first,
        // so offset 10 is the low byte of the declared color space.
        coded[coded.find("colr") + 10] = declared;
        const auto image = ImageOf("JPXDecode", coded);
        image->Reader()->SetImageColorSpace({inDictionary});
        ASSERT_EQ(image->Decode(kFullSize), chosen ? TPdfError::None : TPdfError::NotImplemented) << format;
        EXPECT_TRUE(!chosen || image->Reader()->ColorSpace() == chosen) << format;
    }
}

TEST(Jpx, ThePaletteOfAnIndexedSpaceComesBeforeThatOfTheFile)
{
    std::string indexes = RandomBytes(kWidth * kHeight);
    for (char& index : indexes)
        index &= 1;
    std::string coded = JpxCoded("in.raw", indexes, "out.jp2", {"-F", "96,64,1,8,u"});
    // Two boxes of 20 bytes each, with a palette of two colors spelled RGB and rgb. The literal is
    // split before cmap because its c would otherwise be read as a further digit of the
    // hexadecimal escape.
    constexpr char kBoxes[] = "\0\0\0\x14pclr\0\2\3\7\7\7RGBrgb\0\0\0\x14"
                              "cmap\0\0\1\0\0\0\1\1\0\0\1\2";
    // The boxes go inside the jp2h box, so its length grows by 40. Only the lowest length byte is
    // changed, which holds while the sum fits in a byte.
    coded[coded.find("jp2h") - 1] += sizeof kBoxes - 1;
    coded[coded.find("colr") + 10] = 16;  // sRGB
    // Four bytes before the name is the length field of the codestream box, where the header box
    // before it ends.
    coded.insert(coded.find("jp2c") - 4, kBoxes, sizeof kBoxes - 1);

    const auto plain = ImageOf("JPXDecode", coded), indexed = ImageOf("JPXDecode", coded);
    indexed->Reader()->SetImageColorSpace({.components = 1, .isIndexed = true});
    ASSERT_OK(plain->Decode(kFullSize));
    ASSERT_OK(indexed->Decode(kFullSize));
    EXPECT_EQ(PixelsOf(*plain->Reader()).substr(0, 3), indexes[0] ? "rgb" : "RGB");
    EXPECT_TRUE(PixelsOf(*indexed->Reader()) == indexes);
}

// A 4-bit index of 15 would become 255 if scaled, and a coarser level would mix neighbouring
// indexes into unrelated ones. So the full resolution is kept even for a device of 10 by 10.
TEST(Jpx, NeitherScalesNorAveragesPaletteIndexes)
{
    std::string indexes = RandomBytes(kWidth * kHeight);
    for (char& index : indexes)
        index &= 15;
    const auto image = ImageOf("JPXDecode", JpxCoded("in.raw", indexes, "out.j2k", {"-F", "96,64,1,4,u"}));
    image->Reader()->SetImageColorSpace({.components = 1, .isIndexed = true});
    ASSERT_OK(image->Decode(CPdfMatrix::Scaling(10, 10)));
    EXPECT_TRUE(PixelsOf(*image->Reader()) == indexes);
}
