#include "raster/normal_blend.h"

#include <cstring>

namespace {

// The compiler maps these to the vector instructions of any processor. Each lane of TPixels is one pixel.
using TBytes = uint8_t __attribute__((vector_size(16)));
using THalves = uint16_t __attribute__((vector_size(16)));
using TPixels = uint32_t __attribute__((vector_size(16)));
using TPixelPairs = uint64_t __attribute__((vector_size(16)));
using TIntegers = int32_t __attribute__((vector_size(16)));
using TFloats = float __attribute__((vector_size(16)));

constexpr size_t kLanes = 4;

template <typename Value>
Value Load(const void* source, size_t bytes = sizeof(Value))
{
    Value value{};
    std::memcpy(&value, source, bytes);
    return value;
}

/// Four bytes, each in both halves of its lane.
THalves SpreadAlphas(uint32_t alphas)
{
    const auto wide = THalves(__builtin_shufflevector(TBytes(TPixels{alphas}), TBytes{}, 0, 16, 1, 17, 2, 18, 3, 19, 4,
                                                      20, 5, 21, 6, 22, 7, 23));
    return __builtin_shufflevector(wide, wide, 0, 0, 1, 1, 2, 2, 3, 3);
}

/// The high byte of each result is the product divided by 255.
THalves DivideBy255(THalves product)
{
    return product + (product >> 8) + 1;
}

/// Moves each channel towards the colour by alpha / 255, rounding towards where it was, and unites the alphas.
[[gnu::always_inline]] inline TPixels BlendOverOpaque(TPixels pixels, TPixels colors, THalves alphas)
{
    constexpr THalves kRoundAlphaUp = {0, 254, 0, 254, 0, 254, 0, 254};
    const auto from = TBytes(pixels);
    const auto to = TBytes(colors | kPdfAlphaBits);
    const TBytes larger = from > to ? from : to;
    const auto distance = THalves((larger - from) | (larger - to));
    const auto move = TBytes(DivideBy255((distance & 255) * alphas) >> 8 |
                             (DivideBy255((distance >> 8) * alphas + kRoundAlphaUp) & 0xFF00));
    const auto downwards = TBytes(larger == from);
    return TPixels(from + ((move ^ downwards) - downwards));
}

TIntegers AlphaUnion(TIntegers a, TIntegers b)
{
    return a + b - TIntegers(DivideBy255(THalves(a) * THalves(b)) >> 8);
}

/// As above, with the alpha of the result in place of 255.
TPixels BlendOverTranslucent(TPixels pixels, TPixels colors, THalves alphas, THalves backdropAlphas)
{
    const TIntegers alpha = TIntegers(alphas) & 255;
    const TIntegers ownAlpha = AlphaUnion(TIntegers(pixels >> 24), alpha);
    const TIntegers resultAlpha = AlphaUnion(ownAlpha, TIntegers(backdropAlphas) & 255);

    // Slightly too large, so that an exact quotient survives the rounding errors, yet no other reaches an integer.
    const TFloats share = __builtin_convertvector(alpha, TFloats) * 1.000002f /
                          __builtin_convertvector(resultAlpha - (resultAlpha == 0), TFloats);
    const auto channel = [&](int shift) {
        const auto from = TIntegers(pixels >> shift & 255);
        const TFloats distance = __builtin_convertvector(TIntegers(colors >> shift & 255) - from, TFloats);
        return TPixels(from + __builtin_convertvector(distance * share, TIntegers)) << shift;
    };
    return TPixels(ownAlpha) << 24 | channel(16) | channel(8) | channel(0);
}

/// What BlendOverTranslucent gives where neither the pixels nor the backdrop have any alpha yet: the colour itself
/// with the alpha that it is painted with, and no change where that is none. A page drawn on nothing is mostly this.
[[gnu::always_inline]] inline TPixels PaintOverNothing(TPixels pixels, TPixels colors, THalves alphas)
{
    const TPixels alpha = TPixels(alphas) & 255;
    const auto untouched = TPixels(alpha == 0);
    return (pixels & untouched) | (((colors & ~kPdfAlphaBits) | alpha << 24) & ~untouched);
}

/// Pixels of several alphas, as where a glyph's box reaches into what its neighbour painted. A lane that is not
/// painted keeps its pixel under every rule, so only the painted lanes decide whether a quicker rule serves.
template <size_t count>
TPixels BlendOverMixed(TPixels pixels, TPixels colors, THalves alphas, uint32_t behind)
{
    constexpr TPixels kInBlock = {UINT32_MAX, count > 1 ? UINT32_MAX : 0, count > 2 ? UINT32_MAX : 0,
                                  count > 3 ? UINT32_MAX : 0};
    const auto painted = TPixels((TPixels(alphas) & 255) != 0) & kInBlock;
    const TPixels ownAlphas = pixels >> 24;
    // Where painted, the alpha in the low byte of each lane and how far it is from opaque in the next.
    const TPixels alphaBytes = (ownAlphas | (ownAlphas ^ 255) << 8) & painted;
    uint64_t any = TPixelPairs(alphaBytes)[0] | TPixelPairs(alphaBytes)[1];
    any |= any >> 32;
    if ((any & 0xFF00) == 0)
        return BlendOverOpaque(pixels, colors, alphas);
    if ((any & 0xFF) == 0 && behind == 0)
        return PaintOverNothing(pixels, colors, alphas);
    return BlendOverTranslucent(pixels, colors, alphas, SpreadAlphas(behind));
}

/// Blends `count` pixels, at most four.
template <size_t count>
[[gnu::always_inline]] inline void BlendLanes(uint32_t* target, TPixels colors, THalves alphas, bool opaqueBackdrop,
                                              const uint8_t* backdropAlphas)
{
    TPixels pixels;
    uint64_t common;  // The bits that all the pixels have,
    uint64_t any;     // and those that any of them has.
    if constexpr (count == kLanes) {
        pixels = Load<TPixels>(target);
        common = TPixelPairs(pixels)[0] & TPixelPairs(pixels)[1];
        any = TPixelPairs(pixels)[0] | TPixelPairs(pixels)[1];
    } else if constexpr (count == 2) {
        common = any = Load<uint64_t>(target);
        pixels = TPixels(TPixelPairs{common});
    } else {
        common = any = *target;
        pixels = TPixels{*target};
    }
    common &= common >> 32;
    any |= any >> 32;

    if (opaqueBackdrop || PdfAlphaOf(uint32_t(common)) == 255) [[likely]] {
        pixels = BlendOverOpaque(pixels, colors, alphas);
    } else {
        const uint32_t behind = backdropAlphas ? Load<uint32_t>(backdropAlphas, count) : 0;
        pixels = PdfAlphaOf(uint32_t(any)) == 0 && behind == 0 ? PaintOverNothing(pixels, colors, alphas)
                                                               : BlendOverMixed<count>(pixels, colors, alphas, behind);
    }
    std::memcpy(target, &pixels, count * sizeof(uint32_t));
}

/// Calls `step<count>(start)` for blocks of four, two and one that make up `size`.
template <typename Step>
[[gnu::always_inline]] inline void ForEachBlock(size_t size, Step step)
{
    size_t start = 0;
    for (; start + kLanes <= size; start += kLanes)
        step.template operator()<kLanes>(start);
    if (size & 2)
        step.template operator()<2>(start);
    if (size & 1)
        step.template operator()<1>(size - 1);
}

template <size_t count>
TPixels ColorsAt(const uint32_t* colors, size_t start)
{
    if constexpr (count == 2)
        return TPixels(TPixelPairs{Load<uint64_t>(colors + start)});
    return count == kLanes ? Load<TPixels>(colors + start) : TPixels{colors[start]};
}

template <size_t count>
TPixels ColorsAt(uint32_t color, size_t)
{
    return TPixels{} + color;
}

/// Long runs are mostly all or nothing, and worth looking at; along a glyph's short rows the tests would mislead the
/// processor more often than they save work.
template <bool looksAtAlphas, typename Colors>
[[gnu::always_inline]] inline void BlendRun(std::span<uint32_t> pixels, Colors colors, const uint8_t* alphas,
                                            TPdfBackdropAlpha backdrop)
{
    ForEachBlock(
        pixels.size(), [&]<size_t count>(size_t start) __attribute__((always_inline)) {
            const auto packedAlphas = Load<uint32_t>(alphas + start, count);
            if (looksAtAlphas && packedAlphas == 0)
                return;
            if (looksAtAlphas && count == kLanes && packedAlphas == UINT32_MAX) {
                const TPixels opaque = ColorsAt<count>(colors, start) | kPdfAlphaBits;
                std::memcpy(&pixels[start], &opaque, sizeof(opaque));
                return;
            }
            BlendLanes<count>(&pixels[start], ColorsAt<count>(colors, start), SpreadAlphas(packedAlphas),
                              backdrop.isOpaque, backdrop.alphas ? backdrop.alphas + start : nullptr);
        });
}

}  // namespace

void PdfBlendNormal(std::span<uint32_t> pixels, const uint32_t* colors, const uint8_t* alphas,
                    TPdfBackdropAlpha backdrop)
{
    BlendRun<true>(pixels, colors, alphas, backdrop);
}

void PdfBlendNormal(std::span<uint32_t> pixels, uint32_t color, const uint8_t* alphas, TPdfBackdropAlpha backdrop)
{
    constexpr size_t kLongRun = 64;
    if (pixels.size() < kLongRun)
        BlendRun<false>(pixels, color, alphas, backdrop);
    else
        BlendRun<true>(pixels, color, alphas, backdrop);
}

void PdfBlendNormalGlyph(uint32_t* pixels, ptrdiff_t stride, size_t width, size_t height, uint32_t color,
                         const uint8_t* coverage, ptrdiff_t coverageStride, bool opaqueBackdrop)
{
    // Each row lies in memory of its own, mostly not yet in the cache: ask for all of them at once.
    for (size_t y = 0; y < height; ++y) {
        __builtin_prefetch(pixels + ptrdiff_t(y) * stride, 1);
        __builtin_prefetch(pixels + ptrdiff_t(y) * stride + width - 1, 1);
    }
    const TPdfBackdropAlpha backdrop{.isOpaque = opaqueBackdrop};
    for (size_t y = 0; y < height; ++y, pixels += stride, coverage += coverageStride)
        BlendRun<false>({pixels, width}, color, coverage, backdrop);
}

void PdfBlendNormalSpans(uint32_t* row, std::span<const TPdfSpan> spans, uint32_t color, uint8_t alpha,
                         bool opaqueBackdrop)
{
    const TPixels colors = TPixels{} + (color | kPdfAlphaBits);
    for (const TPdfSpan& span : spans) {
        uint32_t* const pixels = row + span.x0;
        const auto size = size_t(span.x1 - span.x0);
        const uint16_t spanAlpha = PdfScaleByCoverage(alpha, span.coverage);
        const THalves alphas = THalves{} + spanAlpha;
        if (size == 1) {
            BlendLanes<1>(pixels, colors, alphas, opaqueBackdrop, nullptr);
        } else if (spanAlpha == 255) {
            ForEachBlock(size, [&]<size_t count>(size_t start) {
                std::memcpy(pixels + start, &colors, count * sizeof(uint32_t));
            });
        } else {
            ForEachBlock(
                size, [&]<size_t count>(size_t start) __attribute__((always_inline)) {
                    BlendLanes<count>(pixels + start, colors, alphas, opaqueBackdrop, nullptr);
                });
        }
    }
}
