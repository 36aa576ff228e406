#include "save/image_samples.h"

#include <cmath>

namespace {

/// How one input row or column is shared between two neighbouring output rows or columns.
struct TShare {
    int32_t target;
    double weight;
    double nextWeight;

    /// Whether no later input reaches `target`.
    bool completesTarget;
};

/// Works in integers, so that borders which coincide are found exactly.
TShare ShareOf(int64_t index, int64_t inputCount, int64_t outputCount)
{
    const int64_t start = index * outputCount, end = start + outputCount;
    const int64_t target = start / inputCount;
    const int64_t border = (target + 1) * inputCount;
    return {int32_t(target), double(std::min(end, border) - start), double(std::max<int64_t>(end - border, 0)),
            end >= border};
}

void AddRow(TPdfBytes samples, double rowWeight, const TPdfSampleLayout& from, int32_t width, std::span<double> sums)
{
    const uint8_t* sample = samples.data();
    for (int32_t column = 0; column < from.width; ++column) {
        const TShare share = ShareOf(column, from.width, width);
        double* sum = &sums[size_t(share.target) * from.components];
        for (int32_t component = 0; component < from.components; ++component) {
            const double value = *sample++ * rowWeight;
            sum[component] += value * share.weight;
            if (share.nextWeight > 0)
                sum[component + from.components] += value * share.nextWeight;
        }
    }
}

/// Empties the sums.
void PackRow(std::span<double> sums, double totalWeight, const TPdfSampleLayout& layout, std::span<uint8_t> row)
{
    std::ranges::fill(row, 0);
    size_t bit = 0;
    for (double& sum : sums) {
        const long sample = std::min<long>(std::lround(std::exchange(sum, 0) / totalWeight), layout.MaxSample());
        row[bit / 8] |= sample << (8 - layout.bitsPerComponent - bit % 8);
        bit += layout.bitsPerComponent;
    }
}

}  // namespace

TPdfError PdfReadSampleRow(CPdfFile& file, const TPdfSampleLayout& layout, CPdfByteVector& samples)
{
    size_t count = 0;
    PDF_TRY(samples.SetSizeUninitialized(layout.SamplesPerRow()));
    PDF_TRY(file.Read({samples.Data(), layout.BytesPerRow()}, count));
    if (count < layout.BytesPerRow())
        return TPdfError::Corrupted;

    // From the end, so that the row can be unpacked in place.
    const size_t bits = layout.bitsPerComponent;
    for (size_t i = bits < 8 ? samples.Size() : 0; i-- > 0;)
        samples[i] = samples[i * bits / 8] >> (8 - bits - i * bits % 8) & layout.MaxSample();
    return TPdfError::None;
}

TPdfError PdfDownsampleImage(CPdfFile& input, const TPdfSampleLayout& layout, int32_t width, int32_t height,
                             const IPdfCancellationSignal* signal, CPdfFile& output)
{
    if (width < 1 || width > layout.width || height < 1 || height > layout.height)
        return TPdfError::InvalidArgument;
    const TPdfSampleLayout reduced{width, height, layout.components, layout.bitsPerComponent};
    CPdfVector<double> sums;
    CPdfByteVector samples;
    CPdfByteVector packed;
    PDF_TRY(sums.SetSize(reduced.SamplesPerRow()));
    PDF_TRY(packed.SetSize(reduced.BytesPerRow()));

    PDF_TRY(input.Seek(0));
    for (int32_t row = 0; row < layout.height; ++row) {
        PDF_TRY(PdfCheckCancelled(signal));
        PDF_TRY(PdfReadSampleRow(input, layout, samples));
        const TShare share = ShareOf(row, layout.height, height);
        AddRow(samples, share.weight, layout, width, sums);
        if (share.completesTarget) {
            PackRow(sums, double(layout.width) * layout.height, reduced, packed);
            PDF_TRY(output.Write(packed));
        }
        if (share.nextWeight > 0)
            AddRow(samples, share.nextWeight, layout, width, sums);
    }
    return TPdfError::None;
}
