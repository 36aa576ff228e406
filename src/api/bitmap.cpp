#include "pdf/bitmap.h"

#include "core/containers/vector.h"
#include "core/numbers.h"

namespace PDF {

Bitmap::Bitmap(std::int32_t width, std::int32_t height, std::uint32_t* buffer)
    : m_width(width), m_height(height), mPtr(buffer)
{}

std::uint32_t* Bitmap::LockPixels()
{
    std::int32_t byteCount = 0;
    if (m_width < 0 || m_height < 0 || !PdfCheckedMultiply(byteCount, m_width, m_height, sizeof *mPtr))
        throw std::bad_alloc();
    if (!mPtr) {
        const auto pixels = std::make_shared<CPdfVector<std::uint32_t>>();
        if (Failed(pixels->Reserve(std::max<size_t>(byteCount / sizeof *mPtr, 1))))
            throw std::bad_alloc();
        m_ownedPixels = pixels;
        mPtr = pixels->Data();
    }
    return mPtr;
}

void Bitmap::ReleasePixels() noexcept
{
    m_ownedPixels.reset();
    mPtr = nullptr;
}

void Bitmap::Clear()
{
    if (mPtr && m_width > 0 && m_height > 0)
        std::fill_n(mPtr, size_t(m_width) * size_t(m_height), 0);
}

}  // namespace PDF
