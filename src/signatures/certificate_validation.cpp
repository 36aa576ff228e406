// Building and checking a certificate's chain with OpenSSL. Trust anchors and downloaded revocation lists come from
// the host's store through a lookup method of our own; X509_V_FLAG_PARTIAL_CHAIN stays off, so that only a
// self-signed certificate ends a chain.

#include "core/trace.h"
#include "filters/security/open_ssl.h"
#include "signatures/certificate.h"
#include "signatures/ocsp_responses.h"
#include "signatures/pkcs7.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace {

using TStatus = CPdfCertificate::TCertStatus;

constexpr const char* kLookupName = "Lookup certificates through platform specific callback interface";
constexpr size_t kTracedSubjectBytes = 200;

constexpr struct {
    int code;
    TStatus status;
} kVerifyErrors[] = {
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, TStatus::UnknownCA},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, TStatus::UnknownCA},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, TStatus::UnknownCA},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, TStatus::UnknownCA},
    {X509_V_ERR_CERT_CHAIN_TOO_LONG, TStatus::UnknownCA},
    {X509_V_ERR_NO_ISSUER_PUBLIC_KEY, TStatus::UnknownCA},
    {X509_V_ERR_INVALID_CA, TStatus::UnknownCA},
    {X509_V_ERR_PATH_LENGTH_EXCEEDED, TStatus::UnknownCA},
    {X509_V_ERR_UNABLE_TO_GET_CRL, TStatus::CrlError},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE, TStatus::CrlError},
    {X509_V_ERR_CRL_SIGNATURE_FAILURE, TStatus::CrlError},
    {X509_V_ERR_CRL_NOT_YET_VALID, TStatus::CrlError},
    {X509_V_ERR_CRL_HAS_EXPIRED, TStatus::CrlError},
    {X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD, TStatus::CrlError},
    {X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD, TStatus::CrlError},
    {X509_V_ERR_DIFFERENT_CRL_SCOPE, TStatus::CrlError},
    {X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION, TStatus::CrlError},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE, TStatus::Invalid},
    {X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY, TStatus::Invalid},
    {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, TStatus::Invalid},
    {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, TStatus::Invalid},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, TStatus::SignatureFailure},
    {X509_V_ERR_CERT_NOT_YET_VALID, TStatus::TimeInvalid},
    {X509_V_ERR_CERT_HAS_EXPIRED, TStatus::TimeInvalid},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, TStatus::NotTrusted},
    {X509_V_ERR_CERT_UNTRUSTED, TStatus::NotTrusted},
    {X509_V_ERR_CERT_REJECTED, TStatus::NotTrusted},
    {X509_V_ERR_CERT_REVOKED, TStatus::Revoked},
    {X509_V_ERR_INVALID_PURPOSE, TStatus::InvalidPurpose},
};

// X509_V_OK has no row and would come out as Unexpected, so CheckChain deals with it before it
// asks here.
TStatus StatusOf(int code)
{
    for (const auto& entry : kVerifyErrors)
        if (entry.code == code)
            return entry.status;
    return TStatus::Unexpected;
}

bool IsSelfIssued(const X509& certificate)
{
    return PdfOpenSsl().X509_NAME_cmp(PdfOpenSsl().X509_get_subject_name(&certificate),
                                      PdfOpenSsl().X509_get_issuer_name(&certificate)) == 0;
}

// OpenSSL asks here for an issuer that it still lacks. A hit goes into the verification's store as
// well as into `result`, which is how CheckChain later sees which certificates came from the host;
// 1 means found and 0 means none.
int FindCertificate(X509_LOOKUP& lookup, const X509_NAME& name, X509_OBJECT& result)
{
    CPdfCertificateStore* host = CPdfCertificate::Store();
    const auto* lookupContext = static_cast<const TPdfHostLookup*>(PdfOpenSsl().X509_LOOKUP_get_method_data(&lookup));
    CPdfCertificateName subject;
    CPdfAutoReleasePtr<CPdfCertificateImpl> found;
    if (!host || Failed(subject.Set(name)))
        return 0;
    // A host that fails counts as a host without the certificate: `found` alone decides, and
    // OpenSSL then reports the missing issuer itself.
    PdfIgnore(host->FindCertificateBySubject(subject, false, lookupContext->signal, found));
    X509* certificate = found ? const_cast<X509*>(found->X509Certificate()) : nullptr;
    // What the store holds ends a chain when it names itself as its issuer, whatever key signed it: only a
    // certificate that the host trusts may.
    if (!certificate || (!found->IsTrusted() && IsSelfIssued(*certificate)) ||
        PdfOpenSsl().X509_STORE_add_cert(PdfOpenSsl().X509_LOOKUP_get_store(&lookup), certificate) != 1)
        return 0;
    // OpenSSL takes its own reference to what it is handed; the store keeps this one alive.
    if (PdfOpenSsl().X509_OBJECT_set1_X509(&result, certificate) != 1)
        return 0;
    PdfOpenSsl().X509_free(certificate);
    return 1;
}

// Downloads the lists that the certificate under check names in its distribution points. The
// request must be for that certificate's issuer, because the addresses come from the certificate
// and not from `name`. Without the verification context there is no current certificate, so
// nothing is found.
int FindCrls(X509_LOOKUP& lookup, const X509_NAME& name, X509_OBJECT& result)
{
    CPdfCertificateStore* host = CPdfCertificate::Store();
    const auto* lookupContext = static_cast<const TPdfHostLookup*>(PdfOpenSsl().X509_LOOKUP_get_method_data(&lookup));
    X509* current =
        lookupContext->context ? PdfOpenSsl().X509_STORE_CTX_get_current_cert(lookupContext->context) : nullptr;
    if (!host || !current || PdfOpenSsl().X509_NAME_cmp(PdfOpenSsl().X509_get_issuer_name(current), &name) != 0)
        return 0;
    std::unique_ptr<STACK_OF(DIST_POINT), void (*)(STACK_OF(DIST_POINT)*)> points(
        static_cast<STACK_OF(DIST_POINT)*>(
            PdfOpenSsl().X509_get_ext_d2i(current, NID_crl_distribution_points, nullptr, nullptr)),
        [](STACK_OF(DIST_POINT) * stack) { sk_DIST_POINT_pop_free(stack, PdfOpenSsl().DIST_POINT_free); });
    X509_STORE* store = PdfOpenSsl().X509_LOOKUP_get_store(&lookup);
    int added = 0;
    for (int i = 0; points && i < sk_DIST_POINT_num(points.get()); ++i) {
        const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
        // Type 0 is the full name. The other form, a name relative to the issuer, shares the same
        // union, so reading `fullname` from it would misread memory.
        if (!point->distpoint || point->distpoint->type != 0)
            continue;
        const GENERAL_NAMES* names = point->distpoint->name.fullname;
        // After a cancellation no further address is tried, and CheckChain turns the signal into
        // an error once OpenSSL returns.
        for (int j = 0; j < sk_GENERAL_NAME_num(names) && Succeeded(PdfCheckCancelled(lookupContext->signal)); ++j) {
            const GENERAL_NAME* uri = sk_GENERAL_NAME_value(names, j);
            CPdfStringBuffer text;
            CPdfByteVector der;
            if (uri->type != GEN_URI || Failed(PdfGeneralNameToText(uri, text)) ||
                Failed(host->GetCRLByUri(text, der, lookupContext->signal)))
                continue;
            const unsigned char* cursor = der.Data();
            X509_CRL* crl = PdfOpenSsl().d2i_X509_CRL(nullptr, &cursor, long(der.Size()));
            if (!crl)
                continue;
            added += PdfOpenSsl().X509_STORE_add_crl(store, crl) == 1;
            PdfOpenSsl().X509_CRL_free(crl);  // The store holds it, or an equal one that it had already.
        }
    }
    // A downloaded list may belong to another issuer, so the answer is looked up by `name` instead
    // of handing back the last one parsed. With nothing added the search is skipped and the lookup
    // answers 0.
    const X509_OBJECT* stored = added ? PdfOpenSsl().X509_OBJECT_retrieve_by_subject(
                                            PdfOpenSsl().X509_STORE_get0_objects(store), X509_LU_CRL, &name)
                                      : nullptr;
    X509_CRL* crl = stored ? PdfOpenSsl().X509_OBJECT_get0_X509_CRL(stored) : nullptr;
    // OpenSSL takes its own reference to what it is handed; the store keeps this one alive.
    if (!crl || PdfOpenSsl().X509_OBJECT_set1_X509_CRL(&result, crl) != 1)
        return 0;
    PdfOpenSsl().X509_CRL_free(crl);
    return 1;
}

int GetBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* result)
{
    if (!lookup || !name || !result)
        return 0;
    if (type == X509_LU_X509)
        return FindCertificate(*lookup, *name, *result);
    return type == X509_LU_CRL ? FindCrls(*lookup, *name, *result) : 0;
}

struct TLookupMethod {
    X509_LOOKUP_METHOD* method = PdfOpenSsl().X509_LOOKUP_meth_new(kLookupName);
    const bool isReady = method && PdfOpenSsl().X509_LOOKUP_meth_set_get_by_subject(method, GetBySubject) == 1;

    ~TLookupMethod() { PdfOpenSsl().X509_LOOKUP_meth_free(method); }
};

X509_LOOKUP_METHOD* LookupMethod()
{
    // Built once for the process, on first use, and shared by all stores; what differs between
    // validations travels in the method data of each lookup.
    static const TLookupMethod method;
    return method.isReady ? method.method : nullptr;
}

template <typename T>
using TOwned = std::unique_ptr<T, void (*)(T*)>;

/// OpenSSL takes a certificate that a list names as revoked for revoked from the first; it stood until the date that
/// the list gives, and a chain judged before that date stands.
int PassLaterRevocations(int isOk, X509_STORE_CTX* context)
{
    if (isOk || PdfOpenSsl().X509_STORE_CTX_get_error(context) != X509_V_ERR_CERT_REVOKED)
        return isOk;
    X509_CRL* crl = PdfOpenSsl().X509_STORE_CTX_get0_current_crl(context);
    X509* certificate = PdfOpenSsl().X509_STORE_CTX_get_current_cert(context);
    X509_REVOKED* entry = nullptr;
    // This is the moment that CheckChain set on the store, so the callback and OpenSSL judge by
    // the same clock. X509_cmp_time answers 1 only for a later date: judged at 1000, an entry
    // dated 2000 is passed, one dated 1000 or 500 stays revoked, and so does one whose date cannot
    // be read.
    time_t time = PdfOpenSsl().X509_VERIFY_PARAM_get_time(PdfOpenSsl().X509_STORE_CTX_get0_param(context));
    if (!crl || !certificate || PdfOpenSsl().X509_CRL_get0_by_cert(crl, &entry, certificate) != 1 || !entry ||
        PdfOpenSsl().X509_cmp_time(PdfOpenSsl().X509_REVOKED_get0_revocationDate(entry), &time) != 1)
        return 0;
    // CheckChain reads the code after verification, so returning 1 alone would leave the
    // certificate marked as revoked.
    PdfOpenSsl().X509_STORE_CTX_set_error(context, X509_V_OK);
    return 1;
}

/// The extensions of a list and of its entries that the reading of revocations knows. A list with another critical
/// one says something that cannot be read, so nothing that it says counts.
constexpr int kKnownCrlExtensions[] = {NID_issuing_distribution_point, NID_delta_crl,   NID_crl_number,
                                       NID_authority_key_identifier,   NID_crl_reason,  NID_invalidity_date,
                                       NID_certificate_issuer,         NID_freshest_crl};

template <typename Get>
bool AreCriticalExtensionsKnown(int count, Get&& get)
{
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION* extension = get(i);
        const int nid = PdfOpenSsl().OBJ_obj2nid(PdfOpenSsl().X509_EXTENSION_get_object(extension));
        if (PdfOpenSsl().X509_EXTENSION_get_critical(extension) == 1 &&
            std::ranges::find(kKnownCrlExtensions, nid) == std::end(kKnownCrlExtensions))
            return false;
    }
    return true;
}

bool IsReadable(const X509_CRL& crl, const X509_REVOKED& entry)
{
    return AreCriticalExtensionsKnown(PdfOpenSsl().X509_CRL_get_ext_count(&crl),
                                      [&](int i) { return PdfOpenSsl().X509_CRL_get_ext(&crl, i); }) &&
           AreCriticalExtensionsKnown(PdfOpenSsl().X509_REVOKED_get_ext_count(&entry),
                                      [&](int i) { return PdfOpenSsl().X509_REVOKED_get_ext(&entry, i); });
}

/// Extended key usages of a document signer besides e-mail protection: any purpose, document signing, and the
/// authentic-documents usage that signing applications give their certificates.
constexpr std::string_view kDocumentSigningUsages[] = {"2.5.29.37.0", "1.3.6.1.5.5.7.3.36", "1.2.840.113583.1.1.5"};

}  // namespace

namespace {

/// Hands the DER of each entry that `read` gives to `add`, which answers Corrupted for bytes that it cannot parse.
template <typename Read, typename Add>
TPdfError AddReadable(size_t count, Read&& read, Add&& add, size_t* unreadable)
{
    for (size_t i = 0; i < count; ++i) {
        CPdfByteVector der;
        TPdfError error = read(i, der);
        if (Succeeded(error))
            error = add(TPdfBytes(der.Data(), der.Size()));
        // A failure that OnlyFatal returns ends the loop with the error. Any other, whether from
        // reading or parsing, drops just this entry, and `unreadable`, which may be null, counts
        // it.
        PDF_TRY(OnlyFatal(error));
        if (Failed(error)) {
            PdfTrace("Passed over validation data that does not read\n");
            if (unreadable)
                ++*unreadable;
        }
    }
    return TPdfError::None;
}

}  // namespace

TPdfError PdfAddStoredCertificates(const IPdfValidationData* store, stack_st_X509& certificates, size_t* unreadable)
{
    if (!store)
        return TPdfError::None;
    return AddReadable(
        store->CertificateCount(), [store](size_t i, CPdfByteVector& der) { return store->ReadCertificate(i, der); },
        [&certificates](TPdfBytes der) {
            const unsigned char* cursor = der.data();
            X509* certificate = PdfOpenSsl().d2i_X509(nullptr, &cursor, long(der.size()));
            if (!certificate)
                return TPdfError::Corrupted;
            // A successful push hands the only reference to the stack, whose owner must free it. A
            // failed push leaves it here, so it has to be released before NoMemory is returned.
            if (sk_X509_push(&certificates, certificate))
                return TPdfError::None;
            PdfOpenSsl().X509_free(certificate);
            return TPdfError::NoMemory;
        },
        unreadable);
}

TPdfError PdfAddStoredCrls(const IPdfValidationData* store, stack_st_X509_CRL& crls, size_t* unreadable)
{
    if (!store)
        return TPdfError::None;
    return AddReadable(
        store->CrlCount(), [store](size_t i, CPdfByteVector& der) { return store->ReadCrl(i, der); },
        [&crls](TPdfBytes der) {
            const unsigned char* cursor = der.data();
            X509_CRL* crl = PdfOpenSsl().d2i_X509_CRL(nullptr, &cursor, long(der.size()));
            if (!crl)
                return TPdfError::Corrupted;
            if (sk_X509_CRL_push(&crls, crl))
                return TPdfError::None;
            PdfOpenSsl().X509_CRL_free(crl);
            return TPdfError::NoMemory;
        },
        unreadable);
}

// Keeps only the address of `lookup`, so it must outlive all verifying done with the store. A null
// method, from a TLookupMethod that could not be built, comes out as NoMemory.
TPdfError PdfAddHostLookup(X509_STORE& store, TPdfHostLookup& lookup)
{
    X509_LOOKUP_METHOD* method = LookupMethod();
    X509_LOOKUP* added = method ? PdfOpenSsl().X509_STORE_add_lookup(&store, method) : nullptr;
    if (!added || PdfOpenSsl().X509_LOOKUP_set_method_data(added, reinterpret_cast<char*>(&lookup)) != 1)
        return TPdfError::NoMemory;
    return TPdfError::None;
}

// Gathers what chain building may draw on, then lets CheckChain give the verdict. Certificates
// from `extra` and the stored data go in as untrusted: they can fill gaps in the chain, yet cannot
// anchor it.
TPdfError CPdfCertificateImpl::ValidateWithData(TPurpose purpose, const CPdfDateTime* referenceTime,
                                                const TPdfAccuracy* accuracy, TRevocation revocation,
                                                const IPdfValidationData* store, stack_st_X509* extra,
                                                stack_st_X509_CRL* crls, const IPdfCancellationSignal* signal)
{
    CPdfAsciiStringBuffer line;
    for (const char16_t unit : m_subject.View().substr(0, kTracedSubjectBytes))
        PDF_TRY(line.AppendChar(char(unit)));
    PDF_TRY(line.Append("\n"));
    PdfTrace("Verify certificate with subject: ");
    PdfTrace(line);
    ResetValidation();

    TOwned<STACK_OF(X509)> untrusted(sk_X509_new_null(),
                                     [](STACK_OF(X509) * stack) { sk_X509_pop_free(stack, PdfOpenSsl().X509_free); });
    if (!untrusted)
        return TPdfError::NoMemory;
    // A null stack has the size -1, so a caller without extra certificates needs no special case.
    for (int i = 0; i < sk_X509_num(extra); ++i) {
        X509* certificate = sk_X509_value(extra, i);
        if (!sk_X509_push(untrusted.get(), certificate))
            return TPdfError::NoMemory;
        // The untrusted stack frees its elements at the end while `extra` keeps its own, so each
        // one needs a second reference. It is taken after the push so that a failed push leaves
        // the count as it was.
        PdfOpenSsl().X509_up_ref(certificate);
    }
    PDF_TRY(PdfAddStoredCertificates(store, *untrusted, &m_unreadableData));
    PDF_TRY(GatherCrls(store, crls));

    PDF_TRY(CheckChain(purpose, referenceTime, accuracy, revocation, untrusted.get(), store, signal));
    if (revocation == TRevocation::Check && m_status == TCertStatus::CrlError) {
        // Revocation that cannot be checked is no reason to reject the chain; the flag tells it was not checked.
        const size_t unreadable = m_unreadableData;
        // The second pass reads no stored data again, so the count from the first is carried over
        // the reset.
        ResetValidation();
        m_unreadableData = unreadable;
        PDF_TRY(CheckChain(purpose, referenceTime, accuracy, TRevocation::Skip, untrusted.get(), store, signal));
    }
    return TPdfError::None;
}

TPdfError CPdfCertificateImpl::GatherCrls(const IPdfValidationData* store, stack_st_X509_CRL* crls)
{
    // Holds one reference to each list: the caller's gain one here, the stored ones arrive with
    // theirs. CheckChain lends the stack to OpenSSL and later appends what the host downloaded.
    m_crls = sk_X509_CRL_new_null();
    if (!m_crls)
        return TPdfError::NoMemory;
    for (int i = 0; i < sk_X509_CRL_num(crls); ++i) {
        X509_CRL* crl = sk_X509_CRL_value(crls, i);
        if (!sk_X509_CRL_push(m_crls, crl))
            return TPdfError::NoMemory;
        PdfOpenSsl().X509_CRL_up_ref(crl);
    }
    return PdfAddStoredCrls(store, *m_crls, &m_unreadableData);
}

TPdfError CPdfCertificateImpl::CheckChain(TPurpose purpose, const CPdfDateTime* referenceTime,
                                          const TPdfAccuracy* accuracy, TRevocation revocation,
                                          stack_st_X509* untrusted, const IPdfValidationData*,
                                          const IPdfCancellationSignal* signal)
{
    PDF_TRY(PdfCheckCancelled(signal));
    PDF_TRY(m_validationTime.InitNow());
    m_requestedTime = {};
    // With a reference time of 1000 and a widening of 5 the chain is judged at 995, while
    // m_requestedTime keeps 1000. Without a reference time the current time is used, the requested
    // one stays empty and `accuracy` has no effect.
    if (referenceTime) {
        m_validationTime = m_requestedTime = *referenceTime;
        if (accuracy) {
            PDF_TRY(m_validationTime.Init(referenceTime->Time() - accuracy->WideningSeconds()));
        }
    }

    TOwned<X509_STORE_CTX> context(PdfOpenSsl().X509_STORE_CTX_new(), PdfOpenSsl().X509_STORE_CTX_free);
    TOwned<X509_STORE> verification(PdfOpenSsl().X509_STORE_new(), PdfOpenSsl().X509_STORE_free);
    if (!context || !verification)
        return TPdfError::NoMemory;
    // An error that stops the check midway must not leave an OK behind, while a verdict already
    // reached is kept. Success passes through untouched.
    const auto fail = [this](TPdfError error) {
        if (Failed(error) && m_status == TCertStatus::OK)
            m_status = TCertStatus::Unexpected;
        return error;
    };
    // The time and the callback are set on the store before X509_STORE_CTX_init, which copies both
    // into the context; set on the store afterwards, they would not reach this verification.
    PdfOpenSsl().X509_VERIFY_PARAM_set_time(PdfOpenSsl().X509_STORE_get0_param(verification.get()),
                                            time_t(m_validationTime.Time()));

    PdfOpenSsl().X509_STORE_set_verify_cb(verification.get(), PassLaterRevocations);
    TPdfHostLookup lookup{signal, context.get()};
    PDF_TRY(fail(PdfAddHostLookup(*verification, lookup)));

    if (PdfOpenSsl().X509_STORE_CTX_init(context.get(), verification.get(), m_x509, untrusted) != 1)
        return fail(TPdfError::Unexpected);
    // Only time stamping has its purpose checked by OpenSSL; document signing is judged by
    // CheckOwnRules after the chain is linked.
    if (purpose == TPurpose::TimeStampSigning &&
        PdfOpenSsl().X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_TIMESTAMP_SIGN) != 1)
        return fail(TPdfError::Unexpected);
    if (revocation == TRevocation::Check) {
        m_isRevocationChecked = true;
        // X509_V_FLAG_CRL_CHECK alone covers the leaf, and the second flag extends it to the whole
        // chain. The context borrows m_crls without a reference of its own.
        PdfOpenSsl().X509_STORE_CTX_set0_crls(context.get(), m_crls);
        PdfOpenSsl().X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL |
                                                                 X509_V_FLAG_EXTENDED_CRL_SUPPORT);
    }

    // Leftover errors of earlier calls would otherwise be drained below as if this verification
    // had raised them.
    PdfClearOpenSslErrors();
    const bool isVerified = PdfOpenSsl().X509_verify_cert(context.get()) == 1;
    PDF_TRY(fail(PdfCheckCancelled(signal)));
    if (!isVerified) {
        m_isRevocationChecked = false;
        int ignored = 0;
        PDF_TRY(fail(PdfDrainOpenSslErrors({}, ignored)));
    }
    const int code = PdfOpenSsl().X509_STORE_CTX_get_error(context.get());
    if (code == X509_V_ERR_OUT_OF_MEM)
        return fail(TPdfError::NoMemory);
    const TStatus status = code == X509_V_OK ? TStatus::OK : StatusOf(code);
    const int failingDepth = code == X509_V_OK ? -1 : PdfOpenSsl().X509_STORE_CTX_get_error_depth(context.get());
    STACK_OF(X509)* chain = PdfOpenSsl().X509_STORE_CTX_get0_chain(context.get());
    const int chainLength = chain ? sk_X509_num(chain) : 0;
    // The faulty depth must have a certificate to carry the status. This also catches a failure
    // before any chain was built, where depth 0 meets length 0.
    if (failingDepth >= chainLength)
        return fail(TPdfError::Unexpected);
    // Take a chain of leaf, intermediate and root with a fault at depth 1: the leaf gets OK, the
    // intermediate the fault's status and the root Unknown. A fault at depth 0 stays on this
    // object, and without a fault the depth is -1 and all three are OK.
    m_status = failingDepth > 0 ? TStatus::OK : status;

    // The whole chain that OpenSSL verified is linked, so that its verdict reaches every certificate below the fault.
    // Names prove nothing about who signed what, so no name ends the chain early.
    CPdfCertificateImpl* previous = this;
    // Position 0 is this object, so wrapping starts at the issuer. Each certificate owns the one
    // above it, and `previous` only walks up that chain.
    for (int position = 1; position < chainLength; ++position) {
        CPdfAutoReleasePtr<CPdfCertificateImpl> issuer;
        PDF_TRY(fail(CreateFromX509(*sk_X509_value(chain, position), issuer)));
        issuer->m_validationTime = m_validationTime;
        issuer->m_requestedTime = m_requestedTime;
        issuer->m_status = failingDepth < 0 || position < failingDepth ? TStatus::OK
                           : position == failingDepth                  ? status
                                                                       : TStatus::Unknown;
        previous->m_issuer = std::move(issuer);
        previous = previous->m_issuer;
    }
    // Needs the issuer links made above, and must come before ChainStatus() is asked below, since
    // it can still change the statuses.
    CheckOwnRules(purpose);

    PdfOpenSsl().X509_STORE_CTX_set0_crls(context.get(), nullptr);
    // Stays true only for a good chain for which the host added nothing that the caller or the
    // stored data had not supplied. The store started empty, so each object in it came through
    // FindCertificate or FindCrls.
    m_isValidatedWithDocumentData = ChainStatus() == TStatus::OK;
    STACK_OF(X509_OBJECT)* added = PdfOpenSsl().X509_STORE_get0_objects(verification.get());
    for (int i = 0; i < sk_X509_OBJECT_num(added); ++i) {
        X509_OBJECT* object = sk_X509_OBJECT_value(added, i);
        if (X509_CRL* crl = PdfOpenSsl().X509_OBJECT_get0_X509_CRL(object)) {
            bool isKnown = false;
            for (int j = 0; j < sk_X509_CRL_num(m_crls) && !isKnown; ++j)
                isKnown = PdfOpenSsl().X509_CRL_match(sk_X509_CRL_value(m_crls, j), crl) == 0;
            if (isKnown)
                continue;
            if (!m_crls || !sk_X509_CRL_push(m_crls, crl))
                return fail(TPdfError::NoMemory);
            PdfOpenSsl().X509_CRL_up_ref(crl);
            m_isValidatedWithDocumentData = false;
        } else if (X509* certificate = PdfOpenSsl().X509_OBJECT_get0_X509(object)) {
            bool isSupplied = false;
            for (int j = 0; j < sk_X509_num(untrusted) && !isSupplied; ++j)
                isSupplied = PdfOpenSsl().X509_cmp(sk_X509_value(untrusted, j), certificate) == 0;
            m_isValidatedWithDocumentData &= isSupplied;
        }
    }
    return TPdfError::None;
}

void CPdfCertificateImpl::CheckOwnRules(TPurpose purpose)
{
    if (purpose == TPurpose::DocumentSigning && m_status == TStatus::OK && !AllowsDocumentSigning())
        m_status = TStatus::InvalidPurpose;
    // The anchor at the top is trusted as it is; the signature of every certificate below it is relied upon.
    for (CPdfCertificateImpl* certificate = this; certificate->m_issuer; certificate = certificate->m_issuer)
        if (certificate->m_status == TStatus::OK && PdfIsWeakDigest(certificate->m_signingDigest))
            certificate->m_status = TStatus::WeakDigest;
}

// Marks revocations proved by the given lists and OCSP responses on an already linked chain,
// judged at m_validationTime. It climbs from this certificate while the status is OK, so it stops
// after the first one found revoked; the top, which has no issuer linked, is not examined.
void CPdfCertificateImpl::FindRevocations(stack_st_X509_CRL& crls, const CPdfOcspResponses& ocsps)
{
    time_t judged = time_t(m_validationTime.Time());
    // X509_cmp_time answers -1 for an earlier or equal time and 0 for one it cannot read. Judged
    // at 1000, a date of 1000 counts as before and 1001 does not; a missing or unreadable date
    // never does.
    const auto isBefore = [&judged](const ASN1_TIME* time) {
        return time && PdfOpenSsl().X509_cmp_time(time, &judged) == -1;
    };
    const auto isOnHold = [](const X509_REVOKED& entry) {
        auto* reason = static_cast<ASN1_ENUMERATED*>(
            PdfOpenSsl().X509_REVOKED_get_ext_d2i(&entry, NID_crl_reason, nullptr, nullptr));
        const bool hold = reason && PdfOpenSsl().ASN1_ENUMERATED_get(reason) == CRL_REASON_CERTIFICATE_HOLD;
        PdfOpenSsl().ASN1_ENUMERATED_free(reason);
        return hold;
    };
    // The list must name the certificate's issuer and verify under that issuer's key before its
    // entry counts, so a list signed by anyone else is passed over. The entry must also be
    // readable and dated no later than the judged time.
    const auto isRevokedBy = [&](X509_CRL& crl, const CPdfCertificateImpl& certificate, EVP_PKEY& key) {
        const X509_NAME* issuer = PdfOpenSsl().X509_get_issuer_name(certificate.m_x509);
        X509_REVOKED* entry = nullptr;
        // A list that removes the certificate from an earlier one answers 2, and proves nothing.
        if (PdfOpenSsl().X509_NAME_cmp(PdfOpenSsl().X509_CRL_get_issuer(&crl), issuer) != 0 ||
            PdfOpenSsl().X509_CRL_verify(&crl, &key) != 1 ||
            PdfOpenSsl().X509_CRL_get0_by_cert(&crl, &entry, certificate.m_x509) != 1 || !entry ||
            !IsReadable(crl, *entry) || !isBefore(PdfOpenSsl().X509_REVOKED_get0_revocationDate(entry)))
            return false;
        // A hold can be lifted, so it counts only while its list is current: judged at 1000, a
        // hold with a next update at 1200 revokes, with one at 900 or none it does not. Any other
        // reason revokes however old the list is.
        const ASN1_TIME* nextUpdate = PdfOpenSsl().X509_CRL_get0_nextUpdate(&crl);
        return !isOnHold(*entry) || (nextUpdate && !isBefore(nextUpdate));
    };
    for (CPdfCertificateImpl* certificate = this; certificate->m_issuer && certificate->m_status == TStatus::OK;
         certificate = certificate->m_issuer) {
        EVP_PKEY* key = PdfOpenSsl().X509_get0_pubkey(certificate->m_issuer->m_x509);
        // OCSP is asked first, and a hit saves verifying the lists. Without a readable issuer key
        // the lists are skipped, since none could be verified.
        bool isRevoked = ocsps.Revokes(*certificate->m_x509, *certificate->m_issuer->m_x509, judged);
        for (int i = 0; key && i < sk_X509_CRL_num(&crls) && !isRevoked; ++i)
            isRevoked = isRevokedBy(*sk_X509_CRL_value(&crls, i), *certificate, *key);
        if (isRevoked)
            certificate->m_status = TStatus::Revoked;
    }
}

bool CPdfCertificateImpl::AllowsDocumentSigning() const
{
    const CPdfCertKeyUsage* usage = KeyUsage();
    // A key usage extension must grant one of the two signing bits: KeyCertSign alone gives 32 & 3
    // = 0 and is refused. A certificate without the extension is not restricted by it.
    if (usage && !(usage->KeyUsages() & (CPdfCertKeyUsage::DigitalSignature | CPdfCertKeyUsage::NonRepudiation)))
        return false;
    const CPdfCertXKeyUsage* extended = XKeyUsage();
    if (!extended || (extended->XKeyUsages() & CPdfCertXKeyUsage::EmailProtection))
        return true;
    // Any purpose and the other signing purposes have no bit, so they arrive here as the dotted
    // text that OidText wrote. An extension that lists only ServerAuth matches nothing and is
    // refused.
    for (const auto& oid : extended->OtherUsages())
        if (std::ranges::find(kDocumentSigningUsages, oid.View()) != std::end(kDocumentSigningUsages))
            return true;
    return false;
}
