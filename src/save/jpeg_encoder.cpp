/*
 * Compresses a file of packed samples to JPEG through libjpeg, row by row. The encoder object acts
 * as the library's destination: the library fills its buffer, and the callbacks pass full buffers
 * to the output file while they count down the size limit. Start, WriteRow and Finish must run in
 * that order, and each enters the library through Guarded, which turns its error jump into a
 * return value.
 */
#include "filters/jpeg_error.h"
#include "save/image_samples.h"

namespace {

constexpr size_t kOutputBufferSize = 65536;

/// Owns a compression object of the JPEG library, and is its destination.
class CJpegEncoder : private jpeg_destination_mgr {
public:
    CJpegEncoder(CPdfFile& output, uint64_t sizeLimit) : m_output(output), m_remaining(sizeLimit)
    {
        m_codec.err = PdfJpegInitErrorManager(m_errors);
        init_destination = [](j_compress_ptr codec) { Of(codec).ResetBuffer(); };
        // The library calls this when the buffer is full and expects all of it to be taken,
        // whatever free_in_buffer says.
        empty_output_buffer = [](j_compress_ptr codec) -> boolean {
            Of(codec).WriteBuffer(kOutputBufferSize);
            return TRUE;
        };
        term_destination = [](j_compress_ptr codec) {
            Of(codec).WriteBuffer(kOutputBufferSize - codec->dest->free_in_buffer);
        };
    }

    // A copy's codec would still point to the error manager and destination of the first object.
    CJpegEncoder(const CJpegEncoder&) = delete;
    CJpegEncoder& operator=(const CJpegEncoder&) = delete;
    // Also works when Start failed early, because `m_codec` begins zeroed and the library then
    // finds nothing to release.
    ~CJpegEncoder() { jpeg_destroy_compress(&m_codec); }

    TPdfError Start(const TPdfSampleLayout& layout, int32_t quality)
    {
        PDF_TRY(m_buffer.SetSizeUninitialized(kOutputBufferSize));
        return Guarded([&] {
            jpeg_create_compress(&m_codec);
            // Has to follow jpeg_create_compress, which clears the structure.
            m_codec.dest = this;
            m_codec.image_width = layout.width;
            m_codec.image_height = layout.height;
            m_codec.input_components = layout.components;
            m_codec.in_color_space = layout.components == 1   ? JCS_GRAYSCALE
                                     : layout.components == 3 ? JCS_RGB
                                                              : JCS_CMYK;
            // The defaults depend on the input colour space set above and include a quality, so
            // jpeg_set_quality comes after them.
            jpeg_set_defaults(&m_codec);
            jpeg_set_quality(&m_codec, quality, TRUE);
            jpeg_start_compress(&m_codec, FALSE);
        });
    }

    TPdfError WriteRow(uint8_t* samples)
    {
        return Guarded([&] { jpeg_write_scanlines(&m_codec, &samples, 1); });
    }

    TPdfError Finish()
    {
        return Guarded([&] { jpeg_finish_compress(&m_codec); });
    }

private:
    static CJpegEncoder& Of(j_compress_ptr codec) { return *static_cast<CJpegEncoder*>(codec->dest); }

    /// The calls must make no object with a destructor, because a failure jumps out of them.
    template <typename Calls>
    TPdfError Guarded(Calls calls)
    {
        // setjmp returns a second time, with a nonzero value, when the library reports an error.
        // The jump target is valid only while this function runs, so every call that can fail goes
        // through here.
        if (setjmp(m_errors.jump))
            return TPdfError::Unexpected;
        calls();
        // The callbacks only record a write error, so it is reported once the library call has
        // returned normally.
        return m_outputError;
    }

    void ResetBuffer()
    {
        next_output_byte = m_buffer.Data();
        free_in_buffer = kOutputBufferSize;
    }

    /// After a failure the bytes are dropped until the library call returns.
    void WriteBuffer(size_t count)
    {
        if (Succeeded(m_outputError)) {
            // The limit itself is already too much: with 1000 bytes remaining, 999 are written and
            // 1000 are refused.
            m_outputError = count < m_remaining ? m_output.Write({m_buffer.Data(), count}) : TPdfError::StorageIsFull;
            m_remaining -= count;
        }
        ResetBuffer();
    }

    jpeg_compress_struct m_codec{};
    TPdfJpegErrorManager m_errors;
    CPdfFile& m_output;
    uint64_t m_remaining;
    TPdfError m_outputError = TPdfError::None;
    CPdfByteVector m_buffer;
};

}  // namespace

TPdfError PdfEncodeJpeg(CPdfFile& input, const TPdfSampleLayout& layout, int32_t quality, uint64_t sizeLimit,
                        const IPdfCancellationSignal* signal, CPdfFile& output)
{
    CJpegEncoder encoder(output, sizeLimit);
    PDF_TRY(encoder.Start(layout, quality));
    PDF_TRY(input.Seek(0));

    // Stretches samples to the full 8-bit range: the factor is 255 for 1 bit, 85 for 2, 17 for 4
    // and 1 for 8, with no remainder.
    const uint8_t scale = UINT8_MAX / layout.MaxSample();
    CPdfByteVector samples;
    for (int32_t row = 0; row < layout.height; ++row) {
        PDF_TRY(PdfCheckCancelled(signal));
        PDF_TRY(PdfReadSampleRow(input, layout, samples));
        for (uint8_t& sample : samples)
            sample *= scale;
        PDF_TRY(encoder.WriteRow(samples.Data()));
    }
    // Finishing writes out what is left in the buffer, so the size limit can still be reached
    // here.
    return encoder.Finish();
}
