#pragma once

#include "content/function/function.h"

/// Type 0: interpolates between the points of a grid of samples. Samples that the stream lacks are 0.
class CPdfSampledFunction final : public CPdfFunction {
    TPdfError Load(const CPdfDictionary& dictionary, CPdfByteVector data, CPdfFunctionLoader& loader) override;
    TPdfError Compute(const double* inputs, double* outputs) const override;
    TPdfError LoadGrid(const CPdfDictionary& dictionary, CPdfResolver& resolver);

    CPdfVector<int32_t> m_sizes;
    int32_t m_bitsPerSample = 0;
    CPdfVector<double> m_encode;
    CPdfVector<double> m_decode;
    CPdfByteVector m_samples;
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
