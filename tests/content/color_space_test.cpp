/*
 * Checks the colour space factory and the device spaces for grey, RGB and CMYK. The factory is
 * given references to objects of a built document, or bare names, and must return the right error
 * or component count. The device spaces are then driven directly, by single components and by rows
 * of samples, against fixed colours and against each other. One test swaps the trace sink, which
 * is shared state, and puts the old one back.
 */
#include "content/color/device_spaces.h"
#include "content_runner.h"
#include "core/trace.h"

#include <gmock/gmock.h>

#include <cmath>

using enum TPdfError;

TEST(ColorSpace, TheFactoryTakesNamesArraysAndReferences)
{
    CPdfBuilder builder;
    builder.AddPage("");
    // The number is reserved before the text is written, so the object can name itself.
    const auto addSelfReferring = [&](const std::string& before, const std::string& after) {
        const int number = builder.Reserve();
        builder.Set(number, before + Ref(number) + after);
        return number;
    };
    // A Pattern space counts the components of its underlying space: 0 without one, 4 over
    // DeviceCMYK. An array with just a device name works like the name, but a string in place of a
    // name is refused.
    const struct {
        int object;
        TPdfError result;
        size_t components = 0;
    } cases[] = {
        {builder.Add("[/DeviceGray]"), None, 1},
        {builder.Add("[/Pattern]"), None, 0},
        {builder.Add("[/Pattern " + Ref(builder.Add("/DeviceCMYK")) + "]"), None, 4},
        {builder.Add("[/Pattern /Nonsense]"), Unexpected},
        {builder.Add("[/Pattern 999 0 R]"), Unexpected},
        {builder.Add("[/CalCMYK]"), Unexpected},
        {builder.Add("<< >>"), Unexpected},
        {builder.Add("[]"), NotFound},
        {builder.Add("[1]"), InvalidArgument},
        {builder.Add("(DeviceRGB)"), InvalidArgument},
        {addSelfReferring("[/Pattern ", "]"), Unexpected},
    };
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    for (const auto& [object, result, components] : cases) {
        CPdfColorSpacePtr space;
        const auto reference = CPdfSimpleObject::CreateReference({uint32_t(object), 0});
        EXPECT_EQ(CPdfColorSpace::Create(document, *reference, space), result) << object;
        // Failed cases keep the default of 0 components, so this line also demands that they leave
        // no space behind.
        EXPECT_EQ(space ? space->Components() : 0, components) << object;
    }
}

// At namespace scope because the sink is a lambda without captures and can reach nothing local.
std::vector<std::string> traced;

TEST(ColorSpace, TracesANameThatIsNoFamilyNorResource)
{
    traced.clear();
    const TPdfTraceSink previous = PdfSetTraceSink([](std::string_view text) { traced.emplace_back(text); });
    RenderContent("/DeviceRGB cs 1 0 0 sc /Nonsense cs 0 0 1 sc 0 0 10 10 re f");
    // Restored before the check, so a failure can't leave later tests writing into this vector.
    PdfSetTraceSink(previous);
    // The match is exact: the name is reported once, and the operators after it add no message of
    // their own.
    EXPECT_THAT(traced, testing::ElementsAre("WARNING: Unexpected ColorSpace name \"Nonsense\"\n"));
}

TEST(ColorSpace, DeviceSpacesClampValuesAndIgnoreFurtherComponents)
{
    // 0.5 is 127.5 and rounds to 0x80, NaN becomes 0, and 300 is cut to 255. Index 3 is accepted
    // without effect, which gives 0xFF8000FF.
    CPdfDeviceRGB rgb;
    EXPECT_OK(rgb.SetComponentF(0, 0.5));
    EXPECT_OK(rgb.SetComponentF(1, NAN));
    EXPECT_OK(rgb.SetComponentI(2, 300));
    EXPECT_OK(rgb.SetComponentI(3, 7));
    EXPECT_EQ(rgb.RGB(), 0xFF8000FF);

    CPdfDeviceGray gray;
    EXPECT_OK(gray.SetComponentF(1, 1));
    EXPECT_EQ(gray.RGB(), kBlack);
}

TEST(ColorSpace, CMYKInterpolatesInItsTable)
{
    // Black ink alone stays a dark grey, and it takes all four inks in full to reach pure black.
    const struct {
        std::array<uint8_t, 4> inks;
        uint32_t color;
    } cases[] = {
        {{0, 0, 0, 0}, kWhite},       {{0, 0, 0, 255}, 0xFF282526},     {{255, 255, 255, 255}, kBlack},
        {{255, 0, 0, 0}, 0xFF01B3EE}, {{16, 0, 0, 0}, 0xFFEFFFFF},      {{0, 96, 0, 0}, 0xFFE5B1CE},
        {{0, 0, 160, 0}, 0xFFFFF585}, {{128, 128, 128, 0}, 0xFF897F7C}, {{128, 128, 128, 128}, 0xFF514B49},
    };
    for (const auto& [inks, color] : cases) {
        CPdfDeviceCMYK space;
        for (size_t i = 0; i < inks.size(); ++i)
            EXPECT_OK(space.SetComponentI(i, inks[i]));
        EXPECT_EQ(space.RGB(), color);
    }
}

TEST(ColorSpace, MoreInkIsNeverLighter)
{
    // The sum of the three channels, 0 to 765, from a row of one pixel.
    const auto brightness = [](std::array<uint8_t, 4> inks) {
        uint32_t color = 0;
        CPdfDeviceCMYK().ConvertPixels(inks.data(), {&color, 1});
        return (color >> 16 & 0xFF) + (color >> 8 & 0xFF) + (color & 0xFF);
    };
    for (int point = 0; point < 7 * 7 * 7 * 7; ++point) {
        // Reads the point as four digits in base 7 and scales each by 32. Point 50 is 1 + 0 * 7 +
        // 1 * 49, so its inks are 32, 0, 32 and 0.
        const auto level = [&](int divisor) { return uint8_t(point / divisor % 7 * 32); };
        const std::array inks{level(1), level(7), level(49), level(343)};
        for (size_t ink = 0; ink < inks.size(); ++ink) {
            std::array more = inks;
            // Levels go up to 6 * 32 = 192, so the added step reaches 224 at most and can't
            // overflow the byte.
            more[ink] += 32;
            ASSERT_LE(brightness(more), brightness(inks)) << point << " " << ink;
        }
    }
}

TEST(ColorSpace, ARowConvertsLikeItsPixelsOneByOne)
{
    // Begins with equal bytes, so the row has repeated pixels as well as changing ones. The 16
    // bytes make 16 grey, 5 RGB or 4 CMYK pixels; for RGB the last byte is left over.
    const uint8_t samples[] = {9, 9, 9, 9, 9, 9, 9, 9, 200, 13, 0, 255, 77, 140, 31, 64};
    for (const std::string_view name : {"DeviceGray", "DeviceRGB", "DeviceCMYK"}) {
        CPdfColorSpacePtr space;
        // Device names need no document, so null is enough here.
        ASSERT_OK(CPdfColorSpace::Create(nullptr, name, space));
        std::vector<uint32_t> row(std::size(samples) / space->Components()), oneByOne(row);
        space->ConvertPixels(samples, row);
        space->CPdfColorSpace::ConvertPixels(samples, oneByOne);
        EXPECT_EQ(row, oneByOne) << name;
    }
}
