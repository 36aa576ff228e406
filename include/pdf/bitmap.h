#pragma once

#include "pdf/base.h"

namespace PDF {

/// Pixels to draw into: packed rows of 0xAARRGGBB words, not premultiplied, top row first.
class PDF_API Bitmap : public Object {
public:
    /// A bitmap over the application's pixels, which it keeps valid; or one that gets its own when they are needed.
    Bitmap(std::int32_t width, std::int32_t height, std::uint32_t* buffer = nullptr);

    std::int32_t Width() const { return mWidth; }
    std::int32_t Height() const { return mHeight; }

    /// Null while there are none.
    std::uint32_t* Pixels() const { return mPtr; }

    /// The pixels; when there were none, allocated now, every one transparent.
    /// Throws std::bad_alloc, also for a negative size or more than 2^31 - 1 bytes.
    std::uint32_t* LockPixels();

    /// Frees the bitmap's own pixels, or forgets the application's. A task that draws into its own pixels keeps them
    /// until it ends; the application's must stay valid until then.
    void ReleasePixels() noexcept;

    /// Makes every pixel transparent. Without pixels there is nothing to do: those that LockPixels makes start so.
    void Clear();

    void Dispose() noexcept { ReleasePixels(); }

    /// The library's side: LockPixels, as a pointer that keeps the bitmap's own pixels alive while it is held.
    std::shared_ptr<std::uint32_t> SharedPixels();

private:
    std::int32_t mWidth;
    std::int32_t mHeight;
    std::uint32_t* mPtr;
    std::shared_ptr<void> mOwnedPixels;
};

}  // namespace PDF
