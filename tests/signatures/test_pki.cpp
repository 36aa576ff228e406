/*
 * Gives signature tests their certificates, keys, time stamps and revocation lists without a
 * network. CTestPki runs a Python script once per suite to fill a temporary folder, and the
 * helpers then find a certificate and its key there by a shared base name. CTestAuthority answers
 * time stamp requests inside the process, while CTestKey signs hashes with a private key through
 * OpenSSL. CForge makes further certificates with the openssl command and leaves them under the
 * same file names, so the same classes can load them. Installed interfaces outlive a single test,
 * so TearDown resets them each time.
 */
#include "test_pki.h"

#include "signatures/pkcs7.h"
#include "signatures/signature_cache.h"
#include "signatures/time_stamp.h"
#include "support/check.h"
#include "support/command.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

namespace {

// The deleter is a plain function pointer, so each owner must be given its free function when it
// is built. It is not called for a null pointer, so a failed OpenSSL call can be wrapped directly
// and tested afterwards.
template <typename T>
using TOwned = std::unique_ptr<T, void (*)(T*)>;

/// Where the certificates say that their CRLs are; nothing listens there, the store in memory answers instead.
constexpr const char16_t* kCrlBase = u"http://127.0.0.1:8765";

// OpenSSL calls this while it builds a response; the 1 reports success. The authority's time is
// read anew for each request, so a test can change it between two stamps.
int StatedTime(TS_RESP_CTX*, void* authority, long* seconds, long* microseconds)
{
    const auto& time = static_cast<CTestAuthority*>(authority)->time;
    *seconds = long(time ? *time : std::time(nullptr));
    *microseconds = 250000;
    return 1;
}

X509* ParseCertificate(const std::string& der)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 moves the pointer it is given, hence the separate cursor. The caller owns the
    // result, which is null if the bytes don't parse.
    return d2i_X509(nullptr, &cursor, long(der.size()));
}

}  // namespace

std::string Hex(TPdfBytes bytes)
{
    std::string text;
    // Two digits and the terminating null: the bytes 0a ff become "0aff".
    char digits[3];
    for (const uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

CPdfAutoReleasePtr<CPdfCertificateImpl> Load(const std::string& path)
{
    CPdfAutoReleasePtr<CPdfCertificateImpl> certificate;
    // A failure is recorded against the test but doesn't stop it, so the caller still gets the
    // pointer as Create left it.
    EXPECT_EQ(CPdfCertificateImpl::Create(AsBytes(ReadFile(path)), certificate), TPdfError::None) << path;
    return certificate;
}

CPdfSignature::TList ValidatedSignatures(CPdfDocument& document)
{
    EXPECT_OK(
        document.ValidateSignaturesAsync(CPdfSignature::TValidationTime::Current, false, nullptr, nullptr, nullptr));
    CPdfSignature::TList signatures;
    EXPECT_OK(document.Part<CPdfSignatureCache>()->GetSignatures(signatures));
    return signatures;
}

// Returns the signature value of the first signer; the input must be a PKCS#7 signed message with
// at least one. Bytes after the DER object, such as zero padding, are ignored. The value is copied
// out because the signer info belongs to pkcs7, which is freed on return.
std::string SignatureBytes(const std::string& der)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    TOwned<PKCS7> pkcs7(d2i_PKCS7(nullptr, &cursor, long(der.size())), PKCS7_free);
    const ASN1_OCTET_STRING* signature = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(pkcs7.get()), 0)->enc_digest;
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(signature)),
                       size_t(ASN1_STRING_length(signature)));
}

CTestAuthority::CTestAuthority(const std::string& folder, std::string_view name, std::vector<std::string_view> chain)
    : m_certificate(ReadFile(folder + "/" + std::string(name) + ".der")),
      m_key(ReadFile(folder + "/" + std::string(name) + ".key"))
{
    for (const std::string_view issuer : chain)
        m_chain.push_back(ReadFile(folder + "/" + std::string(issuer) + ".der"));
}

TPdfError CTestAuthority::RequestTimeStamp(std::u16string_view, TPdfBytes request, CPdfByteVector& result,
                                           const IPdfCancellationSignal*)
{
    TOwned<TS_RESP_CTX> context(TS_RESP_CTX_new(), TS_RESP_CTX_free);
    TOwned<X509> certificate(ParseCertificate(m_certificate), X509_free);
    const auto* cursor = reinterpret_cast<const unsigned char*>(m_key.data());
    TOwned<EVP_PKEY> key(d2i_AutoPrivateKey(nullptr, &cursor, long(m_key.size())), EVP_PKEY_free);
    TOwned<ASN1_OBJECT> policy(OBJ_txt2obj("1.2.3.4", 1), ASN1_OBJECT_free);
    TOwned<STACK_OF(X509)> chain(sk_X509_new_null(),
                                 [](STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); });
    // Without carriesIssuer the loop runs over an empty list, and the response carries no issuer
    // certificates.
    for (const std::string& issuer : carriesIssuer ? m_chain : std::vector<std::string>())
        sk_X509_push(chain.get(), ParseCertificate(issuer));
    // The context takes its own references or copies, so the local owners still free theirs.
    // Setting the signer fails for a certificate that isn't meant for time stamping. The accuracy
    // stated is 1 second and 500 milliseconds.
    if (!context || !certificate || !key || !policy ||
        TS_RESP_CTX_set_signer_cert(context.get(), certificate.get()) != 1 ||
        TS_RESP_CTX_set_signer_key(context.get(), key.get()) != 1 ||
        TS_RESP_CTX_set_certs(context.get(), chain.get()) != 1 ||
        TS_RESP_CTX_set_def_policy(context.get(), policy.get()) != 1 ||
        TS_RESP_CTX_set_accuracy(context.get(), 1, 500, 0) != 1)
        return TPdfError::Unexpected;
    // A request with another digest still gets a response, but one that states a rejection; it is
    // encoded and returned like a granted one.
    for (const EVP_MD* digest : {EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512()})
        TS_RESP_CTX_add_md(context.get(), digest);
    TS_RESP_CTX_add_flags(context.get(), TS_TSA_NAME);
    // Three digits keep the milliseconds, so the 250000 microseconds from StatedTime appear as a
    // fraction of .25 in the token.
    TS_RESP_CTX_set_clock_precision_digits(context.get(), 3);
    TS_RESP_CTX_set_time_cb(context.get(), StatedTime, this);

    // The BIO reads the request in place, without a copy. The lambda drops the int that BIO_free
    // returns, because the deleter type returns void.
    TOwned<BIO> query(BIO_new_mem_buf(request.data(), int(request.size())), [](BIO* bio) { BIO_free(bio); });
    TOwned<TS_RESP> response(TS_RESP_create_response(context.get(), query.get()), TS_RESP_free);
    // Keeps errors left by a refused or malformed request from showing up in later OpenSSL calls.
    ERR_clear_error();
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer itself. It has to be freed whether or not Append
    // succeeds, so the error is held until then.
    const int length = response ? i2d_TS_RESP(response.get(), &der) : 0;
    if (length <= 0)
        return TPdfError::HttpRequest;
    const TPdfError error = result.Append({der, size_t(length)});
    OPENSSL_free(der);
    return error;
}

CTestKey::CTestKey(const std::string& folder, std::string_view name, std::vector<std::string_view> issuers)
    : CPdfCertificateKey(Load(folder + "/" + std::string(name) + ".der"))
{
    const std::string key = ReadFile(folder + "/" + std::string(name) + ".key");
    const auto* cursor = reinterpret_cast<const unsigned char*>(key.data());
    // The key type is detected from the DER. If that fails m_key is null, and SignHash answers
    // Unexpected.
    m_key = d2i_AutoPrivateKey(nullptr, &cursor, long(key.size()));
    for (const std::string_view issuer : issuers)
        EXPECT_EQ(m_path.Add(Load(folder + "/" + std::string(issuer) + ".der")), TPdfError::None);
}

CTestKey::~CTestKey()
{
    EVP_PKEY_free(m_key);
}

// The bare digest in, the finished signature value out: EVP_PKEY_sign adds the DigestInfo of RSA, and gives DSA and
// ECDSA signatures in DER, once it knows the digest.
TPdfError CTestKey::SignHash(const CPdfHash& hash, CPdfHash& signedHash, const IPdfCancellationSignal*)
{
    const EVP_MD* digest = PdfFindDigest(PdfDigestNid(hash.DigestAlgorithm()));
    TOwned<EVP_PKEY_CTX> context(m_key ? EVP_PKEY_CTX_new(m_key, nullptr) : nullptr, EVP_PKEY_CTX_free);
    size_t length = 0;
    // The call without an output buffer only asks for the largest possible length.
    if (!digest || !context || EVP_PKEY_sign_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), digest) != 1 ||
        EVP_PKEY_sign(context.get(), nullptr, &length, hash.Hash().data(), hash.Hash().size()) != 1)
        return TPdfError::Unexpected;
    PDF_TRY(signedHash.SetHash(nullptr, length));
    if (EVP_PKEY_sign(context.get(), const_cast<uint8_t*>(signedHash.Hash().data()), &length, hash.Hash().data(),
                      hash.Hash().size()) != 1)
        return TPdfError::Unexpected;
    // The second call sets length to the bytes really written. A P-256 signature in DER may need
    // up to 72 bytes but often takes 70 or 71, so the rest is cut off.
    PDF_TRY(signedHash.SetHash(signedHash.Hash().first(length)));
    signedHash.SetDigestAlgorithm(hash.DigestAlgorithm());
    signedHash.SetEncryptAlgorithm(KeyAlgorithm());
    return TPdfError::None;
}

// Makes a key pair and a certificate, self-signed if issuer is empty. Otherwise issuer is the path
// of a PEM file with both the certificate and the key of the signer, such as the .pem written at
// the end here, so chains are built from the root down. The keyOptions must choose the algorithm
// for genpkey.
void CForge::Make(const std::string& name, const std::string& subject, const std::string& issuer,
                  const std::string& extensions, const std::string& digest, const std::vector<std::string>& keyOptions)
{
    const std::string key = m_dir / (name + ".key.pem"), certificate = m_dir / (name + ".crt");
    std::vector<std::string> generate = {"openssl", "genpkey", "-out", key};
    generate.insert(generate.end(), keyOptions.begin(), keyOptions.end());
    CommandOutput(generate);
    const std::string config = m_dir.Write(name + ".cnf", "[made]\n" + extensions + "\n");
    std::vector<std::string> arguments = {"openssl", "x509",        "-new", "-subj",      subject, "-extfile",
                                          config,    "-extensions", "made", "-" + digest, "-out",  certificate};
    if (issuer.empty()) {
        arguments.insert(arguments.end(), {"-key", key});
    } else {
        // Only the public half goes into the certificate; the signature comes from the issuer's
        // key.
        const std::string publicKey = m_dir / (name + ".pub");
        CommandOutput({"openssl", "pkey", "-in", key, "-pubout", "-out", publicKey});
        arguments.insert(arguments.end(), {"-force_pubkey", publicKey, "-CA", issuer, "-CAkey", issuer});
    }
    CommandOutput(arguments);
    CommandOutput({"openssl", "x509", "-in", certificate, "-outform", "DER", "-out", m_dir / (name + ".der")});
    CommandOutput({"openssl", "pkey", "-in", key, "-outform", "DER", "-out", m_dir / (name + ".key")});
    WriteFile(m_dir / (name + ".pem"), ReadFile(certificate) + ReadFile(key));
}

CTempDir* CTestPki::s_folder = nullptr;

void CTestPki::SetUpTestSuite()
{
    s_folder = new CTempDir;
    // The script gets the same base address that TrustRoot uses for its keys, so the two must stay
    // equal for a CRL to be found.
    CommandOutput({"python3", SourcePath("tests/signatures/make_pki.py"), s_folder->Path(), Utf8(kCrlBase)});
}

void CTestPki::TearDownTestSuite()
{
    delete s_folder;
}

void CTestPki::TearDown()
{
    CPdfCertificate::Close();
    CPdfTimeStamp::SetTimeStampServerInterface(nullptr);
}

// Trusts the root alone, so the intermediate has to be proved through its chain. If adding the
// root fails, the assertion leaves this function before the CRLs are stored, but the calling test
// goes on.
void CTestPki::TrustRoot(CMemoryStore& store)
{
    ASSERT_EQ(store.trusted.Add(Load(PathOf("root.der"))), TPdfError::None);
    for (const char* crl : {"intermediate.crl", "root.crl"})
        store.crls[kCrlBase + (u"/" + Utf16(crl))] = ReadFile(PathOf(crl));
}
