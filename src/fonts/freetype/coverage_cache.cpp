#include "fonts/freetype/coverage_cache.h"

#include "fonts/freetype/scaled_glyph.h"

namespace {

/// Bitmaps are written one after the other round a ring, so the oldest gives way; a table finds them.
class CCoverageCache {
public:
    TPdfError Get(const CPdfScaledGlyph& glyph, int32_t x, int32_t y, const uint8_t*& coverage)
    {
        if (m_slots.IsEmpty()) [[unlikely]] {
            PDF_TRY(m_ring.SetSizeUninitialized(kRingSize + kMaxBitmapSize));
            PDF_TRY(m_slots.SetSize(1 << kSlotBits));
        }

        constexpr int kBits = CPdfScaledGlyph::kPositionBits;
        constexpr int32_t kOffsetMask = (1 << kBits) - 1;
        const uint64_t key = (glyph.Id() << kBits | (y & kOffsetMask)) << kBits | (x & kOffsetMask);
        TSlot& slot = m_slots[key * 0x9E3779B97F4A7C15 >> (64 - kSlotBits)];
        if (slot.key != key || m_written - slot.position > kRingSize - kMaxBitmapSize) {
            slot = {key, m_written};
            glyph.Render(x, y, At(m_written));
            const TPdfPixelBox box = glyph.Box(x, y);
            m_written += size_t(box.Width()) * box.Height();
        }
        coverage = At(slot.position);
        return TPdfError::None;
    }

private:
    /// Room for over a thousand glyphs of running text; touching more memory than this costs more than its hits save.
    static constexpr size_t kRingSize = 256 << 10;
    static constexpr int kSlotBits = 11;
    static constexpr size_t kMaxBitmapSize =
        TPdfGlyphEdges::kMaxSide * TPdfGlyphEdges::kMaxSide + TPdfGlyphEdges::kSlack;

    struct TSlot {
        uint64_t key;
        uint64_t position;  ///< The value of m_written before the bitmap.
    };

    /// A bitmap that starts near the end of the ring runs on into the room behind it.
    uint8_t* At(uint64_t position) { return m_ring.Data() + position % kRingSize; }

    CPdfVector<TSlot> m_slots;
    CPdfByteVector m_ring;
    uint64_t m_written = 0;
};

}  // namespace

TPdfError PdfGetGlyphCoverage(const CPdfScaledGlyph& glyph, int32_t x, int32_t y, const uint8_t*& coverage)
{
    thread_local CCoverageCache cache;
    return cache.Get(glyph, x, y, coverage);
}
