#include "signatures/signer_check.h"

#include "filters/security/open_ssl.h"
#include "signatures/pkcs7.h"

#include <openssl/pkcs7.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>

namespace {

using TSignStatus = CPdfSignatureValue::TSignStatus;

template <typename T>
using TOwned = std::unique_ptr<T, void (*)(T*)>;

constexpr uint8_t kSequence = 0x30, kOctetString = 0x04;

/// The value of the signed attribute of one type, null when the attributes lack it; unsound when they hold it twice,
/// or with other than one value, which no signer writes and no reader can take one way.
struct TAttribute {
    const ASN1_TYPE* value = nullptr;
    bool isSound = true;

    bool Holds(int type) const { return isSound && value && value->type == type; }
};

TAttribute FindAttribute(const STACK_OF(X509_ATTRIBUTE) & attributes, int nid)
{
    TAttribute found;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(&attributes) && found.isSound; ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(&attributes, i);
        if (PdfOpenSsl().OBJ_obj2nid(PdfOpenSsl().X509_ATTRIBUTE_get0_object(attribute)) != nid)
            continue;
        found.isSound = !found.value && PdfOpenSsl().X509_ATTRIBUTE_count(attribute) == 1;
        found.value = PdfOpenSsl().X509_ATTRIBUTE_get0_type(attribute, 0);
    }
    return found;
}

/// Whether the first certificate that a signing-certificate attribute names is `certificate`, by its digest: SHA-1 in
/// the first version, the digest that the entry names in the second (SHA-256 when it names none). That one is the
/// certificate whose key made the signature; the entries after it name issuers, which the verdict on the chain judges.
/// OK when it is, UnboundSigner when it is another, SignatureError when the attribute does not read, Unsupported for
/// a digest that cannot be made here, which leaves the question open.
TSignStatus NamesCertificate(TPdfBytes value, bool isSecondVersion, const X509& certificate)
{
    TPdfDerElement attribute, entries, first, field;
    if (!PdfReadDerElement(value, attribute) || attribute.tag != kSequence ||
        !PdfReadDerElement(attribute.content, entries) || entries.tag != kSequence ||
        !PdfReadDerElement(entries.content, first) || first.tag != kSequence ||
        !PdfReadDerElement(first.content, field))
        return TSignStatus::SignatureError;
    int digestNid = isSecondVersion ? NID_sha256 : NID_sha1;
    if (isSecondVersion && field.tag == kSequence) {
        const unsigned char* cursor = first.content.data();
        TOwned<X509_ALGOR> algorithm(static_cast<X509_ALGOR*>(static_cast<void*>(PdfOpenSsl().ASN1_item_d2i(
                                         nullptr, &cursor, long(field.size), PdfOpenSsl().X509_ALGOR_it()))),
                                     PdfOpenSsl().X509_ALGOR_free);
        if (!algorithm || !PdfReadDerElement(first.content.subspan(field.size), field))
            return TSignStatus::SignatureError;
        digestNid = PdfOpenSsl().OBJ_obj2nid(algorithm->algorithm);
    }
    if (field.tag != kOctetString)
        return TSignStatus::SignatureError;
    const EVP_MD* digest = PdfFindDigest(digestNid);
    uint8_t bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!digest || PdfOpenSsl().X509_digest(&certificate, digest, bytes, &length) != 1)
        return TSignStatus::Unsupported;
    return std::ranges::equal(field.content, TPdfBytes(bytes, length)) ? TSignStatus::OK : TSignStatus::UnboundSigner;
}

/// What ties the signature to the content and to the signer: the digest and the type of the content, and the
/// signer's certificate where the attributes name one.
TSignStatus CheckAttributes(const PKCS7& pkcs7, const STACK_OF(X509_ATTRIBUTE) & attributes, const X509& certificate,
                            TPdfBytes digest)
{
    const TAttribute messageDigest = FindAttribute(attributes, NID_pkcs9_messageDigest);
    const TAttribute contentType = FindAttribute(attributes, NID_pkcs9_contentType);
    const ASN1_OBJECT* signedType = pkcs7.d.sign && pkcs7.d.sign->contents ? pkcs7.d.sign->contents->type : nullptr;
    if (!messageDigest.Holds(V_ASN1_OCTET_STRING) || !contentType.Holds(V_ASN1_OBJECT) || !signedType)
        return TSignStatus::SignatureError;
    const bool namesContent = PdfOpenSsl().OBJ_cmp(contentType.value->value.object, signedType) == 0;
    for (const auto& [nid, isSecondVersion] :
         {std::pair{NID_id_smime_aa_signingCertificate, false}, {NID_id_smime_aa_signingCertificateV2, true}}) {
        const TAttribute named = FindAttribute(attributes, nid);
        if (!named.isSound || (named.value && named.value->type != V_ASN1_SEQUENCE))
            return TSignStatus::SignatureError;
        if (const TSignStatus status =
                named.value ? NamesCertificate(PdfAsn1Bytes(*named.value->value.sequence), isSecondVersion, certificate)
                            : TSignStatus::OK;
            status != TSignStatus::OK)
            return status;
    }
    if (!std::ranges::equal(PdfAsn1Bytes(*messageDigest.value->value.octet_string), digest))
        return TSignStatus::DigestError;
    return namesContent ? TSignStatus::OK : TSignStatus::UnboundContent;
}

/// The digest that an EdDSA value over signed attributes must come with: SHA-512 for Ed25519, SHAKE256 for Ed448.
int EdDsaDigest(int keyNid)
{
    return keyNid == NID_ED25519 ? NID_sha512 : NID_shake256;
}

enum class TScheme { Unknown, Plain, Pss, EdDsa };

/// The key that a signature algorithm needs, and how it signs: a digest in PKCS#1 v1.5, ECDSA or DSA form, RSASSA-PSS
/// with its parameters, or EdDSA over the signed bytes themselves. Signers name the first either with the digest
/// (sha256WithRSAEncryption) or by the key alone (rsaEncryption); either way the signer's digest algorithm is the one
/// that signs, as OpenSSL's own verification takes it. RSASSA-PSS signs with the digest that its parameters name.
struct TAlgorithm {
    int keyNid = NID_undef;
    TScheme scheme = TScheme::Unknown;
};

TAlgorithm AlgorithmOf(const X509_ALGOR& identifier)
{
    const int nid = PdfOpenSsl().OBJ_obj2nid(identifier.algorithm);
    if (nid == NID_rsassaPss)
        return {NID_rsaEncryption, TScheme::Pss};
    if (nid == NID_ED25519 || nid == NID_ED448)
        return {nid, TScheme::EdDsa};
    int digestNid = NID_undef, keyNid = nid;
    PdfOpenSsl().OBJ_find_sigid_algs(nid, &digestNid, &keyNid);
    if (keyNid == NID_rsa)
        keyNid = NID_rsaEncryption;
    if (keyNid == NID_rsaEncryption || keyNid == NID_X9_62_id_ecPublicKey || keyNid == NID_dsa)
        return {keyNid, TScheme::Plain};
    return {};
}

/// The parameters of RSASSA-PSS, which name the digest that signs. SignatureError for parameters that do not decode
/// or a salt that no signature has; Unsupported for a mask, a digest or a trailer that is not verified here.
TSignStatus ReadPssParameters(const X509_ALGOR& identifier, TPdfPssParameters& parameters)
{
    if (!PdfReadPssParameters(identifier, parameters) || parameters.salt < 0 || parameters.salt > INT_MAX)
        return TSignStatus::SignatureError;
    return parameters.maskNid == NID_mgf1 && parameters.trailer == 1 && PdfFindDigest(parameters.hashNid) &&
                   PdfFindDigest(parameters.maskHashNid)
               ? TSignStatus::OK
               : TSignStatus::Unsupported;
}

/// The padding of RSASSA-PSS on a context that its digest initialised.
TSignStatus SetPssPadding(EVP_PKEY_CTX& context, const TPdfPssParameters& parameters)
{
    return PdfOpenSsl().EVP_PKEY_CTX_set_rsa_padding(&context, RSA_PKCS1_PSS_PADDING) == 1 &&
                   PdfOpenSsl().EVP_PKEY_CTX_set_rsa_mgf1_md(&context, PdfFindDigest(parameters.maskHashNid)) == 1 &&
                   PdfOpenSsl().EVP_PKEY_CTX_set_rsa_pss_saltlen(&context, int(parameters.salt)) == 1
               ? TSignStatus::OK
               : TSignStatus::Unsupported;
}

/// The signature over the DER of the signed attributes, or without them over the digest itself.
TPdfError CheckSignature(PKCS7_SIGNER_INFO& signer, const X509& certificate, const TAlgorithm& algorithm, int digestNid,
                         TPdfBytes digest, TSignStatus& status)
{
    const bool isAttributed = sk_X509_ATTRIBUTE_num(signer.auth_attr) > 0;
    EVP_PKEY* key = PdfOpenSsl().X509_get0_pubkey(&certificate);
    const int keyType = key ? PdfOpenSsl().EVP_PKEY_get_base_id(key) : NID_undef;
    status = TSignStatus::SignatureError;
    if (!signer.enc_digest ||
        (keyType != algorithm.keyNid && !(algorithm.scheme == TScheme::Pss && keyType == EVP_PKEY_RSA_PSS)))
        return TPdfError::None;
    const TPdfBytes signature = PdfAsn1Bytes(*signer.enc_digest);
    TPdfPssParameters pss;
    if (algorithm.scheme == TScheme::Pss) {
        status = ReadPssParameters(*signer.digest_enc_alg, pss);
        if (status != TSignStatus::OK)
            return TPdfError::None;
    }
    const EVP_MD* md = PdfFindDigest(algorithm.scheme == TScheme::Pss ? pss.hashNid : digestNid);

    if (!isAttributed) {
        // Without signed attributes the value signs the content's digest, which is made here with the signer's
        // digest algorithm alone.
        status = TSignStatus::Unsupported;
        if (algorithm.scheme == TScheme::Pss && pss.hashNid != digestNid)
            return TPdfError::None;
        TOwned<EVP_PKEY_CTX> context(PdfOpenSsl().EVP_PKEY_CTX_new(key, nullptr), PdfOpenSsl().EVP_PKEY_CTX_free);
        if (!context)
            return TPdfError::NoMemory;
        if (PdfOpenSsl().EVP_PKEY_verify_init(context.get()) != 1 ||
            PdfOpenSsl().EVP_PKEY_CTX_set_signature_md(context.get(), md) != 1)
            return TPdfError::None;
        status = algorithm.scheme == TScheme::Pss ? SetPssPadding(*context, pss) : TSignStatus::OK;
        if (status == TSignStatus::OK)
            status = PdfOpenSsl().EVP_PKEY_verify(context.get(), signature.data(), signature.size(), digest.data(),
                                                  digest.size()) == 1
                         ? TSignStatus::OK
                         : TSignStatus::SignatureError;
        return TPdfError::None;
    }

    // The attributes are signed as a SET in the order that they came, which is how the signer encoded them.
    unsigned char* der = nullptr;
    const int length = PdfOpenSsl().ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signer.auth_attr), &der,
                                                  PdfOpenSsl().PKCS7_ATTR_VERIFY_it());
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(
        der, [](unsigned char* bytes) { PdfOpenSsl().OPENSSL_free(bytes); });
    TOwned<EVP_MD_CTX> context(PdfOpenSsl().EVP_MD_CTX_new(), PdfOpenSsl().EVP_MD_CTX_free);
    if (length <= 0 || !context)
        return TPdfError::NoMemory;
    EVP_PKEY_CTX* keyContext = nullptr;
    status = TSignStatus::Unsupported;
    if (PdfOpenSsl().EVP_DigestVerifyInit(context.get(), &keyContext, algorithm.scheme == TScheme::EdDsa ? nullptr : md,
                                          nullptr, key) != 1)
        return TPdfError::None;
    status = algorithm.scheme == TScheme::Pss ? SetPssPadding(*keyContext, pss) : TSignStatus::OK;
    if (status == TSignStatus::OK)
        status =
            PdfOpenSsl().EVP_DigestVerify(context.get(), signature.data(), signature.size(), der, size_t(length)) == 1
                ? TSignStatus::OK
                : TSignStatus::SignatureError;
    return TPdfError::None;
}

}  // namespace

TPdfError PdfCheckSigner(PKCS7& pkcs7, PKCS7_SIGNER_INFO& signer, const X509& certificate, int digestNid,
                         TPdfBytes digest, TSignStatus& status)
{
    PdfClearOpenSslErrors();
    const TAlgorithm algorithm = signer.digest_enc_alg ? AlgorithmOf(*signer.digest_enc_alg) : TAlgorithm();
    const bool isAttributed = sk_X509_ATTRIBUTE_num(signer.auth_attr) > 0;
    // Nothing that a value of an algorithm not verified here says counts, its attributes included. Pure EdDSA without
    // signed attributes signs the whole content, which is only digested here.
    if (algorithm.scheme == TScheme::Unknown || !PdfFindDigest(digestNid) ||
        (algorithm.scheme == TScheme::EdDsa && !isAttributed)) {
        status = TSignStatus::Unsupported;
        return TPdfError::None;
    }
    status = isAttributed ? CheckAttributes(pkcs7, *signer.auth_attr, certificate, digest) : TSignStatus::OK;
    // Attributes that bind the value to another signer or content say so only of a value that checks out.
    if (status == TSignStatus::OK || status == TSignStatus::UnboundSigner || status == TSignStatus::UnboundContent) {
        TSignStatus value = TSignStatus::Unknown;
        PDF_TRY(CheckSignature(signer, certificate, algorithm, digestNid, digest, value));
        status = value == TSignStatus::OK ? status : value;
    }
    if (status == TSignStatus::OK && algorithm.scheme == TScheme::EdDsa && digestNid != EdDsaDigest(algorithm.keyNid))
        status = TSignStatus::ForbiddenDigest;
    int ignored = 0;
    return PdfDrainOpenSslErrors({}, ignored);
}
