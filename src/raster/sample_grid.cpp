#include "raster/sample_grid.h"

#include "raster/paint_source.h"

#include <cmath>
#include <numeric>

namespace {

/// The sample that a position falls in, from 0 to `last`. What does not fit an int32 counts as 0.
int32_t SampleIndex(double position, double last)
{
    constexpr double kBeyondInt32 = 2147483648.0;
    const double inRange = position < kBeyondInt32 ? position : 0;
    return int32_t(std::min(std::max(inRange, 0.0), last));
}

/// Averaging makes an opaque colour's alpha 254.
uint32_t Finished(uint32_t color)
{
    return color | (color >> 1 & 0x01000000);
}

uint8_t Finished(uint8_t value)
{
    return value;
}

/// The pairwise means of `count` rows, pixel by pixel.
template <typename Sample>
void AverageRows(const Sample* const* rows, int count, std::span<Sample> means)
{
    PdfWithSubsampleCount(count, [&]<int rowCount> {
        std::array<const Sample*, rowCount> from;
        std::copy_n(rows, rowCount, from.begin());
        Sample* __restrict const to = means.data();
        for (size_t i = 0, size = means.size(); i < size; ++i)
            to[i] = Finished(PdfAveragePairwise<rowCount>([&](int row) { return from[row][i]; }));
    });
}

/// Closes up the colours of a pixel's lattice that are not 0, and repeats them to fill it.
template <typename Sample, size_t pixelCount>
void FillUp(Sample (*lattice)[pixelCount], int count, size_t pixel)
{
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        lattice[kept][pixel] = lattice[i][pixel];
        kept += lattice[i][pixel] != 0;
    }
    for (int i = kept; i < count; ++i)
        lattice[i][pixel] = lattice[i - kept][pixel];
}

/// From a pixel's top left corner to its first sub-sample, so that the lattice lies centred on the pixel. Sampled
/// from the corner, an image moved right and down by a pixel wherever a border between its samples fell into the right
/// or lower half of a pixel.
CPdfPoint LatticeOffset(CPdfPoint stepX, CPdfPoint stepY, TPdfSubsampleCounts counts)
{
    return stepX * (0.5 / counts.x) + stepY * (0.5 / counts.y);
}

}  // namespace

TPdfSubsampleCounts PdfImageSubsampleCounts(const CPdfMatrix& inverse)
{
    const auto countFor = [](CPdfPoint step) {
        const double footprint = std::sqrt(step.LenSq());
        return footprint > 2 ? 4 : footprint > 1 ? 2 : 1;
    };
    return {countFor({inverse.a, inverse.b}), countFor({inverse.c, inverse.d})};
}

CPdfMatrix PdfSamplesToSquare(int32_t imageWidth, int32_t imageHeight)
{
    return {1.0f / float(imageWidth), 0, 0, -1.0f / float(imageHeight), 0, 1};
}

int32_t PdfImageRowsAbove(int32_t imageWidth, int32_t imageHeight, const CPdfMatrix& ctm)
{
    constexpr double kMaxRows = 1 << 30;
    CPdfMatrix inverse;
    if (!(PdfSamplesToSquare(imageWidth, imageHeight) * ctm).Inverse(inverse))
        return int32_t(kMaxRows);
    // A lattice spans less than a pixel's footprint, and its rows may begin anywhere within the first one.
    const double footprint = std::abs(double(inverse.b)) + std::abs(double(inverse.d));
    return footprint < kMaxRows ? int32_t(std::ceil(footprint)) + 1 : int32_t(kMaxRows);
}

template <typename Sample>
CPdfSampleGrid<Sample>::CPdfSampleGrid(CPdfSampleFetcher<Sample>& fetcher, int32_t imageWidth, int32_t imageHeight,
                                       const CPdfMatrix& inverse, const TPdfPixelBox& box, TPdfImageRows band)
    : m_fetcher(fetcher),
      m_lastSample{imageWidth - 1.0, imageHeight - 1.0},
      m_stepX{inverse.a, inverse.b},
      m_stepY{inverse.c, inverse.d},
      m_counts(PdfImageSubsampleCounts(inverse)),
      m_maxPixels(box.Width()),
      m_band(band),
      m_isBanded(band.first > 0 || band.end < imageHeight),
      m_y(box.y0),
      m_rowOrigin(CPdfPoint{inverse.e, inverse.f} + m_stepY * box.y0 + LatticeOffset(m_stepX, m_stepY, m_counts))
{
    // Filling up looks at a whole lattice, so it cannot be done line by line.
    if (fetcher.HasHoles() && m_counts.x * m_counts.y > 1)
        return;
    if (inverse.b == 0 && inverse.c == 0)
        m_layout = TLayout::Upright;
    else if (inverse.a == 0 && inverse.d == 0)
        m_layout = TLayout::QuarterTurned;
}

template <typename Sample>
TPdfError CPdfSampleGrid<Sample>::Init()
{
    PDF_TRY(m_row.SetSizeUninitialized(m_maxPixels));
    if (m_isBanded)
        PDF_TRY(m_drawn.SetSizeUninitialized(m_maxPixels));
    if (m_layout == TLayout::General)
        return TPdfError::None;
    PDF_TRY(m_positions.SetSizeUninitialized(m_maxPixels * m_counts.x));
    PDF_TRY(m_lineSamples.SetSizeUninitialized((m_maxPixels + 1) * m_counts.x));
    return m_lineMeans.SetSizeUninitialized(m_maxPixels * m_counts.y);
}

template <typename Sample>
std::span<Sample> CPdfSampleGrid<Sample>::SampleRow(int32_t x0, int32_t x1, int32_t y)
{
    const std::span<Sample> pixels(m_row.Data(), size_t(x1 - x0));
    SampleRow(x0, y, pixels);
    return pixels;
}

template <typename Sample>
void CPdfSampleGrid<Sample>::SampleRow(int32_t x, int32_t y, std::span<Sample> pixels)
{
    for (; m_y < y; ++m_y)
        m_rowOrigin = m_rowOrigin + m_stepY;
    if (m_layout != TLayout::General)
        return SampleLines(x, pixels);
    CPdfPoint position = m_rowOrigin + m_stepX * x;
    if (m_isBanded)
        return SampleBand(position, pixels);
    while (!pixels.empty())
        pixels = pixels.subspan(SampleLattices(position, pixels, nullptr));
}

/// Samples the pixels whose rows lie near the band. The others are passed over by the same additions that would reach
/// them, so that each pixel is sampled where it is when the image is drawn whole.
template <typename Sample>
void CPdfSampleGrid<Sample>::SampleBand(CPdfPoint position, std::span<Sample> pixels)
{
    // How far the sub-samples of a pixel lie below its first one, in rows, at least and at most.
    const double across = double(m_stepX.y) * (m_counts.x - 1) / m_counts.x;
    const double down = double(m_stepY.y) * (m_counts.y - 1) / m_counts.y;
    const double lowest = std::min(across, 0.0) + std::min(down, 0.0);
    const double highest = std::max(across, 0.0) + std::max(down, 0.0);
    constexpr double kUnbounded = 1e300;
    const double low = m_band.first > 0 ? m_band.first - highest - 1 : -kUnbounded;
    const double high = m_band.end <= m_lastSample.y ? m_band.end - lowest + 1 : kUnbounded;

    // The first sub-sample of pixel i lies at row position.y + i * m_stepX.y, give or take rounding.
    const auto count = double(pixels.size());
    double first = 0;
    double end = count;
    const double toLow = (low - position.y) / m_stepX.y;
    const double toHigh = (high - position.y) / m_stepX.y;
    if (m_stepX.y == 0) {
        end = low <= position.y && position.y <= high ? count : 0;
    } else if (std::isfinite(toLow) && std::isfinite(toHigh)) {
        first = std::clamp(std::floor(std::min(toLow, toHigh)) - 1, 0.0, count);
        end = std::clamp(std::ceil(std::max(toLow, toHigh)) + 2, first, count);
    }
    m_drawnFirst = size_t(first);
    m_drawnEnd = size_t(end);
    for (size_t i = 0; i < m_drawnFirst; ++i)
        position = position + m_stepX;
    std::span<Sample> near = pixels.subspan(size_t(first), size_t(end - first));
    for (uint8_t* drawn = &m_drawn[size_t(first)]; !near.empty();) {
        const size_t done = SampleLattices(position, near, drawn);
        near = near.subspan(done);
        drawn += done;
    }
}

template <typename Sample>
std::pair<int32_t, int32_t> CPdfSampleGrid<Sample>::ImageRowsOf(int32_t y) const
{
    const auto rowCount = int32_t(m_lastSample.y) + 1;
    if (m_stepX.y != 0 || m_stepY.x != 0 || m_stepY.y <= 0)
        return {0, rowCount};
    const double top = m_rowOrigin.y + m_stepY.y * (y - m_y);
    return {std::max(SampleIndex(top, m_lastSample.y) - 1, 0),
            std::min(SampleIndex(top + m_stepY.y, m_lastSample.y) + 2, rowCount)};
}

template <typename Sample>
void CPdfSampleGrid<Sample>::SampleLines(int32_t x, std::span<Sample> pixels)
{
    if (x != m_placedX || pixels.size() != m_placedCount)
        PlaceSubsamples(x, pixels.size());

    const auto across = m_layout == TLayout::Upright ? &CPdfPoint::y : &CPdfPoint::x;
    int32_t lines[kMaxSubsamples];
    double position = m_rowOrigin.*across;
    for (int j = 0; j < m_counts.y; ++j, position += m_stepY.*across / m_counts.y)
        lines[j] = SampleIndex(position, m_lastSample.*across);
    if (m_isBanded && !MarkDrawnLines(lines, pixels.size()))
        return;

    const Sample* subRows[kMaxSubsamples];
    for (int j = 0; j < m_counts.y; ++j)
        subRows[j] = LineMeans(lines[j]);
    AverageRows(subRows, m_counts.y, pixels);
}

/// Upright, a row of pixels reads the same image rows throughout; a quarter turned, each pixel its own. False when
/// none is drawn.
template <typename Sample>
bool CPdfSampleGrid<Sample>::MarkDrawnLines(const int32_t* lines, size_t pixelCount)
{
    if (m_layout == TLayout::Upright) {
        const bool isDrawn = IsDrawnRow(*std::max_element(lines, lines + m_counts.y));
        std::fill_n(m_drawn.Data(), pixelCount, isDrawn);
        m_drawnFirst = 0;
        m_drawnEnd = isDrawn ? pixelCount : 0;
        return isDrawn;
    }
    m_drawnFirst = 0;
    m_drawnEnd = pixelCount;
    const int32_t* const rows = m_positions.Data();
    for (size_t i = 0; i < pixelCount; ++i)
        m_drawn[i] = IsDrawnRow(*std::max_element(rows + i * m_counts.x, rows + (i + 1) * m_counts.x));
    return true;
}

template <typename Sample>
void CPdfSampleGrid<Sample>::PlaceSubsamples(int32_t x, size_t pixelCount)
{
    const auto along = m_layout == TLayout::Upright ? &CPdfPoint::x : &CPdfPoint::y;
    const double step = m_stepX.*along;
    const double subStep = step / m_counts.x;
    int32_t* placed = m_positions.Data();
    double corner = m_rowOrigin.*along + step * x;
    for (size_t pixel = 0; pixel < pixelCount; ++pixel, corner += step) {
        double position = corner;
        for (int i = 0; i < m_counts.x; ++i, position += subStep)
            *placed++ = SampleIndex(position, m_lastSample.*along);
    }

    const auto [first, last] = std::ranges::minmax(std::span(m_positions.Data(), placed));
    m_firstPosition = first;
    m_positionRange = size_t(last - first) + 1;
    m_placedX = x;
    m_placedCount = pixelCount;
    m_latestLine = -1;
}

template <typename Sample>
const Sample* CPdfSampleGrid<Sample>::LineMeans(int32_t line)
{
    const bool isNew = std::exchange(m_latestLine, line) != line;
    m_latestTurn = (m_latestTurn + isNew) % m_counts.y;
    const std::span<Sample> means(&m_lineMeans[m_latestTurn * m_maxPixels], m_placedCount);
    const int32_t* const positions = m_positions.Data();
    const bool isUpright = m_layout == TLayout::Upright;
    if (!isNew || m_fetcher.FetchMeans({line, isUpright}, positions, m_counts.x, means))
        return means.data();

    // Unless the image is reduced so far that the sub-samples skip some of its samples, each of these is read once.
    Sample* const samples = m_lineSamples.Data();
    const bool readsRange = m_positionRange <= m_lineSamples.Size();
    if (readsRange && isUpright)
        m_fetcher.FetchRow(m_firstPosition, line, {samples, m_positionRange});
    else if (readsRange)
        FetchAlongLine(line, nullptr, {samples, m_positionRange});
    else
        FetchAlongLine(line, positions, {samples, means.size() * m_counts.x});

    PdfWithSubsampleCount(m_counts.x, [&, first = m_firstPosition]<int count> {
        Sample* __restrict const to = means.data();
        if (readsRange) {
            for (size_t i = 0; i < means.size(); ++i)
                to[i] = PdfAveragePairwise<count>([&](int k) { return samples[positions[i * count + k] - first]; });
        } else {
            for (size_t i = 0; i < means.size(); ++i)
                to[i] = PdfAveragePairwise<count>([&](int k) { return samples[i * count + k]; });
        }
    });
    return means.data();
}

/// Without `positions`, fetches the range that the sub-samples lie in.
template <typename Sample>
void CPdfSampleGrid<Sample>::FetchAlongLine(int32_t line, const int32_t* positions, std::span<Sample> samples)
{
    int32_t lines[kPdfMaxRun];
    int32_t range[kPdfMaxRun];
    std::fill_n(lines, std::min<size_t>(samples.size(), kPdfMaxRun), line);
    PdfForEachRun(0, int32_t(samples.size()), line, [&](TPdfPixelRun run) {
        if (!positions)
            std::iota(range, range + run.count, m_firstPosition + run.x);
        const int32_t* const along = positions ? positions + run.x : range;
        const bool isUpright = m_layout == TLayout::Upright;
        m_fetcher.Fetch(isUpright ? along : lines, isUpright ? lines : along, samples.subspan(run.x, run.count));
    });
}

/// Samples the first of the pixels, moves `position` past them and answers their number. Each point of the lattice
/// is dealt with for all these pixels at once.
template <typename Sample>
size_t CPdfSampleGrid<Sample>::SampleLattices(CPdfPoint& position, std::span<Sample> pixels, uint8_t* drawn)
{
#ifdef __SSE2__
    if (__builtin_cpu_supports("avx2"))
        return SampleLatticesWide(position, pixels, drawn);
#endif
    return SampleLatticesBody(position, pixels, drawn);
}

#ifdef __SSE2__
/// The same code, compiled for vectors of four positions: the same operations, so the same pixels.
template <typename Sample>
[[gnu::target("avx2")]] size_t CPdfSampleGrid<Sample>::SampleLatticesWide(CPdfPoint& position, std::span<Sample> pixels,
                                                                          uint8_t* drawn)
{
    return SampleLatticesBody(position, pixels, drawn);
}
#endif

template <typename Sample>
[[gnu::always_inline]] inline size_t
CPdfSampleGrid<Sample>::SampleLatticesBody(CPdfPoint& position, std::span<Sample> pixels, uint8_t* drawn)
{
    constexpr size_t kBatch = 128;
    const size_t count = std::min(pixels.size(), kBatch);
    struct {
        double u[kBatch];
        double v[kBatch];
    } subRow, point;
    for (size_t k = 0; k < count; ++k, position = position + m_stepX) {
        subRow.u[k] = position.x;
        subRow.v[k] = position.y;
    }

    const CPdfPoint subStepX = m_stepX * (1.0 / m_counts.x);
    const CPdfPoint subStepY = m_stepY * (1.0 / m_counts.y);
    const CPdfPoint last = m_lastSample;
    Sample lattice[kMaxSubsamples * kMaxSubsamples][kBatch];
    int32_t lastRows[kBatch];
    std::fill_n(lastRows, count, 0);
    for (int j = 0; j < m_counts.y; ++j) {
        for (size_t k = 0; k < count; ++k) {
            point.u[k] = std::exchange(subRow.u[k], subRow.u[k] + subStepY.x);
            point.v[k] = std::exchange(subRow.v[k], subRow.v[k] + subStepY.y);
        }
        for (int i = 0; i < m_counts.x; ++i) {
            int32_t xs[kBatch];
            int32_t ys[kBatch];
            for (size_t k = 0; k < count; ++k) {
                xs[k] = SampleIndex(std::exchange(point.u[k], point.u[k] + subStepX.x), last.x);
                ys[k] = SampleIndex(std::exchange(point.v[k], point.v[k] + subStepX.y), last.y);
            }
            if (drawn) {
                for (size_t k = 0; k < count; ++k)
                    lastRows[k] = std::max(lastRows[k], ys[k]);
            }
            m_fetcher.Fetch(xs, ys, {lattice[j * m_counts.x + i], count});
        }
    }
    if (m_fetcher.HasHoles()) {
        for (size_t k = 0; k < count; ++k)
            FillUp(lattice, m_counts.x * m_counts.y, k);
    }

    Sample subRowMeans[kMaxSubsamples][kBatch];
    const Sample* rows[kMaxSubsamples];
    for (int j = 0; j < m_counts.y; ++j) {
        for (int i = 0; i < m_counts.x; ++i)
            rows[i] = lattice[j * m_counts.x + i];
        AverageRows(rows, m_counts.x, std::span(subRowMeans[j], count));
    }
    std::copy_n(subRowMeans, m_counts.y, rows);
    AverageRows(rows, m_counts.y, pixels.first(count));
    if (drawn)
        std::transform(lastRows, lastRows + count, drawn, [&](int32_t row) { return IsDrawnRow(row); });
    return count;
}

template class CPdfSampleGrid<uint8_t>;
template class CPdfSampleGrid<uint32_t>;
