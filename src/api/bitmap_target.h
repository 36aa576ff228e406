#pragma once

#include "api/bridge.h"
#include "core/environment/bitmap.h"
#include "pdf/bitmap.h"
#include "pdf/error.h"

/// The application's bitmap as the engine's target. It holds the pixels as they were when the drawing began, so that
/// releasing them meanwhile frees them only once the task lets go of this. The public side makes it, so it throws:
/// InvalidArgument for no bitmap, NoMemory when the pixels cannot be had.
class CPdfBitmapImpl final : public CPdfRefObjectBase, public IPdfBitmap {
public:
    /// Gives the bitmap pixels if it has none.
    static CPdfAutoReleasePtr<CPdfBitmapImpl> Create(const std::shared_ptr<PDF::Bitmap>& bitmap)
    {
        if (!bitmap)
            throw PDF::Error(PDF::ErrorCode::InvalidArgument);
        std::shared_ptr<uint32_t> pixels;
        if (Failed(PDF::Guarded([&] { pixels = bitmap->SharedPixels(); })))
            throw PDF::Error(PDF::ErrorCode::NoMemory);
        return PDF::MakeOrThrow<CPdfBitmapImpl>(*bitmap, std::move(pixels));
    }

    CPdfBitmapImpl(const PDF::Bitmap& bitmap, std::shared_ptr<uint32_t> pixels)
        : m_width(size_t(bitmap.Width())), m_height(size_t(bitmap.Height())), m_pixels(std::move(pixels))
    {}

    size_t Width() const override { return m_width; }
    size_t Height() const override { return m_height; }
    uint32_t* Pixels() override { return m_pixels.get(); }

private:
    const size_t m_width;
    const size_t m_height;
    const std::shared_ptr<uint32_t> m_pixels;
};
