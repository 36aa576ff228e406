/*
 * Checks CPdfSignatureValue against signatures made on the spot, by the openssl command line or by
 * editing PKCS#7 structures through libcrypto, and in several tests asks openssl for its own
 * verdict on the same bytes. A test builds a value with ValueOf, runs VerifiedOver on a small file
 * with a gap, and then reads the certificate or the time stamp, which have verdicts of their own.
 * The certificate store and the time stamp server are set through static calls, so the order in
 * which a test sets them matters to what follows.
 */
#include "signatures/signature_value.h"
#include "test_pki.h"

#include "core/files/file_mem.h"
#include "signatures/pkcs7.h"
#include "support/command.h"
#include "support/revocation_data.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <functional>

namespace {

using TCaps = CPdfSignatureCapabilities;
using TSignStatus = CPdfSignatureValue::TSignStatus;

/// A file with a gap for Contents between two signed ranges, as a signature dictionary lays them out.
struct TSignedFile {
    // The angle brackets belong to the gap, so neither signed range covers them. The first part is
    // 38 bytes, the gap 66 and the second part 46, which makes 150 bytes in all.
    std::string first = "%PDF-1.7\n1 0 obj <</Type/Sig/Contents ";
    std::string gap = "<" + std::string(64, '0') + ">";
    std::string second = " /ByteRange [...]>> endobj\ntrailer <<>>\n%%EOF\n";

    std::string Bytes() const { return first + gap + second; }
    std::string Signed() const { return first + second; }
    std::vector<int64_t> Ranges() const
    {
        // Pairs of offset and length, in file order. With the default parts this is {0, 38, 104,
        // 46}: the first range ends where the gap begins, and the second starts at 38 + 66.
        return {0, int64_t(first.size()), int64_t(first.size() + gap.size()), int64_t(second.size())};
    }
};

std::string CmsSign(const std::string& signer, const std::string& data, std::vector<std::string> options = {})
{
    // The data goes to openssl on its standard input, and -binary keeps its line ends as they are,
    // so the signature is over exactly these bytes. Without -nodetach among the options the
    // content stays outside the result. No key file is named here, so the signer's PEM file has to
    // hold the key as well as the certificate.
    std::vector<std::string> arguments = {"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-signer", signer};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return CommandOutput(arguments, data);
}

CPdfAutoReleasePtr<CPdfSignatureValue> ValueOf(TCaps::TSubFilter kind, const std::string& contents)
{
    CPdfAutoReleasePtr<CPdfSignatureValue> value;
    // A refusal is reported here without ending the test, and the null pointer is handed on, so a
    // caller has to assert on the result before using it.
    EXPECT_EQ(CPdfSignatureValue::Create(kind, AsBytes(contents), value), TPdfError::None);
    return value;
}

/// Verifies from the start of the file, and again resumed from the digests of its start that the signatures of one
/// validation share, where a pass of another algorithm was made first; answers the first status, which the second
/// must repeat.
TSignStatus VerifiedOver(CPdfSignatureValue& value, const std::string& bytes, const std::vector<int64_t>& ranges)
{
    CPdfFilePtr file;
    EXPECT_EQ(CPdfFileMem::Create(AsBytes(bytes), file), TPdfError::None);
    // Verify is expected to return None even over changed bytes or unreadable ranges; the verdict
    // on the signature is in Status().
    EXPECT_EQ(value.Verify(*file, ranges, nullptr, nullptr), TPdfError::None);
    // Kept now, because the second Verify below works on the same object and sets the status
    // again.
    const TSignStatus alone = value.Status();

    CPdfPrefixDigests prefixes;
    // The holes are announced before anything is digested with the prefixes: one near the start,
    // one at the end of the first range, whose length is its end when it starts at 0, and one past
    // the end of the file. For the intact sample file they are 1, 38 and 151.
    for (const int64_t hole : {int64_t(1), ranges.size() > 1 ? ranges[1] : 0, int64_t(bytes.size()) + 1})
        EXPECT_EQ(prefixes.AddHole(uint64_t(hole)), TPdfError::None);
    TPdfDigestChain other;
    const std::vector<int64_t> head = {0, 1};
    // Digesting the first byte with SHA-384 puts the state of that algorithm into the shared
    // prefixes. For a signer with another digest, the next Verify has to keep the algorithms apart
    // instead of resuming from whatever is stored.
    EXPECT_EQ(PdfDigestFileRanges(*file, head, EVP_sha384(), other, nullptr, &prefixes), TPdfError::None);
    EXPECT_EQ(value.Verify(*file, ranges, nullptr, nullptr, &prefixes), TPdfError::None);
    EXPECT_EQ(value.Status(), alone) << "resumed from the shared digests";
    return alone;
}

/// The PKCS#7 value with `token` as its signer's time stamp.
std::string WithTimeStamp(const std::string& der, const std::string& token)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<PKCS7, void (*)(PKCS7*)> pkcs7(d2i_PKCS7(nullptr, &cursor, long(der.size())), PKCS7_free);
    // The signer info is borrowed from pkcs7 and edited in place. The token goes among the
    // unsigned attributes, so the signature stays valid without being made again.
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(pkcs7.get()), 0);
    ASN1_STRING* sequence = ASN1_STRING_new();
    ASN1_STRING_set(sequence, token.data(), int(token.size()));
    // On success the structure owns the string, which is why it is not freed here. The token is
    // stored as finished DER under the SEQUENCE type and is not decoded, so a token that PKCS#7
    // itself cannot parse can be carried too.
    EXPECT_EQ(PKCS7_add_attribute(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, sequence), 1);
    unsigned char* bytes = nullptr;
    const int length = i2d_PKCS7(pkcs7.get(), &bytes);
    // Given a null pointer, i2d_PKCS7 allocates the buffer, and the caller frees it. A negative
    // length, which reports a failure, is turned into an empty string.
    std::string result(reinterpret_cast<const char*>(bytes), size_t(std::max(length, 0)));
    OPENSSL_free(bytes);
    return result;
}

/// A detached PKCS#7 value by `signer` (a PEM file with certificate and key) over `data` with `digest`, carrying
/// `issuer`, whose signed attributes `edit` changes before the signer signs them again.
std::string SignedWithAttributes(const std::string& signer, const std::string& issuer, const std::string& data,
                                 const std::function<void(PKCS7_SIGNER_INFO&)>& edit,
                                 const EVP_MD* digest = EVP_sha256())
{
    // Each read opens the file again from its start, and the PEM reader passes over blocks of
    // other kinds, so the certificate and the key may stand in either order.
    const auto pem = [](const std::string& path) {
        return std::unique_ptr<BIO, int (*)(BIO*)>(BIO_new_file(path.c_str(), "r"), BIO_free);
    };
    const auto certificateOf = [&](const std::string& path) {
        return std::unique_ptr<X509, void (*)(X509*)>(PEM_read_bio_X509(pem(path).get(), nullptr, nullptr, nullptr),
                                                      X509_free);
    };
    const auto certificate = certificateOf(signer), carried = certificateOf(issuer);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
        PEM_read_bio_PrivateKey(pem(signer).get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // This deleter frees the list and leaves the certificates alone, because `carried` owns the
    // one in it; freeing the elements as well would release that certificate twice.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(
        sk_X509_new_null(), [](STACK_OF(X509) * stack) { sk_X509_free(stack); });
    sk_X509_push(chain.get(), carried.get());
    // PKCS7_PARTIAL leaves the structure open after PKCS7_sign, so that the signer can be added
    // with the chosen digest and the content digested by PKCS7_final. PKCS7_DETACHED keeps the
    // content out of the result, PKCS7_BINARY keeps its line ends, and PKCS7_NOSMIMECAP leaves out
    // the attribute that lists capabilities.
    constexpr int kFlags = PKCS7_DETACHED | PKCS7_BINARY | PKCS7_PARTIAL | PKCS7_NOSMIMECAP;
    std::unique_ptr<PKCS7, void (*)(PKCS7*)> pkcs7(PKCS7_sign(nullptr, nullptr, chain.get(), nullptr, kFlags),
                                                   PKCS7_free);
    PKCS7_SIGNER_INFO* info = PKCS7_sign_add_signer(pkcs7.get(), certificate.get(), key.get(), digest, kFlags);
    EXPECT_TRUE(info);
    std::unique_ptr<BIO, int (*)(BIO*)> content(BIO_new_mem_buf(data.data(), int(data.size())), BIO_free);
    // This makes a first signature, with the message digest of the content among the signed
    // attributes. `edit` needs those attributes to exist, and what it changes in them breaks that
    // signature, so PKCS7_SIGNER_INFO_sign makes a new one over the attributes as edited.
    EXPECT_EQ(PKCS7_final(pkcs7.get(), content.get(), kFlags), 1);
    edit(*info);
    EXPECT_EQ(PKCS7_SIGNER_INFO_sign(info), 1);
    unsigned char* bytes = nullptr;
    const int length = i2d_PKCS7(pkcs7.get(), &bytes);
    std::string result(reinterpret_cast<const char*>(bytes), size_t(std::max(length, 0)));
    OPENSSL_free(bytes);
    return result;
}

/// The same, whose signed attributes hold `archive` as the signer's revocation data.
std::string SignedWithRevocationData(const std::string& signer, const std::string& issuer, const std::string& data,
                                     const std::string& archive)
{
    return SignedWithAttributes(signer, issuer, data, [&](PKCS7_SIGNER_INFO& info) {
        // The argument 1 takes the text as a dotted number and not as a name. The call below
        // copies both the type and the bytes, so `type` can be freed at the end of the edit, and
        // `archive` goes in undecoded, which lets a test sign malformed data.
        std::unique_ptr<ASN1_OBJECT, void (*)(ASN1_OBJECT*)> type(OBJ_txt2obj("1.2.840.113583.1.1.8", 1),
                                                                  ASN1_OBJECT_free);
        EXPECT_TRUE(X509at_add1_attr_by_OBJ(&info.auth_attr, type.get(), V_ASN1_SEQUENCE,
                                            reinterpret_cast<const unsigned char*>(archive.data()),
                                            int(archive.size())));
    });
}

/// A token from `server` over the bytes of `stamped`.
std::string TokenOver(CTestAuthority& server, const std::string& stamped)
{
    // The server stays set after the return, so `server` has to outlive any later request for a
    // token, and the server passed last is the one that answers.
    CPdfTimeStamp::SetTimeStampServerInterface(&server);
    CPdfAutoReleasePtr<CPdfTimeStamp> stamp;
    EXPECT_EQ(CPdfTimeStamp::Create(stamp), TPdfError::None);
    EXPECT_EQ(stamp->SetData(AsBytes(stamped)), TPdfError::None);
    stamp->SetDigestAlgorithm(TCaps::SHA256);
    EXPECT_EQ(stamp->RequestToken(u"", nullptr), TPdfError::None);
    CPdfByteVector token;
    EXPECT_EQ(stamp->Serialize(token), TPdfError::None);
    return std::string(AsText(token));
}

/// Signed data with `choice` added to the end of its certificates. The lengths of the ContentInfo, its content, the
/// SignedData and the set of certificates must each take two bytes.
std::string WithCertificateChoice(std::string der, const std::string& choice)
{
    // Gives the whole size of the element at `at`, header included, for tags of one byte. Below
    // 0x80 the length byte is the length; otherwise its low seven bits count the length bytes that
    // follow, most significant first. For 30 82 01 2C, count is 2, the length is 0x012C = 300, and
    // the size is 2 + 2 + 300 = 304.
    const auto size = [&](size_t at) {
        const size_t first = uint8_t(der[at + 1]), count = first & 0x7F;
        size_t length = first;
        if (first & 0x80)
            for (size_t i = 0, value = length = 0; i < count; ++i, length = value)
                value = value << 8 | uint8_t(der[at + 2 + i]);
        return (first & 0x80 ? 2 + count : 2) + length;
    };
    // The ContentInfo's header takes 4 bytes and its type follows, so the content starts after
    // that element. The type of signed data takes 11 bytes as encoded, which puts the content at
    // 15, the SignedData at 19 and its first field at 23.
    const size_t content = 4 + size(4), signedData = content + 4;
    size_t certificates = signedData + 4;
    // Steps over whole fields, such as the version and the digest algorithms, until the context
    // tag 0 of the certificates. A 0xA0 nested in the encapsulated content is not met, because
    // that field is passed over as one element. The data has to carry certificates for the loop to
    // end at them.
    while (uint8_t(der[certificates]) != 0xA0)
        certificates += size(certificates);
    der.insert(certificates + size(certificates), choice);
    // The new bytes lie inside all four of these elements, so each length grows by the size of
    // `choice`. The headers stand before the insertion point, so their offsets still hold. For
    // example, a length of 0x0FFE and a choice of 5 bytes give 0x1003, written as 10 03. The sum
    // has to stay below 0x10000 to fit.
    for (const size_t at : {size_t(0), content, signedData, certificates}) {
        EXPECT_EQ(uint8_t(der[at + 1]), 0x82);
        const size_t length = (size_t(uint8_t(der[at + 2])) << 8 | uint8_t(der[at + 3])) + choice.size();
        der[at + 2] = char(length >> 8);
        der[at + 3] = char(length);
    }
    return der;
}

std::string Flipped(std::string bytes, size_t at)
{
    // An exclusive or with a set bit changes the byte whatever its value, so the result differs
    // from the input at `at` and nowhere else. The caller's string stays as it was, because this
    // one was passed by value.
    bytes[at] ^= 0x20;
    return bytes;
}

}  // namespace

TEST_F(CTestPki, SignatureValueVerifiesOpensslCmsOverTwoRanges)
{
    const CTrustedRoot trusted;
    const TSignedFile file;
    const std::string bytes = file.Bytes();
    const size_t gapStart = file.first.size(), secondStart = gapStart + file.gap.size();
    const struct {
        std::string signer, digest;
        std::vector<std::string> options;
        TCaps::TDigestAlgorithm algorithm;
        TCaps::TEncryptAlgorithm key;
        TSignStatus changed;
    } signers[] = {
        {"leaf.pem", "sha256", {}, TCaps::SHA256, TCaps::RSA, TSignStatus::DigestError},
        {"leaf.pem", "sha512", {}, TCaps::SHA512, TCaps::RSA, TSignStatus::DigestError},
        {"leaf.pem", "ripemd160", {}, TCaps::RIPEMD160, TCaps::RSA, TSignStatus::DigestError},
        {"revoked-leaf.pem", "sha256", {}, TCaps::SHA256, TCaps::EC, TSignStatus::DigestError},
        // Without signed attributes the key signs the digest itself, so only the signature can fail.
        {"leaf.pem", "sha1", {"-noattr"}, TCaps::SHA1, TCaps::RSA, TSignStatus::SignatureError},
    };
    // The gap lies outside both ranges, so a change to one of its hex digits has to go unnoticed.
    // Offset 5 is the 1 in %PDF-1.7, inside the first range, and the last row changes a byte near
    // the start of the second range, so each range is shown to count.
    const struct {
        std::string_view label;
        std::string bytes;
        std::vector<int64_t> ranges;
        bool isChanged;
    } files[] = {
        {"intact", bytes, file.Ranges(), false},
        {"changed in the gap", Flipped(bytes, gapStart + 3), file.Ranges(), false},
        {"changed in the first range", Flipped(bytes, 5), file.Ranges(), true},
        {"changed in the second range", Flipped(bytes, secondStart + 3), file.Ranges(), true},
    };
    for (const auto& signer : signers) {
        std::vector<std::string> options = {"-certfile", PathOf("intermediate.pem"), "-md", signer.digest};
        options.insert(options.end(), signer.options.begin(), signer.options.end());
        const std::string der = CmsSign(PathOf(signer.signer), file.Signed(), options);
        // Zero bytes follow the DER, as in a Contents entry reserved larger than needed. The value
        // has to end where its outer DER length says, which the hash below confirms: it is the
        // SHA-1 of the DER alone.
        const auto value = ValueOf(TCaps::Pkcs7Detached, der + std::string(200, '\0'));
        ASSERT_TRUE(value) << signer.digest;
        EXPECT_EQ(value->ContentDigestAlgorithm(), signer.algorithm) << signer.digest;
        EXPECT_EQ(value->SigningEncryptAlgorithm(), signer.key) << signer.digest;
        CPdfHash identity(TCaps::SHA1);
        ASSERT_EQ(identity.ComputeHash(AsBytes(der)), TPdfError::None);
        EXPECT_TRUE(value->Hash().IsEqual(identity)) << "the padding is no part of the value";
        for (const auto& row : files)
            EXPECT_EQ(VerifiedOver(*value, row.bytes, row.ranges), row.isChanged ? signer.changed : TSignStatus::OK)
                << signer.digest << ", " << row.label;
        // Bytes that cannot be read are no signed bytes.
        const std::vector<int64_t> beyond = {0, int64_t(gapStart), int64_t(secondStart),
                                             int64_t(file.second.size()) + 1};
        // A range that runs one byte past the end of the file, and one that starts before it, both
        // count as a digest that does not match. That holds for the signer without signed
        // attributes too, where changed bytes give SignatureError instead.
        EXPECT_EQ(VerifiedOver(*value, bytes, beyond), TSignStatus::DigestError);
        EXPECT_EQ(VerifiedOver(*value, bytes, {-1, int64_t(gapStart) + 1}), TSignStatus::DigestError);

        // The certificate has a verdict of its own: the value's last status is DigestError, and
        // the chain still comes out OK. No time is given, so the chain is judged as of now.
        ASSERT_EQ(value->ValidateCertificateAt(nullptr, nullptr, nullptr, CPdfSignatureValue::TEmbeddedCrls::Skip,
                                               CPdfCertificate::TRevocation::Skip, nullptr),
                  TPdfError::None);
        EXPECT_EQ(value->SigningCertificate()->ChainStatus(), CPdfCertificate::TCertStatus::OK) << signer.digest;
    }
}

// Digests beyond those that the public algorithm bits name, and a signer named by its key identifier, verify where
// `openssl cms -verify` accepts them, and fail over changed bytes.
TEST_F(CTestPki, SignatureValueVerifiesWhatOpensslCmsVerifies)
{
    const CTrustedRoot trusted;
    CForge forge;
    // The -keyid rows name the signer by its subject key identifier, so this certificate has to be
    // made with one.
    forge.Make("identified", "/O=Test PKI/CN=identified", PathOf("intermediate.pem"),
               "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nsubjectKeyIdentifier=hash");
    const TSignedFile file;
    const CTempDir dir;
    const std::string signedBytes = dir.Write("signed", file.Signed());
    const struct {
        std::string signer;
        std::vector<std::string> options;
    } cases[] = {
        {PathOf("leaf.pem"), {"-md", "sha224"}},
        {PathOf("leaf.pem"), {"-md", "sha3-256"}},
        {PathOf("revoked-leaf.pem"), {"-md", "sha224"}},
        {forge / "identified.pem", {"-md", "sha256", "-keyid"}},
        {forge / "identified.pem", {"-md", "sha224", "-keyid", "-noattr"}},
    };
    for (const auto& row : cases) {
        std::vector<std::string> options = {"-certfile", PathOf("intermediate.pem")};
        options.insert(options.end(), row.options.begin(), row.options.end());
        const std::string der = CmsSign(row.signer, file.Signed(), options);
        // Keeps the file name for the trace. For a path without a slash rfind gives npos, and npos
        // + 1 wraps to 0, so the whole string stays.
        std::string label = row.signer.substr(row.signer.rfind('/') + 1);
        for (const std::string& option : row.options)
            label += " " + option;
        SCOPED_TRACE(label);
        // openssl judges the same DER over the same content first, so a row that it refuses shows
        // up as a bad sample and not as a failure of the engine. The zero padding is added
        // afterwards, for the engine's copy.
        EXPECT_EQ(
            RunCommand({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", dir.Write("value", der),
                        "-content", signedBytes, "-CAfile", PathOf("root.pem"), "-purpose", "any", "-out", "/dev/null"})
                .exitCode,
            0);
        const auto value = ValueOf(TCaps::Pkcs7Detached, der + std::string(100, '\0'));
        ASSERT_TRUE(value && value->SigningCertificate());
        EXPECT_EQ(VerifiedOver(*value, file.Bytes(), file.Ranges()), TSignStatus::OK);
        // With signed attributes the changed byte is caught by comparing the stored digest. With
        // -noattr no digest is stored, so the mismatch shows in the signature.
        EXPECT_EQ(VerifiedOver(*value, Flipped(file.Bytes(), 5), file.Ranges()),
                  std::ranges::count(row.options, "-noattr") ? TSignStatus::SignatureError : TSignStatus::DigestError);
    }
}

TEST_F(CTestPki, SignatureValueRefusesWhatItCannotRead)
{
    // Well-formed signed data whose certificates are left out, so the signer's certificate cannot
    // be found in it. That is NotFound, as opposed to Corrupted for text that is not DER.
    const std::string withoutCertificates = CmsSign(PathOf("leaf.pem"), "data", {"-nocerts"});
    const struct {
        TCaps::TSubFilter kind;
        std::string contents;
        TPdfError error;
    } cases[] = {
        {TCaps::Pkcs7Detached, "not DER", TPdfError::Corrupted},
        {TCaps::Pkcs7Detached, "", TPdfError::Corrupted},
        {TCaps::Pkcs7Detached, withoutCertificates, TPdfError::NotFound},
        {TCaps::Rfc3161, "not DER", TPdfError::Corrupted},
        {TCaps::Rfc3161, CmsSign(PathOf("leaf.pem"), "data", {"-nodetach"}), TPdfError::Unexpected},
    };
    // The last row is proper signed data with its content inside, but that content is no time
    // stamp information, so the Rfc3161 kind refuses it as Unexpected. The pointer has to stay
    // null after each refusal, not just the error be right.
    for (const auto& [kind, contents, error] : cases) {
        CPdfAutoReleasePtr<CPdfSignatureValue> value;
        EXPECT_EQ(CPdfSignatureValue::Create(kind, AsBytes(contents), value), error) << contents.size();
        EXPECT_FALSE(value);
    }

    // Kinds that this engine does not verify load whatever they hold, and say so when verified.
    for (const TCaps::TSubFilter kind : {TCaps::X509RsaSha1, TCaps::Pkcs7Sha1, TCaps::CadesDetached}) {
        const auto value = ValueOf(kind, "anything");
        ASSERT_TRUE(value);
        // The range covers the whole file of five bytes, so the status comes from the kind and not
        // from a range that cannot be read.
        EXPECT_EQ(VerifiedOver(*value, "bytes", {0, 5}), TSignStatus::Unsupported);
        EXPECT_FALSE(value->SigningCertificate());
    }
}

// The time stamp beside a signature is an unsigned attribute that anyone may add or change, so its time counts only
// when it verified.
TEST_F(CTestPki, SignatureValueOffersItsTimeStampOnlyWhenItVerified)
{
    CMemoryStore store;
    TrustRoot(store);
    ASSERT_EQ(store.trusted.Add(Load(PathOf("old-root.der"))), TPdfError::None);
    CPdfCertificate::Open(&store);
    const TSignedFile file;
    const std::string der = CmsSign(PathOf("expired-leaf.pem"), file.Signed(),
                                    {"-certfile", PathOf("expired-intermediate.pem"), "-md", "sha256"});
    CTestAuthority authority(Folder(), "old-tsa", {}), stranger(Folder(), "rogue-tsa", {});
    authority.time = stranger.time = 946728000;  // 2000-01-01 12:00 UTC, when the signer and the authority were valid
    const auto tokenFrom = TokenOver;
    // A signature time stamp covers the signature value and not the file, so the tokens that
    // should match are requested over these bytes. The one over other bytes comes from the trusted
    // authority and fails on its digest alone.
    const std::string signature = SignatureBytes(der);

    const struct {
        std::string_view label;
        std::string token;
        CPdfTimeStamp::TStatus status;
    } cases[] = {
        {"from the trusted authority", tokenFrom(authority, signature), CPdfTimeStamp::TStatus::OK},
        {"self-made", tokenFrom(stranger, signature), CPdfTimeStamp::TStatus::CertificateError},
        {"over other bytes", tokenFrom(authority, "other bytes"), CPdfTimeStamp::TStatus::DigestError},
    };
    for (const auto& row : cases) {
        // The stamp is added after signing, among the unsigned attributes, so the signature itself
        // comes out OK in each row and the rows differ in the stamp's own status.
        const auto value = ValueOf(TCaps::Pkcs7Detached, WithTimeStamp(der, row.token));
        ASSERT_TRUE(value && value->SigningTimeStamp()) << row.label;
        EXPECT_EQ(VerifiedOver(*value, file.Bytes(), file.Ranges()), TSignStatus::OK) << row.label;
        EXPECT_EQ(value->SigningTimeStamp()->Status(), row.status) << row.label;
        // SigningTimeStamp() offers the token whatever its status, while VerifiedTimeStamp()
        // answers null unless it is OK. Code that picks a time for validation has to take the
        // second one, or a self-made token could move an expired chain back into its valid period.
        CPdfTimeStamp* verified = value->VerifiedTimeStamp();
        EXPECT_EQ(verified != nullptr, row.status == CPdfTimeStamp::TStatus::OK) << row.label;

        // The signer is judged at the verified time, or else now, when its chain has expired.
        ASSERT_EQ(value->ValidateCertificateAt(
                      verified ? &verified->Time() : nullptr, verified ? &verified->Accuracy() : nullptr, nullptr,
                      CPdfSignatureValue::TEmbeddedCrls::Skip, CPdfCertificate::TRevocation::Skip, nullptr),
                  TPdfError::None);
        const CPdfCertificate& signer = *value->SigningCertificate();
        if (verified) {
            // The authority's time less an accuracy of 2 seconds, 946727998, is the earliest
            // moment at which the stamp can have been made, and the signer is judged there.
            EXPECT_EQ(signer.ValidationTime().Time(), 946728000 - 2) << "less the accuracy";
        } else {
            EXPECT_EQ(signer.ChainStatus(), CPdfCertificate::TCertStatus::TimeInvalid) << row.label;
        }
    }
}

// A signer that signs the digest of the content itself, without signed attributes, beside a token whose authority
// adds an attribute certificate to its certificates, which PKCS#7 has no place for: openssl cms verifies such a value,
// and so do we, time stamp included.
TEST_F(CTestPki, SignatureValueReadsTokensWithOtherCertificates)
{
    const CTrustedRoot trusted;
    const TSignedFile file;
    const std::string der = CmsSign(PathOf("leaf.pem"), file.Signed(),
                                    {"-noattr", "-md", "sha256", "-certfile", PathOf("intermediate.pem")});
    CTestAuthority authority(Folder());
    const std::string attributeCertificate = "\xA1\x03\x02\x01\x01";  // a v1AttrCert, its fields cut short
    // The authority signs its signed attributes and not its list of certificates, so adding an
    // element to that list leaves the token's signature valid. Each length in the headers is
    // corrected by WithCertificateChoice.
    const std::string token = WithCertificateChoice(TokenOver(authority, SignatureBytes(der)), attributeCertificate);
    const auto* cursor = reinterpret_cast<const unsigned char*>(token.data());
    PKCS7* asPkcs7 = d2i_PKCS7(nullptr, &cursor, long(token.size()));
    EXPECT_FALSE(asPkcs7) << "PKCS#7 would read the token as it is";
    PKCS7_free(asPkcs7);
    // This works although d2i_PKCS7 has just refused the token, because the token goes into the
    // attribute as raw bytes.
    const std::string contents = WithTimeStamp(der, token);
    const CTempDir dir;
    EXPECT_EQ(
        RunCommand({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", dir.Write("value", contents),
                    "-content", dir.Write("signed", file.Signed()), "-CAfile", PathOf("root.pem"), "-out", "/dev/null"})
            .exitCode,
        0);

    const auto value = ValueOf(TCaps::Pkcs7Detached, contents + std::string(100, '\0'));
    ASSERT_TRUE(value && value->SigningTimeStamp());
    EXPECT_EQ(VerifiedOver(*value, file.Bytes(), file.Ranges()), TSignStatus::OK);
    EXPECT_EQ(value->SigningTimeStamp()->Status(), CPdfTimeStamp::TStatus::OK);
    EXPECT_EQ(VerifiedOver(*value, Flipped(file.Bytes(), 5), file.Ranges()), TSignStatus::SignatureError);

    // The signer's own certificates may hold one too; the value is still identified by the bytes it came in.
    const std::string outer = WithCertificateChoice(der, attributeCertificate);
    // Here the attribute certificate stands among the certificates of the outer value, so reading
    // has to cope with it at the top level and not just inside an embedded token.
    const auto alone = ValueOf(TCaps::Pkcs7Detached, outer + std::string(100, '\0'));
    ASSERT_TRUE(alone);
    // The identity is the hash of the DER as it came in, with the added element and without the
    // padding. A value encoded again without that element would hash differently.
    CPdfHash identity(TCaps::SHA1);
    ASSERT_EQ(identity.ComputeHash(AsBytes(outer)), TPdfError::None);
    EXPECT_TRUE(alone->Hash().IsEqual(identity));
    EXPECT_EQ(VerifiedOver(*alone, file.Bytes(), file.Ranges()), TSignStatus::OK);
}

TEST_F(CTestPki, SignatureValueVerifiesADocumentTimeStamp)
{
    const CTrustedRoot trusted;
    const TSignedFile file;
    CTestAuthority authority(Folder()), stranger(Folder(), "rogue-tsa", {});
    const CTempDir dir;
    // The command line writes the file `signed`, which the ts -verify call below reads again, so
    // the query has to be made first. -cert asks the authority to send its certificate along, and
    // -sha384 fixes the digest that ContentDigestAlgorithm() answers later.
    const std::string query =
        CommandOutput({"openssl", "ts", "-query", "-sha384", "-cert", "-data", dir.Write("signed", file.Signed())});
    const auto tokenFrom = [&](CTestAuthority& server) {
        CPdfByteVector reply;
        EXPECT_EQ(server.RequestTimeStamp(u"", AsBytes(query), reply, nullptr), TPdfError::None);
        // A reply holds a status beside the token. -token_out takes out the bare token, which is
        // what a document time stamp puts into Contents.
        return CommandOutput({"openssl", "ts", "-reply", "-in", dir.Write("reply", AsText(reply)), "-token_out"});
    };
    const std::string token = tokenFrom(authority);
    EXPECT_EQ(CommandOutput({"openssl", "ts", "-verify", "-token_in", "-in", dir.Write("token", token), "-data",
                             dir / "signed", "-CAfile", PathOf("root.pem"), "-untrusted", PathOf("intermediate.pem")}),
              "Verification: OK\n");

    const auto value = ValueOf(TCaps::Rfc3161, token + std::string(64, '\0'));
    ASSERT_TRUE(value && value->SigningCertificate());
    EXPECT_EQ(Utf8(value->SigningCertificate()->Subject()), "O=Test PKI, CN=tsa");
    EXPECT_EQ(VerifiedOver(*value, file.Bytes(), file.Ranges()), TSignStatus::OK);
    EXPECT_EQ(value->ContentDigestAlgorithm(), TCaps::SHA384);
    EXPECT_EQ(value->SigningCertificate()->ChainStatus(), CPdfCertificate::TCertStatus::OK);
    EXPECT_EQ(VerifiedOver(*value, Flipped(file.Bytes(), 2), file.Ranges()), TSignStatus::DigestError);

    // The stranger answers the same query, so its digest matches the file and what is missing is
    // trust in its certificate. For a document time stamp this changes the status of the value,
    // whereas a plain signature by an untrusted signer keeps OK and leaves that verdict to the
    // certificate.
    const auto strangers = ValueOf(TCaps::Rfc3161, tokenFrom(stranger));
    ASSERT_TRUE(strangers);
    EXPECT_EQ(VerifiedOver(*strangers, file.Bytes(), file.Ranges()), TSignStatus::CertificateError);
}

// Revocation data that the signer signed and that does not decode makes the signer's certificate unusable, and stops
// nothing else.
TEST_F(CTestPki, SignatureValueJudgesUnreadableRevocationDataAsTheSignersFault)
{
    const CTrustedRoot trusted;
    CTestAuthority authority(Folder());
    const TSignedFile file;
    // The lengths are given because these strings can hold zero bytes, at which a plain literal
    // would end. 30 00 is an empty sequence, 30 03 02 01 05 a sequence with the integer 5, and 30
    // 04 A0 02 04 00 has the tag of the lists around an empty octet string. The empty one is the
    // control: the attribute's presence alone is no fault.
    const struct {
        std::string_view label;
        std::string archive;
        CPdfCertificate::TCertStatus status;
    } cases[] = {
        {"empty", std::string("\x30\x00", 2), CPdfCertificate::TCertStatus::OK},
        {"an integer for the lists", std::string("\x30\x03\x02\x01\x05", 5), CPdfCertificate::TCertStatus::CrlError},
        {"a list that is no list", std::string("\x30\x04\xA0\x02\x04\x00", 6), CPdfCertificate::TCertStatus::CrlError},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        const std::string der =
            SignedWithRevocationData(PathOf("leaf.pem"), PathOf("intermediate.pem"), file.Signed(), row.archive);
        // The stamp covers the signature bytes, so it has to be requested after the attributes,
        // with the archive among them, have been signed.
        const auto value = ValueOf(TCaps::Pkcs7Detached, WithTimeStamp(der, TokenOver(authority, SignatureBytes(der))));
        ASSERT_TRUE(value);
        EXPECT_EQ(VerifiedOver(*value, file.Bytes(), file.Ranges()), TSignStatus::OK);
        const CPdfTimeStamp* stamp = value->VerifiedTimeStamp();
        ASSERT_TRUE(stamp);
        // TEmbeddedCrls::Use makes the validation read the attribute. The call returns None even
        // where the data does not decode, and the fault shows in the signer's chain status.
        EXPECT_EQ(value->ValidateCertificateAt(&stamp->Time(), &stamp->Accuracy(), nullptr,
                                               CPdfSignatureValue::TEmbeddedCrls::Use,
                                               CPdfCertificate::TRevocation::Skip, nullptr),
                  TPdfError::None);
        EXPECT_EQ(value->SigningCertificate()->ChainStatus(), row.status);
    }
}

// Signers that anyone can make: names that mimic an authority, a self-issued authority over another key, names that
// agree for a thousand characters, keys that are not for signing documents, and certificates signed over MD5. None is
// trusted under the PKI's root, nor without a root; openssl refuses each as well, and accepts the control.
TEST_F(CTestPki, SignatureValueTrustsNoForgedOrWeakSigner)
{
    using TStatus = CPdfCertificate::TCertStatus;
    CForge forge;
    const std::string intermediate = PathOf("intermediate.pem");
    const std::string authority = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign";
    const std::string signer = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation";
    // evil-intermediate has the same subject and issuer name as evil-root but a key of its own, so
    // it is self-issued without being self-signed. Comparing names alone would take it for the
    // root.
    forge.Make("evil-root", "/CN=Evil CA", "", authority);
    forge.Make("evil-intermediate", "/CN=Evil CA", forge / "evil-root.pem", authority);
    // Twenty units of 60 characters, of A, B and C in turn, make 1200 characters. The signer and
    // its issuer share all of them and differ in the common name that follows, so a comparison
    // that stops early would take the two names for one.
    std::string longName;
    for (int i = 0; i < 20; ++i)
        longName += "/OU=" + std::string(60, char('A' + i % 3));
    forge.Make("long-root", longName + "/CN=Evil CA", "", authority);

    const struct {
        // `carried` names the certificates that go along with the signer, and `status` is the
        // verdict when the root is trusted. The pass without a root derives its expectation from
        // it.
        std::string name, subject, issuer, extensions, digest;
        std::vector<std::string> carried;
        TStatus status;
        std::string purpose = "smimesign";  // What openssl holds the signer to.
    } cases[] = {
        {"control",
         "/CN=Alice",
         intermediate,
         signer + "\nextendedKeyUsage=emailProtection",
         "sha256",
         {"intermediate"},
         TStatus::OK},
        {"document signer",
         "/CN=Alice",
         intermediate,
         signer + "\nextendedKeyUsage=1.3.6.1.5.5.7.3.36",
         "sha256",
         {"intermediate"},
         TStatus::OK,
         "any"},
        {"any purpose",
         "/CN=Alice",
         intermediate,
         signer + "\nextendedKeyUsage=anyExtendedKeyUsage",
         "sha256",
         {"intermediate"},
         TStatus::OK,
         "any"},
        {"authentic documents",
         "/CN=Alice",
         intermediate,
         signer + "\nextendedKeyUsage=1.2.840.113583.1.1.5",
         "sha256",
         {"intermediate"},
         TStatus::OK,
         "any"},
        {"named as its issuer",
         "/CN=Evil CA",
         forge / "evil-root.pem",
         signer,
         "sha256",
         {"evil-root"},
         TStatus::NotTrusted},
        {"under a self-issued authority",
         "/CN=Mallory",
         forge / "evil-intermediate.pem",
         signer,
         "sha256",
         {"evil-intermediate", "evil-root"},
         TStatus::NotTrusted},
        {"long names",
         longName + "/CN=Mallory",
         forge / "long-root.pem",
         signer,
         "sha256",
         {"long-root"},
         TStatus::NotTrusted},
        {"key encipherment only",
         "/CN=Alice",
         intermediate,
         "keyUsage=critical,keyEncipherment",
         "sha256",
         {"intermediate"},
         TStatus::InvalidPurpose},
        {"server",
         "/CN=Alice",
         intermediate,
         signer + "\nextendedKeyUsage=serverAuth",
         "sha256",
         {"intermediate"},
         TStatus::InvalidPurpose},
        {"time stamps",
         "/CN=Alice",
         intermediate,
         signer + "\nextendedKeyUsage=critical,timeStamping",
         "sha256",
         {"intermediate"},
         TStatus::InvalidPurpose},
        {"signed over MD5", "/CN=Alice", intermediate, signer, "md5", {"intermediate"}, TStatus::WeakDigest},
    };
    const TSignedFile file;
    for (const auto& row : cases) {
        // Each signer is forged here because its issuer's file has to exist by then; the issuers
        // were made before the table.
        forge.Make(row.name, row.subject, row.issuer, row.extensions, row.digest);
        std::string chain;
        for (const std::string& carried : row.carried)
            chain += ReadFile(carried == "intermediate" ? PathOf("intermediate.pem") : forge / (carried + ".pem"));
        const std::string chainFile = forge.Folder() + "/" + row.name + "-chain.pem";
        WriteFile(chainFile, chain);
        const auto value = ValueOf(TCaps::Pkcs7Detached,
                                   CmsSign(forge / (row.name + ".pem"), file.Signed(), {"-certfile", chainFile}));
        ASSERT_TRUE(value) << row.name;
        // The signature itself is good in each row, so a forged or weak signer has to be caught by
        // the judgement of its certificate, which follows.
        EXPECT_EQ(VerifiedOver(*value, file.Bytes(), file.Ranges()), TSignStatus::OK) << row.name;

        // The same value is judged twice, first with the root and then without it, so the second
        // verdict has to replace the first completely. The control goes from OK to not OK this
        // way.
        for (const bool withRoot : {true, false}) {
            CMemoryStore store;
            if (withRoot)
                TrustRoot(store);
            CPdfCertificate::Open(&store);
            ASSERT_EQ(value->ValidateCertificateAt(nullptr, nullptr, nullptr, CPdfSignatureValue::TEmbeddedCrls::Skip,
                                                   CPdfCertificate::TRevocation::Skip, nullptr),
                      TPdfError::None);
            const CPdfCertificate& certificate = *value->SigningCertificate();
            const TStatus expected = withRoot ? row.status : TStatus::UnknownCA;
            // For these rows the comparison is just OK or not OK, so which failure an untrusted
            // chain reports is left open.
            if (row.status == TStatus::NotTrusted || row.status == TStatus::OK) {
                EXPECT_EQ(certificate.ChainStatus() == TStatus::OK, expected == TStatus::OK) << row.name;
            } else {
                // The signer's own fault is found whether or not its chain reaches a root, and is the verdict.
                EXPECT_EQ(certificate.Status(), row.status) << row.name;
                EXPECT_EQ(certificate.ChainStatus(), row.status) << row.name;
            }
            // Wherever the fault lies, none of the certificates from the signer up to it reads OK.
            for (const CPdfCertificate* at = &certificate; at && certificate.ChainStatus() != TStatus::OK;
                 at = at->Status() == TStatus::OK ? at->IssuerCertificate() : nullptr)
                EXPECT_NE(at->ChainStatus(), TStatus::OK) << row.name;
            // openssl gets the root in both passes, so its exit code is compared with the row's
            // status and not with `expected`. -auth_level 1 makes it refuse the certificate signed
            // over MD5.
            const TCommandResult theirs =
                RunCommand({"openssl", "verify", "-auth_level", "1", "-purpose", row.purpose, "-CAfile",
                            PathOf("root.pem"), "-untrusted", chainFile, forge / (row.name + ".pem")});
            EXPECT_EQ(theirs.exitCode == 0, row.status == TStatus::OK) << row.name << ": " << theirs.output;
            // Ends the use of `store` while it still exists, since it lives for one pass of this
            // loop.
            CPdfCertificate::Close();
        }
    }

    // A value over MD5 matches any bytes made to collide with the signed ones.
    const auto md5 = ValueOf(TCaps::Pkcs7Detached, CmsSign(PathOf("leaf.pem"), file.Signed(), {"-md", "md5"}));
    ASSERT_TRUE(md5);
    EXPECT_EQ(VerifiedOver(*md5, file.Bytes(), file.Ranges()), TSignStatus::WeakDigest);
}

namespace {

/// DER of one element, its length in two bytes at most.
std::string Der(uint8_t tag, const std::string& content)
{
    // Below 0x80 one byte holds the length itself; otherwise 0x82 announces two length bytes. So
    // 20 bytes of content follow the tag and 14, and 300 bytes follow the tag and 82 01 2C.
    // Content from 0x10000 bytes on would lose the upper bits of its length, hence the limit.
    EXPECT_LT(content.size(), 0x10000u);
    if (content.size() < 0x80)
        return std::string{char(tag), char(content.size())} + content;
    return std::string{char(tag), '\x82', char(content.size() >> 8), char(content.size())} + content;
}

/// The digest of the certificate in the PEM file `path`.
std::string CertificateDigest(const std::string& path, const EVP_MD* digest)
{
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_file(path.c_str(), "r"), BIO_free);
    std::unique_ptr<X509, void (*)(X509*)> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                       X509_free);
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EXPECT_EQ(X509_digest(certificate.get(), digest, bytes, &length), 1);
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

void DeleteAttribute(PKCS7_SIGNER_INFO& info, int nid)
{
    // X509at_delete_attr takes the attribute off the list and hands it to the caller, who has to
    // free it. The -1 starts the search at the beginning of the list. Where the attribute is
    // missing the result is null, which the free function accepts.
    X509_ATTRIBUTE_free(X509at_delete_attr(info.auth_attr, X509at_get_attr_by_NID(info.auth_attr, nid, -1)));
}

void AddSequence(PKCS7_SIGNER_INFO& info, int nid, const std::string& der)
{
    // The bytes are stored as they are under the SEQUENCE type, without a check of what they hold,
    // so an attribute that does not decode can be signed too.
    EXPECT_TRUE(X509at_add1_attr_by_NID(&info.auth_attr, nid, V_ASN1_SEQUENCE,
                                        reinterpret_cast<const unsigned char*>(der.data()), int(der.size())));
}

void Relabel(PKCS7_SIGNER_INFO& info, int nid)
{
    // This identifier stands outside the signed attributes, so changing it leaves the signed bytes
    // the same. The value is still made by the key with the signer's digest algorithm, and just
    // the name it goes under differs.
    EXPECT_EQ(X509_ALGOR_set0(info.digest_enc_alg, OBJ_nid2obj(nid), V_ASN1_NULL, nullptr), 1);
}

/// `der` after `edit` changes its first signer, given the DER of the signed attributes as they stand, which is what
/// the signer's value signs.
std::string WithSigner(const std::string& der,
                       const std::function<void(PKCS7&, PKCS7_SIGNER_INFO&, const std::string&)>& edit)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<PKCS7, void (*)(PKCS7*)> pkcs7(d2i_PKCS7(nullptr, &cursor, long(der.size())), PKCS7_free);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(pkcs7.get()), 0);
    unsigned char* attributes = nullptr;
    // PKCS7_ATTR_VERIFY encodes the attributes as a set in their present order, without sorting
    // them again, so a signature over this string matches the bytes that end up in the result.
    const int length =
        ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(info->auth_attr), &attributes, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    const std::string signedAttributes(reinterpret_cast<const char*>(attributes), size_t(std::max(length, 0)));
    OPENSSL_free(attributes);
    // The edit is given the encoding from before its own changes. One that alters the attributes,
    // as WithEdDsaSigner does when it has a digest, has to encode them again before it signs.
    edit(*pkcs7, *info, signedAttributes);
    unsigned char* bytes = nullptr;
    const int written = i2d_PKCS7(pkcs7.get(), &bytes);
    std::string result(reinterpret_cast<const char*>(bytes), size_t(std::max(written, 0)));
    OPENSSL_free(bytes);
    return result;
}

/// The key of the PEM file `path`, which holds a certificate and then its key.
std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> KeyOf(const std::string& path)
{
    std::unique_ptr<BIO, int (*)(BIO*)> pem(BIO_new_file(path.c_str(), "r"), BIO_free);
    return {PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr), EVP_PKEY_free};
}

/// The signature of `key` over `data` with `digest` (null for a key that signs messages), in the padding that
/// `configure` sets.
std::string SignatureOf(EVP_PKEY& key, const EVP_MD* digest, const std::string& data,
                        const std::function<void(EVP_PKEY_CTX&)>& configure = {})
{
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* keyContext = nullptr;
    EXPECT_EQ(EVP_DigestSignInit(context.get(), &keyContext, digest, nullptr, &key), 1);
    // The key context exists once the init call has run and belongs to `context`, so it is
    // configured between init and signing and is not freed here.
    if (configure)
        configure(*keyContext);
    // EVP_PKEY_get_size gives an upper bound, and EVP_DigestSign writes back the length it used,
    // to which the string is then cut. The one-shot call is needed because EdDSA keys do not take
    // their data in pieces.
    std::string signature(size_t(EVP_PKEY_get_size(&key)), '\0');
    size_t size = signature.size();
    EXPECT_EQ(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()),
              1);
    signature.resize(size);
    return signature;
}

/// `der` with its signer replaced by the EdDSA certificate and key of the PEM file `signer`, which signs the signed
/// attributes; openssl cms cannot make such a value. With a `digest`, the signer names that digest, and the message
/// digest is that of `content`: 64 bytes of SHAKE256.
std::string WithEdDsaSigner(const std::string& der, const std::string& signer, int keyNid = NID_ED25519,
                            const EVP_MD* digest = nullptr, const std::string& content = "")
{
    return WithSigner(der, [&](PKCS7& pkcs7, PKCS7_SIGNER_INFO& info, std::string attributes) {
        if (digest) {
            // The signer info now names the new digest, without parameters, and the stored message
            // digest has to be replaced along with it, or the content would no longer match and
            // the row would fail before its key is tried.
            EXPECT_EQ(X509_ALGOR_set0(info.digest_alg, OBJ_nid2obj(EVP_MD_get_type(digest)), V_ASN1_UNDEF, nullptr), 1);
            unsigned char bytes[64];
            std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
            EXPECT_EQ(EVP_DigestInit_ex(context.get(), digest, nullptr), 1);
            EXPECT_EQ(EVP_DigestUpdate(context.get(), content.data(), content.size()), 1);
            // SHAKE256 gives output of any length, so the XOF form is used to ask for the 64
            // bytes; the plain final call takes no length.
            EXPECT_EQ(EVP_DigestFinalXOF(context.get(), bytes, sizeof bytes), 1);
            DeleteAttribute(info, NID_pkcs9_messageDigest);
            EXPECT_TRUE(X509at_add1_attr_by_NID(&info.auth_attr, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, bytes,
                                                sizeof bytes));
            // The encoding that came in still has the old message digest, so it is made again from
            // the changed list. `attributes` is a copy of the argument, so it can be overwritten.
            unsigned char* encoded = nullptr;
            const int length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(info.auth_attr), &encoded,
                                             ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
            attributes.assign(reinterpret_cast<const char*>(encoded), size_t(std::max(length, 0)));
            OPENSSL_free(encoded);
        }
        std::unique_ptr<BIO, int (*)(BIO*)> pem(BIO_new_file(signer.c_str(), "r"), BIO_free);
        std::unique_ptr<X509, void (*)(X509*)> certificate(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr),
                                                           X509_free);
        EXPECT_EQ(PKCS7_add_certificate(&pkcs7, certificate.get()), 1);
        // The signer info names its certificate by issuer and serial number, so both have to
        // follow the new one, or the signature would be tried with the old key. The structure owns
        // its serial number, so the old one is freed before a duplicate takes its place.
        EXPECT_EQ(X509_NAME_set(&info.issuer_and_serial->issuer, X509_get_issuer_name(certificate.get())), 1);
        ASN1_INTEGER_free(info.issuer_and_serial->serial);
        info.issuer_and_serial->serial = ASN1_INTEGER_dup(X509_get0_serialNumber(certificate.get()));
        EXPECT_EQ(X509_ALGOR_set0(info.digest_enc_alg, OBJ_nid2obj(keyNid), V_ASN1_UNDEF, nullptr), 1);
        const std::string signature = SignatureOf(*KeyOf(signer), nullptr, attributes);
        EXPECT_EQ(ASN1_STRING_set(info.enc_digest, signature.data(), int(signature.size())), 1);
    });
}

/// `der` whose signer, the RSA key of the PEM file `signer`, signs the signed attributes as they stand in RSASSA-PSS
/// over `digest`, with its mask and a salt of that digest, whatever digest the signer info names.
std::string WithPssOver(const EVP_MD* digest, const std::string& der, const std::string& signer)
{
    return WithSigner(der, [&](PKCS7&, PKCS7_SIGNER_INFO& info, const std::string& attributes) {
        std::unique_ptr<X509_ALGOR, void (*)(X509_ALGOR*)> hash(X509_ALGOR_new(), X509_ALGOR_free);
        X509_ALGOR_set_md(hash.get(), digest);
        unsigned char* bytes = nullptr;
        const int length = i2d_X509_ALGOR(hash.get(), &bytes);
        const std::string identifier(reinterpret_cast<const char*>(bytes), size_t(std::max(length, 0)));
        OPENSSL_free(bytes);
        // The mask function is MGF1 with a hash as its parameter, and the same identifier serves
        // for both the hash and the mask, so the two name the same digest.
        const std::string mask = Der(0x30, Der(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x08") + identifier);
        // The parameters are a sequence of tagged fields: [0] the hash, [1] the mask and [2] the
        // salt length as an integer. For SHA-512 the salt is 64 bytes, so the last field is A2 03
        // 02 01 40. One byte holds the length, and below 0x80 it reads as a positive number.
        const std::string parameters =
            Der(0x30, Der(0xA0, identifier) + Der(0xA1, mask) +
                          Der(0xA2, Der(0x02, std::string(1, char(EVP_MD_get_size(digest))))));
        ASN1_STRING* sequence = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
        EXPECT_EQ(ASN1_STRING_set(sequence, parameters.data(), int(parameters.size())), 1);
        // X509_ALGOR_set0 takes over `sequence`, so it is not freed here.
        EXPECT_EQ(X509_ALGOR_set0(info.digest_enc_alg, OBJ_nid2obj(NID_rsassaPss), V_ASN1_SEQUENCE, sequence), 1);
        // The padding, mask and salt set on the key have to agree with the parameters written
        // above, because a verifier sets itself up from those.
        const std::string signature = SignatureOf(*KeyOf(signer), digest, attributes, [&](EVP_PKEY_CTX& context) {
            EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(&context, RSA_PKCS1_PSS_PADDING), 1);
            EXPECT_EQ(EVP_PKEY_CTX_set_rsa_mgf1_md(&context, digest), 1);
            EXPECT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(&context, EVP_MD_get_size(digest)), 1);
        });
        EXPECT_EQ(ASN1_STRING_set(info.enc_digest, signature.data(), int(signature.size())), 1);
    });
}

bool OpensslVerifies(const CTempDir& dir, const std::string& der, const std::string& content, const std::string& root)
{
    // The value and the content are written under the same names in each call, so one directory
    // serves a whole table of rows.
    return RunCommand({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", dir.Write("value", der),
                       "-content", dir.Write("signed", content), "-CAfile", root, "-purpose", "any", "-out",
                       "/dev/null"})
               .exitCode == 0;
}

}  // namespace

// Each signer is verified by the algorithm and the parameters that its signer info names, with its digest algorithm as
// the digest that signs, as openssl cms verifies; an algorithm that is not verified here is said to be so, never to
// fail. Changed bytes fail every value that was verified.
TEST_F(CTestPki, SignatureValueVerifiesTheAlgorithmThatItsSignerNames)
{
    const CTrustedRoot trusted;
    CForge forge;
    const std::string signer = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature";
    forge.Make("ec", "/CN=EC", PathOf("intermediate.pem"), signer);
    forge.Make("ed25519", "/CN=Ed25519", PathOf("intermediate.pem"), signer, "sha256", {"-algorithm", "ED25519"});
    forge.Make("ed448", "/CN=Ed448", PathOf("intermediate.pem"), signer, "sha256", {"-algorithm", "ED448"});
    const TSignedFile file;
    const std::string leaf = PathOf("leaf.pem"), intermediate = PathOf("intermediate.pem");
    const auto cms = [&](const std::string& signerPath, std::vector<std::string> options) {
        options.insert(options.end(), {"-certfile", intermediate});
        return CmsSign(signerPath, file.Signed(), options);
    };
    const std::string pss = cms(leaf, {"-md", "sha256", "-keyopt", "rsa_padding_mode:pss"});
    // The edit does nothing, so the result is a plain value with signed attributes, a base on
    // which WithEdDsaSigner puts its own signer.
    const auto attributedOver = [&](const EVP_MD* digest) {
        return SignedWithAttributes(
            leaf, intermediate, file.Signed(), [](auto&) {}, digest);
    };
    const auto relabelled = [&](const EVP_MD* digest, int label) {
        return SignedWithAttributes(
            leaf, intermediate, file.Signed(), [label](auto& info) { Relabel(info, label); }, digest);
    };
    const struct {
        std::string_view label;
        std::string contents;
        TSignStatus status;
        // The digest that signs, which under PSS comes from the parameters and can differ from the
        // signer's digest algorithm, as in the row that pairs SHA-512 with SHA-256.
        TCaps::TDigestAlgorithm signingDigest;
        bool isChecked = true;  ///< whether changed bytes fail it, by its value or by the digest of its attributes
        bool isReadByOpenssl = true;
    } cases[] = {
        {"PKCS#1 v1.5, SHA-256", cms(leaf, {"-md", "sha256"}), TSignStatus::OK, TCaps::SHA256},
        {"PSS, SHA-256", cms(leaf, {"-md", "sha256", "-keyopt", "rsa_padding_mode:pss"}), TSignStatus::OK,
         TCaps::SHA256},
        {"PSS, SHA-512, salt of 32",
         cms(leaf, {"-md", "sha512", "-keyopt", "rsa_padding_mode:pss", "-keyopt", "rsa_pss_saltlen:32"}),
         TSignStatus::OK, TCaps::SHA512},
        {"PSS without signed attributes", cms(leaf, {"-md", "sha256", "-keyopt", "rsa_padding_mode:pss", "-noattr"}),
         TSignStatus::OK, TCaps::SHA256},
        // The parameters name the digest that signs the attributes, which the message digest in them need not share;
        // openssl cms refuses such a value. Without attributes that digest would be of the content, made here only
        // with the signer's digest algorithm.
        {"PSS over SHA-512 where the signer's digest is SHA-256", WithPssOver(EVP_sha512(), pss, leaf), TSignStatus::OK,
         TCaps::SHA512, true, false},
        {"PSS over MD5 where the signer's digest is SHA-256", WithPssOver(EVP_md5(), pss, leaf),
         TSignStatus::WeakDigest, TCaps::MD5},
        {"PSS over SHA-512 without signed attributes where the signer's digest is SHA-256",
         WithPssOver(EVP_sha512(), cms(leaf, {"-md", "sha256", "-keyopt", "rsa_padding_mode:pss", "-noattr"}), leaf),
         TSignStatus::Unsupported, TCaps::SHA512, false},
        {"ECDSA P-256", cms(forge / "ec.pem", {"-md", "sha384"}), TSignStatus::OK, TCaps::SHA384},
        {"Ed25519", WithEdDsaSigner(attributedOver(EVP_sha512()), forge / "ed25519.pem"), TSignStatus::OK,
         TCaps::SHA512, true, false},
        // Each EdDSA key comes with one digest of the signed content: SHA-512 for Ed25519, SHAKE256 for Ed448.
        {"Ed448, SHAKE256",
         WithEdDsaSigner(attributedOver(EVP_sha512()), forge / "ed448.pem", NID_ED448, EVP_shake256(), file.Signed()),
         TSignStatus::OK, TCaps::UnknownDigest, true, false},
        {"Ed448, SHA-512", WithEdDsaSigner(attributedOver(EVP_sha512()), forge / "ed448.pem", NID_ED448),
         TSignStatus::ForbiddenDigest, TCaps::SHA512, true, false},
        {"Ed25519, SHA-256", WithEdDsaSigner(attributedOver(EVP_sha256()), forge / "ed25519.pem"),
         TSignStatus::ForbiddenDigest, TCaps::SHA256, true, false},
        {"labelled md5WithRSA over SHA-256", relabelled(EVP_sha256(), NID_md5WithRSAEncryption), TSignStatus::OK,
         TCaps::SHA256},
        {"labelled sha256WithRSA over SHA-1", relabelled(EVP_sha1(), NID_sha256WithRSAEncryption), TSignStatus::OK,
         TCaps::SHA1},
        {"labelled ECDSA over an RSA key", relabelled(EVP_sha256(), NID_ecdsa_with_SHA256), TSignStatus::SignatureError,
         TCaps::SHA256},
        {"labelled with an algorithm of nobody's", relabelled(EVP_sha256(), NID_id_GostR3410_2001),
         TSignStatus::Unsupported, TCaps::SHA256, false},
    };
    const CTempDir dir;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        // openssl cms 3.0 reads no Ed25519 signer, and fails it.
        EXPECT_EQ(OpensslVerifies(dir, row.contents, file.Signed(), PathOf("root.pem")),
                  row.status == TSignStatus::OK && row.isReadByOpenssl);
        const auto value = ValueOf(TCaps::Pkcs7Detached, row.contents + std::string(100, '\0'));
        ASSERT_TRUE(value);
        EXPECT_EQ(VerifiedOver(*value, file.Bytes(), file.Ranges()), row.status);
        EXPECT_EQ(value->SigningDigestAlgorithm(), row.signingDigest);
        // Taken from the wording of the label: a row without signed attributes has to say
        // "without", and no other row may, or the wrong status is expected below.
        const bool isAttributed = row.label.find("without") == std::string_view::npos;
        // A content digest that does not match is reported ahead of what is wrong with the key or
        // its algorithm, so the ForbiddenDigest rows and the PSS row over MD5 turn into
        // DigestError here. The Unsupported rows keep their status over changed bytes.
        EXPECT_EQ(VerifiedOver(*value, Flipped(file.Bytes(), 5), file.Ranges()), !row.isChecked ? row.status
                                                                                 : isAttributed
                                                                                     ? TSignStatus::DigestError
                                                                                     : TSignStatus::SignatureError);
    }
    // RSASSA-PSS names the padding; the signer's key is RSA.
    EXPECT_EQ(ValueOf(TCaps::Pkcs7Detached, pss + std::string(100, '\0'))->SigningEncryptAlgorithm(), TCaps::RSA);
}

// The signed attributes bind the signature to the content, by its digest and its type, and to the signer's
// certificate where they name one; a value whose attributes bind it to nothing, or to something else, is broken.
TEST_F(CTestPki, SignatureValueHoldsItsSignedAttributesToTheContentAndTheSigner)
{
    const CTrustedRoot trusted;
    const TSignedFile file;
    const std::string leaf = PathOf("leaf.pem"), intermediate = PathOf("intermediate.pem");
    // Three sequences stand around the digest: the attribute, its list of certificates and one
    // entry of that list. In the second version an algorithm may come before the digest; an empty
    // string leaves it out, and the digest is then taken as SHA-256.
    const auto firstVersion = [](const std::string& digest) {
        return Der(0x30, Der(0x30, Der(0x30, Der(0x04, digest))));
    };
    const auto secondVersion = [](const std::string& algorithm, const std::string& digest) {
        return Der(0x30, Der(0x30, Der(0x30, algorithm + Der(0x04, digest))));
    };
    const std::string sha512 = Der(0x30, Der(0x06, "\x60\x86\x48\x01\x65\x03\x04\x02\x03") + Der(0x05, ""));
    // The other digests are those of the intermediate, a genuine certificate that the value
    // carries as well, so being carried is not enough to count as the signer.
    const std::string own1 = CertificateDigest(leaf, EVP_sha1()), other1 = CertificateDigest(intermediate, EVP_sha1());
    const std::string own256 = CertificateDigest(leaf, EVP_sha256()), own512 = CertificateDigest(leaf, EVP_sha512());
    const std::string other256 = CertificateDigest(intermediate, EVP_sha256());
    const struct {
        std::string_view label;
        std::function<void(PKCS7_SIGNER_INFO&)> edit;
        TSignStatus status;
    } cases[] = {
        {"as signed", [](auto&) {}, TSignStatus::OK},
        {"signing certificate of the signer",
         [&](auto& info) { AddSequence(info, NID_id_smime_aa_signingCertificate, firstVersion(own1)); },
         TSignStatus::OK},
        {"signing certificate v2 of the signer",
         [&](auto& info) { AddSequence(info, NID_id_smime_aa_signingCertificateV2, secondVersion("", own256)); },
         TSignStatus::OK},
        {"signing certificate v2 of the signer by SHA-512",
         [&](auto& info) { AddSequence(info, NID_id_smime_aa_signingCertificateV2, secondVersion(sha512, own512)); },
         TSignStatus::OK},
        {"signing certificate of another certificate",
         [&](auto& info) { AddSequence(info, NID_id_smime_aa_signingCertificate, firstVersion(other1)); },
         TSignStatus::UnboundSigner},
        {"signing certificate v2 of another certificate",
         [&](auto& info) { AddSequence(info, NID_id_smime_aa_signingCertificateV2, secondVersion("", other256)); },
         TSignStatus::UnboundSigner},
        {"signing certificate v2 by a digest of nobody's",
         [&](auto& info) {
             // The digest is the right SHA-256 of the signer's certificate, but it stands under an
             // algorithm that is not known and so cannot be compared. That is Unsupported and not
             // UnboundSigner.
             const std::string unknown = Der(0x30, Der(0x06, "\x2b\x06\x01\x04\x01\x83\xb2\x03\x07"));
             AddSequence(info, NID_id_smime_aa_signingCertificateV2, secondVersion(unknown, own256));
         },
         TSignStatus::Unsupported},
        {"signing certificate that does not decode",
         [&](auto& info) { AddSequence(info, NID_id_smime_aa_signingCertificateV2, Der(0x30, Der(0x02, "\x01"))); },
         TSignStatus::SignatureError},
        {"no content type", [](auto& info) { DeleteAttribute(info, NID_pkcs9_contentType); },
         TSignStatus::SignatureError},
        {"content type signed data",
         [](auto& info) {
             // The message digest stays right, so the content type is what fails this row. The old
             // attribute is taken off first, so that the list does not hold two types.
             DeleteAttribute(info, NID_pkcs9_contentType);
             PKCS7_add_signed_attribute(&info, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_signed));
         },
         TSignStatus::UnboundContent},
        {"no message digest", [](auto& info) { DeleteAttribute(info, NID_pkcs9_messageDigest); },
         TSignStatus::SignatureError},
        {"message digest twice",
         [](auto& info) {
             // The list owns its elements, so the second entry has to be a duplicate and not the
             // same pointer, which would be freed twice. Both entries hold the right digest, and
             // the value fails for having two.
             X509_ATTRIBUTE* copy = X509_ATTRIBUTE_dup(
                 X509at_get_attr(info.auth_attr, X509at_get_attr_by_NID(info.auth_attr, NID_pkcs9_messageDigest, -1)));
             sk_X509_ATTRIBUTE_push(info.auth_attr, copy);
         },
         TSignStatus::SignatureError},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        // SignedWithAttributes signs again after each edit, so the key's signature is right over
        // the edited attributes in each row, and a failure comes from what the attributes say or
        // lack.
        const auto value =
            ValueOf(TCaps::Pkcs7Detached, SignedWithAttributes(leaf, intermediate, file.Signed(), row.edit));
        ASSERT_TRUE(value);
        EXPECT_EQ(VerifiedOver(*value, file.Bytes(), file.Ranges()), row.status);
    }
}

// A value made with an RSA key that can be factored proves nothing, however well it checks out.
TEST_F(CTestPki, SignatureValueHoldsNoKeyThatCanBeFactored)
{
    const CTrustedRoot trusted;
    CForge forge;
    const TSignedFile file;
    const CTempDir dir;
    // The first element spells out its type, from which the list takes the type of the second. The
    // two sizes show both sides of the rule: 512 bits are refused and 1024 are accepted.
    for (const auto& [bits, status] : {std::pair{512, TSignStatus::WeakKey}, {1024, TSignStatus::OK}}) {
        const std::string name = "rsa" + std::to_string(bits);
        forge.Make(name, "/CN=" + name, PathOf("intermediate.pem"),
                   "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature", "sha256",
                   {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + std::to_string(bits)});
        const std::string der =
            CmsSign(forge / (name + ".pem"), file.Signed(), {"-md", "sha256", "-certfile", PathOf("intermediate.pem")});
        // openssl accepts both values, so the WeakKey status for 512 bits is a rule of the engine
        // and not a sign of a broken sample.
        EXPECT_TRUE(OpensslVerifies(dir, der, file.Signed(), PathOf("root.pem"))) << bits;
        const auto value = ValueOf(TCaps::Pkcs7Detached, der);
        ASSERT_TRUE(value);
        EXPECT_EQ(VerifiedOver(*value, file.Bytes(), file.Ranges()), status) << bits;
    }
}

// An OCSP response in the signer's own revocation attribute counts as one in the document's store does: beside the
// root's list, which vouches for the intermediate, one that says good checks the revocation of the chain.
TEST_F(CTestPki, SignatureValueReadsTheOcspResponsesOfItsRevocationAttribute)
{
    const CTrustedRoot trusted;
    const TSignedFile file;
    const std::string leaf = PathOf("leaf.pem"), intermediate = PathOf("intermediate.pem");
    for (const bool isRevoked : {true, false}) {
        const std::string response = OcspResponseOf({leaf, intermediate, intermediate, isRevoked});
        // The archive is a sequence of two tagged lists, [0] for the revocation lists and [1] for
        // the OCSP responses. The root's list speaks for the intermediate and the response for the
        // signer, so each certificate below the root has its source.
        const std::string archive =
            Der(0x30, Der(0xA0, Der(0x30, ReadFile(PathOf("root.crl")))) + Der(0xA1, Der(0x30, response)));
        const auto value =
            ValueOf(TCaps::Pkcs7Detached, SignedWithRevocationData(leaf, intermediate, file.Signed(), archive));
        ASSERT_TRUE(value);
        EXPECT_EQ(VerifiedOver(*value, file.Bytes(), file.Ranges()), TSignStatus::OK);
        // The chain is OK at this point in both passes, even where the carried response says
        // revoked. That response takes effect in FindCarriedRevocations, which is called after
        // this validation and can change the chain status.
        ASSERT_EQ(value->ValidateCertificateAt(nullptr, nullptr, nullptr, CPdfSignatureValue::TEmbeddedCrls::Use,
                                               CPdfCertificate::TRevocation::Skip, nullptr),
                  TPdfError::None);
        EXPECT_EQ(value->SigningCertificate()->ChainStatus(), CPdfCertificate::TCertStatus::OK);
        ASSERT_EQ(value->FindCarriedRevocations(nullptr), TPdfError::None);
        EXPECT_EQ(value->SigningCertificate()->ChainStatus(),
                  isRevoked ? CPdfCertificate::TCertStatus::Revoked : CPdfCertificate::TCertStatus::OK);
        // A revoked chain does not count as one whose revocation check was performed; the flag is
        // expected just where the response says good.
        EXPECT_EQ(value->SigningCertificate()->IsRevocationCheckPerformed(), !isRevoked);
    }
}
