/*
 * Signs a saved copy of a document in place. CreateSignatureDictionary lays down a ByteRange and a
 * Contents placeholder, and the two signer classes decide how large the container is and what
 * finally fills it. The save task then calls WriteSigned, which saves the copy, has Sign write the
 * ranges, digest the bytes around Contents and insert the container as hex, and reopens the file
 * to add revocation data. The same signer object must serve from dictionary to save, since the
 * PKCS#7 structure begun for the placeholder is completed in FinishContainer.
 */
#include "signatures/signature_signer.h"

#include "core/environment/document_environment.h"
#include "core/failure_note.h"
#include "core/numbers.h"
#include "core/parsing/parser.h"
#include "core/parsing/signature_loader.h"
#include "core/scope.h"
#include "core/version.h"
#include "core/xref/xrefs.h"
#include "document/document.h"
#include "document/save_task.h"
#include "filters/security/open_ssl.h"
#include "signatures/capability_names.h"
#include "signatures/pkcs7.h"
#include "signatures/security_store.h"

#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace {

using TCaps = CPdfSignatureCapabilities;

/// What the time-stamp token may take, and all a document time stamp's Contents hold.
constexpr size_t kTimeStampReserve = 10000;
/// Room for what the PKCS#7 structure gains when it is signed: the digest attribute and the algorithm.
constexpr size_t kSignatureSlack = 320;
// The floor for the signature value: 512 bytes hold that of a 4096-bit RSA key, and a larger key
// raises the room in CreateContainer.
constexpr size_t kLeastSignatureSize = 512;
/// The ByteRange placeholder: wide enough for every range of a file below 2 GiB.
constexpr int32_t kRangePlaceholder = 2147483647;

constexpr uint8_t kHexDigits[] = "0123456789ABCDEF";

TPdfError SetName(CPdfDictionary& dictionary, std::string_view key, std::string_view name)
{
    return dictionary.SetValueEx(key, CPdfName(name));
}

// An empty text leaves the key out of the dictionary and writes no empty string.
TPdfError SetText(CPdfDictionary& dictionary, std::string_view key, std::u16string_view text)
{
    return text.empty() ? TPdfError::None : dictionary.SetValueEx(key, text);
}

TPdfError ZeroedPlaceholder(CPdfByteVector& placeholder, size_t size)
{
    // Drops what the vector held, so that no earlier bytes end up in the placeholder.
    placeholder.Clear();
    return placeholder.SetSize(size);
}

// PKCS7_free also frees the signer info added to the structure, which is why m_signer has no
// deleter of its own.
struct TPkcs7Deleter {
    void operator()(PKCS7* pkcs7) const { PdfOpenSsl().PKCS7_free(pkcs7); }
};

// Owns a string only until an attribute takes it over; the callers release it after a successful
// add.
struct TStringDeleter {
    void operator()(ASN1_STRING* string) const { PdfOpenSsl().ASN1_STRING_free(string); }
};
using TAsn1String = std::unique_ptr<ASN1_STRING, TStringDeleter>;

/// An ASN.1 SEQUENCE with these DER contents, for an attribute value.
TPdfError MakeSequence(TPdfBytes der, TAsn1String& sequence)
{
    sequence.reset(PdfOpenSsl().ASN1_STRING_type_new(V_ASN1_SEQUENCE));
    // ASN1_STRING_set takes an int length and copies the bytes, so the source may go away
    // afterwards.
    if (!sequence || der.size() > INT32_MAX ||
        !PdfOpenSsl().ASN1_STRING_set(sequence.get(), der.data(), int(der.size())))
        return TPdfError::NoMemory;
    return TPdfError::None;
}

/// The NID of an object identifier that OpenSSL may not know by name.
int NidOf(const char* oid)
{
    // OBJ_create registers the identifier with OpenSSL, so a later call finds it through
    // OBJ_txt2nid.
    const int nid = PdfOpenSsl().OBJ_txt2nid(oid);
    return nid != NID_undef ? nid : PdfOpenSsl().OBJ_create(oid, nullptr, nullptr);
}

/// A detached PKCS#7 signature: the host's key signs the signed attributes, which hold the digest of the ranges.
class CPkcs7Signer final : public CPdfSignatureSigner {
public:
    CPkcs7Signer(CPdfDocument& document, CPdfPrivateKey* key, CPdfSigningInfo& info)
        : CPdfSignatureSigner(document, key, info)
    {}

private:
    // Builds everything that is known before the file exists: algorithms, certificates, revocation
    // lists and the signer's identity. The digest, the signature value and the time stamp are
    // still missing, so the encoded size plus reserves for these gives the size of the
    // placeholder.
    TPdfError CreateContainer(CPdfByteVector& placeholder) override
    {
        if (Info().subFilter != TCaps::Pkcs7Detached)
            return TPdfError::NotImplemented;
        if (!Key())
            return TPdfError::Unexpected;
        const EVP_MD* digest = PdfFindDigest(PdfDigestNid(Info().digest));
        if (!digest)
            return TPdfError::Unexpected;
        m_pkcs7.reset(PdfOpenSsl().PKCS7_new());
        if (!m_pkcs7 || !PdfOpenSsl().PKCS7_set_type(m_pkcs7.get(), NID_pkcs7_signed) ||
            !PdfOpenSsl().PKCS7_content_new(m_pkcs7.get(), NID_pkcs7_data))
            return TPdfError::NoMemory;
        PKCS7_SIGNER_INFO* signer = PdfOpenSsl().PKCS7_SIGNER_INFO_new();
        if (!signer)
            return TPdfError::NoMemory;
        // The digest algorithm is set before PKCS7_add_signer, which enters it in the structure's
        // own list of digests.
        PdfOpenSsl().X509_ALGOR_set0(signer->digest_alg, PdfOpenSsl().OBJ_nid2obj(PdfOpenSsl().EVP_MD_type(digest)),
                                     V_ASN1_NULL, nullptr);
        if (!PdfOpenSsl().PKCS7_add_signer(m_pkcs7.get(), signer)) {
            // The structure takes ownership only when the add succeeds, so the signer info is
            // still ours to free here.
            PdfOpenSsl().PKCS7_SIGNER_INFO_free(signer);
            return TPdfError::NoMemory;
        }
        m_signer = signer;
        // PKCS#7 uses version 1 for a signer named by issuer and serial number, and demands the
        // content type attribute as soon as there are signed attributes.
        if (!PdfOpenSsl().ASN1_INTEGER_set(signer->version, 1) ||
            !PdfOpenSsl().PKCS7_add_signed_attribute(signer, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                                     PdfOpenSsl().OBJ_nid2obj(NID_pkcs7_data)))
            return TPdfError::NoMemory;
        // Set now so that the measured size includes it; FinishContainer sets it again before
        // signing.
        PDF_TRY(SetSignatureAlgorithm());
        CPdfCertificateImpl& certificate = Key()->Certificate();
        // The lists go into a signed attribute, so they must be in place before FinishContainer
        // encodes the attributes for the key.
        if (Info().addRevocationInfo)
            PDF_TRY(AddRevocationAttribute(certificate));
        PDF_TRY(AddCertificates(certificate));
        const X509* x509 = certificate.X509Certificate();
        if (!x509)
            return TPdfError::Unexpected;
        // The new signer info already holds an empty serial number, which would leak if it were
        // only overwritten. Serial and issuer are copied, so the structure does not depend on the
        // certificate's lifetime.
        PdfOpenSsl().ASN1_INTEGER_free(signer->issuer_and_serial->serial);
        signer->issuer_and_serial->serial = PdfOpenSsl().ASN1_INTEGER_dup(PdfOpenSsl().X509_get0_serialNumber(x509));
        if (!signer->issuer_and_serial->serial ||
            !PdfOpenSsl().X509_NAME_set(&signer->issuer_and_serial->issuer, PdfOpenSsl().X509_get_issuer_name(x509)))
            return TPdfError::NoMemory;

        // With a null output pointer i2d_PKCS7 only reports the length.
        const int size = PdfOpenSsl().i2d_PKCS7(m_pkcs7.get(), nullptr);
        if (size <= 0)
            return TPdfError::NoMemory;
        // A 2048-bit key needs 256 bytes, so the floor of 512 applies; with a time stamp the
        // placeholder is the encoded size + 320 + 512 + 10000 bytes. A negative key size counts as
        // 0.
        const size_t keyBytes = size_t(std::max(0, Key()->KeySize())) / 8;
        return ZeroedPlaceholder(placeholder, size_t(size) + kSignatureSlack + std::max(keyBytes, kLeastSignatureSize) +
                                                  (Info().createTimeStamp ? kTimeStampReserve : 0));
    }

    /// The signature algorithm of the digest and the key. Unexpected for a pair without one, such as RIPEMD160 with an
    /// EC key.
    TPdfError SetSignatureAlgorithm()
    {
        // Looks up the combined algorithm of digest and key, such as ecdsa-with-SHA256 for SHA256
        // with an EC key.
        const TCaps::TEncryptAlgorithm keyAlgorithm = Key()->KeyAlgorithm();
        int signatureNid = NID_undef;
        if (!PdfOpenSsl().OBJ_find_sigid_by_algs(&signatureNid, PdfDigestNid(Info().digest),
                                                 PdfEncryptNid(keyAlgorithm)))
            return TPdfError::Unexpected;
        // RSA algorithms carry a NULL parameter; those of DSA and ECDSA none.
        return PdfOpenSsl().X509_ALGOR_set0(m_signer->digest_enc_alg, PdfOpenSsl().OBJ_nid2obj(signatureNid),
                                            keyAlgorithm == TCaps::RSA ? V_ASN1_NULL : V_ASN1_UNDEF, nullptr)
                   ? TPdfError::None
                   : TPdfError::NoMemory;
    }

    /// The revocation lists that the signer's certificate gathered when it was validated, archived in a signed
    /// attribute; none without lists.
    TPdfError AddRevocationAttribute(const CPdfCertificateImpl& certificate)
    {
        if (certificate.CrlCount() == 0)
            return TPdfError::None;
        STACK_OF(X509_CRL)* crls = sk_X509_CRL_new_null();
        if (!crls)
            return TPdfError::NoMemory;
        // Frees the stack together with the lists pushed so far, on every way out of the method.
        const CPdfScopeExit free([crls] { sk_X509_CRL_pop_free(crls, PdfOpenSsl().X509_CRL_free); });
        for (size_t i = 0; i < certificate.CrlCount(); ++i) {
            CPdfByteVector der;
            PDF_TRY(certificate.GetCrl(i, der));
            // d2i_X509_CRL moves the pointer it is given, so it gets a copy and not the vector's
            // own.
            const unsigned char* cursor = der.Data();
            X509_CRL* crl = PdfOpenSsl().d2i_X509_CRL(nullptr, &cursor, long(der.Size()));
            if (!crl)
                return TPdfError::Unexpected;
            if (!sk_X509_CRL_push(crls, crl)) {
                // A list that was not pushed is out of reach of the scope exit and is freed here.
                PdfOpenSsl().X509_CRL_free(crl);
                return TPdfError::NoMemory;
            }
        }
        CPdfByteVector archive;
        PDF_TRY(PdfWriteArchivedCrls(*crls, archive));
        TAsn1String value;
        PDF_TRY(MakeSequence({archive.Data(), archive.Size()}, value));
        if (!PdfOpenSsl().PKCS7_add_signed_attribute(m_signer, NidOf(kRevocationInfoArchivalOid), V_ASN1_SEQUENCE,
                                                     value.get()))
            return TPdfError::NoMemory;
        // The attribute now holds this very string and no copy; without the release it would be
        // freed twice.
        value.release();
        return TPdfError::None;
    }

    /// The signer's certificate, its issuers up the chain that validation built, and the key's further certificates.
    TPdfError AddCertificates(CPdfCertificateImpl& certificate)
    {
        // The certificates already in the structure, as borrowed pointers. They are compared by
        // content, so one that appears both in the chain and in the key's path is embedded once.
        CPdfVector<const X509*> added;
        const auto add = [&](const CPdfCertificateImpl* next) {
            const X509* x509 = next ? next->X509Certificate() : nullptr;
            // A missing certificate is passed over like a duplicate and does not fail the signing.
            if (!x509 ||
                std::ranges::any_of(added, [x509](const X509* known) { return !PdfOpenSsl().X509_cmp(known, x509); }))
                return TPdfError::None;
            PDF_TRY(added.Add(x509));
            // The cast is needed only for the signature of PKCS7_add_certificate, which raises the
            // reference count and leaves the certificate's content alone.
            return PdfOpenSsl().PKCS7_add_certificate(m_pkcs7.get(), const_cast<X509*>(x509)) ? TPdfError::None
                                                                                              : TPdfError::NoMemory;
        };
        for (const CPdfCertificateImpl* next = &certificate; next && added.Size() < 32;
             next = next->IssuerCertificateImpl())
            PDF_TRY(add(next));
        for (const auto& further : Key()->GetCertPath())
            PDF_TRY(add(further));
        return TPdfError::None;
    }

    // Completes the structure begun by CreateContainer. The order is fixed: the digest goes into
    // the signed attributes, the key signs their encoding, the value is checked, and the time
    // stamp covers that value.
    TPdfError FinishContainer(std::span<uint8_t> buffer, TPdfBytes digest,
                              const IPdfCancellationSignal* signal) override
    {
        // Fails when CreateContainer has not run on this same object.
        if (!m_pkcs7 || !m_signer || !Key())
            return TPdfError::Unexpected;
        if (digest.size() > INT32_MAX ||
            !PdfOpenSsl().PKCS7_add1_attrib_digest(m_signer, digest.data(), int(digest.size())))
            return TPdfError::NoMemory;
        PDF_TRY(SetSignatureAlgorithm());
        const TCaps::TEncryptAlgorithm keyAlgorithm = Key()->KeyAlgorithm();

        unsigned char* attributes = nullptr;
        // PKCS7_ATTR_SIGN encodes the attributes as a SET, the form that a verifier digests, and
        // not with the context tag they carry inside the structure. OpenSSL allocates the buffer
        // because the pointer starts as null.
        const int length = PdfOpenSsl().ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(m_signer->auth_attr), &attributes,
                                                      PdfOpenSsl().PKCS7_ATTR_SIGN_it());
        if (length <= 0)
            return TPdfError::NoMemory;
        const CPdfScopeExit free([attributes] { PdfOpenSsl().OPENSSL_free(attributes); });
        const TPdfBytes signedAttributes(attributes, size_t(length));
        CPdfHash signature;
        TPdfError error = Key()->SignData(signedAttributes, Info().digest, signature, signal);
        // A key that cannot sign data itself gets the finished digest to sign. Any other error is
        // final and is not tried again.
        if (error == TPdfError::Unsupported) {
            CPdfHash hash(Info().digest);
            PDF_TRY(hash.ComputeHash(signedAttributes));
            hash.SetEncryptAlgorithm(keyAlgorithm);
            error = Key()->SignHash(hash, signature, signal);
        }
        PDF_TRY(error);
        const TPdfBytes value = signature.Hash();
        // Checked before the value is stored and before a time stamp is requested, so a wrong key
        // costs no request to the server.
        PDF_TRY(CheckValue(signedAttributes, value));
        if (value.size() > INT32_MAX ||
            !PdfOpenSsl().ASN1_STRING_set(m_signer->enc_digest, value.data(), int(value.size())))
            return TPdfError::NoMemory;

        // The token covers the signature value, so it cannot exist before signing and goes into an
        // unsigned attribute. Passing the value as data leaves its hashing to the time stamp.
        if (Info().createTimeStamp) {
            PDF_TRY(RequestTimeStamp(value, {}, signal));
            CPdfByteVector token;
            PDF_TRY(Info().TimeStamp()->Serialize(token));
            TAsn1String sequence;
            PDF_TRY(MakeSequence({token.Data(), token.Size()}, sequence));
            if (!PdfOpenSsl().PKCS7_add_attribute(m_signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                                  sequence.get()))
                return TPdfError::NoMemory;
            // Ownership has passed to the attribute, as with the revocation lists.
            sequence.release();
        }

        const int size = PdfOpenSsl().i2d_PKCS7(m_pkcs7.get(), nullptr);
        if (size <= 0)
            return TPdfError::NoMemory;
        // The gap cannot grow: the bytes behind it are already digested and the ranges already
        // written.
        if (size_t(size) > buffer.size())
            return TPdfError::Unexpected;
        // The rest of the gap stays zero. DER states its own length, so a reader knows where the
        // structure ends.
        std::ranges::fill(buffer, 0);
        // i2d_PKCS7 advances the pointer, hence the separate cursor.
        unsigned char* cursor = buffer.data();
        return PdfOpenSsl().i2d_PKCS7(m_pkcs7.get(), &cursor) == size ? TPdfError::None : TPdfError::Unexpected;
    }

    /// InvalideCertificate unless the key's value verifies with the certificate's key: a signer whose key is not the
    /// certificate's, or that answers something else, would otherwise leave a file whose signature fails.
    TPdfError CheckValue(TPdfBytes signedAttributes, TPdfBytes value) const
    {
        const X509* x509 = Key()->Certificate().X509Certificate();
        EVP_PKEY* publicKey = x509 ? PdfOpenSsl().X509_get0_pubkey(x509) : nullptr;
        const EVP_MD* digest = PdfFindDigest(PdfDigestNid(Info().digest));
        if (!publicKey || !digest)
            return TPdfError::Unexpected;
        const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(PdfOpenSsl().EVP_MD_CTX_new(),
                                                                         PdfOpenSsl().EVP_MD_CTX_free);
        if (!context)
            return TPdfError::NoMemory;
        // Verifies over the same encoded attributes that the key was given; EVP_DigestVerify
        // computes their digest itself, whichever way the key signed.
        const bool verified =
            PdfOpenSsl().EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, publicKey) == 1 &&
            PdfOpenSsl().EVP_DigestVerify(context.get(), value.data(), value.size(), signedAttributes.data(),
                                          signedAttributes.size()) == 1;
        // A failed check leaves entries in OpenSSL's error queue, which a later call could mistake
        // for its own.
        PdfClearOpenSslErrors();
        return verified ? TPdfError::None
                        : PdfNoteFailure(TPdfError::InvalideCertificate,
                                         "the signer's value does not verify with its certificate: its key is "
                                         "another's, or it signed other bytes");
    }

    // Lives from CreateContainer to FinishContainer, across the saving of the file.
    std::unique_ptr<PKCS7, TPkcs7Deleter> m_pkcs7;
    PKCS7_SIGNER_INFO* m_signer = nullptr;  ///< Owned by the structure.
};

/// A document time stamp: the authority's token over the digest of the ranges is the whole Contents.
class CRfc3161Signer final : public CPdfSignatureSigner {
public:
    CRfc3161Signer(CPdfDocument& document, CPdfPrivateKey* key, CPdfSigningInfo& info)
        : CPdfSignatureSigner(document, key, info)
    {}

private:
    TPdfError CreateContainer(CPdfByteVector& placeholder) override
    {
        // The token's size is unknown until the authority answers, so the room is fixed: 10000
        // bytes, or 20000 hex digits in the file.
        return ZeroedPlaceholder(placeholder, kTimeStampReserve);
    }

    TPdfError FinishContainer(std::span<uint8_t> buffer, TPdfBytes digest,
                              const IPdfCancellationSignal* signal) override
    {
        // The digest of the ranges goes in as a hash and not as data, since it must not be hashed
        // a second time.
        PDF_TRY(RequestTimeStamp({}, digest, signal));
        CPdfByteVector token;
        PDF_TRY(Info().TimeStamp()->Serialize(token));
        // A token above the reserve fails, because the gap is already bounded by the written
        // ranges.
        if (token.Size() > buffer.size())
            return TPdfError::Unexpected;
        std::ranges::fill(buffer, 0);
        std::ranges::copy(token, buffer.begin());
        return TPdfError::None;
    }
};

/// Reads past "N G obj" at the file's position.
TPdfError SkipObjectHeader(CPdfFile& file)
{
    // For "12 0 obj" at position 500 the keyword is found at index 5, and the file is left at 500
    // + 5 + 3 = 508. The keyword must lie complete within the 64 bytes read.
    uint64_t start = 0;
    PDF_TRY(file.Tell(start));
    uint8_t header[64];
    size_t read = 0;
    PDF_TRY(file.Read(header, read));
    const std::string_view text(reinterpret_cast<const char*>(header), read);
    const size_t keyword = text.find("obj");
    if (keyword == std::string_view::npos)
        return TPdfError::Unexpected;
    // Only digits and white space may precede the keyword, so an "obj" somewhere inside other
    // content is not taken for a header.
    for (const char c : text.substr(0, keyword))
        if ((c < '0' || c > '9') && !PdfIsWhiteSpace(uint8_t(c)))
            return TPdfError::Unexpected;
    return file.Seek(start + keyword + 3);
}

/// The signing save: the signer writes the signed document, and the document goes on from the saved file.
class CSigningSaveTask final : public CPdfDocumentBase::CSaveTask {
public:
    // The task holds its own reference to the signer, so the caller may drop its one while the
    // task runs.
    CSigningSaveTask(CPdfDocumentBase& document, CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                     CPdfSignatureSigner& signer)
        : CSaveTask(document, signal, observer), m_signer(PdfRetain(&signer))
    {}

private:
    /// A form drawn from its XFA would be saved as an update of the XFA alone, which leaves the signature out: this
    /// save writes every change, the signature's field with them, over the whole file.
    TPdfError Write(const CPdfSet<CPdfObjectIdentifier>*) override
    {
        CPdfDocumentEnvironment* environment = Document().Environment();
        PDF_TRY(CacheFile());
        CPdfStringBuffer signedPath;
        PDF_TRY(environment->GetCacheFileName(signedPath));
        // The signed copy gets a file of its own next to the cache file's name, and the output is
        // written from it.
        PDF_TRY(signedPath.Append(u".signed"));
        CPdfFilePtr signedFile;
        PDF_TRY(environment->OpenFile(signedPath, CPdfFile::TFlags::ReadWriteNew, signedFile));
        // The lambda gathers every error in one result and lets go of its signed document before
        // the clean-up below.
        const TPdfError result = [&] {
            CPdfDocumentPtr signedDocument;
            PDF_TRY(m_signer->WriteSigned(*signedFile, Password(), Signal(), Observer(), signedDocument));
            return WriteOutput(*signedDocument, {});
        }();
        // The file is released before it is deleted. A failed deletion is ignored, so that it does
        // not hide the result of the signing.
        signedFile = nullptr;
        PdfIgnore(environment->DeleteFile(signedPath));
        return result;
    }

    const CPdfAutoReleasePtr<CPdfSignatureSigner> m_signer;
};

}  // namespace

TPdfError CPdfDocumentBase::StartSaveTask(CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                                          std::u16string_view path, CPdfSignatureSigner& signer,
                                          CPdfAutoReleasePtr<CPdfAsyncTask>& task)
{
    CPdfAutoReleasePtr<CSigningSaveTask> made;
    PDF_TRY(PdfCreate(made, *this, signal, observer, signer));
    // The caller receives the task only after Init succeeds.
    PDF_TRY(made->Init(path, CSaveTask::TOutcome::ContinuesOnSavedFile));
    task = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfSignatureSigner::Create(CPdfDocument& document, CPdfPrivateKey* key, CPdfSigningInfo& info,
                                      CPdfAutoReleasePtr<CPdfSignatureSigner>& result)
{
    if (info.subFilter == TCaps::Pkcs7Detached)
        return PdfCreate<CPkcs7Signer>(result, document, key, info);
    if (info.subFilter == TCaps::Rfc3161)
        return PdfCreate<CRfc3161Signer>(result, document, key, info);
    return TPdfError::Unsupported;
}

// The info is shared with the caller and also carries the time stamp from RequestTimeStamp to its
// readers. The key may be null for a document time stamp; the PKCS#7 signer turns a null key down
// in CreateContainer.
CPdfSignatureSigner::CPdfSignatureSigner(CPdfDocument& document, CPdfPrivateKey* key, CPdfSigningInfo& info)
    : m_document(PdfRetain(&document)), m_key(PdfRetain(key)), m_info(PdfRetain(&info))
{}

CPdfSignatureSigner::~CPdfSignatureSigner() = default;

// Must precede the save, because CreateContainer both sizes "Contents" and prepares the state that
// FinishContainer needs. The caller's pointer is set only at the end.
TPdfError CPdfSignatureSigner::CreateSignatureDictionary(CPdfDictionaryPtr& dictionary)
{
    CPdfDictionaryPtr made;
    PDF_TRY(PdfCreate(made));
    CPdfArrayPtr ranges;
    PDF_TRY(PdfCreate(ranges));
    // The first range starts at 0. The other three numbers depend on where the save puts
    // "Contents", so they only reserve width for Sign to overwrite.
    for (const int32_t value : {0, kRangePlaceholder, kRangePlaceholder, kRangePlaceholder})
        PDF_TRY(ranges->AddValueEx(value));
    PDF_TRY(made->SetValueEx("ByteRange", ranges));
    CPdfByteVector placeholder;
    PDF_TRY(CreateContainer(placeholder));
    PDF_TRY(made->SetValueEx("Contents", CPdfByteString(AsText({placeholder.Data(), placeholder.Size()}))));
    PDF_TRY(SetName(*made, "Filter", PdfFilterName(m_info->filter)));
    PDF_TRY(SetName(*made, "SubFilter", PdfSubFilterName(m_info->subFilter)));
    const bool isTimeStamp = m_info->subFilter == TCaps::Rfc3161;
    PDF_TRY(SetName(*made, "Type", isTimeStamp ? "DocTimeStamp" : "Sig"));
    bool hasReferences = false;
    // A document time stamp takes its time and identity from the token, so it has no descriptive
    // entries and no references.
    if (!isTimeStamp) {
        PDF_TRY(SetText(*made, "Name", m_info->name));
        if (!m_info->signingTime.IsUndefined())
            PDF_TRY(made->SetValueEx("M", m_info->signingTime));
        PDF_TRY(SetText(*made, "Location", m_info->location));
        PDF_TRY(SetText(*made, "Reason", m_info->reason));
        PDF_TRY(SetText(*made, "ContactInfo", m_info->contactInfo));
        PDF_TRY(AddReferences(*made));
        // AddReferences may add nothing, so the entry itself is looked up.
        hasReferences = made->Find("Reference") != nullptr;
    }
    // Version 1 tells readers that "Reference" matters for validating the signature.
    PDF_TRY(made->SetValueEx("V", hasReferences ? 1 : 0));
    if (!m_info->buildProperties.IsEmpty()) {
        CPdfDictionaryPtr build;
        PDF_TRY(PdfCreate(build));
        PDF_TRY(m_info->buildProperties.Serialize(*build));
        PDF_TRY(made->SetValueEx("Prop_Build", build));
    }
    dictionary = std::move(made);
    return TPdfError::None;
}

/// A certification names its DocMDP permissions, and a FieldMDP reference follows for any field lock.
TPdfError CPdfSignatureSigner::AddReferences(CPdfDictionary& dictionary) const
{
    // Builds one entry for either method; the two share all but "Data", "Action" and "Fields".
    const auto reference = [this](bool docMDP, CPdfDictionaryPtr& made) {
        CPdfDictionaryPtr params;
        PDF_TRY(PdfCreate(made));
        PDF_TRY(PdfCreate(params));
        PDF_TRY(SetName(*made, "Type", "SigRef"));
        PDF_TRY(SetName(*made, "TransformMethod", docMDP ? "DocMDP" : "FieldMDP"));
        PDF_TRY(SetName(*made, "V", "1.2"));
        PDF_TRY(SetName(*params, "Type", "TransformParams"));
        PDF_TRY(SetName(*params, "V", "1.2"));
        const TPdfMDPAccess access = m_info->mdpPermissions;
        // A certification has to state its level, so Unknown is an error there, while a FieldMDP
        // entry just goes without "P".
        if (access != TPdfMDPAccess::Unknown)
            PDF_TRY(params->SetValueEx("P", int32_t(access)));
        else if (docMDP)
            return TPdfError::Unexpected;
        if (!docMDP) {
            // "Data" refers to the document catalog. It has to be an indirect reference, since the
            // FieldMDP Load accepts no other kind.
            CPdfObjectIdentifier root;
            PDF_TRY(m_document->Trailer() ? m_document->Trailer()->GetValueEx("Root", root) : TPdfError::Unexpected);
            PDF_TRY(made->SetValueEx("Data", root));
            constexpr std::string_view kActions[] = {"All", "Include", "Exclude"};
            // The table starts at 0 and the actions at 1: a value of 2 picks kActions[1], Include.
            // The check keeps other values from indexing past the table.
            const auto action = size_t(m_info->lockAction);
            if (action < 1 || action > 3)
                return TPdfError::Unexpected;
            PDF_TRY(SetName(*params, "Action", kActions[action - 1]));
            // All locks every field and needs no names; the loader does not read "Fields" for it
            // either.
            if (m_info->lockAction != TPdfFieldLockAction::All) {
                CPdfArrayPtr fields;
                PDF_TRY(PdfCreate(fields));
                for (const auto& name : m_info->LockFields())
                    PDF_TRY(fields->AddValueEx(std::u16string_view(name)));
                PDF_TRY(params->SetValueEx("Fields", fields));
            }
        }
        return made->SetValueEx("TransformParams", params);
    };
    CPdfArrayPtr references;
    PDF_TRY(PdfCreate(references));
    const bool certifies = m_info->type == TCaps::Certification;
    // A certification that also locks fields gets two entries, DocMDP first.
    if (certifies) {
        CPdfDictionaryPtr docMDP;
        PDF_TRY(reference(true, docMDP));
        PDF_TRY(references->AddValueEx(docMDP));
    }
    if (m_info->lockAction != TPdfFieldLockAction::None ||
        (!certifies && m_info->mdpPermissions != TPdfMDPAccess::Unknown)) {
        CPdfDictionaryPtr fieldMDP;
        PDF_TRY(reference(false, fieldMDP));
        PDF_TRY(references->AddValueEx(fieldMDP));
    }
    // With no entry the dictionary stays untouched, which CreateSignatureDictionary takes as the
    // sign for version 0.
    return references->Size() == 0 ? TPdfError::None : dictionary.SetValueEx("Reference", references);
}

TPdfError CPdfSignatureSigner::WriteSigned(CPdfFile& signedFile, std::u16string_view password,
                                           const IPdfCancellationSignal* signal, IPdfProgressListener* progress,
                                           CPdfAutoReleasePtr<CPdfDocument>& signedDocument)
{
    CPdfDocumentEnvironment* environment = m_document->Environment();
    if (!environment)
        return TPdfError::Unexpected;
    // Signing needs final byte positions, so the copy is written out complete before Sign looks
    // for the placeholders.
    PDF_TRY(m_document->SaveCopy(signedFile, {.signal = signal, .progress = progress}));
    PDF_TRY(Sign(signedFile, signal));
    CPdfAutoReleasePtr<CPdfDocumentEnvironment> temporary;
    PDF_TRY(CPdfTempEnvironment::Create(*environment, CPdfTempEnvironment::TAccess::Writable, temporary, u".signing"));
    CPdfDocumentPtr reopened;
    PDF_TRY(CPdfDocument::Open(temporary, signedFile, {}, reopened));
    // An encrypted copy has to be unlocked before anything can be added to it.
    if (!password.empty() && reopened->RequiresPassword())
        PDF_TRY(reopened->Authenticate(password));
    // Comes after Sign because it needs the time stamp's token, and because the signed bytes must
    // not change any more.
    PDF_TRY(AddRevocationInfo(*reopened));
    signedDocument = std::move(reopened);
    return TPdfError::None;
}

/// The validation data of the time stamp's authority, under the SHA-1 of the token, in a new revision.
TPdfError CPdfSignatureSigner::AddRevocationInfo(CPdfDocument& signedDocument)
{
    CPdfTimeStamp* stamp = m_info->TimeStamp();
    if (!m_info->addRevocationInfo || !stamp)
        return TPdfError::None;
    CPdfByteVector token;
    PDF_TRY(stamp->Serialize(token));
    CPdfHash hash(TCaps::SHA1);
    PDF_TRY(hash.ComputeHash({token.Data(), token.Size()}));
    CPdfAutoReleasePtr<CPdfDocumentSecurityStore> store;
    PDF_TRY(PdfCreate(store, signedDocument));
    // The existing store is loaded first, so that the new entry joins what the document already
    // holds; PushState follows once everything is serialized.
    PDF_TRY(store->Load());
    PDF_TRY(store->AddVri(hash, stamp->TimeStampCertificate()));
    PDF_TRY(store->Serialize());
    return signedDocument.PushState();
}

TPdfError CPdfSignatureSigner::FindPlaceholders(CPdfFile& file, uint64_t& byteRangeStart, uint64_t& byteRangeEnd,
                                                uint64_t& contentsStart, uint64_t& contentsEnd) const
{
    // The saved file is read afresh through its own cross-reference table, since the save decided
    // where each object lies.
    CPdfVersion version;
    PDF_TRY(file.Seek(0));
    PDF_TRY(file.ReadHeader(version));
    CPdfXRefs xrefs;
    PDF_TRY(xrefs.Load(file));
    const CPdfXRefs::TXRef* entry = xrefs.Find(m_signatureId);
    // A compressed object sits inside an object stream and has no plain bytes that could be
    // overwritten in place.
    if (!entry || entry->compressed)
        return TPdfError::Unexpected;
    // Positions count from the PDF header: with the header at 10 and an entry of 500 the object
    // starts at 510.
    PDF_TRY(file.Seek(file.Landmarks().headerOffset + entry->position));
    PDF_TRY(SkipObjectHeader(file));
    CPdfSignatureDictionaryLoaderOffsets offsets(file);
    PDF_TRY(file.ParseBytewise(offsets));
    byteRangeStart = offsets.ByteRangeOffsets().start;
    byteRangeEnd = offsets.ByteRangeOffsets().end;
    contentsStart = offsets.ContentsOffsets().start;
    contentsEnd = offsets.ContentsOffsets().end;
    // Offset 0 stands for an entry that was not found. The two bytes asked of "Contents" are its
    // angle brackets, and they keep the subtraction in Sign from wrapping.
    if (!byteRangeStart || !byteRangeEnd || !contentsStart || contentsEnd < contentsStart + 2)
        return TPdfError::Unexpected;
    return TPdfError::None;
}

TPdfError CPdfSignatureSigner::Sign(CPdfFile& file, const IPdfCancellationSignal* signal)
{
    uint64_t rangeStart = 0, rangeEnd = 0, c1 = 0, c2 = 0;
    PDF_TRY(FindPlaceholders(file, rangeStart, rangeEnd, c1, c2));
    uint64_t size = 0;
    PDF_TRY(file.Size(size));
    // c1 is the position of the opening bracket and c2 the one after the closing bracket. With c1
    // = 1000, c2 = 23000 and a file of 25000 bytes the ranges are 0, 1000, 23000 and 2000, so the
    // brackets stay outside the digest.
    const uint64_t ranges[] = {0, c1, c2, size - c2};

    // The numbers replace the placeholder in place; what they leave over stays spaces.
    CPdfAsciiStringBuffer text;
    PDF_TRY(text.Append("["));
    for (const uint64_t value : ranges)
        PDF_TRY(text.AppendFormatted("%llu ", static_cast<unsigned long long>(value)));
    PDF_TRY(text.Append("]"));
    const uint64_t room = rangeEnd - rangeStart;
    // Longer text would overwrite the bytes after the array, and shifting them would make every
    // offset wrong.
    if (std::string_view(text).size() > room)
        return TPdfError::Unexpected;
    while (std::string_view(text).size() < room)
        PDF_TRY(text.Append(" "));
    PDF_TRY(PdfCheckCancelled(signal));
    // The ranges lie in the digested part themselves, so they must be in the file before the
    // digest is computed.
    PDF_TRY(file.Seek(rangeStart));
    PDF_TRY(file.Write(std::string_view(text)));
    PDF_TRY(file.Flush());

    const EVP_MD* digest = PdfFindDigest(PdfDigestNid(m_info->digest));
    if (!digest)
        return TPdfError::Unexpected;
    TPdfDigestChain chain;
    const int64_t signedRanges[] = {0, int64_t(c1), int64_t(c2), int64_t(size - c2)};
    PDF_TRY(PdfDigestFileRanges(file, signedRanges, digest, chain, signal));
    CPdfByteVector digestBytes;
    PDF_TRY(PdfFinishDigest(*chain, digestBytes));

    CPdfByteVector contents;
    // Two hex digits make a byte: the gap from 1000 to 23000 has 21998 digits, room for 10999
    // bytes.
    PDF_TRY(contents.SetSize((c2 - c1 - 2) / 2));
    PDF_TRY(FinishContainer({contents.Data(), contents.Size()}, {digestBytes.Data(), digestBytes.Size()}, signal));
    CPdfByteVector hex;
    // The loop sets every digit, the padding's zeros too, so the buffer needs no initial value.
    // The byte 0xAF becomes A and F.
    PDF_TRY(hex.SetSizeUninitialized(contents.Size() * 2));
    for (size_t i = 0; i < contents.Size(); ++i) {
        hex[2 * i] = kHexDigits[contents[i] >> 4];
        hex[2 * i + 1] = kHexDigits[contents[i] & 15];
    }
    PDF_TRY(PdfCheckCancelled(signal));
    // Writing starts behind the opening bracket and ends before the closing one, so no digested
    // byte changes.
    PDF_TRY(file.Seek(c1 + 1));
    PDF_TRY(file.Write({hex.Data(), hex.Size()}));
    PDF_TRY(PdfCheckCancelled(signal));
    return file.Flush();
}

// Callers pass either data, which the time stamp hashes, or a finished hash, and leave the other
// empty.
TPdfError CPdfSignatureSigner::RequestTimeStamp(TPdfBytes data, TPdfBytes hash, const IPdfCancellationSignal* signal)
{
    CPdfAutoReleasePtr<CPdfTimeStamp> stamp;
    PDF_TRY(CPdfTimeStamp::Create(stamp));
    // Stored in the shared info before the request; FinishContainer and AddRevocationInfo fetch it
    // from there.
    m_info->SetTimeStamp(stamp);
    stamp->SetDigestAlgorithm(m_info->digest);
    PDF_TRY(data.empty() ? stamp->SetHash(hash) : stamp->SetData(data));
    return stamp->RequestToken(m_info->timeStampServerUrl, signal);
}
