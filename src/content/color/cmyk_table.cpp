#include "content/color/cmyk_table.h"

#include "core/environment/bitmap.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kGridSize = CPdfCMYKTable::kGridSize;
constexpr size_t kInks = 4;
constexpr size_t kChannels = 3;
constexpr size_t kBlack = 3;
constexpr size_t kFull = kGridSize - 1;
constexpr int32_t kGridStep = 32;

using TGridPoint = std::array<size_t, kInks>;

/// Each ink alone, from none to full.
constexpr uint32_t kRamps[kInks][kGridSize] = {
    {0xFFFFFF, 0xE0F1FC, 0xC5E5F9, 0xABD9F7, 0x90CEF4, 0x76C4F2, 0x58BBF0, 0x2EB3EE, 0x00ACEC},
    {0xFFFFFF, 0xF5E3ED, 0xEDCADE, 0xE5B1CE, 0xDE98BE, 0xD880B0, 0xD366A2, 0xCE4695, 0xCA0088},
    {0xFFFFFF, 0xFFFDE4, 0xFFFBCD, 0xFFF9B5, 0xFFF79D, 0xFFF585, 0xFFF46A, 0xFFF24B, 0xFFF22D},
    {0xFFFFFF, 0xE0E1E2, 0xC5C7C9, 0xABACAF, 0x929496, 0x7B7C7E, 0x626365, 0x474749, 0x272425},
};

/// Every combination of full inks. Bit 0 of the index is cyan, bit 1 magenta, bit 2 yellow and bit 3 black.
constexpr uint32_t kSolids[1 << kInks] = {
    0xFFFFFF, 0x00ACEC, 0xCA0088, 0x32348E, 0xFFF22D, 0x33A457, 0xCC2229, 0x39393C,
    0x272425, 0x001220, 0x200008, 0x000008, 0x201E00, 0x001400, 0x200000, 0x000000,
};

/// Greys that come out darker than mixing the solids predicts. Their neighbours within the reach follow them.
constexpr double kMidToneReach = 4;
constexpr struct {
    TGridPoint point;
    uint32_t color;
} kMidTones[] = {{{4, 4, 4, 0}, 0x897F7C}, {{4, 4, 4, 4}, 0x514B49}};

constexpr int32_t Channel(uint32_t color, size_t channel)
{
    return color >> (16 - 8 * channel) & 0xFF;
}

constexpr size_t IndexOf(const TGridPoint& point)
{
    return ((point[0] * kGridSize + point[1]) * kGridSize + point[2]) * kGridSize + point[3];
}

/// The share of the paper that an ink seems to cover at a step of its ramp, as one channel sees it.
double Coverage(size_t ink, size_t step, size_t channel)
{
    const int32_t depth = 255 - Channel(kRamps[ink][kFull], channel);
    return depth == 0 ? double(step) / kFull : double(255 - Channel(kRamps[ink][step], channel)) / depth;
}

/// Mixes the solids by the areas that they cover, which reproduces the ramps and the solids themselves exactly.
double MixedChannel(const TGridPoint& point, size_t channel)
{
    double values[std::size(kSolids)];
    std::ranges::transform(kSolids, values, [&](uint32_t solid) { return Channel(solid, channel); });
    for (size_t ink = kInks; ink-- > 0;) {
        const double coverage = Coverage(ink, point[ink], channel);
        const size_t withInk = size_t(1) << ink;
        for (size_t solid = 0; solid < withInk; ++solid)
            values[solid] += (values[solid + withInk] - values[solid]) * coverage;
    }
    return values[0];
}

uint32_t CorrectedChannel(const TGridPoint& point, size_t channel)
{
    double value = MixedChannel(point, channel);
    for (const auto& [midTone, color] : kMidTones) {
        double nearness = 1;
        for (size_t ink = 0; ink < kInks; ++ink)
            nearness *= std::max(0.0, 1 - std::abs(double(point[ink]) - double(midTone[ink])) / kMidToneReach);
        if (nearness > 0)
            value += nearness * (Channel(color, channel) - MixedChannel(midTone, channel));
    }
    return static_cast<uint32_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

/// The value `fraction` 32nds of the way from `from` to `to`.
constexpr int32_t Interpolate(int32_t from, int32_t to, int32_t fraction)
{
    return to + (from - to) * (kGridStep - fraction) / kGridStep;
}

}  // namespace

const CPdfCMYKTable& CPdfCMYKTable::Instance()
{
    static const CPdfCMYKTable kTable;
    return kTable;
}

CPdfCMYKTable::CPdfCMYKTable()
{
    for (size_t index = 0; index < m_colors.size(); ++index) {
        TGridPoint point;
        for (size_t ink = kInks, rest = index; ink-- > 0; rest /= kGridSize)
            point[ink] = rest % kGridSize;
        m_colors[index] =
            PdfMakeARGB(0, CorrectedChannel(point, 0), CorrectedChannel(point, 1), CorrectedChannel(point, 2));
    }
}

// Interpolates along black at two corners of the grid cell, and between those each channel by the ink that absorbs it.
uint32_t CPdfCMYKTable::Convert(const uint8_t* inks) const
{
    const auto below = [&](size_t ink) { return size_t(inks[ink] / kGridStep); };
    const auto above = [&](size_t ink) { return size_t((inks[ink] + kGridStep - 1) / kGridStep); };
    const uint32_t* const lighter = &m_colors[IndexOf({below(0), below(1), below(2), below(kBlack)})];
    const uint32_t* const darker = &m_colors[IndexOf({above(0), above(1), above(2), below(kBlack)})];

    uint32_t color = 0xFF;
#pragma GCC unroll 3
    for (size_t channel = 0; channel < kChannels; ++channel) {
        const auto alongBlack = [&](const uint32_t* corner) {
            return Interpolate(Channel(corner[0], channel), Channel(corner[1], channel), inks[kBlack] % kGridStep);
        };
        color = color << 8 | Interpolate(alongBlack(lighter), alongBlack(darker), inks[channel] % kGridStep);
    }
    return color;
}
