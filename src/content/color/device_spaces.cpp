/*
 * Converts device colours to opaque words, one at a time from the stored bytes or in runs straight
 * from the caller's. The runs never touch the stored components, so here the current colour
 * survives ConvertPixels.
 */
#include "content/color/device_spaces.h"

#include "content/color/cmyk_table.h"
#include "core/environment/bitmap.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint32_t GrayColor(uint32_t gray)
{
    return PdfMakeARGB(255, gray, gray, gray);
}

}  // namespace

uint32_t CPdfDeviceGray::RGB() const
{
    return GrayColor(Bytes()[0]);
}

void CPdfDeviceGray::ConvertPixels(const uint8_t* components, std::span<uint32_t> colors)
{
    std::transform(components, components + colors.size(), colors.begin(), GrayColor);
}

uint32_t CPdfDeviceRGB::RGB() const
{
    return PdfMakeARGB(255, Bytes()[0], Bytes()[1], Bytes()[2]);
}

void CPdfDeviceRGB::ConvertPixels(const uint8_t* components, std::span<uint32_t> colors)
{
    // An empty run would make size() - 1 wrap around, and has no last pixel to write.
    if (colors.empty())
        return;
        // Four bytes are one load, where three would be three; only the last pixel has no byte after it.
#pragma GCC unroll 4
    for (uint32_t& color : colors.first(colors.size() - 1)) {
        uint32_t word;
        std::memcpy(&word, components, sizeof(word));
        // Bytes 10 20 30 40 in hex read as 0x10203040 in big-endian order; the shift drops 40, the
        // next pixel's first byte, and leaves 0x102030 for the opaque alpha to join.
        color = 0xFF000000 | (std::endian::native == std::endian::big ? word : __builtin_bswap32(word)) >> 8;
        components += 3;
    }
    colors.back() = PdfMakeARGB(255, components[0], components[1], components[2]);
}

uint32_t CPdfDeviceCMYK::RGB() const
{
    return CPdfCMYKTable::Instance().Convert(Bytes().data());
}

void CPdfDeviceCMYK::ConvertPixels(const uint8_t* components, std::span<uint32_t> colors)
{
    const CPdfCMYKTable& table = CPdfCMYKTable::Instance();
    for (size_t pixel = 0; pixel < colors.size(); ++pixel, components += 4) {
        const bool repeats = pixel > 0 && std::memcmp(components, components - 4, 4) == 0;
        colors[pixel] = repeats ? colors[pixel - 1] : table.Convert(components);
    }
}
