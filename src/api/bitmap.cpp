#include "pdf/bitmap.h"

#include "core/containers/vector.h"
#include "core/numbers.h"

namespace PDF {

Bitmap::Bitmap(std::int32_t width, std::int32_t height, std::uint32_t* buffer)
    : mWidth(width), mHeight(height), mPtr(buffer)
{}

std::uint32_t* Bitmap::LockPixels()
{
    std::int32_t byteCount = 0;
    if (mWidth < 0 || mHeight < 0 || !PdfCheckedMultiply(byteCount, mWidth, mHeight, sizeof *mPtr))
        throw std::bad_alloc();
    if (!mPtr) {
        // Allocated cleared: memory that another bitmap, or another document, drew into never shows.
        const auto pixels = std::make_shared<CPdfVector<std::uint32_t>>();
        if (Failed(pixels->SetSize(std::max<size_t>(byteCount / sizeof *mPtr, 1))))
            throw std::bad_alloc();
        mOwnedPixels = pixels;
        mPtr = pixels->Data();
    }
    return mPtr;
}

std::shared_ptr<std::uint32_t> Bitmap::SharedPixels()
{
    std::uint32_t* const pixels = LockPixels();
    return {mOwnedPixels, pixels};
}

void Bitmap::ReleasePixels() noexcept
{
    mOwnedPixels.reset();
    mPtr = nullptr;
}

void Bitmap::Clear()
{
    if (mPtr && mWidth > 0 && mHeight > 0)
        std::fill_n(mPtr, size_t(mWidth) * size_t(mHeight), 0);
}

}  // namespace PDF
