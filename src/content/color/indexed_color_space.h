#pragma once

#include "content/color/color_space.h"

#include <array>

class CPdfArray;

/// A palette of up to 256 colours, converted once, at load. An index outside it selects the nearest end.
class CPdfIndexedColorSpace final : public CPdfCopyableColorSpace<CPdfIndexedColorSpace> {
public:
    /// From [/Indexed base hival lookup]. InvalidArgument when the lookup is too short.
    TPdfError Load(CPdfDocument* document, const CPdfArray& array, int depth);

    using CPdfColorSpace::RGB;
    uint32_t RGB() const override { return m_palette->colors[m_index]; }
    size_t Components() const override { return 1; }
    TPdfError SetComponentF(size_t component, double value) override;
    TPdfError SetComponentI(size_t component, int32_t value) override;
    void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) override;
    bool IsDiscretComponent(size_t) const override { return true; }
    TPdfError ComponentRangeI(size_t component, uint32_t bitsPerComponent, int32_t& min, int32_t& max) const override;
    void Reset() override { m_index = 0; }

private:
    struct TPalette {
        std::array<uint32_t, 256> colors;  ///< The last colour is repeated up to the end.
    };

    CPdfAutoReleasePtr<const CPdfRefObject<TPalette>> m_palette;
    uint8_t m_index = 0;
};
