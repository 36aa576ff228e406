/*
 * Turns an image dictionary into a sample layout, decode tables and a mask, then takes the samples
 * and paints them. Load works in a fixed order, as each step uses what the one before has set:
 * size, colour space, stride, decode ranges, table, mask. Samples come either through SetData,
 * from a decoder, or as bytes through AppendData or AppendBand, into a buffer made on first need.
 * Painting puts the mask in force first and draws the image under it.
 */
#include "content/xobject/xobject_image.h"

#include "content/operator_executor.h"
#include "content/xobject/image_data.h"
#include "content/xobject/xobject_stream.h"
#include "core/numbers.h"
#include "document/document.h"
#include "raster/graphics.h"

#include <bit>

namespace {

// Three components take 768 entries at 8 bits, but would take 196608 at 16.
constexpr uint32_t kMaxTableDepth = 8;

TPdfError ReadDimension(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver& resolver, int32_t& size)
{
    const CPdfObject* value = dictionary.Find(key);
    const TPdfError error = resolver.ResolveFully(value);
    PDF_TRY(OnlyFatal(error));
    return Succeeded(error) && Succeeded(value->GetValueEx(size)) && size >= 1 ? TPdfError::None
                                                                               : TPdfError::Unexpected;
}

std::string_view DeviceSpaceName(IPdfSampleReader::TColorSpace space)
{
    using enum IPdfSampleReader::TColorSpace;
    // Whatever is neither gray nor RGB counts as CMYK; AdoptReader has returned before this for
    // the image's own space.
    return space == DeviceGray ? "DeviceGray" : space == DeviceRGB ? "DeviceRGB" : "DeviceCMYK";
}

}  // namespace

CPdfXObjectImage::CPdfXObjectImage() = default;
CPdfXObjectImage::~CPdfXObjectImage() = default;

TPdfError CPdfXObjectImage::Create(CPdfOperatorExecutor& executor, const CPdfDictionary& dictionary,
                                   CPdfAutoReleasePtr<CPdfXObjectImage>& result)
{
    CPdfAutoReleasePtr<CPdfXObjectImage> image;
    PDF_TRY(PdfCreate(image));
    PDF_TRY(image->Load(executor, dictionary));
    // Handed over only after Load has succeeded, so a failure leaves the caller's pointer as it
    // was.
    result = std::move(image);
    return TPdfError::None;
}

TPdfError CPdfXObjectImage::ReadSize(CPdfDocument& document, const CPdfDictionary& dictionary, int32_t& width,
                                     int32_t& height)
{
    CPdfResolver resolver(document);
    PDF_TRY(ReadDimension(dictionary, "Width", resolver, width));
    return ReadDimension(dictionary, "Height", resolver, height);
}

TPdfError CPdfXObjectImage::Load(CPdfOperatorExecutor& executor, const CPdfDictionary& dictionary)
{
    CPdfResolver resolver(executor.Document());
    PDF_TRY(ReadSize(executor.Document(), dictionary, m_width, m_height));
    m_document = &executor.Document();
    // Kept with the image because a later draw from the cache tests its visibility without the
    // dictionary.
    m_optionalContent = PdfRetain(dictionary.Find("OC"));

    m_isImageMask = dictionary.GetValueOr("ImageMask", false);
    if (m_isImageMask) {
        // A stencil is 1 bit deep in one gray component, whatever depth or colour space its
        // dictionary names.
        m_bitsPerComponent = 1;
        PDF_TRY(CPdfColorSpace::Create(m_document, "DeviceGray", m_colorSpace));
    } else {
        // A negative depth becomes 0, which stands for none; unsigned, it would turn into a huge
        // one.
        m_bitsPerComponent = std::max(dictionary.GetValueOr("BitsPerComponent", 0, resolver), 0);
        if (const CPdfObject* entry = dictionary.Find("ColorSpace"))
            PDF_TRY(LoadColorSpace(executor, *entry));
    }
    // Without a colour space there are 0 components and nothing is painted, unless AdoptReader
    // later brings in the space of a reader.
    m_components = m_colorSpace ? uint32_t(m_colorSpace->Components()) : 0;
    PDF_TRY(SetSize(m_width, m_height));
    PDF_TRY(LoadDecodeRanges(dictionary));
    PDF_TRY(BuildLookupTable());
    return LoadMask(dictionary, resolver);
}

TPdfError CPdfXObjectImage::LoadColorSpace(CPdfOperatorExecutor& executor, const CPdfObject& entry)
{
    CPdfConstObjectPtr value = PdfRetain(&entry);
    PDF_TRY(OnlyFatal(executor.ResourceCache().Resolve(value)));
    CPdfName name;
    // The value is resolved to see whether it is a name, which needs the executor's resources. Any
    // other space is loaded from the entry itself.
    if (Succeeded(value->GetValueEx(name)))
        return executor.LoadColorSpace(name, m_colorSpace);
    return executor.ResourceCache().LoadColorSpace(entry, m_colorSpace);
}

/// Unexpected when the samples of an image of this size could not be counted.
TPdfError CPdfXObjectImage::SetSize(size_t width, size_t height)
{
    int64_t rowBits = 0;
    int64_t bits = 0;
    if (width > INT32_MAX || height > INT32_MAX ||
        !PdfCheckedMultiply(rowBits, width, m_components, m_bitsPerComponent) ||
        !PdfCheckedMultiply(bits, rowBits, height))
        return TPdfError::Unexpected;
    m_width = int32_t(width);
    m_height = int32_t(height);
    // Each row starts on a whole byte: 10 pixels of one 1-bit component take 2 bytes, not 10 bits.
    m_rowStride = (size_t(rowBits) + 7) / 8;
    return TPdfError::None;
}

// Needs the colour space and the component count. Without a Decode array a stencil ends with low
// 255 and high 0, so that sample 0 gives 255 and sample 1 gives 0.
TPdfError CPdfXObjectImage::LoadDecodeRanges(const CPdfDictionary& dictionary)
{
    const CPdfArray* decode = dictionary.GetValueOr<const CPdfArray*>("Decode", nullptr);
    if (decode && decode->Size() != 2 * size_t(m_components))
        return TPdfError::InvalidArgument;

    PDF_TRY(m_decodeRanges.SetSize(m_components));
    for (size_t i = 0; i < m_components; ++i) {
        auto& [low, high] = m_decodeRanges[i];
        // The colour space can be null only with 0 components, and then the loop does not run.
        const bool isDiscrete = m_colorSpace->IsDiscretComponent(i);
        if (decode) {
            double ends[2] = {};
            PDF_TRY(decode->GetValueEx(2 * i, ends[0]));
            PDF_TRY(decode->GetValueEx(2 * i + 1, ends[1]));
            // Continuous components go from 0..1 to 0..255 with rounding, so 0.5 becomes 128.
            // Discrete ones keep their numbers, as they are not intensities to be scaled.
            low = PdfSaturate(isDiscrete ? ends[0] : ends[0] * 255 + 0.5);
            high = PdfSaturate(isDiscrete ? ends[1] : ends[1] * 255 + 0.5);
        } else if (isDiscrete) {
            PdfIgnore(m_colorSpace->ComponentRangeI(i, m_bitsPerComponent, low, high));
        }
    }

    // A stencil paints where its sample decodes to 0.
    if (m_isImageMask)
        std::swap(m_decodeRanges[0].low, m_decodeRanges[0].high);
    return TPdfError::None;
}

TPdfError CPdfXObjectImage::BuildLookupTable()
{
    if (m_bitsPerComponent == 0 || m_bitsPerComponent > kMaxTableDepth)
        return TPdfError::None;
    PDF_TRY(m_lookupTable.SetSizeUninitialized(size_t(m_components) << m_bitsPerComponent));

    // At least 1, since a depth of 0 has returned above, so the division below is sound.
    const int64_t maxSample = (1 << m_bitsPerComponent) - 1;
    int32_t* entry = m_lookupTable.Data();
    // Writes one component after the other, as the index of LookupTable expects. With 2 bits and a
    // range of 0 to 255 the entries are 0, 85, 170 and 255; a range with low above high runs
    // downward. The 64-bit arithmetic holds the product even for the widest range.
    for (const auto [low, high] : m_decodeRanges) {
        for (int64_t sample = 0; sample <= maxSample; ++sample)
            *entry++ = int32_t(low + sample * (int64_t(high) - low) / maxSample);
    }
    return TPdfError::None;
}

TPdfError CPdfXObjectImage::LoadMask(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    int32_t maskInData = 0;
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("SMaskInData", maskInData, resolver)));
    // Only the value 1 turns this on.
    m_hasMaskInData = maskInData == 1;
    // A reference under SMask settles the matter: Mask is then not read, not even as a colour key.
    if (Succeeded(dictionary.GetValueEx("SMask", m_maskId)))
        return TPdfError::None;

    const CPdfArray* key = nullptr;
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("Mask", key, resolver)));
    // Not an array, so it may be a reference to a mask image. If it is not that either, the image
    // has no mask.
    if (!key)
        return OnlyFatal(dictionary.GetValueEx("Mask", m_maskId));
    // A colour key has a least and a greatest value for each component, so three components need
    // six numbers.
    if (key->Size() != 2 * size_t(m_components))
        return TPdfError::Unexpected;
    PDF_TRY(m_colorKey.SetSize(key->Size()));
    for (size_t i = 0; i < key->Size(); ++i)
        PDF_TRY(key->GetValueEx(i, m_colorKey[i]));
    return TPdfError::None;
}

TPdfError CPdfXObjectImage::SetData(IPdfImageData& data, const CPdfMatrix& ctm)
{
    // Data is taken once: a second decoder, or one that comes after appended bytes, is refused.
    if (m_data)
        return TPdfError::Unexpected;
    m_data = PdfRetain(&data);
    m_reader = PdfRetain(data.Reader());
    if (m_reader) {
        if (m_isImageMask)
            return TPdfError::NotImplemented;
        // The reader must know the layout of the samples before Decode runs. The test for one
        // component also keeps a null colour space from being asked.
        m_reader->SetImageColorSpace({m_components, m_components == 1 && m_colorSpace->IsDiscretComponent(0)});
    }

    PDF_TRY(data.Decode(ctm));
    if (m_reader)
        return AdoptReader();
    m_samples = {data.Data(), data.Size()};
    // With 64 rows held the mask is 63, and row 70 lies at 70 & 63 = 6. When all rows are held,
    // SIZE_MAX leaves the row number as it is.
    m_rowMask = data.HeldRows() > 0 ? data.HeldRows() - 1 : SIZE_MAX;
    // A decoder may deliver fewer pixels than the dictionary says, so size and stride are set anew
    // from what came.
    return data.Width() > 0 && data.Height() > 0 ? SetSize(data.Width(), data.Height()) : TPdfError::Unexpected;
}

TPdfError CPdfXObjectImage::AdoptReader()
{
    if (!m_colorKey.IsEmpty())
        PDF_TRY(m_reader->SetColorKey(m_colorKey));
    if (m_reader->ColorSpace() == IPdfSampleReader::TColorSpace::Image)
        return TPdfError::None;
    // The pixels are no longer in the dictionary's space, so space and count change together: one
    // indexed component delivered as RGB counts as three from here on.
    PDF_TRY(CPdfColorSpace::Create(m_document, DeviceSpaceName(m_reader->ColorSpace()), m_colorSpace));
    m_components = uint32_t(m_colorSpace->Components());
    return TPdfError::None;
}

TPdfError CPdfXObjectImage::AppendData(TPdfBytes data, bool)
{
    PDF_TRY(AllocatePlainData());
    m_plainData->Append(data);
    return TPdfError::None;
}

TPdfError CPdfXObjectImage::AllocatePlainData()
{
    // Without a depth there is no row size. Data without a plain buffer came from a decoder, and
    // bytes cannot be added to it.
    if (m_bitsPerComponent == 0 || (m_data && !m_plainData))
        return TPdfError::Unexpected;
    if (m_data)
        return TPdfError::None;
    const size_t size = m_rowStride * size_t(m_height);
    // Tested before anything is allocated, because a short dictionary can claim any size.
    if (size > kMaxSampleBytes)
        return TPdfError::Unsupported;
    CPdfAutoReleasePtr<CPdfImageData> plainData;
    PDF_TRY(PdfCreate(plainData, m_width, m_height));
    // A 0 asks for the whole image, also when the bands would hold at least as many rows as it
    // has.
    PDF_TRY(plainData->Allocate(size, m_rowStride, m_heldRows < size_t(m_height) ? m_heldRows : 0));
    m_samples = {plainData->Data(), plainData->Size()};
    m_rowMask = plainData->HeldRows() > 0 ? plainData->HeldRows() - 1 : SIZE_MAX;
    // Taken before the move empties the local pointer. It owns nothing: m_data keeps the buffer
    // alive.
    m_plainData = plainData;
    m_data = std::move(plainData);
    return TPdfError::None;
}

// Must precede the first data, as the buffer is sized from m_heldRows only once. 100 rows with 20
// above them hold 128, a power of two, so that masking a row number finds its place.
void CPdfXObjectImage::ReadInBands(int32_t bandRows, int32_t rowsAbove)
{
    // The rows of the band that is due are held, and those above it that it reads.
    m_heldRows = std::bit_ceil(size_t(bandRows) + size_t(std::max(rowsAbove, 0)));
    m_bandRows = bandRows;
    m_band = {0, std::min(bandRows, m_height)};
}

TPdfError CPdfXObjectImage::AppendBand(TPdfBytes& data, bool last, bool& isComplete)
{
    PDF_TRY(AllocatePlainData());
    // What the band still lacks, counted from the start of the image; the test keeps the
    // subtraction from wrapping below 0. If a band ends at byte 30000 and 29000 are written, then
    // of 5000 new bytes 1000 are taken and 4000 stay in `data` for the next band.
    const size_t due = m_plainData->Written() < size_t(m_band.end) * m_rowStride
                           ? size_t(m_band.end) * m_rowStride - m_plainData->Written()
                           : 0;
    const size_t taken = std::min(due, data.size());
    m_plainData->Append(data.first(taken));
    // An empty band means that the last one has been drawn, and whatever still comes is dropped.
    data = data.subspan(m_band.first < m_band.end ? taken : data.size());
    isComplete = m_band.first < m_band.end && (taken == due || (last && data.empty()));
    if (isComplete && taken < due)
        m_plainData->AppendZeros(due - taken);  // The rows that did not come are 0.
    return TPdfError::None;
}

bool CPdfXObjectImage::HasAllSamples() const
{
    return m_plainData && m_plainData->Written() >= m_rowStride * size_t(m_height);
}

bool CPdfXObjectImage::NextBand()
{
    // Leaves an empty band behind, by which AppendBand knows that nothing more is due.
    if (m_band.end >= m_height) {
        m_band.first = m_band.end;
        return false;
    }
    // The last band may be shorter: 250 rows in bands of 100 go as 0 to 100, 100 to 200 and 200 to
    // 250.
    m_band = {m_band.end, std::min(m_band.end + m_bandRows, m_height)};
    return true;
}

size_t CPdfXObjectImage::CachedDataLen() const
{
    // The tables count too, or a host of tiny images would escape the budget.
    return sizeof(*this) + m_lookupTable.Size() * sizeof(int32_t) + (m_data ? m_data->Size() : 0);
}

bool CPdfXObjectImage::NeedReload(const CPdfMatrix& ctm) const
{
    return m_data && m_data->NeedReload(ctm);
}

TPdfError CPdfXObjectImage::DoCached(CPdfOperatorExecutor& executor, CPdfGraphics& graphics, TPdfXObjectUse use) const
{
    if (!m_data || m_components == 0)
        return TPdfError::None;
    // An image that serves as a mask is drawn without a mask of its own.
    if (use == TPdfXObjectUse::Mask)
        return graphics.DrawImageSimple(*this);

    // Lives to the end of the function, so that the mask is still in force while the image is
    // painted.
    CPdfGraphics::CNestedFloor maskedState(graphics);
    PDF_TRY(BeginMask(executor, graphics, maskedState));
    return PaintUnderMask(graphics);
}

TPdfError CPdfXObjectImage::BeginMask(CPdfOperatorExecutor& executor, CPdfGraphics& graphics,
                                      CPdfGraphics::CNestedFloor& floor) const
{
    // A mask object goes before a mask in the data. The floor is entered only when there is a mask
    // to put in it.
    if (!m_maskId.IsNull()) {
        PDF_TRY(floor.Enter());
        return CPdfXObjectStream(executor, graphics, TPdfXObjectUse::Mask).Draw(m_maskId);
    }
    if (m_reader && m_hasMaskInData) {
        PDF_TRY(floor.Enter());
        return graphics.DrawImageSimple(*this);
    }
    return TPdfError::None;
}

TPdfError CPdfXObjectImage::PaintUnderMask(CPdfGraphics& graphics) const
{
    // Tested here too, since CPdfXObjectStream calls this without DoCached when it has drawn the
    // mask ahead of the samples.
    return m_data && m_components > 0 ? graphics.DrawImage(*this) : TPdfError::None;
}
