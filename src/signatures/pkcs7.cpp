/*
 * Connects PDF signatures with OpenSSL's PKCS#7 and X.509 code, which is reached through the
 * library object that PdfOpenSsl() answers. One group digests the signed ranges of a file through
 * a BIO chain, and can resume from states saved at the holes so that several signatures share one
 * pass. Another parses signed data, rewriting it when OpenSSL refuses the original bytes, and
 * reads the signer's algorithms. The rest turns ASN.1 strings, names and times into text and
 * dates, and carries CRLs and OCSP responses in and out of the revocation archive. OpenSSL's error
 * queue is shared by these calls, so functions that tolerate a failure clear it.
 */
#include "signatures/pkcs7.h"

#include "core/files/file.h"
#include "filters/security/open_ssl.h"
#include "signatures/ocsp_responses.h"

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <utility>

using TCaps = CPdfSignatureCapabilities;

// The templates name the type of each member by a function that answers its item; these answer the loaded library's.
// clang-format off
static const ASN1_ITEM* LateObject_it() { return PdfOpenSsl().ASN1_OBJECT_it(); }
static const ASN1_ITEM* LateAny_it() { return PdfOpenSsl().ASN1_ANY_it(); }
static const ASN1_ITEM* LateCrl_it() { return PdfOpenSsl().X509_CRL_it(); }
static const ASN1_ITEM* LateOcspResponse_it() { return PdfOpenSsl().OCSP_RESPONSE_it(); }

// One entry of otherRevInfo: an object identifier and a value of whatever type it implies. It is
// declared so that archives with such entries parse; their content is not used here.
typedef struct {
    ASN1_OBJECT* type;
    ASN1_TYPE* value;
} OTHER_REV_INFO;

ASN1_SEQUENCE(OTHER_REV_INFO) = {
    ASN1_SIMPLE(OTHER_REV_INFO, type, LateObject),
    ASN1_SIMPLE(OTHER_REV_INFO, value, LateAny),
} static_ASN1_SEQUENCE_END(OTHER_REV_INFO)

typedef struct {
    // The template below gives the three members the explicit tags 0, 1 and 2 and makes them
    // optional. An absent one is a null stack, for which OpenSSL counts -1 elements, so loops over
    // it do not run.
    STACK_OF(X509_CRL)* crls;
    STACK_OF(OCSP_RESPONSE)* ocspResponses;
    struct stack_st_OTHER_REV_INFO* otherRevInfo;
} REVOCATION_INFO_ARCHIVAL;

ASN1_SEQUENCE(REVOCATION_INFO_ARCHIVAL) = {
    ASN1_EXP_SEQUENCE_OF_OPT(REVOCATION_INFO_ARCHIVAL, crls, LateCrl, 0),
    ASN1_EXP_SEQUENCE_OF_OPT(REVOCATION_INFO_ARCHIVAL, ocspResponses, LateOcspResponse, 1),
    ASN1_EXP_SEQUENCE_OF_OPT(REVOCATION_INFO_ARCHIVAL, otherRevInfo, OTHER_REV_INFO, 2),
} static_ASN1_SEQUENCE_END(REVOCATION_INFO_ARCHIVAL)
    // clang-format on

    namespace
{

    // Pairs a capability bit with an OpenSSL NID. Both lookups scan a table from its top and take
    // the first match, so the order of entries matters wherever a value is repeated.
    template <typename Bits>
    struct TNidEntry {
        Bits bits;
        int nid;
    };

    constexpr TNidEntry<TCaps::TDigestAlgorithm> kDigests[] = {
        {TCaps::SHA1, NID_sha1},
        {TCaps::SHA256, NID_sha256},
        {TCaps::SHA384, NID_sha384},
        {TCaps::SHA512, NID_sha512},
        {TCaps::RIPEMD160, NID_ripemd160},
        {TCaps::MD2, NID_md2},
        {TCaps::MD4, NID_md4},
        {TCaps::MD5, NID_md5},
        {TCaps::MDC2, NID_mdc2},
        {TCaps::SHA, NID_sha},
        {TCaps::GostR3411_94, NID_id_GostR3411_94},
    };

    // RSA is listed three times. NidOf answers the first, NID_rsaEncryption, while BitsOf maps all
    // three NIDs back to RSA; moving a later RSA entry to the front would change the NID answered
    // for RSA.
    constexpr TNidEntry<TCaps::TEncryptAlgorithm> kEncryptions[] = {
        {TCaps::RSA, NID_rsaEncryption},
        {TCaps::DSA, NID_dsa},
        {TCaps::DH, NID_dhKeyAgreement},
        {TCaps::EC, NID_X9_62_id_ecPublicKey},
        {TCaps::DSA2, NID_dsa_2},
        {TCaps::GostR3410_94, NID_id_GostR3410_94},
        {TCaps::GostR3410_2001, NID_id_GostR3410_2001},
        {TCaps::GostR3410_94_cc, NID_id_GostR3410_94_cc},
        {TCaps::GostR3410_2001_cc, NID_id_GostR3410_2001_cc},
        {TCaps::RSA, NID_rsa},        // Older signers name the key by the bare algorithm.
        {TCaps::RSA, NID_rsassaPss},  // RSASSA-PSS names the padding, and its key is RSA.
    };

    template <typename Bits, size_t N>
    int NidOf(const TNidEntry<Bits>(&table)[N], Bits bits)
    {
        // Compared for equality, not tested as flags: a combination of several bits matches no
        // entry and gives NID_undef.
        for (const auto& entry : table)
            if (entry.bits == bits)
                return entry.nid;
        return NID_undef;
    }

    template <typename Bits, size_t N>
    Bits BitsOf(const TNidEntry<Bits>(&table)[N], int nid)
    {
        for (const auto& entry : table)
            if (entry.nid == nid)
                return entry.bits;
        // An algorithm that OpenSSL knows but the table does not gives no bits. NID_undef does not
        // get here from the two public functions, which answer their Unknown value for it.
        return Bits(0);
    }

    constexpr size_t kBlockSize = 1000;
    constexpr int kLineSize = 999;

    TPdfError SetPdfText(const ASN1_STRING& string, CPdfStringBuffer& text)
    {
        const int length = PdfOpenSsl().ASN1_STRING_length(&string);
        if (length < 0)
            return TPdfError::Unexpected;
        const auto* data = reinterpret_cast<const char*>(PdfOpenSsl().ASN1_STRING_get0_data(&string));
        return text.SetPdfTextString({data, size_t(length)});
    }

    // Appends one DER element to `out`: the tag, the length in its shortest form, then the
    // content. What `out` already holds stays, which lets callers build a structure field by
    // field.
    TPdfError AppendElement(uint8_t tag, TPdfBytes content, CPdfByteVector & out)
    {
        // Room for the tag, the first length byte and as many length bytes as a size_t can need.
        uint8_t header[2 + sizeof(size_t)] = {tag};
        size_t used = 1;
        if (content.size() < 0x80) {
            header[used++] = uint8_t(content.size());
        } else {
            // Long form: a byte with the high bit and the count of length bytes, then the length,
            // highest byte first. For 300 bytes, 0x012C, the count is 2 and the header is the tag
            // followed by 82 01 2C.
            size_t count = 0;
            for (size_t rest = content.size(); rest; rest >>= 8)
                ++count;
            header[used++] = uint8_t(0x80 | count);
            for (size_t i = count; i-- > 0;)
                header[used++] = uint8_t(content.size() >> (8 * i));
        }
        PDF_TRY(out.Append({header, used}));
        return out.Append(content);
    }

    // The context tag 0 has several uses, told apart by position: 0xA0 holds the content of the
    // outer structure, the version in a certificate and the certificates of signed data. 0x80 is
    // its primitive form, which marks a signer named by key identifier.
    constexpr uint8_t kSequence = 0x30, kSet = 0x31, kInteger = 0x02, kObject = 0x06, kExplicitContent = 0xA0,
                      kCertificates = 0xA0, kKeyIdentifier = 0x80;

    /// The subject key identifier of the certificate `der`; empty without one, or for no certificate.
    TPdfError KeyIdentifierOf(TPdfBytes der, CPdfByteVector & identifier)
    {
        identifier.Clear();
        const unsigned char* cursor = der.data();
        // d2i_X509 takes its length as a long, so a longer input counts as no certificate instead
        // of being cut by the conversion.
        std::unique_ptr<X509, void (*)(X509*)> certificate(
            der.size() > size_t(LONG_MAX) ? nullptr : PdfOpenSsl().d2i_X509(nullptr, &cursor, long(der.size())),
            PdfOpenSsl().X509_free);
        std::unique_ptr<ASN1_STRING, void (*)(ASN1_STRING*)> found(
            certificate ? static_cast<ASN1_STRING*>(PdfOpenSsl().X509_get_ext_d2i(
                              certificate.get(), NID_subject_key_identifier, nullptr, nullptr))
                        : nullptr,
            PdfOpenSsl().ASN1_STRING_free);
        // A failed parse leaves entries in OpenSSL's queue. They are expected here and must not
        // reach a later PdfDrainOpenSslErrors.
        PdfClearOpenSslErrors();
        if (!found)
            return TPdfError::None;
        return identifier.Set(PdfAsn1Bytes(*found));
    }

    /// Appends the IssuerAndSerialNumber of the certificate `der`, from its TBSCertificate; `isFound` is false for no
    /// certificate.
    TPdfError IssuerAndSerialOf(TPdfBytes der, CPdfByteVector & result, bool& isFound)
    {
        isFound = false;
        TPdfDerElement certificate, tbs, field;
        // The first element of a certificate's content is its TBSCertificate, whose fields are
        // then walked in order.
        if (!PdfReadDerElement(der, certificate) || !PdfReadDerElement(certificate.content, tbs) ||
            tbs.tag != kSequence)
            return TPdfError::None;
        TPdfBytes rest = tbs.content;
        TPdfDerElement serial, algorithm, issuer;
        if (!PdfReadDerElement(rest, field))
            return TPdfError::None;
        // The version is optional, and a certificate without it starts with the serial number.
        if (field.tag == kExplicitContent)  // the version
            rest = rest.subspan(field.size);
        if (!PdfReadDerElement(rest, serial) || serial.tag != kInteger ||
            !PdfReadDerElement(rest.subspan(serial.size), algorithm) ||
            !PdfReadDerElement(rest.subspan(serial.size + algorithm.size), issuer) || issuer.tag != kSequence)
            return TPdfError::None;
        CPdfByteVector content;
        // The certificate has the serial number before the issuer, and IssuerAndSerialNumber wants
        // the issuer first. Both are copied with their headers, byte for byte, so that they
        // compare equal to the certificate's own.
        PDF_TRY(content.Append(rest.subspan(serial.size + algorithm.size).first(issuer.size)));
        PDF_TRY(content.Append(rest.first(serial.size)));
        isFound = true;
        return AppendElement(kSequence, content, result);
    }

    /// The signer infos with each signer that a subject key identifier names named instead by the issuer and serial
    /// number of the certificate among `certificates` with that identifier. The signature covers neither, so both
    /// name the same signer; one whose certificate is not carried stays as it is.
    TPdfError WithSignersByIssuer(TPdfBytes signers, std::span<const TPdfBytes> certificates, CPdfByteVector & result,
                                  bool& isChanged)
    {
        // Receives the rebuilt signer infos. An info that needs no change is copied whole, so its
        // bytes stay exactly as they were.
        CPdfByteVector infos;
        CPdfVector<CPdfByteVector> identifiers;  // of the certificates, read once, when a signer first needs them
        for (TPdfBytes rest = signers; !rest.empty();) {
            TPdfDerElement info, version, identity;
            // A signer info starts with its version, followed by the signer's identity; the fields
            // after these two are not looked at.
            if (!PdfReadDerElement(rest, info) || !PdfReadDerElement(info.content, version) ||
                !PdfReadDerElement(info.content.subspan(version.size), identity))
                return TPdfError::Corrupted;
            CPdfByteVector fields;
            bool isNamed = false;
            // The sizes differ only until the identifiers are read, so certificates are parsed at
            // most once, and not at all when no signer is named by key identifier.
            if (identity.tag == kKeyIdentifier && identifiers.Size() != certificates.size()) {
                PDF_TRY(identifiers.SetSize(certificates.size()));
                for (size_t i = 0; i < certificates.size(); ++i)
                    PDF_TRY(KeyIdentifierOf(certificates[i], identifiers[i]));
            }
            for (size_t i = 0; identity.tag == kKeyIdentifier && i < certificates.size(); ++i) {
                // An empty identifier stands for a certificate without the extension, and must not
                // match an identity that is empty too.
                if (identifiers[i].Size() == 0 || !std::ranges::equal(identifiers[i], identity.content))
                    continue;
                PDF_TRY(fields.Append(info.content.first(version.size)));
                // When the certificate's issuer cannot be read, isNamed stays false and `fields`
                // is dropped, so the original info is appended below.
                PDF_TRY(IssuerAndSerialOf(certificates[i], fields, isNamed));
                PDF_TRY(fields.Append(info.content.subspan(version.size + identity.size)));
                break;
            }
            if (isNamed)
                PDF_TRY(AppendElement(kSequence, fields, infos));
            else
                PDF_TRY(infos.Append(rest.first(info.size)));
            // Accumulated, not assigned: the caller may have set it already for a certificate that
            // was left out.
            isChanged |= isNamed;
            rest = rest.subspan(info.size);
        }
        // The set is appended even when nothing changed, because the caller passes the field list
        // it is building and this set is one of its fields.
        return AppendElement(kSet, infos, result);
    }

    /// Signed data as OpenSSL's PKCS#7 reads it: certificates of other formats than X.509 (those that are no
    /// SEQUENCE) left out, and signers that a subject key identifier names (as CMS allows) named by issuer and serial
    /// number. Empty when `der` is no signed data of definite lengths, or needs neither.
    TPdfError ReadableByPkcs7(TPdfBytes der, CPdfByteVector & result, size_t & consumed)
    {
        result.Clear();
        TPdfDerElement info, type, explicitContent, signedData;
        // Walks from the outer SEQUENCE over the type's object identifier into the explicit tag
        // and the SignedData inside. The identifier's value is not compared. An input of another
        // shape leaves `result` empty, which the caller takes as nothing to try.
        if (!PdfReadDerElement(der, info) || info.tag != kSequence || !PdfReadDerElement(info.content, type) ||
            type.tag != kObject || !PdfReadDerElement(info.content.subspan(type.size), explicitContent) ||
            explicitContent.tag != kExplicitContent || !PdfReadDerElement(explicitContent.content, signedData) ||
            signedData.tag != kSequence)
            return TPdfError::None;
        CPdfByteVector fields;
        // Views into `der`, not copies. The certificates come before the signer infos in signed
        // data, so this is filled by the time the second set is reached.
        CPdfVector<TPdfBytes> carried;
        bool isChanged = false;
        int sets = 0;
        for (TPdfBytes rest = signedData.content; !rest.empty();) {
            TPdfDerElement field;
            if (!PdfReadDerElement(rest, field))
                return TPdfError::None;
            // The digest algorithms are the first set, the signer infos the second.
            if (field.tag == kSet && ++sets == 2) {
                const TPdfError error = WithSignersByIssuer(field.content, carried, fields, isChanged);
                // Signer infos that cannot be walked give an empty result instead of an error;
                // only other errors are passed on.
                if (error == TPdfError::Corrupted)
                    return TPdfError::None;
                PDF_TRY(error);
            } else if (field.tag != kCertificates) {
                PDF_TRY(fields.Append(rest.first(field.size)));
            } else {
                CPdfByteVector certificates;
                for (TPdfBytes choices = field.content; !choices.empty();) {
                    TPdfDerElement choice;
                    if (!PdfReadDerElement(choices, choice))
                        return TPdfError::None;
                    if (choice.tag == kSequence) {
                        PDF_TRY(certificates.Append(choices.first(choice.size)));
                        PDF_TRY(carried.Add(choices.first(choice.size)));
                    }
                    // Anything but a SEQUENCE, such as an attribute certificate under a context
                    // tag, is left out, and that alone makes the rewritten data worth parsing.
                    isChanged |= choice.tag != kSequence;
                    choices = choices.subspan(choice.size);
                }
                PDF_TRY(AppendElement(kCertificates, certificates, fields));
            }
            rest = rest.subspan(field.size);
        }
        // Without a change the rebuilt data would hold the same fields that OpenSSL has already
        // refused, so `result` stays empty.
        if (!isChanged)
            return TPdfError::None;
        CPdfByteVector inner, content;
        // Rebuilt from the inside out, since each header needs the final length of what it
        // encloses: the fields, the SignedData, the explicit tag, and the outer SEQUENCE with the
        // copied type in front.
        PDF_TRY(AppendElement(kSequence, fields, inner));
        PDF_TRY(content.Append(info.content.first(type.size)));
        PDF_TRY(AppendElement(kExplicitContent, inner, content));
        // Counted in the caller's bytes, since the rewritten data has another length.
        consumed = info.size;
        return AppendElement(kSequence, content, result);
    }

    struct TContextDeleter {
        void operator()(EVP_MD_CTX* context) const { PdfOpenSsl().EVP_MD_CTX_free(context); }
    };
    using TContextPtr = std::unique_ptr<EVP_MD_CTX, TContextDeleter>;

}  // namespace

int PdfDigestNid(TCaps::TDigestAlgorithm digest)
{
    return NidOf(kDigests, digest);
}

int PdfEncryptNid(TCaps::TEncryptAlgorithm encrypt)
{
    return NidOf(kEncryptions, encrypt);
}

TCaps::TDigestAlgorithm PdfDigestAlgorithmFromNid(int nid)
{
    return nid == NID_undef ? TCaps::UnknownDigest : BitsOf(kDigests, nid);
}

TCaps::TEncryptAlgorithm PdfEncryptAlgorithmFromNid(int nid)
{
    return nid == NID_undef ? TCaps::UnknownEncryption : BitsOf(kEncryptions, nid);
}

const EVP_MD* PdfFindDigest(int nid)
{
    // Goes through the short name, because the digest is looked up by name. NID_undef is answered
    // without asking the library.
    const char* name = nid == NID_undef ? nullptr : PdfOpenSsl().OBJ_nid2sn(nid);
    const EVP_MD* digest = name ? PdfOpenSsl().EVP_get_digestbyname(name) : nullptr;
    if (!digest)
        return nullptr;
    // A digest that no provider offers (MD4 without the legacy provider) is found by name but cannot start.
    const TContextPtr context(PdfOpenSsl().EVP_MD_CTX_new());
    // A trial start on a throwaway context finds out whether the digest can really be used. Its
    // failure is an answer, not an error, so the queue is cleared afterwards.
    const bool starts = context && PdfOpenSsl().EVP_DigestInit_ex(context.get(), digest, nullptr) == 1;
    PdfOpenSsl().ERR_clear_error();
    return starts ? digest : nullptr;
}

void TPdfBioDeleter::operator()(BIO* bio) const
{
    // Frees the whole chain, the digest stage and the sink pushed behind it; BIO_free would free
    // just the first.
    PdfOpenSsl().BIO_free_all(bio);
}

TPdfError PdfCreateDigestChain(const EVP_MD* digest, TPdfDigestChain& chain)
{
    // Reset first, so that the caller holds no older chain after a failure.
    chain.reset();
    if (!digest)
        return TPdfError::Unexpected;
    TPdfDigestChain stage(PdfOpenSsl().BIO_new(PdfOpenSsl().BIO_f_md()));
    // The digest stage passes what it is given to the next BIO and reports that one's result. The
    // null sink accepts everything, so writes succeed while nothing is stored. Until BIO_push the
    // sink has no owner, hence the explicit free below.
    BIO* sink = PdfOpenSsl().BIO_new(PdfOpenSsl().BIO_s_null());
    if (!stage || !sink) {
        PdfOpenSsl().BIO_free(sink);
        return TPdfError::NoMemory;
    }
    PdfOpenSsl().BIO_push(stage.get(), sink);
    if (PdfOpenSsl().BIO_set_md(stage.get(), digest) != 1)
        return TPdfError::Unexpected;
    chain = std::move(stage);
    return TPdfError::None;
}

// Finishes the context inside the chain itself, not a copy, so it can be called once per chain and
// nothing may be written afterwards.
TPdfError PdfFinishDigest(BIO& chain, CPdfByteVector& digest)
{
    EVP_MD_CTX* context = nullptr;
    BIO* stage = PdfOpenSsl().BIO_find_type(&chain, BIO_TYPE_MD);
    if (!stage || PdfOpenSsl().BIO_get_md_ctx(stage, &context) != 1 || !context)
        return TPdfError::Unexpected;
    // EVP_MAX_MD_SIZE is 64, which also holds the longest output chosen below.
    uint8_t bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // A digest of any length, SHAKE, is as long as its identifier says in signatures: SHAKE256 64 bytes, SHAKE128 32.
    const EVP_MD* md = PdfOpenSsl().EVP_MD_CTX_get0_md(context);
    if (md && (PdfOpenSsl().EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF) != 0) {
        // The library's plain final call is not used for these digests, since their length has to
        // be given. One that is not SHAKE256 gets 32 bytes.
        length = PdfOpenSsl().EVP_MD_get_type(md) == NID_shake256 ? 64 : 32;
        if (PdfOpenSsl().EVP_DigestFinalXOF(context, bytes, length) != 1)
            return TPdfError::Unexpected;
    } else if (PdfOpenSsl().EVP_DigestFinal_ex(context, bytes, &length) != 1) {
        return TPdfError::Unexpected;
    }
    return digest.Set({bytes, length});
}

namespace {

/// Reads `length` bytes from the file's position in blocks, handing each to `use`. NotFound when the file ends first.
template <typename Use>
TPdfError ReadBlocks(CPdfFile& file, uint64_t length, const IPdfCancellationSignal* signal, Use&& use)
{
    uint8_t block[kBlockSize];
    // For 2500 bytes the blocks asked for are 1000, 1000 and 500. A shorter read is no error: the
    // loop counts what arrived and asks again. The signal is checked before each block, and a
    // length of 0 reads nothing and does not call `use`.
    for (uint64_t left = length; left > 0;) {
        PDF_TRY(PdfCheckCancelled(signal));
        size_t read = 0;
        PDF_TRY(file.Read({block, size_t(std::min<uint64_t>(left, kBlockSize))}, read));
        if (read == 0)
            return TPdfError::NotFound;
        PDF_TRY(use(block, read));
        left -= read;
    }
    return TPdfError::None;
}

}  // namespace

/// The digest states of one algorithm at the holes that the file reaches, in the order of the holes.
struct CPdfPrefixDigests::TPass {
    // Not owned; it has to live as long as the pass. The state at index i belongs to the hole at
    // index i, and there are fewer states than holes when the file ends early.
    const EVP_MD* digest = nullptr;
    CPdfVector<TContextPtr> states;
};

CPdfPrefixDigests::CPdfPrefixDigests() = default;
// Defined here, where TPass is complete, because the passes are held by unique_ptr and deleting
// them needs the full type.
CPdfPrefixDigests::~CPdfPrefixDigests() = default;

TPdfError CPdfPrefixDigests::AddHole(uint64_t offset)
{
    // Keeps the holes sorted and free of duplicates: with 100 and 900 present, 500 goes in at
    // index 1, and another 900 changes nothing. Passes find their states by these indexes and are
    // made once, so add the holes before the first Resume.
    const uint64_t* const next = std::ranges::lower_bound(m_holes, offset);
    if (next != m_holes.end() && *next == offset)
        return TPdfError::None;
    return m_holes.Insert(size_t(next - m_holes.begin()), offset);
}

TPdfError CPdfPrefixDigests::Resume(CPdfFile& file, const EVP_MD& digest, uint64_t offset, EVP_MD_CTX& context,
                                    bool& found, const IPdfCancellationSignal* signal)
{
    found = false;
    // Only an offset that was added as a hole has a saved state. For another one `found` stays
    // false, and the caller digests the range itself.
    const uint64_t* const hole = std::ranges::lower_bound(m_holes, offset);
    if (hole == m_holes.end() || *hole != offset)
        return TPdfError::None;
    const int type = PdfOpenSsl().EVP_MD_get_type(&digest);
    // Passes are matched by digest type, not by pointer, since the same algorithm can be reached
    // through different EVP_MD objects.
    auto* pass = std::ranges::find_if(
        m_passes, [type](const auto& made) { return PdfOpenSsl().EVP_MD_get_type(made->digest) == type; });
    if (pass == m_passes.end()) {
        auto made = std::make_unique<TPass>();
        made->digest = &digest;
        // The pass is added only after it was read completely, so a cancelled or failed one is not
        // reused, and the next call starts again.
        PDF_TRY(Read(file, *made, signal));
        PDF_TRY(m_passes.Add(std::move(made)));
        pass = &m_passes.Last();
    }
    const size_t index = size_t(hole - m_holes.begin());
    // The file ended before this hole. This is reported as not found, not as an error, and leaves
    // it to the caller to check the range.
    if (index >= (*pass)->states.Size())
        return TPdfError::None;
    // Copied, so that the saved state stays usable for another signature with the same hole. The
    // copy replaces whatever `context` held.
    if (PdfOpenSsl().EVP_MD_CTX_copy_ex(&context, (*pass)->states[index].get()) != 1)
        return TPdfError::Unexpected;
    found = true;
    return TPdfError::None;
}

/// Digests the file from its start, keeping a copy of the state at each hole until the file ends.
TPdfError CPdfPrefixDigests::Read(CPdfFile& file, TPass& pass, const IPdfCancellationSignal* signal)
{
    TContextPtr context(PdfOpenSsl().EVP_MD_CTX_new());
    if (!context)
        return TPdfError::NoMemory;
    if (PdfOpenSsl().EVP_DigestInit_ex(context.get(), pass.digest, nullptr) != 1)
        return TPdfError::Unexpected;
    uint64_t size = 0;
    PDF_TRY(file.Size(size));
    PDF_TRY(file.Seek(0));
    uint64_t position = 0;
    for (const uint64_t hole : m_holes) {
        // The holes are sorted, so the ones after this lie beyond the end as well.
        if (hole > size)
            break;
        // Reads just the gap since the last hole: for holes at 100 and 900 these are 100 bytes,
        // then 800. The one running context thus covers the file from its start at each hole.
        const TPdfError error = ReadBlocks(file, hole - position, signal, [&](const uint8_t* bytes, size_t length) {
            return PdfOpenSsl().EVP_DigestUpdate(context.get(), bytes, length) == 1 ? TPdfError::None
                                                                                    : TPdfError::Unexpected;
        });
        // The file gave fewer bytes than its size promised. The states saved so far are still
        // valid and are kept.
        if (error == TPdfError::NotFound)
            break;
        PDF_TRY(error);
        position = hole;
        // A snapshot is needed because the running context goes on to the next hole.
        TContextPtr state(PdfOpenSsl().EVP_MD_CTX_new());
        if (!state)
            return TPdfError::NoMemory;
        if (PdfOpenSsl().EVP_MD_CTX_copy_ex(state.get(), context.get()) != 1)
            return TPdfError::Unexpected;
        PDF_TRY(pass.states.Add(std::move(state)));
    }
    return TPdfError::None;
}

// Digests the byte ranges, given as pairs of offset and length, in their order. For the ranges 0,
// 840, 960, 240 these are bytes 0 to 839 and 960 to 1199, with the hole between them left out.
TPdfError PdfDigestFileRanges(CPdfFile& file, std::span<const int64_t> ranges, const EVP_MD* digest,
                              TPdfDigestChain& chain, const IPdfCancellationSignal* signal, CPdfPrefixDigests* prefixes)
{
    TPdfDigestChain made;
    PDF_TRY(PdfCreateDigestChain(digest, made));
    chain.reset();
    uint64_t size = 0;
    PDF_TRY(file.Size(size));
    size_t first = 0;
    // A saved state covers the file from its start, so it can only replace a first range that
    // begins at 0. The length of that range is then also the offset of the hole.
    if (prefixes && ranges.size() >= 2 && ranges[0] == 0 && ranges[1] >= 0 && uint64_t(ranges[1]) <= size) {
        EVP_MD_CTX* context = nullptr;
        BIO* stage = PdfOpenSsl().BIO_find_type(made.get(), BIO_TYPE_MD);
        if (!stage || PdfOpenSsl().BIO_get_md_ctx(stage, &context) != 1 || !context)
            return TPdfError::Unexpected;
        bool found = false;
        // The context belongs to the chain's digest stage, so putting the saved state into it
        // makes the writes below continue from the hole.
        PDF_TRY(prefixes->Resume(file, *digest, uint64_t(ranges[1]), *context, found, signal));
        // Skips the first pair, offset and length, when its state was resumed.
        first = found ? 2 : 0;
    }
    // An odd number at the end, without a partner, is not read.
    for (size_t i = first; i + 1 < ranges.size(); i += 2) {
        const int64_t offset = ranges[i], length = ranges[i + 1];
        // Compares by subtraction, because adding offset and length could overflow. With a size of
        // 1000, offset 900 and length 200, the 200 exceeds the remaining 100 and gives NotFound.
        if (offset < 0 || length < 0 || uint64_t(offset) > size || uint64_t(length) > size - uint64_t(offset))
            return TPdfError::NotFound;
        PDF_TRY(file.Seek(uint64_t(offset)));
        PDF_TRY(ReadBlocks(file, uint64_t(length), signal, [&](const uint8_t* bytes, size_t read) {
            return PdfOpenSsl().BIO_write(made.get(), bytes, int(read)) == int(read) ? TPdfError::None
                                                                                     : TPdfError::Unexpected;
        }));
    }
    // Handed over only when all the ranges were digested, so the caller gets no partial digest.
    chain = std::move(made);
    return TPdfError::None;
}

TPdfError PdfGetSignerAlgorithms(pkcs7_st& pkcs7, TPdfSignerAlgorithms& algorithms)
{
    algorithms = {};
    STACK_OF(PKCS7_SIGNER_INFO)* signers =
        PdfIsSignedData(pkcs7) ? PdfOpenSsl().PKCS7_get_signer_info(&pkcs7) : nullptr;
    // Only the first signer is looked at. An empty or missing stack gives null, which is
    // Unexpected, like data that is not signed.
    PKCS7_SIGNER_INFO* signer = signers ? sk_PKCS7_SIGNER_INFO_value(signers, 0) : nullptr;
    if (!signer)
        return TPdfError::Unexpected;
    X509_ALGOR* digestAlgorithm = nullptr;
    X509_ALGOR* signatureAlgorithm = nullptr;
    // The algorithms are pointers into the signer, not copies, and must not be freed here.
    PdfOpenSsl().PKCS7_SIGNER_INFO_get0_algs(signer, nullptr, &digestAlgorithm, &signatureAlgorithm);
    if (digestAlgorithm) {
        algorithms.digestNid = PdfOpenSsl().OBJ_obj2nid(digestAlgorithm->algorithm);
        algorithms.digest = PdfDigestAlgorithmFromNid(algorithms.digestNid);
    }
    if (!signatureAlgorithm)
        return TPdfError::None;
    // The signer's digest algorithm is the one that signs, whatever digest the signature algorithm's name adds: so
    // OpenSSL verifies, and so the digest that is reported is the one that was verified. RSASSA-PSS signs with the
    // digest of its parameters.
    const int signatureNid = PdfOpenSsl().OBJ_obj2nid(signatureAlgorithm->algorithm);
    int digestNid = NID_undef, keyNid = NID_undef;
    TPdfPssParameters pss;
    algorithms.signingDigest = signatureNid != NID_rsassaPss                    ? algorithms.digest
                               : PdfReadPssParameters(*signatureAlgorithm, pss) ? PdfDigestAlgorithmFromNid(pss.hashNid)
                                                                                : TCaps::UnknownDigest;
    // A combined identifier is split to get its key algorithm: sha256WithRSAEncryption gives
    // rsaEncryption, hence RSA. A bare key algorithm is not found as a combination and is looked
    // up as it is.
    algorithms.signingEncrypt = PdfEncryptAlgorithmFromNid(
        PdfOpenSsl().OBJ_find_sigid_algs(signatureNid, &digestNid, &keyNid) == 1 ? keyNid : signatureNid);
    return TPdfError::None;
}

bool PdfReadPssParameters(const X509_ALGOR& identifier, TPdfPssParameters& result)
{
    constexpr long kDefaultSalt = 20;
    // Missing parameters, or ones that are no valid SEQUENCE, give null and so false, not the
    // defaults.
    const std::unique_ptr<RSA_PSS_PARAMS, void (*)(RSA_PSS_PARAMS*)> parameters(
        static_cast<RSA_PSS_PARAMS*>(
            PdfOpenSsl().ASN1_TYPE_unpack_sequence(PdfOpenSsl().RSA_PSS_PARAMS_it(), identifier.parameter)),
        PdfOpenSsl().RSA_PSS_PARAMS_free);
    if (!parameters)
        return false;
    // DER leaves out fields that equal their default, so the defaults are set first and replaced
    // by what is present. An empty SEQUENCE therefore means SHA-1, MGF1 with SHA-1, a salt of 20
    // bytes and trailer 1.
    result = {NID_sha1, NID_mgf1, NID_sha1, kDefaultSalt, 1};
    if (parameters->hashAlgorithm)
        result.hashNid = PdfOpenSsl().OBJ_obj2nid(parameters->hashAlgorithm->algorithm);
    if (const X509_ALGOR* mask = parameters->maskGenAlgorithm) {
        result.maskNid = PdfOpenSsl().OBJ_obj2nid(mask->algorithm);
        // The parameter is a hash algorithm for MGF1 only. For another mask function maskHashNid
        // keeps its default, and the caller has to look at maskNid first.
        if (result.maskNid == NID_mgf1) {
            const std::unique_ptr<X509_ALGOR, void (*)(X509_ALGOR*)> maskHash(
                static_cast<X509_ALGOR*>(
                    PdfOpenSsl().ASN1_TYPE_unpack_sequence(PdfOpenSsl().X509_ALGOR_it(), mask->parameter)),
                PdfOpenSsl().X509_ALGOR_free);
            // `result` is partly filled by now, so a caller may use it only when true is returned.
            if (!maskHash)
                return false;
            result.maskHashNid = PdfOpenSsl().OBJ_obj2nid(maskHash->algorithm);
        }
    }
    if (parameters->saltLength)
        result.salt = PdfOpenSsl().ASN1_INTEGER_get(parameters->saltLength);
    if (parameters->trailerField)
        result.trailer = PdfOpenSsl().ASN1_INTEGER_get(parameters->trailerField);
    return true;
}

// Reads the element at the start of `der`. Bytes after it are allowed, and `size`, header
// included, tells the caller how far to step. The content is a view into `der`, and `element` is
// left untouched on failure.
bool PdfReadDerElement(TPdfBytes der, TPdfDerElement& element)
{
    constexpr size_t kMaxLengthBytes = 4;
    // A tag number of 0x1F announces further tag bytes, which are not supported.
    if (der.size() < 2 || (der[0] & 0x1F) == 0x1F)
        return false;
    size_t length = der[1], header = 2;
    if (length & 0x80) {
        const size_t count = length & 0x7F;
        // A count of 0 is the indefinite length, which is refused. At most four length bytes fit a
        // size_t of 32 bits, so the shifts below lose nothing.
        if (count == 0 || count > kMaxLengthBytes || der.size() < header + count)
            return false;
        length = 0;
        // For 30 82 01 2C the count is 2 and the length becomes 0x01, then 0x012C, which is 300.
        // With a header of 4 bytes the element's size is 304.
        for (size_t i = 0; i < count; ++i)
            length = length << 8 | der[header + i];
        header += count;
    }
    // The header is known to fit, so the subtraction cannot wrap, whereas header + length could on
    // 32 bits.
    if (length > der.size() - header)
        return false;
    element = {der[0], der.subspan(header, length), header + length};
    return true;
}

TPdfBytes PdfAsn1Bytes(const ASN1_STRING& string)
{
    // A view into the string, valid only while the string lives. A negative length becomes empty.
    return {PdfOpenSsl().ASN1_STRING_get0_data(&string), size_t(std::max(0, PdfOpenSsl().ASN1_STRING_length(&string)))};
}

TPdfError PdfAsn1StringToText(const ASN1_STRING& string, CPdfStringBuffer& text)
{
    text.Clear();
    const int length = PdfOpenSsl().ASN1_STRING_length(&string);
    if (length < 0)
        return TPdfError::Unexpected;
    const std::string_view bytes(reinterpret_cast<const char*>(PdfOpenSsl().ASN1_STRING_get0_data(&string)),
                                 size_t(length));
    switch (PdfOpenSsl().ASN1_STRING_type(&string)) {
    case V_ASN1_UTF8STRING:
        // Bytes that are not valid UTF-8 despite their type are read as a PDF text string instead.
        // A fatal error is returned at once, since a second attempt would hide it.
        if (const TPdfError error = text.SetUtf8String(bytes); IsFatal(error) || Succeeded(error))
            return error;
        return text.SetPdfTextString(bytes);
    case V_ASN1_BMPSTRING: return text.SetUtf16BEString(bytes);
    default: return text.SetPdfTextString(bytes);
    }
}

TPdfError PdfX509NameToText(const X509_NAME& name, CPdfStringBuffer& text)
{
    text.Clear();
    std::unique_ptr<BIO, decltype(&BIO_free)> memory(PdfOpenSsl().BIO_new(PdfOpenSsl().BIO_s_mem()),
                                                     PdfOpenSsl().BIO_free);
    if (!memory)
        return TPdfError::NoMemory;
    if (PdfOpenSsl().X509_NAME_print(memory.get(), &name, 0) != 1)
        return TPdfError::Unexpected;
    char line[kLineSize + 1] = {};
    // An empty name prints nothing, and reading nothing is its empty text.
    if (PdfOpenSsl().BIO_gets(memory.get(), line, kLineSize) < 0)
        return TPdfError::Unexpected;
    // Each byte becomes one character of the same value. The cast to uint8_t comes first because a
    // signed char would extend its sign: 0xE9 would become 0xFFE9.
    for (const char* byte = line; *byte && *byte != '\n'; ++byte)
        PDF_TRY(text.AppendChar(char16_t(uint8_t(*byte))));
    return TPdfError::None;
}

TPdfError PdfX509NameEntryText(const X509_NAME& name, const char* shortName, CPdfStringBuffer& text)
{
    text.Clear();
    const int nid = PdfOpenSsl().OBJ_sn2nid(shortName);
    if (nid == NID_undef)
        return TPdfError::Unexpected;
    int found = -1;
    // Each search continues after the last position found, so the last matching entry wins: with
    // common names at positions 2 and 4, the text is that of 4.
    for (int position = -1; (position = PdfOpenSsl().X509_NAME_get_index_by_NID(&name, nid, position)) >= 0;)
        found = position;
    if (found < 0)
        return TPdfError::NotFound;
    const ASN1_STRING* value = PdfOpenSsl().X509_NAME_ENTRY_get_data(PdfOpenSsl().X509_NAME_get_entry(&name, found));
    return value ? PdfAsn1StringToText(*value, text) : TPdfError::Unexpected;
}

TPdfError PdfGeneralNameToText(const GENERAL_NAME* name, CPdfStringBuffer& text)
{
    text.Clear();
    if (!name)
        return TPdfError::Unexpected;
    switch (name->type) {
    case GEN_EMAIL:
    case GEN_DNS:
    case GEN_URI: return SetPdfText(*name->d.ia5, text);
    case GEN_DIRNAME:
        // The common name is preferred as the shorter text. Without a usable one the whole name is
        // printed, while a fatal error is returned as it is.
        if (const TPdfError error = PdfX509NameEntryText(*name->d.directoryName, "CN", text);
            Succeeded(error) || IsFatal(error))
            return error;
        return PdfX509NameToText(*name->d.directoryName, text);
    default: return TPdfError::NotImplemented;
    }
}

TPdfError PdfAsn1TimeToDate(const ASN1_TIME& time, CPdfDateTime& date)
{
    const int type = PdfOpenSsl().ASN1_STRING_type(&time);
    if (type != V_ASN1_UTCTIME && type != V_ASN1_GENERALIZEDTIME)
        return TPdfError::Unexpected;
    const auto* data = reinterpret_cast<const char*>(PdfOpenSsl().ASN1_STRING_get0_data(&time));
    std::string_view text(data, size_t(std::max(0, PdfOpenSsl().ASN1_STRING_length(&time))));
    // The two types differ in their year, two digits here and four in a GeneralizedTime, so each
    // needs its own format.
    if (type == V_ASN1_UTCTIME)
        return date.Init(CPdfDateTime::TStrType::TwoDigitYear, text);
    // Time-stamp authorities may give fractions of a second, which a date does not hold.
    const size_t point = text.find('.');
    if (point == std::string_view::npos)
        return date.Init(CPdfDateTime::TStrType::Digits, text);
    // Cuts out the fraction and keeps the zone. With 14 digits, then ".25Z", the point is at 14
    // and the zone at 17, which leaves the digits and "Z".
    const size_t zone = text.find_first_not_of("0123456789", point + 1);
    CPdfAsciiStringBuffer whole;
    PDF_TRY(whole.Append(text.substr(0, point)));
    // Without a zone the position is npos, for which substr would throw; limited to the size, it
    // gives an empty text.
    PDF_TRY(whole.Append(text.substr(std::min(zone, text.size()))));
    return date.Init(CPdfDateTime::TStrType::Digits, whole.View());
}

TPdfError PdfParsePkcs7(TPdfBytes der, pkcs7_st*& result, size_t& consumed)
{
    // Sets `result` and `consumed` through the captured references. OpenSSL moves the cursor past
    // what it parsed, so the distance is the structure's length without any padding behind it. The
    // caller owns the result.
    const auto parse = [&](TPdfBytes bytes) {
        const unsigned char* cursor = bytes.data();
        result =
            bytes.size() > size_t(LONG_MAX) ? nullptr : PdfOpenSsl().d2i_PKCS7(nullptr, &cursor, long(bytes.size()));
        PdfClearOpenSslErrors();
        consumed = size_t(cursor - bytes.data());
        return result != nullptr;
    };
    // The bytes are tried as they are first, and rewritten only when OpenSSL refuses them.
    if (parse(der))
        return TPdfError::None;
    CPdfByteVector cleaned;
    size_t original = 0;
    PDF_TRY(ReadableByPkcs7(der, cleaned, original));
    if (cleaned.Size() == 0 || !parse(cleaned))
        return TPdfError::Corrupted;
    // The second parse counted the rewritten bytes, so this puts back the length within the
    // caller's input.
    consumed = original;
    return TPdfError::None;
}

TPdfError PdfReadArchivedCrls(TPdfBytes der, stack_st_X509_CRL& crls, CPdfOcspResponses* ocsps)
{
    const unsigned char* cursor = der.data();
    std::unique_ptr<REVOCATION_INFO_ARCHIVAL, void (*)(REVOCATION_INFO_ARCHIVAL*)> archival(
        reinterpret_cast<REVOCATION_INFO_ARCHIVAL*>(
            PdfOpenSsl().ASN1_item_d2i(nullptr, &cursor, long(der.size()), ASN1_ITEM_rptr(REVOCATION_INFO_ARCHIVAL))),
        [](REVOCATION_INFO_ARCHIVAL* value) {
            PdfOpenSsl().ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(value), ASN1_ITEM_rptr(REVOCATION_INFO_ARCHIVAL));
        });
    PdfClearOpenSslErrors();
    if (!archival)
        return TPdfError::Corrupted;
    for (int i = 0; i < sk_X509_CRL_num(archival->crls); ++i) {
        X509_CRL* crl = sk_X509_CRL_value(archival->crls, i);
        // The reference is taken only after the push succeeded, so a failed push leaks nothing.
        // The list needs its own, because the archive releases the one it holds on return. CRLs
        // pushed before an error stay in `crls`.
        if (!sk_X509_CRL_push(&crls, crl))
            return TPdfError::NoMemory;
        PdfOpenSsl().X509_CRL_up_ref(crl);
    }
    // OpenSSL defines no typed stack of responses; the member is a plain one.
    const auto* responses = reinterpret_cast<const OPENSSL_STACK*>(archival->ocspResponses);
    // Without a receiver the responses are skipped, and a null stack counts -1, which ends the
    // loop at once.
    for (int i = 0; ocsps && i < OPENSSL_sk_num(responses); ++i)
        PDF_TRY(ocsps->Add(*static_cast<OCSP_RESPONSE*>(OPENSSL_sk_value(responses, i))));
    return TPdfError::None;
}

TPdfError PdfWriteArchivedCrls(stack_st_X509_CRL& crls, CPdfByteVector& der)
{
    // Lives on the stack and only borrows the caller's CRLs, so it is not freed as an item, which
    // would free them too.
    REVOCATION_INFO_ARCHIVAL archival{&crls, nullptr, nullptr};
    unsigned char* bytes = nullptr;
    // With a null `bytes` OpenSSL allocates the buffer itself. It is released below whether or not
    // the copy succeeded, which is why the error is kept until then.
    const int length = PdfOpenSsl().ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(&archival), &bytes,
                                                  ASN1_ITEM_rptr(REVOCATION_INFO_ARCHIVAL));
    if (length <= 0)
        return TPdfError::NoMemory;
    const TPdfError error = der.Set({bytes, size_t(length)});
    PdfOpenSsl().OPENSSL_free(bytes);
    return error;
}

void PdfClearOpenSslErrors()
{
    PdfOpenSsl().ERR_clear_error();
}

// Empties the error queue and translates it by `table`. The oldest error that has an entry decides
// `status`, and without one `status` is left as the caller set it.
TPdfError PdfDrainOpenSslErrors(std::span<const TPdfOpenSslErrorStatus> table, int& status)
{
    bool isDecided = false, isOutOfMemory = false;
    // Runs until the queue is empty, even once the status is decided, since entries left behind
    // would be blamed on a later operation. An allocation failure anywhere in the queue makes the
    // result NoMemory.
    while (const unsigned long code = PdfOpenSsl().ERR_get_error()) {
        const int library = ERR_GET_LIB(code), reason = ERR_GET_REASON(code);
        isOutOfMemory |= reason == ERR_R_MALLOC_FAILURE;
        for (const auto& entry : table)
            if (!isDecided && entry.library == library && entry.reason == reason) {
                status = entry.status;
                isDecided = true;
            }
    }
    return isOutOfMemory ? TPdfError::NoMemory : TPdfError::None;
}
