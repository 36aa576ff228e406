#include "content/pattern/tiling_pattern.h"

#include "content/graphics_operator_executor.h"
#include "core/numbers.h"
#include "document/document.h"

#include <cmath>

namespace {

constexpr int32_t kUncoloredPaintType = 2;

/// The longest side that the rasterizer takes.
constexpr size_t kMaxCellSide = (size_t(1) << 23) - 1;
constexpr size_t kMaxCellPixels = INT32_MAX;

/// The pixels that a length in pattern space takes along an axis that maps to `axis` on the device.
size_t DeviceLength(double length, CPdfPoint axis)
{
    return PdfSaturate<size_t>(std::ceil(length * std::sqrt(axis.LenSq())));
}

int32_t WholeStep(double step)
{
    return PdfSaturate(std::abs(std::round(step)));
}

/// The place within its period of a position, which is truncated first.
size_t Wrap(double position, int32_t step)
{
    const int32_t remainder = PdfSaturate(position) % step;
    return size_t(remainder < 0 ? remainder + step : remainder);
}

}  // namespace

struct CPdfTilingPattern::TCellPainter {
    CPdfGraphics graphics;
    std::optional<CPdfGraphicsOperatorExecutor> executor;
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

    if (!toDevice.Inverse(m_deviceToPattern))
        m_deviceToPattern = CPdfMatrix::Identity();
    PDF_TRY(InitCell(toDevice, box, PdfResourceBudget(context.document)));
    if (m_cell.pixels) {
        m_stepX = WholeStep(m_patternToCell.a * step.x);
        m_stepY = WholeStep(m_patternToCell.d * step.y);
    }
    m_isUncolored = paintType == kUncoloredPaintType;
    return BeginPainting(context, box, *resources->Dictionary());
}

TPdfError CPdfTilingPattern::InitCell(const CPdfMatrix& toDevice, const CPdfRect& box, size_t pixelBudget)
{
    size_t width = DeviceLength(box.Width(), {toDevice.a, toDevice.b});
    size_t height = DeviceLength(box.Height(), {toDevice.c, toDevice.d});
    if (width == 0 || height == 0)
        return TPdfError::None;
    while (std::max(width, height) > kMaxCellSide || width * height > std::min(pixelBudget, kMaxCellPixels)) {
        width = std::max<size_t>(width / 2, 1);
        height = std::max<size_t>(height / 2, 1);
    }

    PDF_TRY(m_pixels.SetSize(width * height));
    m_cell = {m_pixels.Data(), width, height};
    m_patternToCell = CPdfMatrix::Scaling(width / box.Width(), height / box.Height());
    m_patternToCell.e = -box.left * width / box.Width();
    m_patternToCell.f = -box.bottom * height / box.Height();
    return TPdfError::None;
}

TPdfError CPdfTilingPattern::BeginPainting(const TPdfPatternContext& context, const CPdfRect& box,
                                           const CPdfDictionary& resources)
{
    PDF_TRY(PdfCreate(m_painter));
    PDF_TRY(m_painter->graphics.InitNested(m_patternToCell, m_cell, context.graphics));
    PDF_TRY(m_painter->graphics.ClipRectangle(box));
    m_painter->executor.emplace(context.document, m_painter->graphics).SetResources(&resources);
    return TPdfError::None;
}

TPdfError CPdfTilingPattern::AppendData(TPdfBytes data, bool final)
{
    if (!m_painter)
        return TPdfError::Unexpected;
    const TPdfError result = m_painter->executor->Exec(data, final);
    if (final || Failed(result))
        m_painter = nullptr;
    return result;
}

void CPdfTilingPattern::ColorRow(const CPdfColorSpace* underlying, int32_t x, int32_t y,
                                 std::span<uint32_t> colors) const
{
    if (m_stepX == 0 || m_stepY == 0) {
        std::ranges::fill(colors, 0);
        return;
    }

    const bool takesColor = m_isUncolored && underlying;
    const uint32_t keptBits = takesColor ? 0xFF000000 : 0xFFFFFFFF;
    const uint32_t givenBits = takesColor ? underlying->RGB() & ~keptBits : 0;
    CPdfPoint pixel{double(x), double(y)};
    for (uint32_t& color : colors) {
        const CPdfPoint position = m_patternToCell.Transform(m_deviceToPattern.Transform(pixel));
        const size_t column = Wrap(position.x, m_stepX);
        const size_t row = Wrap(position.y, m_stepY);
        const uint32_t painted = column < m_cell.width && row < m_cell.height ? m_cell.Row(row)[column] : 0;
        color = (painted & keptBits) | givenBits;
        ++pixel.x;
    }
}
