#pragma once

// Decoded image samples in files, so that no image is ever held whole.

#include "core/files/file.h"

/// Rows of interleaved samples of 1, 2, 4 or 8 bits, most significant first; each row starts on a byte boundary.
struct TPdfSampleLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
    int32_t bitsPerComponent = 0;

    size_t SamplesPerRow() const { return size_t(width) * components; }
    size_t BytesPerRow() const { return (SamplesPerRow() * bitsPerComponent + 7) / 8; }
    uint8_t MaxSample() const { return uint8_t((1 << bitsPerComponent) - 1); }
};

/// Reads the file's next row into `samples`, one byte for each, at their own scale. Corrupted for a short row.
TPdfError PdfReadSampleRow(CPdfFile& file, const TPdfSampleLayout& layout, CPdfByteVector& samples);

/// Spreads a packed row, which fills the start of `samples`, to one byte for each sample, in place.
void PdfUnpackSampleRow(const TPdfSampleLayout& layout, CPdfByteVector& samples);

/// Reduces an image to a new size as its rows arrive, in the same packing, so that only the smaller image is ever
/// stored: each sample becomes the mean of the area that it covers. Belongs to one thread.
class CPdfImageDownsampler {
public:
    /// InvalidArgument unless both sides lie between 1 and what they were.
    TPdfError Init(const TPdfSampleLayout& layout, int32_t width, int32_t height);

    /// Takes the next row, one byte for each sample, and writes each reduced row to `output` once it is complete.
    /// InvalidArgument for a row past the last.
    TPdfError AddRow(TPdfBytes samples, CPdfFile& output);

private:
    /// How one input row or column is shared between two neighbouring output rows or columns. The weights are
    /// parts of the input's length in units of which the output's length has as many as the input has rows or
    /// columns, so that they are whole, and each target gets as much weight as the input has rows or columns.
    struct TShare {
        int32_t target;
        uint32_t weight;
        uint32_t nextWeight;
        bool completesTarget;  ///< No later input reaches `target`.
    };

    /// The input columns that lie wholly in one output column.
    struct TColumnRun {
        size_t first = 0;
        size_t count = 0;
    };

    struct TStraddle {
        size_t column;
        TShare share;
    };

    static TShare ShareOf(int64_t index, int64_t inputCount, int64_t outputCount);
    void ReduceRow(TPdfBytes samples);
    void AddReducedRow(uint32_t rowWeight);
    void PackRow();

    TPdfSampleLayout m_layout;
    TPdfSampleLayout m_reduced;
    // The columns are shared out once, for every row.
    CPdfVector<TColumnRun> m_runs;      ///< By output column.
    CPdfVector<TStraddle> m_straddles;  ///< The input columns that two output columns share.
    CPdfVector<uint64_t> m_rowSums;     ///< The row being added, reduced across.
    CPdfVector<double> m_sums;
    CPdfByteVector m_packed;
    int32_t m_row = 0;
};

/// Encodes the image in `input`, of 1, 3 or 4 components, as a baseline JPEG. StorageIsFull as soon as the output
/// would reach `sizeLimit`, Unexpected for an image that the encoder refuses.
TPdfError PdfEncodeJpeg(CPdfFile& input, const TPdfSampleLayout& layout, int32_t quality, uint64_t sizeLimit,
                        const IPdfCancellationSignal* signal, CPdfFile& output);
