#pragma once

// The signatures that a document knows, in signing order: the form adds the signature of each signature field that
// loads its value and removes it when the field is reset, and the permission handlers add the certifying
// signature. Validation takes its list from here, values and time stamps find the signatures around them, and the
// document restricts its permissions by what they allow. Guarded by the document's object lock; a signature handed
// out carries a reference of its own. Signatures go by the length that they sign; those that sign nothing come last,
// and signatures of one length in the order of their adding.

#include "core/objects/serializable.h"
#include "signatures/signature.h"

#include <utility>

class CPdfSignatureCache final : public CPdfSerializable {
public:
    explicit CPdfSignatureCache(IPdfSyncLock* lock) : CPdfSerializable(lock) {}
    ~CPdfSignatureCache() override;

    /// Nothing when the signature, or one of the same dictionary, is there. NoMemory.
    TPdfError Add(CPdfSignature& signature);
    /// Drops the signature.
    void Invalidate(const CPdfSignature& signature);
    void Clear();

    /// In signing order, in front of what the list holds. NoMemory.
    TPdfError GetSignatures(CPdfSignature::TList& signatures) const;
    size_t Count() const;

    /// NotSigned without signatures, Invalid when one is; otherwise the earliest that is not validated or not
    /// trusted decides, and Valid when all are.
    CPdfSignature::TStatus SignaturesStatus() const;

    /// The latest signature of the kind. NotFound.
    TPdfError Find(CPdfSignatureCapabilities::TSigType type, CPdfAutoReleasePtr<CPdfSignature>& signature) const;
    /// By its dictionary: InvalidArgument for object 0, NotFound.
    TPdfError FindById(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfSignature>& signature) const;
    /// By its field: NotFound, also for object 0.
    TPdfError FindByFormFieldId(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfSignature>& signature) const;
    /// By the hash of its value. NotFound.
    TPdfError FindByHash(const CPdfHash& hash, CPdfAutoReleasePtr<CPdfSignature>& signature) const;
    /// The first signature after `after` (from the first with null) whose time stamp verified. NotFound, also when
    /// `after` is not listed.
    TPdfError FindNextTimeStamped(const CPdfSignature* after, CPdfAutoReleasePtr<CPdfSignature>& signature) const;

    /// What the signatures together let others do.
    TPdfPermissionMask Permissions() const;
    bool IsFieldLocked(std::u16string_view fullName) const;

    // The document's part, which writes nothing.
    TPdfError Serialize(CPdfDocumentBase&, CPdfDictionary*) override { return TPdfError::None; }
    TPdfError Reload(CPdfDocumentBase&, const CPdfDictionary*, TDirection) override { return TPdfError::None; }
    void Detach() override { Clear(); }

private:
    template <typename Match>
    TPdfError FindLatest(Match match, CPdfAutoReleasePtr<CPdfSignature>& signature) const;

    /// The signed length (the largest for none) and the order of adding.
    using TKey = std::pair<uint64_t, uint64_t>;
    const TKey* KeyOf(const CPdfSignature& signature) const;

    CPdfMap<TKey, CPdfAutoReleasePtr<CPdfSignature>> m_signatures;
    uint64_t m_added = 0;
};
