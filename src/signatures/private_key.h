#pragma once

#include "signatures/certificate.h"
#include "signatures/hash.h"

#include <utility>

/// A signing key that the host holds, with its certificate. The engine hands it a digest and receives the finished
/// signature value; it never sees the key. Called on the signing task's thread.
class CPdfPrivateKey : public virtual IPdfRefObject {
public:
    /// `signedHash` receives the signature value over the bare digest in `hash`: PKCS#1 v1.5 with the DigestInfo for
    /// RSA, DER for DSA and ECDSA; its algorithms are set to the key's and the digest's.
    virtual TPdfError SignHash(const CPdfHash& hash, CPdfHash& signedHash, const IPdfCancellationSignal* signal) = 0;

    /// Signs data the key digests itself; a key that cannot answers Unsupported.
    virtual TPdfError SignData(TPdfBytes data, CPdfSignatureCapabilities::TDigestAlgorithm digest, CPdfHash& signedHash,
                               const IPdfCancellationSignal* signal) = 0;

    virtual CPdfCertificateImpl& Certificate() = 0;
    /// Further certificates of the key's chain, which the signature carries; may be empty.
    virtual const CPdfVector<CPdfAutoReleasePtr<CPdfCertificateImpl>>& GetCertPath() = 0;
    virtual CPdfSignatureCapabilities::TEncryptAlgorithm KeyAlgorithm() = 0;
    /// In bits.
    virtual int KeySize() = 0;

protected:
    ~CPdfPrivateKey() = default;
};

/// A key whose signatures carry its certificate and a chain read once; only the signing itself is left to the key.
class CPdfCertificateKey : public CPdfPrivateKey {
public:
    TPdfError SignData(TPdfBytes, CPdfSignatureCapabilities::TDigestAlgorithm, CPdfHash&,
                       const IPdfCancellationSignal*) override
    {
        return TPdfError::Unsupported;
    }

    CPdfCertificateImpl& Certificate() override { return *m_certificate; }
    const CPdfVector<CPdfAutoReleasePtr<CPdfCertificateImpl>>& GetCertPath() override { return m_path; }
    CPdfSignatureCapabilities::TEncryptAlgorithm KeyAlgorithm() override { return m_certificate->PublicKeyAlgorithm(); }
    int KeySize() override { return m_certificate->KeySize(); }

protected:
    CPdfCertificateKey() = default;
    explicit CPdfCertificateKey(CPdfAutoReleasePtr<CPdfCertificateImpl> certificate)
        : m_certificate(std::move(certificate))
    {}
    ~CPdfCertificateKey() = default;

    CPdfAutoReleasePtr<CPdfCertificateImpl> m_certificate;
    CPdfVector<CPdfAutoReleasePtr<CPdfCertificateImpl>> m_path;
};
