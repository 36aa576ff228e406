#pragma once

#include "content/function/function.h"

/// Type 0: interpolates between the points of a grid of samples, linearly, or with Order 3 along a cubic spline where
/// there is one input. Samples that the stream lacks are 0.
class CPdfSampledFunction final : public CPdfFunction {
    TPdfError Load(const CPdfDictionary& dictionary, CPdfByteVector data, CPdfFunctionLoader& loader) override;
    TPdfError Compute(const double* inputs, double* outputs) const override;
    TPdfError LoadGrid(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError LoadSpline();

    /// Where the input falls along the axis, from 0 to the last sample.
    double Position(size_t axis, double input) const;
    double Sample(uint64_t point, size_t output) const;
    double Decoded(size_t output, double sample) const;
    void ComputeCubic(double input, double* outputs) const;

    CPdfVector<int32_t> m_sizes;
    int32_t m_bitsPerSample = 0;
    CPdfVector<double> m_encode;
    CPdfVector<double> m_decode;
    CPdfByteVector m_samples;
    CPdfVector<double> m_curvatures;  ///< Of the spline at each sample, for each output; none where it is linear.
};

/// Type 2: goes from C0 to C1 with a power of its input.
class CPdfExpInterpolFunction final : public CPdfFunction {
    TPdfError Load(const CPdfDictionary& dictionary, CPdfByteVector data, CPdfFunctionLoader& loader) override;
    TPdfError Compute(const double* inputs, double* outputs) const override;

    double m_exponent = 1;
    CPdfVector<double> m_start;
    CPdfVector<double> m_end;
};

/// Type 3: one function for each interval of its input. A bound belongs to the interval above it.
class CPdfStitchingFunction final : public CPdfFunction {
    TPdfError Load(const CPdfDictionary& dictionary, CPdfByteVector data, CPdfFunctionLoader& loader) override;
    TPdfError Compute(const double* inputs, double* outputs) const override;

    CPdfVector<CPdfFunctionPtr> m_pieces;
    CPdfVector<double> m_bounds;
    CPdfVector<double> m_encode;
};
