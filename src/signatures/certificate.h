#pragma once

// An X.509 certificate and what its last validation found: its own status, the chain of issuers that was built, and
// the revocation lists gathered for it. A certificate is validated in place, so validation and reading of its results
// belong to one thread at a time; its identity (names, dates, key, extensions) never changes after loading.
//
// Trust comes only from the host's store (CPdfCertificateStore): a certificate is a trust anchor when the store hands
// it out for a subject, and one that names itself as its issuer only when the store marks it trusted. Chains end only
// at a self-signed certificate. Before CPdfCertificate::Open no host store is known and every chain is UnknownCA.

#include "core/environment/cancellation.h"
#include "core/ref.h"
#include "core/strings/date_time.h"
#include "signatures/certificate_extension.h"
#include "signatures/certificate_store.h"
#include "signatures/hash.h"

#include <algorithm>

struct stack_st_X509;
struct stack_st_X509_CRL;
class CPdfOcspResponses;

/// Certificates, revocation lists and OCSP responses that a document keeps for validation (its security store).
class IPdfValidationData {
public:
    virtual size_t CertificateCount() const = 0;
    virtual TPdfError ReadCertificate(size_t index, CPdfByteVector& der) const = 0;
    virtual size_t CrlCount() const = 0;
    virtual TPdfError ReadCrl(size_t index, CPdfByteVector& der) const = 0;
    virtual size_t OcspCount() const = 0;
    virtual TPdfError ReadOcsp(size_t index, CPdfByteVector& der) const = 0;

protected:
    ~IPdfValidationData() = default;
};

/// The accuracy of a time stamp, which widens its time towards the past.
struct TPdfAccuracy {
    int32_t seconds = 0;
    int32_t milliseconds = 0;
    int32_t microseconds = 0;

    /// The whole seconds that the time may be off, a fraction counted as one.
    int64_t WideningSeconds() const
    {
        return std::max<int64_t>(int64_t(seconds) + (milliseconds != 0 || microseconds != 0 ? 1 : 0), 0);
    }
};

class CPdfCertificateImpl;

/// What the lookup of the host's certificates needs during one verification: the signal to pass on, and the
/// verification whose current certificate names the revocation lists to fetch (none are fetched without one).
struct TPdfHostLookup {
    const IPdfCancellationSignal* signal = nullptr;
    X509_STORE_CTX* context = nullptr;
};

/// Appends the certificates, or the revocation lists, of the validation data, if any. An entry that cannot be read or
/// parsed is passed over, and counted in `unreadable` when given: anyone may add one to a signed file, and it must not
/// make the others count for nothing. NoMemory and Canceled.
TPdfError PdfAddStoredCertificates(const IPdfValidationData* store, stack_st_X509& certificates,
                                   size_t* unreadable = nullptr);
TPdfError PdfAddStoredCrls(const IPdfValidationData* store, stack_st_X509_CRL& crls, size_t* unreadable = nullptr);

/// Lets `store` find issuers, and revocation lists, in the host's store. `lookup` must outlive the store's use.
/// NoMemory.
TPdfError PdfAddHostLookup(X509_STORE& store, TPdfHostLookup& lookup);

class CPdfCertificate : public CPdfRefObjectBase {
public:
    /// The values of the public API's certificate status.
    enum class TCertStatus : uint32_t {
        Unknown = 0,
        OK = 1,
        Unexpected = 2,
        UnknownCA = 3,
        TimeInvalid = 4,
        Invalid = 5,
        Revoked = 6,
        InvalidPurpose = 7,
        SignatureFailure = 8,
        CrlError = 9,
        NotTrusted = 10,
        WeakDigest = 11,  ///< signed with MD5, MD4 or MD2, whose signatures can be forged
    };

    /// What the certificate must be good for: anything, signing time stamps, or signing documents. A document
    /// signer's key usage must allow digital signatures or non-repudiation, and its extended key usage, when it has
    /// one, document signing or e-mail protection (or any purpose).
    enum class TPurpose { Any = 0, TimeStampSigning = 1, DocumentSigning = 2 };

    enum class TRevocation : bool { Skip = false, Check = true };

    /// At start-up: the host's store for every lookup, which must outlive Close.
    static void Open(CPdfCertificateStore* store);
    static void Close();
    static CPdfCertificateStore* Store();

    virtual bool HasSubject(const CPdfCertificateName& name) const = 0;
    /// The DER; Unexpected without a certificate.
    virtual TPdfError Data(CPdfByteVector& der) const = 0;
    virtual void ResetValidation() = 0;

    /// SHA-1 of the DER; empty when it could not be computed.
    virtual const CPdfHash& Hash() const = 0;
    virtual int Version() const = 0;
    /// One-line forms of the names.
    virtual std::u16string_view Subject() const = 0;
    virtual std::u16string_view Issuer() const = 0;
    /// Big-endian magnitude, after a "-" for a negative number.
    virtual TPdfBytes SerialNumber() const = 0;
    virtual const CPdfDateTime& ValidFrom() const = 0;
    virtual const CPdfDateTime& ValidTo() const = 0;
    virtual CPdfSignatureCapabilities::TDigestAlgorithm SigningDigestAlgorithm() const = 0;
    virtual CPdfSignatureCapabilities::TEncryptAlgorithm SigningEncryptAlgorithm() const = 0;
    virtual CPdfSignatureCapabilities::TEncryptAlgorithm PublicKeyAlgorithm() const = 0;
    /// In bits, as the key states its strength: 2048 for RSA 2048, 256 for P-256.
    virtual int KeySize() const = 0;
    virtual TPdfBytes SubjectUniqueId() const = 0;
    virtual TPdfBytes IssuerUniqueId() const = 0;
    virtual const CPdfVector<CPdfAutoReleasePtr<CPdfCertificateExtension>>& Extensions() const = 0;
    /// The first extension of the kind, or null.
    virtual const CPdfCertBasicConstraints* BasicConstraints() const = 0;
    virtual const CPdfCertKeyUsage* KeyUsage() const = 0;
    virtual const CPdfCertXKeyUsage* XKeyUsage() const = 0;

    /// The text of the last attribute with the short name ("CN", "O"); NotFound without one.
    virtual TPdfError GetSubjectAttribute(const char* shortName, CPdfStringBuffer& text) const = 0;
    virtual TPdfError GetIssuerAttribute(const char* shortName, CPdfStringBuffer& text) const = 0;

    /// Builds and checks the chain at the reference time (now when null) less the accuracy, with `extra` and the
    /// store's certificates as untrusted intermediates. Outcomes are statuses; errors are Canceled, NoMemory and
    /// Unexpected, and those of reading the store.
    virtual TPdfError Validate(TPurpose purpose, const CPdfDateTime* referenceTime, const TPdfAccuracy* accuracy,
                               TRevocation revocation, const IPdfValidationData* store,
                               std::span<const CPdfAutoReleasePtr<CPdfCertificate>> extra,
                               const IPdfCancellationSignal* signal) = 0;

    /// This certificate's own status; a fault higher up leaves it OK.
    virtual TCertStatus Status() const = 0;
    /// The verdict on the chain from this certificate up: the first status along it that is not OK, or OK. Every
    /// certificate of the chain that was verified is linked, so a fault anywhere in it shows here.
    virtual TCertStatus ChainStatus() const = 0;
    virtual CPdfCertificate* IssuerCertificate() const = 0;
    /// Whether the last validation succeeded with what the document and the signature supplied alone.
    virtual bool IsValidatedWithDocumentData() const = 0;
    /// The earliest end of validity along the built chain.
    virtual TPdfError GetChainValidTo(CPdfDateTime& date) const = 0;
    /// The time that the last validation checked against, and the reference time it was given (undefined: none).
    virtual const CPdfDateTime& ValidationTime() const = 0;
    virtual const CPdfDateTime& RequestedValidationTime() const = 0;
    /// The revocation lists that the last validation gathered.
    virtual size_t CrlCount() const = 0;
    virtual TPdfError GetCrl(size_t index, CPdfByteVector& der) const = 0;
    virtual void SetTrusted(bool isTrusted) = 0;
    /// Set by the host store on what it hands out from stores that the user trusts.
    virtual bool IsTrusted() const = 0;
    /// Whether the last chain check succeeded with revocation lists for the whole chain.
    virtual bool IsRevocationCheckPerformed() const = 0;
};

class CPdfCertificateImpl final : public CPdfCertificate {
public:
    /// Unexpected for bytes that are no certificate, NoMemory.
    static TPdfError Create(TPdfBytes der, CPdfAutoReleasePtr<CPdfCertificateImpl>& result);
    /// Parses a copy of `certificate`.
    static TPdfError CreateFromX509(const X509& certificate, CPdfAutoReleasePtr<CPdfCertificateImpl>& result);

    CPdfCertificateImpl() = default;
    ~CPdfCertificateImpl() override;

    const X509* X509Certificate() const { return m_x509; }
    CPdfCertificateImpl* IssuerCertificateImpl() const { return m_issuer; }

    /// Judges the certificate TimeInvalid now, without looking at it, for a time that cannot be vouched for; the
    /// requested time tells why. NoMemory.
    TPdfError RefuseTime(const CPdfDateTime& requested);
    /// Judges the certificate CrlError now, without looking at it, for revocation data that the signer embedded and
    /// that cannot be read. NoMemory.
    TPdfError RefuseRevocationData();

    /// Marks Revoked each certificate of the built chain, from this one up to the first fault, that one of `crls`,
    /// signed by its issuer in the chain, lists as revoked before the time that the chain was judged at, or that one
    /// of `ocsps` says was (CPdfOcspResponses::Revokes). A revocation that the issuer signed holds whatever the list's
    /// own period; only a certificate on hold counts while the list is current. A list with a critical extension
    /// that is not read here says nothing.
    void FindRevocations(stack_st_X509_CRL& crls, const CPdfOcspResponses& ocsps);

    /// The entries of the validation data, certificates and revocation lists, that the last validation could not
    /// read and passed over.
    size_t UnreadableDataCount() const { return m_unreadableData; }

    /// The validation of signature values and time stamps: `untrusted` and `crls` are OpenSSL's stacks.
    TPdfError ValidateWithData(TPurpose purpose, const CPdfDateTime* referenceTime, const TPdfAccuracy* accuracy,
                               TRevocation revocation, const IPdfValidationData* store, stack_st_X509* untrusted,
                               stack_st_X509_CRL* crls, const IPdfCancellationSignal* signal);

    bool HasSubject(const CPdfCertificateName& name) const override;
    TPdfError Data(CPdfByteVector& der) const override;
    void ResetValidation() override;
    const CPdfHash& Hash() const override { return m_hash; }
    int Version() const override { return m_version; }
    std::u16string_view Subject() const override { return m_subject; }
    std::u16string_view Issuer() const override { return m_issuerName; }
    TPdfBytes SerialNumber() const override { return {m_serial.Data(), m_serial.Size()}; }
    const CPdfDateTime& ValidFrom() const override { return m_validFrom; }
    const CPdfDateTime& ValidTo() const override { return m_validTo; }
    CPdfSignatureCapabilities::TDigestAlgorithm SigningDigestAlgorithm() const override { return m_signingDigest; }
    CPdfSignatureCapabilities::TEncryptAlgorithm SigningEncryptAlgorithm() const override { return m_signingEncrypt; }
    CPdfSignatureCapabilities::TEncryptAlgorithm PublicKeyAlgorithm() const override { return m_keyAlgorithm; }
    int KeySize() const override { return m_keySize; }
    TPdfBytes SubjectUniqueId() const override { return {m_subjectUid.Data(), m_subjectUid.Size()}; }
    TPdfBytes IssuerUniqueId() const override { return {m_issuerUid.Data(), m_issuerUid.Size()}; }
    const CPdfVector<CPdfAutoReleasePtr<CPdfCertificateExtension>>& Extensions() const override { return m_extensions; }
    const CPdfCertBasicConstraints* BasicConstraints() const override;
    const CPdfCertKeyUsage* KeyUsage() const override;
    const CPdfCertXKeyUsage* XKeyUsage() const override;
    TPdfError GetSubjectAttribute(const char* shortName, CPdfStringBuffer& text) const override;
    TPdfError GetIssuerAttribute(const char* shortName, CPdfStringBuffer& text) const override;
    TPdfError Validate(TPurpose purpose, const CPdfDateTime* referenceTime, const TPdfAccuracy* accuracy,
                       TRevocation revocation, const IPdfValidationData* store,
                       std::span<const CPdfAutoReleasePtr<CPdfCertificate>> extra,
                       const IPdfCancellationSignal* signal) override;
    TCertStatus Status() const override { return m_status; }
    TCertStatus ChainStatus() const override;
    CPdfCertificate* IssuerCertificate() const override { return m_issuer; }
    bool IsValidatedWithDocumentData() const override { return m_isValidatedWithDocumentData; }
    TPdfError GetChainValidTo(CPdfDateTime& date) const override;
    const CPdfDateTime& ValidationTime() const override { return m_validationTime; }
    const CPdfDateTime& RequestedValidationTime() const override { return m_requestedTime; }
    size_t CrlCount() const override;
    TPdfError GetCrl(size_t index, CPdfByteVector& der) const override;
    void SetTrusted(bool isTrusted) override { m_isTrusted = isTrusted; }
    bool IsTrusted() const override { return m_isTrusted; }
    bool IsRevocationCheckPerformed() const override { return m_isRevocationChecked; }

private:
    /// Judges the certificate `status` now, without looking at it. NoMemory.
    TPdfError Refuse(TCertStatus status);
    TPdfError Load(X509* certificate);
    TPdfError ParseFields();
    void FreeContents();
    TPdfError GatherCrls(const IPdfValidationData* store, stack_st_X509_CRL* crls);
    TPdfError CheckChain(TPurpose purpose, const CPdfDateTime* referenceTime, const TPdfAccuracy* accuracy,
                         TRevocation revocation, stack_st_X509* untrusted, const IPdfValidationData* store,
                         const IPdfCancellationSignal* signal);
    /// Lowers the statuses of the linked chain for what OpenSSL lets pass: a signer's key that is not for signing
    /// documents, and a certificate signed over a digest that can be forged.
    void CheckOwnRules(TPurpose purpose);
    bool AllowsDocumentSigning() const;

    X509* m_x509 = nullptr;
    TCertStatus m_status = TCertStatus::Unknown;
    CPdfAutoReleasePtr<CPdfCertificateImpl> m_issuer;
    stack_st_X509_CRL* m_crls = nullptr;
    bool m_isValidatedWithDocumentData = false;
    bool m_isTrusted = false;
    CPdfDateTime m_validationTime;
    CPdfDateTime m_requestedTime;
    CPdfHash m_hash{CPdfSignatureCapabilities::SHA1};
    int m_version = 0;
    CPdfStringBuffer m_subject;
    CPdfStringBuffer m_issuerName;
    CPdfByteVector m_serial;
    CPdfDateTime m_validFrom;
    CPdfDateTime m_validTo;
    CPdfSignatureCapabilities::TDigestAlgorithm m_signingDigest = CPdfSignatureCapabilities::UnknownDigest;
    CPdfSignatureCapabilities::TEncryptAlgorithm m_signingEncrypt = CPdfSignatureCapabilities::UnknownEncryption;
    CPdfSignatureCapabilities::TEncryptAlgorithm m_keyAlgorithm = CPdfSignatureCapabilities::UnknownEncryption;
    int m_keySize = 0;
    CPdfByteVector m_subjectUid;
    CPdfByteVector m_issuerUid;
    CPdfVector<CPdfAutoReleasePtr<CPdfCertificateExtension>> m_extensions;
    bool m_isRevocationChecked = false;
    size_t m_unreadableData = 0;
};
