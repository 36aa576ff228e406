/*
 * Checks how painted pixels combine, against two kinds of reference. A floating point model
 * predicts every blend mode in each kind of group to within a few levels, while tables of exact
 * pixels pin the rounding. Further tests hold the bulk blending routine to the rule for one pixel,
 * and follow masks, knockout shapes, isolated groups and shadings. Tests that merge groups keep
 * one order: initialise a group from its parent, draw into the group's own graphics, then
 * composite it into that same parent, inner groups before outer ones.
 */
#include "content/shading/shading.h"
#include "raster/canvas.h"
#include "raster/compositor.h"

#include <random>

namespace {

constexpr std::string_view kModes[] = {
    "Normal",    "Multiply",  "Screen",     "Overlay",   "Darken", "Lighten",    "ColorDodge", "ColorBurn",
    "HardLight", "SoftLight", "Difference", "Exclusion", "Hue",    "Saturation", "Color",      "Luminosity",
};

constexpr TPdfPixelBox kOnePixel{0, 0, 1, 1};

constexpr uint32_t Argb(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue)
{
    return PdfMakeARGB(alpha, red, green, blue);
}

// The transparency model of ISO 32000 in floating point.

using TColor = std::array<double, 3>;

// The colour is not multiplied by alpha, so a clear layer can still carry one.
struct TLayer {
    TColor color{};
    double alpha = 0;
};

TLayer LayerOf(uint32_t pixel)
{
    return {{(pixel >> 16 & 255) / 255.0, (pixel >> 8 & 255) / 255.0, (pixel & 255) / 255.0}, (pixel >> 24) / 255.0};
}

uint32_t PixelOf(const TLayer& layer)
{
    const auto byte = [](double value) { return uint32_t(std::clamp(value, 0.0, 1.0) * 255 + 0.5); };
    return Argb(byte(layer.alpha), byte(layer.color[0]), byte(layer.color[1]), byte(layer.color[2]));
}

// Here b is the backdrop channel and s the source channel, both from 0 to 1. The four modes that
// Mix treats itself have no entry, and at() throws for them.
double MixChannel(std::string_view mode, double b, double s)
{
    const double root = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
    const auto hardLight = [](double b, double s) { return s <= 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s); };
    // Every formula is worked out on each call, whichever mode is asked for, so the dodge and burn
    // entries must guard their own divisions by zero.
    const std::map<std::string_view, double> results = {
        {"Normal", s},
        {"Multiply", b * s},
        {"Screen", b + s - b * s},
        {"Overlay", hardLight(s, b)},
        {"Darken", std::min(b, s)},
        {"Lighten", std::max(b, s)},
        {"ColorDodge", s == 1 ? 1 : std::min(1.0, b / (1 - s))},
        {"ColorBurn", s == 0 ? 0 : 1 - std::min(1.0, (1 - b) / s)},
        {"HardLight", hardLight(b, s)},
        {"SoftLight", s <= 0.5 ? b - (1 - 2 * s) * b * (1 - b) : b + (2 * s - 1) * (root - b)},
        {"Difference", std::abs(b - s)},
        {"Exclusion", b + s - 2 * b * s},
    };
    return results.at(mode);
}

TColor Mix(std::string_view mode, const TColor& b, const TColor& s)
{
    const auto lum = [](const TColor& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; };
    const auto sat = [](const TColor& c) { return std::ranges::max(c) - std::ranges::min(c); };
    // Stretches the channels so that the least becomes 0 and the greatest becomes saturation. A
    // grey has no spread to stretch and turns black, which also avoids dividing by zero.
    const auto setSat = [&](TColor c, double saturation) {
        const double least = std::ranges::min(c), range = sat(c);
        for (double& channel : c)
            channel = range > 0 ? (channel - least) * saturation / range : 0;
        return c;
    };
    const auto setLum = [&](TColor c, double l) {
        // Shifting to the luminosity l can push a channel out of range, and then all are drawn
        // towards l until it fits. Red given blue's 0.11 becomes 0.81, -0.19, -0.19; the factor
        // 0.11 / 0.30 turns this into about 0.367, 0, 0. As the spread is at most 1, only one end
        // can overflow.
        const double shift = l - lum(c), least = std::ranges::min(c) + shift, most = std::ranges::max(c) + shift;
        for (double& channel : c)
            channel = l + (channel + shift - l) * (least < 0 ? l / (l - least) : most > 1 ? (1 - l) / (most - l) : 1);
        return c;
    };
    if (mode == "Hue")
        return setLum(setSat(s, sat(b)), lum(b));
    if (mode == "Saturation")
        return setLum(setSat(b, sat(s)), lum(b));
    if (mode == "Color" || mode == "Luminosity")
        return mode == "Color" ? setLum(s, lum(b)) : setLum(b, lum(s));
    return {MixChannel(mode, b[0], s[0]), MixChannel(mode, b[1], s[1]), MixChannel(mode, b[2], s[2])};
}

// The source lies on top. The alphas may not both be 0, as the colour is divided by their union.
TLayer Over(const TLayer& backdrop, const TLayer& source, std::string_view mode = "Normal")
{
    TLayer result{{}, backdrop.alpha + source.alpha - backdrop.alpha * source.alpha};
    const TColor mixed = Mix(mode, backdrop.color, source.color);
    for (size_t i = 0; i < 3; ++i) {
        // Blending counts only as far as there is a backdrop: over a clear one the source colour
        // shows unmixed.
        const double painted = std::lerp(source.color[i], mixed[i], backdrop.alpha);
        result.color[i] = std::lerp(backdrop.color[i], painted, source.alpha / result.alpha);
    }
    return result;
}

TEST(Compositing, EveryBlendModeFollowsTheTransparencyModelInEveryKindOfGroup)
{
    // No options means drawing straight onto the page. Each of the five kinds gets 100 rounds per
    // mode.
    const std::optional<TPdfGroupOptions> groups[] = {
        std::nullopt, {{}}, {{.isolated = true}}, {{.knockout = true}}, {{.isolated = true, .knockout = true}}};
    std::mt19937 random(2);
    for (const std::string_view mode : kModes) {
        const bool isSeparable = *PdfBlendModeFromName(mode) < TPdfBlendMode::Hue;
        for (int round = 0; round < 500; ++round) {
            // The alpha is 64 or more, so the model never divides by an empty union.
            const auto anyColor = [&] {
                return uint32_t(random() % 3 ? 64 + random() % 192 : 255) << 24 | (random() & 0xFFFFFF);
            };
            const uint32_t page = anyColor(), under = anyColor(), top = anyColor();
            const auto& options = groups[round % std::size(groups)];

            TCanvas canvas(3, 3, page);
            CPdfOffscreenGroup group;
            if (options)
                REQUIRE_OK(group.Init(canvas.graphics, {1, 1, 3, 3}, *options));
            CPdfGraphics& target = options ? group.Graphics() : canvas.graphics;
            FillBox(target, {0, 0, 3, 3}, under);

            // Some modes magnify the rounding of their backdrop without bound, so the model starts from those bytes.
            const bool isIsolated = options && options->isolated;
            // An isolated group starts from nothing, the others from the page beneath.
            const TLayer initial = isIsolated ? TLayer() : LayerOf(page);
            // The alpha comes from the model because a group that is not isolated stores its own
            // alpha without the page's, though its colours include the page.
            const TLayer second{LayerOf(target.Target().Row(1)[1]).color, Over(initial, LayerOf(under)).alpha};
            ASSERT_LE(ColorDistance(PixelOf(second), PixelOf(Over(initial, LayerOf(under)))), 3);

            ASSERT_TRUE(target.State().SetBlendMode(mode));
            FillBox(target, {0, 0, 3, 3}, top);
            if (options)
                REQUIRE_OK(canvas.graphics.CompositeGroup(group));

            // In a knockout group the second box meets the initial backdrop, as if the first had
            // never been painted.
            const TLayer inside = Over(options && options->knockout ? initial : second, LayerOf(top), mode);
            // Only an isolated result still has to be laid over the page; the others already
            // contain it.
            const TLayer expected = isIsolated ? Over(LayerOf(page), inside) : inside;
            // Hue and its like may stray furthest: red over blue comes to 93.5 in the model, while
            // the table of exact pixels below expects 91.
            ASSERT_LE(ColorDistance(canvas.picture.At(2, 2), PixelOf(expected)), !isSeparable ? 8
                                                                                 : options    ? 4
                                                                                              : 3)
                << mode << " " << round;
        }
    }
}

TEST(Compositing, RoundsAsStoredPicturesExpect)
{
    // The order matters: every target from Knockout on makes a knockout group.
    enum TTarget { Page, Group, Nested, Knockout, KnockoutOverPage, KnockoutOverColor };
    constexpr uint32_t kGray = Argb(255, 128, 128, 128);
    constexpr uint32_t kClearWhite = 0x00FFFFFF;
    const struct {
        TTarget target;
        // The backdrop goes into the pixel beneath each group, and before into the pixel that is
        // then painted on.
        uint32_t backdrop, before, color;
        // Coverage and constant alpha multiply. At 127 and 255, blue on white leaves 128 parts of
        // the white, hence 128, 128, 255.
        uint8_t coverage, alpha;
        // Where two alphas join, their product loses its fraction: 150 and 100 give 250 - 58 =
        // 192.
        uint32_t after;
        std::string_view mode = "Normal";
        // When set, alpha counts as shape too. In a knockout group, alpha 0 at full coverage wipes
        // red to 0; with the flag there is no shape left, and the red stays.
        bool alphaIsShape = false;
    } cases[] = {
        {Page, 0, kWhite, kBlue, 127, 255, Argb(255, 128, 128, 255)},
        {Page, 0, kWhite, kBlack, 255, 128, Argb(255, 127, 127, 127)},
        {Page, 0, kWhite, kBlack, 254, 255, Argb(255, 1, 1, 1)},
        {Page, 0, Argb(255, 100, 200, 0), Argb(0, 200, 100, 255), 255, 128, Argb(255, 150, 150, 128)},
        {Page, 0, Argb(255, 200, 0, 0), Argb(0, 0, 200, 0), 255, 100, Argb(255, 122, 78, 0)},
        {Page, 0, Argb(0, 200, 200, 200), Argb(0, 10, 20, 30), 255, 100, Argb(100, 10, 20, 30)},
        {Page, 0, Argb(0, 18, 52, 86), kRed, 0, 255, Argb(0, 18, 52, 86)},
        {Page, 0, Argb(150, 200, 200, 200), kBlack, 255, 100, Argb(192, 96, 96, 96)},
        {Page, 0, 0xFFC8C8C8, kGray, 255, 255, Argb(255, 100, 100, 100), "Multiply"},
        {Page, 0, kGray, 0x646464, 255, 128, Argb(255, 88, 88, 88), "Multiply"},
        {Page, 0, 0xFFC8C8C8, kGray, 255, 255, Argb(255, 227, 227, 227), "Screen"},
        {Page, 0, kClearWhite, kBlack, 255, 255, kBlack, "Screen"},
        {Page, 0, 0xFF646464, 0xC8C8C8, 255, 255, Argb(255, 134, 134, 134), "SoftLight"},
        {Page, 0, kBlue, kRed, 255, 255, Argb(255, 91, 0, 0), "Hue"},
        {Page, 0, kBlue, kRed, 255, 128, Argb(255, 45, 0, 127), "Hue"},
        {Group, kWhite, kClearWhite, kBlack, 255, 128, Argb(128, 127, 127, 127)},
        {Group, kWhite, 0, kBlue, 255, 128, Argb(128, 0, 0, 128)},
        {Group, 0, 0, kBlue, 255, 128, Argb(128, 0, 0, 255)},
        {Group, 0x80000000, Argb(0, 100, 0, 0), Argb(0, 200, 0, 0), 255, 128, Argb(128, 166, 0, 0)},
        {Nested, 0x80000000, kClearWhite, kBlack, 255, 128, Argb(128, 110, 110, 110)},
        {Knockout, 0, kRed, kBlue, 127, 255, Argb(255, 128, 0, 127)},
        {Knockout, 0, kBlue, kRed, 128, 255, Argb(255, 128, 0, 127)},
        {Knockout, 0, kRed, kBlue, 255, 0, 0},
        {Knockout, 0, kRed, kBlue, 255, 0, kRed, "Normal", true},
        {Knockout, 0, 0, Argb(0, 200, 100, 50), 255, 128, Argb(128, 200, 100, 50), "Difference"},
        {Knockout, 0, Argb(64, 0, 0, 0), kBlack, 255, 128, Argb(159, 0, 0, 0), "Normal", true},
        {Knockout, 0, Argb(1, 255, 255, 255), kWhite, 255, 1, Argb(1, 255, 255, 255), "Normal", true},
        {KnockoutOverColor, kBlue, kGreen, kRed, 255, 0, Argb(0, 0, 0, 255)},
        {KnockoutOverColor, kWhite, kClearWhite, kBlack, 255, 128, Argb(128, 127, 127, 127)},
        {KnockoutOverColor, kBlack, 0, kWhite, 255, 128, Argb(128, 128, 128, 128)},
        {KnockoutOverPage, Argb(128, 255, 0, 0), Argb(0, 255, 0, 0), kBlue, 255, 128, Argb(128, 84, 0, 170)},
        {KnockoutOverPage, kRed, Argb(128, 17, 34, 51), kBlue, 255, 128, Argb(128, 127, 0, 128)},
        {KnockoutOverPage, 0, kRed, kBlue, 255, 0, 0},
    };
    for (const auto& row : cases) {
        TCanvas canvas(1, 1, row.backdrop);
        CPdfOffscreenGroup groups[2];
        CPdfGraphics* target = &canvas.graphics;
        const TPdfGroupOptions options{row.target == Knockout, row.target >= Knockout, row.target == KnockoutOverColor,
                                       row.backdrop};
        // Page paints on the canvas itself, Nested goes through two groups and the rest through
        // one. Each parent pixel is set before Init, since a group may take its backdrop from it.
        for (CPdfOffscreenGroup& group : std::span(groups, row.target == Page ? 0 : row.target == Nested ? 2 : 1)) {
            *target->Target().pixels = row.backdrop;
            ASSERT_OK(group.Init(*target, kOnePixel, options));
            target = &group.Graphics();
        }
        *target->Target().pixels = row.before;
        target->State().SetBlendMode(row.mode);
        target->State().alphaIsShape = row.alphaIsShape;
        CPdfCompositor(*target, row.alpha).Composite({0, 0, 1}, row.color, &row.coverage, &row.coverage);
        EXPECT_EQ(*target->Target().pixels, row.after) << "row " << &row - cases;
    }
}

// Runs 87 pixels through PdfBlendNormal for each pair of alphas and compares them with the blend
// function applied to one pixel at a time. The odd count leaves a remainder for any even vector
// width.
TEST(Compositing, VectorCodeGivesTheResultsOfTheGeneralRule)
{
    const auto blend = PdfBlendFunctions(TPdfBlendMode::Normal).blend;
    for (const int behind : {0, 77, 255}) {
        for (uint32_t before = 0; before < 256; ++before) {
            for (uint32_t alpha = 0; alpha < 256; ++alpha) {
                // Between them, the channels of these pixels move by every distance, up and down.
                std::array<uint32_t, 87> pixels, colors, expected;
                const uint8_t after = PdfAlphaUnion(before, alpha);
                for (uint32_t i = 0; i < pixels.size(); ++i) {
                    const uint32_t flip = (before + alpha + i) % 2 ? 0xFFFFFF : 0;
                    pixels[i] = before << 24 | flip;
                    // As i runs to 86, the three channels span 0 to 86, 85 to 171 and 170 to 255;
                    // only the last needs a limit, at 256.
                    colors[i] = Argb(0, i, 85 + i, std::min(170 + i, 255u)) ^ flip;
                    // A pixel that stays clear keeps its hidden colour. Otherwise the colour is
                    // weighed by alphas that include what lies behind, while the stored alpha
                    // leaves that out.
                    expected[i] =
                        after == 0
                            ? pixels[i]
                            : PdfPixelOf(after, blend(PdfChannelsOf(colors[i]), alpha, PdfChannelsOf(pixels[i]),
                                                      PdfAlphaUnion(before, behind), PdfAlphaUnion(after, behind)));
                }
                const std::vector<uint8_t> alphas(pixels.size(), alpha), backdrop(pixels.size(), behind);
                PdfBlendNormal(pixels, colors.data(), alphas.data(),
                               {behind == 255, behind ? backdrop.data() : nullptr});
                ASSERT_EQ(pixels, expected) << behind << " " << before << " " << alpha;
            }
        }
    }
}

TEST(Compositing, PixelsOfSeveralAlphasBlendAsEachWouldAlone)
{
    // Clear, translucent and opaque pixels side by side, painted and not, as where the boxes of glyphs overlap.
    std::minstd_rand random;
    constexpr uint32_t kLevels[] = {0, 0, 1, 128, 254, 255, 255};
    const auto level = [&] { return kLevels[random() % std::size(kLevels)]; };
    for (int round = 0; round < 4000; ++round) {
        std::array<uint32_t, 11> pixels;
        std::array<uint8_t, 11> alphas, behind;
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = level() << 24 | (random() & 0xFFFFFF);
            alphas[i] = uint8_t(level());
            behind[i] = round % 2 ? uint8_t(level()) : 0;
        }
        const uint32_t color = random() & 0xFFFFFF;
        // Copied before anything is blended, so both ways start from the same pixels.
        std::array<uint32_t, 11> alone = pixels;
        for (size_t i = 0; i < pixels.size(); ++i)
            PdfBlendNormal(std::span(&alone[i], 1), color, &alphas[i], {.alphas = &behind[i]});
        PdfBlendNormal(pixels, color, alphas.data(), {.alphas = behind.data()});
        ASSERT_EQ(pixels, alone) << "round " << round;
    }
}

TEST(Compositing, MasksAndAlphasAreMultipliedAndDividedOnce)
{
    TCanvas canvas(3, 1);
    // The mask holds one pixel, the middle one; the others take the outside value 100.
    ASSERT_OK(canvas.State().BeginSoftMask({1, 0, 2, 1}, 100));
    canvas.State().OwnSoftMask().Bytes()[0] = 254;
    const uint8_t half[] = {127, 127, 127};
    CPdfCompositor(canvas.graphics, 128).Composite({0, 0, 3}, kBlack, half, half);
    // The outer product 127 * 100 * 128 / 255 / 255 is 24.9996 and gives 24, as it is divided as a
    // whole and rounded down. The middle one, 127 * 254 * 128, gives 63.
    EXPECT_EQ(canvas.picture.Pixels(), (std::vector<uint32_t>{24 << 24, 63 << 24, 24 << 24}));

    // A solid colour scales its alpha by the coverage first.
    TCanvas solid(1, 1);
    SetColor(solid.graphics, 0x80000000);
    // Covers exactly the left half of the pixel, yet is no rectangle, as one edge slopes outside
    // the picture.
    AddLines(solid.graphics, {{0, -1}, {0.5, -1}, {0.5, 2}, {0, 3}});
    ASSERT_OK(solid.graphics.Fill(kNonZero));
    EXPECT_EQ(solid.picture.At(0, 0), 64u << 24);

    // A soft mask that misses the clip box still has its outside value.
    ASSERT_OK(solid.State().BeginSoftMask({1, 0, 2, 1}, 51));
    solid.picture.At(0, 0) = 0;
    FillBox(solid.graphics, {0, 0, 1, 1}, kBlack);
    EXPECT_EQ(solid.picture.At(0, 0), 51u << 24);
}

TEST(Compositing, AGroupInAKnockoutGroupKnocksOutWithItsShapeOnly)
{
    TCanvas canvas(8, 4, kWhite);
    FillBox(canvas.graphics, {5, 0, 6, 4}, kBlack);
    CPdfOffscreenGroup outer;
    ASSERT_OK(outer.Init(canvas.graphics, {1, 1, 8, 4}, {.knockout = true}));
    FillBox(outer.Graphics(), {0, 0, 8, 4}, kRed);

    CPdfOffscreenGroup inner;
    // The box is in the pixels of outer, whose origin is page pixel (1, 1), so inner covers x 3 to
    // 8 and y 2 to 4 of the page. FillBox still takes page coordinates.
    ASSERT_OK(inner.Init(outer.Graphics(), {2, 1, 7, 3}, {}));
    FillBox(inner.Graphics(), {4, 0, 6, 4}, 0x800000FF);
    // Paints nothing visible but has a shape, so it knocks out the red and lets the white page
    // show at x = 6.
    FillBox(inner.Graphics(), {6, 0, 7, 4}, 0x00000000);
    const uint8_t half = 127;
    for (int i = 0; i < 2; ++i)
        ASSERT_OK(inner.Graphics().FillGlyph({{4, 0, 5, 1}, &half, 1}));
    // Two coverages of 127 join to 254 - 63 = 191, although the fill alpha is 0 by now.
    EXPECT_EQ(inner.Graphics().Group().alphaLayer[4], 191);

    ASSERT_OK(outer.Graphics().CompositeGroup(inner));
    ASSERT_OK(canvas.graphics.CompositeGroup(outer));
    // At x = 7 the red stays, because the glyphs touched row 2 and this reads row 3.
    EXPECT_EQ(canvas.picture.Cropped(3, 3, 5, 1).Pixels(),
              (std::vector<uint32_t>{kRed, 0xFF7F7FFF, 0xFF000080, kWhite, kRed}));
}

TEST(Compositing, IsolatedGroupsOverClearPixelsAreDrawnInPlaceAndClearWhatTheClipHides)
{
    const struct {
        uint32_t corner;  // Under the outer group, where the clip hides it.
        bool isInPlace;
    } cases[] = {{0, true}, {kBlue, false}};
    for (const auto& row : cases) {
        TCanvas canvas(6, 4);
        // With blue here, the pixels under outer are no longer all clear, so it cannot be drawn in
        // place.
        canvas.picture.At(0, 0) = row.corner;
        CPdfOffscreenGroup outer;
        ASSERT_OK(outer.Init(canvas.graphics, {0, 0, 5, 4}, {.isolated = true}));
        FillBox(outer.Graphics(), {0, 3, 5, 4}, kRed);

        CPdfOffscreenGroup inner;
        ASSERT_OK(inner.Init(outer.Graphics(), {2, 1, 5, 3}, {.isolated = true}));
        FillBox(inner.Graphics(), {2, 1, 5, 3}, Argb(128, 0, 255, 0));
        // Clips after inner has been drawn. Its column x = 2 is already in the shared pixels and
        // must be cleared on compositing.
        outer.Graphics().State().IntersectClipBox({3, 0, 5, 4});
        ASSERT_OK(outer.Graphics().CompositeGroup(inner));

        canvas.State().IntersectClipBox({1, 0, 6, 4});
        ASSERT_OK(canvas.graphics.CompositeGroup(outer));
        EXPECT_EQ(outer.IsInParent(), row.isInPlace);
        EXPECT_TRUE(inner.IsInParent());
        EXPECT_EQ(canvas.picture.At(0, 0), row.corner);
        canvas.picture.At(0, 0) = 0;
        EXPECT_EQ(Sketch(canvas.picture), "......|...++.|...++.|.####.|") << row.corner;
        EXPECT_EQ(canvas.picture.At(3, 2), Argb(128, 0, 255, 0));
        EXPECT_EQ(canvas.picture.At(1, 3), kRed);
    }
}

TEST(Compositing, ShadingsAreSampledAtPixelCentresWhereTheClipShows)
{
    struct TRamp final : CPdfShading {
        TPdfError Load(const CPdfDictionary&, CPdfResolver&) override { return TPdfError::None; }
        uint32_t ColorAt(double x, double y) override
        {
            leftmost = std::min(leftmost, x);
            return Argb(255, uint32_t(x), uint32_t(y), 0);
        }
        double leftmost = 1000;
    };
    const auto ramp = PdfMake<TRamp>();
    TCanvas canvas(4, 2);
    // One pixel is 32 units wide, so the centres lie at x = 16, 48, 80 and 112.
    canvas.State().ModifyCTM(CPdfMatrix::Scaling(1.0 / 32, 1.0 / 32));
    ASSERT_OK(canvas.State().DetachClipMask());
    std::ranges::copy(std::array{0, 0, 255, 128, 0, 0, 0, 255}, canvas.State().OwnClipMask().Bytes().begin());
    ASSERT_OK(canvas.graphics.FillShading(*ramp));
    EXPECT_EQ(canvas.picture.Pixels(), (std::vector<uint32_t>{0, 0, Argb(255, 80, 16, 0), Argb(128, 112, 16, 0), 0, 0,
                                                              0, Argb(255, 112, 48, 0)}));
    // Columns 0 and 1 are hidden in both rows, so their centres at 16 and 48 must never be asked
    // for.
    EXPECT_EQ(ramp->leftmost, 80);
}

}  // namespace
