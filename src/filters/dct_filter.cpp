/*
 * Turns JPEG bytes into rows of samples by taking a CPdfJpegDecoder through header, start and
 * rows. The incremental filter does this in every Read and keeps its decoder. The other filter
 * only gathers bytes in Write; a Decode, or the first Read after the final Write, uses its decoder
 * up, and later writes fail. When rows are read downward, that decoder lives on as m_rowDecoder,
 * and ReadRows fills m_pixels on demand.
 */
#include "filters/dct_filter.h"

#include "core/geometry.h"
#include "filters/jpeg_decoder.h"

#include <bit>
#include <cmath>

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
    // Bytes after the end of the image are dropped without an error.
    return IsEndOfData() ? TPdfError::None : m_decoder->Append(data);
}

TPdfError CPdfIncrementalDCTFilter::Read(TPdfBytes& data)
{
    m_rows.Clear();
    // Each Read repeats all the steps, so the decoder has to accept those already done.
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

// No scale exceeds this one, so NeedReload stays false until a decode has chosen a smaller one.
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
    // Before the final Write, or once the decoder is used up, the result is empty, not an error.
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
    // Takes the smallest scale that covers both device sides, unless the next would reach the
    // budget; 1 is never tested against it. 1600 x 800 samples drawn 500 x 300 give 400 x 200 at
    // scale 2, too few, and 600 x 300 at scale 3, enough.
    int scale = 1;
    while (scale < kFullScale && fitsBudget(scale + 1) &&
           !(covers(m_imageWidth, scale, {ctm.a, ctm.b}) && covers(m_imageHeight, scale, {ctm.c, ctm.d})))
        ++scale;
    return scale;
}

TPdfError CPdfCDTFilter::DecodeFor(const CPdfMatrix* ctm)
{
    // Taken out first, so a decode that fails cannot be repeated.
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
    // Drawn upright, a row of pixels reads the image rows under it and one more at each end; the rows are held in
    // turns, in memory that is used again and again.
    constexpr size_t kSpareRows = 8;
    const double height = std::abs(double(ctm->d));
    const size_t rowsPerPixel = height >= 1 ? size_t(std::min(double(m_outputHeight) / height, 1e9)) : m_outputHeight;
    // 1000 rows drawn 100 high make 10 per pixel, 18 with the spare ones, so 32 are held. If that
    // is no fewer than the image has, m_heldRows is 0 and m_pixels has room for all rows.
    const size_t heldRows = std::bit_ceil(rowsPerPixel + kSpareRows);
    m_heldRows = heldRows < m_outputHeight ? heldRows : 0;
    PDF_TRY(m_pixels.SetSize(decoder->RowBytes() * (m_heldRows > 0 ? m_heldRows : m_outputHeight)));
    m_rowDecoder = std::move(decoder);
    return TPdfError::None;
}

TPdfError CPdfCDTFilter::ReadRows(size_t, size_t end)
{
    if (!m_rowDecoder)
        return TPdfError::None;
    PDF_TRY(m_rowDecoder->ReadRows(end, m_pixels, m_heldRows));
    // Later calls then succeed without decoding.
    if (m_rowDecoder->Stage() != CPdfJpegDecoder::TStage::Rows)
        m_rowDecoder = nullptr;
    return TPdfError::None;
}
