#pragma once

#include "core/environment/bitmap.h"
#include "pdf/bitmap.h"
#include "pdf/error.h"

/// The application's bitmap as the engine's target, kept alive for as long as a task draws into it. The public side
/// makes it, so it throws: InvalidArgument for no bitmap, NoMemory when the pixels cannot be had.
class CPdfBitmapImpl final : public CPdfRefObjectBase, public IPdfBitmap {
public:
    /// Gives the bitmap pixels if it has none.
    static CPdfAutoReleasePtr<CPdfBitmapImpl> Create(const std::shared_ptr<PDF::Bitmap>& bitmap)
    {
        if (!bitmap)
            throw PDF::Error(PDF::ErrorCode::InvalidArgument);
        try {
            bitmap->LockPixels();
        } catch (const std::bad_alloc&) {
            throw PDF::Error(PDF::ErrorCode::NoMemory);
        }
        CPdfAutoReleasePtr<CPdfBitmapImpl> target;
        PDF::Error::ThrowIfError(int32_t(PdfCreate(target, bitmap)));
        return target;
    }

    explicit CPdfBitmapImpl(std::shared_ptr<PDF::Bitmap> bitmap) : m_bitmap(std::move(bitmap)) {}

    size_t Width() const override { return size_t(m_bitmap->Width()); }
    size_t Height() const override { return size_t(m_bitmap->Height()); }
    uint32_t* Pixels() override { return m_bitmap->Pixels(); }

private:
    std::shared_ptr<PDF::Bitmap> m_bitmap;
};
