#pragma once

#include "core/error.h"

#include <memory>
#include <span>

class CPdfXObjectImage;

/// The mean of two colours. Each byte is halved before they are added, so that all four go in one word.
constexpr uint32_t PdfAverage(uint32_t a, uint32_t b)
{
    constexpr uint32_t kHalves = 0x7F7F7F7F;
    return (a >> 1 & kHalves) + (b >> 1 & kHalves);
}

/// The mean of two mask values.
constexpr uint8_t PdfAverage(uint8_t a, uint8_t b)
{
    return uint8_t((a + b) >> 1);
}

/// The mean of `sampleAt(0)` to `sampleAt(count - 1)`, taken pair by pair. The count is a power of two.
template <int count, typename Accessor>
[[gnu::always_inline]] inline auto PdfAveragePairwise(const Accessor& sampleAt, int first = 0)
{
    if constexpr (count == 1)
        return sampleAt(first);
    else
        return PdfAverage(PdfAveragePairwise<count / 2>(sampleAt, first),
                          PdfAveragePairwise<count / 2>(sampleAt, first + count / 2));
}

/// Calls `function<count>()` for a count of 1, 2 or 4 sub-samples.
template <typename Function>
void PdfWithSubsampleCount(int count, Function function)
{
    if (count == 1)
        function.template operator()<1>();
    else if (count == 2)
        function.template operator()<2>();
    else
        function.template operator()<4>();
}

/// A row or a column of an image.
struct TPdfImageLine {
    int32_t index;
    bool isRow;
};

/// Reads the decoded samples of one image for one paint, many at a time. All positions lie inside the image.
/// A `Sample` is the byte of a mask, or a colour: opaque ARGB, or 0 where the image is not to be painted.
template <typename Sample>
class CPdfSampleFetcher {
public:
    virtual ~CPdfSampleFetcher() = default;

    /// The samples at (xs[i], ys[i]); at most kPdfMaxRun.
    virtual void Fetch(const int32_t* xs, const int32_t* ys, std::span<Sample> samples) = 0;

    /// The samples from (x, y) to the right.
    virtual void FetchRow(int32_t x, int32_t y, std::span<Sample> samples) = 0;

    /// A short cut that a fetcher may offer: each result is the pairwise mean of the next `count` of the `positions`
    /// along a line, which are in ascending or descending order. False when it does not.
    virtual bool FetchMeans(TPdfImageLine, const int32_t* /*positions*/, int /*count*/, std::span<Sample> /*means*/)
    {
        return false;
    }

    /// Whether some colours may be 0 while others are not.
    virtual bool HasHoles() const { return false; }
};

/// For an image that has a sample reader, or all its rows at a depth of 1, 2, 4, 8 or 16 bits.
/// InvalidArgument when it has no colour space.
TPdfError PdfCreateColorFetcher(const CPdfXObjectImage& image, std::unique_ptr<CPdfSampleFetcher<uint32_t>>& result);

/// Likewise, for the first component of a mask image, or a reader's alpha.
TPdfError PdfCreateMaskFetcher(const CPdfXObjectImage& image, std::unique_ptr<CPdfSampleFetcher<uint8_t>>& result);
