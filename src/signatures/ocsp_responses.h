#pragma once

// OCSP responses that a document carries, in its security store or in a signer's revocation attribute, read as its
// revocation lists are: what they say of a certificate counts only where its issuer vouches for it, by signing the
// response or by certifying the responder for OCSP signing. They are read offline; nothing is fetched. One thread at a
// time; the responses do not change once added.

#include "core/containers/vector.h"
#include "core/error.h"

#include <openssl/types.h>

#include <ctime>
#include <memory>

class IPdfValidationData;
typedef struct ocsp_basic_response_st OCSP_BASICRESP;

class CPdfOcspResponses {
public:
    CPdfOcspResponses();
    ~CPdfOcspResponses();

    /// Adds the basic response of a DER OCSP response. Anyone may add bytes to a signed file: bytes that are no
    /// successful response are passed over. NoMemory.
    TPdfError Add(TPdfBytes der);
    TPdfError Add(OCSP_RESPONSE& response);
    /// The responses of the validation data, if any; one that cannot be read is passed over. NoMemory, Canceled.
    TPdfError AddStored(const IPdfValidationData* store);

    /// Whether a response that `issuer` vouches for, and that has not expired at `time`, says that `certificate`
    /// was revoked before `time`. A response made after now proves nothing.
    bool Revokes(const X509& certificate, const X509& issuer, time_t time) const;

private:
    struct TDeleter {
        void operator()(OCSP_BASICRESP* response) const;
    };
    bool IsVouchedFor(OCSP_BASICRESP& response, const X509& issuer) const;

    CPdfVector<std::unique_ptr<OCSP_BASICRESP, TDeleter>> m_responses;
};
