/*
 * Gives the defaults for spaces that have no faster way: a row in one colour, and pixels converted
 * by setting their components in turn.
 */
#include "content/color/color_space.h"

#include <cstring>

void CPdfColorSpace::RGBRow(int32_t, int32_t, std::span<uint32_t> colors) const
{
    std::ranges::fill(colors, RGB());
}

void CPdfColorSpace::ConvertPixels(const uint8_t* components, std::span<uint32_t> colors)
{
    const size_t count = Components();
    for (size_t pixel = 0; pixel < colors.size(); ++pixel, components += count) {
        // A pixel equal to the one before takes its colour, so a run is converted once.
        if (pixel > 0 && std::memcmp(components, components - count, count) == 0) {
            colors[pixel] = colors[pixel - 1];
            continue;
        }
        for (size_t i = 0; i < count; ++i)
            PdfIgnore(SetComponentI(i, components[i]));
        colors[pixel] = RGB();
    }
}

TPdfError CPdfColorSpace::ComponentRangeI(size_t, uint32_t, int32_t& min, int32_t& max) const
{
    min = 0;
    max = 255;
    return TPdfError::None;
}
