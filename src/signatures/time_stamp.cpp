// Time-stamp tokens over OpenSSL's TS functions. OpenSSL checks a token's chain first, then its signing-certificate
// attribute, its signature and its imprint, and stops at the first failure. So the store that it is given lets every
// chain error pass, and the chain is judged afterwards by our own certificate validation: a failure of OpenSSL's
// verification always stands, and OK means that all of it was checked.

#include "signatures/time_stamp.h"

#include "filters/security/open_ssl.h"
#include "signatures/pkcs7.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstring>

namespace {

using TCaps = CPdfSignatureCapabilities;
using TStatus = CPdfTimeStamp::TStatus;

// The deleter is a function pointer fetched through PdfOpenSsl() at run time, so each owner must
// be given one when it is made, even while it holds null.
template <typename T>
using TOwned = std::unique_ptr<T, void (*)(T*)>;

// Not owned. It is atomic because requests may read it on other threads than the one that sets it.
std::atomic<CPdfTimeStampServer*> g_server = nullptr;

constexpr int kNonceBytes = 8;

// The status is stored as an int in the table's rows, and StatusFromErrors casts it back.
constexpr TPdfOpenSslErrorStatus Row(int library, int reason, TStatus status)
{
    return {library, reason, int(status)};
}

// A row is matched by library and reason together, since OpenSSL numbers the reasons of each
// library on their own. A reason without a row ends as Unexpected.
constexpr TPdfOpenSslErrorStatus kErrors[] = {
    Row(ERR_LIB_TS, TS_R_CERTIFICATE_VERIFY_ERROR, TStatus::CertificateError),
    Row(ERR_LIB_TS, TS_R_ESS_SIGNING_CERTIFICATE_ERROR, TStatus::CertificateError),
    Row(ERR_LIB_TS, TS_R_INVALID_SIGNER_CERTIFICATE_PURPOSE, TStatus::CertificateError),
    Row(ERR_LIB_TS, TS_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE, TStatus::CertificateError),
    Row(ERR_LIB_TS, TS_R_SIGNATURE_FAILURE, TStatus::SignatureError),
    Row(ERR_LIB_TS, TS_R_TS_DATASIGN, TStatus::SignatureError),
    Row(ERR_LIB_TS, TS_R_MESSAGE_IMPRINT_MISMATCH, TStatus::DigestError),
    Row(ERR_LIB_TS, TS_R_NONCE_MISMATCH, TStatus::InvalidResult),
    Row(ERR_LIB_TS, TS_R_NONCE_NOT_RETURNED, TStatus::InvalidResult),
    Row(ERR_LIB_TS, TS_R_NO_CONTENT, TStatus::InvalidResult),
    Row(ERR_LIB_TS, TS_R_NO_TIME_STAMP_TOKEN, TStatus::InvalidResult),
    Row(ERR_LIB_TS, TS_R_POLICY_MISMATCH, TStatus::InvalidResult),
    Row(ERR_LIB_TS, TS_R_PKCS7_TO_TS_TST_INFO_FAILED, TStatus::InvalidResult),
    Row(ERR_LIB_TS, TS_R_TOKEN_NOT_PRESENT, TStatus::InvalidResult),
    Row(ERR_LIB_TS, TS_R_TOKEN_PRESENT, TStatus::InvalidResult),
    Row(ERR_LIB_TS, TS_R_TSA_NAME_MISMATCH, TStatus::AuthorityNameError),
    Row(ERR_LIB_TS, TS_R_TSA_UNTRUSTED, TStatus::AuthorityNameError),
    // The signing-certificate attribute is checked by the ESS functions, which report under their own library.
    Row(ERR_LIB_ESS, ESS_R_EMPTY_ESS_CERT_ID_LIST, TStatus::CertificateError),
    Row(ERR_LIB_ESS, ESS_R_ESS_CERT_DIGEST_ERROR, TStatus::CertificateError),
    Row(ERR_LIB_ESS, ESS_R_ESS_CERT_ID_NOT_FOUND, TStatus::CertificateError),
    Row(ERR_LIB_ESS, ESS_R_ESS_CERT_ID_WRONG_ORDER, TStatus::CertificateError),
    Row(ERR_LIB_ESS, ESS_R_ESS_DIGEST_ALG_UNKNOWN, TStatus::CertificateError),
    Row(ERR_LIB_ESS, ESS_R_ESS_SIGNING_CERTIFICATE_ERROR, TStatus::CertificateError),
    Row(ERR_LIB_ESS, ESS_R_MISSING_SIGNING_CERTIFICATE_ATTRIBUTE, TStatus::CertificateError),
};

/// The status that the oldest listed error of the queue means, Unexpected when none is listed. NoMemory.
TPdfError StatusFromErrors(TStatus& status)
{
    int value = int(TStatus::Unexpected);
    const TPdfError error = PdfDrainOpenSslErrors(kErrors, value);
    status = TStatus(value);
    return error;
}

/// The chain is judged by our own validation, after OpenSSL has checked everything else.
int LetChainErrorsPass(int, X509_STORE_CTX*)
{
    // A nonzero result tells OpenSSL to go on past the error; zero would end the run before the
    // signature and the imprint were looked at.
    return 1;
}

/// 0 for anything but an INTEGER that fits.
int32_t SmallInteger(const ASN1_INTEGER* value)
{
    // Null stands for a part of the accuracy that the token leaves out. A value of 3000000000 fits
    // the 64-bit read but exceeds INT32_MAX, 2147483647, and gives 0 too.
    int64_t number = 0;
    if (!value || PdfOpenSsl().ASN1_INTEGER_get_int64(&number, value) != 1 || number < INT32_MIN || number > INT32_MAX)
        return 0;
    return int32_t(number);
}

// The stack still belongs to the token and must not outlive it. It is null when the token carries
// no certificates, which sk_X509_num counts as -1, so that loops over it do nothing.
STACK_OF(X509) * TokenCertificates(const PKCS7& token)
{
    return PdfIsSignedData(token) && token.d.sign ? token.d.sign->cert : nullptr;
}

// Builds a version 1 request for the imprint, with a fresh nonce. The TS setters copy what they
// are given, so the local owners free their parts on every path, and `result` is set only when the
// whole request stands.
TPdfError MakeRequest(int digestNid, TPdfBytes imprint, TOwned<TS_REQ>& result)
{
    TOwned<TS_REQ> request(PdfOpenSsl().TS_REQ_new(), PdfOpenSsl().TS_REQ_free);
    TOwned<TS_MSG_IMPRINT> message(PdfOpenSsl().TS_MSG_IMPRINT_new(), PdfOpenSsl().TS_MSG_IMPRINT_free);
    TOwned<X509_ALGOR> algorithm(PdfOpenSsl().X509_ALGOR_new(), PdfOpenSsl().X509_ALGOR_free);
    if (!request || !message || !algorithm)
        return TPdfError::NoMemory;
    // NID_undef is caught here because OBJ_nid2obj would return a valid "undefined" object for it,
    // and the request would then name no real digest.
    ASN1_OBJECT* object = digestNid == NID_undef ? nullptr : PdfOpenSsl().OBJ_nid2obj(digestNid);
    if (!object || PdfOpenSsl().X509_ALGOR_set0(algorithm.get(), object, V_ASN1_NULL, nullptr) != 1)
        return TPdfError::Unexpected;
    // The last setter asks the authority to include its certificate in the token. LoadTokenInfo
    // takes the signer from there and fails without it.
    if (PdfOpenSsl().TS_MSG_IMPRINT_set_algo(message.get(), algorithm.get()) != 1 ||
        PdfOpenSsl().TS_MSG_IMPRINT_set_msg(message.get(), const_cast<uint8_t*>(imprint.data()), int(imprint.size())) !=
            1 ||
        PdfOpenSsl().TS_REQ_set_version(request.get(), 1) != 1 ||
        PdfOpenSsl().TS_REQ_set_msg_imprint(request.get(), message.get()) != 1 ||
        PdfOpenSsl().TS_REQ_set_cert_req(request.get(), 1) != 1)
        return TPdfError::NoMemory;

    // A positive INTEGER of the random bytes: leading zero bytes are not sent.
    uint8_t random[kNonceBytes];
    // The reply has to repeat this number, so that an answer to an earlier request is not taken
    // for the answer to this one.
    if (PdfOpenSsl().RAND_bytes(random, kNonceBytes) != 1)
        return TPdfError::Unexpected;
    // The bytes are read as an unsigned big-endian number: 00 00 12 34 56 78 9A BC is sent as the
    // six bytes 12 34 56 78 9A BC.
    TOwned<BIGNUM> number(PdfOpenSsl().BN_bin2bn(random, kNonceBytes, nullptr), PdfOpenSsl().BN_free);
    TOwned<ASN1_INTEGER> nonce(number ? PdfOpenSsl().BN_to_ASN1_INTEGER(number.get(), nullptr) : nullptr,
                               PdfOpenSsl().ASN1_INTEGER_free);
    if (!nonce || PdfOpenSsl().TS_REQ_set_nonce(request.get(), nonce.get()) != 1)
        return TPdfError::NoMemory;
    result = std::move(request);
    return TPdfError::None;
}

// Given a null output pointer, an i2d function allocates the buffer itself and returns its length,
// or zero or less on failure. The bytes are copied into `der` and the buffer goes back to OpenSSL.
template <typename T>
TPdfError Encode(int (*encode)(const T*, unsigned char**), const T& value, CPdfByteVector& der)
{
    unsigned char* bytes = nullptr;
    const int length = encode(&value, &bytes);
    if (length <= 0)
        return TPdfError::Unexpected;
    const TPdfError error = der.Set({bytes, size_t(length)});
    // Freed before the error is returned, so that a failed copy does not leak the buffer.
    PdfOpenSsl().OPENSSL_free(bytes);
    return error;
}

}  // namespace

/// One run of OpenSSL's verification: the context, and the store through which it finds the authority's issuers.
class CPdfTimeStamp::CVerification {
public:
    CVerification(TS_VERIFY_CTX* context, const IPdfCancellationSignal* signal)
        : m_context(context, PdfOpenSsl().TS_VERIFY_CTX_free), m_lookup{signal, nullptr}
    {}

    // Null when the context could not be allocated; callers check this before Prepare, which uses
    // it unchecked.
    TS_VERIFY_CTX* Context() const { return m_context.get(); }

    /// The token's certificates and those of the validation data are the untrusted ones. NoMemory, Unexpected.
    TPdfError Prepare(const PKCS7& token, const IPdfValidationData* store)
    {
        X509_STORE* certificates = PdfOpenSsl().X509_STORE_new();
        if (!certificates)
            return TPdfError::NoMemory;
        // The context owns the store from here on, so the early returns below leak nothing. The
        // same holds for the stack of untrusted certificates once it is set.
        PdfOpenSsl().TS_VERIFY_CTX_set_store(m_context.get(), certificates);
        PdfOpenSsl().X509_STORE_set_verify_cb(certificates, LetChainErrorsPass);
        PDF_TRY(PdfAddHostLookup(*certificates, m_lookup));

        STACK_OF(X509)* untrusted = sk_X509_new_null();
        if (!untrusted)
            return TPdfError::NoMemory;
        PdfOpenSsl().TS_VERIFY_CTX_set_certs(m_context.get(), untrusted);
        const STACK_OF(X509)* carried = TokenCertificates(token);
        for (int i = 0; i < sk_X509_num(carried); ++i) {
            X509* certificate = sk_X509_value(carried, i);
            if (!sk_X509_push(untrusted, certificate))
                return TPdfError::NoMemory;
            // The context releases every certificate in its stack, while the token keeps its own
            // reference, so each needs one more. It is taken after the push, so that a failed push
            // leaves the count as it was.
            PdfOpenSsl().X509_up_ref(certificate);
        }
        return PdfAddStoredCertificates(store, *untrusted);
    }

private:
    TOwned<TS_VERIFY_CTX> m_context;
    // A member rather than a local of Prepare, because the lookup is used later, while the
    // verification runs.
    TPdfHostLookup m_lookup;
};

void CPdfTimeStamp::SetTimeStampServerInterface(CPdfTimeStampServer* server)
{
    g_server = server;
}

TPdfError CPdfTimeStamp::Create(CPdfAutoReleasePtr<CPdfTimeStamp>& result)
{
    return PdfCreate(result);
}

CPdfTimeStamp::~CPdfTimeStamp()
{
    PdfOpenSsl().PKCS7_free(m_token);
}

// Drops the token and all that was read from it, but keeps the data, the hash and the imprint's
// digest algorithm, which the next request needs. The certificate is let go before
// ResetValidation, so the result of one that a caller still holds is left alone.
void CPdfTimeStamp::FreeToken()
{
    PdfOpenSsl().PKCS7_free(std::exchange(m_token, nullptr));
    m_time = {};
    m_accuracy = {};
    m_authorityName.Clear();
    m_certificate = nullptr;
    m_signingDigest = TCaps::UnknownDigest;
    m_signingEncrypt = TCaps::UnknownEncryption;
    ResetValidation();
}

void CPdfTimeStamp::ResetValidation()
{
    m_status = TStatus::Unknown;
    m_sound = false;
    if (m_certificate)
        m_certificate->ResetValidation();
}

// The old token goes first, so bytes that do not parse leave the object without one. `consumed` is
// set as soon as the parse succeeds, even if the token's information then proves unreadable.
TPdfError CPdfTimeStamp::LoadToken(TPdfBytes der, size_t* consumed)
{
    FreeToken();
    size_t used = 0;
    PDF_TRY(PdfParsePkcs7(der, m_token, used));
    if (consumed)
        *consumed = used;
    return LoadTokenInfo();
}

// Fills the fields from m_token. Callers run FreeToken beforehand, so optional parts that the
// token lacks keep their empty values.
TPdfError CPdfTimeStamp::LoadTokenInfo()
{
    TOwned<TS_TST_INFO> info(PdfOpenSsl().PKCS7_to_TS_TST_INFO(m_token), PdfOpenSsl().TS_TST_INFO_free);
    // Errors left in the queue by a failed parse would otherwise be read later as the cause of a
    // failed verification.
    PdfClearOpenSslErrors();
    if (!info)
        return TPdfError::Unexpected;
    const X509_ALGOR* imprint =
        PdfOpenSsl().TS_MSG_IMPRINT_get_algo(PdfOpenSsl().TS_TST_INFO_get_msg_imprint(info.get()));
    // The token's own digest algorithm replaces the one set by SetDigestAlgorithm, and a later
    // request uses it as well.
    m_digest = imprint ? PdfDigestAlgorithmFromNid(PdfOpenSsl().OBJ_obj2nid(imprint->algorithm)) : TCaps::UnknownDigest;
    const ASN1_GENERALIZEDTIME* time = PdfOpenSsl().TS_TST_INFO_get_time(info.get());
    PDF_TRY(time ? PdfAsn1TimeToDate(*time, m_time) : TPdfError::Unexpected);
    if (const TS_ACCURACY* accuracy = PdfOpenSsl().TS_TST_INFO_get_accuracy(info.get()))
        m_accuracy = {SmallInteger(PdfOpenSsl().TS_ACCURACY_get_seconds(accuracy)),
                      SmallInteger(PdfOpenSsl().TS_ACCURACY_get_millis(accuracy)),
                      SmallInteger(PdfOpenSsl().TS_ACCURACY_get_micros(accuracy))};
    // The authority's name is optional, so one that cannot be turned into text does not cost the
    // token.
    PDF_TRY(OnlyFatal(PdfGeneralNameToText(PdfOpenSsl().TS_TST_INFO_get_tsa(info.get()), m_authorityName)));

    TPdfSignerAlgorithms algorithms;
    PDF_TRY(PdfGetSignerAlgorithms(*m_token, algorithms));
    m_signingDigest = algorithms.signingDigest;
    m_signingEncrypt = algorithms.signingEncrypt;

    // The returned stack is ours but its certificates still belong to the token, so only the stack
    // is freed. No further certificates are passed in, hence the signer's must be in the token
    // itself.
    TOwned<STACK_OF(X509)> signers(PdfOpenSsl().PKCS7_get0_signers(m_token, nullptr, 0),
                                   [](STACK_OF(X509) * stack) { sk_X509_free(stack); });
    PdfClearOpenSslErrors();
    const X509* signer = signers ? sk_X509_value(signers.get(), 0) : nullptr;
    return signer ? CPdfCertificateImpl::CreateFromX509(*signer, m_certificate) : TPdfError::Unexpected;
}

// Hashes the data or takes the ready digest, sends the request through the transport, and verifies
// the reply against that same request before keeping a copy of its token. The token's fields are
// then loaded and its chain is judged as of now.
TPdfError CPdfTimeStamp::RequestToken(std::u16string_view url, const IPdfCancellationSignal* signal)
{
    // Read once, so that the check and the call below use the same transport even if another is
    // set meanwhile.
    CPdfTimeStampServer* server = g_server;
    if (!server)
        return TPdfError::InvalidArgument;
    CPdfHash imprint(m_digest);
    if (m_data.Size() > 0)
        PDF_TRY(imprint.ComputeHash(m_data));
    else if (m_hash.Size() > 0)
        PDF_TRY(imprint.SetHash(m_hash));
    else
        return TPdfError::InvalidArgument;
    TOwned<TS_REQ> request(nullptr, PdfOpenSsl().TS_REQ_free);
    PDF_TRY(MakeRequest(PdfDigestNid(m_digest), imprint.Hash(), request));
    CPdfByteVector query, reply;
    PDF_TRY(Encode(PdfOpenSsl().i2d_TS_REQ, *request, query));
    PDF_TRY(server->RequestTimeStamp(url, query, reply, signal));

    // Only now is the old token given up: a failure of the transport leaves it and its status in
    // place.
    FreeToken();
    const unsigned char* cursor = reply.Data();
    // d2i takes a long, which has 32 bits on some platforms; a longer reply is handled as one that
    // is no response.
    TOwned<TS_RESP> response(
        reply.Size() > size_t(LONG_MAX) ? nullptr : PdfOpenSsl().d2i_TS_RESP(nullptr, &cursor, long(reply.Size())),
        PdfOpenSsl().TS_RESP_free);
    PdfClearOpenSslErrors();
    PKCS7* token = response ? PdfOpenSsl().TS_RESP_get_token(response.get()) : nullptr;
    // A refusal is a well-formed response without a token, and ends here too.
    if (!token || !PdfOpenSsl().TS_RESP_get_tst_info(response.get())) {
        m_status = TStatus::InvalidResult;
        return TPdfError::InvalidTimestamp;
    }

    CVerification verification(PdfOpenSsl().TS_REQ_to_TS_VERIFY_CTX(request.get(), nullptr), signal);
    if (!verification.Context())
        return TPdfError::NoMemory;
    // The context made from the request already checks the version, the imprint and the nonce, but
    // leaves the signature out unless this flag is added.
    PdfOpenSsl().TS_VERIFY_CTX_add_flags(verification.Context(), TS_VFY_SIGNATURE);
    PDF_TRY(verification.Prepare(*token, nullptr));
    // StatusFromErrors goes by the oldest listed error, so nothing from the preparation may remain
    // in the queue.
    PdfClearOpenSslErrors();
    const bool isVerified = PdfOpenSsl().TS_RESP_verify_response(verification.Context(), response.get()) == 1;
    // Asked before the result is used, since a run cut short would otherwise be reported as a bad
    // token.
    PDF_TRY(PdfCheckCancelled(signal));
    if (!isVerified) {
        PDF_TRY(StatusFromErrors(m_status));
        return TPdfError::InvalidTimestamp;
    }

    // The response owns its token and frees it on return, so a copy is kept.
    m_token = PdfOpenSsl().PKCS7_dup(token);
    if (!m_token)
        return TPdfError::NoMemory;
    TPdfError error = LoadTokenInfo();
    if (Succeeded(error)) {
        // VerifyChain starts from the status of OpenSSL's checks and goes on to the time only
        // while it is OK, so it must be set first.
        m_status = TStatus::OK;
        error = VerifyChain(nullptr, nullptr, nullptr, TokenCertificates(*m_token), signal);
    }
    // Reached, for example, when RefuseClaimedTime cannot read the clock: a call that fails must
    // not leave the status at OK.
    if (Failed(error) && m_status == TStatus::OK)
        m_status = TStatus::Unexpected;
    return error;
}

// Runs OpenSSL's checks on the kept token and then the chain validation. The status is reset
// first, so an early error leaves it Unknown rather than at an older result.
TPdfError CPdfTimeStamp::VerifyAt(const CPdfDateTime* referenceTime, const TPdfAccuracy* accuracy,
                                  const IPdfValidationData* store, const IPdfCancellationSignal* signal)
{
    ResetValidation();
    if (!m_token)
        return TPdfError::Unexpected;
    CVerification verification(PdfOpenSsl().TS_VERIFY_CTX_new(), signal);
    TS_VERIFY_CTX* context = verification.Context();
    if (!context)
        return TPdfError::NoMemory;
    // The signer flag compares the authority's name, where the token states one, with the signer's
    // certificate. Nonce and policy are not checked, as no request is at hand.
    int checks = TS_VFY_SIGNATURE | TS_VFY_SIGNER;
    if (m_data.Size() > 0) {
        // The memory BIO takes its length as an int.
        if (m_data.Size() > size_t(INT_MAX))
            return TPdfError::InvalidArgument;
        // The BIO reads m_data in place, without a copy, and the context frees the BIO, not the
        // data.
        BIO* data = PdfOpenSsl().BIO_new_mem_buf(m_data.Data(), int(m_data.Size()));
        if (!data)
            return TPdfError::NoMemory;
        PdfOpenSsl().TS_VERIFY_CTX_set_data(context, data);
        checks |= TS_VFY_DATA;
    } else if (m_hash.Size() > 0) {
        // The context releases the imprint with OPENSSL_free, so it must get a copy from OpenSSL's
        // allocator and not the vector's own memory.
        auto* imprint = static_cast<unsigned char*>(PdfOpenSsl().OPENSSL_malloc(m_hash.Size()));
        if (!imprint)
            return TPdfError::NoMemory;
        std::memcpy(imprint, m_hash.Data(), m_hash.Size());
        PdfOpenSsl().TS_VERIFY_CTX_set_imprint(context, imprint, long(m_hash.Size()));
        checks |= TS_VFY_IMPRINT;
    } else {
        return TPdfError::InvalidArgument;
    }
    PdfOpenSsl().TS_VERIFY_CTX_set_flags(context, checks);
    PDF_TRY(verification.Prepare(*m_token, store));

    PdfClearOpenSslErrors();
    const bool isVerified = PdfOpenSsl().TS_RESP_verify_token(context, m_token) == 1;
    PDF_TRY(PdfCheckCancelled(signal));
    if (isVerified)
        m_status = TStatus::OK;
    else
        PDF_TRY(StatusFromErrors(m_status));
    // The chain is judged even after a failed check, so that the certificate gets its own result;
    // the status of the first failure stays.
    return VerifyChain(referenceTime, accuracy, store, TokenCertificates(*m_token), signal);
}

// Takes m_status as OpenSSL's checks left it and can only turn OK into a failure, never the
// reverse. A null reference time means now.
TPdfError CPdfTimeStamp::VerifyChain(const CPdfDateTime* referenceTime, const TPdfAccuracy* accuracy,
                                     const IPdfValidationData* store, stack_st_X509* untrusted,
                                     const IPdfCancellationSignal* signal)
{
    // A token over a digest that can be forged vouches for other bytes as well as these, whoever signed it.
    if (m_status == TStatus::OK && (PdfIsWeakDigest(m_digest) || PdfIsWeakDigest(m_signingDigest)))
        m_status = TStatus::SignatureError;
    // Recorded before the chain can lower the status: a token whose authority is not accepted ends
    // as CertificateError and is still sound.
    m_sound = m_status == TStatus::OK && m_certificate;
    if (!m_certificate) {
        m_status = m_status == TStatus::OK ? TStatus::CertificateError : m_status;
        return TPdfError::None;
    }
    const TPdfError error =
        m_certificate->ValidateWithData(CPdfCertificate::TPurpose::TimeStampSigning, referenceTime, accuracy,
                                        CPdfCertificate::TRevocation::Check, store, untrusted, nullptr, signal);
    // An error that is not fatal shows only in the status; a fatal one is also returned below.
    if (m_status == TStatus::OK && (Failed(error) || m_certificate->ChainStatus() != CPdfCertificate::TCertStatus::OK))
        m_status = TStatus::CertificateError;
    PDF_TRY(OnlyFatal(error));
    return m_status == TStatus::OK ? RefuseClaimedTime() : TPdfError::None;
}

// The time is what the authority states, and a sound signature vouches only that it said so. A time that has not come
// even at the far end of the accuracy is no time yet; one outside the validity of the authority's certificate is one
// at which its key vouched for nothing, whenever its chain is judged.
TPdfError CPdfTimeStamp::RefuseClaimedTime()
{
    CPdfDateTime now;
    PDF_TRY(now.InitNow());
    // With the clock at 12:00:00 and a token dated 12:00:03, a widening of 5 seconds gives
    // 11:59:58 and passes, while one of 1 second gives 12:00:02 and is refused.
    if (m_time.Time() - m_accuracy.WideningSeconds() > now.Time()) {
        m_status = TStatus::InvalidResult;
    } else if (m_time.Compare(m_certificate->ValidFrom()) < 0 || m_time.Compare(m_certificate->ValidTo()) > 0) {
        // A time equal to either end of the validity still counts as inside.
        m_status = TStatus::CertificateError;
        // The certificate's chain status was OK until here, so it has to learn of the refused time
        // as well.
        PDF_TRY(m_certificate->RefuseTime(m_time));
    }
    return TPdfError::None;
}

// Encodes the kept token whatever its status, so one that failed verification can be written too.
TPdfError CPdfTimeStamp::Serialize(CPdfByteVector& der) const
{
    return m_token ? Encode(PdfOpenSsl().i2d_PKCS7, *m_token, der) : TPdfError::Unexpected;
}
