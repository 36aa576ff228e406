/*
 * Turns an OpenSSL extension into an object that holds its identifier, critical flag and raw
 * value, and for three kinds the decoded contents as well. Create picks the class from the NID,
 * lets the virtual Load fill it, and then settles by dotted identifier a type that the NID left
 * unknown. Each derived Load resets its own fields, runs the base Load, and checks the NID before
 * it decodes. OidText serves both the extension's own identifier and the extended purposes that
 * have no bit.
 */
#include "signatures/certificate_extension.h"
#include "filters/security/open_ssl.h"

#include <openssl/x509v3.h>

namespace {

using TType = CPdfCertificateExtension::TType;

/// Extensions without a decoder of their own: OpenSSL knows some by NID; the rest are matched by identifier.
constexpr struct {
    int nid;
    TType type;
} kKnownByNid[] = {
    {NID_subject_key_identifier, TType::SubjectKeyIdentifier},
    {NID_subject_alt_name, TType::SubjectAltName},
    {NID_issuer_alt_name, TType::IssuerAltName},
    {NID_certificate_policies, TType::CertificatePolicies},
    {NID_authority_key_identifier, TType::AuthorityKeyIdentifier},
    {NID_crl_distribution_points, TType::CrlDistributionPoints},
    {NID_info_access, TType::AuthorityInfoAccess},
};

constexpr struct {
    std::string_view oid;
    TType type;
} kKnownByOid[] = {
    {"2.5.29.33", TType::PolicyMappings},
    {"2.5.29.9", TType::SubjectDirectoryAttributes},
    {"2.5.29.30", TType::NameConstraints},
    {"2.5.29.36", TType::PolicyConstraints},
    {"2.5.29.54", TType::InhibitAnyPolicy},
    {"2.5.29.46", TType::FreshestCrl},
    {"1.3.6.1.5.5.7.1.11", TType::SubjectInfoAccess},
};

// The two SGC rows share one usage, so either purpose sets the same bit.
constexpr struct {
    int nid;
    uint32_t usage;
} kExtendedUsages[] = {
    {NID_server_auth, CPdfCertXKeyUsage::ServerAuth},
    {NID_client_auth, CPdfCertXKeyUsage::ClientAuth},
    {NID_email_protect, CPdfCertXKeyUsage::EmailProtection},
    {NID_code_sign, CPdfCertXKeyUsage::CodeSign},
    {NID_ms_sgc, CPdfCertXKeyUsage::SGC},
    {NID_ns_sgc, CPdfCertXKeyUsage::SGC},
    {NID_OCSP_sign, CPdfCertXKeyUsage::OCSPSign},
    {NID_time_stamp, CPdfCertXKeyUsage::Timestamp},
    {NID_dvcs, CPdfCertXKeyUsage::DVCS},
};

// Room for the dotted text with its terminator, so at most 127 characters fit.
constexpr int kOidTextSize = 128;

TPdfError OidText(const ASN1_OBJECT* object, CPdfAsciiStringBuffer& text)
{
    char buffer[kOidTextSize];
    // The last argument asks for digits even where OpenSSL knows a name, because kKnownByOid holds
    // dotted text. The answer is the length of the whole text even when the buffer cut it, so 128
    // or more means a truncated identifier and is refused.
    const int length = PdfOpenSsl().OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    if (length <= 0 || length >= kOidTextSize)
        return TPdfError::Unexpected;
    return text.Set({buffer, size_t(length)});
}

int NidOf(const X509_EXTENSION& extension)
{
    return PdfOpenSsl().OBJ_obj2nid(PdfOpenSsl().X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(&extension)));
}

template <typename T>
using TOwned = std::unique_ptr<T, void (*)(T*)>;

}  // namespace

TPdfError CPdfCertificateExtension::Create(const X509_EXTENSION& extension,
                                           CPdfAutoReleasePtr<CPdfCertificateExtension>& result)
{
    result = nullptr;
    CPdfAutoReleasePtr<CPdfCertificateExtension> made;
    switch (const int nid = NidOf(extension)) {
    case NID_basic_constraints: PDF_TRY(PdfCreate<CPdfCertBasicConstraints>(made)); break;
    case NID_key_usage: PDF_TRY(PdfCreate<CPdfCertKeyUsage>(made)); break;
    case NID_ext_key_usage: PDF_TRY(PdfCreate<CPdfCertXKeyUsage>(made)); break;
    default:
        TType type = TType::Unknown;
        // No row repeats a NID, so running on after a match changes nothing; a NID without a row
        // leaves Unknown for the second table.
        for (const auto& known : kKnownByNid)
            type = known.nid == nid ? known.type : type;
        PDF_TRY(PdfCreate(made, type));
    }
    PDF_TRY(made->Load(extension));
    // Waits until after Load, because Identifier() is empty before it.
    if (made->m_type == TType::Unknown)
        for (const auto& known : kKnownByOid)
            made->m_type = known.oid == made->Identifier() ? known.type : made->m_type;
    result = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfCertificateExtension::Load(const X509_EXTENSION& extension)
{
    auto& mutableExtension = const_cast<X509_EXTENSION&>(extension);
    m_identifier.Clear();
    PDF_TRY(OidText(PdfOpenSsl().X509_EXTENSION_get_object(&mutableExtension), m_identifier));
    m_isCritical = PdfOpenSsl().X509_EXTENSION_get_critical(&mutableExtension) > 0;
    const ASN1_OCTET_STRING* value = PdfOpenSsl().X509_EXTENSION_get_data(&mutableExtension);
    // A missing value becomes -1 and fails, while an empty octet string has length 0 and is kept.
    const int length = value ? PdfOpenSsl().ASN1_STRING_length(value) : -1;
    if (length < 0)
        return TPdfError::Unexpected;
    return m_value.Set({PdfOpenSsl().ASN1_STRING_get0_data(value), size_t(length)});
}

TPdfError CPdfCertBasicConstraints::Load(const X509_EXTENSION& extension)
{
    m_isCA = false;
    m_pathLen = -1;
    PDF_TRY(CPdfCertificateExtension::Load(extension));
    // X509V3_EXT_d2i chooses the decoder by the extension's own NID, so the cast below is right
    // only for this one.
    if (NidOf(extension) != NID_basic_constraints)
        return TPdfError::Unexpected;
    const TOwned<BASIC_CONSTRAINTS> decoded(
        static_cast<BASIC_CONSTRAINTS*>(PdfOpenSsl().X509V3_EXT_d2i(const_cast<X509_EXTENSION*>(&extension))),
        PdfOpenSsl().BASIC_CONSTRAINTS_free);
    if (!decoded)
        return TPdfError::None;
    m_isCA = decoded->ca != 0;
    if (decoded->pathlen) {
        const long limit = PdfOpenSsl().ASN1_INTEGER_get(decoded->pathlen);
        // A limit of 3 on an authority gives 3; the same limit without the CA flag gives 0, and so
        // does one that is negative or above INT32_MAX. The strictest limit stands in for one that
        // cannot be used.
        m_pathLen = m_isCA && limit >= 0 && limit <= INT32_MAX ? int32_t(limit) : 0;
    }
    return TPdfError::None;
}

TPdfError CPdfCertKeyUsage::Load(const X509_EXTENSION& extension)
{
    m_usages = 0;
    PDF_TRY(CPdfCertificateExtension::Load(extension));
    if (NidOf(extension) != NID_key_usage)
        return TPdfError::Unexpected;
    const TOwned<ASN1_BIT_STRING> bits(
        static_cast<ASN1_BIT_STRING*>(PdfOpenSsl().X509V3_EXT_d2i(const_cast<X509_EXTENSION*>(&extension))),
        PdfOpenSsl().ASN1_BIT_STRING_free);
    if (!bits)
        return TPdfError::None;
    // The first byte's bits, most significant first, are the first eight usages; the ninth is the next byte's top.
    const int length = PdfOpenSsl().ASN1_STRING_length(bits.get());
    const uint8_t* data = PdfOpenSsl().ASN1_STRING_get0_data(bits.get());
    // A first byte of 0x86 has bits 0, 5 and 6 set, counted from the top, which gives 1 + 32 + 64
    // = 97: DigitalSignature, KeyCertSign and CrlSign. An empty string has no byte to read, hence
    // the length check.
    for (int bit = 0; bit < 8 && length > 0; ++bit)
        if (data[0] & (0x80 >> bit))
            m_usages |= 1u << bit;
    if (length > 1 && (data[1] & 0x80))
        m_usages |= DecipherOnly;
    return TPdfError::None;
}

TPdfError CPdfCertXKeyUsage::Load(const X509_EXTENSION& extension)
{
    m_usages = 0;
    m_otherUsages.Clear();
    PDF_TRY(CPdfCertificateExtension::Load(extension));
    if (NidOf(extension) != NID_ext_key_usage)
        return TPdfError::Unexpected;
    const TOwned<EXTENDED_KEY_USAGE> purposes(
        static_cast<EXTENDED_KEY_USAGE*>(PdfOpenSsl().X509V3_EXT_d2i(const_cast<X509_EXTENSION*>(&extension))),
        PdfOpenSsl().EXTENDED_KEY_USAGE_free);
    for (int i = 0; purposes && i < sk_ASN1_OBJECT_num(purposes.get()); ++i) {
        const ASN1_OBJECT* purpose = sk_ASN1_OBJECT_value(purposes.get(), i);
        const int nid = PdfOpenSsl().OBJ_obj2nid(purpose);
        uint32_t usage = 0;
        for (const auto& known : kExtendedUsages)
            usage |= known.nid == nid ? known.usage : 0;
        if (usage) {
            m_usages |= usage;
            continue;
        }
        // Purposes outside the table stay as dotted text, which AllowsDocumentSigning later
        // searches for the signing purposes. One that cannot be printed fails the whole load.
        CPdfAsciiStringBuffer oid;
        PDF_TRY(OidText(purpose, oid));
        PDF_TRY(m_otherUsages.Add(std::move(oid)));
    }
    return TPdfError::None;
}
