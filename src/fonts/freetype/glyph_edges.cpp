#include "fonts/freetype/glyph_edges.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

using TLanes = TPdfGlyphEdges::TLanes;

constexpr size_t kLanes = TPdfGlyphEdges::kLanes;
constexpr int kPixelBits = TPdfGlyphEdges::kPixelBits;
constexpr int32_t kPixel = 1 << kPixelBits;

/// Areas are counted doubled, in 1/256 pixel each way; this leaves 256 for a whole pixel.
constexpr int kAreaShift = kPixelBits + 1;

/// Follows the edges from pixel to pixel, all at once and without branches, because the processor could not foresee
/// them. The cells hold by how much each pixel's covered area exceeds that of the pixel before it, across the ends of
/// rows too.
[[gnu::always_inline]] inline void AddEdges(const TPdfGlyphEdges& edges, int32_t xOffset, int32_t yOffset,
                                            int32_t* cells, int32_t width)
{
    const TLanes dx = edges.dx, dy = edges.dy;
    TLanes x = edges.x + xOffset, y = edges.y + yOffset;

    // A comparison gives -1 for true, so (value ^ mask) - mask negates where the mask is set.
    const TLanes leftwards = dx < 0, upwards = dy < 0;
    const TLanes xLength = (dx ^ leftwards) - leftwards, yLength = (dy ^ upwards) - upwards;
    const TLanes exitX = ~leftwards & kPixel, exitY = ~upwards & kPixel;
    const TLanes rowStep = (width ^ upwards) - upwards, columnStep = leftwards | 1;
    const TLanes columns = ((x + dx) >> kPixelBits) - (x >> kPixelBits),
                 rows = ((y + dy) >> kPixelBits) - (y >> kPixelBits);
    const TLanes endX = (x + dx) & (kPixel - 1), endY = (y + dy) & (kPixel - 1);
    TLanes crossings = (columns ^ leftwards) - leftwards + (rows ^ upwards) - upwards;
    TLanes cell = (y >> kPixelBits) * width + (x >> kPixelBits);
    x &= kPixel - 1;
    y &= kPixel - 1;

    // Positive when the edge meets the next row before the next column. Through a corner it goes to the row first
    // only when it runs leftwards and downwards.
    TLanes lead = yLength * (((exitX - x) ^ leftwards) - leftwards) - xLength * (((exitY - y) ^ upwards) - upwards);
    const TLanes tie = leftwards & ~upwards;

    int32_t steps = 0;
    for (size_t i = 0; i < kLanes; ++i)
        steps = std::max(steps, crossings[i]);
    for (; steps >= 0; --steps) {
        // Where along its side the edge leaves the pixel.
        const TLanes crosses = crossings > 0, toRow = lead > tie;
        const TLanes dividend = toRow ? (yLength << kPixelBits & ~leftwards) - ((lead ^ leftwards) - leftwards)
                                      : (xLength << kPixelBits & ~upwards) + ((lead ^ upwards) - upwards);
        const TLanes reciprocal = toRow ? edges.yReciprocal : edges.xReciprocal;
        TLanes along = {};
        for (size_t i = 0; i < kLanes; ++i)
            along[i] = int32_t(uint64_t(uint32_t(dividend[i])) * uint32_t(reciprocal[i]) >> 32);

        // The piece within the pixel. An edge that has ended adds nothing more.
        const TLanes nextX = (crosses & (dx != 0)) ? (toRow ? along : exitX) : endX;
        const TLanes nextY = crosses ? (toRow ? exitY : along) : endY;
        const TLanes right = (nextY - y) * (x + nextX), own = (nextY - y) * (2 * kPixel) - right;
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i)
            cells[cell[i]] += own[i];
#pragma GCC unroll 8
        for (size_t i = 0; i < kLanes; ++i)
            cells[cell[i] + 1] += right[i];

        x = (crosses & ~toRow) ? kPixel - exitX : nextX;
        y = (crosses & toRow) ? kPixel - exitY : nextY;
        cell += crosses & (toRow ? rowStep : columnStep);
        lead += crosses & (toRow ? -xLength : yLength) * kPixel;
        crossings += crosses;
    }
}

#ifdef __SSE2__
/// The same code, compiled for vectors that hold all the lanes.
[[gnu::target("avx2")]] void AddEdgesWide(const TPdfGlyphEdges& edges, int32_t xOffset, int32_t yOffset, int32_t* cells,
                                          int32_t width)
{
    AddEdges(edges, xOffset, yOffset, cells, width);
}
#endif

void AddEdgesFastest(const TPdfGlyphEdges& edges, int32_t xOffset, int32_t yOffset, int32_t* cells, int32_t width)
{
#ifdef __SSE2__
    if (__builtin_cpu_supports("avx2"))
        return AddEdgesWide(edges, xOffset, yOffset, cells, width);
#endif
    AddEdges(edges, xOffset, yOffset, cells, width);
}

/// Sums the cells up into coverage by the nonzero rule. Works in blocks, which may run past `count`.
void Accumulate(const int32_t* cells, size_t count, uint8_t* coverage)
{
#ifdef __SSE2__
    __m128i carry = _mm_setzero_si128();
    const auto next = [&] {
        __m128i sums = _mm_loadu_si128(reinterpret_cast<const __m128i*>(std::exchange(cells, cells + 4)));
        sums = _mm_add_epi32(sums, _mm_slli_si128(sums, 4));
        sums = _mm_add_epi32(_mm_add_epi32(sums, _mm_slli_si128(sums, 8)), carry);
        carry = _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 3, 3, 3));
        return _mm_srai_epi32(sums, kAreaShift);
    };
    for (size_t i = 0; i < count; i += 8) {
        const __m128i first = next();
        const __m128i areas = _mm_packs_epi32(first, next());
        const __m128i magnitudes = _mm_xor_si128(areas, _mm_srai_epi16(areas, 15));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(coverage + i), _mm_packus_epi16(magnitudes, magnitudes));
    }
#else
    int32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += cells[i];
        coverage[i] = uint8_t(std::min((sum < 0 ? ~sum : sum) >> kAreaShift, 255));
    }
#endif
}

}  // namespace

void TPdfGlyphEdges::Set(size_t lane, int32_t startX, int32_t startY, int32_t xChange, int32_t yChange)
{
    const auto reciprocal = [](int32_t change) { return change == 0 ? 0 : int32_t(UINT32_MAX / std::abs(change)); };
    x[lane] = startX;
    y[lane] = startY;
    dx[lane] = xChange;
    dy[lane] = yChange;
    xReciprocal[lane] = reciprocal(xChange);
    yReciprocal[lane] = reciprocal(yChange);
}

void PdfRenderGlyphEdges(std::span<const TPdfGlyphEdges> groups, int32_t xOffset, int32_t yOffset, int32_t width,
                         int32_t height, uint8_t* coverage)
{
    // An edge that ends on the box's lower side reaches into one more row.
    int32_t cells[TPdfGlyphEdges::kMaxSide * (TPdfGlyphEdges::kMaxSide + 1) + TPdfGlyphEdges::kSlack];
    std::fill_n(cells, width * (height + 1) + TPdfGlyphEdges::kSlack, 0);
    for (const TPdfGlyphEdges& edges : groups)
        AddEdgesFastest(edges, xOffset, yOffset, cells, width);
    Accumulate(cells, width * height, coverage);
}
