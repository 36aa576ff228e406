/*
 * Checks PDF colour spaces with a calibrated, indexed, ICC, Separation or DeviceN family: which
 * definitions load, which errors the malformed ones give, and which ARGB colours come out. Most
 * tests write a space as PDF source into a CPdfBuilder, open the built document and create the
 * space from a reference; others render a page or drive an ICC profile and its cache directly.
 * Expected colours are constants, formulas in the test, or the output of the transicc tool.
 * Conversions of whole rows are compared with conversions of single pixels, so that a fast path
 * can't drift from the plain one.
 */
#include "content/color/device_spaces.h"
#include "content/color/icc_profile.h"
#include "content_runner.h"
#include "support/command.h"
#include "support/controlled_environment.h"

#include <lcms2.h>
#include <random>
#include <sstream>

using enum TPdfError;

namespace {

// The tests read profiles from this directory and also hand its paths to transicc, so they need
// both the files and the tool on the machine.
const std::string kProfiles = "/usr/share/color/icc/ghostscript/";
// The range is 255 wide, so a palette byte maps to a whole a or b value: byte 128 gives -128 + 128
// = 0, a neutral grey.
const std::string kLab = "[/Lab <</WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127]>>]";
// The alternate space and tint function that end a Separation or DeviceN array. With N 1 the blend
// is linear: tint 0 is red, 1 is blue and 0.5 is (0.5, 0, 0.5), or 0xFF800080.
const std::string kRedToBlue = "/DeviceRGB <</FunctionType 2 /N 1 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1]>>";

/// Colour spaces that are written as objects of one document.
class CSpaces {
public:
    CSpaces() { builder.AddPage(""); }

    // Adds the profile as a stream at once and returns source that refers to it. The entries
    // follow the number in /N directly, so they must start with a delimiter such as the slash of
    // "/Alternate".
    std::string ICC(int components, std::string_view profile, const std::string& entries = "")
    {
        return "[/ICCBased " + Ref(builder.AddStream("/N " + std::to_string(components) + entries, profile)) + "]";
    }

    // Writes the source as an indirect object and builds the whole document again, so references
    // to objects added earlier stay valid. Errors are returned rather than required to be absent,
    // which lets a test expect them.
    TPdfError TryLoad(const std::string& source, CPdfColorSpacePtr& space)
    {
        const int number = builder.Add(source);
        // Each opened document is kept until the CSpaces object goes, so a space returned to a
        // test never outlives its document there.
        m_documents.push_back(OpenDocument(builder.Build()));
        const auto reference = CPdfSimpleObject::CreateReference({uint32_t(number), 0});
        return CPdfColorSpace::Create(m_documents.back(), *reference, space);
    }

    /// A clone that has outlived its original.
    CPdfColorSpacePtr Load(const std::string& source)
    {
        CPdfColorSpacePtr space;
        REQUIRE_OK(TryLoad(source, space));
        // A case that sets no components sees the colour left by this reset, such as full tint for
        // a Separation space.
        space->Reset();
        return space->Clone();
    }

    CPdfBuilder builder;

private:
    std::vector<CPdfDocumentPtr> m_documents;
};

// Sets the given components in index order and requires each call to succeed, even for an index
// past the last component. Components that are not given keep their present values.
uint32_t ColorOf(CPdfColorSpace& space, const std::vector<double>& components)
{
    for (size_t i = 0; i < components.size(); ++i)
        REQUIRE_OK(space.SetComponentF(i, components[i]));
    return space.RGB();
}

// The largest difference in a single channel, alpha included, not the sum: 0xFF102030 and
// 0xFF122133 are 3 apart. The bytes are promoted to int before subtracting, so the difference
// can't wrap.
int Distance(uint32_t first, uint32_t second)
{
    int distance = 0;
    for (const int shift : {0, 8, 16, 24})
        distance = std::max(distance, std::abs(uint8_t(first >> shift) - uint8_t(second >> shift)));
    return distance;
}

std::vector<uint8_t> RandomSamples(size_t count)
{
    std::vector<uint8_t> samples(count);
    // The generator has its default seed, so every run and every call yields the same sequence,
    // and a failure can be repeated. Each byte is the low eight bits of one generated number.
    std::ranges::generate(samples, std::mt19937());
    return samples;
}

/// What transicc makes of the pixels. It takes CMYK in percent.
std::vector<uint32_t> ReferenceColors(const std::string& profile, const std::vector<uint8_t>& samples,
                                      size_t components)
{
    // One number per line, pixel after pixel. For CMYK a byte of 255 becomes 255 / 2.55 = 100
    // percent; other samples stay on the 0 to 255 scale.
    std::string input;
    for (const uint8_t sample : samples)
        input += std::to_string(components == 4 ? sample / 2.55 : sample) + "\n";
    // Terse output leaves bare numbers to parse, intent 0 is perceptual, and the result is in the
    // tool's built-in sRGB.
    std::istringstream output(CommandOutput({"transicc", "-n", "-t0", "-i", profile, "-o", "*sRGB"}, input));
    std::vector<uint32_t> colors;
    // Reading stops at the first triple that doesn't parse, so a failed run shows as too few
    // colours and callers must check the size or use at().
    for (double r, g, b; output >> r >> g >> b;)
        colors.push_back(kBlack | PdfComponentByte(r / 255) << 16 | PdfComponentByte(g / 255) << 8 |
                         PdfComponentByte(b / 255));
    return colors;
}

}  // namespace

TEST(ColorFamilies, ConvertTheirComponents)
{
    CSpaces spaces;
    // Two entries, red at 0 and green at 1. An index is rounded and then held to the palette: 0.6
    // and 7 both give green, -3 gives red.
    const std::string palette = "[/Indexed /DeviceRGB 1 <FF000000FF00>]";
    // Several cases pin down leniency. A single number as the Gamma of CalRGB counts as no gamma,
    // so 0.5 is taken as linear light and encodes to 0xBC, while the array form gives 0x80. A
    // black point has no effect: CalGray with gamma 2 turns 0.5 into 0.25, which encodes to 0x89.
    // An ICC stream whose profile is damaged or has another number of channels falls back to its
    // alternate or to the device space for its N.
    const struct {
        std::string source;
        // May be shorter or longer than the space needs. With two DeviceN colorants, setting just
        // the first leaves the initial blue; setting the second as well makes the first one's 0
        // count and gives red.
        std::vector<double> components;
        // Opaque ARGB, except for the colorant /None, which paints nothing and so gives 0,
        // transparent.
        uint32_t color;
    } cases[] = {
        {"[/CalRGB << >>]", {1, 1, 7}, kWhite},
        {"[/CalRGB << >>]", {}, kBlack},
        {"[/CalRGB <</Gamma 2.2>>]", {0.5, 0.5, 0.5}, 0xFFBCBCBC},
        {"[/CalRGB <</Gamma [2.2 2.2 2.2]>>]", {0.5, 0.5, 0.5}, 0xFF808080},
        {"[/CalGray <</WhitePoint [1 1 1]>>]", {0.5}, 0xFFBCBCBC},
        {"[/CalGray <</WhitePoint [1 1 1] /BlackPoint [1 1 1] /Gamma 2>>]", {0.5}, 0xFF898989},
        {kLab, {50, 0, 0}, 0xFF777777},
        {"[/Indexed " + kLab + " 0 <808080>]", {}, 0xFF777777},
        {palette, {0.6}, kGreen},
        {palette, {7}, kGreen},
        {palette, {-3}, kRed},
        {"[/Indexed /DeviceRGB 1 " + Ref(spaces.builder.AddStream("/Filter /ASCIIHexDecode", "FF00000000FF7777>")) +
             "]",
         {1},
         kBlue},
        {"[/Indexed /DeviceRGB 0 " + Ref(spaces.builder.Add("<0000FF>")) + "]", {}, kBlue},
        {spaces.ICC(3, "damaged", "/Alternate [/CalRGB << >>]"), {1, 1, 1}, kWhite},
        {spaces.ICC(3, ReadFile(kProfiles + "sgray.icc")), {1, 0, 0}, kRed},
        {spaces.ICC(3, ReadFile(kProfiles + "srgb.icc")), {0.5, 2, -1, 1}, 0xFF7FFF00},
        {spaces.ICC(4, "damaged"), {}, kWhite},
        {spaces.ICC(4, ReadFile(kProfiles + "default_cmyk.icc")), {}, kWhite},
        {"[/Separation /Spot " + kRedToBlue + "]", {}, kBlue},
        {"[/Separation /Spot " + kRedToBlue + "]", {0.5}, 0xFF800080},
        {"[/Separation /Spot /DeviceRGB <</FunctionType 2 /N 1 /Domain [0 1]>>]", {1}, kRed},
        {"[/Separation /None /DeviceCMYK null]", {0.5}, 0},
        {"[/DeviceN /Spot " + kRedToBlue + "]", {0}, kRed},
        {"[/DeviceN [/A /B] " + kRedToBlue + "]", {0}, kBlue},
        {"[/DeviceN " + Ref(spaces.builder.Add("[/A /B]")) + kRedToBlue + "]", {0, 1}, kRed},
        {"[/DeviceN [" + std::string(70, '/') + "] " + kRedToBlue + "]", std::vector(70, 0.0), kRed},
    };
    for (const auto& [source, components, color] : cases)
        EXPECT_EQ(ColorOf(*spaces.Load(source), components), color) << source;
}

TEST(ColorFamilies, CalibratedColorsAreDrawnAsTheirValuesSay)
{
    // Each patch against its colour on an sRGB display: white paper as white, the sRGB primaries as pure, a grey as
    // the sRGB curve encodes its luminance, and a tint halfway between two samples halfway between their colours.
    const auto encode = [](double linear) {
        // The sRGB transfer curve, with its straight part near black. For CalGray 0.5 with gamma
        // 2.2 the luminance is 0.2176, which encodes to 0.504 and so to byte 128.
        const double value = linear > 0.0031308 ? 1.055 * std::pow(linear, 1 / 2.4) - 0.055 : 12.92 * linear;
        const auto byte = uint32_t(std::lround(value * 255));
        return kBlack | byte << 16 | byte << 8 | byte;
    };
    // Blends each channel by itself and leaves alpha opaque. Halfway from white to 0xFFC81428 the
    // channels are 227.5, 137.5 and 147.5, which round up to 0xFFE48A94.
    const auto mix = [](uint32_t from, uint32_t to, double share) {
        uint32_t color = kBlack;
        for (const int shift : {0, 8, 16})
            color |= uint32_t(std::lround((from >> shift & 0xFF) * (1 - share) + (to >> shift & 0xFF) * share))
                     << shift;
        return color;
    };
    const std::string d50 = "/WhitePoint [0.9642 1 0.8249]", d65 = "/WhitePoint [0.9505 1 1.089]";
    // The matrix lists the XYZ of red, then green, then blue. Their sum is the white point, 0.4124
    // + 0.3576 + 0.1805 = 0.9505 for X, so "1 1 1" has to come out as white.
    const std::string srgbD65 = "[/CalRGB <<" + d65 +
                                " /Gamma [2.2 2.2 2.2] /Matrix [0.4124 0.2126 0.0193 0.3576 "
                                "0.7152 0.1192 0.1805 0.0722 0.9505]>>]";
    // The same primaries adapted to the D50 white. They must still be drawn as pure sRGB colours,
    // which fails if the white point is not adapted to that of the display.
    const std::string srgbD50 = "[/CalRGB <<" + d50 +
                                " /Gamma [2.2 2.2 2.2] /Matrix [0.4361 0.2225 0.0139 0.3851 "
                                "0.7169 0.0971 0.1431 0.0606 0.7141]>>]";
    CPdfBuilder pdf;
    // A sampled function with two samples of three bytes, white at tint 0 and 0xC81428 at tint 1.
    // Tints between them test the interpolation.
    const int tint = pdf.AddStream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2] /BitsPerSample 8 "
                                   "/Filter /ASCIIHexDecode",
                                   "FFFFFF C81428>");
    const struct {
        std::string space;
        std::string components;
        uint32_t color;
    } patches[] = {
        {"[/Lab <<" + d50 + ">>]", "100 0 0", kWhite},
        {"[/Lab <<" + d65 + ">>]", "100 0 0", kWhite},
        {"[/Lab <<" + d50 + ">>]", "50 0 -60", 0xFF027ADD},  // What the other renderers draw.
        {"[/Lab <<" + d50 + ">>]", "0 0 0", kBlack},
        {srgbD65, "1 0 0", kRed},
        {srgbD65, "0 0 1", kBlue},
        {srgbD65, "1 1 1", kWhite},
        {srgbD50, "1 0 0", kRed},
        {srgbD50, "0 1 0", kGreen},
        {srgbD50, "0 0 1", kBlue},
        {"[/CalGray <<" + d50 + " /Gamma 2.2>>]", "0.5", encode(std::pow(0.5, 2.2))},
        {"[/CalGray <<" + d65 + " /Gamma 1.8>>]", "0.25", encode(std::pow(0.25, 1.8))},
        {"[/CalGray <<" + d50 + " /Gamma 1.8>>]", "1", kWhite},
        {"[/Separation /Spot /DeviceRGB " + Ref(tint) + "]", "0.5", mix(kWhite, 0xFFC81428, 0.5)},
        {"[/Separation /Spot /DeviceRGB " + Ref(tint) + "]", "0.25", mix(kWhite, 0xFFC81428, 0.25)},
    };
    std::string content, spaces;
    // Each patch gets its own named space and a square of 10 by 10 units, ten to a row from the
    // bottom left. Patch 12 lies at x 20, y 10.
    for (size_t i = 0; i < std::size(patches); ++i) {
        const std::string name = "/S" + std::to_string(i);
        spaces += name + " " + patches[i].space + " ";
        content += name + " cs " + patches[i].components + " sc " + std::to_string(i % 10 * 10) + " " +
                   std::to_string(i / 10 * 10) + " 10 10 re f ";
    }
    pdf.AddPage(content, "/ColorSpace << " + spaces + ">>");
    const CPicture page = Render(pdf.Build());
    for (size_t i = 0; i < std::size(patches); ++i) {
        // Reads the middle of the square, away from its edges. PDF counts y upwards and the
        // picture downwards, hence the 99 minus: patch 12 is read at x 25, y 84.
        const uint32_t drawn = page.At(int(i % 10 * 10 + 5), int(99 - (i / 10 * 10 + 5)));
        EXPECT_LE(Distance(drawn, patches[i].color), 2)
            << patches[i].space << " " << patches[i].components << ": " << std::hex << drawn;
    }
}

TEST(ColorFamilies, RefuseMalformedAndSelfReferringSpaces)
{
    CSpaces spaces;
    // Builds a space that contains itself. The number is reserved first so that the object's own
    // text can refer to it; the returned source is a further space around that object. Loading
    // must end with an error instead of recursing without end.
    const auto around = [&](const auto& describe) {
        const int number = spaces.builder.Reserve();
        spaces.builder.Set(number, describe(Ref(number)));
        return describe(Ref(number));
    };
    // Near misses of valid input: a matrix of six numbers instead of nine, or a palette of three
    // bytes where two RGB entries need six. An Indexed limit of 256 is refused although its 257
    // bytes would suffice for DeviceGray.
    const std::pair<std::string, TPdfError> cases[] = {
        {"[/CalGray <</Gamma 2.2>>]", NotFound},
        {"[/CalRGB <</Matrix [1 0 0 1 0 0]>>]", Unexpected},
        {"[/Lab <</WhitePoint [1 1 (1)]>>]", InvalidArgument},
        {"[/ICCBased <</N 3>>]", InvalidArgument},
        {spaces.ICC(2, "damaged"), InvalidArgument},
        {"[/Indexed /DeviceRGB 1 <FF0000>]", InvalidArgument},
        {"[/Indexed /DeviceGray 256 (" + std::string(257, 'a') + ")]", InvalidArgument},
        {"[/Separation /Spot /DeviceRGB /Identity]", Unexpected},
        {"[/DeviceN 2 " + kRedToBlue + "]", Unexpected},
        {around([](const std::string& self) { return "[/Indexed " + self + " 0 (abc)]"; }), Unexpected},
        {around([](const std::string& self) { return "[/Separation /Spot " + self + " << >>]"; }), Unexpected},
        {around([](const std::string& self) { return "[/DeviceN [/A] " + self + " << >>]"; }), Unexpected},
        {around([&](const std::string& self) { return spaces.ICC(3, "damaged", "/Alternate " + self); }), Unexpected},
    };
    for (const auto& [source, error] : cases) {
        CPdfColorSpacePtr space;
        EXPECT_EQ(spaces.TryLoad(source, space), error) << source;
        // A failed load must leave the pointer empty, so callers can't pick up a half-built space.
        EXPECT_FALSE(space) << source;
    }
}

TEST(ColorFamilies, RowsConvertLikeTheirPixelsOneByOne)
{
    CSpaces spaces;
    // The calculator turns inputs a and b into b, a, a. The result depends on the order of the
    // colorants, so a row conversion that mixes them up is noticed.
    const std::string swap =
        Ref(spaces.builder.AddStream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{exch dup}"));
    // Divisible by one, two and three, so every space below gets whole pixels with no bytes left
    // over.
    const std::vector<uint8_t> samples = RandomSamples(30000);
    // The explicit std::string gives the list a single element type. Most random bytes exceed the
    // highest index of the Indexed space, 1, so both ways must also agree on indexes out of range.
    for (const std::string& source :
         {std::string("[/CalRGB <</Gamma [1.8 2 2.2]>>]"), "[/Indexed " + kLab + " 1 (abcdef)]",
          "[/Separation /Spot " + kRedToBlue + "]", "[/DeviceN [/A /B] /DeviceRGB " + swap + "]"}) {
        const CPdfColorSpacePtr space = spaces.Load(source);
        std::vector<uint32_t> row(samples.size() / space->Components()), oneByOne(row);
        space->ConvertPixels(samples.data(), row);
        // The qualified name calls the base class's conversion even where the space overrides it,
        // which makes it the yardstick for the row above.
        space->CPdfColorSpace::ConvertPixels(samples.data(), oneByOne);
        EXPECT_TRUE(row == oneByOne) << source;
    }
}

TEST(ICC, ColorsAndRowsMatchLittleCMS)
{
    // CMYK is interpolated in a grid, which rounds off the edge of the gamut.
    const struct {
        std::string file;
        int components;
        int tolerance;
    } cases[] = {{"rommrgb.icc", 3, 2}, {"a98.icc", 3, 2},     {"srgb.icc", 3, 2},         {"ps_rgb.icc", 3, 2},
                 {"sgray.icc", 1, 1},   {"ps_gray.icc", 1, 1}, {"default_cmyk.icc", 4, 12}};
    for (const auto& [file, components, tolerance] : cases) {
        CSpaces spaces;
        const CPdfColorSpacePtr space = spaces.Load(spaces.ICC(components, ReadFile(kProfiles + file)));
        const std::vector<uint8_t> samples = RandomSamples(200 * components);
        const std::vector<uint32_t> expected = ReferenceColors(kProfiles + file, samples, components);
        // The loops below index all vectors by this size, so a transicc run that failed or stopped
        // early must end the test here.
        ASSERT_EQ(expected.size(), 200) << file;

        std::vector<uint32_t> row(expected.size()), oneByOne(row);
        space->ConvertPixels(samples.data(), row);
        space->CPdfColorSpace::ConvertPixels(samples.data(), oneByOne);
        int worst = 0, sum = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            // Both ways of converting are held to the tolerance, pixel by pixel.
            worst = std::max({worst, Distance(row[i], expected[i]), Distance(oneByOne[i], expected[i])});
            sum += Distance(row[i], expected[i]);
        }
        EXPECT_LE(worst, tolerance) << file;
        // The sum over 200 pixels must stay under 200, an average of less than one step. A profile
        // with a wide tolerance may thus be far off in a few pixels but not in general.
        EXPECT_LT(sum, expected.size()) << file;
    }
}

/// An RGB profile of curves and a matrix that makes black lighter than zero, which is left to Little CMS.
std::string ProfileWithLightBlack()
{
    const cmsCIExyY white = {0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    // Gamma, factor and offset, in the order that Little CMS expects for its curve type 2. Input 0
    // gives 0.1 ^ 2.2, about 0.006, and input 1 gives exactly 1.
    const double parameters[] = {2.2, 0.9, 0.1};  // (0.9 x + 0.1) ^ 2.2
    cmsToneCurve* const curve = cmsBuildParametricToneCurve(nullptr, 2, parameters);
    cmsToneCurve* const curves[] = {curve, curve, curve};
    const cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    std::string bytes;
    // The first call, without a buffer, only reports the size; the second writes the bytes. If the
    // profile can't be made or measured, the string stays empty.
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    cmsCloseProfile(profile);
    // One curve serves all three channels, so it is freed once, through its own pointer.
    cmsFreeToneCurve(curve);
    return bytes;
}

TEST(ICC, RepeatedColorsConvertAsTheyDoAlone)
{
    for (const std::string& data : {ReadFile(kProfiles + "rommrgb.icc"), ProfileWithLightBlack()}) {
        // Two objects from the same bytes, so that what one remembers can't hide a mistake in the
        // other.
        CPdfICCProfilePtr fresh, used;
        ASSERT_OK(CPdfICCProfile::Create(3, AsBytes(data), fresh));
        ASSERT_OK(CPdfICCProfile::Create(3, AsBytes(data), used));

        // More colours than a profile remembers, in runs of one to nine pixels; each colour is new to `fresh` once.
        constexpr size_t kColors = 2000;
        const std::vector<uint8_t> palette = RandomSamples(3 * kColors);
        std::vector<uint32_t> expected(kColors);
        for (size_t color = 0; color < kColors; ++color)
            expected[color] = fresh->Convert(&palette[3 * color]);
        std::mt19937 random;
        std::vector<uint8_t> samples;
        std::vector<size_t> colorOf;
        // Runs are added whole, so the row ends up with 15000 to 15008 pixels. Colours come back
        // after many others, when they may have been pushed out of the profile's memory.
        while (colorOf.size() < 15000) {
            const size_t color = random() % kColors;
            for (size_t length = random() % 9 + 1; length > 0; --length) {
                samples.insert(samples.end(), palette.begin() + 3 * color, palette.begin() + 3 * color + 3);
                // Remembers which palette colour each pixel has, to find its expected value later.
                colorOf.push_back(color);
            }
        }

        std::vector<uint32_t> row(colorOf.size());
        used->ConvertPixels(samples.data(), row);
        // Like is compared with like: the long row with rows of one pixel, and Convert on the
        // well-used profile with the first Convert on the fresh one.
        for (size_t pixel = 0; pixel < row.size(); ++pixel) {
            uint32_t alone = 0;
            fresh->ConvertPixels(&samples[3 * pixel], {&alone, 1});
            ASSERT_EQ(row[pixel], alone) << pixel;
            ASSERT_EQ(used->Convert(&samples[3 * pixel]), expected[colorOf[pixel]]) << pixel;
        }
    }
}

TEST(ICC, StreamsOfTheSameBytesShareAProfile)
{
    const std::string rgb = ReadFile(kProfiles + "srgb.icc"), other = ReadFile(kProfiles + "a98.icc");
    CPdfICCProfilePtr profile;
    ASSERT_OK(CPdfICCProfile::Create(3, AsBytes(rgb), profile));
    CPdfICCProfilesCache cache;
    ASSERT_OK(cache.Add({7}, AsBytes(rgb), profile));
    // Removing the stream's key ends the lookup by key, yet the same bytes still find the same
    // profile object. The component count is part of that match, so asking for one component finds
    // nothing.
    cache.Remove({7});
    EXPECT_FALSE(cache.Find({7}));
    EXPECT_EQ(cache.Find(3, AsBytes(rgb)), profile);
    EXPECT_FALSE(cache.Find(1, AsBytes(rgb)));
    EXPECT_FALSE(cache.Find(3, AsBytes(other)));
    // The test still holds the profile here, so the miss that follows comes from the cache
    // forgetting it and not from its destruction.
    cache.Clear();
    EXPECT_FALSE(cache.Find(3, AsBytes(rgb)));
}

TEST(ICC, ProfilesBeyondTheCacheStillConvert)
{
    CSpaces spaces;
    std::string content, resources;
    // Each round adds a separate profile stream and fills a strip 4 units wide, so 25 strips cover
    // the page's 100 units.
    for (int i = 0; i < 25; ++i) {
        const std::string name = "/C" + std::to_string(i);
        resources += name + spaces.ICC(3, ReadFile(kProfiles + "rommrgb.icc"));
        content += name + " cs 0.4 0.6 0.2 sc " + std::to_string(4 * i) + " 0 4 100 re f ";
    }
    spaces.builder.AddPage(content, "/ColorSpace <<" + resources + ">>");
    // The constructor of CSpaces already added an empty page, so the page with the strips has
    // index 1.
    const CPicture picture = RenderPage(*LoadPage(*OpenDocument(spaces.builder.Build()), 1));
    // The operands 0.4, 0.6 and 0.2 are the bytes 102, 153 and 51. A strip whose space failed to
    // load would leave fewer than 10000 matching pixels.
    EXPECT_EQ(picture.Count(ReferenceColors(kProfiles + "rommrgb.icc", {102, 153, 51}, 3).at(0)), 100 * 100);
}

TEST(ICC, DeviceCMYKTakesTheDefaultProfileOrElseTheTable)
{
    // Reports success but leaves the profile pointer untouched, which stands for a system without
    // a CMYK profile, and counts how often it is asked.
    class CWithoutProfile final : public CControlledEnvironment {
    public:
        TPdfError LoadSystemCMYKProfile(void*&) override { return ++requests, None; }
        int requests = 0;
    };

    CSpaces spaces;
    const uint32_t cyan = ReferenceColors(kProfiles + "default_cmyk.icc", {255, 0, 0, 0}, 4).at(0);
    EXPECT_LE(Distance(ColorOf(*spaces.Load("/DeviceCMYK"), {1, 0, 0, 0}), cyan), 1);

    const auto environment = PdfMake<CWithoutProfile>();
    WriteFile(environment->cache / "plain.pdf", spaces.builder.Build());
    const CPdfDocumentPtr document = environment->Open(environment->cache / "plain.pdf");
    for (int i = 0; i < 2; ++i) {
        CPdfColorSpacePtr space;
        ASSERT_OK(CPdfColorSpace::Create(document, "DeviceCMYK", space));
        // The same colour that the built-in table gives for full cyan in the test of
        // CPdfDeviceCMYK.
        EXPECT_EQ(ColorOf(*space, {1, 0, 0, 0}), 0xFF01B3EE);
    }
    // Two spaces were created and both converted, yet the environment was asked once: the answer
    // that there is no profile has to be remembered too.
    EXPECT_EQ(environment->requests, 1);
}
