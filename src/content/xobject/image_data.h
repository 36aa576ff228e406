#pragma once

#include "core/containers/vector.h"
#include "filters/image_data.h"

/// The samples of an image that arrive as plain bytes: all of them, or only the latest rows, in turns. Those that never
/// arrive are 0.
class CPdfImageData final : public IPdfImageData, public CPdfRefObjectBase {
public:
    CPdfImageData(size_t width, size_t height) : m_width(width), m_height(height) {}

    /// Room for `size` bytes, or for `heldRows` rows of `rowStride` bytes at a time (a power of two, or 0 for all).
    TPdfError Allocate(size_t size, size_t rowStride = 0, size_t heldRows = 0)
    {
        m_size = size;
        m_heldRows = heldRows;
        return m_bytes.SetSize(heldRows > 0 ? heldRows * rowStride : size);
    }

    /// Drops what does not fit.
    void Append(TPdfBytes data)
    {
        Write(data.size(), [&](size_t done, uint8_t* to, size_t count) { std::copy_n(data.data() + done, count, to); });
    }

    /// Where rows are held in turns, those that did not come must be made 0.
    void AppendZeros(size_t count)
    {
        Write(count, [](size_t, uint8_t* to, size_t count) { std::fill_n(to, count, 0); });
    }

    size_t Written() const { return m_written; }

    bool NeedReload(const CPdfMatrix&) const override { return false; }
    TPdfError Decode(const CPdfMatrix&) override { return TPdfError::Unexpected; }
    const uint8_t* Data() const override { return m_bytes.Data(); }
    size_t Width() const override { return m_width; }
    size_t Height() const override { return m_height; }
    size_t Size() const override { return m_bytes.Size(); }
    IPdfSampleReader* Reader() override { return nullptr; }
    size_t HeldRows() const override { return m_heldRows; }

private:
    template <typename Copier>
    void Write(size_t count, Copier copy)
    {
        count = std::min(count, m_size - m_written);
        for (size_t done = 0; done < count && !m_bytes.IsEmpty();) {
            const size_t at = m_written % m_bytes.Size();
            const size_t part = std::min(count - done, m_bytes.Size() - at);
            copy(done, m_bytes.Data() + at, part);
            done += part;
            m_written += part;
        }
    }

    size_t m_width;
    size_t m_height;
    size_t m_size = 0;
    size_t m_heldRows = 0;
    CPdfByteVector m_bytes;
    size_t m_written = 0;
};
