#pragma once

// The cryptographic part of a signature dictionary, the bytes of its Contents: a detached PKCS#7 signed-data object,
// or an RFC 3161 token for a document time stamp; every other kind loads but verifies nothing (Unsupported).
// Verification reads the signed byte ranges from a file of its own and records its outcome as a status, never as an
// error; the signer's certificate keeps the outcome of its validation. One thread at a time.

#include "core/files/file.h"
#include "signatures/time_stamp.h"

class CPdfOcspResponses;
class CPdfPrefixDigests;
struct pkcs7_st;

class CPdfSignatureValue : public CPdfRefObjectBase {
public:
    enum class TSignStatus : uint32_t {
        Unknown = 0,
        OK = 1,
        Unsupported = 2,
        Failure = 3,
        DigestError = 4,     ///< the signed bytes cannot be read, or their digest differs
        SignatureError = 5,  ///< no usable signer, or its signature does not match
        CertificateError = 6,
        WeakDigest = 7,       ///< the value checks out over MD5, MD4 or MD2, which proves nothing
        WeakKey = 8,          ///< the value checks out with an RSA key under 1024 bits, which can be factored
        ForbiddenDigest = 9,  ///< the value checks out over a digest that its signature algorithm does not allow
        UnboundSigner = 10,   ///< the value checks out, but its signed attributes name another certificate
        UnboundContent = 11,  ///< the value checks out, but its signed attributes name another type of content
    };

    /// At start-up and clean-up. Every digest resolves by its names without help; the pair stays for the module.
    static void Open() {}
    static void Close() {}

    /// The value kind that `subFilter` names, loaded from `contents`, whose zero padding is ignored. Corrupted for
    /// bytes that are no such value, NotFound for a PKCS#7 value without its signer's certificate, NoMemory.
    static TPdfError Create(CPdfSignatureCapabilities::TSubFilter subFilter, TPdfBytes contents,
                            CPdfAutoReleasePtr<CPdfSignatureValue>& result);

    /// When the authority of a document time stamp is judged, once a later time stamp covers it: now, or at the time
    /// that the later token states.
    enum class TAuthorityTime : bool { Now = false, TokenTime = true };

    /// Checks the signature over the (offset, length) pairs of `ranges`, read from `file` (a duplicate that the
    /// caller owns), and verifies an embedded time stamp with `store`, the validation data of the signed revision.
    /// The authority of a time stamp is judged now: the time that a token states is its authority's claim, which
    /// cannot vouch for the authority itself. Errors are NoMemory, Canceled, Unexpected for a document time stamp
    /// without its token, and read failures other than a range beyond the file. `prefixes`, when given, holds the
    /// digests of the file's start that the signatures of one validation share.
    virtual TPdfError Verify(CPdfFile& file, std::span<const int64_t> ranges, const IPdfValidationData* store,
                             const IPdfCancellationSignal* signal, CPdfPrefixDigests* prefixes = nullptr);

    /// Verifies the time stamp again with `store`, the validation data of a later revision that `later`, a verified
    /// time stamp, vouches for; a document time stamp's authority is then judged at the time of `later` when
    /// `authorityTime` asks for a token time. Without a time stamp nothing is done. The errors of Verify.
    virtual TPdfError VerifyTimeStampWith(const CPdfTimeStamp& later, const IPdfValidationData* store,
                                          TAuthorityTime authorityTime, const IPdfCancellationSignal* signal);

    /// One validation of the signer's certificate at the reference time less the accuracy (now when null), with the
    /// validation data and, when asked, the revocation lists that the signer embedded; embedded revocation data that
    /// cannot be read leaves the certificate CrlError.
    enum class TEmbeddedCrls : bool { Skip = false, Use = true };
    virtual TPdfError ValidateCertificateAt(const CPdfDateTime* referenceTime, const TPdfAccuracy* accuracy,
                                            const IPdfValidationData* store, TEmbeddedCrls embedded,
                                            CPdfCertificate::TRevocation revocation,
                                            const IPdfCancellationSignal* signal);

    /// Where the last validation found the signer's chain sound, marks Revoked what the revocation lists and OCSP
    /// responses that the signer embedded, or those of `store`, prove revoked at the time that the chain was judged at,
    /// and counts its revocation checked where they vouch for the whole chain (CPdfCertificateImpl::FindRevocations).
    /// Data that does not read is passed over. NoMemory.
    virtual TPdfError FindCarriedRevocations(const IPdfValidationData* store);

    virtual void ResetValidation();
    /// The signed ranges are no sound pair around the value: nothing they cover counts as signed.
    void RefuseSignedRanges()
    {
        ResetValidation();
        m_status = TSignStatus::DigestError;
    }
    /// The Contents hold no value of the kind that the SubFilter names: no signer made them.
    void RefuseValue()
    {
        ResetValidation();
        m_status = TSignStatus::SignatureError;
    }
    /// Whether the host holds the private key of the signer's certificate; known after Verify.
    virtual bool HasPrivateKey() const { return false; }
    /// Whether the last Verify found the value to sign its ranges: their digest is what it signs, through digests that
    /// cannot be forged, and its signature was made with the key of the certificate that it names. Whether that
    /// certificate is trusted is no part of it. False before a verification, and for a kind that verifies nothing.
    virtual bool IsIntact() const { return false; }

    /// Loads the value of the kind that `subFilter` names from `contents` and verifies it over `ranges` of `file`,
    /// without validation data: whether it is intact. A value that does not load is not. The errors of Verify.
    static TPdfError VerifyIntegrity(CPdfSignatureCapabilities::TSubFilter subFilter, TPdfBytes contents,
                                     CPdfFile& file, std::span<const int64_t> ranges,
                                     const IPdfCancellationSignal* signal, bool& intact);

    /// SHA-1 of the DER that was parsed: what identifies the value.
    const CPdfHash& Hash() const { return m_hash; }
    TSignStatus Status() const { return m_status; }
    CPdfSignatureCapabilities::TDigestAlgorithm ContentDigestAlgorithm() const { return m_contentDigest; }
    CPdfSignatureCapabilities::TDigestAlgorithm SigningDigestAlgorithm() const { return m_signingDigest; }
    CPdfSignatureCapabilities::TEncryptAlgorithm SigningEncryptAlgorithm() const { return m_signingEncrypt; }
    /// The signature time stamp of a PKCS#7 value, or the token of an RFC 3161 value; null otherwise.
    CPdfTimeStamp* SigningTimeStamp() const { return m_timeStamp; }
    /// The time stamp only when it verified: an unsigned attribute that anyone may add or alter gives no time else.
    CPdfTimeStamp* VerifiedTimeStamp() const;
    /// The signer's certificate (the authority's, for a token).
    CPdfCertificateImpl* SigningCertificate() const { return m_certificate; }

    CPdfSignatureValue() = default;

protected:
    virtual TPdfError LoadValue(TPdfBytes contents);
    virtual void FreeValue();
    /// Verifies the time stamp at the reference time less the accuracy (now when null) and takes its outcome.
    TPdfError VerifyTimeStampAt(const CPdfDateTime* referenceTime, const TPdfAccuracy* accuracy,
                                const IPdfValidationData* store, const IPdfCancellationSignal* signal);
    /// What the outcome of the time stamp makes of the value's status. A signature time stamp changes it only when it
    /// could not be verified at all.
    virtual void TakeTimeStampStatus(TPdfError error);

    CPdfHash m_hash{CPdfSignatureCapabilities::SHA1};
    TSignStatus m_status = TSignStatus::Unknown;
    CPdfSignatureCapabilities::TDigestAlgorithm m_contentDigest = CPdfSignatureCapabilities::UnknownDigest;
    CPdfSignatureCapabilities::TDigestAlgorithm m_signingDigest = CPdfSignatureCapabilities::UnknownDigest;
    CPdfSignatureCapabilities::TEncryptAlgorithm m_signingEncrypt = CPdfSignatureCapabilities::UnknownEncryption;
    CPdfAutoReleasePtr<CPdfTimeStamp> m_timeStamp;
    CPdfAutoReleasePtr<CPdfCertificateImpl> m_certificate;
};

/// A detached PKCS#7 signed-data value ("adbe.pkcs7.detached").
class CPdfSignatureValuePKCS7 final : public CPdfSignatureValue {
public:
    CPdfSignatureValuePKCS7() = default;
    ~CPdfSignatureValuePKCS7() override;

    TPdfError Verify(CPdfFile& file, std::span<const int64_t> ranges, const IPdfValidationData* store,
                     const IPdfCancellationSignal* signal, CPdfPrefixDigests* prefixes) override;
    TPdfError ValidateCertificateAt(const CPdfDateTime* referenceTime, const TPdfAccuracy* accuracy,
                                    const IPdfValidationData* store, TEmbeddedCrls embedded,
                                    CPdfCertificate::TRevocation revocation,
                                    const IPdfCancellationSignal* signal) override;
    TPdfError FindCarriedRevocations(const IPdfValidationData* store) override;
    void ResetValidation() override;
    bool HasPrivateKey() const override { return m_hasPrivateKey; }
    bool IsIntact() const override { return m_status == TSignStatus::OK; }

private:
    TPdfError LoadValue(TPdfBytes contents) override;
    void FreeValue() override;
    TPdfError FindPrivateKey(const IPdfCancellationSignal* signal);
    /// The lists, and the OCSP responses when asked, of the signer's revocation attribute.
    TPdfError ArchivedCrls(stack_st_X509_CRL& crls, CPdfOcspResponses* ocsps = nullptr) const;

    pkcs7_st* m_pkcs7 = nullptr;
    int m_contentDigestNid = 0;  ///< OpenSSL's, which names digests that the algorithm bits do not
    bool m_hasPrivateKey = false;
};

/// A document time stamp ("ETSI.RFC3161"): the token's imprint covers the signed ranges.
class CPdfSignatureValueRFC3161 final : public CPdfSignatureValue {
public:
    CPdfSignatureValueRFC3161() = default;

    TPdfError Verify(CPdfFile& file, std::span<const int64_t> ranges, const IPdfValidationData* store,
                     const IPdfCancellationSignal* signal, CPdfPrefixDigests* prefixes) override;
    TPdfError VerifyTimeStampWith(const CPdfTimeStamp& later, const IPdfValidationData* store,
                                  TAuthorityTime authorityTime, const IPdfCancellationSignal* signal) override;
    /// The token's own signature over the imprint, whatever its authority's chain and time.
    bool IsIntact() const override { return m_timeStamp && m_timeStamp->IsSound(); }

private:
    TPdfError LoadValue(TPdfBytes contents) override;
    void FreeValue() override {}
    void TakeTimeStampStatus(TPdfError error) override;
};
