/*
 * Takes colours from a pattern at device positions, handing it the underlying space for its own
 * use. Components go straight to that space, and setting one fails when there is none.
 */
#include "content/color/pattern_color_space.h"

#include "core/objects/object.h"

TPdfError CPdfPatternColorSpace::Load(CPdfDocument* document, const CPdfArray& array, int depth)
{
    const CPdfObject* underlying = array.Find(1);
    return underlying ? Create(document, *underlying, m_underlying, depth) : TPdfError::None;
}

uint32_t CPdfPatternColorSpace::RGB(int32_t deviceX, int32_t deviceY) const
{
    // The pattern gets a null pointer when there is no underlying space. The 0 has zero alpha,
    // hence transparent.
    return m_pattern ? m_pattern->ColorAt(m_underlying.get(), deviceX, deviceY) : 0;
}

void CPdfPatternColorSpace::RGBRow(int32_t deviceX, int32_t deviceY, std::span<uint32_t> colors) const
{
    if (m_pattern)
        m_pattern->ColorRow(m_underlying.get(), deviceX, deviceY, colors);
    else
        std::ranges::fill(colors, 0);
}

TPdfError CPdfPatternColorSpace::SetComponentF(size_t component, double value)
{
    return m_underlying ? m_underlying->SetComponentF(component, value) : TPdfError::Unexpected;
}

TPdfError CPdfPatternColorSpace::SetComponentI(size_t component, int32_t value)
{
    return m_underlying ? m_underlying->SetComponentI(component, value) : TPdfError::Unexpected;
}

TPdfError CPdfPatternColorSpace::SetPattern(CPdfPattern* pattern)
{
    m_pattern = PdfRetain(pattern);
    return TPdfError::None;
}

// The underlying space is cloned because it holds the current components: setting them on one copy
// must not recolour the other. If that clone fails, the whole call returns null.
CPdfColorSpacePtr CPdfPatternColorSpace::Clone() const
{
    auto clone = PdfMakeUnique<CPdfPatternColorSpace>();
    if (!clone)
        return nullptr;
    clone->m_pattern = m_pattern;
    if (m_underlying) {
        clone->m_underlying = m_underlying->Clone();
        if (!clone->m_underlying)
            return nullptr;
    }
    return clone;
}
