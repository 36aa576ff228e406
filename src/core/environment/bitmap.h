#pragma once

#include "core/ref.h"

#include <span>

/// A raster target that somebody else owns: rows of 0xAARRGGBB words, not premultiplied, top row first. The rows are
/// packed unless `stride`, in words, says otherwise, as in a view of part of a larger bitmap.
struct TPdfBitmap {
    uint32_t* pixels = nullptr;
    size_t width = 0;
    size_t height = 0;
    size_t stride = 0;

    /// All the pixels of packed rows.
    std::span<uint32_t> Pixels() const { return {pixels, width * height}; }
    uint32_t* Row(size_t y) const { return pixels + y * (stride ? stride : width); }
};

/// The order of the channels in a pixel word.
enum class TPdfPixelFormat : int32_t {
    Argb = 0,  ///< The engine's own.
    Abgr = 1,  ///< Red and blue exchanged.
};

constexpr uint32_t PdfMakeARGB(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue)
{
    return alpha << 24 | red << 16 | green << 8 | blue;
}

/// Pixels that the host owns and the engine draws into or reads.
class IPdfBitmap : public virtual IPdfRefObject {
public:
    virtual size_t Width() const = 0;
    virtual size_t Height() const = 0;
    virtual uint32_t* Pixels() = 0;

protected:
    ~IPdfBitmap() = default;
};
