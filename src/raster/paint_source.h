#pragma once

#include "raster/pixel_math.h"

#include <algorithm>
#include <span>

/// The columns [x0, x1) of one pixel row, all with the same coverage: 1 to kPdfFullCoverage.
struct TPdfSpan {
    int32_t x0;
    int32_t x1;
    int32_t coverage;
};

/// What a fill puts into the pixels that it covers. A source serves one fill, which hands it whole rows from top to
/// bottom, all inside the clip box. The graphics state must not change meanwhile.
class CPdfPaintSource {
public:
    /// There is at least one span; they go from left to right and do not overlap.
    virtual void PaintRow(int32_t y, std::span<const TPdfSpan> spans) = 0;

protected:
    ~CPdfPaintSource() = default;
};

/// The most pixels that the steps of a paint hand each other at once, so that their buffers fit the stack and the
/// processor's first cache.
inline constexpr int32_t kPdfMaxRun = 512;

/// Some consecutive pixels of one row; at most kPdfMaxRun.
struct TPdfPixelRun {
    int32_t x;
    int32_t y;
    int32_t count;
};

/// Cuts the columns [x0, x1) of a row into runs and calls `paint(run)` for each.
template <typename Painter>
void PdfForEachRun(int32_t x0, int32_t x1, int32_t y, Painter paint)
{
    for (int32_t x = x0; x < x1; x += kPdfMaxRun)
        paint(TPdfPixelRun{x, y, std::min(x1 - x, kPdfMaxRun)});
}

/// Joins adjacent spans into runs and calls `paint(run, coverage)` for each, with the coverage of every pixel, or
/// with null when all are fully covered.
template <typename Painter>
void PdfForEachRun(int32_t y, std::span<const TPdfSpan> spans, Painter paint)
{
    constexpr int32_t kWorthOwnRun = 32;
    uint16_t coverage[kPdfMaxRun];
    TPdfPixelRun pending{0, y, 0};
    const auto flush = [&] {
        if (pending.count > 0)
            paint(pending, static_cast<const uint16_t*>(coverage));
        pending.count = 0;
    };

    for (const TPdfSpan& span : spans) {
        if (span.coverage == kPdfFullCoverage && (span.x1 - span.x0 >= kWorthOwnRun || spans.size() == 1)) {
            flush();
            PdfForEachRun(span.x0, span.x1, y, [&](TPdfPixelRun run) { paint(run, nullptr); });
            continue;
        }
        for (int32_t x = span.x0; x < span.x1; ++x) {
            if (x != pending.x + pending.count || pending.count == kPdfMaxRun) {
                flush();
                pending.x = x;
            }
            coverage[pending.count++] = uint16_t(span.coverage);
        }
    }
    flush();
}
