#pragma once

#include "core/streams/stream.h"
#include "signatures/modification_detector.h"
#include "signatures/signature_capabilities.h"

#include <array>
#include <tuple>
#include <utility>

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

/// The reader of objects that are read in that mode: signature dictionaries keep what was signed as stored. Without
/// a mode, a plain reader.
TPdfError PdfCreateModificationReader(CPdfDocumentBase& document, std::optional<CPdfModificationDetector::TMode> mode,
                                      std::unique_ptr<CPdfIndirectObject>& reader);

/// The objects that the comparisons of one validation read. Each object of the current document is read once for all
/// signatures. A signed revision borrows it where the file stores it at the same place for both, decrypted alike, so
/// that the two sides are one object and compare equal without being read twice. An object that a later update
/// replaced is read once for all revisions that store it at one place, decrypted alike, streams aside; what a
/// revision reads otherwise is its own. Whether a later signature's value verifies, which decides whether it signs its
/// field for every earlier signature, is likewise found once. One validation task uses it, on one thread, while the
/// current document lives.
class CPdfComparedObjects {
public:
    using TMode = CPdfModificationDetector::TMode;

    /// Beyond this many objects of the current document, and as many of revisions, further ones are read anew.
    static constexpr size_t kMaxObjects = 1 << 16;

    explicit CPdfComparedObjects(CPdfDocumentBase& current) : m_current(current) {}

    /// Reads the object of `document`, the current one or a revision on its file, as the mode reads it. `reader`
    /// points at the result, which `owned` holds when it is not shared.
    TPdfError Load(CPdfDocumentBase& document, CPdfObjectIdentifier id, std::optional<TMode> mode,
                   std::unique_ptr<CPdfIndirectObject>& owned, const CPdfIndirectObject*& reader);

    /// Whether the value in `contents`, of the kind that `subFilter` names, signs the sound `ranges` of the current
    /// document's `file` (see CPdfSignatureValue::IsIntact). A value is known by its ranges, which say where its
    /// Contents lie: it is verified the first time that it is asked for, unless the validation of its own signature
    /// kept what it found. The errors of the verification.
    TPdfError IsValueIntact(CPdfFile& file, std::span<const int64_t> ranges,
                            CPdfSignatureCapabilities::TSubFilter subFilter, TPdfBytes contents,
                            const IPdfCancellationSignal* signal, bool& intact);
    /// What a signature's validation found of its value, over its sound ranges. NoMemory.
    TPdfError KeepValueIntegrity(std::span<const int64_t> ranges, CPdfSignatureCapabilities::TSubFilter subFilter,
                                 bool intact);

private:
    using TValueKey = std::pair<std::array<int64_t, 4>, uint32_t>;
    static TValueKey ValueKey(std::span<const int64_t> ranges, CPdfSignatureCapabilities::TSubFilter subFilter);

    TPdfError LoadCurrent(CPdfObjectIdentifier id, std::optional<TMode> mode,
                          std::unique_ptr<CPdfIndirectObject>& owned, const CPdfIndirectObject*& reader);
    bool DecryptsAlike(CPdfDocumentBase& revision) const;
    bool IsStoredAlike(CPdfDocumentBase& revision, CPdfObjectIdentifier id) const;
    bool IsLengthAlike(CPdfDocumentBase& revision, const CPdfIndirectObject& reader) const;

    CPdfDocumentBase& m_current;
    CPdfMap<std::pair<CPdfObjectIdentifier, int32_t>, std::unique_ptr<CPdfIndirectObject>> m_objects;
    CPdfMap<std::tuple<CPdfObjectIdentifier, uint64_t, int32_t>, std::unique_ptr<CPdfIndirectObject>> m_revised;
    CPdfMap<TValueKey, bool> m_intact;
};
