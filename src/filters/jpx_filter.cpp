/*
 * Collects JPEG 2000 data, decodes it at a level that suits its size on the page, and answers
 * pixels from the result. Write gathers the input and reads the header at the end; Decode picks
 * the reduction, fills m_bytes or m_components and settles the colour space, and has to succeed
 * before pixels are read. A filled m_bytes means interleaved bytes, an empty one means that
 * samples are fetched from the codec's own image.
 */
#include "filters/jpx_filter.h"

#include "core/geometry.h"

#include <cmath>

namespace {

constexpr uint32_t kMaxReduction = 31;

// Maps a full-resolution position to a sample: with a step of 2, origins of 0 and a count of 50,
// position 5 becomes (5 + 1) / 2 = 3, and at reduction 1 sample 1. Positions outside the image
// take the nearest edge sample.
size_t SampleIndex(const TPdfJpxComponent::TAxis& axis, int64_t position, uint32_t reduction)
{
    position += axis.imageOrigin;
    if (axis.step != 1)
        position = (position + axis.step - 1) / axis.step;
    return std::clamp<int64_t>((position - axis.origin) >> reduction, 0, axis.count - 1);
}

uint8_t ScaleToByte(uint32_t sample, uint32_t precision)
{
    // The largest sample maps to 255 whatever the precision: at 4 bits, 15 gives 255 and 7 gives
    // 119. The product needs 64 bits for high precisions.
    return uint8_t(precision == 8 ? sample : uint64_t(sample) * 255 / ((uint64_t(1) << precision) - 1));
}

bool IsPlain(const TPdfJpxComponent& component, const TPdfJpxComponent& first)
{
    return component.precision == 8 && !component.isSigned && component.x.step == 1 && component.y.step == 1 &&
           component.x.count == first.x.count && component.y.count == first.y.count;
}

}  // namespace

TPdfError CPdfJPXFilter::Write(TPdfBytes data, bool final)
{
    PDF_TRY(m_input.Append(data));
    return final ? m_codec.ReadHeader(m_input) : TPdfError::None;
}

bool CPdfJPXFilter::NeedReload(const CPdfMatrix& ctm) const
{
    // A level finer than needed is kept. Another decoding is due only when the new matrix asks for
    // more detail than the current level has.
    return !m_codec.HasHeader() || ChooseReduction(ctm) < m_reduction;
}

uint32_t CPdfJPXFilter::ChooseReduction(const CPdfMatrix& ctm) const
{
    // A coarser level holds averages, and the average of two palette indexes means nothing.
    if (m_imageColorSpace.isIndexed)
        return 0;
    // Short side is compared with short side and long with long, so a quarter turn changes
    // nothing. An image of 4000 × 3000 drawn at 900 × 700 has the ratio min(4.28, 4.44), whose
    // binary exponent is 2, and 1000 × 750 still covers the device pixels. The header must be
    // known, or the limit below would wrap.
    const auto [shortSide, longSide] = std::minmax({double(m_codec.Width()), double(m_codec.Height())});
    const auto [shortOnDevice, longOnDevice] = std::minmax({std::hypot(ctm.a, ctm.b), std::hypot(ctm.c, ctm.d)});
    const double ratio = std::min(shortSide / shortOnDevice, longSide / longOnDevice);
    const uint32_t limit = std::min(kMaxReduction, m_codec.ResolutionLevels() - 1);
    return ratio >= 1 ? std::min<uint32_t>(std::ilogb(ratio), limit) : 0;
}

TPdfError CPdfJPXFilter::Decode(const CPdfMatrix& ctm)
{
    // The input leaves the filter here and is freed on return, even after an error, so decoding
    // again takes new calls of Write.
    const CPdfByteVector input = std::move(m_input);
    if (!m_codec.HasHeader())
        PDF_TRY(m_codec.ReadHeader(input));
    const uint32_t reduction = ChooseReduction(ctm);
    const auto palette = m_imageColorSpace.isIndexed ? CPdfJpxCodec::TPalette::Ignore : CPdfJpxCodec::TPalette::Apply;
    if (m_codec.HasPlainBytes()) {
        PDF_TRY(m_codec.DecodeBytes(input, reduction, palette, m_bytes, m_components));
    } else {
        PDF_TRY(m_codec.Decode(input, reduction, palette, m_components));
        PDF_TRY(PackBytes());
    }
    m_reduction = reduction;
    return ChooseColorSpace();
}

TPdfError CPdfJPXFilter::PackBytes()
{
    m_bytes.Clear();
    // Components that differ in size, step or precision stay in the codec's samples, and the empty
    // m_bytes tells SampleAt so.
    if (!std::ranges::all_of(m_components,
                             [this](const auto& component) { return IsPlain(component, m_components[0]); }))
        return TPdfError::None;
    const size_t count = m_components.Size();
    PDF_TRY(m_bytes.SetSizeUninitialized(size_t(m_components[0].x.count * m_components[0].y.count) * count));
    for (size_t c = 0; c < count; ++c) {
        // The lent pointers are cleared because ReleaseSamples frees the memory behind them.
        const int32_t* samples = std::exchange(m_components[c].samples, nullptr);
        for (size_t i = c, j = 0; i < m_bytes.Size(); i += count)
            m_bytes[i] = uint8_t(samples[j++]);
    }
    m_codec.ReleaseSamples();
    return TPdfError::None;
}

TPdfError CPdfJPXFilter::ChooseColorSpace()
{
    using TDeclared = CPdfJpxCodec::TDeclaredColors;
    const size_t count = m_components.Size();
    const TDeclared declared = m_codec.DeclaredColors();
    const auto use = [this](TColorSpace colorSpace, uint32_t components) {
        m_colorSpace = colorSpace;
        m_colorComponents = components;
        return TPdfError::None;
    };
    if (count == 0)
        return TPdfError::Corrupted;
    // The order of the tests decides. The image's own colour space wins whenever the counts agree.
    // Otherwise four components are RGB with an extra one if the file declares RGB, and CMYK if
    // not.
    if (count == m_imageColorSpace.components)
        return use(TColorSpace::Image, m_imageColorSpace.components);
    if (count == 1 || declared == TDeclared::Gray)
        return use(TColorSpace::DeviceGray, 1);
    if (count == 3 || (count > 3 && declared == TDeclared::RGB))
        return use(TColorSpace::DeviceRGB, 3);
    return count == 4 ? use(TColorSpace::DeviceCMYK, 4) : TPdfError::NotImplemented;
}

TPdfError CPdfJPXFilter::SetColorKey(std::span<const int32_t> ranges)
{
    return ranges.size() < 2 * m_components.Size() ? TPdfError::Unexpected : m_colorKey.Set(ranges);
}

uint32_t CPdfJPXFilter::SampleAt(size_t index, int32_t x, int32_t y) const
{
    const TPdfJpxComponent& component = m_components[index];
    const size_t position =
        SampleIndex(component.y, y, m_reduction) * component.x.count + SampleIndex(component.x, x, m_reduction);
    if (!m_bytes.IsEmpty())
        return m_bytes[position * m_components.Size() + index];
    const uint32_t sample = component.samples[position];
    // Shifts signed samples to start at zero: at 8 bits, -128 becomes 0 and 127 becomes 255, by
    // unsigned arithmetic that wraps as intended.
    return component.isSigned ? sample + (1u << (component.precision - 1)) : sample;
}

bool CPdfJPXFilter::readPixel(int32_t x, int32_t y, uint8_t* components) const
{
    const bool isIndex = m_colorSpace == TColorSpace::Image && m_imageColorSpace.isIndexed;
    // A pixel is masked if every colour component lies in its range, tested on the raw sample
    // before scaling. A key that is too short turns the test off, which also keeps the loop from
    // indexing it.
    bool isMasked = m_colorComponents == 0 || m_colorKey.Size() >= 2 * m_colorComponents;
    for (size_t i = 0; i < m_colorComponents; ++i) {
        const uint32_t sample = SampleAt(i, x, y);
        isMasked = isMasked && sample >= uint32_t(m_colorKey[2 * i]) && sample <= uint32_t(m_colorKey[2 * i + 1]);
        components[i] = isIndex ? uint8_t(std::min(sample, 255u)) : ScaleToByte(sample, m_components[i].precision);
    }
    return isMasked;
}

template <size_t Count>
void CPdfJPXFilter::ReadPlainPixels(std::span<const int32_t> xs, std::span<const int32_t> ys, uint8_t* components) const
{
    // The stride counts all components and Count just the colours, so an RGB image with a fourth
    // component advances by 4 and copies 3.
    const size_t stride = m_components.Size();
    const int32_t lastColumn = int32_t(m_components[0].x.count - 1);
    const int32_t lastRow = int32_t(m_components[0].y.count - 1);
    const uint32_t reduction = m_reduction;
    for (size_t i = 0; i < xs.size(); ++i) {
        const size_t row = std::clamp(ys[i] >> reduction, 0, lastRow);
        const size_t index = row * (lastColumn + 1) + std::clamp(xs[i] >> reduction, 0, lastColumn);
        std::copy_n(&m_bytes[index * stride], Count, components);
        components += Count;
    }
}

void CPdfJPXFilter::ReadPixels(std::span<const int32_t> xs, std::span<const int32_t> ys, uint8_t* components,
                               uint8_t* masked) const
{
    // With packed bytes and no colour key, nothing can be masked and pixels are copied directly.
    // Component counts outside the switch go on to the general loop, which sets `masked` again.
    if (!m_bytes.IsEmpty() && m_colorKey.IsEmpty()) {
        if (masked)
            std::fill_n(masked, xs.size(), 0);
        switch (m_colorComponents) {
        case 1: return ReadPlainPixels<1>(xs, ys, components);
        case 3: return ReadPlainPixels<3>(xs, ys, components);
        case 4: return ReadPlainPixels<4>(xs, ys, components);
        }
    }
    for (size_t i = 0; i < xs.size(); ++i) {
        const bool isMasked = readPixel(xs[i], ys[i], components + i * m_colorComponents);
        if (masked)
            masked[i] = isMasked;
    }
}

uint8_t CPdfJPXFilter::ReadAlpha(int32_t x, int32_t y) const
{
    // The last component serves as alpha. Without a decoded image the answer is 0.
    return m_components.IsEmpty() ? 0
                                  : ScaleToByte(SampleAt(m_components.Size() - 1, x, y), m_components.Last().precision);
}
