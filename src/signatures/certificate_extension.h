#pragma once

#include "core/ref.h"
#include "core/strings/string_buffer.h"

#include <openssl/types.h>

typedef struct X509_extension_st X509_EXTENSION;

/// One X.509 v3 extension of a certificate: its identifier, criticality and raw value. Basic constraints, key usage
/// and extended key usage are decoded further. Made once with its certificate and never changed, so any thread may
/// read.
class CPdfCertificateExtension : public CPdfRefObjectBase {
public:
    /// In the order of the standard extensions of RFC 5280.
    enum class TType : uint32_t {
        Unknown = 0,
        AuthorityKeyIdentifier,
        SubjectKeyIdentifier,
        KeyUsage,
        CertificatePolicies,
        PolicyMappings,
        SubjectAltName,
        IssuerAltName,
        SubjectDirectoryAttributes,
        BasicConstraints,
        NameConstraints,
        PolicyConstraints,
        ExtKeyUsage,
        CrlDistributionPoints,
        InhibitAnyPolicy,
        FreshestCrl,
        AuthorityInfoAccess,
        SubjectInfoAccess,
    };

    /// Unexpected for an identifier that cannot be printed, NoMemory. A value that does not decode keeps the defaults.
    static TPdfError Create(const X509_EXTENSION& extension, CPdfAutoReleasePtr<CPdfCertificateExtension>& result);

    TType Type() const { return m_type; }
    /// The object identifier in dotted form.
    std::string_view Identifier() const { return m_identifier; }
    bool IsCritical() const { return m_isCritical; }
    /// The contents of the extnValue octet string.
    TPdfBytes Value() const { return {m_value.Data(), m_value.Size()}; }

    explicit CPdfCertificateExtension(TType type) : m_type(type) {}

protected:
    virtual TPdfError Load(const X509_EXTENSION& extension);

private:
    TType m_type;
    CPdfAsciiStringBuffer m_identifier;
    bool m_isCritical = false;
    CPdfByteVector m_value;
};

class CPdfCertBasicConstraints final : public CPdfCertificateExtension {
public:
    CPdfCertBasicConstraints() : CPdfCertificateExtension(TType::BasicConstraints) {}

    bool IsCA() const { return m_isCA; }
    /// -1 without a limit; 0 for a limit that is negative or stated by a certificate that is no authority.
    int32_t PathLen() const { return m_pathLen; }

private:
    TPdfError Load(const X509_EXTENSION& extension) override;

    bool m_isCA = false;
    int32_t m_pathLen = -1;
};

class CPdfCertKeyUsage final : public CPdfCertificateExtension {
public:
    /// The bits of the public API's key usages.
    enum TUsage : uint32_t {
        DigitalSignature = 1,
        NonRepudiation = 2,
        KeyEncipherment = 4,
        DataEncipherment = 8,
        KeyAgreement = 16,
        KeyCertSign = 32,
        CrlSign = 64,
        EncipherOnly = 128,
        DecipherOnly = 256,
    };

    CPdfCertKeyUsage() : CPdfCertificateExtension(TType::KeyUsage) {}

    uint32_t KeyUsages() const { return m_usages; }

private:
    TPdfError Load(const X509_EXTENSION& extension) override;

    uint32_t m_usages = 0;
};

class CPdfCertXKeyUsage final : public CPdfCertificateExtension {
public:
    /// The bits of the public API's extended key usages.
    enum TUsage : uint32_t {
        ServerAuth = 1,
        ClientAuth = 2,
        EmailProtection = 4,
        CodeSign = 8,
        SGC = 16,
        OCSPSign = 32,
        Timestamp = 64,
        DVCS = 128,
    };

    CPdfCertXKeyUsage() : CPdfCertificateExtension(TType::ExtKeyUsage) {}

    uint32_t XKeyUsages() const { return m_usages; }
    /// Dotted identifiers of the purposes that have no bit, in certificate order.
    const CPdfVector<CPdfAsciiStringBuffer>& OtherUsages() const { return m_otherUsages; }

private:
    TPdfError Load(const X509_EXTENSION& extension) override;

    uint32_t m_usages = 0;
    CPdfVector<CPdfAsciiStringBuffer> m_otherUsages;
};
