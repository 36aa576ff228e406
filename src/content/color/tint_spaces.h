#pragma once

// The spaces whose colorants are shown through a tint transform and an alternate space.

#include "content/color/color_space.h"
#include "content/function/function.h"
#include "core/containers/vector.h"

#include <array>
#include <cmath>

class CPdfArray;

/// From tints to a colour. It never changes after its load, so clones share it, on any thread.
class CPdfTintTransform final : public CPdfRefObjectBase {
public:
    /// From the third and fourth element of a Separation or DeviceN array.
    TPdfError Load(CPdfDocument* document, const CPdfArray& array, int depth);

    /// Inputs and outputs that are missing count as 0. A failure leaves `color` alone.
    TPdfError Convert(std::span<const double> tints, uint32_t& color) const;

private:
    CPdfColorSpacePtr m_alternate;
    CPdfFunctionPtr m_function;
};

/// One colorant, which starts at full tint. The colorant "None" paints nothing.
class CPdfSeparationColorSpace final : public CPdfCopyableColorSpace<CPdfSeparationColorSpace> {
public:
    /// From [/Separation name alternate tintTransform].
    TPdfError Load(CPdfDocument* document, const CPdfArray& array, int depth);

    using CPdfColorSpace::RGB;
    uint32_t RGB() const override { return m_color; }
    size_t Components() const override { return 1; }
    TPdfError SetComponentF(size_t component, double value) override;
    TPdfError SetComponentI(size_t component, int32_t value) override
    {
        return SetComponentF(component, value / 255.0);
    }
    void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) override;
    TPdfError ComponentRangeI(size_t, uint32_t, int32_t&, int32_t&) const override { return TPdfError::Unexpected; }
    void Reset() override;

private:
    struct TColorant {
        CPdfAutoReleasePtr<CPdfTintTransform> transform;
        mutable std::array<std::atomic<uint32_t>, 256> byteColors{};  ///< 0 where not yet known.
    };

    CPdfAutoReleasePtr<const CPdfRefObject<TColorant>> m_colorant;  ///< Null for "None".
    double m_tint = NAN;                                            ///< That of m_color.
    uint32_t m_color = 0;
};

/// Any number of colorants, which start at full tint. The colour changes once all of them have been set, in any order.
class CPdfDeviceNColorSpace final : public CPdfColorSpace {
public:
    /// From [/DeviceN names alternate tintTransform].
    TPdfError Load(CPdfDocument* document, const CPdfArray& array, int depth);

    using CPdfColorSpace::RGB;
    uint32_t RGB() const override { return m_color; }
    size_t Components() const override { return m_tints.Size(); }
    TPdfError SetComponentF(size_t component, double value) override;
    TPdfError SetComponentI(size_t component, int32_t value) override
    {
        return SetComponentF(component, value / 255.0);
    }
    void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) override;
    TPdfError ComponentRangeI(size_t, uint32_t, int32_t&, int32_t&) const override { return TPdfError::Unexpected; }
    void Reset() override;
    CPdfColorSpacePtr Clone() const override;

private:
    struct TKnownPixel {
        uint64_t samples;
        uint32_t color;  ///< 0 in an empty slot.
    };

    TPdfError SetCount(size_t colorants);

    CPdfAutoReleasePtr<CPdfTintTransform> m_transform;
    CPdfVector<double> m_tints;
    CPdfVector<bool> m_isSet;  ///< Since the colour last changed.
    uint32_t m_color = 0xFF000000;
    CPdfVector<TKnownPixel> m_knownPixels;  ///< By a hash of the samples; empty until pixels are converted.
};
