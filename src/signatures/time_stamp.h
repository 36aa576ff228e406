#pragma once

// An RFC 3161 time-stamp token: requested from an authority when signing, or loaded from a signature, and verified.
// A verification checks the token's signature, its signing-certificate attribute and its imprint with OpenSSL, while
// the authority's chain is judged by our own certificate validation alone; the status is OK only when all of them
// held. A token belongs to one thread at a time.

#include "signatures/certificate.h"
#include "signatures/time_stamp_server.h"

struct pkcs7_st;

class CPdfTimeStamp final : public CPdfRefObjectBase {
public:
    /// The values of the public API's time-stamp status.
    enum class TStatus : uint32_t {
        Unknown = 0,
        OK = 1,
        Unexpected = 2,
        CertificateError = 3,
        SignatureError = 4,
        DigestError = 5,
        InvalidResult = 6,
        AuthorityNameError = 7,
    };

    /// At start-up: the transport of requests, which must outlive every request. Null forgets it.
    static void SetTimeStampServerInterface(CPdfTimeStampServer* server);

    static TPdfError Create(CPdfAutoReleasePtr<CPdfTimeStamp>& result);

    CPdfTimeStamp() = default;
    ~CPdfTimeStamp() override;

    /// What is stamped: data, whose digest is taken, or else a ready digest. Data wins.
    TPdfError SetData(TPdfBytes data) { return m_data.Set(data); }
    TPdfError SetHash(TPdfBytes hash) { return m_hash.Set(hash); }
    void SetDigestAlgorithm(CPdfSignatureCapabilities::TDigestAlgorithm digest) { m_digest = digest; }

    /// Replaces the token by the DER ContentInfo at the start of `der`; `consumed` tells how many bytes it took.
    /// Corrupted for bytes that are no token, Unexpected for one without time-stamp information.
    TPdfError LoadToken(TPdfBytes der, size_t* consumed = nullptr);

    /// Asks the authority at `url` for a token over the data or digest and keeps it. InvalidArgument without a
    /// transport or without anything to stamp; InvalidTimestamp for a reply that is no response, fails or carries
    /// another nonce; the transport's own failures as they are. An authority whose chain does not verify still gives
    /// a token, with status CertificateError.
    TPdfError RequestToken(std::u16string_view url, const IPdfCancellationSignal* signal);

    /// Verifies the kept token against the data or digest at the reference time less the accuracy (now when null),
    /// with the document's validation data. A token dated beyond the present and its accuracy is InvalidResult, and
    /// one dated outside its authority's validity CertificateError, whatever the reference time. Outcomes are
    /// statuses; errors are NoMemory, Canceled, InvalidArgument and Unexpected.
    TPdfError VerifyAt(const CPdfDateTime* referenceTime, const TPdfAccuracy* accuracy, const IPdfValidationData* store,
                       const IPdfCancellationSignal* signal);

    /// DER of the token; Unexpected without one.
    TPdfError Serialize(CPdfByteVector& der) const;

    void ResetValidation();

    TStatus Status() const { return m_status; }
    /// Whether the last verification found the token made with the key of its authority's certificate over the data
    /// or digest, through digests that cannot be forged: all that the status says but the authority's chain and time.
    bool IsSound() const { return m_sound; }
    /// When the authority made the token.
    const CPdfDateTime& Time() const { return m_time; }
    const TPdfAccuracy& Accuracy() const { return m_accuracy; }
    std::u16string_view TimeStampAuthorityName() const { return m_authorityName; }
    /// The authority's certificate, which the token carries; null before a token is loaded.
    CPdfCertificateImpl* TimeStampCertificate() const { return m_certificate; }
    /// The digest of the message imprint.
    CPdfSignatureCapabilities::TDigestAlgorithm DigestAlgorithm() const { return m_digest; }
    CPdfSignatureCapabilities::TDigestAlgorithm SigningDigestAlgorithm() const { return m_signingDigest; }
    CPdfSignatureCapabilities::TEncryptAlgorithm SigningEncryptAlgorithm() const { return m_signingEncrypt; }

private:
    class CVerification;

    TPdfError LoadTokenInfo();
    TPdfError VerifyChain(const CPdfDateTime* referenceTime, const TPdfAccuracy* accuracy,
                          const IPdfValidationData* store, stack_st_X509* untrusted,
                          const IPdfCancellationSignal* signal);
    TPdfError RefuseClaimedTime();
    void FreeToken();

    TStatus m_status = TStatus::Unknown;
    bool m_sound = false;
    CPdfDateTime m_time;
    TPdfAccuracy m_accuracy;
    CPdfStringBuffer m_authorityName;
    CPdfAutoReleasePtr<CPdfCertificateImpl> m_certificate;
    CPdfSignatureCapabilities::TDigestAlgorithm m_digest = CPdfSignatureCapabilities::SHA1;
    CPdfSignatureCapabilities::TDigestAlgorithm m_signingDigest = CPdfSignatureCapabilities::UnknownDigest;
    CPdfSignatureCapabilities::TEncryptAlgorithm m_signingEncrypt = CPdfSignatureCapabilities::UnknownEncryption;
    CPdfByteVector m_data;
    CPdfByteVector m_hash;
    pkcs7_st* m_token = nullptr;
};
