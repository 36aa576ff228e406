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

/// Reduces the image in `input` to a new size, in the same packing: each sample becomes the mean of the area that it
/// covers. InvalidArgument unless both sides lie between 1 and what they were.
TPdfError PdfDownsampleImage(CPdfFile& input, const TPdfSampleLayout& layout, int32_t width, int32_t height,
                             const IPdfCancellationSignal* signal, CPdfFile& output);

/// Encodes the image in `input`, of 1, 3 or 4 components, as a baseline JPEG. StorageIsFull as soon as the output
/// would reach `sizeLimit`, Unexpected for an image that the encoder refuses.
TPdfError PdfEncodeJpeg(CPdfFile& input, const TPdfSampleLayout& layout, int32_t quality, uint64_t sizeLimit,
                        const IPdfCancellationSignal* signal, CPdfFile& output);
