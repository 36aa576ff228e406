#pragma once

#include "content/pattern/pattern.h"
#include "content/shading/shading.h"

/// Takes each pixel's colour from a shading; outside the shading's BBox, its background.
class CPdfShadingPattern final : public CPdfPattern {
public:
    void ColorRow(const CPdfColorSpace* underlying, int32_t x, int32_t y, std::span<uint32_t> colors) const override;
    size_t CachedDataLen() const override { return m_shading->CachedDataLen(); }

private:
    /// Unexpected for a singular matrix, and without a usable shading.
    TPdfError LoadEntries(const TPdfPatternContext& context, const CPdfDictionary& dictionary,
                          const CPdfMatrix& toDevice) override;

    CPdfShadingPtr m_shading;
    CPdfMatrix m_deviceToShading;
};
