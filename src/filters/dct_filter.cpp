#include "filters/dct_filter.h"

#include "core/containers/memory.h"
#include "core/geometry.h"
#include "filters/jpeg_decoder.h"

namespace {

constexpr int kFullScale = CPdfJpegDecoder::kFullScale;
constexpr size_t kRowsPerRead = 32;

}  // namespace

CPdfIncrementalDCTFilter::CPdfIncrementalDCTFilter() = default;
CPdfIncrementalDCTFilter::~CPdfIncrementalDCTFilter() = default;

TPdfError CPdfIncrementalDCTFilter::Init()
{
    PDF_TRY(PdfCreate(m_decoder));
    return m_decoder->Init();
}

TPdfError CPdfIncrementalDCTFilter::Write(TPdfBytes data, bool /*final*/)
{
    return IsEndOfData() ? TPdfError::None : m_decoder->Append(data);
}

TPdfError CPdfIncrementalDCTFilter::Read(TPdfBytes& data)
{
    m_rows.Clear();
    PDF_TRY(m_decoder->ReadHeader());
    PDF_TRY(m_decoder->Start(kFullScale));
    PDF_TRY(m_decoder->AppendRows(kRowsPerRead, m_rows));
    PDF_TRY(m_decoder->Finish());
    data = m_rows;
    return TPdfError::None;
}

bool CPdfIncrementalDCTFilter::IsEndOfData() const
{
    return m_decoder->Stage() == CPdfJpegDecoder::TStage::Finished;
}

CPdfCDTFilter::CPdfCDTFilter() : m_scale(kFullScale) {}
CPdfCDTFilter::~CPdfCDTFilter() = default;

TPdfError CPdfCDTFilter::Init(uint64_t pixelBudget)
{
    m_pixelBudget = pixelBudget;
    PDF_TRY(PdfCreate(m_decoder));
    return m_decoder->Init();
}

TPdfError CPdfCDTFilter::Write(TPdfBytes data, bool final)
{
    m_expectsMoreData = !final;
    return m_decoder ? m_decoder->Append(data) : TPdfError::Unexpected;
}

TPdfError CPdfCDTFilter::Read(TPdfBytes& data)
{
    m_pixels = {};
    if (!m_expectsMoreData && m_decoder)
        PDF_TRY(DecodeFor(nullptr));
    data = m_pixels;
    return TPdfError::None;
}

int CPdfCDTFilter::ChooseScale(const CPdfMatrix& ctm) const
{
    const auto fitsBudget = [&](int scale) {
        return (m_imageHeight * scale / kFullScale) * (m_imageWidth * scale / kFullScale) < m_pixelBudget;
    };
    const auto covers = [](uint64_t samples, int scale, CPdfPoint deviceSide) {
        const uint64_t scaled = samples * scale;
        return double(scaled * scaled / (kFullScale * kFullScale)) >= deviceSide.LenSq();
    };
    int scale = 1;
    while (scale < kFullScale && fitsBudget(scale + 1) &&
           !(covers(m_imageWidth, scale, {ctm.a, ctm.b}) && covers(m_imageHeight, scale, {ctm.c, ctm.d})))
        ++scale;
    return scale;
}

TPdfError CPdfCDTFilter::DecodeFor(const CPdfMatrix* ctm)
{
    std::unique_ptr<CPdfJpegDecoder> decoder = std::move(m_decoder);
    if (!decoder)
        return TPdfError::Unexpected;
    decoder->CloseInput();
    PDF_TRY(decoder->ReadHeader());
    m_imageWidth = decoder->ImageWidth();
    m_imageHeight = decoder->ImageHeight();
    m_scale = ctm ? ChooseScale(*ctm) : kFullScale;

    PDF_TRY(decoder->Start(m_scale));
    m_outputWidth = decoder->OutputWidth();
    m_outputHeight = decoder->OutputHeight();
    if (!m_isReadDownward || !ctm) {
        m_isReadDownward = false;
        // What follows the last row cannot change the image, and is not read.
        return decoder->AppendRows(m_outputHeight, m_pixels);
    }
    // The pages of rows not yet decoded take no memory.
    PDF_TRY(m_pixels.SetSize(decoder->RowBytes() * m_outputHeight));
    m_rowDecoder = std::move(decoder);
    return TPdfError::None;
}

TPdfError CPdfCDTFilter::ReadRows(size_t first, size_t end)
{
    if (m_rowDecoder) {
        PDF_TRY(m_rowDecoder->ReadRows(end, m_pixels));
        if (m_rowDecoder->Stage() != CPdfJpegDecoder::TStage::Rows)
            m_rowDecoder = nullptr;
    }
    // Letting go of a little at a time would cost more calls than it saves.
    constexpr size_t kLeastRelease = 256 * 1024;
    const size_t unused = std::min(first, m_outputHeight) * (m_pixels.Size() / std::max<size_t>(m_outputHeight, 1));
    if (m_isReadDownward && unused >= m_releasedSize + kLeastRelease) {
        PdfReleasePages(m_pixels.Data(), unused);
        m_releasedSize = unused;
    }
    return TPdfError::None;
}
