/*
 * Mixes a source colour with a backdrop in integer arithmetic, with a pair of functions for each
 * blend mode. A caller turns a name into a mode, fetches the mode's pair from a constant table,
 * and calls one of the two with channels and alphas. Both get a mixed colour from Mix, which works
 * channel by channel or on the colour as a whole, and then weight it by the alphas. Names,
 * enumerators and table entries share one order.
 */
#include "raster/blend.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

using enum TPdfBlendMode;

// A name's position is the value of its enumerator, and the length of this list sets the number of
// table entries, so it must change together with TPdfBlendMode.
constexpr std::string_view kModeNames[] = {
    "Normal",    "Multiply",  "Screen",     "Overlay",   "Darken", "Lighten",    "ColorDodge", "ColorBurn",
    "HardLight", "SoftLight", "Difference", "Exclusion", "Hue",    "Saturation", "Color",      "Luminosity",
};

constexpr int32_t kSquare = 255 * 255;
constexpr int32_t kCube = 255 * 255 * 255;

/// round(sqrt(255 x)) - x
constexpr auto kSoftLightLift = [] {
    std::array<uint8_t, 256> table{};
    // The least root with root * (root + 1) >= 255 x is the rounded square root. It never falls as
    // x grows, so it carries over. For x = 64 it is 128, because 127 * 128 = 16256 is below 16320,
    // and the lift is 64.
    for (int32_t x = 0, root = 0; x < 256; ++x) {
        while (root * (root + 1) < 255 * x)
            ++root;
        table[x] = uint8_t(root - x);
    }
    return table;
}();

int32_t HardLightOf(int32_t light, int32_t base)
{
    // Odd, so never 0. Light 200 over base 100 has an excess of 145 and gives 245 - 56 = 189.
    const int32_t excess = 2 * light - 255;
    return excess > 0 ? excess + base - base * excess / 255 : 2 * light * base / 255;
}

int32_t SoftLightOf(int32_t light, int32_t base)
{
    const int32_t excess = 2 * light - 255;
    if (excess < 0)
        return base + excess * (255 - base) * base / kSquare;
    // Below a quarter of 255 the lift is a cubic polynomial, which still fits 32 bits when
    // multiplied by the excess; above, it comes from the table.
    if (base < 64)
        return base + excess * ((16 * base - 12 * 255) * base + 3 * kSquare) * base / kCube;
    return base + excess * kSoftLightLift[base] / 255;
}

template <TPdfBlendMode mode>
int32_t MixChannel(int32_t source, int32_t backdrop)
{
    switch (mode) {
    case Overlay: return HardLightOf(backdrop, source);
    case Darken: return std::min(source, backdrop);
    case Lighten: return std::max(source, backdrop);
    // The test for 255 keeps the divisor above 0. Source 155 over backdrop 50 gives 12750 / 100 =
    // 127.
    case ColorDodge: return source == 255 ? 255 : std::min(255, 255 * backdrop / (255 - source));
    case ColorBurn: return source == 0 ? 0 : 255 - std::min(255, 255 * (255 - backdrop) / source);
    case HardLight: return HardLightOf(source, backdrop);
    case SoftLight: return SoftLightOf(source, backdrop);
    case Difference: return std::abs(source - backdrop);
    case Exclusion: return source + backdrop - 2 * source * backdrop / 255;
    // Reached for Normal, and for Multiply and Screen, whose formulas below do not use the mixed
    // colour.
    default: return source;
    }
}

template <typename Function>
TPdfChannels EachChannel(Function function)
{
    return {function(0), function(1), function(2)};
}

int32_t Lum(const TPdfChannels& color)
{
    // The weights add up to 128, so the shift keeps a grey exactly as it is.
    return (38 * color[0] + 76 * color[1] + 14 * color[2]) >> 7;
}

int32_t Sat(const TPdfChannels& color)
{
    return std::ranges::max(color) - std::ranges::min(color);
}

TPdfChannels SetSat(const TPdfChannels& color, int32_t saturation)
{
    const int32_t least = std::ranges::min(color);
    const int32_t range = Sat(color);
    return EachChannel([&](int i) { return range == 0 ? 0 : (color[i] - least) * saturation / range; });
}

TPdfChannels SetLum(TPdfChannels color, int32_t lum)
{
    const int32_t shift = lum - Lum(color);
    color = EachChannel([&](int i) { return color[i] + shift; });
    // The channels spread over at most 255, so only one of the two corrections can apply, and its
    // range is above 0. Pure red (luminosity 75) set to 200 becomes (380, 125, 125), then (255,
    // 178, 178).
    const auto [least, most] = std::ranges::minmax(color);
    if (least < 0)
        color = EachChannel([&, range = lum - least](int i) { return lum + (color[i] - lum) * lum / range; });
    if (most > 255)
        color = EachChannel([&, range = most - lum](int i) { return lum + (color[i] - lum) * (255 - lum) / range; });
    return color;
}

/// The blend function B of ISO 32000.
template <TPdfBlendMode mode>
TPdfChannels Mix(const TPdfChannels& source, const TPdfChannels& backdrop)
{
    switch (mode) {
    case Hue: return SetLum(SetSat(source, Sat(backdrop)), Lum(backdrop));
    case Saturation: return SetLum(SetSat(backdrop, Sat(source)), Lum(backdrop));
    case Color: return SetLum(source, Lum(backdrop));
    case Luminosity: return SetLum(backdrop, Lum(source));
    default: return EachChannel([&](int i) { return MixChannel<mode>(source[i], backdrop[i]); });
    }
}

// Multiply and Screen have forms of their own, which round once where the general ones would round twice.

template <TPdfBlendMode mode>
TPdfChannels Blend(TPdfChannels source, int32_t alpha, TPdfChannels backdrop, int32_t backdropAlpha,
                   int32_t resultAlpha)
{
    const TPdfChannels mixed = Mix<mode>(source, backdrop);
    const auto blendChannel = [&](int i, int32_t ab, int32_t ar) {
        const int32_t cs = source[i];
        const int32_t cb = backdrop[i];
        if constexpr (mode == Multiply) {
            // Needs ar >= alpha. The sum is then at most 65025 * 65025, which fits an unsigned
            // 32-bit integer but not a signed one.
            const uint32_t painted = uint32_t(cs * alpha) * uint32_t(kSquare + ab * (cb - 255));
            return int32_t((painted + uint32_t((ar - alpha) * cb) * kSquare) / uint32_t(ar * kSquare));
        } else if constexpr (mode == Screen) {
            return cb + int32_t(int64_t(alpha) * (kSquare * cs + ((255 - cs) * ab - kSquare) * cb) / (ar * kSquare));
        } else {
            return cb + alpha * ((255 - ab) * cs + ab * mixed[i] - 255 * cb) / (255 * ar);
        }
    };
    // Over an opaque backdrop the divisors are constants.
    if (backdropAlpha == 255)
        return EachChannel([&](int i) { return blendChannel(i, 255, 255); });
    return EachChannel([&](int i) { return blendChannel(i, backdropAlpha, resultAlpha); });
}

template <TPdfBlendMode mode>
TPdfChannels KnockoutBlend(TPdfChannels source, int32_t alpha, TPdfChannels backdrop, int32_t backdropAlpha,
                           int32_t shape)
{
    const TPdfChannels mixed = Mix<mode>(source, backdrop);
    return EachChannel([&](int i) {
        const int32_t painted = source[i] * alpha;
        const int32_t behind = backdrop[i] * backdropAlpha;
        // Unsigned for the same reason: both factors reach 65025.
        const auto product = int32_t(uint32_t(painted) * uint32_t(behind) / 255);
        // The first two are the last formula with the mode's own mix put in. In Screen the term
        // alpha * behind cancels out, which leaves the whole shape as the backdrop's weight.
        if constexpr (mode == Multiply)
            return 255 * painted + (shape - alpha) * behind - painted * backdropAlpha + product;
        else if constexpr (mode == Screen)
            return 255 * painted + shape * behind - product;
        else
            return 255 * painted + (shape - alpha) * behind + backdropAlpha * (alpha * mixed[i] - painted);
    });
}

constexpr auto kBlendFunctions = []<size_t... modes>(std::index_sequence<modes...>)
{
    return std::array{TPdfBlendFunctions{Blend<TPdfBlendMode(modes)>, KnockoutBlend<TPdfBlendMode(modes)>}...};
}
(std::make_index_sequence<std::size(kModeNames)>());

}  // namespace

std::optional<TPdfBlendMode> PdfBlendModeFromName(std::string_view name)
{
    if (name == "Compatible")
        return Normal;
    const auto* found = std::ranges::find(kModeNames, name);
    if (found == std::end(kModeNames))
        return std::nullopt;
    return TPdfBlendMode(found - kModeNames);
}

const TPdfBlendFunctions& PdfBlendFunctions(TPdfBlendMode mode)
{
    // The index is not checked, so the mode must be one of the enumerators.
    return kBlendFunctions[size_t(mode)];
}
