#pragma once

// The CIE-based spaces that convert by fixed formulas, without colour management. Each loads from [/Family dictionary].
// Values are clamped to their ranges, and a component beyond the last is Unexpected.

#include "content/color/color_space.h"

#include <array>
#include <optional>

class CPdfArray;
class CPdfDictionary;
class CPdfResolver;

/// Keeps `Count` real components and their colour. `Formula`, which clones share, has Load, Range and Convert.
template <typename Formula, size_t Count>
class CPdfCIEColorSpace : public CPdfColorSpace {
public:
    TPdfError Load(CPdfDocument* document, const CPdfArray& array, int depth);

    using CPdfColorSpace::RGB;
    uint32_t RGB() const final;
    size_t Components() const final { return Count; }
    TPdfError SetComponentF(size_t component, double value) final;
    TPdfError SetComponentI(size_t component, int32_t value) override
    {
        return SetComponentF(component, value / 255.0);
    }
    TPdfError ComponentRangeI(size_t, uint32_t, int32_t&, int32_t&) const override { return TPdfError::Unexpected; }
    void Reset() final;

protected:
    CPdfAutoReleasePtr<const CPdfRefObject<Formula>> m_formula;

private:
    std::array<double, Count> m_components{};
    mutable std::optional<uint32_t> m_color;
};

using TPdfTriple = std::array<double, 3>;

struct TPdfComponentRange {
    double min = 0;
    double max = 1;
};

using TPdfMatrix3 = std::array<double, 9>;  ///< By rows.

/// The white point of a space, and the way from its XYZ to sRGB: the white adapted to that of the display (by the
/// Bradford transform), then the primaries and the curve of sRGB.
struct TPdfCIEWhite {
    /// Sets `toLinearSRGB` for the white point. A white point that no eye could adapt to is taken as the display's.
    void Adapt();

    /// The colour of values that `toLinearSRGB` takes.
    uint32_t Encode(const TPdfTriple& values) const;

    TPdfTriple whitePoint{1, 1, 1};
    TPdfMatrix3 toLinearSRGB{};  ///< From XYZ, unless a space folds its own matrix in.
};

struct TPdfCalGrayFormula : TPdfCIEWhite {
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfComponentRange Range(size_t) const { return {}; }
    uint32_t Convert(std::array<double, 1> gray) const;

    double gamma = 1;
};

struct TPdfCalRGBFormula : TPdfCIEWhite {
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfComponentRange Range(size_t) const { return {}; }
    uint32_t Convert(const TPdfTriple& abc) const;
    uint32_t ConvertLinear(double a, double b, double c) const;

    TPdfTriple gamma{1, 1, 1};
    double linear[3][256];  ///< Each byte of each component, raised to its gamma.
};

struct TPdfLabFormula : TPdfCIEWhite {
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfComponentRange Range(size_t component) const;
    uint32_t Convert(const TPdfTriple& lab) const;

    std::array<double, 4> range{-100, 100, -100, 100};
};

class CPdfCalGrayColorSpace final
    : public CPdfCopyableColorSpace<CPdfCalGrayColorSpace, CPdfCIEColorSpace<TPdfCalGrayFormula, 1>> {};

class CPdfCalRGBColorSpace final
    : public CPdfCopyableColorSpace<CPdfCalRGBColorSpace, CPdfCIEColorSpace<TPdfCalRGBFormula, 3>> {
public:
    void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) override;
};

class CPdfLabColorSpace final : public CPdfCopyableColorSpace<CPdfLabColorSpace, CPdfCIEColorSpace<TPdfLabFormula, 3>> {
public:
    TPdfError SetComponentI(size_t component, int32_t value) override { return SetComponentF(component, value); }
    bool IsDiscretComponent(size_t) const override { return true; }
    TPdfError ComponentRangeI(size_t component, uint32_t bitsPerComponent, int32_t& min, int32_t& max) const override;
};
