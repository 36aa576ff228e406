// Little CMS precomputes a fast transform for milliseconds, which is longer than most pages take to draw. So the
// common profiles, a grey curve or three curves and a matrix, are converted here from their tags; any other starts
// from an unoptimised transform, and precomputes only what is asked for.

#include "content/color/icc_profile.h"

#include "content/color/device_spaces.h"
#include "content/color/little_cms.h"
#include "core/environment/bitmap.h"
#include "core/environment/environment.h"
#include "filters/security/md5.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t kMaxCachedProfiles = 21;

using CProfileHandle =
    std::unique_ptr<void, decltype([](cmsHPROFILE profile) { PdfLittleCms().cmsCloseProfile(profile); })>;
using CTransformHandle =
    std::unique_ptr<void, decltype([](cmsHTRANSFORM transform) { PdfLittleCms().cmsDeleteTransform(transform); })>;

/// The layout of a 0xAARRGGBB word. Little CMS leaves its alpha byte alone.
constexpr uint32_t kWordFormat = std::endian::native == std::endian::little ? TYPE_BGRA_8 : TYPE_ARGB_8;
constexpr uint32_t kOpaque = 0xFF000000;

CTransformHandle CreateTransform(const CProfileHandle& profile, uint32_t input, uint32_t output, uint32_t flags)
{
    const CProfileHandle target(PdfLittleCms().cmsCreate_sRGBProfile());
    if (!target)
        return nullptr;
    return CTransformHandle(PdfLittleCms().cmsCreateTransform(profile.get(), input, target.get(), output,
                                                              INTENT_PERCEPTUAL, flags | cmsFLAGS_NOCACHE));
}

void Apply(const CTransformHandle& transform, const uint8_t* components, std::span<uint32_t> colors)
{
    std::ranges::fill(colors, kOpaque);
    PdfLittleCms().cmsDoTransform(transform.get(), components, colors.data(), uint32_t(colors.size()));
}

/// Linear light of the sRGB primaries as the byte of the sRGB curve, in steps fine enough that none moves a byte by
/// more than a fifth, even at black.
uint8_t ToSRGBByte(float linear)
{
    constexpr size_t kSteps = 16384;
    static const std::array<uint8_t, kSteps + 1> bytes = [] {
        // Where the rounding goes over to each byte but the first: 255 powers in place of thousands.
        std::array<double, 256> starts;
        for (size_t byte = 1; byte < starts.size(); ++byte) {
            const double encoded = (double(byte) - 0.5) / 255;
            starts[byte] = encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
        }
        std::array<uint8_t, kSteps + 1> table;
        size_t byte = 0;
        for (size_t step = 0; step <= kSteps; ++step) {
            while (byte < 255 && double(step) / kSteps >= starts[byte + 1])
                ++byte;
            table[step] = uint8_t(byte);
        }
        return table;
    }();
    // Not a number, which a damaged curve gives, counts as black.
    return bytes[size_t((linear > 0 ? std::min(linear, 1.f) : 0.f) * kSteps + 0.5f)];
}

/// The profile's curve from its byte to linear light, unless the profile is more than curves to XYZ or makes black
/// lighter than zero, where the perceptual intent would add to it.
bool ReadCurve(cmsHPROFILE profile, cmsTagSignature tag, float (&linear)[256])
{
    const CPdfLittleCms& cms = PdfLittleCms();
    const auto* curve = static_cast<const cmsToneCurve*>(cms.cmsReadTag(profile, tag));
    if (!curve || cms.cmsGetPCS(profile) != cmsSigXYZData ||
        cms.cmsIsCLUT(profile, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT))
        return false;
    for (size_t level = 0; level < 256; ++level)
        linear[level] = cms.cmsEvalToneCurveFloat(curve, float(level) / 255);
    return linear[0] == 0;
}

class CGrayProfile final : public CPdfICCProfile {
public:
    /// A curve alone gives each level a grey of the same light.
    TPdfError Init(CProfileHandle profile)
    {
        if (float linear[256]; ReadCurve(profile.get(), cmsSigGrayTRCTag, linear)) {
            for (size_t level = 0; level < 256; ++level) {
                const uint32_t byte = ToSRGBByte(linear[level]);
                m_colors[level] = PdfMakeARGB(255, byte, byte, byte);
            }
            return TPdfError::None;
        }
        const CTransformHandle transform = CreateTransform(profile, TYPE_GRAY_8, kWordFormat, cmsFLAGS_NOOPTIMIZE);
        if (!transform)
            return TPdfError::Corrupted;
        uint8_t levels[256];
        for (size_t level = 0; level < std::size(levels); ++level)
            levels[level] = uint8_t(level);
        Apply(transform, levels, m_colors);
        return TPdfError::None;
    }

    size_t Components() const override { return 1; }
    uint32_t Convert(const uint8_t* components) const override { return m_colors[*components]; }

    void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) const override
    {
        for (uint32_t& color : colors)
            color = m_colors[*components++];
    }

private:
    uint32_t m_colors[256];
};

/// Three curves and a matrix, the form of most RGB profiles, convert to sRGB in a few multiplications. Little CMS
/// would take microseconds a colour, or else milliseconds to precompute a grid.
class CMatrixShaper {
public:
    /// False unless the profile has that form and keeps black at zero, so that the perceptual intent adds nothing.
    bool Init(cmsHPROFILE profile)
    {
        using TMatrix = std::array<std::array<double, 3>, 3>;
        const auto colorants = [](cmsHPROFILE of, TMatrix& matrix) {
            const cmsTagSignature tags[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
            for (size_t column = 0; column < 3; ++column) {
                const auto* xyz = static_cast<const cmsCIEXYZ*>(PdfLittleCms().cmsReadTag(of, tags[column]));
                if (!xyz)
                    return false;
                matrix[0][column] = xyz->X, matrix[1][column] = xyz->Y, matrix[2][column] = xyz->Z;
            }
            return true;
        };
        const CProfileHandle sRGB(PdfLittleCms().cmsCreate_sRGBProfile());
        TMatrix toXYZ, fromXYZ;
        if (!PdfLittleCms().cmsIsMatrixShaper(profile) || !sRGB || !colorants(profile, toXYZ) ||
            !colorants(sRGB.get(), fromXYZ) || !Invert(fromXYZ))
            return false;
        for (size_t row = 0; row < 3; ++row) {
            for (size_t column = 0; column < 3; ++column) {
                double sum = 0;
                for (size_t i = 0; i < 3; ++i)
                    sum += fromXYZ[row][i] * toXYZ[i][column];
                m_matrix[row][column] = float(sum);
            }
        }

        const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        for (size_t channel = 0; channel < 3; ++channel) {
            if (!ReadCurve(profile, curves[channel], m_linear[channel]))
                return false;
        }
        return true;
    }

    uint32_t Convert(const uint8_t* rgb) const
    {
        const float linear[3] = {m_linear[0][rgb[0]], m_linear[1][rgb[1]], m_linear[2][rgb[2]]};
        const auto channel = [&](size_t row) {
            const float value =
                m_matrix[row][0] * linear[0] + m_matrix[row][1] * linear[1] + m_matrix[row][2] * linear[2];
            return uint32_t(ToSRGBByte(value));
        };
        return PdfMakeARGB(255, channel(0), channel(1), channel(2));
    }

private:
    static bool Invert(std::array<std::array<double, 3>, 3>& m)
    {
        const auto cofactor = [&](size_t row, size_t column) {
            const size_t r0 = (row + 1) % 3, r1 = (row + 2) % 3, c0 = (column + 1) % 3, c1 = (column + 2) % 3;
            return m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
        };
        const double determinant = m[0][0] * cofactor(0, 0) + m[0][1] * cofactor(0, 1) + m[0][2] * cofactor(0, 2);
        if (!(std::abs(determinant) > 1e-9))
            return false;
        std::array<std::array<double, 3>, 3> inverse;
        for (size_t row = 0; row < 3; ++row) {
            for (size_t column = 0; column < 3; ++column)
                inverse[row][column] = cofactor(column, row) / determinant;
        }
        m = inverse;
        return true;
    }

    float m_linear[3][256];
    float m_matrix[3][3];
};

class CRGBProfile final : public CPdfICCProfile {
public:
    TPdfError Init(CProfileHandle profile)
    {
        m_profile = std::move(profile);
        m_isMatrixShaper = m_shaper.Init(m_profile.get());
        if (!m_isMatrixShaper) {
            m_forColors = CreateTransform(m_profile, TYPE_RGB_8, kWordFormat, cmsFLAGS_NOOPTIMIZE);
            if (!m_forColors)
                return TPdfError::Corrupted;
        }
        m_isSRGB = IsSRGB();
        return TPdfError::None;
    }

    size_t Components() const override { return 3; }

    /// Through a transform a colour takes microseconds, and a shading asks for thousands of them, most of them again
    /// and again once they are rounded to bytes.
    uint32_t Convert(const uint8_t* components) const override
    {
        uint32_t color = PdfMakeARGB(255, components[0], components[1], components[2]);
        if (m_isSRGB)
            return color;
        if (m_isMatrixShaper)
            return m_shaper.Convert(components);
        const uint32_t key = color & ~kOpaque;
        std::atomic_ref slot(m_knownColors[(key * 0x9E3779B1u) >> (32 - kKnownColorBits)]);
        const uint64_t known = slot.load(std::memory_order_relaxed);
        if (known >> 32 == key && known != 0)
            return uint32_t(known);
        Apply(m_forColors, components, {&color, 1});
        slot.store(uint64_t(key) << 32 | color, std::memory_order_relaxed);
        return color;
    }

    /// Flat art repeats each colour along a row: the transform sees only the first pixel of each long run.
    void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) const override
    {
        if (m_isSRGB)
            return CPdfDeviceRGB().ConvertPixels(components, colors);
        if (m_isMatrixShaper) {
            for (size_t pixel = 0; pixel < colors.size(); ++pixel) {
                const uint8_t* const rgb = components + 3 * pixel;
                const bool repeats = pixel > 0 && std::memcmp(rgb, rgb - 3, 3) == 0;
                colors[pixel] = repeats ? colors[pixel - 1] : m_shaper.Convert(rgb);
            }
            return;
        }
        std::call_once(m_optimized, [this] { m_forPixels = CreateTransform(m_profile, TYPE_RGB_8, kWordFormat, 0); });
        const CTransformHandle& transform = m_forPixels ? m_forPixels : m_forColors;

        // Shorter runs, as in an image that was enlarged before it was stored, are cheaper to convert with the rest.
        constexpr size_t kLongRun = 4;
        const size_t count = colors.size();
        const auto repeats = [&](size_t pixel) {
            return std::memcmp(components + 3 * pixel, components + 3 * (pixel - 1), 3) == 0;
        };
        const auto beginsLongRun = [&](size_t pixel) {
            for (size_t next = pixel; next < pixel + kLongRun; ++next) {
                if (next == count || !repeats(next))
                    return false;
            }
            return true;
        };
        for (size_t start = 0; start < count;) {
            size_t end = start + 1;
            while (end < count && !beginsLongRun(end))
                ++end;
            Apply(transform, components + 3 * start, colors.subspan(start, end - start));
            for (; end < count && repeats(end); ++end)
                colors[end] = colors[end - 1];
            start = end;
        }
    }

private:
    /// Most embedded profiles are sRGB itself. A profile of three curves and a matrix is known by its three ramps.
    bool IsSRGB() const
    {
        constexpr int kStep = 5;
        if (!m_isMatrixShaper)
            return false;
        for (int level = 255; level >= 0; level -= kStep) {
            for (size_t channel = 0; channel < 3; ++channel) {
                uint8_t probe[3] = {};
                probe[channel] = uint8_t(level);
                const uint32_t color = Convert(probe);
                for (size_t i = 0; i < 3; ++i) {
                    if (std::abs(uint8_t(color >> (16 - 8 * i)) - probe[i]) > 1)
                        return false;
                }
            }
        }
        return true;
    }

    static constexpr int kKnownColorBits = 9;

    CProfileHandle m_profile;
    CMatrixShaper m_shaper;
    bool m_isMatrixShaper = false;
    bool m_isSRGB = false;
    CTransformHandle m_forColors;                               ///< Unless it is a matrix shaper.
    mutable uint64_t m_knownColors[1 << kKnownColorBits] = {};  ///< An input colour above its result; 0 when empty.
    mutable std::once_flag m_optimized;
    mutable CTransformHandle m_forPixels;
};

/// Interpolates in the grid that Little CMS would precompute, but computes each point of it on first use.
class CCMYKProfile final : public CPdfICCProfile {
public:
    TPdfError Init(CProfileHandle profile)
    {
        m_transform = CreateTransform(profile, TYPE_CMYK_16, TYPE_RGB_16, cmsFLAGS_NOOPTIMIZE);
        if (!m_transform)
            return TPdfError::Corrupted;
        PDF_TRY(m_grid.SetSize(kPoints * kStrides[0]));
        m_grid[0] = kWhite;  // Bare paper is white, whatever the profile's rounding makes of it.
        return TPdfError::None;
    }

    size_t Components() const override { return 4; }

    /// Linear in cyan, between two tetrahedra in magenta, yellow and black.
    uint32_t Convert(const uint8_t* inks) const override
    {
        uint32_t index = 0;
        uint32_t fractions[4];
        for (size_t ink = 0; ink < 4; ++ink) {
            const uint32_t position = (inks[ink] * (kPoints - 1) * kOne + 127) / 255;
            const uint32_t cell = std::min(position / kOne, kPoints - 2);
            index += cell * kStrides[ink];
            fractions[ink] = position - cell * kOne;
        }

        // A tetrahedron's corners lie along the axes in the order of their fractions, which sort with their strides.
        const auto axis = [&](size_t ink) { return fractions[ink] << 16 | kStrides[ink]; };
        const uint32_t first = std::max(std::max(axis(1), axis(2)), axis(3));
        const uint32_t last = std::min(std::min(axis(1), axis(2)), axis(3));
        const uint32_t middle = axis(1) ^ axis(2) ^ axis(3) ^ first ^ last;
        const auto tetrahedron = [&](uint32_t corner) {
            TChannels sum = Point(corner) * (kOne - (first >> 16));
            sum += Point(corner += uint16_t(first)) * ((first >> 16) - (middle >> 16));
            sum += Point(corner += uint16_t(middle)) * ((middle >> 16) - (last >> 16));
            sum += Point(corner + uint16_t(last)) * (last >> 16);
            return sum / kOne & kChannelMask;
        };

        const TChannels sum = tetrahedron(index) * (kOne - fractions[0]) +
                              tetrahedron(index + kStrides[0]) * fractions[0] + kLevel * kOne / 2 * kEachChannel;
        const auto channel = [&](int lane) { return uint8_t((sum >> lane * kLaneBits) / (kLevel * kOne)); };
        return PdfMakeARGB(255, channel(2), channel(1), channel(0));
    }

    void ConvertPixels(const uint8_t* components, std::span<uint32_t> colors) const override
    {
        for (size_t pixel = 0; pixel < colors.size(); ++pixel, components += 4) {
            const bool repeats = pixel > 0 && std::memcmp(components, components - 4, 4) == 0;
            colors[pixel] = repeats ? colors[pixel - 1] : Convert(components);
        }
    }

private:
    /// Red, green and blue in sixteenths of a level, in lanes that are wide enough to weigh all three at once.
    using TChannels = uint64_t;
    static constexpr int kLaneBits = 21;
    static constexpr uint32_t kLevel = 16;
    static constexpr TChannels kEachChannel = TChannels(1) << 2 * kLaneBits | 1 << kLaneBits | 1;
    static constexpr TChannels kChannelMask = (256 * kLevel - 1) * kEachChannel;
    static constexpr TChannels kWhite = 255 * kLevel * kEachChannel;

    static constexpr uint32_t kOne = 256;  ///< As a weight.
    static constexpr uint32_t kPoints = 17;
    static constexpr uint32_t kStrides[4] = {kPoints * kPoints * kPoints, kPoints* kPoints, kPoints, 1};

    TChannels Point(uint32_t index) const
    {
        const TChannels known = std::atomic_ref(m_grid[index]).load(std::memory_order_relaxed);
        return known ? known : ComputePoint(index);
    }

    /// Threads that compute a point at once store the same value.
    [[gnu::noinline]] TChannels ComputePoint(uint32_t index) const
    {
        uint16_t inks[4], rgb[3];
        for (size_t ink = 0; ink < 4; ++ink)
            inks[ink] = uint16_t((index / kStrides[ink] % kPoints * 0xFFFF + kPoints / 2) / (kPoints - 1));
        PdfLittleCms().cmsDoTransform(m_transform.get(), inks, rgb, 1);

        TChannels point = 0;
        for (const uint32_t channel : rgb)
            point = point << kLaneBits | (channel * kLevel + 128) / 257;
        point = std::max<TChannels>(point, 1);
        std::atomic_ref(m_grid[index]).store(point, std::memory_order_relaxed);
        return point;
    }

    CTransformHandle m_transform;
    mutable CPdfVector<TChannels> m_grid;  ///< 0 for a point that is not yet computed.
};

template <typename Profile>
TPdfError CreateProfile(CProfileHandle handle, CPdfICCProfilePtr& result)
{
    if (!handle)
        return TPdfError::Corrupted;
    CPdfAutoReleasePtr<Profile> profile;
    PDF_TRY(PdfCreate(profile));
    PDF_TRY(profile->Init(std::move(handle)));
    result = std::move(profile);
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfICCProfile::Create(size_t components, TPdfBytes data, CPdfICCProfilePtr& result)
{
    const auto create = components == 1   ? CreateProfile<CGrayProfile>
                        : components == 3 ? CreateProfile<CRGBProfile>
                        : components == 4 ? CreateProfile<CCMYKProfile>
                                          : nullptr;
    if (!create)
        return TPdfError::InvalidArgument;
    if (data.empty() || data.size() > INT32_MAX)
        return TPdfError::Corrupted;
    if (!PdfLittleCms().IsLoaded())
        return TPdfError::Unexpected;
    return create(CProfileHandle(PdfLittleCms().cmsOpenProfileFromMem(data.data(), uint32_t(data.size()))), result);
}

CPdfICCProfilePtr CPdfICCProfile::LoadSystemCMYK(IPdfEnvironment& environment)
{
    cmsHPROFILE handle = nullptr;
    CPdfICCProfilePtr profile;
    if (Succeeded(environment.LoadSystemCMYKProfile(handle)))
        PdfIgnore(CreateProfile<CCMYKProfile>(CProfileHandle(handle), profile));
    return profile;
}

CPdfICCProfilePtr CPdfICCProfilesCache::Find(CPdfObjectIdentifier id) const
{
    const std::lock_guard lock(m_mutex);
    const CPdfICCProfilePtr* profile = m_profiles.Find(id);
    return profile ? *profile : nullptr;
}

CPdfICCProfilePtr CPdfICCProfilesCache::Find(size_t components, TPdfBytes data) const
{
    const TDigest digest = DigestOf(components, data);
    const std::lock_guard lock(m_mutex);
    const CPdfICCProfilePtr* profile = m_byData.Find(digest);
    return profile ? *profile : nullptr;
}

TPdfError CPdfICCProfilesCache::Add(CPdfObjectIdentifier id, TPdfBytes data, CPdfICCProfilePtr profile)
{
    const TDigest digest = DigestOf(profile->Components(), data);
    const std::lock_guard lock(m_mutex);
    if (m_byData.Size() < kMaxCachedProfiles && !m_byData.Contains(digest))
        PDF_TRY(m_byData.SetEx(digest, profile));
    if (m_profiles.Contains(id))
        return TPdfError::None;
    return m_profiles.Size() < kMaxCachedProfiles ? m_profiles.SetEx(id, std::move(profile)) : TPdfError::StorageIsFull;
}

void CPdfICCProfilesCache::Remove(CPdfObjectIdentifier id)
{
    const std::lock_guard lock(m_mutex);
    m_profiles.Remove(id);
}

void CPdfICCProfilesCache::Clear()
{
    const std::lock_guard lock(m_mutex);
    m_profiles.Clear();
    m_byData.Clear();
}

CPdfICCProfilesCache::TDigest CPdfICCProfilesCache::DigestOf(size_t components, TPdfBytes data)
{
    const uint8_t count = uint8_t(std::min<size_t>(components, UINT8_MAX));
    return CPdfMd5::Of({{&count, 1}, data});
}
