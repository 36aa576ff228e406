// Drawing images, and making masks of them.

#include "content/xobject/xobject_image.h"
#include "core/scope.h"
#include "raster/color_sources.h"
#include "raster/sample_grid.h"
#include "raster/text_loader.h"
#include "raster/workspace.h"

#include <bit>

namespace {

constexpr auto kNonZero = CPdfGraphics::TPathFillingRule::NonZero;

bool HasAllRows(const CPdfXObjectImage& image)
{
    size_t size = 0;
    return image.SampleReader() || image.RowMask() != SIZE_MAX ||
           (PdfCheckedMultiply(size, image.Height(), image.RowStride()) && image.Samples().size() >= size);
}

bool HasKnownDepth(const CPdfXObjectImage& image)
{
    return image.SampleReader() || (std::has_single_bit(image.BitsPerComponent()) && image.BitsPerComponent() <= 16);
}

/// The pixels of the clip box that a fill of `bounds` can reach, in thin-shape mode too.
TPdfPixelBox ReachOf(const CPdfRect& bounds, const TPdfPixelBox& clipBox)
{
    return PdfPixelsOf({bounds.left, bounds.bottom, bounds.right + 1, bounds.top + 1}).Intersection(clipBox);
}

/// Has the rows of an image that is decoded as it is read ready before each row of pixels reads them.
template <typename Sample>
class CPdfRowFeed {
public:
    CPdfRowFeed(const CPdfXObjectImage& image, const CPdfSampleGrid<Sample>& grid) : m_image(image), m_grid(grid) {}

    void Before(int32_t y)
    {
        if (!m_image.IsReadDownward() || Failed(m_error))
            return;
        const auto [first, end] = m_grid.ImageRowsOf(y);
        m_error = m_image.ReadRows(first, end);
    }

    /// The first failure, after which the rows that were not decoded are 0.
    TPdfError Error() const { return m_error; }

private:
    const CPdfXObjectImage& m_image;
    const CPdfSampleGrid<Sample>& m_grid;
    TPdfError m_error = TPdfError::None;
};

/// Calls `paint(part)` for each stretch of the run whose pixels the grid draws; all of it unless the image is banded.
template <typename Sample, typename Painter>
void ForEachDrawnPart(const CPdfSampleGrid<Sample>& grid, int32_t x0, TPdfPixelRun run, Painter paint)
{
    if (!grid.IsBanded())
        return paint(run);
    const std::span<const uint8_t> drawn = grid.Drawn();
    const int32_t end = std::min(run.x + run.count, x0 + int32_t(grid.DrawnEnd()));
    for (int32_t x = std::max(run.x, x0 + int32_t(grid.DrawnFirst())); x < end;) {
        const int32_t start = x;
        while (x < end && drawn[x - x0])
            ++x;
        if (x > start)
            paint(TPdfPixelRun{start, run.y, x - start});
        while (x < end && !drawn[x - x0])
            ++x;
    }
}

/// The colours of an image, composited with the fill alpha.
class CPdfImageSource final : public CPdfPaintSource {
public:
    CPdfImageSource(const CPdfGraphics& graphics, CPdfSampleGrid<uint32_t>& grid, CPdfRowFeed<uint32_t>& rows,
                    bool isOpaque)
        : m_compositor(graphics, graphics.State().fillAlpha), m_grid(grid), m_rows(rows), m_isOpaque(isOpaque)
    {}

    void PaintRow(int32_t y, std::span<const TPdfSpan> spans) override
    {
        m_rows.Before(y);
        const int32_t x0 = spans.front().x0;
        const int32_t x1 = spans.back().x1;
        const bool isCopied =
            m_isOpaque && m_compositor.IsPlain() && spans.size() == 1 && spans[0].coverage == kPdfFullCoverage;
        if (isCopied && !m_grid.IsBanded())
            return m_grid.SampleRow(x0, y, {m_compositor.Pixels({x0, y, 0}), size_t(x1 - x0)});

        const std::span<uint32_t> row = m_grid.SampleRow(x0, x1, y);
        PdfForEachRun(y, spans, [&](TPdfPixelRun whole, const uint16_t* wholeCoverage) {
            ForEachDrawnPart(m_grid, x0, whole, [&](TPdfPixelRun run) {
                const std::span<uint32_t> colors = row.subspan(run.x - x0, run.count);
                const uint16_t* const coverage = wholeCoverage ? wholeCoverage + (run.x - whole.x) : nullptr;
                if (isCopied)
                    return void(std::ranges::copy(colors, m_compositor.Pixels(run)));
                if (m_isOpaque && !coverage)
                    return m_compositor.Composite(run, colors.data(), kPdfOpaqueRun.data(), kPdfOpaqueRun.data());
                PdfScaleAlphas(colors, coverage);
                m_compositor.CompositeArgb(run, colors.data());
            });
        });
    }

private:
    CPdfCompositor m_compositor;
    CPdfSampleGrid<uint32_t>& m_grid;
    CPdfRowFeed<uint32_t>& m_rows;
    bool m_isOpaque;
};

/// Puts the values of a mask image into a mask buffer, for every pixel of it that is covered at all: the smooth edge
/// comes from the paint that follows.
class CPdfMaskSource final : public CPdfPaintSource {
public:
    enum class TStore { Multiply, Replace };

    CPdfMaskSource(CPdfSampleGrid<uint8_t>& grid, CPdfRowFeed<uint8_t>& rows, CPdfGraphicsState::CPdfAlphaBuffer& mask,
                   TStore store)
        : m_grid(grid), m_rows(rows), m_mask(mask), m_store(store)
    {}

    void PaintRow(int32_t y, std::span<const TPdfSpan> spans) override
    {
        m_rows.Before(y);
        const int32_t x0 = spans.front().x0;
        const std::span<const uint8_t> row = m_grid.SampleRow(x0, spans.back().x1, y);
        for (const TPdfSpan& span : spans) {
            const TPdfPixelBox inside = m_mask.Box().Intersection({span.x0, y, span.x1, y + 1});
            if (inside.IsEmpty())
                continue;
            ForEachDrawnPart(m_grid, x0, {inside.x0, y, inside.Width()}, [&](TPdfPixelRun run) {
                const std::span<const uint8_t> values = row.subspan(run.x - x0, run.count);
                uint8_t* const bytes = m_mask.At(run.x, y);
                if (m_store == TStore::Multiply)
                    std::transform(values.begin(), values.end(), bytes, bytes, PdfMultiplyAlpha);
                else
                    std::ranges::copy(values, bytes);
            });
        }
    }

private:
    CPdfSampleGrid<uint8_t>& m_grid;
    CPdfRowFeed<uint8_t>& m_rows;
    CPdfGraphicsState::CPdfAlphaBuffer& m_mask;
    TStore m_store;
};

/// False for an image in the colorant None. Any row that is drawn will tell.
bool HasColor(CPdfSampleFetcher<uint32_t>& fetcher, const CPdfXObjectImage& image)
{
    uint32_t color = 0;
    fetcher.FetchRow(0, image.DrawnRows().first, {&color, 1});
    return PdfAlphaOf(color) != 0;
}

}  // namespace

TPdfError CPdfGraphics::DrawImage(const CPdfXObjectImage& image)
{
    if (m_clipOnly || !HasAllRows(image))
        return TPdfError::None;
    if (TargetBox().IsEmpty())
        return CollectImageBounds(image.Width(), image.Height());
    if (!HasKnownDepth(image))
        return image.BitsPerComponent() == 0 ? TPdfError::None : TPdfError::Unexpected;

    return WithUnitSquare(image, [&](const CPdfMatrix& inverse, const CPdfRect& bounds) {
        if (!image.IsImageMask())
            return DrawImageColors(image, inverse, bounds);
        CNestedFloor floor(*this);
        PDF_TRY(floor.Enter());
        PDF_TRY(DrawImageMask(image, inverse, bounds));
        return Fill(kNonZero);
    });
}

TPdfError CPdfGraphics::DrawImageSimple(const CPdfXObjectImage& image)
{
    const bool hasSamples = image.SampleReader() || image.ComponentCount() > 0;
    if (TargetBox().IsEmpty() || !hasSamples || !HasAllRows(image) || !HasKnownDepth(image))
        return TPdfError::None;
    return WithUnitSquare(image, [&](const CPdfMatrix& inverse, const CPdfRect& bounds) {
        return DrawImageMask(image, inverse, bounds);
    });
}

/// Answers `painter(inverse, bounds)` while the unit square is the current path. `inverse` takes device space to the
/// image's samples, and `bounds` is the square's device box.
template <typename Painter>
TPdfError CPdfGraphics::WithUnitSquare(const CPdfXObjectImage& image, Painter painter)
{
    CPdfMatrix inverse;
    if (!(PdfSamplesToSquare(image.Width(), image.Height()) * m_state->ctm).Inverse(inverse))
        return TPdfError::None;

    std::swap(m_path, m_workspace->unitSquare);
    const CPdfScopeExit restorePath([this] { std::swap(m_path, m_workspace->unitSquare); });
    ClearPath();
    PDF_TRY(AddRectangle({0, 0, 1, 1}));
    return WithDevicePath([&](const CPdfRect& bounds) { return painter(inverse, bounds); });
}

TPdfError CPdfGraphics::DrawImageColors(const CPdfXObjectImage& image, const CPdfMatrix& inverse,
                                        const CPdfRect& bounds)
{
    std::unique_ptr<CPdfSampleFetcher<uint32_t>> fetcher;
    PDF_TRY(PdfCreateColorFetcher(image, fetcher));
    CPdfSampleGrid grid(*fetcher, image.Width(), image.Height(), inverse, ReachOf(bounds, m_state->clipBox),
                        image.DrawnRows());
    PDF_TRY(grid.Init());
    CPdfRowFeed rows(image, grid);
    if (image.IsReadDownward())
        PDF_TRY(image.ReadRows(0, 1));
    CPdfImageSource source(*this, grid, rows, !fetcher->HasHoles() && HasColor(*fetcher, image));

    IPdfGraphicsCollector* const collector = Collector();
    if (collector)
        PDF_TRY(collector->PushImageSize(image.Width(), image.Height()));
    const TPdfError result = FillRect(bounds, kNonZero, source);
    if (collector)
        collector->PopImageSize();
    return Failed(result) ? result : rows.Error();
}

/// Narrows the clip by a stencil, or makes any other image the soft mask.
TPdfError CPdfGraphics::DrawImageMask(const CPdfXObjectImage& image, const CPdfMatrix& inverse, const CPdfRect& bounds)
{
    const bool isStencil = image.IsImageMask();
    const TPdfPixelBox box = PdfPixelsOf(bounds).Intersection(m_state->clipBox);
    if (isStencil)
        m_state->IntersectClipBox(box);
    if (box.IsEmpty())
        return TPdfError::None;

    std::unique_ptr<CPdfSampleFetcher<uint8_t>> fetcher;
    PDF_TRY(PdfCreateMaskFetcher(image, fetcher));
    CPdfSampleGrid grid(*fetcher, image.Width(), image.Height(), inverse, ReachOf(bounds, m_state->clipBox),
                        image.DrawnRows());
    PDF_TRY(grid.Init());
    CPdfRowFeed rows(image, grid);
    if (isStencil) {
        PDF_TRY(m_state->DetachClipMask());
        CPdfMaskSource source(grid, rows, m_state->OwnClipMask(), CPdfMaskSource::TStore::Multiply);
        PDF_TRY(FillRect(bounds, kNonZero, source));
        return rows.Error();
    }
    // The later bands of an image go on with the mask that the first began.
    if (image.DrawnRows().first == 0) {
        PDF_TRY(m_state->BeginSoftMask(box, 0));
        std::ranges::fill(m_state->OwnSoftMask().Bytes(), 0);
    }
    CPdfMaskSource source(grid, rows, m_state->OwnSoftMask(), CPdfMaskSource::TStore::Replace);
    PDF_TRY(FillRect(bounds, kNonZero, source));
    return rows.Error();
}
