/*
 * Reads the value of a signature's Contents entry and judges it against the signed byte ranges of
 * the file. Create chooses a class by SubFilter and loads the bytes; Verify then digests the
 * ranges and leaves its verdict in m_status. A returned error means that the work could not be
 * done, while a bad signature is a status with TPdfError::None. Verify clears earlier results
 * first, so a loaded value can be verified again. Validating the certificate of a PKCS#7 value is
 * a separate call whose result stays with m_certificate, and a time stamp reports through
 * TakeTimeStampStatus, which the two kinds of value handle differently.
 */
#include "signatures/signature_value.h"

#include "filters/security/open_ssl.h"
#include "signatures/ocsp_responses.h"
#include "signatures/pkcs7.h"
#include "signatures/signer_check.h"

#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace {

using TCaps = CPdfSignatureCapabilities;
using TSignStatus = CPdfSignatureValue::TSignStatus;

/// Bits below which an RSA modulus is factored with public means.
constexpr int kShortestRsaKey = 1024;

// The signer is borrowed from `pkcs7` and must not be freed. Null when the object is not signed
// data or has no signers.
PKCS7_SIGNER_INFO* FirstSigner(PKCS7& pkcs7)
{
    STACK_OF(PKCS7_SIGNER_INFO)* signers =
        PdfIsSignedData(pkcs7) ? PdfOpenSsl().PKCS7_get_signer_info(&pkcs7) : nullptr;
    // Index 0 of an empty stack answers null, so no count has to be tested.
    return signers ? sk_PKCS7_SIGNER_INFO_value(signers, 0) : nullptr;
}

// Borrowed from `pkcs7` as well, and null when it carries no certificates. OpenSSL's search by
// issuer and serial takes a null stack and finds nothing.
STACK_OF(X509) * Certificates(PKCS7& pkcs7)
{
    return PdfIsSignedData(pkcs7) && pkcs7.d.sign ? pkcs7.d.sign->cert : nullptr;
}

/// Digests the ranges with the digest of OpenSSL's identifier `nid`. A digest that OpenSSL cannot compute (the value
/// is of a kind not supported) and a range beyond the file leave the chain empty, and say so by the status alone.
TPdfError DigestRanges(CPdfFile& file, std::span<const int64_t> ranges, int nid, TPdfDigestChain& chain,
                       TSignStatus& status, const IPdfCancellationSignal* signal, CPdfPrefixDigests* prefixes)
{
    // The status must be set before returning None: callers see the empty chain, stop there and
    // report whatever `m_status` holds.
    const EVP_MD* digest = PdfFindDigest(nid);
    if (!digest) {
        status = TSignStatus::Unsupported;
        return TPdfError::None;
    }
    const TPdfError error = PdfDigestFileRanges(file, ranges, digest, chain, signal, prefixes);
    // NotFound tells something about the signature, so it becomes a verdict. Other errors, a
    // cancellation among them, say nothing about it and go to the caller.
    if (error == TPdfError::NotFound)
        status = TSignStatus::DigestError;
    return error == TPdfError::NotFound ? TPdfError::None : error;
}

using TOwnedCrls = std::unique_ptr<STACK_OF(X509_CRL), void (*)(STACK_OF(X509_CRL)*)>;

// The deleter frees the CRLs together with the stack, so whoever pushes one must hand over a
// reference. The pointer is null when memory runs out, which callers have to test.
TOwnedCrls NewCrls()
{
    return {sk_X509_CRL_new_null(),
            [](STACK_OF(X509_CRL) * stack) { sk_X509_CRL_pop_free(stack, PdfOpenSsl().X509_CRL_free); }};
}

// A stamp's status is translated for a signature that is itself a time stamp. A status not listed
// becomes Failure, so one added to CPdfTimeStamp later cannot pass as OK.
TSignStatus StatusOfTimeStamp(CPdfTimeStamp::TStatus status)
{
    using TStamp = CPdfTimeStamp::TStatus;
    switch (status) {
    case TStamp::OK: return TSignStatus::OK;
    case TStamp::CertificateError:
    case TStamp::AuthorityNameError: return TSignStatus::CertificateError;
    case TStamp::SignatureError: return TSignStatus::SignatureError;
    case TStamp::DigestError: return TSignStatus::DigestError;
    default: return TSignStatus::Failure;
    }
}

}  // namespace

// `result` is assigned after loading has succeeded, so a failed call leaves it as it was. A
// SubFilter other than these two gets the base class, which loads without reading the bytes and
// answers Unsupported when verified.
TPdfError CPdfSignatureValue::Create(TCaps::TSubFilter subFilter, TPdfBytes contents,
                                     CPdfAutoReleasePtr<CPdfSignatureValue>& result)
{
    CPdfAutoReleasePtr<CPdfSignatureValue> value;
    if (subFilter == TCaps::Pkcs7Detached)
        PDF_TRY(PdfCreate<CPdfSignatureValuePKCS7>(value));
    else if (subFilter == TCaps::Rfc3161)
        PDF_TRY(PdfCreate<CPdfSignatureValueRFC3161>(value));
    else
        PDF_TRY(PdfCreate(value));
    PDF_TRY(value->LoadValue(contents));
    result = std::move(value);
    return TPdfError::None;
}

// Answers just whether the signed bytes are unchanged, without validation data. Contents that
// cannot be loaded count as not intact rather than as an error, unless the error is fatal; errors
// of Verify itself are passed on.
TPdfError CPdfSignatureValue::VerifyIntegrity(TCaps::TSubFilter subFilter, TPdfBytes contents, CPdfFile& file,
                                              std::span<const int64_t> ranges, const IPdfCancellationSignal* signal,
                                              bool& intact)
{
    intact = false;
    CPdfAutoReleasePtr<CPdfSignatureValue> value;
    const TPdfError loaded = Create(subFilter, contents, value);
    PDF_TRY(OnlyFatal(loaded));
    if (Failed(loaded))
        return TPdfError::None;
    PDF_TRY(value->Verify(file, ranges, nullptr, signal));
    intact = value->IsIntact();
    return TPdfError::None;
}

// Borrowed from this value, so the pointer must be retained by a caller that keeps it past the
// next load. Null when there is no stamp or its last check did not end with OK.
CPdfTimeStamp* CPdfSignatureValue::VerifiedTimeStamp() const
{
    return m_timeStamp && m_timeStamp->Status() == CPdfTimeStamp::TStatus::OK ? m_timeStamp.Ptr() : nullptr;
}

TPdfError CPdfSignatureValue::LoadValue(TPdfBytes)
{
    FreeValue();
    return TPdfError::None;
}

void CPdfSignatureValue::FreeValue()
{
    m_contentDigest = TCaps::UnknownDigest;
    m_signingDigest = TCaps::UnknownDigest;
    m_signingEncrypt = TCaps::UnknownEncryption;
    m_timeStamp = nullptr;
    m_certificate = nullptr;
    // The stamp and the certificate are already released here, so an object that someone else
    // still holds keeps its validation results.
    ResetValidation();
}

// Drops verdicts and keeps what was loaded. The stamp and the certificate hold results of their
// own, which would otherwise survive into the next verification.
void CPdfSignatureValue::ResetValidation()
{
    m_status = TSignStatus::Unknown;
    if (m_timeStamp)
        m_timeStamp->ResetValidation();
    if (m_certificate)
        m_certificate->ResetValidation();
}

TPdfError CPdfSignatureValue::Verify(CPdfFile&, std::span<const int64_t>, const IPdfValidationData*,
                                     const IPdfCancellationSignal*, CPdfPrefixDigests*)
{
    ResetValidation();
    m_status = TSignStatus::Unsupported;
    return TPdfError::None;
}

// The later stamp is not used for a signature's own time stamp, which is checked again against
// `store` with no reference time. Without a stamp there is nothing to do.
TPdfError CPdfSignatureValue::VerifyTimeStampWith(const CPdfTimeStamp&, const IPdfValidationData* store, TAuthorityTime,
                                                  const IPdfCancellationSignal* signal)
{
    return m_timeStamp ? VerifyTimeStampAt(nullptr, nullptr, store, signal) : TPdfError::None;
}

// Needs m_timeStamp, which callers test first. The status is taken before the error is returned,
// so it is up to date on failure too.
TPdfError CPdfSignatureValue::VerifyTimeStampAt(const CPdfDateTime* referenceTime, const TPdfAccuracy* accuracy,
                                                const IPdfValidationData* store, const IPdfCancellationSignal* signal)
{
    const TPdfError error = m_timeStamp->VerifyAt(referenceTime, accuracy, store, signal);
    TakeTimeStampStatus(error);
    return error;
}

// A stamp that could not be checked lowers OK to Failure. An earlier verdict stays, as it says
// more: DigestError remains DigestError. When the check did run, the stamp's own verdict does not
// change m_status; it is read through VerifiedTimeStamp.
void CPdfSignatureValue::TakeTimeStampStatus(TPdfError error)
{
    if (Failed(error) && m_status == TSignStatus::OK)
        m_status = TSignStatus::Failure;
}

TPdfError CPdfSignatureValue::ValidateCertificateAt(const CPdfDateTime*, const TPdfAccuracy*, const IPdfValidationData*,
                                                    TEmbeddedCrls, CPdfCertificate::TRevocation,
                                                    const IPdfCancellationSignal*)
{
    return TPdfError::None;
}

TPdfError CPdfSignatureValue::FindCarriedRevocations(const IPdfValidationData*)
{
    return TPdfError::None;
}

CPdfSignatureValuePKCS7::~CPdfSignatureValuePKCS7()
{
    PdfOpenSsl().PKCS7_free(m_pkcs7);
}

void CPdfSignatureValuePKCS7::FreeValue()
{
    // The member is cleared along with the free, so neither the destructor nor a second call frees
    // the object again. PKCS7_free accepts null.
    PdfOpenSsl().PKCS7_free(std::exchange(m_pkcs7, nullptr));
    m_contentDigestNid = 0;
    CPdfSignatureValue::FreeValue();
}

// Verify fills in m_hasPrivateKey through FindPrivateKey, so it is reset with the verdicts and not
// with the loaded data.
void CPdfSignatureValuePKCS7::ResetValidation()
{
    CPdfSignatureValue::ResetValidation();
    m_hasPrivateKey = false;
}

TPdfError CPdfSignatureValuePKCS7::LoadValue(TPdfBytes contents)
{
    FreeValue();
    size_t consumed = 0;
    PDF_TRY(PdfParsePkcs7(contents, m_pkcs7, consumed));
    // What identifies the value is the object alone, without the zeros that fill the rest of Contents.
    PDF_TRY(m_hash.ComputeHash(contents.first(consumed)));

    TPdfSignerAlgorithms algorithms;
    PDF_TRY(PdfGetSignerAlgorithms(*m_pkcs7, algorithms));
    m_contentDigest = algorithms.digest;
    m_contentDigestNid = algorithms.digestNid;
    m_signingDigest = algorithms.signingDigest;
    m_signingEncrypt = algorithms.signingEncrypt;
    PKCS7_SIGNER_INFO* signer = FirstSigner(*m_pkcs7);
    // Issuer and serial are needed below to find the signer's certificate.
    if (!signer || !signer->issuer_and_serial)
        return TPdfError::Unexpected;

    // PKCS7_get_attribute searches the unsigned attributes, where the token has to be: it covers
    // the signature bytes and is made after them. A missing attribute means no time stamp, but a
    // token that does not load fails the whole value.
    const ASN1_TYPE* token = PdfOpenSsl().PKCS7_get_attribute(signer, NID_id_smime_aa_timeStampToken);
    if (token && token->type == V_ASN1_SEQUENCE && token->value.sequence) {
        PDF_TRY(CPdfTimeStamp::Create(m_timeStamp));
        // A signature time stamp covers the signature bytes of its signer.
        PDF_TRY(m_timeStamp->SetData(signer->enc_digest ? PdfAsn1Bytes(*signer->enc_digest) : TPdfBytes()));
        // OpenSSL keeps a SEQUENCE in an ASN1_TYPE as its full encoding, header included, so these
        // bytes are a complete token.
        PDF_TRY(m_timeStamp->LoadToken(PdfAsn1Bytes(*token->value.sequence)));
    }

    // The certificates in the value have no promised order, so the signer's is found by identity
    // and not by position.
    const X509* certificate = PdfOpenSsl().X509_find_by_issuer_and_serial(
        Certificates(*m_pkcs7), signer->issuer_and_serial->issuer, signer->issuer_and_serial->serial);
    // m_pkcs7 stays loaded after this error. Verify on such a value digests the ranges and then
    // ends with SignatureError for want of a certificate.
    if (!certificate)
        return TPdfError::NotFound;
    return CPdfCertificateImpl::CreateFromX509(*certificate, m_certificate);
}

// Digests the ranges, looks for the signer's key on the host, checks the signer and finally the
// embedded time stamp. A value without a signer or certificate is a SignatureError, not a failed
// call.
TPdfError CPdfSignatureValuePKCS7::Verify(CPdfFile& file, std::span<const int64_t> ranges,
                                          const IPdfValidationData* store, const IPdfCancellationSignal* signal,
                                          CPdfPrefixDigests* prefixes)
{
    ResetValidation();
    PKCS7_SIGNER_INFO* signer = m_pkcs7 ? FirstSigner(*m_pkcs7) : nullptr;
    if (!signer) {
        m_status = TSignStatus::SignatureError;
        return TPdfError::None;
    }
    TPdfDigestChain chain;
    PDF_TRY(DigestRanges(file, ranges, m_contentDigestNid, chain, m_status, signal, prefixes));
    // DigestRanges has already set the status.
    if (!chain)
        return TPdfError::None;
    if (!m_certificate) {
        m_status = TSignStatus::SignatureError;
        return TPdfError::None;
    }
    // Done before the check, so the answer is there whatever the verdict on the signature turns
    // out to be.
    PDF_TRY(FindPrivateKey(signal));

    CPdfByteVector digest;
    PDF_TRY(PdfFinishDigest(*chain, digest));
    // Sets m_status; the tests that follow can only lower an OK. The digest is tested before the
    // key, so a value with both faults reads WeakDigest. An RSA key of 1023 bits gives WeakKey,
    // one of 1024 bits stays OK.
    PDF_TRY(PdfCheckSigner(*m_pkcs7, *signer, *m_certificate->X509Certificate(), m_contentDigestNid,
                           {digest.Data(), digest.Size()}, m_status));
    // A value over a digest that can be forged matches other bytes as well as these, and one made with a key that
    // can be factored may have been made by anyone.
    if (m_status == TSignStatus::OK && (PdfIsWeakDigest(m_contentDigest) || PdfIsWeakDigest(m_signingDigest)))
        m_status = TSignStatus::WeakDigest;
    else if (m_status == TSignStatus::OK && m_certificate->PublicKeyAlgorithm() == TCaps::RSA &&
             m_certificate->KeySize() < kShortestRsaKey)
        m_status = TSignStatus::WeakKey;

    // The stamp is checked even when the signature has failed, so its own status is available in
    // either case.
    return m_timeStamp ? VerifyTimeStampAt(nullptr, nullptr, store, signal) : TPdfError::None;
}

// Searches the host's store by the certificate's subject. Without a store, or after an error that
// is not fatal, m_hasPrivateKey is false and verification goes on.
TPdfError CPdfSignatureValuePKCS7::FindPrivateKey(const IPdfCancellationSignal* signal)
{
    CPdfCertificateStore* host = CPdfCertificate::Store();
    const X509_NAME* subject = PdfOpenSsl().X509_get_subject_name(m_certificate->X509Certificate());
    if (!host || !subject)
        return TPdfError::None;
    CPdfCertificateName name;
    PDF_TRY(name.Set(*subject));
    CPdfAutoReleasePtr<CPdfCertificateImpl> found;
    PDF_TRY(OnlyFatal(host->FindCertificateBySubject(name, true, signal, found)));
    m_hasPrivateKey = found != nullptr;
    return TPdfError::None;
}

// Combines the revocation lists the signer archived, if asked, with those of `store`. The verdict
// goes to m_certificate and m_status is not touched. Unexpected unless both the value and its
// certificate are loaded.
TPdfError CPdfSignatureValuePKCS7::ValidateCertificateAt(const CPdfDateTime* referenceTime,
                                                         const TPdfAccuracy* accuracy, const IPdfValidationData* store,
                                                         TEmbeddedCrls embedded,
                                                         CPdfCertificate::TRevocation revocation,
                                                         const IPdfCancellationSignal* signal)
{
    if (!m_certificate || !m_pkcs7)
        return TPdfError::Unexpected;
    const TOwnedCrls crls = NewCrls();
    if (!crls)
        return TPdfError::NoMemory;
    if (embedded == TEmbeddedCrls::Use) {
        // Revocation data that the signer signed and that cannot be read is the fault of this signature alone.
        const TPdfError error = ArchivedCrls(*crls);
        if (Failed(error) && !IsFatal(error))
            return m_certificate->RefuseRevocationData();
        PDF_TRY(error);
    }
    // The value's own certificates go along as material for the chain. `crls` is empty when the
    // embedded lists are not used, and is freed on return.
    return m_certificate->ValidateWithData(CPdfCertificate::TPurpose::DocumentSigning, referenceTime, accuracy,
                                           revocation, store, Certificates(*m_pkcs7), crls.get(), signal);
}

// Collects revocation data without judging it, so archived data that cannot be read is passed over
// here, where ValidateCertificateAt refuses it. Lists read from earlier attribute values stay in
// use, and the stored ones are added after them.
TPdfError CPdfSignatureValuePKCS7::FindCarriedRevocations(const IPdfValidationData* store)
{
    if (!m_certificate || !m_pkcs7)
        return TPdfError::None;
    const TOwnedCrls crls = NewCrls();
    if (!crls)
        return TPdfError::NoMemory;
    CPdfOcspResponses ocsps;
    PDF_TRY(OnlyFatal(ArchivedCrls(*crls, &ocsps)));
    PDF_TRY(PdfAddStoredCrls(store, *crls));
    PDF_TRY(ocsps.AddStored(store));
    m_certificate->FindRevocations(*crls, ocsps);
    return TPdfError::None;
}

// Appends to `crls`, and to `ocsps` when given, what the signer archived. Only signed attributes
// are read, as those are what the signature covers.
TPdfError CPdfSignatureValuePKCS7::ArchivedCrls(stack_st_X509_CRL& crls, CPdfOcspResponses* ocsps) const
{
    PKCS7_SIGNER_INFO* signer = FirstSigner(*m_pkcs7);
    // The 1 makes OBJ_txt2obj accept a dotted number only. The object is compared by OBJ_cmp, so
    // the OID needs no identifier in OpenSSL's table.
    std::unique_ptr<ASN1_OBJECT, void (*)(ASN1_OBJECT*)> archival(
        PdfOpenSsl().OBJ_txt2obj(kRevocationInfoArchivalOid, 1), PdfOpenSsl().ASN1_OBJECT_free);
    if (!archival)
        return TPdfError::NoMemory;
    const STACK_OF(X509_ATTRIBUTE)* attributes = signer ? PKCS7_get_signed_attributes(signer) : nullptr;
    // The count of a null stack is -1, so a value without a signer or signed attributes skips the
    // loop and succeeds with nothing added.
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
        if (PdfOpenSsl().OBJ_cmp(PdfOpenSsl().X509_ATTRIBUTE_get0_object(attribute), archival.get()) != 0)
            continue;
        // An attribute holds a set of values, so each is read. One that is no SEQUENCE ends the
        // whole reading with Unexpected.
        for (int j = 0; j < PdfOpenSsl().X509_ATTRIBUTE_count(attribute); ++j) {
            const ASN1_TYPE* value = PdfOpenSsl().X509_ATTRIBUTE_get0_type(attribute, j);
            if (!value || value->type != V_ASN1_SEQUENCE || !value->value.sequence)
                return TPdfError::Unexpected;
            PDF_TRY(PdfReadArchivedCrls(PdfAsn1Bytes(*value->value.sequence), crls, ocsps));
        }
    }
    return TPdfError::None;
}

// Contents is the token itself here, so the stamp's certificate is also the certificate of the
// signature.
TPdfError CPdfSignatureValueRFC3161::LoadValue(TPdfBytes contents)
{
    CPdfSignatureValue::FreeValue();
    PDF_TRY(CPdfTimeStamp::Create(m_timeStamp));
    size_t consumed = 0;
    PDF_TRY(m_timeStamp->LoadToken(contents, &consumed));
    // The padding is left out as for PKCS#7: with a token of 3000 bytes in a Contents of 8192, the
    // hash covers the first 3000.
    PDF_TRY(m_hash.ComputeHash(contents.first(consumed)));
    m_certificate = PdfRetain(m_timeStamp->TimeStampCertificate());
    return TPdfError::None;
}

TPdfError CPdfSignatureValueRFC3161::Verify(CPdfFile& file, std::span<const int64_t> ranges,
                                            const IPdfValidationData* store, const IPdfCancellationSignal* signal,
                                            CPdfPrefixDigests* prefixes)
{
    if (!m_timeStamp)
        return TPdfError::Unexpected;
    ResetValidation();
    CPdfTimeStamp& stamp = *m_timeStamp;
    TPdfDigestChain chain;
    // The token names the digest its imprint was made with, so the ranges must be digested with
    // the same one to be comparable.
    PDF_TRY(DigestRanges(file, ranges, PdfDigestNid(stamp.DigestAlgorithm()), chain, m_status, signal, prefixes));
    if (!chain)
        return TPdfError::None;
    CPdfByteVector imprint;
    PDF_TRY(PdfFinishDigest(*chain, imprint));
    // The stamp compares its imprint with this hash, so it has to be set before the check.
    PDF_TRY(stamp.SetHash(imprint));
    return VerifyTimeStampAt(nullptr, nullptr, store, signal);
}

// Checks the stamp again, with the time and accuracy of `later` for TokenTime and without a
// reference time otherwise. The file is not read again: the check relies on the hash that Verify
// gave to the stamp, so Verify has to come first.
TPdfError CPdfSignatureValueRFC3161::VerifyTimeStampWith(const CPdfTimeStamp& later, const IPdfValidationData* store,
                                                         TAuthorityTime authorityTime,
                                                         const IPdfCancellationSignal* signal)
{
    if (!m_timeStamp)
        return TPdfError::Unexpected;
    const bool atTokenTime = authorityTime == TAuthorityTime::TokenTime;
    return VerifyTimeStampAt(atTokenTime ? &later.Time() : nullptr, atTokenTime ? &later.Accuracy() : nullptr, store,
                             signal);
}

// The stamp is the whole signature here, so its verdict replaces m_status. After an error the
// earlier status stays, which within Verify is Unknown.
void CPdfSignatureValueRFC3161::TakeTimeStampStatus(TPdfError error)
{
    if (Failed(error))
        return;
    const CPdfTimeStamp& stamp = *m_timeStamp;
    m_status = StatusOfTimeStamp(stamp.Status());
    // Loading does not set the algorithms of this kind of value, so they read as unknown until a
    // check has run without error.
    m_contentDigest = stamp.DigestAlgorithm();
    m_signingDigest = stamp.SigningDigestAlgorithm();
    m_signingEncrypt = stamp.SigningEncryptAlgorithm();
    // Names the likelier cause when a failed signature check goes with a weak digest.
    // CertificateError, DigestError and the other verdicts are kept.
    if (m_status == TSignStatus::SignatureError &&
        (PdfIsWeakDigest(m_contentDigest) || PdfIsWeakDigest(m_signingDigest)))
        m_status = TSignStatus::WeakDigest;
}
