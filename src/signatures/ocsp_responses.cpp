/*
 * Collects the basic part of OCSP responses and answers from them whether a certificate was
 * revoked by a given time. Adding checks form only: whatever does not parse, or reports no
 * success, is dropped without an error. The signature is judged in the query, because it depends
 * on the issuer that the caller names; a response is therefore verified again on each query. A
 * statement counts once its response is vouched for, its certificate identifier matches and its
 * dates fit.
 */
#include "signatures/ocsp_responses.h"

#include "filters/security/open_ssl.h"
#include "signatures/certificate.h"
#include "signatures/pkcs7.h"

#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

namespace {

// The deleter is a function pointer, so each owner has to be given the free function that matches
// its type.
template <typename T>
using TOwned = std::unique_ptr<T, void (*)(T*)>;

/// Whether the single response is about `certificate`, as its issuer's name and key and its serial number identify it.
bool IsAbout(const OCSP_SINGLERESP& single, const X509& certificate, const X509& issuer)
{
    const OCSP_CERTID* id = PdfOpenSsl().OCSP_SINGLERESP_get0_id(&single);
    ASN1_OBJECT* digest = nullptr;
    if (!id || PdfOpenSsl().OCSP_id_get0_info(nullptr, &digest, nullptr, nullptr, const_cast<OCSP_CERTID*>(id)) != 1)
        return false;
    // The responder chose the digest that hashes the issuer's name and key, so the identifier is
    // rebuilt with the same one: a SHA-1 identifier never equals a SHA-256 one for the same
    // certificate. With a digest that is not found, nothing matches.
    const EVP_MD* md = PdfFindDigest(PdfOpenSsl().OBJ_obj2nid(digest));
    TOwned<OCSP_CERTID> own(md ? PdfOpenSsl().OCSP_cert_to_id(md, &certificate, &issuer) : nullptr,
                            PdfOpenSsl().OCSP_CERTID_free);
    return own && PdfOpenSsl().OCSP_id_cmp(own.get(), id) == 0;
}

}  // namespace

void CPdfOcspResponses::TDeleter::operator()(OCSP_BASICRESP* response) const
{
    PdfOpenSsl().OCSP_BASICRESP_free(response);
}

CPdfOcspResponses::CPdfOcspResponses() = default;
CPdfOcspResponses::~CPdfOcspResponses() = default;

TPdfError CPdfOcspResponses::Add(TPdfBytes der)
{
    // Parsing advances the pointer it is given, hence a copy.
    const unsigned char* cursor = der.data();
    TOwned<OCSP_RESPONSE> response(PdfOpenSsl().d2i_OCSP_RESPONSE(nullptr, &cursor, long(der.size())),
                                   PdfOpenSsl().OCSP_RESPONSE_free);
    // A failed parse leaves entries in the thread's OpenSSL error queue, which a later call could
    // take for its own.
    PdfClearOpenSslErrors();
    return response ? Add(*response) : TPdfError::None;
}

TPdfError CPdfOcspResponses::Add(OCSP_RESPONSE& response)
{
    if (PdfOpenSsl().OCSP_response_status(&response) != OCSP_RESPONSE_STATUS_SUCCESSFUL)
        return TPdfError::None;
    // The basic response comes back as an object of its own, so it outlives `response`, which the
    // DER overload frees on return.
    std::unique_ptr<OCSP_BASICRESP, TDeleter> basic(PdfOpenSsl().OCSP_response_get1_basic(&response));
    PdfClearOpenSslErrors();
    return basic ? m_responses.Add(std::move(basic)) : TPdfError::None;
}

TPdfError CPdfOcspResponses::AddStored(const IPdfValidationData* store)
{
    for (size_t i = 0; store && i < store->OcspCount(); ++i) {
        CPdfByteVector der;
        const TPdfError error = store->ReadOcsp(i, der);
        PDF_TRY(OnlyFatal(error));
        if (Succeeded(error))
            PDF_TRY(Add({der.Data(), der.Size()}));
    }
    return TPdfError::None;
}

bool CPdfOcspResponses::Revokes(const X509& certificate, const X509& issuer, time_t time) const
{
    time_t now = std::time(nullptr);
    // X509_cmp_time answers -1 for a time up to the one compared with, 1 for a later one, 0 for one it cannot read.
    const auto isUpTo = [](const ASN1_TIME* value, time_t& bound) {
        // A missing or unreadable date gives false, so a statement without a usable thisUpdate or
        // revocation time does not revoke.
        return value && PdfOpenSsl().X509_cmp_time(value, &bound) == -1;
    };
    for (const auto& response : m_responses) {
        if (!IsVouchedFor(*response, issuer))
            continue;
        for (int i = 0; i < PdfOpenSsl().OCSP_resp_count(response.get()); ++i) {
            OCSP_SINGLERESP* single = PdfOpenSsl().OCSP_resp_get0(response.get(), i);
            int reason = 0;
            ASN1_GENERALIZEDTIME *revoked = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
            if (!single || !IsAbout(*single, certificate, issuer) ||
                PdfOpenSsl().OCSP_single_get0_status(single, &reason, &revoked, &thisUpdate, &nextUpdate) !=
                    V_OCSP_CERTSTATUS_REVOKED)
                continue;
            // A statement dated ahead of the present, or one that had ended by the time that it should speak for,
            // says nothing of that time.
            if (!isUpTo(thisUpdate, now) || (nextUpdate && isUpTo(nextUpdate, time)))
                continue;
            // With thisUpdate 10:00, nextUpdate 12:00 and revocation at 09:00, a `time` of 09:30
            // or 11:00 gives true, 08:00 precedes the revocation, and at 12:00 the statement has
            // ended.
            if (isUpTo(revoked, time))
                return true;
        }
    }
    return false;
}

/// Whether `issuer` vouches for the response: it signed it, or it certified the responder that did for OCSP signing,
/// while that certificate was valid.
bool CPdfOcspResponses::IsVouchedFor(OCSP_BASICRESP& response, const X509& issuer) const
{
    // A response that its issuer signs may leave its certificate out.
    TOwned<STACK_OF(X509)> known(sk_X509_new_null(), [](STACK_OF(X509) * stack) { sk_X509_free(stack); });
    X509* signer = nullptr;
    // The lookup goes by the responder's name or key hash and proves no signature yet. The stack
    // holds borrowed pointers, so only the stack itself is freed.
    if (!known || !sk_X509_push(known.get(), const_cast<X509*>(&issuer)) ||
        PdfOpenSsl().OCSP_resp_get0_signer(&response, &signer, known.get()) != 1 || !signer)
        return false;
    if (PdfOpenSsl().X509_cmp(signer, &issuer) != 0) {
        EVP_PKEY* key = PdfOpenSsl().X509_get0_pubkey(&issuer);
        const ASN1_GENERALIZEDTIME* produced = PdfOpenSsl().OCSP_resp_get0_produced_at(&response);
        // Without the extension OpenSSL reports the usage with all bits set, so the flag must be
        // tested too, or any certificate lacking it would pass as a responder.
        const bool isResponder = (PdfOpenSsl().X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) &&
                                 (PdfOpenSsl().X509_get_extended_key_usage(signer) & XKU_OCSP_SIGN);
        // The validity period is held against the production time, not the present, so a response
        // keeps its worth after the responder's certificate expires.
        if (!isResponder || !key || !produced ||
            PdfOpenSsl().X509_NAME_cmp(PdfOpenSsl().X509_get_issuer_name(signer),
                                       PdfOpenSsl().X509_get_subject_name(&issuer)) != 0 ||
            PdfOpenSsl().X509_verify(signer, key) != 1 ||
            PdfOpenSsl().ASN1_TIME_compare(PdfOpenSsl().X509_get0_notBefore(signer), produced) > 0 ||
            PdfOpenSsl().ASN1_TIME_compare(produced, PdfOpenSsl().X509_get0_notAfter(signer)) > 0)
            return false;
    }
    TOwned<STACK_OF(X509)> signers(sk_X509_new_null(), [](STACK_OF(X509) * stack) { sk_X509_free(stack); });
    // No chain is built, which is why no store is needed, and the response's own certificates are
    // not searched: only the signer checked above can match.
    constexpr unsigned long kSignatureOnly = OCSP_NOINTERN | OCSP_NOVERIFY | OCSP_NOCHECKS | OCSP_NOEXPLICIT;
    const bool isSigned = signers && sk_X509_push(signers.get(), signer) &&
                          PdfOpenSsl().OCSP_basic_verify(&response, signers.get(), nullptr, kSignatureOnly) == 1;
    PdfClearOpenSslErrors();
    return isSigned;
}
