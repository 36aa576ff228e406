/*
 * Drives libjpeg over input that arrives in pieces, with a source manager that suspends the
 * library when the buffer runs dry. Init comes first, then Append alternates with the steps, which
 * move m_stage on only when the library has completed its part. That makes it possible to repeat a
 * step after more input. Library calls that can fail run inside Guarded, which turns the library's
 * fatal errors into return values.
 */
#include "filters/jpeg_decoder.h"

namespace {

// A few bytes can announce four billion pixels, or scan after scan over all of them. No real image comes near these.
constexpr size_t kMaxPixelBytes = size_t(1) << 31;
constexpr long kMaxCoefficientBytes = 1L << 30;
constexpr int kMaxScans = 500;

constexpr JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};

// The library calls this as it works through the data. The 501st scan ends in the error exit,
// which jumps back to Guarded.
void LimitScans(j_common_ptr codec)
{
    if (reinterpret_cast<j_decompress_ptr>(codec)->input_scan_number > kMaxScans)
        PdfJpegErrorExit(codec);
}

}  // namespace

template <typename Calls>
TPdfError CPdfJpegDecoder::Guarded(Calls calls)
{
    // Returns 0 at first, and 1 when PdfJpegErrorExit jumps back here. The jump skips the frames
    // in between without running destructors, and its target is good only while this function is
    // running.
    if (setjmp(m_errors.jump) != 0)
        return TPdfError::Unexpected;
    calls();
    return TPdfError::None;
}

TPdfError CPdfJpegDecoder::Init()
{
    // The error manager must be in place before the decompressor is created, as creation can
    // already fail. The creation clears most of the struct, so the other fields are set after it.
    m_codec.err = PdfJpegInitErrorManager(m_errors);
    if (Failed(Guarded([this] { jpeg_create_decompress(&m_codec); })))
        return TPdfError::NoMemory;

    m_source.init_source = m_source.term_source = [](j_decompress_ptr) {};
    m_source.fill_input_buffer = FillInput;
    m_source.skip_input_data = SkipInput;
    m_source.resync_to_restart = jpeg_resync_to_restart;
    m_progress.progress_monitor = LimitScans;
    m_codec.src = &m_source;
    m_codec.progress = &m_progress;
    m_codec.client_data = this;
    m_codec.mem->max_memory_to_use = kMaxCoefficientBytes;
    return TPdfError::None;
}

TPdfError CPdfJpegDecoder::Append(TPdfBytes data)
{
    const size_t skipped = std::min(m_bytesToSkip, data.size());
    m_bytesToSkip -= skipped;
    // The unread bytes are the tail of m_input: with 100 held and 30 unread, the first 70 go. This
    // holds only while the source points into m_input, so Append belongs before CloseInput.
    m_input.Remove(0, m_input.Size() - m_source.bytes_in_buffer);
    const TPdfError error = m_input.Append(data.subspan(skipped));
    // Set even after a failure, because removing and appending may both have moved the bytes.
    m_source.next_input_byte = m_input.Data();
    m_source.bytes_in_buffer = m_input.Size();
    return error;
}

boolean CPdfJpegDecoder::FillInput(j_decompress_ptr codec)
{
    // FALSE suspends the library, which later reads again from the bytes it has not consumed.
    if (!static_cast<CPdfJpegDecoder*>(codec->client_data)->m_isInputClosed)
        return FALSE;
    codec->src->next_input_byte = kEndOfImage;
    codec->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void CPdfJpegDecoder::SkipInput(j_decompress_ptr codec, long count)
{
    const size_t wanted = std::max(count, 0L);
    const size_t skipped = std::min(wanted, codec->src->bytes_in_buffer);
    codec->src->next_input_byte += skipped;
    codec->src->bytes_in_buffer -= skipped;
    // Of 1000 bytes to skip with 300 buffered, 700 remain, and Append drops them as they arrive.
    static_cast<CPdfJpegDecoder*>(codec->client_data)->m_bytesToSkip += wanted - skipped;
}

TPdfError CPdfJpegDecoder::ReadHeader()
{
    return Guarded([this] {
        if (m_stage != TStage::Header || jpeg_read_header(&m_codec, TRUE) == JPEG_SUSPENDED)
            return;
        // The library would let a JFIF marker, which implies YCbCr, win over this one.
        if (m_codec.saw_Adobe_marker && m_codec.Adobe_transform == 0 && m_codec.num_components == 3)
            m_codec.jpeg_color_space = JCS_RGB;
        m_stage = TStage::HeaderRead;
    });
}

TPdfError CPdfJpegDecoder::Start(int scale)
{
    if (m_stage != TStage::HeaderRead)
        return TPdfError::None;
    m_codec.scale_num = scale;
    m_codec.scale_denom = kFullScale;
    PDF_TRY(Guarded([this] {
        if (jpeg_start_decompress(&m_codec))
            m_stage = TStage::Rows;
    }));
    // The size at the scale is known only once the library has started. After this failure the
    // stage may already be Rows, so the caller has to heed the error.
    return RowBytes() * OutputHeight() <= kMaxPixelBytes ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfJpegDecoder::AppendRows(size_t maxRows, CPdfByteVector& rows)
{
    if (m_stage != TStage::Rows)
        return TPdfError::None;
    const size_t start = rows.Size();
    const size_t firstRow = m_codec.output_scanline;
    const size_t endRow = firstRow + std::min(maxRows, OutputHeight() - firstRow);
    PDF_TRY(rows.SetSizeUninitialized(start + (endRow - firstRow) * RowBytes()));
    const TPdfError error = DecodeRows(endRow, rows.Data() + start, firstRow, SIZE_MAX);
    // Room was made for the rows asked for, but input may run out or an error strike. Of 16 rows
    // with 10 decoded, the last 6 are cut off again.
    rows.Truncate(start + (m_codec.output_scanline - firstRow) * RowBytes());
    return error;
}

// With 16 held rows the mask is 15, and row 18 goes to place 2. A call that decodes more than
// `heldRows` rows overwrites some of its own.
TPdfError CPdfJpegDecoder::ReadRows(size_t endRow, std::span<uint8_t> image, size_t heldRows)
{
    if (m_stage != TStage::Rows || endRow <= m_codec.output_scanline)
        return TPdfError::None;
    if (image.size() < RowBytes() * (heldRows > 0 ? heldRows : OutputHeight()))
        return TPdfError::InvalidArgument;
    return DecodeRows(std::min<size_t>(endRow, OutputHeight()), image.data(), 0,
                      heldRows > 0 ? heldRows - 1 : SIZE_MAX);
}

/// Row y goes to row (y - firstRow) & rowMask of `target`.
TPdfError CPdfJpegDecoder::DecodeRows(size_t endRow, uint8_t* target, size_t firstRow, size_t rowMask)
{
    const TPdfError error = Guarded([&] {
        JSAMPROW targets[2 * DCTSIZE];
        JDIMENSION count = 0;
        do {
            // Both callers make sure that `endRow` is not behind the current row, or this would
            // wrap around. The library may deliver fewer rows than asked for, so the targets are
            // worked out anew each time. Getting none means that the input ran out.
            count = JDIMENSION(std::min(std::size(targets), endRow - m_codec.output_scanline));
            for (JDIMENSION i = 0; i < count; ++i)
                targets[i] = target + ((m_codec.output_scanline + i - firstRow) & rowMask) * RowBytes();
        } while (count > 0 && jpeg_read_scanlines(&m_codec, targets, count) > 0);
    });
    if (m_codec.output_scanline == OutputHeight())
        m_stage = TStage::RowsRead;
    return error;
}

TPdfError CPdfJpegDecoder::Finish()
{
    return Guarded([this] {
        // The library may still have to read up to the end marker here, so this step can run out
        // of input too.
        if (m_stage == TStage::RowsRead && jpeg_finish_decompress(&m_codec))
            m_stage = TStage::Finished;
    });
}
