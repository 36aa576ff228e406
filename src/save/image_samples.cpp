/*
 * Reads packed sample rows into one byte per sample and shrinks images by area averaging. Init
 * works out once how input columns map to output columns. After that, each AddRow reduces one row
 * across, adds it to the running sums by its vertical weight, and packs and writes an output row
 * when its last input has arrived. Rows must therefore come in order, from the top.
 */
#include "save/image_samples.h"

#include <cmath>

TPdfError PdfReadSampleRow(CPdfFile& file, const TPdfSampleLayout& layout, CPdfByteVector& samples)
{
    size_t count = 0;
    // One byte per sample is at least as much as the packed row needs, so the file can be read
    // straight into the start of the buffer.
    PDF_TRY(samples.SetSizeUninitialized(layout.SamplesPerRow()));
    PDF_TRY(file.Read({samples.Data(), layout.BytesPerRow()}, count));
    if (count < layout.BytesPerRow())
        return TPdfError::Corrupted;
    PdfUnpackSampleRow(layout, samples);
    return TPdfError::None;
}

void PdfUnpackSampleRow(const TPdfSampleLayout& layout, CPdfByteVector& samples)
{
    // From the end, so that the row can be unpacked in place.
    const size_t bits = layout.bitsPerComponent;
    // With 4 bits, sample 3 comes from byte 1 shifted by 0, and sample 2 from byte 1 shifted by 4.
    // The source byte never lies after `i`, so going backwards overwrites no byte that is still
    // needed. Rows of 8 bits skip the loop.
    for (size_t i = bits < 8 ? samples.Size() : 0; i-- > 0;)
        samples[i] = samples[i * bits / 8] >> (8 - bits - i * bits % 8) & layout.MaxSample();
}

/// Works in integers, so that borders which coincide are found exactly.
CPdfImageDownsampler::TShare CPdfImageDownsampler::ShareOf(int64_t index, int64_t inputCount, int64_t outputCount)
{
    // For 3 inputs and 2 outputs, input 1 spans 2 to 4 and the border lies at 3: target 0 gets
    // weight 1 and target 1 gets weight 1. Inputs 0 and 2 give their whole weight of 2 to one
    // target, so each target receives 3.
    const int64_t start = index * outputCount, end = start + outputCount;
    const int64_t target = start / inputCount;
    const int64_t border = (target + 1) * inputCount;
    return {int32_t(target), uint32_t(std::min(end, border) - start), uint32_t(std::max<int64_t>(end - border, 0)),
            end >= border};
}

TPdfError CPdfImageDownsampler::Init(const TPdfSampleLayout& layout, int32_t width, int32_t height)
{
    // Enlarging is refused because ShareOf splits an input between two targets at most.
    if (width < 1 || width > layout.width || height < 1 || height > layout.height)
        return TPdfError::InvalidArgument;
    m_layout = layout;
    m_reduced = {width, height, layout.components, layout.bitsPerComponent};
    m_row = 0;
    m_straddles.Clear();
    PDF_TRY(m_runs.SetSize(size_t(width)));
    std::ranges::fill(m_runs, TColumnRun());
    for (int32_t column = 0; column < layout.width; ++column) {
        const TShare share = ShareOf(column, layout.width, width);
        if (share.nextWeight > 0) {
            // Columns with a single target are neighbours, so a first index and a count describe
            // them.
            PDF_TRY(m_straddles.Add({size_t(column), share}));
        } else if (TColumnRun& run = m_runs[size_t(share.target)]; run.count++ == 0) {
            run.first = size_t(column);
        }
    }
    // These sums need no clearing: ReduceRow assigns each one before it adds the straddling
    // columns.
    PDF_TRY(m_rowSums.SetSize(m_reduced.SamplesPerRow()));
    PDF_TRY(m_sums.SetSize(m_reduced.SamplesPerRow()));
    std::ranges::fill(m_sums, 0);
    return m_packed.SetSize(m_reduced.BytesPerRow());
}

TPdfError CPdfImageDownsampler::AddRow(TPdfBytes samples, CPdfFile& output)
{
    if (m_row >= m_layout.height || samples.size() < m_layout.SamplesPerRow())
        return TPdfError::InvalidArgument;
    const TShare share = ShareOf(m_row++, m_layout.height, m_reduced.height);
    ReduceRow(samples);
    AddReducedRow(share.weight);
    // The finished row must be packed between the two additions. PackRow resets the sums, so the
    // remaining weight then starts the next output row.
    if (share.completesTarget) {
        PackRow();
        PDF_TRY(output.Write(m_packed));
    }
    if (share.nextWeight > 0)
        AddReducedRow(share.nextWeight);
    return TPdfError::None;
}

/// Sums each output column's share of the row, in integers: a sum stays below 2^40, since the weights that reach
/// one column add up to the width of the input. A column that lies wholly in its output column has the whole width
/// of the output as its weight, so its run is summed first and weighed once.
void CPdfImageDownsampler::ReduceRow(TPdfBytes samples)
{
    const size_t components = size_t(m_layout.components);
    const uint64_t wholeWeight = uint64_t(m_reduced.width);
    for (size_t target = 0; target < m_runs.Size(); ++target) {
        const TColumnRun run = m_runs[target];
        for (size_t component = 0; component < components; ++component) {
            const uint8_t* sample = samples.data() + run.first * components + component;
            uint64_t sum = 0;
            for (size_t i = 0; i < run.count; ++i)
                sum += sample[i * components];
            m_rowSums[target * components + component] = sum * wholeWeight;
        }
    }
    for (const auto& [column, share] : m_straddles) {
        uint64_t* sum = &m_rowSums[size_t(share.target) * components];
        for (size_t component = 0; component < components; ++component) {
            const uint64_t sample = samples[column * components + component];
            sum[component] += sample * share.weight;
            // The next output column exists, because the last input column ends exactly on the
            // last border and never straddles.
            sum[component + components] += sample * share.nextWeight;
        }
    }
}

void CPdfImageDownsampler::AddReducedRow(uint32_t rowWeight)
{
    // A sum of up to 40 bits times a row weight could overflow 64 bits, hence the doubles.
    for (size_t i = 0; i < m_sums.Size(); ++i)
        m_sums[i] += double(m_rowSums[i]) * rowWeight;
}

/// Empties the sums.
void CPdfImageDownsampler::PackRow()
{
    // Column weights add up to the input width and row weights to the input height, so an area of
    // constant 200 yields 200 again.
    const double totalWeight = double(m_layout.width) * m_layout.height;
    std::ranges::fill(m_packed, 0);
    size_t bit = 0;
    for (double& sum : m_sums) {
        const long sample = std::min<long>(std::lround(std::exchange(sum, 0) / totalWeight), m_reduced.MaxSample());
        // The sample size divides 8, so no sample crosses a byte. The bits are ORed in, which is
        // why the row is zeroed first.
        m_packed[bit / 8] |= sample << (8 - m_reduced.bitsPerComponent - bit % 8);
        bit += m_reduced.bitsPerComponent;
    }
}
