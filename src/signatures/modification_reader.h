#pragma once

#include "core/streams/stream.h"
#include "signatures/modification_detector.h"

#include <array>

/// Reads an object for the comparison of revisions. Stream data is not decoded but digested as stored (after
/// decryption), so that a stream compares by its bytes without being expanded.
class CPdfDigestedObject final : public CPdfIndirectObjectWithData {
public:
    explicit CPdfDigestedObject(CPdfDocumentBase* document);
    ~CPdfDigestedObject() override;

    /// Empty until the whole data has been read.
    std::span<const uint8_t> Digest() const { return {m_digest.data(), m_digestLength}; }

private:
    bool ShouldDecodeData() const override { return false; }
    bool ShouldProvideImageDataIfAvailable() const override { return false; }
    TPdfError OnStreamData(TPdfBytes data, bool final) override;

    struct TContext;
    std::unique_ptr<TContext> m_context;
    std::array<uint8_t, 64> m_digest{};
    size_t m_digestLength = 0;
};

/// The reader of objects that are read in that mode: signature dictionaries keep what was signed as stored.
TPdfError PdfCreateModificationReader(CPdfDocumentBase& document, CPdfModificationDetector::TMode mode,
                                      std::unique_ptr<CPdfIndirectObject>& reader);
