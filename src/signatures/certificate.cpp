/*
 * Loads X.509 certificates through OpenSSL, keeps their identity in decoded form and answers from
 * the state that a validation leaves. Both creators end in Load, which takes over the OpenSSL
 * object and has ParseFields decode it. Validation results are kept apart from that identity, so
 * they can be reset without parsing again. Issuers are linked from certificate to certificate, and
 * the questions about a chain walk these links. Validate turns its extra certificates into an
 * OpenSSL stack and passes it on to ValidateWithData.
 */
#include "signatures/certificate.h"

#include "filters/security/open_ssl.h"
#include "signatures/pkcs7.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <atomic>

namespace {

// Not owned. Being atomic covers the pointer alone; the store behind it must live for as long as
// anyone uses it.
std::atomic<CPdfCertificateStore*> g_store = nullptr;

// The cast is unchecked, so `type` must be the one that belongs to T. Finding nothing is no error:
// the result is null and the answer still None, which is why the callers can ignore it.
template <typename T>
TPdfError FirstOfType(const CPdfVector<CPdfAutoReleasePtr<CPdfCertificateExtension>>& extensions,
                      CPdfCertificateExtension::TType type, const T*& result)
{
    result = nullptr;
    for (const auto& extension : extensions)
        if (extension->Type() == type) {
            result = static_cast<const T*>(extension.Ptr());
            break;
        }
    return TPdfError::None;
}

TPdfError DateOf(const ASN1_TIME* time, CPdfDateTime& date)
{
    return time ? PdfAsn1TimeToDate(*time, date) : TPdfError::Unexpected;
}

}  // namespace

CPdfCertificateName::~CPdfCertificateName()
{
    PdfOpenSsl().X509_NAME_free(m_name);
}

// Copies before it frees, so a failure keeps the old name, and passing the name already held works
// too.
TPdfError CPdfCertificateName::Set(const X509_NAME& name)
{
    X509_NAME* copy = PdfOpenSsl().X509_NAME_dup(&name);
    if (!copy)
        return TPdfError::NoMemory;
    PdfOpenSsl().X509_NAME_free(std::exchange(m_name, copy));
    return TPdfError::None;
}

void CPdfCertificate::Open(CPdfCertificateStore* store)
{
    g_store = store;
}

void CPdfCertificate::Close()
{
    g_store = nullptr;
}

CPdfCertificateStore* CPdfCertificate::Store()
{
    return g_store;
}

TPdfError CPdfCertificateImpl::Create(TPdfBytes der, CPdfAutoReleasePtr<CPdfCertificateImpl>& result)
{
    result = nullptr;
    // OpenSSL takes the length as a long. Where that has 32 bits, a size above 2147483647 would
    // turn negative in the cast.
    if (der.size() > size_t(LONG_MAX))
        return TPdfError::Unexpected;
    // d2i_X509 moves the pointer it is given past what it read, so it gets a local one.
    const unsigned char* cursor = der.data();
    X509* parsed = PdfOpenSsl().d2i_X509(nullptr, &cursor, long(der.size()));
    if (!parsed)
        return TPdfError::Unexpected;
    CPdfAutoReleasePtr<CPdfCertificateImpl> made;
    // Until Load is called, nothing else owns the parsed certificate, so it is freed here. From
    // Load on the object owns it, and a failure there frees it through the destructor.
    if (const TPdfError error = PdfCreate(made); Failed(error)) {
        PdfOpenSsl().X509_free(parsed);
        return error;
    }
    PDF_TRY(made->Load(parsed));
    result = std::move(made);
    return TPdfError::None;
}

// Duplicates first, since Load takes ownership and the caller keeps its own certificate.
TPdfError CPdfCertificateImpl::CreateFromX509(const X509& certificate, CPdfAutoReleasePtr<CPdfCertificateImpl>& result)
{
    result = nullptr;
    X509* copy = PdfOpenSsl().X509_dup(&certificate);
    if (!copy)
        return TPdfError::Unexpected;
    CPdfAutoReleasePtr<CPdfCertificateImpl> made;
    if (const TPdfError error = PdfCreate(made); Failed(error)) {
        PdfOpenSsl().X509_free(copy);
        return error;
    }
    PDF_TRY(made->Load(copy));
    result = std::move(made);
    return TPdfError::None;
}

CPdfCertificateImpl::~CPdfCertificateImpl()
{
    FreeContents();
}

// Owns `certificate` from here on, also when parsing fails.
TPdfError CPdfCertificateImpl::Load(X509* certificate)
{
    FreeContents();
    m_x509 = certificate;
    return ParseFields();
}

void CPdfCertificateImpl::FreeContents()
{
    PdfOpenSsl().X509_free(std::exchange(m_x509, nullptr));
    m_extensions.Clear();
    // Trust is cleared with the contents and not in ResetValidation, so a mark that the host store
    // set survives a new validation.
    m_isTrusted = false;
    ResetValidation();
}

void CPdfCertificateImpl::ResetValidation()
{
    m_validationTime = {};
    m_status = TCertStatus::Unknown;
    m_isValidatedWithDocumentData = false;
    m_isRevocationChecked = false;
    m_unreadableData = 0;
    // Drops this certificate's reference to its issuer, and with it the link that the chain walks
    // follow.
    m_issuer = nullptr;
    // Frees the lists along with the stack that holds them; OpenSSL accepts a null stack.
    sk_X509_CRL_pop_free(std::exchange(m_crls, nullptr), PdfOpenSsl().X509_CRL_free);
}

TPdfError CPdfCertificateImpl::ParseFields()
{
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned digestLength = 0;
    if (PdfOpenSsl().X509_digest(m_x509, PdfOpenSsl().EVP_sha1(), digest, &digestLength) == 1)
        PDF_TRY(m_hash.SetHash(digest, digestLength));
    else
        PDF_TRY(m_hash.SetHash(nullptr, 0));
    PdfOpenSsl().X509_check_purpose(m_x509, -1, 0);  // Has OpenSSL decode and cache the extensions.
    // The call above is made for its side effect alone. Errors it may have queued are removed, so
    // that they are not taken for those of a later call.
    PdfOpenSsl().ERR_clear_error();

    // X.509 counts versions from 0: a v3 certificate stores 2, which becomes 3 here.
    m_version = int(PdfOpenSsl().X509_get_version(m_x509)) + 1;
    PDF_TRY(PdfX509NameToText(*PdfOpenSsl().X509_get_subject_name(m_x509), m_subject));
    PDF_TRY(PdfX509NameToText(*PdfOpenSsl().X509_get_issuer_name(m_x509), m_issuerName));

    const ASN1_INTEGER* serial = PdfOpenSsl().X509_get0_serialNumber(m_x509);
    const int serialType = serial ? PdfOpenSsl().ASN1_STRING_type(serial) : 0;
    if (!serial || (serialType != V_ASN1_INTEGER && serialType != V_ASN1_NEG_INTEGER) ||
        PdfOpenSsl().ASN1_STRING_length(serial) < 1)
        return TPdfError::Unexpected;
    // OpenSSL keeps the sign in the type and the magnitude in the bytes. A serial of -5 becomes
    // the two bytes '-' and 0x05, a serial of 5 just 0x05.
    m_serial.Clear();
    if (serialType == V_ASN1_NEG_INTEGER)
        PDF_TRY(m_serial.Add('-'));
    PDF_TRY(
        m_serial.Append({PdfOpenSsl().ASN1_STRING_get0_data(serial), size_t(PdfOpenSsl().ASN1_STRING_length(serial))}));

    PDF_TRY(DateOf(PdfOpenSsl().X509_get0_notBefore(m_x509), m_validFrom));
    PDF_TRY(DateOf(PdfOpenSsl().X509_get0_notAfter(m_x509), m_validTo));

    int digestNid = NID_undef, keyNid = NID_undef;
    // Splits the combined signature algorithm into its parts: sha256WithRSAEncryption gives
    // SHA-256 and RSA. For one that OpenSSL cannot split, both fields keep their unknown defaults.
    if (PdfOpenSsl().OBJ_find_sigid_algs(PdfOpenSsl().X509_get_signature_nid(m_x509), &digestNid, &keyNid) == 1) {
        m_signingDigest = PdfDigestAlgorithmFromNid(digestNid);
        m_signingEncrypt = PdfEncryptAlgorithmFromNid(keyNid);
    }

    // Borrowed from the certificate, so it is not freed. A key that OpenSSL cannot decode makes
    // the whole load fail.
    const EVP_PKEY* key = PdfOpenSsl().X509_get0_pubkey(m_x509);
    if (!key)
        return TPdfError::Unexpected;
    m_keyAlgorithm = PdfEncryptAlgorithmFromNid(PdfOpenSsl().EVP_PKEY_get_base_id(key));
    m_keySize =
        PdfOpenSsl().EVP_PKEY_get_bits(key);  // The largest signature, times 8, would call a P-256 key 576 bits long.

    const ASN1_BIT_STRING *subjectUid = nullptr, *issuerUid = nullptr;
    // OpenSSL takes the issuer's pointer first. Both ids are optional and stay null when absent,
    // which empties the field below.
    PdfOpenSsl().X509_get0_uids(m_x509, &issuerUid, &subjectUid);
    for (auto [uid, bytes] : {std::pair{subjectUid, &m_subjectUid}, std::pair{issuerUid, &m_issuerUid}})
        PDF_TRY(
            uid ? bytes->Set({PdfOpenSsl().ASN1_STRING_get0_data(uid), size_t(PdfOpenSsl().ASN1_STRING_length(uid))})
                : (bytes->Clear(), TPdfError::None));

    // Keeps the order of the certificate, which decides what FirstOfType finds. One extension that
    // cannot be created fails the load.
    for (int i = 0; i < PdfOpenSsl().X509_get_ext_count(m_x509); ++i) {
        CPdfAutoReleasePtr<CPdfCertificateExtension> extension;
        PDF_TRY(CPdfCertificateExtension::Create(*PdfOpenSsl().X509_get_ext(m_x509, i), extension));
        PDF_TRY(m_extensions.Add(std::move(extension)));
    }
    return TPdfError::None;
}

// X509_NAME_cmp compares canonical forms, so names that differ just in letter case or repeated
// spaces can still match.
bool CPdfCertificateImpl::HasSubject(const CPdfCertificateName& name) const
{
    return m_x509 && name.Name() &&
           PdfOpenSsl().X509_NAME_cmp(PdfOpenSsl().X509_get_subject_name(m_x509), name.Name()) == 0;
}

TPdfError CPdfCertificateImpl::Data(CPdfByteVector& der) const
{
    unsigned char* bytes = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself. It must be freed whether or not
    // the copy succeeds, hence the error is held until after that.
    const int length = m_x509 ? PdfOpenSsl().i2d_X509(m_x509, &bytes) : 0;
    if (length <= 0)
        return TPdfError::Unexpected;
    const TPdfError error = der.Set({bytes, size_t(length)});
    PdfOpenSsl().OPENSSL_free(bytes);
    return error;
}

const CPdfCertBasicConstraints* CPdfCertificateImpl::BasicConstraints() const
{
    const CPdfCertBasicConstraints* result;
    PdfIgnore(FirstOfType(m_extensions, CPdfCertificateExtension::TType::BasicConstraints, result));
    return result;
}

const CPdfCertKeyUsage* CPdfCertificateImpl::KeyUsage() const
{
    const CPdfCertKeyUsage* result;
    PdfIgnore(FirstOfType(m_extensions, CPdfCertificateExtension::TType::KeyUsage, result));
    return result;
}

const CPdfCertXKeyUsage* CPdfCertificateImpl::XKeyUsage() const
{
    const CPdfCertXKeyUsage* result;
    PdfIgnore(FirstOfType(m_extensions, CPdfCertificateExtension::TType::ExtKeyUsage, result));
    return result;
}

TPdfError CPdfCertificateImpl::GetSubjectAttribute(const char* shortName, CPdfStringBuffer& text) const
{
    text.Clear();
    return m_x509 ? PdfX509NameEntryText(*PdfOpenSsl().X509_get_subject_name(m_x509), shortName, text)
                  : TPdfError::Unexpected;
}

TPdfError CPdfCertificateImpl::GetIssuerAttribute(const char* shortName, CPdfStringBuffer& text) const
{
    text.Clear();
    return m_x509 ? PdfX509NameEntryText(*PdfOpenSsl().X509_get_issuer_name(m_x509), shortName, text)
                  : TPdfError::Unexpected;
}

TPdfError CPdfCertificateImpl::Refuse(TCertStatus status)
{
    // The reset comes first because it also clears the time and the status set below. If reading
    // the clock fails, the status stays Unknown.
    ResetValidation();
    PDF_TRY(m_validationTime.InitNow());
    m_status = status;
    return TPdfError::None;
}

TPdfError CPdfCertificateImpl::RefuseTime(const CPdfDateTime& requested)
{
    PDF_TRY(Refuse(TCertStatus::TimeInvalid));
    m_requestedTime = requested;
    return TPdfError::None;
}

TPdfError CPdfCertificateImpl::RefuseRevocationData()
{
    return Refuse(TCertStatus::CrlError);
}

// The fault nearest to this certificate wins: OK, Revoked, TimeInvalid from here upwards gives
// Revoked. Before any validation the answer is Unknown.
CPdfCertificate::TCertStatus CPdfCertificateImpl::ChainStatus() const
{
    // Iterative, since a chain is as long as the issuers that a file supplies.
    for (const CPdfCertificateImpl* certificate = this; certificate; certificate = certificate->m_issuer)
        if (certificate->m_status != TCertStatus::OK)
            return certificate->m_status;
    return TCertStatus::OK;
}

// Keeps the earliest end while walking up: ends in 2030, 2027 and 2035 give 2027. Without a linked
// issuer it is the certificate's own end.
TPdfError CPdfCertificateImpl::GetChainValidTo(CPdfDateTime& date) const
{
    date = m_validTo;
    for (const CPdfCertificateImpl* issuer = m_issuer; issuer; issuer = issuer->m_issuer)
        if (issuer->m_validTo.Compare(date) < 0)
            date = issuer->m_validTo;
    return TPdfError::None;
}

size_t CPdfCertificateImpl::CrlCount() const
{
    // OpenSSL counts a null stack as -1, which would become a huge size_t and defeat the bounds
    // check in GetCrl.
    return m_crls ? size_t(sk_X509_CRL_num(m_crls)) : 0;
}

TPdfError CPdfCertificateImpl::GetCrl(size_t index, CPdfByteVector& der) const
{
    if (index >= CrlCount())
        return TPdfError::Unexpected;
    unsigned char* bytes = nullptr;
    const int length = PdfOpenSsl().i2d_X509_CRL(sk_X509_CRL_value(m_crls, int(index)), &bytes);
    if (length <= 0)
        return TPdfError::Unexpected;
    const TPdfError error = der.Set({bytes, size_t(length)});
    PdfOpenSsl().OPENSSL_free(bytes);
    return error;
}

TPdfError CPdfCertificateImpl::Validate(TPurpose purpose, const CPdfDateTime* referenceTime,
                                        const TPdfAccuracy* accuracy, TRevocation revocation,
                                        const IPdfValidationData* store,
                                        std::span<const CPdfAutoReleasePtr<CPdfCertificate>> extra,
                                        const IPdfCancellationSignal* signal)
{
    // The deleter frees the stack with its certificates on every way out, early returns included.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> untrusted(
        sk_X509_new_null(), [](STACK_OF(X509) * stack) { sk_X509_pop_free(stack, PdfOpenSsl().X509_free); });
    if (!untrusted)
        return TPdfError::NoMemory;
    // The interface gives no access to an X509, so each certificate goes through its DER and is
    // parsed anew. Unlike unreadable entries of the validation data, one that fails here ends the
    // validation with an error.
    for (const auto& certificate : extra) {
        CPdfByteVector der;
        PDF_TRY(certificate->Data(der));
        const unsigned char* cursor = der.Data();
        X509* parsed = PdfOpenSsl().d2i_X509(nullptr, &cursor, long(der.Size()));
        if (!parsed)
            return TPdfError::Unexpected;
        // The stack takes over the certificate only when the push succeeds.
        if (!sk_X509_push(untrusted.get(), parsed)) {
            PdfOpenSsl().X509_free(parsed);
            return TPdfError::NoMemory;
        }
    }
    return ValidateWithData(purpose, referenceTime, accuracy, revocation, store, untrusted.get(), nullptr, signal);
}
