#include "save/trim_filter.h"

#include "content/color/color_space.h"
#include "content/xobject/xobject_image.h"
#include "core/environment/document_environment.h"
#include "core/files/temp_file.h"
#include "core/streams/stream.h"
#include "document/document.h"
#include "save/image_samples.h"

#include <bit>
#include <cmath>
#include <optional>

namespace {

// An image is encoded at this quality when only a resolution is given.
constexpr int32_t kDefaultQuality = 100;

/// A name entry, left empty when it is absent or no name: a key of the wrong kind is no reason to refuse the file.
TPdfError ReadName(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver& resolver, CPdfName& name)
{
    const TPdfError error = dictionary.GetValueEx(key, name, resolver);
    return error == TPdfError::InvalidArgument ? TPdfError::None : AllowMissing(error);
}

TPdfError ReadDimensions(const CPdfDictionary& image, CPdfResolver& resolver, TPdfSampleLayout& layout)
{
    PDF_TRY(image.GetValueEx("Width", layout.width, resolver));
    PDF_TRY(image.GetValueEx("Height", layout.height, resolver));
    PDF_TRY(image.GetValueEx("BitsPerComponent", layout.bitsPerComponent, resolver));
    if (layout.bitsPerComponent > 8)
        return TPdfError::Unsupported;
    const bool isSound = layout.width > 0 && layout.height > 0 && layout.bitsPerComponent > 0 &&
                         std::has_single_bit(uint32_t(layout.bitsPerComponent));
    return isSound ? TPdfError::None : TPdfError::Unexpected;
}

/// Unsupported unless a small error in a sample is a small error in the colour.
TPdfError CountComponents(CPdfDocument& document, const CPdfDictionary& image, int32_t& components)
{
    const CPdfObject* description = nullptr;
    CPdfColorSpacePtr space;
    PDF_TRY(image.GetValueEx("ColorSpace", description));
    PDF_TRY(CPdfColorSpace::Create(&document, *description, space));
    if (space->IsPattern())
        return TPdfError::Unexpected;
    components = int32_t(space->Components());
    for (int32_t component = 0; component < components; ++component) {
        if (space->IsDiscretComponent(component))
            return TPdfError::Unsupported;
    }
    return components == 1 || components == 3 || components == 4 ? TPdfError::None : TPdfError::Unsupported;
}

/// Writes a stream's decoded data to a file, or with a downsampler its reduction, row by row as the data arrive, so
/// that the whole image is never stored. Stops with Corrupted as soon as there is more than an image holds, so that
/// data which decode to more than the dictionary says cost no more than the image would.
class CSampleOutputStream final : public CPdfOutputStream {
public:
    CSampleOutputStream(CPdfDocument& document, const TPdfSampleLayout& layout, CPdfImageDownsampler* downsampler,
                        CPdfFile& target)
        : CPdfOutputStream(&document),
          m_layout(layout),
          m_downsampler(downsampler),
          m_target(target),
          m_left(uint64_t(layout.BytesPerRow()) * uint64_t(layout.height))
    {}

    bool IsComplete() const { return m_left == 0; }

private:
    TPdfError OnStreamData(TPdfBytes data, bool final) override
    {
        if (data.size() > m_left)
            return TPdfError::Corrupted;
        m_left -= data.size();
        PDF_TRY(m_downsampler ? Downsample(data) : m_target.Write(data));
        return final ? m_target.Flush() : TPdfError::None;
    }

    TPdfError Downsample(TPdfBytes data)
    {
        const size_t rowBytes = m_layout.BytesPerRow();
        while (!data.empty()) {
            const size_t count = std::min(data.size(), rowBytes - m_row.Size());
            PDF_TRY(m_row.Append(data.first(count)));
            data = data.subspan(count);
            if (m_row.Size() < rowBytes)
                break;
            PDF_TRY(m_row.SetSizeUninitialized(m_layout.SamplesPerRow()));
            PdfUnpackSampleRow(m_layout, m_row);
            PDF_TRY(m_downsampler->AddRow(m_row, m_target));
            m_row.Clear();
        }
        return TPdfError::None;
    }

    const TPdfSampleLayout& m_layout;
    CPdfImageDownsampler* m_downsampler;
    CPdfFile& m_target;
    uint64_t m_left;
    CPdfByteVector m_row;  ///< What has arrived of the next row.
};

/// The image's samples in `samples`, reduced to the size of `saved`.
TPdfError DecodeSamples(CPdfDocument& document, CPdfObjectIdentifier id, const TPdfSampleLayout& layout,
                        const TPdfSampleLayout& saved, const IPdfCancellationSignal* signal, CPdfFile& samples)
{
    std::optional<CPdfImageDownsampler> downsampler;
    if (saved.width != layout.width || saved.height != layout.height)
        PDF_TRY(downsampler.emplace().Init(layout, saved.width, saved.height));
    CSampleOutputStream decoder(document, layout, downsampler ? &*downsampler : nullptr, samples);
    PDF_TRY(document.LoadObject(id, decoder, signal));

    // Data that do not match the dictionary, as those of a JPEG of another size, would come out sheared.
    return decoder.IsComplete() ? TPdfError::None : TPdfError::Corrupted;
}

/// Whether the image's samples fit what drawing grants an image, and the JPEG can have its size.
bool IsWithinBounds(const TPdfSampleLayout& stored, const TPdfSampleLayout& saved)
{
    // Baseline JPEG counts each side in 16 bits, and the coder refuses the last few values.
    constexpr int32_t kMaxJpegSide = 65500;
    uint64_t bytes = 0;
    return PdfCheckedMultiply(bytes, uint64_t(stored.BytesPerRow()), uint64_t(stored.height)) &&
           bytes <= CPdfXObjectImage::kMaxSampleBytes && saved.width <= kMaxJpegSide && saved.height <= kMaxJpegSide;
}

TPdfError DescribeJpeg(const CPdfDictionary& original, const TPdfSampleLayout& layout, bool isResized, CPdfFile& jpeg,
                       CPdfDictionaryPtr& result)
{
    uint64_t size = 0;
    PDF_TRY(jpeg.Size(size));
    PDF_TRY(original.Clone(result));
    PDF_TRY(AllowMissing(result->Remove("DecodeParms")));
    PDF_TRY(result->SetValueEx("BitsPerComponent", 8));
    PDF_TRY(result->SetValueEx("Filter", CPdfName("DCTDecode")));
    if (isResized) {
        PDF_TRY(result->SetValueEx("Width", layout.width));
        PDF_TRY(result->SetValueEx("Height", layout.height));
    }
    return result->SetValueEx("Length", int32_t(size));
}

/// The pixels that `inches` need at `dpi`, or nothing when that is no size an image can have.
std::optional<int32_t> PixelsFor(double inches, double dpi)
{
    const double pixels = std::ceil(inches * dpi);
    return pixels >= 1 && pixels <= INT32_MAX ? std::optional(int32_t(pixels)) : std::nullopt;
}

}  // namespace

TPdfError CPdfObjectTrimFilter::FilterObject(const CPdfObject& object, CPdfObjectIdentifier id,
                                             std::optional<CPdfObjectIdentifier>& replacement)
{
    if (m_progress)
        m_progress->SetProgress(++m_counter);
    if (!object.Dictionary())
        return TPdfError::None;

    CPdfResolver resolver(m_document);
    CPdfName type;
    PDF_TRY(ReadName(*object.Dictionary(), "Type", resolver, type));
    if (type != "Page")
        return TPdfError::None;

    size_t pageNumber = 0;
    const TPdfError error = m_document.GetPageNumber(id, pageNumber);
    if (error == TPdfError::NotFound)
        replacement = CPdfObjectIdentifier();
    return AllowMissing(error);
}

TPdfError CPdfObjectTrimFilter::FilterStream(const CPdfDictionary& dictionary, CPdfObjectIdentifier id,
                                             const IPdfCancellationSignal* signal, CPdfDictionaryPtr& newDictionary,
                                             CPdfFilePtr& newData)
{
    if (!m_options.RecompressesImages())
        return TPdfError::NotImplemented;
    CPdfResolver resolver(m_document);
    CPdfName type;
    CPdfName subtype;
    PDF_TRY(ReadName(dictionary, "Type", resolver, type));
    PDF_TRY(ReadName(dictionary, "Subtype", resolver, subtype));
    if ((!type.empty() && type != "XObject") || subtype != "Image")
        return TPdfError::NotImplemented;
    return RecompressImage(dictionary, id, signal, newDictionary, newData);
}

TPdfError CPdfObjectTrimFilter::RecompressImage(const CPdfDictionary& dictionary, CPdfObjectIdentifier id,
                                                const IPdfCancellationSignal* signal, CPdfDictionaryPtr& newDictionary,
                                                CPdfFilePtr& newData)
{
    CPdfResolver resolver(m_document);
    int32_t storedLength = 0;
    TPdfSampleLayout layout;
    PDF_TRY(dictionary.GetValueEx("Length", storedLength, resolver));
    PDF_TRY(ReadDimensions(dictionary, resolver, layout));
    PDF_TRY(CountComponents(m_document, dictionary, layout.components));

    // A colour key names exact samples, which a lossy coding does not keep.
    if (dictionary.GetValueOr<const CPdfArray*>("Mask", nullptr, resolver))
        return TPdfError::Unsupported;
    if (storedLength < 0)
        return TPdfError::Unexpected;

    // The size is settled before anything is decoded, so that an image that could never be saved smaller costs
    // nothing.
    TPdfSampleLayout saved = layout;
    if (std::isfinite(m_options.MaxImageDPI()))
        PDF_TRY(LimitResolution(id, signal, saved));
    if (!IsWithinBounds(layout, saved))
        return TPdfError::Unsupported;

    CPdfFilePtr samples;
    CPdfFilePtr jpeg;
    PDF_TRY(PdfOpenTempFile(m_document.Environment(), samples));
    PDF_TRY(DecodeSamples(m_document, id, layout, saved, signal, *samples));
    const bool isResized = saved.width != layout.width || saved.height != layout.height;
    PDF_TRY(PdfOpenTempFile(m_document.Environment(), jpeg));
    const int32_t quality = m_options.JPEGQuality() >= 0 ? m_options.JPEGQuality() : kDefaultQuality;
    PDF_TRY(PdfEncodeJpeg(*samples, saved, quality, storedLength, signal, *jpeg));
    PDF_TRY(DescribeJpeg(dictionary, saved, isResized, *jpeg, newDictionary));
    newData = std::move(jpeg);
    return TPdfError::None;
}

TPdfError CPdfObjectTrimFilter::LimitResolution(CPdfObjectIdentifier id, const IPdfCancellationSignal* signal,
                                                TPdfSampleLayout& layout)
{
    if (!m_survey.IsDone())
        PDF_TRY(m_survey.Run(m_document, signal));
    CPdfImageSurvey::TScale scale;
    if (Failed(m_survey.Find(id, scale)))
        return TPdfError::None;
    const auto width = PixelsFor(scale.width, m_options.MaxImageDPI());
    const auto height = PixelsFor(scale.height, m_options.MaxImageDPI());
    if (!width || !height || (*width >= layout.width && *height >= layout.height))
        return TPdfError::None;
    layout.width = std::min(layout.width, *width);
    layout.height = std::min(layout.height, *height);
    return TPdfError::None;
}
