#pragma once

#include "content/color/device_spaces.h"
#include "content/color/icc_profile.h"

#include <optional>

class CPdfArray;

/// DeviceCMYK through the default profile, which belongs to the document. The space must not outlive that.
class CPdfDeviceCMYK_Calibrated final
    : public CPdfCopyableColorSpace<CPdfDeviceCMYK_Calibrated, CPdfByteColorSpace<4>> {
public:
    explicit CPdfDeviceCMYK_Calibrated(const CPdfICCProfile& profile) : m_profile(profile) {}

    using CPdfColorSpace::RGB;
    uint32_t RGB() const override { return m_profile.Convert(Bytes().data()); }
    void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) override;

private:
    const CPdfICCProfile& m_profile;
};

/// The space of an embedded profile. Values are clamped, and a component beyond the last is ignored.
/// Every component starts as 0, which in CMYK is white.
class CLCMSColorSpace final : public CPdfCopyableColorSpace<CLCMSColorSpace> {
public:
    explicit CLCMSColorSpace(CPdfICCProfilePtr profile) : m_profile(std::move(profile)) {}

    using CPdfColorSpace::RGB;
    uint32_t RGB() const override;
    size_t Components() const override { return m_profile->Components(); }
    TPdfError SetComponentF(size_t component, double value) override;
    TPdfError SetComponentI(size_t component, int32_t value) override;
    void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) override;
    void Reset() override;

private:
    CPdfICCProfilePtr m_profile;
    std::array<uint8_t, 4> m_components{};
    mutable std::optional<uint32_t> m_color;
};

/// An ICCBased space whose profile is unusable: the space that stands in for it, starting with every component 0.
class CPdfICCBasedColorSpace final : public CPdfColorSpace {
public:
    /// From [/ICCBased stream]: a CLCMSColorSpace, or failing that the Alternate, or the device space of N components.
    static TPdfError Load(CPdfDocument* document, const CPdfArray& array, int depth, CPdfColorSpacePtr& result);

    explicit CPdfICCBasedColorSpace(CPdfColorSpacePtr inner) : m_inner(std::move(inner)) {}

    using CPdfColorSpace::RGB;
    uint32_t RGB() const override { return m_inner->RGB(); }
    size_t Components() const override { return m_inner->Components(); }
    TPdfError SetComponentF(size_t component, double value) override
    {
        return m_inner->SetComponentF(component, value);
    }
    TPdfError SetComponentI(size_t component, int32_t value) override
    {
        return m_inner->SetComponentI(component, value);
    }
    void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) override;
    bool IsDiscretComponent(size_t component) const override { return m_inner->IsDiscretComponent(component); }
    TPdfError ComponentRangeI(size_t component, uint32_t bitsPerComponent, int32_t& min, int32_t& max) const override;
    void Reset() override;
    CPdfColorSpacePtr Clone() const override;

private:
    CPdfColorSpacePtr m_inner;
};
