#pragma once

#include "raster/graphics.h"
#include "raster/normal_blend.h"

/// A byte for each pixel of a run.
using TPdfRunBytes = std::array<uint8_t, kPdfMaxRun>;

/// 255 for every pixel. The compositor knows this run by its address, and does not multiply by it.
inline constexpr TPdfRunBytes kPdfOpaqueRun = [] {
    TPdfRunBytes run;
    run.fill(255);
    return run;
}();

/// The alpha of everything behind a run of a non-isolated group, gathered along the chain of its backdrop contexts.
void PdfReadBackdropAlphas(const TPdfGroupTarget& group, TPdfPixelRun run, uint8_t* alphas);

/// The backdrop context's pixels under a run of a group that has one.
const uint32_t* PdfBackdropPixels(const TPdfGroupTarget& group, TPdfPixelRun run);

/// The one rule by which paint reaches a target: the transparency model of ISO 32000 in 8-bit integers, under the
/// clip mask, soft mask and blend mode of the current state and the group rules of the target. It serves one paint.
///
/// A paint gives each pixel a `shape`, how much of it is covered, and an `opacity` that is no larger. The alpha bytes
/// of colours are ignored. Runs must lie inside the clip box.
class CPdfCompositor {
public:
    CPdfCompositor(const CPdfGraphics& graphics, uint8_t constantAlpha);

    /// For a paint that has already worked the soft mask into its opacity.
    void IgnoreSoftMask() { m_hasSoftMask = false; }

    /// Whether `shape` is read at all.
    bool NeedsShape() const { return m_group.knockout || m_group.alphaLayer; }

    /// Whether the opacity is all that counts, so that an opaque colour simply replaces the pixel.
    bool IsPlain() const { return m_isNormal && !m_hasClipMask && !m_hasSoftMask && m_constantAlpha == 255; }

    /// Whether the target's backdrop is opaque everywhere or transparent everywhere.
    bool HasUniformBackdrop() const { return m_group.opaqueBackdrop || !m_group.backdropGraphics; }
    bool HasOpaqueBackdrop() const { return m_group.opaqueBackdrop; }

    uint32_t* Pixels(TPdfPixelRun run) const { return m_target.Row(run.y) + run.x; }

    /// A narrow shape meets a new line of memory in every row, which the processor does not foresee.
    void PrefetchBelow(int32_t x, int32_t y) const
    {
        constexpr size_t kRowsAhead = 4;
        __builtin_prefetch(m_target.Row(std::min(y + kRowsAhead, m_target.height - 1)) + x, 1);
    }

    /// Without the pixels at its ends that the clip mask hides.
    TPdfPixelRun Visible(TPdfPixelRun run) const;

    /// kPdfOpaqueRun without a soft mask.
    const uint8_t* SoftMask(TPdfPixelRun run, TPdfRunBytes& buffer) const;

    void Composite(TPdfPixelRun run, uint32_t color, const uint8_t* shape, const uint8_t* opacity) const;
    void Composite(TPdfPixelRun run, const uint32_t* colors, const uint8_t* shape, const uint8_t* opacity) const;

    /// With the colours' alpha bytes as the opacity, and as the shape too unless one is given.
    void CompositeArgb(TPdfPixelRun run, const uint32_t* colors, const uint8_t* shape = nullptr) const;

private:
    template <typename Colors>
    void CompositeRun(TPdfPixelRun run, Colors colors, const uint8_t* shape, const uint8_t* opacity) const;
    void Blend(TPdfPixelRun run, const uint32_t* colors, const uint8_t* alphas, TPdfBackdropAlpha backdrop) const;
    void KnockOut(TPdfPixelRun run, const uint32_t* colors, const uint8_t* shape, const uint8_t* alphas,
                  TPdfBackdropAlpha backdrop) const;

    const TPdfBitmap& m_target;
    const TPdfGroupTarget& m_group;
    const CPdfGraphicsState& m_state;
    uint8_t m_constantAlpha;
    bool m_isNormal;  ///< The Normal blend mode, and no shape needed.
    bool m_hasClipMask;
    bool m_hasSoftMask;
    TPdfRunBytes m_constantAlphas;  ///< Filled unless the constant alpha is 255.
};
