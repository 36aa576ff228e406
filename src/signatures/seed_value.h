#pragma once

// A signature field may constrain how it is signed with a seed value dictionary ("SV"), and name the fields that
// signing it locks with a lock dictionary ("Lock"). Both are read into one record when the field loads; the field
// applies the record to the signing information and checks the signing information against it.

#include "core/containers/vector.h"
#include "core/strings/string_buffer.h"
#include "signatures/signature_capabilities.h"
#include "signatures/signature_references.h"

#include <memory>
#include <span>

class CPdfDictionary;
class CPdfDocumentBase;

/// The certificate constraints of a seed ("Cert"). Only that there are some is known: their entries are not read.
class CPdfCertificateSeed {
public:
    explicit CPdfCertificateSeed(CPdfDocumentBase* document) : m_document(document) {}

    CPdfDocumentBase* Document() const { return m_document; }

private:
    CPdfDocumentBase* m_document;
};

/// The seed value and lock dictionaries of one signature field. A plain record that one thread fills and any number
/// may read; it borrows the document.
class CPdfSignatureSeed {
public:
    /// The entries that the signer must follow, rather than take as hints: the bits of the seed's "Ff".
    enum class TRequirement : uint32_t {
        Filter = 1,
        SubFilter = 2,
        Version = 4,
        Reasons = 8,
        LegalAttestation = 16,
        AddRevInfo = 32,
        DigestMethod = 64,
    };

    /// Empties every value.
    void Reset();

    /// Reads either dictionary, which may be null. An irregular value is ignored, apart from these, which end the
    /// load: Unsupported for a required "V" above 2, InvalidArgument for an element of "Reasons", "SubFilter",
    /// "DigestMethod" or "LegalAttestation" of the wrong kind, Unexpected for an MDP "P" outside 0 to 3 and for a lock
    /// dictionary without a usable "Action" or, to include or exclude fields, without "Fields"; NoMemory, Canceled.
    TPdfError Load(CPdfDocumentBase* document, const CPdfDictionary* seed, const CPdfDictionary* lock);

    CPdfDocumentBase* Document() const { return m_document; }
    bool IsRequired(TRequirement requirement) const { return (m_required & uint32_t(requirement)) != 0; }

    /// Masks of CPdfSignatureCapabilities bits. A seed that names none allows any (kAll): the signer then chooses
    /// as it would without a seed, the digest by the document's version among them. An empty array allows none.
    uint32_t Filters() const { return m_filters; }
    uint32_t SubFilters() const { return m_subFilters; }
    uint32_t Digests() const { return m_digests; }

    /// The highest handler version the signer must support; 0 when the seed names none.
    double HandlerVersion() const { return m_version; }

    /// What the MDP entry asks for: Approval with access Unknown for "P" 0, Certification with the access level for 1
    /// to 3, UnknownType without one.
    CPdfSignatureCapabilities::TSigType SignatureType() const { return m_type; }
    TPdfMDPAccess MDPAccess() const { return m_access; }

    std::span<const CPdfStringBuffer> Reasons() const { return {m_reasons.begin(), m_reasons.end()}; }
    std::span<const CPdfStringBuffer> LegalAttestations() const
    {
        return {m_legalAttestations.begin(), m_legalAttestations.end()};
    }

    /// Empty when the seed names no time-stamp authority.
    std::u16string_view TimeStampServerURL() const { return m_timeStampServerURL; }
    bool IsTimeStampRequired() const { return m_timeStampRequired; }
    bool AddsRevocationInfo() const { return m_addRevocationInfo; }

    /// Null when the seed has no certificate constraints.
    const CPdfCertificateSeed* CertificateSeed() const { return m_certificateSeed.get(); }

    TPdfFieldLockAction LockFieldAction() const { return m_lockAction; }
    /// Fully qualified field names, for Include and Exclude.
    std::span<const CPdfStringBuffer> LockFieldNames() const { return {m_lockFields.begin(), m_lockFields.end()}; }

private:
    TPdfError LoadSeed(CPdfResolver& resolver, const CPdfDictionary& seed);
    TPdfError LoadMDP(CPdfResolver& resolver, const CPdfDictionary& seed);
    TPdfError LoadTimeStamp(CPdfResolver& resolver, const CPdfDictionary& seed);
    TPdfError LoadLock(CPdfResolver& resolver, const CPdfDictionary& lock);

    CPdfDocumentBase* m_document = nullptr;
    uint32_t m_required = 0;
    CPdfVector<CPdfStringBuffer> m_reasons;
    uint32_t m_filters = 0;
    uint32_t m_subFilters = 0;
    uint32_t m_digests = 0;
    double m_version = 0;
    CPdfSignatureCapabilities::TSigType m_type = CPdfSignatureCapabilities::UnknownType;
    TPdfMDPAccess m_access = TPdfMDPAccess::Unknown;
    CPdfStringBuffer m_timeStampServerURL;
    bool m_timeStampRequired = false;
    CPdfVector<CPdfStringBuffer> m_legalAttestations;
    bool m_addRevocationInfo = false;
    std::unique_ptr<CPdfCertificateSeed> m_certificateSeed;
    TPdfFieldLockAction m_lockAction = TPdfFieldLockAction::None;
    CPdfVector<CPdfStringBuffer> m_lockFields;
};
