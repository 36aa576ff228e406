/*
 * Colours pixels straight from a shading: loading inverts the pattern-to-device matrix and fetches
 * the shading from the cache, and ColorRow maps each pixel back to look it up.
 */
#include "content/pattern/shading_pattern.h"

#include "content/resource_cache.h"

TPdfError CPdfShadingPattern::LoadEntries(const TPdfPatternContext& context, const CPdfDictionary& dictionary,
                                          const CPdfMatrix& toDevice)
{
    const CPdfObject* shading = dictionary.Find("Shading");
    if (!shading || !toDevice.Inverse(m_deviceToShading))
        return TPdfError::Unexpected;
    PDF_TRY(context.cache.LoadShading(*shading, m_shading));
    // The cache answers None with a null shading when loading failed without a fatal error.
    return m_shading ? TPdfError::None : TPdfError::Unexpected;
}

void CPdfShadingPattern::ColorRow(const CPdfColorSpace*, int32_t x, int32_t y, std::span<uint32_t> colors) const
{
    CPdfPoint pixel{double(x), double(y)};
    for (uint32_t& color : colors) {
        const auto [u, v] = m_deviceToShading.Transform(pixel);
        color = m_shading->Contains(u, v) ? m_shading->ColorAt(u, v) : m_shading->Background();
        ++pixel.x;
    }
}
