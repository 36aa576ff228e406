#pragma once

#include "core/objects/object.h"

class CPdfFunction;
class CPdfFunctionLoader;

using CPdfFunctionPtr = CPdfAutoReleasePtr<const CPdfFunction>;

/// A PDF function: sampled, exponential, stitching, or a calculator program. It never changes once it is loaded, so any
/// number of threads may evaluate it; evaluating allocates nothing.
class CPdfFunction : public CPdfRefObjectBase {
public:
    /// No function has more inputs, or more outputs.
    static constexpr size_t kMaxValues = 100;

    /// From a dictionary, or a reference to a dictionary or a stream. NotFound for a missing entry, InvalidArgument for
    /// one of the wrong kind, and Unexpected for wrong counts, an unknown type or a function that contains itself.
    static TPdfError Create(CPdfDocumentBase& document, const CPdfObject& object, CPdfFunctionPtr& result);

    size_t InputCount() const { return m_domain.Size() / 2; }
    size_t OutputCount() const { return m_outputCount; }

    /// Inputs are clamped to the Domain, and missing ones are 0. Writes the outputs that there is room for, clamped to
    /// the Range. Only a calculator program, or a stitched piece without inputs, can fail.
    TPdfError Evaluate(std::span<const double> inputs, std::span<double> outputs) const;

    /// The bytes that keeping the function costs, roughly.
    size_t CachedDataLen() const { return m_cachedDataLen; }

protected:
    /// Reads the entries and the stream data of this type, and sets the output count where the Range does not.
    virtual TPdfError Load(const CPdfDictionary& dictionary, CPdfByteVector data, CPdfFunctionLoader& loader) = 0;

    /// Gets all inputs, clamped, and writes all outputs.
    virtual TPdfError Compute(const double* inputs, double* outputs) const = 0;

    /// Unlike std::clamp, defined for a pair that is out of order.
    static double Clamp(double value, const double* pair) { return std::min(std::max(value, pair[0]), pair[1]); }

    CPdfVector<double> m_domain;
    CPdfVector<double> m_range;
    size_t m_outputCount = 0;
    size_t m_keptLen = 0;  ///< The bytes that Load keeps beside the stream data.

private:
    friend class CPdfFunctionLoader;

    size_t m_cachedDataLen = 0;
    int m_height = 0;  ///< The levels of stitching below this function.
};
