/*
 * Holds the current colour of the device spaces as one byte per component. Both setters bring
 * their value to a byte and end in Set, and the derived classes read the bytes back through
 * Bytes() to make a colour.
 */
#pragma once

#include "content/color/color_space.h"

#include <array>

/// A space of `Count` continuous components that are kept as bytes. Values are clamped, and a component beyond the
/// last is ignored. It starts as black.
template <size_t Count>
class CPdfByteColorSpace : public CPdfColorSpace {
public:
    size_t Components() const final { return Count; }
    // The argument's type picks the overload: 0.5 becomes 128 (127.5 + 0.5, cut to a whole
    // number), while the integer 300 becomes 255.
    TPdfError SetComponentF(size_t component, double value) final { return Set(component, PdfComponentByte(value)); }
    TPdfError SetComponentI(size_t component, int32_t value) final { return Set(component, PdfComponentByte(value)); }
    void Reset() override { m_components = kBlack; }

protected:
    const std::array<uint8_t, Count>& Bytes() const { return m_components; }

private:
    // CMYK is black at full black ink, {0, 0, 0, 255}; grey and RGB are black at zero.
    static constexpr std::array<uint8_t, Count> kBlack = [] {
        std::array<uint8_t, Count> black{};
        black.back() = Count == 4 ? 255 : 0;
        return black;
    }();

    TPdfError Set(size_t component, uint8_t value)
    {
        if (component < Count)
            m_components[component] = value;
        return TPdfError::None;
    }

    std::array<uint8_t, Count> m_components = kBlack;
};

// The using declaration keeps the RGB(x, y) overload visible, which the override of RGB() would
// otherwise hide.
class CPdfDeviceGray final : public CPdfCopyableColorSpace<CPdfDeviceGray, CPdfByteColorSpace<1>> {
public:
    using CPdfColorSpace::RGB;
    uint32_t RGB() const override;
    void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) override;
};

class CPdfDeviceRGB final : public CPdfCopyableColorSpace<CPdfDeviceRGB, CPdfByteColorSpace<3>> {
public:
    using CPdfColorSpace::RGB;
    uint32_t RGB() const override;
    void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) override;
};

/// CMYK without colour management: interpolates in a built-in table.
class CPdfDeviceCMYK : public CPdfCopyableColorSpace<CPdfDeviceCMYK, CPdfByteColorSpace<4>> {
public:
    using CPdfColorSpace::RGB;
    uint32_t RGB() const override;
    void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) override;
};
