/*
 * Composites runs of coloured pixels onto a group's target under the clip mask, soft mask,
 * constant alpha and blend mode of the graphics state. The public entry points lead to
 * CompositeRun, which multiplies all opacity factors into one run, does the same for the shape if
 * it is needed, and finds the alpha of the group's backdrop. It then picks one of three paths:
 * knockout, a blend mode, or plain Normal. A run may have at most kPdfMaxRun pixels, the size of
 * the buffers on the stack.
 */
#include "raster/compositor.h"

#include "content/graphics_state.h"

namespace {

// Compared by address: a factor with this pointer is skipped, while another run full of 255 is
// multiplied like any other.
constexpr const uint8_t* kOpaque = kPdfOpaqueRun.data();

/// The product of four runs of fractions of 255, rounded down once. It is one of the factors, or lies in `buffer`.
const uint8_t* Multiply(std::array<const uint8_t*, 4> factors, int32_t count, TPdfRunBytes& buffer)
{
    std::array<const uint8_t*, 4> kept = {kOpaque, kOpaque, kOpaque, kOpaque};
    size_t keptCount = 0;
    for (const uint8_t* factor : factors) {
        // An opaque factor does not advance the count, so the next factor overwrites it. Opacity,
        // opaque, soft mask, opaque leaves the opacity and the soft mask in front, with a count of
        // 2.
        kept[keptCount] = factor;
        keptCount += factor != kOpaque;
    }

    const auto [a, b, c, d] = kept;
    uint8_t* __restrict const product = buffer.data();
    if (keptCount <= 1)
        return a;
    if (keptCount == 2) {
        for (int32_t i = 0; i < count; ++i)
            product[i] = PdfMultiplyAlpha(a[i], b[i]);
    } else {
        // Both partial products fit 16 bits and their product fits 32. With three factors the
        // fourth is 255 and cancels out: 128, 128, 128 and 255 give 32.
        for (int32_t i = 0; i < count; ++i)
            product[i] = uint8_t(uint32_t(uint16_t(a[i] * b[i])) * uint16_t(c[i] * d[i]) / (255 * 255 * 255));
    }
    return product;
}

const uint32_t* AsRun(const uint32_t* colors, int32_t, uint32_t*)
{
    return colors;
}

const uint32_t* AsRun(uint32_t color, int32_t count, uint32_t* buffer)
{
    // A single colour is spread out only for the paths that read a colour per pixel.
    std::fill_n(buffer, count, color);
    return buffer;
}

uint8_t AlphaAt(TPdfBackdropAlpha backdrop, int32_t i)
{
    return backdrop.isOpaque ? 255 : backdrop.alphas ? backdrop.alphas[i] : 0;
}

}  // namespace

const uint32_t* PdfBackdropPixels(const TPdfGroupTarget& group, TPdfPixelRun run)
{
    return group.backdropGraphics->Target().Row(run.y + group.backdropY) + run.x + group.backdropX;
}

void PdfReadBackdropAlphas(const TPdfGroupTarget& group, TPdfPixelRun run, uint8_t* __restrict alphas)
{
    std::fill_n(alphas, run.count, group.opaqueBackdrop ? 255 : 0);
    if (group.opaqueBackdrop)
        return;
    // Each backdrop may itself belong to a group with a backdrop, so the walk goes outwards and
    // adds up the offsets. With offsets of 10 and then 5, x = 3 reads column 13 of the first and
    // column 18 of the second.
    for (const TPdfGroupTarget* link = &group; link->backdropGraphics; link = &link->backdropGraphics->Group()) {
        const uint32_t* pixels = PdfBackdropPixels(*link, run);
        for (int32_t i = 0; i < run.count; ++i)
            alphas[i] = PdfAlphaUnion(alphas[i], PdfAlphaOf(pixels[i]));
        run.x += link->backdropX;
        run.y += link->backdropY;
    }
}

CPdfCompositor::CPdfCompositor(const CPdfGraphics& graphics, uint8_t constantAlpha)
    : m_target(graphics.Target()),
      m_group(graphics.Group()),
      m_state(graphics.State()),
      m_constantAlpha(constantAlpha),
      m_isNormal(m_state.blendMode == TPdfBlendMode::Normal && !NeedsShape()),
      m_hasClipMask(m_state.ClipMask()),
      m_hasSoftMask(m_state.SoftMask())
{
    if (constantAlpha != 255)
        m_constantAlphas.fill(constantAlpha);
}

TPdfPixelRun CPdfCompositor::Visible(TPdfPixelRun run) const
{
    if (!m_hasClipMask)
        return run;
    const uint8_t* const clip = m_state.ClipMask()->At(run.x, run.y);
    const auto isShown = [](uint8_t alpha) { return alpha != 0; };
    const uint8_t* const first = std::find_if(clip, clip + run.count, isShown);
    // Trims hidden pixels at both ends only; zeros in between stay. Clip bytes 0, 0, 9, 0, 7, 0
    // from x = 10 give x = 12 and a count of 3. If all are 0, the second search has an empty range
    // and the count is 0.
    const uint8_t* const end =
        std::find_if(std::reverse_iterator(clip + run.count), std::reverse_iterator(first), isShown).base();
    return {run.x + int32_t(first - clip), run.y, int32_t(end - first)};
}

const uint8_t* CPdfCompositor::SoftMask(TPdfPixelRun run, TPdfRunBytes& buffer) const
{
    if (!m_hasSoftMask)
        return kOpaque;
    const CPdfGraphicsState::CPdfAlphaBuffer& mask = *m_state.SoftMask();
    const TPdfPixelBox inside = mask.Box().Intersection({run.x, run.y, run.x + run.count, run.y + 1});
    // A run wholly inside the mask is read in place. Any other is put together in `buffer`, which
    // must outlive the result.
    if (!inside.IsEmpty() && inside.Width() == run.count)
        return mask.At(run.x, run.y);
    std::fill_n(buffer.data(), run.count, m_state.SoftMaskOutside());
    if (!inside.IsEmpty())
        std::copy_n(mask.At(inside.x0, run.y), inside.Width(), &buffer[inside.x0 - run.x]);
    return buffer.data();
}

void CPdfCompositor::Composite(TPdfPixelRun run, uint32_t color, const uint8_t* shape, const uint8_t* opacity) const
{
    CompositeRun(run, color, shape, opacity);
}

void CPdfCompositor::Composite(TPdfPixelRun run, const uint32_t* colors, const uint8_t* shape,
                               const uint8_t* opacity) const
{
    CompositeRun(run, colors, shape, opacity);
}

void CPdfCompositor::CompositeArgb(TPdfPixelRun run, const uint32_t* colors, const uint8_t* shape) const
{
    TPdfRunBytes opacity;
    std::transform(colors, colors + run.count, opacity.begin(), PdfAlphaOf);
    // Without a shape the alphas stand in for it, so transparent pixels knock nothing out.
    CompositeRun(run, colors, shape ? shape : opacity.data(), opacity.data());
}

template <typename Colors>
void CPdfCompositor::CompositeRun(TPdfPixelRun run, Colors colors, const uint8_t* shape, const uint8_t* opacity) const
{
    TPdfRunBytes softBuffer;
    TPdfRunBytes alphaBuffer;
    const uint8_t* const clip = m_hasClipMask ? m_state.ClipMask()->At(run.x, run.y) : kOpaque;
    const uint8_t* const soft = SoftMask(run, softBuffer);
    const uint8_t* const constant = m_constantAlpha == 255 ? kOpaque : m_constantAlphas.data();
    const uint8_t* const alphas = Multiply({opacity, clip, soft, constant}, run.count, alphaBuffer);

    TPdfRunBytes shapeBuffer;
    // The shape may be null when it is not needed, but the alpha layer and KnockOut below both
    // read it. Soft mask and constant alpha count towards it only if the state says that alpha is
    // shape.
    if (NeedsShape()) {
        const bool isScaled = m_state.alphaIsShape;
        shape =
            Multiply({shape, clip, isScaled ? soft : kOpaque, isScaled ? constant : kOpaque}, run.count, shapeBuffer);
    }
    if (m_group.alphaLayer) {
        // The layer is laid out like the target, so a pixel's offset in one is its offset in the
        // other.
        uint8_t* const layer = m_group.alphaLayer + (Pixels(run) - m_target.pixels);
        std::transform(layer, layer + run.count, shape, layer, PdfAlphaUnion);
    }

    TPdfRunBytes backdropBuffer;
    TPdfBackdropAlpha backdrop{.isOpaque = m_group.opaqueBackdrop};
    if (!HasUniformBackdrop()) {
        PdfReadBackdropAlphas(m_group, run, backdropBuffer.data());
        backdrop.alphas = backdropBuffer.data();
    }

    uint32_t colorBuffer[kPdfMaxRun];
    // Knockout comes first because its function covers every blend mode, Normal included.
    if (m_group.knockout)
        KnockOut(run, AsRun(colors, run.count, colorBuffer), shape, alphas, backdrop);
    else if (m_state.blendMode != TPdfBlendMode::Normal)
        Blend(run, AsRun(colors, run.count, colorBuffer), alphas, backdrop);
    else
        PdfBlendNormal({Pixels(run), size_t(run.count)}, colors, alphas, backdrop);
}

void CPdfCompositor::Blend(TPdfPixelRun run, const uint32_t* colors, const uint8_t* alphas,
                           TPdfBackdropAlpha backdrop) const
{
    const auto blend = PdfBlendFunctions(m_state.blendMode).blend;
    uint32_t* const pixels = Pixels(run);
    // Neighbouring pixels with equal inputs reuse the last result. The initial zeros never match
    // by accident, since an alpha of 0 has been skipped by then.
    std::array<uint32_t, 4> lastInputs{};
    uint32_t lastResult = 0;
    for (int32_t i = 0; i < run.count; ++i) {
        const uint8_t alpha = alphas[i];
        if (alpha == 0)
            continue;
        const uint8_t behind = AlphaAt(backdrop, i);
        if (const std::array<uint32_t, 4> inputs{colors[i], alpha, pixels[i], behind}; inputs != lastInputs) {
            const uint8_t before = PdfAlphaOf(pixels[i]);
            const uint8_t after = PdfAlphaUnion(before, alpha);
            lastInputs = inputs;
            // The colour is mixed against the group's pixel together with what lies behind the
            // group, but the pixel keeps only the group's own alpha.
            lastResult = PdfPixelOf(after, blend(PdfChannelsOf(colors[i]), alpha, PdfChannelsOf(pixels[i]),
                                                 PdfAlphaUnion(before, behind), PdfAlphaUnion(after, behind)));
        }
        pixels[i] = lastResult;
    }
}

void CPdfCompositor::KnockOut(TPdfPixelRun run, const uint32_t* colors, const uint8_t* shape, const uint8_t* alphas,
                              TPdfBackdropAlpha backdrop) const
{
    const auto knockoutBlend = PdfBlendFunctions(m_state.blendMode).knockoutBlend;
    const uint32_t* const initialPixels = m_group.backdropGraphics ? PdfBackdropPixels(m_group, run) : nullptr;
    uint32_t* const pixels = Pixels(run);
    for (int32_t i = 0; i < run.count; ++i) {
        if (shape[i] == 0 && alphas[i] == 0)
            continue;
        const uint8_t uncovered = 255 - shape[i];
        const uint8_t behind = AlphaAt(backdrop, i);
        const uint8_t before = PdfAlphaOf(pixels[i]);
        // Earlier paint survives only where the shape leaves room. Shape 100, alpha 50 and an
        // earlier alpha of 204 give 50 + 155 * 204 / 255 = 174; with a shape of 255 only the new
        // alpha remains.
        const auto after = uint8_t(std::min(255, alphas[i] + PdfMultiplyAlpha(uncovered, before)));
        const uint32_t divisor = 255 * PdfAlphaUnion(after, behind);
        // Nothing is left here, neither paint nor backdrop, so there is no colour to divide out.
        if (divisor == 0) {
            pixels[i] = 0;
            continue;
        }

        const uint32_t initial = initialPixels ? initialPixels[i] : m_group.backdropColor;
        const TPdfChannels earlier = PdfChannelsOf(pixels[i]);
        // Uncovered part times alpha, to match the scale channel * alpha * 255 of the function's
        // result.
        const int32_t earlierWeight = uncovered * PdfAlphaUnion(before, behind);
        TPdfChannels result =
            knockoutBlend(PdfChannelsOf(colors[i]), alphas[i], PdfChannelsOf(initial), behind, shape[i]);
        for (size_t channel = 0; channel < result.size(); ++channel) {
            // An alpha above the shape gives the initial backdrop a negative weight, so the sum is
            // clamped before it becomes unsigned.
            const auto numerator = uint32_t(std::max(0, result[channel] + earlier[channel] * earlierWeight));
            result[channel] = int32_t(std::min(255u, numerator / divisor));
        }
        pixels[i] = PdfPixelOf(after, result);
    }
}
