/*
 * Checks images that stand in the content itself, between BI, ID and EI, where the reader has to
 * find out for itself where the data end. The tests draw such an image and look at the picture and
 * at a shape painted after it, which appears if reading resumes at the right place. Two of them
 * also feed the content byte by byte, so that each token and marker is cut apart.
 */
#include "content_runner.h"
#include "support/command.h"
#include "support/filter_harness.h"
#include "support/temp_dir.h"

#include <zlib.h>

using enum TPdfError;
using namespace std::string_literals;

namespace {

// The dictionaries and the header for cjpeg below spell this out as 16 and must change with it.
constexpr int kSide = 16;

/// Grey samples with end markers among them, and white space at both ends.
std::string Samples()
{
    std::string samples = "\n EI \x80\x81\r\nEI\n\x82";
    // Stops two short of 256 to leave room for the white space appended below.
    while (samples.size() < kSide * kSide - 2)
        samples += char(samples.size() * 37);
    return samples + "\r ";
}

}  // namespace

TEST(InlineImage, DrawsLikeTheSameImageAsAnXObject)
{
    const std::string samples = Samples();
    // The same data go behind both dictionaries. Flate without compression leaves the end markers
    // readable in the data, and the data for two filters carry 20 bytes behind the end of the
    // Flate stream, which must not disturb it.
    const struct {
        std::string brief, full, data;
    } encodings[] = {
        {"", "", samples},
        {"/F /AHx", "/Filter /ASCIIHexDecode", ToHex(samples) + ">"},
        {"/F /Fl", "/Filter /FlateDecode", Deflated(samples, Z_NO_COMPRESSION)},
        {"/F [/AHx /Fl] /DP [null null]", "/Filter [/ASCIIHexDecode /FlateDecode]",
         ToHex(Deflated(samples, Z_BEST_COMPRESSION) + std::string(20, '\xEE')) + ">"},
        {"/F /DCT", "/Filter /DCTDecode", CommandOutput({"cjpeg"}, "P5 16 16 255\n" + samples)},
    };
    const CTempDir dir;
    for (const auto& [brief, full, data] : encodings) {
        SCOPED_TRACE(brief);
        const auto place = [](const std::string& image) { return "q 64 0 0 64 8 8 cm " + image + " Q 80 80 9 9 re f"; };
        CPdfBuilder external;
        const int image = external.AddStream(
            "/Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8 /ColorSpace /DeviceGray " + full, data);
        external.AddPage(place("/I Do"), "/XObject << /I " + Ref(image) + " >>");
        const CPicture expected = Render(external.Build());
        // Image and square cover 64 * 64 + 81 = 4177 pixels; without the image 9919 would stay
        // white.
        ASSERT_LT(expected.Count(kWhite), 7000);

        const std::string content = place("BI /W 16 /H 16 /BPC 8 /CS /G " + brief + " ID " + data + "\nEI");
        EXPECT_EQ(RenderContent(content), expected);
        CContentRunner runner;
        EXPECT_OK(runner.RunByteByByte(content));
        EXPECT_EQ(runner.picture, expected);

        CPdfBuilder builder;
        builder.AddPage(content);
        // Here qpdf has to find the end of the image, and the minimum of 0 bytes makes it move
        // small images too.
        const std::string rewritten = CommandOutput(
            {"qpdf", "--externalize-inline-images", "--ii-min-bytes=0", dir.Write("in.pdf", builder.Build()), "-"});
        EXPECT_EQ(Render(rewritten), expected);
    }
}

TEST(InlineImage, FindsItsEndOrSaysWhyNot)
{
    const std::string gray = "/W 1 /H 1 /BPC 8 /CS /G ";
    const uint32_t grayA = 0xFF414141;
    // The decode array inverts red and green but not blue, so a white sample turns blue. Where one
    // byte of an RGB sample is there, the other two count as 0, hence red.
    const struct {
        std::string image;
        TPdfError result;
        uint32_t color = kWhite;
    } cases[] = {
        {gray + "ID\r\nA EI", None, grayA},
        {gray + "ID\rAEI", None, grayA},
        {gray + "/SomethingOfGreatLength [1] /D null /I true ID A EI", None, grayA},
        {"/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/RGB] /D [1 0 1 0 0 1] ID \xFF\xFF\xFF EI", None, kBlue},
        {"/W 1 /H 1 /BPC 8 /CS /Named ID A EI", None, grayA},
        {"/W 1 /H 1 /IM true ID \0 EI"s, None, kBlack},
        {gray + "/F /AHx ID 41>1234 5678 EI", None, grayA},
        {gray + "/F /AHx ID 41>1234 56789 EI", Unexpected},
        {gray + "/F /AHx ID 4z what follows is no operator EI", None},
        {"/W 1 /H 1 /BPC 8 /CS /RGB ID \xFF", None, kRed},
        {gray, None},
        {gray + "ID A EX", Unexpected},
        {gray + "1 ID A EI", Unexpected},
        {gray + "/F ID A EI", Unexpected},
        // An image that cannot be read draws nothing, and the content goes on after it, as other readers go on.
        {gray + "/F [/AHx /Fl] /DP [null] ID A EI", None},
        {gray + "/F /Nonsense ID A EI", None},
        {"/H 1 ID A EI", None},
        {"/W 1 /H 1 /BPC 8 /CS /Missing ID A EI", None},
    };
    for (const auto& [image, result, color] : cases) {
        const bool isComplete = image.ends_with("EI");
        // The image fills the left half and the square the right. Without an EI no square is
        // added, as it would be read as part of the image.
        const std::string content = "50 0 0 100 0 0 cm BI " + image + (isComplete ? " 0 1 0 rg 1 0 1 1 re f" : "");
        for (const auto run : {&CContentRunner::Run, &CContentRunner::RunByteByByte}) {
            CContentRunner runner("/ColorSpace << /Named /DeviceGray >>");
            EXPECT_EQ((runner.*run)(content), result) << image;
            EXPECT_EQ(runner.picture.At(25, 50), color) << image;
            EXPECT_EQ(runner.picture.At(75, 50), isComplete && result == None ? kGreen : kWhite) << image;
        }
    }
}

// An EI inside JPEG data, as in a comment, is no end; data whose filter's end marker is missing end at the EI that
// follows all the image's samples, where other readers end them too, and text data at the first EI.
TEST(InlineImage, EndsWhereItsDataAreComplete)
{
    const std::string samples(64, '\x20');
    const std::string jpeg = CommandOutput({"cjpeg", "-grayscale"}, "P5 8 8 255\n" + samples);
    // The length 8 counts its own two bytes and the six of the text. The comment goes in right
    // after the two bytes that start a JPEG file.
    const std::string comment = "\xFF\xFE\x00\x08x EI y"s;
    const std::string commented = jpeg.substr(0, 2) + comment + jpeg.substr(2);
    // +<VdL stands for four samples of 0x20, the run length C1 for 257 - 193 = 64 copies, and the
    // missing last hexadecimal digit counts as 0.
    const struct {
        std::string what, image;
    } cases[] = {
        {"an EI in a comment", "/F /DCT ID " + commented},
        {"and a length", "/F /DCT /L " + std::to_string(commented.size()) + " ID " + commented},
        {"hexadecimal without >", "/F /AHx ID " + ToHex(samples)},
        {"ASCII base-85 without ~>", "/F /A85 ID " + Repeated("+<VdL", 16)},
        {"run lengths without 128", "/F /RL ID \xC1\x20"},
        // The last group of text data is short: it gives its samples only at the end, which the EI tells.
        {"an odd last hex digit", "/F /AHx ID " + ToHex(samples).substr(0, 127)},
        {"a short last base-85 group", "/F /A85 ID " + Repeated("+<VdL", 15) + "+<Vd"},
        {"and another filter behind", "/F [/A85 /AHx] ID " + Repeated("1,(I;", 31) + "1,(H"},
    };
    for (const auto& [what, image] : cases) {
        SCOPED_TRACE(what);
        const std::string content =
            "50 0 0 100 0 0 cm BI /W 8 /H 8 /BPC 8 /CS /G " + image + " EI 0 1 0 rg 1 0 1 1 re f";
        CContentRunner runner;
        EXPECT_OK(runner.Run(content));
        EXPECT_EQ(runner.picture.At(25, 50), 0xFF202020);
        EXPECT_EQ(runner.picture.At(75, 50), kGreen);
    }
}
