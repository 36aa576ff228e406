#pragma once

#include "filters/filter.h"
#include "filters/predictor.h"

/// A decompressor followed by a predictor. Decompression keeps only one batch ahead of the reader, so that the bytes
/// stay in the processor's cache and a small input cannot claim a vast buffer.
class CPdfFlateFilterBase : public CPdfFilter {
public:
    /// Called once, before any other operation.
    virtual TPdfError Init(const CPdfDictionary* decodeParms) { return m_predictor.Init(decodeParms); }

    TPdfError Write(TPdfBytes data, bool final) final;
    TPdfError Read(TPdfBytes& data) final;
    bool IsEndOfData() const final { return m_finished; }
    bool CanDetectEndOfData() const final { return true; }
    bool IsDamaged() const final { return m_damaged; }
    size_t MinimumEncodedLength() const final { return kMinimumEncodedLength; }

protected:
    /// Takes bytes off `input` and appends what they stand for to `output`. It stops when it has nothing more to
    /// give, or once `output` has reached `limit` bytes.
    virtual TPdfError Decompress(TPdfBytes& input, CPdfByteVector& output, size_t limit) = 0;

    /// The code stream has ended, or is damaged beyond recovery.
    bool m_finished = false;
    /// Input was skipped to find the next point where decoding can resume.
    bool m_damaged = false;

private:
    static constexpr size_t kMinimumEncodedLength = 11;

    TPdfError DecompressBatch(TPdfBytes& input);

    CPdfPredictor m_predictor;

    CPdfByteVector m_decoded;
    size_t m_consumed = 0;

    /// Whether the last batch ended at its limit, and the input that it left.
    bool m_hasMore = false;
    CPdfByteVector m_input;
    size_t m_inputUsed = 0;
};
