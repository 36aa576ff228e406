/*
 * Loads and evaluates three kinds of function: sample tables, powers between two endpoints, and
 * pieces stitched along one input. Each Load checks the counts that the matching Compute later
 * indexes by. A sampled function mixes raw samples first and decodes the result afterwards, using
 * either linear weights or spline curvatures worked out at load time. A stitching function picks
 * one piece, rescales the input and hands it to that piece's Evaluate.
 */
#include "content/function/function_types.h"

#include "content/function/function_loader.h"
#include "content/packed_bits.h"
#include "core/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

TPdfError UnexpectedUnless(bool holds)
{
    return holds ? TPdfError::None : TPdfError::Unexpected;
}

/// Replaces the numbers by as many from the entry, when that is an array.
TPdfError Override(const CPdfDictionary& dictionary, std::string_view key, std::span<double> numbers,
                   CPdfResolver& resolver)
{
    const auto* array = dictionary.GetValueOr<const CPdfArray*>(key, nullptr, resolver);
    return array ? array->GetNumbers(numbers, resolver) : TPdfError::None;
}

TPdfError LoadEndpoint(const CPdfDictionary& dictionary, std::string_view key, double fallback,
                       CPdfVector<double>& values, CPdfResolver& resolver)
{
    return dictionary.Find(key) ? dictionary.GetAllNumbers(key, values, resolver) : values.Add(fallback);
}

}  // namespace

TPdfError CPdfSampledFunction::Load(const CPdfDictionary& dictionary, CPdfByteVector data, CPdfFunctionLoader& loader)
{
    PDF_TRY(UnexpectedUnless(m_outputCount > 0));
    PDF_TRY(LoadGrid(dictionary, loader.Resolver()));
    PDF_TRY(Override(dictionary, "Encode", m_encode, loader.Resolver()));
    // Range is the default Decode, two numbers for each output, and is copied so that Override can
    // replace it in place. Encode got its defaults from LoadGrid in the same way, so the grid has
    // to be loaded before it.
    PDF_TRY(m_decode.Set({m_range.Data(), 2 * m_outputCount}));
    PDF_TRY(Override(dictionary, "Decode", m_decode, loader.Resolver()));
    // LoadSpline reads through Sample, so the samples must be in place before it runs.
    m_samples = std::move(data);
    // The order is 1 for linear interpolation or 3 for a cubic spline, which is defined for one input only.
    return dictionary.GetValueOr("Order", 1, loader.Resolver()) == 3 && m_sizes.Size() == 1 ? LoadSpline()
                                                                                            : TPdfError::None;
}

TPdfError CPdfSampledFunction::LoadSpline()
{
    // The natural spline through samples one unit apart: its curvature c at each sample but the ends, where it is 0,
    // follows from c[i - 1] + 4 c[i] + c[i + 1] = 6 (y[i - 1] - 2 y[i] + y[i + 1]), solved by elimination forwards and
    // substitution backwards. Two samples make a straight line. A table too large to keep the curvatures of beside
    // its samples is interpolated linearly.
    constexpr size_t kMaxValues = size_t(1) << 20;
    const auto count = size_t(m_sizes[0]);
    if (count < 3 || count * m_outputCount > kMaxValues)
        return TPdfError::None;
    CPdfVector<double> factors;
    PDF_TRY(factors.SetSize(count));
    PDF_TRY(m_curvatures.SetSize(count * m_outputCount));
    m_keptLen = m_curvatures.Size() * sizeof(double);
    for (size_t j = 0; j < m_outputCount; ++j) {
        const auto curvature = [&](size_t i) -> double& { return m_curvatures[i * m_outputCount + j]; };
        curvature(0) = curvature(count - 1) = 0;
        for (size_t i = 1; i + 1 < count; ++i) {
            const double bend = 6 * (Sample(i - 1, j) - 2 * Sample(i, j) + Sample(i + 1, j));
            // The pivots run 4, 3.75, 3.73 and so on and stay above 3, so no division is by zero.
            // For samples 0, 1, 0 the bend is 6 * (0 - 2 + 0) = -12 and the middle curvature -12 /
            // 4 = -3.
            const double pivot = 4 - (i > 1 ? factors[i - 1] : 0);
            factors[i] = 1 / pivot;
            curvature(i) = (bend - curvature(i - 1)) / pivot;
        }
        for (size_t i = count - 2; i > 1; --i)
            curvature(i - 1) -= factors[i - 1] * curvature(i);
    }
    return TPdfError::None;
}

TPdfError CPdfSampledFunction::LoadGrid(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    const CPdfArray* sizes = nullptr;
    PDF_TRY(dictionary.GetValueEx("Size", sizes, resolver));
    PDF_TRY(dictionary.GetValueEx("BitsPerSample", m_bitsPerSample, resolver));
    // Fewer sizes than inputs are accepted; Compute then ignores the inputs that have no axis.
    PDF_TRY(UnexpectedUnless(sizes->Size() <= InputCount() && PdfIsBitWidth(m_bitsPerSample)));

    // Grows into the size of the whole table in bits. Checking that it fits an int64_t also keeps
    // the strides in Compute and the bit offsets in Sample from overflowing.
    auto bitCount = int64_t(m_outputCount * m_bitsPerSample);
    for (size_t i = 0; i < sizes->Size(); ++i) {
        int32_t size = 0;
        PDF_TRY(sizes->GetValueEx(i, size, resolver));
        PDF_TRY(UnexpectedUnless(size > 0 && PdfCheckedMultiply(bitCount, bitCount, size)));
        PDF_TRY(m_sizes.Add(size));
        PDF_TRY(m_encode.Append(std::array{0.0, size - 1.0}));
    }
    return TPdfError::None;
}

double CPdfSampledFunction::Position(size_t axis, double input) const
{
    const double *domain = &m_domain[2 * axis], *encode = &m_encode[2 * axis];
    const double width = domain[1] - domain[0];
    // A domain without width gives the start of Encode instead of a division by zero. With domain
    // 0 to 1, five samples and the default Encode of 0 to 4, input 0.3 lands at 1.2.
    const double encoded = (width == 0 ? 0 : (input - domain[0]) * (encode[1] - encode[0]) / width) + encode[0];
    // std::clamp would let a NaN through, and converting that to an index is undefined.
    return std::isnan(encoded) ? 0 : std::clamp(encoded, 0.0, m_sizes[axis] - 1.0);
}

double CPdfSampledFunction::Sample(uint64_t point, size_t output) const
{
    // The outputs of a point lie side by side: with 3 outputs of 8 bits, output 1 of point 2
    // starts at bit (2 * 3 + 1) * 8 = 56.
    return double(PdfReadBits(m_samples, (point * m_outputCount + output) * m_bitsPerSample, m_bitsPerSample));
}

double CPdfSampledFunction::Decoded(size_t output, double sample) const
{
    const double maximum = double((uint64_t(1) << m_bitsPerSample) - 1);
    const double* decode = &m_decode[2 * output];
    return decode[0] + sample * (decode[1] - decode[0]) / maximum;
}

TPdfError CPdfSampledFunction::Compute(const double* inputs, double* outputs) const
{
    if (!m_curvatures.IsEmpty()) {
        ComputeCubic(inputs[0], outputs);
        return TPdfError::None;
    }
    // The point falls between two samples along each axis. The corners of that cell are mixed by their nearness, over
    // at most kMaxMixedAxes axes; along any further axis the nearer sample is taken.
    constexpr size_t kMaxMixedAxes = 8;
    std::array<uint64_t, kMaxMixedAxes> steps;
    std::array<double, kMaxMixedAxes> shares;
    size_t mixed = 0;
    uint64_t base = 0, stride = 1;
    for (size_t i = 0; i < m_sizes.Size(); ++i) {
        const double position = Position(i, inputs[i]);
        const double lower = std::floor(position), share = position - lower;
        // A position right on a sample needs no neighbour. This also keeps the last sample of an
        // axis, where the share is 0, from reaching for one beyond it.
        if (share == 0 || mixed == kMaxMixedAxes) {
            base += uint64_t(share < 0.5 ? lower : lower + 1) * stride;
        } else {
            base += uint64_t(lower) * stride;
            steps[mixed] = stride;
            shares[mixed++] = share;
        }
        stride *= m_sizes[i];
    }

    for (size_t j = 0; j < m_outputCount; ++j) {
        double sum = 0;
        // Each bit of the corner picks the lower or upper sample on one mixed axis. With shares
        // 0.25 and 0.5, corner 1 is upper on the first and lower on the second, and weighs 0.25 *
        // 0.5 = 0.125.
        for (uint32_t corner = 0; corner < 1u << mixed; ++corner) {
            uint64_t point = base;
            double weight = 1;
            for (size_t axis = 0; axis < mixed; ++axis) {
                const bool upper = corner >> axis & 1;
                point += upper ? steps[axis] : 0;
                weight *= upper ? shares[axis] : 1 - shares[axis];
            }
            sum += weight * Sample(point, j);
        }
        outputs[j] = Decoded(j, sum);
    }
    return TPdfError::None;
}

void CPdfSampledFunction::ComputeCubic(double input, double* outputs) const
{
    const double position = Position(0, input);
    // The last sample counts as the end of the cell before it, so first + 1 stays in the table: of
    // five samples, position 4 gives first 3 and share 1.
    const auto first = size_t(std::min(std::floor(position), m_sizes[0] - 2.0));
    const double share = position - double(first), rest = 1 - share;
    for (size_t j = 0; j < m_outputCount; ++j) {
        const double lowerBend = m_curvatures[first * m_outputCount + j];
        const double upperBend = m_curvatures[(first + 1) * m_outputCount + j];
        // Both cubic terms vanish at shares 0 and 1, so the curve passes through the samples.
        // Halfway between the first two of 0, 1, 0 it gives 0.5 + (0.125 - 0.5) * -3 / 6 = 0.6875.
        const double sample =
            rest * Sample(first, j) + share * Sample(first + 1, j) +
            ((rest * rest * rest - rest) * lowerBend + (share * share * share - share) * upperBend) / 6;
        outputs[j] = Decoded(j, sample);
    }
}

TPdfError CPdfExpInterpolFunction::Load(const CPdfDictionary& dictionary, CPdfByteVector data,
                                        CPdfFunctionLoader& loader)
{
    PDF_TRY(dictionary.GetValueEx("N", m_exponent));
    PDF_TRY(LoadEndpoint(dictionary, "C0", 0, m_start, loader.Resolver()));
    PDF_TRY(LoadEndpoint(dictionary, "C1", 1, m_end, loader.Resolver()));
    m_outputCount = m_start.Size();
    // C0 sets the number of outputs and C1 must match it, so three numbers in C0 without a C1 are
    // refused.
    return UnexpectedUnless(InputCount() > 0 && m_end.Size() == m_outputCount && data.IsEmpty());
}

TPdfError CPdfExpInterpolFunction::Compute(const double* inputs, double* outputs) const
{
    const double share = m_exponent == 1 ? inputs[0] : std::pow(inputs[0], m_exponent);
    for (size_t j = 0; j < m_outputCount; ++j)
        outputs[j] = m_start[j] + share * (m_end[j] - m_start[j]);
    return TPdfError::None;
}

TPdfError CPdfStitchingFunction::Load(const CPdfDictionary& dictionary, CPdfByteVector data, CPdfFunctionLoader& loader)
{
    const CPdfArray* pieces = nullptr;
    PDF_TRY(UnexpectedUnless(InputCount() == 1 && data.IsEmpty()));
    PDF_TRY(dictionary.GetValueEx("Functions", pieces, loader.Resolver()));
    PDF_TRY(UnexpectedUnless(pieces->Size() > 0));
    for (const CPdfObject* piece : *pieces) {
        PDF_TRY(UnexpectedUnless(piece && (piece->IsReference() || piece->Dictionary())));
        PDF_TRY(m_pieces.Add(nullptr));
        PDF_TRY(loader.LoadPiece(*piece, *this, m_pieces.Last()));
    }
    m_outputCount = m_pieces[0]->OutputCount();
    PDF_TRY(dictionary.GetAllNumbers("Bounds", m_bounds, loader.Resolver()));
    PDF_TRY(dictionary.GetAllNumbers("Encode", m_encode, loader.Resolver()));
    // Compute relies on this: its index goes up to the number of bounds, which must be the last
    // piece, and it reads two Encode numbers for the chosen piece.
    return UnexpectedUnless(m_bounds.Size() == m_pieces.Size() - 1 && m_encode.Size() == 2 * m_pieces.Size());
}

TPdfError CPdfStitchingFunction::Compute(const double* inputs, double* outputs) const
{
    size_t i = 0;
    while (i < m_bounds.Size() && inputs[0] >= m_bounds[i])
        ++i;
    if (m_pieces[i]->InputCount() == 0)
        return TPdfError::InvalidArgument;

    const double low = i > 0 ? m_bounds[i - 1] : m_domain[0], high = i < m_bounds.Size() ? m_bounds[i] : m_domain[1];
    // The share is 0 where the interval has no width, as when the last bound equals the end of the
    // domain. With domain 0 to 1, a bound at 0.5 and Encode 1 to 0 for the second piece, input 0.6
    // has share 0.2 and is passed on as 0.8.
    const double share = high == low ? 0 : std::clamp((inputs[0] - low) / (high - low), 0.0, 1.0);
    const double encoded = m_encode[2 * i] + share * (m_encode[2 * i + 1] - m_encode[2 * i]);
    std::fill_n(outputs, m_outputCount, 0);
    return m_pieces[i]->Evaluate({&encoded, 1}, {outputs, m_outputCount});
}
