/*
 * Signs a PDF with a key from a PEM file, and prints a tab-separated line for each signature that
 * a document holds. To sign, the key and certificate files become a signer object, which goes with
 * a field, found or newly added, into the library's certifying or approving call; the library
 * hands that object digests and gets signatures back. To verify, the trusted root is put in place
 * before the library's module starts, then the document is validated and its statuses are turned
 * into words. Both commands build workspace, module and document in that order, so destruction
 * runs the other way.
 */
#include "commands.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>

namespace {

/// OpenSSL's libcrypto, loaded by the one verb that reads keys and certificates: the others start faster without it.
class Crypto {
    // Null when the library cannot be loaded, which the first import then reports. Nothing closes
    // the handle, so the function pointers hold until the process ends.
    void* const m_handle =
        dlopen("libcrypto.so.3", RTLD_LAZY | RTLD_LOCAL);  // Made before the functions that it holds.

public:
    static const Crypto& Get()
    {
        static const Crypto library;
        return library;
    }

// Declares a member pointer with the type that the header gives the function and fills it by name.
// The :: is needed because the member hides the global function of the same name.
#define IMPORT(name) decltype(::name)* const name = Import<decltype(::name)>(#name)
    IMPORT(BIO_free_all);
    IMPORT(BIO_new_file);
    IMPORT(EVP_PKEY_CTX_free);
    IMPORT(EVP_PKEY_CTX_new);
    IMPORT(EVP_PKEY_CTX_set_signature_md);
    IMPORT(EVP_PKEY_free);
    IMPORT(EVP_PKEY_get_base_id);
    IMPORT(EVP_PKEY_get_bits);
    IMPORT(EVP_PKEY_sign);
    IMPORT(EVP_PKEY_sign_init);
    IMPORT(EVP_get_digestbyname);
    IMPORT(PEM_read_bio_PrivateKey);
    IMPORT(PEM_read_bio_X509);
    IMPORT(X509_free);
    IMPORT(d2i_X509_bio);
    IMPORT(i2d_X509);
#undef IMPORT

private:
    Crypto() = default;

    template <typename Function>
    Function* Import(const char* name) const
    {
        // glibc takes a null handle as RTLD_DEFAULT and would search the libraries already loaded,
        // so a failed load must not reach dlsym. One name not found makes the whole table fail to
        // build.
        void* const address = m_handle ? dlsym(m_handle, name) : nullptr;
        if (!address)
            throw std::runtime_error(std::string("cannot load ") + name + " from libcrypto");
        return reinterpret_cast<Function*>(address);
    }
};

// The deleter is a function pointer, so an owner needs its free function even when it starts out
// null. A null pointer is never passed to the deleter.
template <typename T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

using Bio = Owned<BIO>;
using Certificate = Owned<X509>;

Bio OpenFile(const std::string& path)
{
    Bio bio(Crypto::Get().BIO_new_file(path.c_str(), "rb"), Crypto::Get().BIO_free_all);
    if (!bio)
        throw std::runtime_error("cannot read " + path);
    return bio;
}

// Encodes in two passes: with a null output i2d_X509 only returns the length, then it writes into
// a buffer of that size.
std::vector<std::uint8_t> Der(X509& certificate)
{
    const int length = Crypto::Get().i2d_X509(&certificate, nullptr);
    std::vector<std::uint8_t> der(length > 0 ? size_t(length) : 0);
    // i2d_X509 moves the pointer it is given past the bytes written, so it gets a copy: after 900
    // bytes, cursor stands at the end of der.
    unsigned char* cursor = der.data();
    if (length <= 0 || Crypto::Get().i2d_X509(&certificate, &cursor) != length)
        throw std::runtime_error("cannot encode a certificate");
    return der;
}

/// The certificates of a PEM file, or of a DER file holding one.
std::vector<std::vector<std::uint8_t>> ReadCertificates(const std::string& path)
{
    const Crypto& crypto = Crypto::Get();
    std::vector<std::vector<std::uint8_t>> certificates;
    Bio bio = OpenFile(path);
    // Each call reads on from where the last one stopped, which keeps the file's order. The null
    // that ends the loop means the end of the file or a block that does not parse.
    while (Certificate certificate{crypto.PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), crypto.X509_free})
        certificates.push_back(Der(*certificate));
    if (certificates.empty()) {
        // The PEM attempt has consumed the stream, and DER must be read from the first byte, so
        // the file is opened anew.
        bio = OpenFile(path);
        if (Certificate certificate{crypto.d2i_X509_bio(bio.get(), nullptr), crypto.X509_free})
            certificates.push_back(Der(*certificate));
    }
    if (certificates.empty())
        throw std::runtime_error(path + " holds no certificate");
    return certificates;
}

/// Signs digests with a key from a PEM file, as the library asks: PKCS#1 v1.5 with the DigestInfo for RSA, DER for
/// DSA and ECDSA.
class FileSigner final : public PDF::ISigner {
public:
    // Throws on the first file that cannot be used. The signer's certificate is the first in its
    // file, and others there are left out: issuers come from the chain file alone.
    FileSigner(const std::string& keyPath, const std::string& certificatePath, const std::string& chainPath)
    {
        const Bio bio = OpenFile(keyPath);
        m_key.reset(Crypto::Get().PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        if (!m_key)
            throw std::runtime_error(keyPath + " holds no private key without a password");
        RefuseUnusableKey(keyPath);
        m_certificate = ReadCertificates(certificatePath).front();
        if (!chainPath.empty())
            m_issuers = ReadCertificates(chainPath);
    }

    // Takes a digest that is already computed and does not hash again. The requested encryption
    // algorithm is ignored, as the key's own type decides how it signs.
    std::vector<std::uint8_t> SignHash(const std::vector<std::uint8_t>& hash, PDF::EncryptAlgorithm,
                                       PDF::DigestAlgorithm digestAlgorithm) override
    {
        static const std::map<PDF::DigestAlgorithm, const char*> names = {
            {PDF::DigestAlgorithm::SHA1, "SHA1"},           {PDF::DigestAlgorithm::SHA256, "SHA256"},
            {PDF::DigestAlgorithm::SHA384, "SHA384"},       {PDF::DigestAlgorithm::SHA512, "SHA512"},
            {PDF::DigestAlgorithm::RIPEMD160, "RIPEMD160"},
        };
        const auto name = names.find(digestAlgorithm);
        const Crypto& crypto = Crypto::Get();
        const EVP_MD* digest = name != names.end() ? crypto.EVP_get_digestbyname(name->second) : nullptr;
        if (!digest)
            throw PDF::Error(PDF::ErrorCode::UnsupportedEncryptionMethod);
        const Owned<EVP_PKEY_CTX> context(crypto.EVP_PKEY_CTX_new(m_key.get(), nullptr), crypto.EVP_PKEY_CTX_free);
        size_t length = 0;
        // The order is fixed: initialise, set the digest, then sign. For RSA the digest decides
        // the DigestInfo put before the hash. The call with a null output only asks for the
        // greatest length the signature can have.
        if (!context || crypto.EVP_PKEY_sign_init(context.get()) != 1 ||
            crypto.EVP_PKEY_CTX_set_signature_md(context.get(), digest) != 1 ||
            crypto.EVP_PKEY_sign(context.get(), nullptr, &length, hash.data(), hash.size()) != 1)
            throw PDF::Error(PDF::ErrorCode::UnsupportedEncryptionMethod);
        std::vector<std::uint8_t> signature(length);
        if (crypto.EVP_PKEY_sign(context.get(), signature.data(), &length, hash.data(), hash.size()) != 1)
            throw PDF::Error(PDF::ErrorCode::UnsupportedEncryptionMethod);
        // The second call sets the true length, which for ECDSA and DSA may be less than the
        // greatest: a P-256 signature has room for 72 bytes and often takes 70 or 71.
        signature.resize(length);
        return signature;
    }

    std::vector<std::uint8_t> ExportCertificate() override { return m_certificate; }
    std::vector<std::vector<std::uint8_t>> ExportIssuerCertificates() override { return m_issuers; }

private:
    /// The library has digests signed, by keys whose signatures it trusts: Ed25519 and Ed448 sign messages, not
    /// digests, and an RSA key under 1024 bits can be factored.
    void RefuseUnusableKey(const std::string& keyPath) const
    {
        constexpr int kShortestRsaKey = 1024;
        const Crypto& crypto = Crypto::Get();
        // The length limit applies to RSA alone: 1023 bits are refused and 1024 pass, while a
        // 256-bit EC key goes through, since key lengths do not compare across kinds.
        const int type = crypto.EVP_PKEY_get_base_id(m_key.get()), bits = crypto.EVP_PKEY_get_bits(m_key.get());
        if (type == EVP_PKEY_RSA && bits < kShortestRsaKey)
            throw std::runtime_error("the key in " + keyPath + " is RSA of " + std::to_string(bits) +
                                     " bits, too short to hold: it can be factored, and what it signs proves nothing");
        if (type != EVP_PKEY_RSA && type != EVP_PKEY_EC && type != EVP_PKEY_DSA)
            throw std::runtime_error("the key in " + keyPath +
                                     " is of a kind that signs messages, not digests, which is what the library signs");
    }

    // Has its free function before the constructor's body runs, so reset need only pass the key.
    // This initialiser also calls Crypto::Get, so a missing library is reported before a file is
    // opened.
    Owned<EVP_PKEY> m_key{nullptr, Crypto::Get().EVP_PKEY_free};
    std::vector<std::uint8_t> m_certificate;
    std::vector<std::vector<std::uint8_t>> m_issuers;
};

/// Starts the library's use of the host's certificates and ends it with the command.
class SignatureModule {
public:
    SignatureModule() { PDF::Module::Startup(); }
    ~SignatureModule() { PDF::Module::Cleanup(); }
};

// Returns a field without a signature, or throws. An empty name adds a new invisible field on the
// first page, which changes the document, so the right to sign is checked before this call.
std::shared_ptr<PDF::SignatureFormField> FieldToSign(const std::shared_ptr<PDF::Document>& document,
                                                     const std::string& name)
{
    const auto form = document->Form();
    if (!form)
        throw std::runtime_error("the document has no form");
    if (name.empty())
        return form->AddInvisibleSignatureField(PDF::Page::Open(document, document->GetPageId(0)));
    const auto field = std::dynamic_pointer_cast<PDF::SignatureFormField>(form->FindField(PDF::FromUtf8(name)));
    if (!field)
        throw std::invalid_argument("the form has no signature field " + name);
    if (field->Signature())
        throw std::invalid_argument("the field " + name + " holds a signature already");
    return field;
}

// The overloads are told apart by the enum. The switch has no default, so a compiler can warn of
// an enumerator left out, and the return after it catches values that no enumerator names.
const char* Describe(PDF::SignatureStatus status)
{
    using enum PDF::SignatureStatus;
    switch (status) {
    case NotSigned: return "not signed";
    case NotValidated: return "not validated";
    case NotTrusted: return "not trusted";
    case Valid: return "valid";
    case Invalid: return "invalid";
    }
    return "unknown";
}

const char* Describe(PDF::SignatureModificationStatus status)
{
    using enum PDF::SignatureModificationStatus;
    switch (status) {
    case Unknown: return "changes unknown";
    case OK: return "changes allowed";
    case Failure: return "changes not allowed";
    case Unexpected: return "changes not judged";
    case InvalidRevision: return "signed revision damaged";
    }
    return "changes unknown";
}

const char* Describe(PDF::SignatureValueStatus status)
{
    using enum PDF::SignatureValueStatus;
    switch (status) {
    case OK: return "value verified";
    case Unsupported: return "kind not supported";
    case Failure: return "value not verified";
    case DigestError: return "signed bytes changed";
    case SignatureError: return "signature does not match";
    case CertificateError: return "signer certificate missing";
    case WeakDigest: return "value over a forgeable digest";
    case WeakKey: return "value over a key too short to hold";
    case ForbiddenDigest: return "value over a digest that its algorithm does not allow";
    case UnboundSigner: return "value verified, but its signed attributes name another signer";
    case UnboundContent: return "value verified, but its signed attributes name another type of content";
    case Unknown: break;
    }
    return "value not checked";
}

const char* Describe(PDF::CertificateStatus status)
{
    using enum PDF::CertificateStatus;
    switch (status) {
    case Unknown: return "certificate not checked";
    case OK: return "certificate trusted";
    case Unexpected: return "certificate not checked";
    case UnknownCA: return "issuer unknown";
    case TimeInvalid: return "certificate expired or not yet valid";
    case Invalid: return "certificate invalid";
    case Revoked: return "certificate revoked";
    case InvalidPurpose: return "certificate not for signing";
    case SignatureFailure: return "certificate signature fails";
    case CrlError: return "revocation list unusable";
    case NotTrusted: return "root not trusted";
    case WeakDigest: return "certificate signed over a forgeable digest";
    }
    return "certificate not checked";
}

/// What the check of the value found, and why a signature that proves nothing does.
const char* DescribeValue(const PDF::Signature& signature)
{
    // Two statuses are split further before the general text is used: a digest mismatch is put
    // down to unsound byte ranges, and a failed signature without a certificate to an unusable
    // value.
    const PDF::SignatureValueStatus value = signature.ValueStatus();
    if (value == PDF::SignatureValueStatus::DigestError && !signature.HasSoundByteRanges())
        return "signed ranges unsound";
    if (value == PDF::SignatureValueStatus::SignatureError && !signature.Certificate())
        return "no usable signature value";
    return Describe(value);
}

/// Whether the signed bytes and the value check out: `unknown` where they could not be judged.
const char* Verdict(PDF::SignatureValueStatus status)
{
    using enum PDF::SignatureValueStatus;
    switch (status) {
    case OK: return "valid";
    case Failure:
    case DigestError:
    case SignatureError:
    case WeakDigest:
    case WeakKey:
    case ForbiddenDigest:
    case UnboundSigner:
    case UnboundContent: return "invalid";
    // Takes in Unsupported, CertificateError and Unknown. An enumerator added later would land
    // here too, so it could not read as valid by accident.
    default: return "unknown";
    }
}

std::string FieldName(PDF::Form* form, PDF::ObjectId id)
{
    // Object number 0 names no usable object in a PDF, so it counts as a signature without a
    // field. The name is then empty, which leaves the first column blank but keeps its tab.
    const auto field = form && id.Object() != 0 ? form->FindField(id) : nullptr;
    return field ? Printable(field->FullName()) : "";
}

/// The subject of the signer's certificate, which its key vouches for, and the name in the dictionary only as what
/// anyone who signs may write there.
std::string SignerOf(const PDF::Signature& signature)
{
    const auto certificate = signature.Certificate();
    std::string signer = certificate ? Printable(certificate->Subject()) : "no certificate";
    // The claimed name is added beside the subject, never in its place. Both pass through
    // Printable, which turns tabs and line breaks into spaces and so keeps the output's columns.
    if (const auto name = signature.SignerName(); name && !name->empty())
        signer += " (calls itself " + Printable(*name) + ")";
    return signer;
}

/// When the signer's certificate was judged, and what gave that time.
std::string JudgedAt(const PDF::Signature& signature)
{
    const auto time = signature.ValidationTime();
    if (!time)
        return "certificate not judged";
    const std::time_t seconds = time->time_since_epoch().count();
    std::tm parts{};
    char text[32] = "";
    // gmtime_r fails when the year does not fit its field; the text then stays empty. With a
    // four-digit year the text takes 23 characters and the terminator.
    if (gmtime_r(&seconds, &parts))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return std::string("judged at ") + text + (signature.IsVerifiedAtSigningTime() ? " (time stamp)" : " (now)");
}

/// Why a signature's time stamp gives no time, after ", time stamp refused: "; empty when it gives one. A document
/// time stamp is the token itself, which the value's status describes.
std::string TimeStampFault(const PDF::Signature& signature)
{
    const auto stamp = signature.TimeStamp();
    if (!stamp || signature.Type() == PDF::SignatureType::TimeStamp || stamp->Status() == PDF::TimeStampStatus::OK)
        return "";
    using enum PDF::TimeStampStatus;
    const auto authority = stamp->Certificate();
    switch (stamp->Status()) {
    case CertificateError:
        // A chain that stands leaves the token's own tie to it at fault: the certificate that it names, or the key.
        if (authority && authority->ChainStatus() == PDF::CertificateStatus::OK)
            return "token not bound to its authority's certificate";
        return std::string("authority's ") + (authority ? Describe(authority->ChainStatus()) : "certificate missing");
    case SignatureError: return "token signature does not match";
    case DigestError: return "token over other bytes";
    case AuthorityNameError: return "authority not the one named";
    case InvalidResult:
        // Compares in whole seconds: at 12:00:05.9 the clock counts as 12:00:05, so a stamp of
        // 12:00:06 is ahead. An InvalidResult with an earlier time falls to the general text.
        if (stamp->Time() > std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()))
            return "dated ahead of the present";
        break;
    default: break;
    }
    return "token unusable";
}

/// Whether the chain was checked for revocation, after ", ": a trusted certificate says nothing of a revocation that
/// nobody looked for. Empty where the certificate is known revoked, or missing.
std::string RevocationOf(const PDF::Certificate* certificate)
{
    if (!certificate || certificate->ChainStatus() == PDF::CertificateStatus::Revoked)
        return "";
    return certificate->IsRevocationCheckPerformed() ? "revocation checked" : "revocation not checked";
}

/// A private user store whose only root is `path`, in place of the user's own, before the library reads it.
void TrustOnly(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    const std::filesystem::path roots = folder / "ostrelva-pdf" / "certificates" / "root";
    std::filesystem::create_directories(roots);
    std::filesystem::copy_file(path, roots / "trusted.pem");
    // Replaces a value already set, for the whole process and the rest of its run. It comes last,
    // so the folder is complete when the variable first points to it.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
}

}  // namespace

void Sign(const Source& source, const SignOptions& options)
{
    const Workspace workspace(Workspace::Access::Edit);
    const SignatureModule module;
    // Made before the document is opened, so a bad key or certificate ends the command before a
    // password is asked for.
    const auto signer = std::make_shared<FileSigner>(options.key, options.certificate, options.chain);
    const auto document = workspace.Open(source);
    RequirePermission(document, PDF::Permissions::SignatureSign);
    const auto field = FieldToSign(document, options.field);
    const auto info = std::make_shared<PDF::SigningInfo>(field);
    if (options.tsa)
        info->SetTimestampServerUrl(*options.tsa);
    if (options.certify) {
        info->MDPAccessPermissions = PDF::MDPAccessPermissions(*options.certify);
        field->Certify(signer, info, options.target, workspace.Interrupted()).Get();
    } else {
        field->Approve(signer, info, options.target, workspace.Interrupted()).Get();
    }
}

void Verify(const Source& source, const VerifyOptions& options)
{
    const Workspace workspace(Workspace::Access::Edit);  // for its private folder, which holds the trusted root
    if (options.trust)
        TrustOnly(*options.trust, workspace.CacheDir() / "trust");
    const SignatureModule module;
    const auto document = workspace.Open(source);
    try {
        // The time that the signer states is the signer's own clock; only a verified time stamp vouches for a time.
        document->ValidateSignaturesAsync(PDF::SignatureValidationTime::SecureSigning, false, workspace.Interrupted())
            .Get();
    } catch (const PDF::Error& error) {
        // Only reported: the signatures are still listed, with whatever statuses they have by
        // then. Other kinds of exception end the command.
        std::cerr << "pdfhost: " << source.path << ": a validation did not finish (" << error.what() << ")\n";
    }
    const std::uintmax_t fileSize = std::filesystem::file_size(source.path);
    const auto form = document->Form();
    for (const auto& signature : document->Signatures()) {
        const PDF::SignatureValueStatus value = signature->ValueStatus();
        const auto certificate = signature->Certificate();
        // With 50000 bytes in the file and a signed size of 48000, the line says partial. Unsound
        // ranges are partial whatever their size.
        const bool whole =
            signature->HasSoundByteRanges() && std::uintmax_t(signature->SignedContentSize()) == fileSize;
        // Field, verdict and extent are tab-separated columns; the fourth holds comma-separated
        // details, of which the last two are left out when empty. An invalid signature does not
        // throw: the verdict is in the output alone.
        std::cout << FieldName(form.get(), signature->FormFieldId()) << '\t' << Verdict(value) << '\t'
                  << (whole ? "whole" : "partial") << '\t' << Describe(signature->Status()) << ", "
                  << DescribeValue(*signature) << ", "
                  << (certificate ? Describe(certificate->ChainStatus()) : "no certificate") << ", "
                  << Describe(signature->ModificationStatus()) << ", signed by " << SignerOf(*signature) << ", "
                  << JudgedAt(*signature);
        if (const std::string fault = TimeStampFault(*signature); !fault.empty())
            std::cout << ", time stamp refused: " << fault;
        if (const std::string revocation = RevocationOf(certificate.get()); !revocation.empty())
            std::cout << ", " << revocation;
        std::cout << '\n';
    }
    std::cout.flush();
}
