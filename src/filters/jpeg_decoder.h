#pragma once

#include "core/containers/vector.h"
#include "filters/jpeg_error.h"

/// libjpeg's decompressor over bytes that arrive in pieces. A step that runs out of bytes succeeds without getting any
/// further, and is repeated after the next Append. A fatal error of the library is Unexpected.
class CPdfJpegDecoder {
public:
    /// A scale is a number of eighths.
    static constexpr int kFullScale = 8;

    enum class TStage { Header, HeaderRead, Rows, RowsRead, Finished };

    CPdfJpegDecoder() = default;
    CPdfJpegDecoder(const CPdfJpegDecoder&) = delete;
    CPdfJpegDecoder& operator=(const CPdfJpegDecoder&) = delete;
    ~CPdfJpegDecoder() { jpeg_destroy_decompress(&m_codec); }

    TPdfError Init();
    TPdfError Append(TPdfBytes data);

    /// From now on no step waits: the image ends where the bytes do, and what is missing of it is grey.
    void CloseInput() { m_isInputClosed = true; }

    TStage Stage() const { return m_stage; }

    /// The steps, in order. Each does nothing unless the stage is the one that it starts from.
    TPdfError ReadHeader();
    TPdfError Start(int scale);
    TPdfError AppendRows(size_t maxRows, CPdfByteVector& rows);

    /// In place of AppendRows: decodes the rows before `endRow` into their places in `image`, which has room for all,
    /// or for `heldRows` of them (a power of two), where row y takes the place of row y % heldRows.
    TPdfError ReadRows(size_t endRow, std::span<uint8_t> image, size_t heldRows = 0);
    TPdfError Finish();

    /// The size that the header gives, and, after Start, the size at the scale.
    uint32_t ImageWidth() const { return m_codec.image_width; }
    uint32_t ImageHeight() const { return m_codec.image_height; }
    uint32_t OutputWidth() const { return m_codec.output_width; }
    uint32_t OutputHeight() const { return m_codec.output_height; }
    size_t RowBytes() const { return size_t(m_codec.output_width) * m_codec.output_components; }

private:
    /// Runs library calls. They must not make objects with destructors.
    template <typename Calls>
    TPdfError Guarded(Calls calls);

    /// Decodes from the current row to `endRow`, the first of them at `target`.
    TPdfError DecodeRows(size_t endRow, uint8_t* target, size_t firstRow, size_t rowMask);

    static boolean FillInput(j_decompress_ptr codec);
    static void SkipInput(j_decompress_ptr codec, long count);

    jpeg_decompress_struct m_codec{};
    TPdfJpegErrorManager m_errors{};
    jpeg_source_mgr m_source{};
    jpeg_progress_mgr m_progress{};
    TStage m_stage = TStage::Header;

    CPdfByteVector m_input;
    size_t m_bytesToSkip = 0;
    bool m_isInputClosed = false;
};
