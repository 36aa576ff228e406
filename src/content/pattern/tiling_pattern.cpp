/*
 * Paints one cell of a tiling pattern into a bitmap and colours device pixels by looking them up
 * in it. LoadEntries reads the dictionary, InitCell settles the cell's size and which pixels to
 * keep, and BeginPainting sets up a painter for each period that they meet. AppendData feeds the
 * content to those painters until the final piece or a failure drops them. ColorRow maps a pixel
 * to pattern space, then to cell space, where m_x and m_y give its column and row. A pattern
 * without a bitmap is valid and paints nothing.
 */
#include "content/pattern/tiling_pattern.h"

#include "content/graphics_operator_executor.h"
#include "core/numbers.h"
#include "document/document.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

constexpr int32_t kUncoloredPaintType = 2;

/// The longest side that the rasterizer takes.
constexpr size_t kMaxCellSide = (size_t(1) << 23) - 1;
constexpr size_t kMaxCellPixels = INT32_MAX;

/// The pixels that a length in pattern space takes along an axis that maps to `axis` on the device.
size_t DeviceLength(double length, CPdfPoint axis)
{
    // Rounded up, so that a cell narrower than a pixel still gets one: 0.2 along the axis (1, 0)
    // gives 1.
    return PdfSaturate<size_t>(std::ceil(length * std::sqrt(axis.LenSq())));
}

int32_t WholeStep(double step)
{
    return PdfSaturate(std::abs(std::round(step)));
}

/// The place within its period of a position, or out of range where rounding leaves none.
size_t Wrap(double position, double period)
{
    // Floor rather than truncation keeps negative positions in the period: -3 with a period of
    // 12.5 gives -3 + 12.5 = 9.5, so index 9.
    const double place = position - std::floor(position / period) * period;
    return place >= 0 && place < period ? size_t(place) : SIZE_MAX;
}

/// The truncated cell positions, less and more one for rounding, that the device pixels of a box are sampled at.
struct TPositionRange {
    int64_t lowX = INT64_MAX;
    int64_t lowY = INT64_MAX;
    int64_t highX = INT64_MIN;
    int64_t highY = INT64_MIN;

    TPositionRange(const CPdfMatrix& deviceToPattern, const CPdfMatrix& patternToCell, const TPdfPixelBox& box)
    {
        // The map is affine, so the extremes lie at the corner pixels. The box must not be empty,
        // which InitCell sees to.
        for (const int32_t x : {box.x0, box.x1 - 1}) {
            for (const int32_t y : {box.y0, box.y1 - 1}) {
                const CPdfPoint position = patternToCell.Transform(deviceToPattern.Transform({double(x), double(y)}));
                lowX = std::min<int64_t>(lowX, PdfSaturate(position.x) - 1);
                highX = std::max<int64_t>(highX, PdfSaturate(position.x) + 1);
                lowY = std::min<int64_t>(lowY, PdfSaturate(position.y) - 1);
                highY = std::max<int64_t>(highY, PdfSaturate(position.y) + 1);
            }
        }
    }
};

}  // namespace

size_t CPdfTilingPattern::TAxis::Index(double position) const
{
    // A position before the origin turns into a huge size_t, so that ColorRow's one test against
    // the cell's width or height refuses it as well.
    return isStretch ? size_t(PdfSaturate(position) - origin) : Wrap(position, period);
}

int64_t CPdfTilingPattern::TAxis::FirstTile() const
{
    // Floored so that a stretch that starts before zero finds its tile: origin -5 with step 10
    // gives tile -1, where truncation would give 0.
    return isStretch ? PdfFloorDivide(origin, step).quotient : 0;
}

int64_t CPdfTilingPattern::TAxis::LastTile() const
{
    return isStretch ? PdfFloorDivide(origin + length - 1, step).quotient : 0;
}

std::pair<int32_t, int32_t> CPdfTilingPattern::TAxis::TileShown(int64_t tile) const
{
    // With step 10, shown 8, origin -5 and length 7, tile -1 starts at -5 and shows 0 to 3, and
    // tile 0 starts at 5 and shows 5 to 7; pixels 3 and 4 are the gap.
    const int64_t start = tile * step - origin;
    return {int32_t(std::clamp<int64_t>(start, 0, length)), int32_t(std::clamp<int64_t>(start + shown, 0, length))};
}

/// The content runs once for each period that the kept pixels meet: at most two along each axis.
struct CPdfTilingPattern::TPainting {
    // The executor is given a reference to the graphics, so it is declared last to be destroyed
    // first, and the tile is held by pointer so that neither moves.
    struct TTile {
        CPdfGraphics graphics;
        std::optional<CPdfGraphicsOperatorExecutor> executor;
    };

    // Claims the cell's pixels for as long as the painting lives: while 600,000 of a budget of
    // 1,000,000 are being painted, a nested cell may have 400,000. The record must outlive it.
    explicit TPainting(TPdfDrawingRecord& record, size_t pixels) : record(record), pixels(pixels)
    {
        record.paintingCellPixels += pixels;
    }
    ~TPainting() { record.paintingCellPixels -= pixels; }

    TPdfDrawingRecord& record;
    const size_t pixels;
    CPdfVector<std::unique_ptr<TTile>> tiles;
};

CPdfTilingPattern::CPdfTilingPattern() = default;
CPdfTilingPattern::~CPdfTilingPattern() = default;

TPdfError CPdfTilingPattern::LoadEntries(const TPdfPatternContext& context, const CPdfDictionary& dictionary,
                                         const CPdfMatrix& toDevice)
{
    CPdfResolver resolver(context.document);
    CPdfPoint step;
    int32_t paintType = 0;
    int32_t tilingType = 0;
    PDF_TRY(dictionary.GetValueEx("XStep", step.x, resolver));
    PDF_TRY(dictionary.GetValueEx("YStep", step.y, resolver));
    PDF_TRY(dictionary.GetValueEx("PaintType", paintType, resolver));
    PDF_TRY(dictionary.GetValueEx("TilingType", tilingType, resolver));

    const CPdfArray* corners = nullptr;
    CPdfRect box;
    PDF_TRY(dictionary.GetValueEx("BBox", corners, resolver));
    PDF_TRY(corners->Size() == 4 ? corners->GetRect(box, resolver) : TPdfError::Unexpected);

    CPdfConstObjectPtr resources;
    PDF_TRY(AllowMissing(context.cache.Resolve(dictionary, "Resources", resources)));
    if (!resources || !resources->Dictionary())
        return TPdfError::Unexpected;

    // A singular matrix is no error here; the identity merely keeps the later mapping defined.
    if (!toDevice.Inverse(m_deviceToPattern))
        m_deviceToPattern = CPdfMatrix::Identity();
    m_clipBox = context.graphics.State().clipBox;

    // Cells that are being painted, each inside the last, share one budget.
    const size_t budget = PdfResourceBudget(context.document);
    // Read before BeginPainting adds this cell, so it counts only the cells around it. The limit
    // below stays at least 1.
    const size_t painting = context.graphics.DrawingRecord().paintingCellPixels;
    PDF_TRY(InitCell(toDevice, box, step, std::max<size_t>(budget - std::min(budget, painting), 1)));
    m_isUncolored = paintType == kUncoloredPaintType;
    return m_cell.pixels ? BeginPainting(context, box, *resources->Dictionary()) : TPdfError::None;
}

// Answers None without a bitmap when nothing can show; m_cell.pixels then stays null, which
// LoadEntries, AppendData and ColorRow take as the sign for that.
TPdfError CPdfTilingPattern::InitCell(const CPdfMatrix& toDevice, const CPdfRect& box, CPdfPoint step,
                                      size_t pixelBudget)
{
    size_t width = DeviceLength(box.Width(), {toDevice.a, toDevice.b});
    size_t height = DeviceLength(box.Height(), {toDevice.c, toDevice.d});
    if (width == 0 || height == 0)
        return TPdfError::None;
    if (m_clipBox.IsEmpty()) {
        m_servesClipBoxOnly = true;  // Placed for no pixel at all.
        return TPdfError::None;
    }

    // A cell within the budget is painted whole. A larger one keeps what the clip box shows, shrunk if that is still
    // too large; the content of its last period is then painted up to a cell beyond the kept pixels.
    const size_t pixelLimit = std::min(pixelBudget, kMaxCellPixels);
    if (std::max(width, height) <= kMaxCellSide && width * height <= pixelLimit) {
        PlaceCell(width, height, box, step, nullptr);
    } else {
        const auto isInReach = [](size_t side, const TAxis& axis) {
            return side <= kMaxCellSide && side + (axis.isStretch ? size_t(axis.length) : 0) <= kMaxCellSide;
        };
        const auto fits = [&] {
            return isInReach(width, m_x) && isInReach(height, m_y) &&
                   size_t(m_x.length) * size_t(m_y.length) <= pixelLimit;
        };
        // Each round halves both sides and places the cell again, as the scale also sets the kept
        // lengths. With a limit of 1,000,000 and all of the cell in view, 3000 by 2000 becomes
        // 1500 by 1000, then 750 by 500, which fits.
        for (PlaceCell(width, height, box, step, &m_clipBox); !fits() && (width > 1 || height > 1);
             PlaceCell(width, height, box, step, &m_clipBox)) {
            width = std::max<size_t>(width / 2, 1);
            height = std::max<size_t>(height / 2, 1);
        }
    }
    // A period that rounds to no pixel on either axis leaves the pattern without a bitmap.
    if (m_x.step == 0 || m_y.step == 0)
        return TPdfError::None;

    PDF_TRY(m_pixels.SetSize(size_t(m_x.length) * m_y.length));
    m_cell = {m_pixels.Data(), size_t(m_x.length), size_t(m_y.length)};
    return TPdfError::None;
}

/// Scales the cell to `width` by `height` pixels, and keeps along each axis a whole period or, given a box, the stretch
/// that the box needs if that is shorter.
void CPdfTilingPattern::PlaceCell(size_t width, size_t height, const CPdfRect& box, CPdfPoint step,
                                  const TPdfPixelBox* keptBox)
{
    m_patternToCell = CPdfMatrix::Scaling(width / box.Width(), height / box.Height());
    // Puts the box's left edge at 0: with a left edge of 20, a width of 100 and a side of 200, the
    // scale is 2 and the offset -40, so 20 goes to 0 and 120 to 200.
    m_patternToCell.e = -box.left * width / box.Width();
    m_patternToCell.f = -box.bottom * height / box.Height();

    const TPositionRange range(m_deviceToPattern, m_patternToCell, keptBox ? *keptBox : m_clipBox);
    // A period rounded to whole pixels would move every tile a little further from its place than the last.
    const auto axis = [&](size_t side, double period, int64_t low, int64_t high) {
        const int32_t step = WholeStep(period);
        if (step == 0)
            return TAxis();
        const auto shown = int32_t(std::min<size_t>(side, step));
        // If the cell shows 5000 pixels of each period and the range runs from 700 to 999, a
        // stretch of 300 from 700 is kept. Being shorter than what one period shows, a stretch
        // meets two periods at most, which BeginPainting relies on.
        if (!keptBox || high - low + 1 >= shown) {
            // Rounded up to hold the last fraction of a period: with a period of 12.4 and a side
            // of 20, 13 pixels are kept, although the step is 12.
            const auto folded = int32_t(std::min<double>(double(side), std::ceil(std::abs(period))));
            return TAxis{.step = step, .period = std::abs(period), .shown = folded, .length = folded};
        }
        return TAxis{.step = step, .shown = shown, .length = int32_t(high - low + 1), .origin = low, .isStretch = true};
    };
    m_x = axis(width, m_patternToCell.a * step.x, range.lowX, range.highX);
    m_y = axis(height, m_patternToCell.d * step.y, range.lowY, range.highY);
    m_servesClipBoxOnly = m_x.isStretch || m_y.isStretch;
}

TPdfError CPdfTilingPattern::BeginPainting(const TPdfPatternContext& context, const CPdfRect& box,
                                           const CPdfDictionary& resources)
{
    PDF_TRY(PdfCreate(m_painting, context.graphics.DrawingRecord(), m_pixels.Size()));

    // The period that shows most is painted first, so that what it nests comes first to the nesting budget.
    struct TTilePlace {
        int64_t x;
        int64_t y;
        TPdfPixelBox shown;
    };
    std::array<TTilePlace, 4> places;
    size_t count = 0;
    for (int64_t tileY = m_y.FirstTile(); tileY <= m_y.LastTile(); ++tileY) {
        for (int64_t tileX = m_x.FirstTile(); tileX <= m_x.LastTile(); ++tileX) {
            const auto [x0, x1] = m_x.TileShown(tileX);
            const auto [y0, y1] = m_y.TileShown(tileY);
            if (x0 < x1 && y0 < y1 && count < places.size())
                places[count++] = {tileX, tileY, {x0, y0, x1, y1}};
        }
    }
    const auto area = [](const TTilePlace& place) { return int64_t(place.shown.Width()) * place.shown.Height(); };
    std::ranges::stable_sort(places.begin(), places.begin() + count, std::greater(), area);
    for (const TTilePlace& place : std::span(places).first(count))
        PDF_TRY(AddTilePainter(context, box, resources, place.x, place.y, place.shown));
    return TPdfError::None;
}

TPdfError CPdfTilingPattern::AddTilePainter(const TPdfPatternContext& context, const CPdfRect& box,
                                            const CPdfDictionary& resources, int64_t tileX, int64_t tileY,
                                            const TPdfPixelBox& shown)
{
    std::unique_ptr<TPainting::TTile> tile;
    PDF_TRY(PdfCreate(tile));
    // Moves the tile to its place among the kept pixels: tile 2 with step 100 and origin 250
    // starts at -50.
    const CPdfMatrix offset =
        CPdfMatrix::Translation(double(tileX * m_x.step - m_x.origin), double(tileY * m_y.step - m_y.origin));
    CPdfGraphics& graphics = tile->graphics;
    PDF_TRY(graphics.InitNested(m_patternToCell * offset, m_cell, context.graphics));
    PDF_TRY(graphics.ClipRectangle(box));
    // Keeps the content off the pixels of the next period, which has its own painter.
    graphics.State().IntersectClipBox(shown);
    tile->executor.emplace(context.document, graphics).SetResources(&resources);
    return m_painting->tiles.Add(std::move(tile));
}

TPdfError CPdfTilingPattern::AppendData(TPdfBytes data, bool final)
{
    // Without a cell the content is ignored; with one, a missing painting means that the content
    // has already ended or failed.
    if (!m_painting)
        return m_cell.pixels ? TPdfError::Unexpected : TPdfError::None;
    TPdfError result = TPdfError::None;
    for (const std::unique_ptr<TPainting::TTile>& tile : m_painting->tiles) {
        result = tile->executor->Exec(data, final);
        if (Failed(result))
            break;
    }
    // Dropping the painting destroys the painters and gives its pixels back to the shared budget.
    if (final || Failed(result))
        m_painting = nullptr;
    return result;
}

void CPdfTilingPattern::ColorRow(const CPdfColorSpace* underlying, int32_t x, int32_t y,
                                 std::span<uint32_t> colors) const
{
    if (!m_cell.pixels) {
        std::ranges::fill(colors, 0);
        return;
    }

    // An uncoloured cell gives only its alpha, and the underlying colour the rest: 0x80000000 with
    // an RGB of 0xFF0000 becomes 0x80FF0000. Without an underlying colour the cell's own colours
    // are used.
    const bool takesColor = m_isUncolored && underlying;
    const uint32_t keptBits = takesColor ? 0xFF000000 : 0xFFFFFFFF;
    const uint32_t givenBits = takesColor ? underlying->RGB() & ~keptBits : 0;
    CPdfPoint pixel{double(x), double(y)};
    for (uint32_t& color : colors) {
        const CPdfPoint position = m_patternToCell.Transform(m_deviceToPattern.Transform(pixel));
        const size_t column = m_x.Index(position.x);
        const size_t row = m_y.Index(position.y);
        const uint32_t painted = column < m_cell.width && row < m_cell.height ? m_cell.Row(row)[column] : 0;
        color = (painted & keptBits) | givenBits;
        ++pixel.x;
    }
}

bool CPdfTilingPattern::Covers(const TPdfPixelBox& clipBox) const
{
    // A whole period serves any box. A stretch holds pixels for m_clipBox alone, so LoadPattern
    // loads the pattern again for a box that reaches beyond it.
    return !m_servesClipBoxOnly || clipBox.IsEmpty() ||
           (clipBox.x0 >= m_clipBox.x0 && clipBox.y0 >= m_clipBox.y0 && clipBox.x1 <= m_clipBox.x1 &&
            clipBox.y1 <= m_clipBox.y1);
}
