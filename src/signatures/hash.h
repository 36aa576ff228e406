#pragma once

#include "core/containers/vector.h"
#include "signatures/signature_capabilities.h"

/// Digest bytes with the algorithm that made them and, once signed, the key's algorithm. It crosses to the host's
/// signing key and back, and identifies signature values and certificates. A plain value; one thread at a time.
class CPdfHash {
public:
    using TDigest = CPdfSignatureCapabilities::TDigestAlgorithm;
    using TEncrypt = CPdfSignatureCapabilities::TEncryptAlgorithm;

    CPdfHash() = default;
    explicit CPdfHash(TDigest digest) : m_digest(digest) {}
    CPdfHash(CPdfHash&&) = default;
    CPdfHash& operator=(CPdfHash&&) = default;
    virtual ~CPdfHash() = default;

    /// Resizes to the length and copies the bytes; null bytes leave the resized contents as they are. NoMemory.
    TPdfError SetHash(const uint8_t* bytes, size_t length);
    TPdfError SetHash(TPdfBytes bytes) { return SetHash(bytes.data(), bytes.size()); }
    TPdfError CopyFrom(const CPdfHash& other);

    /// Replaces the bytes by the digest of `data` with this hash's algorithm. Unexpected for a digest that OpenSSL
    /// cannot compute, NoMemory.
    TPdfError ComputeHash(TPdfBytes data);

    void SetDigestAlgorithm(TDigest digest) { m_digest = digest; }
    void SetEncryptAlgorithm(TEncrypt encrypt) { m_encrypt = encrypt; }
    TDigest DigestAlgorithm() const { return m_digest; }
    TEncrypt EncryptAlgorithm() const { return m_encrypt; }
    TPdfBytes Hash() const { return {m_hash.Data(), m_hash.Size()}; }

    bool IsEqual(const CPdfHash& other) const;

private:
    CPdfByteVector m_hash;
    TDigest m_digest = CPdfSignatureCapabilities::UnknownDigest;
    TEncrypt m_encrypt = CPdfSignatureCapabilities::UnknownEncryption;
};
