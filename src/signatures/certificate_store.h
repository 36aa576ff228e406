#pragma once

#include "core/containers/vector.h"
#include "core/environment/cancellation.h"

#include <openssl/types.h>

#include <string_view>

class CPdfCertificateImpl;

/// A subject that the engine looks for in the host's certificate stores.
class CPdfCertificateName {
public:
    CPdfCertificateName() = default;
    CPdfCertificateName(const CPdfCertificateName&) = delete;
    CPdfCertificateName& operator=(const CPdfCertificateName&) = delete;
    virtual ~CPdfCertificateName();

    /// Keeps a copy. NoMemory.
    TPdfError Set(const X509_NAME& name);
    const X509_NAME* Name() const { return m_name; }

private:
    X509_NAME* m_name = nullptr;
};

/// The host's certificates and its way to fetch revocation lists. Trust comes only from here: a certificate that it
/// hands out for a subject becomes a trust anchor of the chain being verified, so it hands out a self-signed one only
/// from a store that the user trusts. Called on the validating or signing task's thread, which it must allow; it
/// honours the signal itself.
class CPdfCertificateStore {
public:
    /// A certificate with this subject, or null in `result` when there is none (which is no error).
    virtual TPdfError FindCertificateBySubject(const CPdfCertificateName& subject, bool privateKeyRequired,
                                               const IPdfCancellationSignal* signal,
                                               CPdfAutoReleasePtr<CPdfCertificateImpl>& result) = 0;

    /// The DER bytes found at the address that a certificate names for its revocation list.
    virtual TPdfError GetCRLByUri(std::u16string_view uri, CPdfByteVector& crl,
                                  const IPdfCancellationSignal* signal) = 0;

protected:
    ~CPdfCertificateStore() = default;
};
