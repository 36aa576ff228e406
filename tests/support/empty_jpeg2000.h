#pragma once

// JPEG 2000 images of any declared size in a few hundred bytes, for the bounds of the decoder.

#include <cstdint>
#include <optional>
#include <string>

/// One tile whose code-blocks are all empty: it decodes to mid-grey, 128 in each component.
struct TEmptyJpeg2000 {
    uint32_t width;
    uint32_t height;
    uint32_t components = 1;
    uint32_t levels = 5;
    uint32_t blockSide = 64;  ///< Of the code-blocks, a power of two from 4 to 1024.
    std::optional<uint32_t>
        tileBlockSide;    ///< Of a coding style in the tile-part's header, which holds over the main one.
    bool isFile = false;  ///< A JP2 file around the codestream.
};

std::string EmptyJpeg2000(const TEmptyJpeg2000& image);
