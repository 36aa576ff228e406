#pragma once

#include <cstdint>

/// The kinds and algorithms of signatures, each a single bit, so that a set of them is a mask. PDF names and OpenSSL
/// object identifiers are mapped to and from these only where they enter or leave the engine.
struct CPdfSignatureCapabilities {
    enum TSigType : uint32_t { UnknownType = 0, Certification = 1, Approval = 2, UsageRights = 4, TimeStamp = 8 };
    enum TFilter : uint32_t { AdobePPKLite = 1 };
    enum TSubFilter : uint32_t {
        X509RsaSha1 = 1,    ///< adbe.x509.rsa_sha1
        Pkcs7Detached = 2,  ///< adbe.pkcs7.detached
        Pkcs7Sha1 = 4,      ///< adbe.pkcs7.sha1
        CadesDetached = 8,  ///< ETSI.CAdES.detached
        Rfc3161 = 16,       ///< ETSI.RFC3161
    };
    enum TDigestAlgorithm : uint32_t {
        UnknownDigest = 0,
        SHA1 = 1,
        SHA256 = 2,
        SHA384 = 4,
        SHA512 = 8,
        RIPEMD160 = 16,
        MD2 = 32,
        MD4 = 64,
        MD5 = 128,
        MDC2 = 256,
        SHA = 512,
        GostR3411_94 = 1024,
    };
    enum TEncryptAlgorithm : uint32_t {
        UnknownEncryption = 0,
        RSA = 1,
        DSA = 2,
        DH = 4,
        EC = 8,
        DSA2 = 16,
        GostR3410_94 = 32,
        GostR3410_2001 = 64,
        GostR3410_94_cc = 128,
        GostR3410_2001_cc = 256,
    };

    static constexpr uint32_t kAll = 0x7FFFFFFF;

    uint32_t filters = 0;
    uint32_t subFilters = 0;
    uint32_t digests = 0;
    uint32_t encryptions = 0;

    void AllowAll() { filters = subFilters = digests = encryptions = kAll; }
    void Clear() { filters = subFilters = digests = encryptions = 0; }

    void Intersect(const CPdfSignatureCapabilities& other)
    {
        filters &= other.filters;
        subFilters &= other.subFilters;
        digests &= other.digests;
        encryptions &= other.encryptions;
    }

    /// What this engine signs with: the detached and time-stamp kinds, the five digests, RSA, DSA and EC keys.
    static constexpr CPdfSignatureCapabilities Supported()
    {
        return {AdobePPKLite, Pkcs7Detached | Rfc3161, SHA1 | SHA256 | SHA384 | SHA512 | RIPEMD160, RSA | DSA | EC};
    }
};

/// What a signature of this kind is written with: Adobe.PPKLite, and adbe.pkcs7.detached or, for a document time
/// stamp, ETSI.RFC3161; 0 for other kinds.
CPdfSignatureCapabilities::TFilter PdfDefaultFilter(CPdfSignatureCapabilities::TSigType type);
CPdfSignatureCapabilities::TSubFilter PdfDefaultSubFilter(CPdfSignatureCapabilities::TSigType type);

/// The masks of digests and key algorithms that a SubFilter allows; 0 for an unknown one.
uint32_t PdfAllowedDigests(CPdfSignatureCapabilities::TSubFilter subFilter);
uint32_t PdfAllowedEncryptions(CPdfSignatureCapabilities::TSubFilter subFilter);
