/*
 * Turns colour components into sRGB through an ICC profile, or through a substitute space when the
 * profile cannot be used. Loading first asks the document for a space made from the profile
 * stream; if that fails, it builds a space from the stream's dictionary and wraps it in one that
 * forwards to it. The profile-backed space keeps its components as bytes and computes the colour
 * on demand.
 */
#include "content/color/icc_spaces.h"

#include "core/numbers.h"
#include "core/objects/object.h"
#include "document/document.h"

namespace {

TPdfError CreateFallback(CPdfDocument& document, CPdfObjectIdentifier streamId, int depth, CPdfColorSpacePtr& result)
{
    CPdfResolver resolver(document);
    const CPdfDictionary* stream = nullptr;
    int32_t components = 0;
    PDF_TRY(resolver.Load(streamId, stream));
    PDF_TRY(stream->GetValueEx("N", components, resolver));
    // N has been read by now, so a failure there ends the load even when an Alternate exists. Only
    // the Alternate takes the depth, since it can nest further spaces.
    if (const CPdfObject* alternate = stream->Find("Alternate"))
        return CPdfColorSpace::Create(&document, *alternate, result, depth);

    switch (components) {
    case 1: return CPdfColorSpace::Create(&document, "DeviceGray", result);
    case 3: return CPdfColorSpace::Create(&document, "DeviceRGB", result);
    case 4: return CPdfColorSpace::Create(&document, "DeviceCMYK", result);
    default: return TPdfError::InvalidArgument;
    }
}

}  // namespace

void CPdfDeviceCMYK_Calibrated::ConvertPixels(const uint8_t* components, std::span<uint32_t> colors)
{
    m_profile.ConvertPixels(components, colors);
}

uint32_t CLCMSColorSpace::RGB() const
{
    // This const method fills the cache, so two threads must not call it on one space at once.
    if (!m_color)
        m_color = m_profile->Convert(m_components.data());
    return *m_color;
}

TPdfError CLCMSColorSpace::SetComponentF(size_t component, double value)
{
    return SetComponentI(component, PdfSaturate(value * 255));
}

TPdfError CLCMSColorSpace::SetComponentI(size_t component, int32_t value)
{
    const uint8_t byte = PdfComponentByte(value);
    // The exchange stores the new byte and yields the old one, so setting an equal value keeps the
    // cached colour.
    if (component < m_components.size() && std::exchange(m_components[component], byte) != byte)
        m_color.reset();
    return TPdfError::None;
}

void CLCMSColorSpace::ConvertPixels(const uint8_t* components, std::span<uint32_t> colors)
{
    m_profile->ConvertPixels(components, colors);
}

void CLCMSColorSpace::Reset()
{
    m_components = {};
    m_color.reset();
}

TPdfError CPdfICCBasedColorSpace::Load(CPdfDocument* document, const CPdfArray& array, int depth,
                                       CPdfColorSpacePtr& result)
{
    if (array.Size() != 2 || !document)
        return TPdfError::Unexpected;
    CPdfObjectIdentifier streamId;
    PDF_TRY(array.GetValueEx(1, streamId));
    if (Succeeded(document->CreateICCColorSpace(streamId, result)))
        return TPdfError::None;

    CPdfColorSpacePtr fallback;
    PDF_TRY(CreateFallback(*document, streamId, depth, fallback));
    return PdfCreate<CPdfICCBasedColorSpace>(result, std::move(fallback));
}

void CPdfICCBasedColorSpace::ConvertPixels(const uint8_t* components, std::span<uint32_t> colors)
{
    m_inner->ConvertPixels(components, colors);
}

TPdfError CPdfICCBasedColorSpace::ComponentRangeI(size_t component, uint32_t bitsPerComponent, int32_t& min,
                                                  int32_t& max) const
{
    return m_inner->ComponentRangeI(component, bitsPerComponent, min, max);
}

void CPdfICCBasedColorSpace::Reset()
{
    // Sets zeros instead of resetting the inner space, because DeviceCMYK initially is black (0 0
    // 0 1), not all zeros.
    for (size_t i = 0; i < Components(); ++i)
        PdfIgnore(SetComponentF(i, 0));
}

CPdfColorSpacePtr CPdfICCBasedColorSpace::Clone() const
{
    CPdfColorSpacePtr inner = m_inner->Clone();
    // The methods use the inner space unchecked, so a failed clone must not be wrapped.
    return inner ? PdfMakeUnique<CPdfICCBasedColorSpace>(std::move(inner)) : nullptr;
}
