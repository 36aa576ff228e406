#pragma once

#include "core/containers/memory.h"
#include "core/containers/vector.h"
#include "filters/image_data.h"

/// The samples of an image that arrive as plain bytes. Those that never arrive are 0.
class CPdfImageData final : public IPdfImageData, public CPdfRefObjectBase {
public:
    CPdfImageData(size_t width, size_t height) : m_width(width), m_height(height) {}

    TPdfError Allocate(size_t size) { return m_bytes.SetSize(size); }

    /// Drops what does not fit.
    void Append(TPdfBytes data)
    {
        const size_t count = std::min(data.size(), m_bytes.Size() - m_written);
        std::copy_n(data.data(), count, m_bytes.Data() + m_written);
        m_written += count;
    }

    size_t Written() const { return m_written; }

    /// Gives the first `size` bytes back to the system, when that is worth a call. They read as 0 afterwards.
    void ReleaseFirst(size_t size)
    {
        constexpr size_t kLeastRelease = 256 * 1024;
        if (size >= m_released + kLeastRelease) {
            PdfReleasePages(m_bytes.Data(), size);
            m_released = size;
        }
    }

    bool NeedReload(const CPdfMatrix&) const override { return false; }
    TPdfError Decode(const CPdfMatrix&) override { return TPdfError::Unexpected; }
    const uint8_t* Data() const override { return m_bytes.Data(); }
    size_t Width() const override { return m_width; }
    size_t Height() const override { return m_height; }
    size_t Size() const override { return m_bytes.Size(); }
    IPdfSampleReader* Reader() override { return nullptr; }

private:
    size_t m_width;
    size_t m_height;
    CPdfByteVector m_bytes;
    size_t m_written = 0;
    size_t m_released = 0;
};
