#pragma once

#include "core/containers/vector.h"
#include "core/geometry.h"
#include "raster/pixel_box.h"
#include "raster/sample_fetcher.h"

/// How many sub-samples a device pixel gets along x and along y: 1, 2 or 4.
struct TPdfSubsampleCounts {
    int x;
    int y;
};

/// `inverse` takes device space to the image's samples.
TPdfSubsampleCounts PdfImageSubsampleCounts(const CPdfMatrix& inverse);

/// The rows [first, end) of an image.
struct TPdfImageRows {
    int32_t first;
    int32_t end;
};

/// Takes an image's samples to its unit square, first row at the top.
CPdfMatrix PdfSamplesToSquare(int32_t imageWidth, int32_t imageHeight);

/// How many rows above its last one the samples of a device pixel may lie, for an image drawn through `ctm`.
int32_t PdfImageRowsAbove(int32_t imageWidth, int32_t imageHeight, const CPdfMatrix& ctm);

/// Resamples an image to device pixels. A pixel is the pairwise mean, along x first, of a lattice of sub-samples
/// centred on it; positions outside the image take its nearest edge. A colour that is 0 is left
/// out and the others are repeated in its place.
///
/// Positions are reached by repeated addition in a fixed order, on which the borders between samples depend.
///
/// An image whose rows arrive a band at a time is drawn in as many passes. Each draws the pixels whose last sample
/// row lies in the band, which read no row more than PdfImageRowsAbove above it; the rest of the image must stay
/// readable, whatever it holds.
template <typename Sample>
class CPdfSampleGrid {
public:
    /// `box` holds all the pixels that will be asked for; `band` holds the rows of those that are drawn.
    CPdfSampleGrid(CPdfSampleFetcher<Sample>& fetcher, int32_t imageWidth, int32_t imageHeight,
                   const CPdfMatrix& inverse, const TPdfPixelBox& box, TPdfImageRows band);

    TPdfError Init();

    /// The pixels of row `y` from column `x` on. Rows are asked for from top to bottom.
    void SampleRow(int32_t x, int32_t y, std::span<Sample> pixels);

    /// The same for the columns [x0, x1), in a buffer that lasts until the next call.
    std::span<Sample> SampleRow(int32_t x0, int32_t x1, int32_t y);

    /// Whether only part of the image is drawn, and then whether each pixel of the last SampleRow is, 1 or 0: those
    /// before DrawnFirst and from DrawnEnd on are not.
    bool IsBanded() const { return m_isBanded; }
    std::span<const uint8_t> Drawn() const { return m_drawn; }
    size_t DrawnFirst() const { return m_drawnFirst; }
    size_t DrawnEnd() const { return m_drawnEnd; }

    /// The image rows [first, end) that the pixels of row `y`, and of no row above it, may read: a row to spare at each
    /// end where the image's rows run upright down the page, and all of them otherwise.
    std::pair<int32_t, int32_t> ImageRowsOf(int32_t y) const;

private:
    static constexpr int kMaxSubsamples = 4;

    /// An upright or quarter-turned image has one of its lines (a row, or a column) along each sub-row of pixels.
    enum class TLayout { Upright, QuarterTurned, General };

    void SampleLines(int32_t x, std::span<Sample> pixels);
    bool MarkDrawnLines(const int32_t* lines, size_t pixelCount);
    void PlaceSubsamples(int32_t x, size_t pixelCount);
    const Sample* LineMeans(int32_t line);
    void FetchAlongLine(int32_t line, const int32_t* positions, std::span<Sample> samples);
    void SampleBand(CPdfPoint position, std::span<Sample> pixels);
    size_t SampleLattices(CPdfPoint& position, std::span<Sample> pixels, uint8_t* drawn);
    size_t SampleLatticesWide(CPdfPoint& position, std::span<Sample> pixels, uint8_t* drawn);
    size_t SampleLatticesBody(CPdfPoint& position, std::span<Sample> pixels, uint8_t* drawn);
    bool IsDrawnRow(int32_t lastRow) const { return m_band.first <= lastRow && lastRow < m_band.end; }

    CPdfSampleFetcher<Sample>& m_fetcher;
    const CPdfPoint m_lastSample;
    const CPdfPoint m_stepX;
    const CPdfPoint m_stepY;
    const TPdfSubsampleCounts m_counts;
    const size_t m_maxPixels;
    const TPdfImageRows m_band;
    const bool m_isBanded;
    TLayout m_layout = TLayout::General;
    CPdfVector<uint8_t> m_drawn;
    size_t m_drawnFirst = 0;
    size_t m_drawnEnd = 0;

    /// The current device row, and where its column 0 lies in the image.
    int32_t m_y;
    CPdfPoint m_rowOrigin;
    CPdfVector<Sample> m_row;

    /// Where along a line the sub-samples of the m_placedCount pixels from m_placedX lie, and the range of these.
    CPdfVector<int32_t> m_positions;
    int32_t m_placedX = 0;
    size_t m_placedCount = 0;
    int32_t m_firstPosition = 0;
    size_t m_positionRange = 0;
    CPdfVector<Sample> m_lineSamples;

    /// The means along the latest lines, in turns. Each line is read once, however many sub-rows fall on it.
    CPdfVector<Sample> m_lineMeans;
    int32_t m_latestLine = -1;
    size_t m_latestTurn = 0;
};
