/*
 * Assembles a JPEG 2000 codestream byte by byte, with valid headers but no coded picture data, and
 * can wrap it in JP2 boxes. Segment and Box add the length fields, and BigEndian writes the
 * numbers for both. The packet count has to follow from the declared size and levels, because the
 * tile's data is just that many zero bytes.
 */
#include "support/empty_jpeg2000.h"

#include <bit>
#include <string_view>

using namespace std::literals;

namespace {

std::string BigEndian(uint64_t value, int bytes)
{
    std::string text;
    for (int i = bytes - 1; i >= 0; --i)
        text += char(value >> (8 * i) & 0xFF);
    return text;
}

// The length counts its own two bytes but not the marker's, hence the 2 added to the contents.
std::string Segment(uint16_t marker, const std::string& contents)
{
    return BigEndian(marker, 2) + BigEndian(contents.size() + 2, 2) + contents;
}

/// Reversible, one layer, code-blocks of `blockSide`, the default precincts of 2^15.
std::string CodingStyle(const TEmptyJpeg2000& image, uint32_t blockSide)
{
    // The format stores the side's power of two less 2: a side of 64 is 2^6 and gives 4.
    const auto exponent = char(std::countr_zero(blockSide) - 2);
    return std::string{0, 0, 0, 1, char(image.components == 3)} + char(image.levels) + exponent + exponent + '\0' +
           '\1';
}

// Unlike a segment's, a box's length covers its whole header, four bytes of length and four of
// type.
std::string Box(std::string_view type, const std::string& contents)
{
    return BigEndian(contents.size() + 8, 4) + std::string(type) + contents;
}

}  // namespace

std::string EmptyJpeg2000(const TEmptyJpeg2000& image)
{
    // The tile is given the image's own size, which makes it the only one, with index 0 below.
    std::string size = BigEndian(0, 2) + BigEndian(image.width, 4) + BigEndian(image.height, 4) + BigEndian(0, 8) +
                       BigEndian(image.width, 4) + BigEndian(image.height, 4) + BigEndian(0, 8) +
                       BigEndian(image.components, 2);
    for (uint32_t i = 0; i < image.components; ++i)
        size += "\x07\x01\x01";  // 8 unsigned bits, not subsampled
    std::string quantization{0x40, 8 << 3};
    for (uint32_t i = 0; i < image.levels; ++i)
        quantization += std::string{9 << 3, 9 << 3, 10 << 3};
    std::string codestream = "\xFF\x4F" + Segment(0xFF51, size) + Segment(0xFF52, CodingStyle(image, image.blockSide)) +
                             Segment(0xFF5C, quantization);

    // An empty packet is one zero byte, one for each precinct of each level and component.
    uint64_t packets = 0;
    for (uint32_t r = 0; r <= image.levels; ++r) {
        // Resolution r is the image scaled down by 2^(levels - r), rounded up. At full resolution
        // a width of 100000 spans four precincts of 32768.
        const uint64_t step = uint64_t(1) << (image.levels - r), precinct = 1 << 15;
        const uint64_t columns = (image.width + step - 1) / step, rows = (image.height + step - 1) / step;
        packets += (columns + precinct - 1) / precinct * ((rows + precinct - 1) / precinct);
    }
    const std::string header =
        image.tileBlockSide ? Segment(0xFF52, CodingStyle(image, *image.tileBlockSide)) : std::string();
    const std::string data = "\xFF\x93" + std::string(packets * image.components, '\0');
    // The tile-part's length runs from the start of this segment, which takes 12 bytes with its
    // marker. The s suffix keeps the literal's leading zero byte, which would otherwise end the
    // string.
    codestream += Segment(0xFF90, BigEndian(0, 2) + BigEndian(12 + header.size() + data.size(), 4) + "\x00\x01"s);
    codestream += header + data + "\xFF\xD9";
    if (!image.isFile)
        return codestream;
    // The box puts the height before the width, the reverse of the codestream's order.
    const std::string imageHeader = BigEndian(image.height, 4) + BigEndian(image.width, 4) +
                                    BigEndian(image.components, 2) + std::string{7, 7, 0, 0};
    const std::string colors = std::string{1, 0, 0} + BigEndian(image.components == 3 ? 16 : 17, 4);
    return Box("jP  ", "\x0D\x0A\x87\x0A") + Box("ftyp", "jp2 " + BigEndian(0, 4) + "jp2 ") +
           Box("jp2h", Box("ihdr", imageHeader) + Box("colr", colors)) + Box("jp2c", codestream);
}
