#pragma once

#include "filters/jbig2/status.h"

#include <algorithm>
#include <cstddef>

namespace jbig2 {

/// The most symbols, patterns or halftone cells that one segment may have.
constexpr uint64_t kMaxCount = 1 << 24;

/// The work and the memory that one stream may still use. Arithmetic decoding never runs out of data, so a few bytes
/// can ask for any amount of both. A unit of work is about what one pixel of a generic region takes.
class CBudget {
public:
    /// The work of decoding one integer.
    static constexpr uint64_t kIntegerWork = 16;

    CBudget(uint64_t work, uint64_t bytes) : m_work(work), m_bytes(bytes) {}

    /// Enough for an A0 sheet scanned at 600 dpi, and more for longer streams. A stream that is decoded for an image of
    /// `imagePixels` can show no more than those, and gets a few times what drawing them takes, so that a few bytes
    /// cannot keep it busy over a small image, nor make it a page that the image would never read.
    static CBudget ForStream(size_t codedBytes, uint64_t imagePixels = kAnyImage)
    {
        constexpr uint64_t kMaxWork = 1 << 29;
        constexpr uint64_t kMaxBytes = 1 << 30;
        const uint64_t pixels = std::min(imagePixels, kMaxBytes);
        const uint64_t extra = 1024 * uint64_t(codedBytes);
        return {std::min(kMaxWork, (1 << 20) + 64 * pixels) + extra,
                std::min(kMaxBytes, (1 << 24) + 8 * pixels + extra)};
    }

    static constexpr uint64_t kAnyImage = UINT64_MAX;

    /// Both answer NoMemory when too little is left. Memory is never given back.
    TStatus Spend(uint64_t work) { return Take(m_work, work); }
    TStatus Allocate(uint64_t bytes) { return Take(m_bytes, bytes); }

private:
    static TStatus Take(uint64_t& left, uint64_t amount)
    {
        if (amount > left)
            return TStatus::NoMemory;
        left -= amount;
        return TStatus::Ok;
    }

    uint64_t m_work;
    uint64_t m_bytes;
};

}  // namespace jbig2
