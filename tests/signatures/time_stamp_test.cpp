/*
 * Requests time stamps over short strings, reads the status they come to, and loads the serialized
 * tokens again to verify them in a fresh object. The certificates trusted and the authority asked
 * are set through static calls, CPdfCertificate::Open and SetTimeStampServerInterface, so a test
 * makes both settings before RequestToken and keeps the store and the server alive while they are
 * in use. The authorities are a loopback server, OpenSSL's response builder in this process, or
 * fixed bytes. A request's return value tells whether a token was obtained, and Status() tells
 * separately whether it is to be believed.
 */
#include "signatures/time_stamp.h"
#include "test_pki.h"

#include "api/platform/timestamp_server_impl.h"
#include "support/command.h"
#include "support/loopback_authority.h"

#include <openssl/evp.h>

namespace {

using TStatus = CPdfTimeStamp::TStatus;

// Gives a stamp ready for RequestToken or for LoadToken and VerifyAt. The checks are EXPECT
// because gtest's ASSERT macros return without a value and cannot stand in a function that returns
// one.
CPdfAutoReleasePtr<CPdfTimeStamp> Stamp(std::string_view data)
{
    CPdfAutoReleasePtr<CPdfTimeStamp> stamp;
    EXPECT_EQ(CPdfTimeStamp::Create(stamp), TPdfError::None);
    EXPECT_EQ(stamp->SetData(AsBytes(data)), TPdfError::None);
    stamp->SetDigestAlgorithm(CPdfSignatureCapabilities::SHA256);
    return stamp;
}

std::string TokenOf(const CPdfTimeStamp& stamp)
{
    CPdfByteVector der;
    EXPECT_EQ(stamp.Serialize(der), TPdfError::None);
    return std::string(AsText(der));
}

// Answers the raw digest bytes, not hex, so that they can be searched for inside a DER token: 32
// bytes for SHA-256, 20 for SHA-1.
std::string Digest(const EVP_MD* digest, std::string_view data)
{
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), bytes, &length, digest, nullptr);
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

/// The status of a token verified over `data` now.
TStatus Verified(std::string_view token, std::string_view data)
{
    // The data comes from the caller and not from the token, so a token over "signed bytes" can be
    // held against "other bytes".
    CPdfAutoReleasePtr<CPdfTimeStamp> stamp = Stamp(data);
    EXPECT_EQ(stamp->LoadToken(AsBytes(token)), TPdfError::None);
    EXPECT_EQ(stamp->VerifyAt(nullptr, nullptr, nullptr, nullptr), TPdfError::None);
    return stamp->Status();
}

}  // namespace

TEST_F(CTestPki, TimeStampVerifiesTheTokensOfOpensslTs)
{
    const CLoopbackAuthority server;
    const std::u16string url = Utf16(server.Url("/stamp"));
    const std::string certificatePath = server.Folder() / "cert.pem";
    // The store starts with nothing trusted, which is why the first stamp ends in
    // CertificateError.
    CMemoryStore store;
    CPdfCertificate::Open(&store);
    CPdfTimeStamp::SetTimeStampServerInterface(&CPdfTimestampServerImpl::Instance());

    // An authority whose chain does not verify still gives its token.
    CPdfAutoReleasePtr<CPdfTimeStamp> untrusted = Stamp("signed bytes");
    ASSERT_EQ(untrusted->RequestToken(url, nullptr), TPdfError::None);
    EXPECT_EQ(untrusted->Status(), TStatus::CertificateError);

    CPdfAutoReleasePtr<CPdfCertificateImpl> root;
    ASSERT_EQ(CPdfCertificateImpl::Create(
                  AsBytes(CommandOutput({"openssl", "x509", "-in", certificatePath, "-outform", "DER"})), root),
              TPdfError::None);
    // The store was opened by its address, so the root added here counts for the next stamp
    // without opening it again.
    ASSERT_EQ(store.trusted.Add(root), TPdfError::None);
    CPdfAutoReleasePtr<CPdfTimeStamp> stamp = Stamp("signed bytes");
    ASSERT_EQ(stamp->RequestToken(url, nullptr), TPdfError::None);
    EXPECT_EQ(stamp->Status(), TStatus::OK);
    CPdfDateTime now;
    ASSERT_EQ(now.InitNow(), TPdfError::None);
    // The token's time may differ from the local clock by a minute either way, which leaves room
    // for a slow run.
    EXPECT_LE(std::abs(stamp->Time().Time() - now.Time()), 60);
    EXPECT_EQ(stamp->SigningDigestAlgorithm(), CPdfSignatureCapabilities::SHA256);
    EXPECT_EQ(stamp->SigningEncryptAlgorithm(), CPdfSignatureCapabilities::EC);
    ASSERT_TRUE(stamp->TimeStampCertificate());
    EXPECT_EQ(Utf8(stamp->TimeStampCertificate()->Subject()), "CN=test");

    // The openssl command line checks the same token independently. It needs -token_in because
    // Serialize gives the bare token, not the whole response around it.
    const CTempDir dir;
    const std::string token = TokenOf(*stamp);
    EXPECT_EQ(CommandOutput({"openssl", "ts", "-verify", "-token_in", "-in", dir.Write("token", token), "-data",
                             dir.Write("data", "signed bytes"), "-CAfile", certificatePath}),
              "Verification: OK\n");
    EXPECT_EQ(Verified(token, "signed bytes"), TStatus::OK);
    EXPECT_EQ(Verified(token, "other bytes"), TStatus::DigestError);
}

// A reply has to match the nonce of the request it answers. The stale reply is a proper token of
// the trusted authority over the same data, but for a query that openssl made with a nonce of its
// own.
TEST_F(CTestPki, TimeStampRefusesRepliesThatAnswerAnotherRequest)
{
    const CTrustedRoot trusted;
    CTestAuthority authority(Folder());
    const CTempDir dir;
    const std::string query =
        CommandOutput({"openssl", "ts", "-query", "-sha256", "-cert", "-data", dir.Write("data", "signed bytes")});
    CPdfByteVector stale;
    ASSERT_EQ(authority.RequestTimeStamp(u"", AsBytes(query), stale, nullptr), TPdfError::None);

    CFixedReply otherNonce(std::string(AsText(stale))), garbage("no reply");
    for (CPdfTimeStampServer* server : std::initializer_list<CPdfTimeStampServer*>{&otherNonce, &garbage}) {
        CPdfTimeStamp::SetTimeStampServerInterface(server);
        CPdfAutoReleasePtr<CPdfTimeStamp> stamp = Stamp("signed bytes");
        EXPECT_EQ(stamp->RequestToken(u"", nullptr), TPdfError::InvalidTimestamp);
        EXPECT_EQ(stamp->Status(), TStatus::InvalidResult);
        CPdfByteVector der;
        EXPECT_EQ(stamp->Serialize(der), TPdfError::Unexpected);  // nothing was kept
    }

    CPdfTimeStamp::SetTimeStampServerInterface(&authority);
    // Without data there is nothing to stamp, and the request fails even though a working
    // authority is set. The last check turns this round: data, but no authority.
    CPdfAutoReleasePtr<CPdfTimeStamp> empty;
    ASSERT_EQ(CPdfTimeStamp::Create(empty), TPdfError::None);
    EXPECT_EQ(empty->RequestToken(u"", nullptr), TPdfError::InvalidArgument);
    CPdfTimeStamp::SetTimeStampServerInterface(nullptr);
    EXPECT_EQ(Stamp("signed bytes")->RequestToken(u"", nullptr), TPdfError::InvalidArgument);
}

// A token that was altered, or that a stranger made, never verifies, though it carries the trusted authority's
// certificate: OpenSSL's checks of the signing-certificate attribute and of the signature are never passed over.
TEST_F(CTestPki, TimeStampNeverPassesAnAlteredToken)
{
    const CTrustedRoot trusted;
    // Both authorities come from the same PKI folder. The stranger is given an empty chain, so it
    // is passed no issuer to carry.
    CTestAuthority authority(Folder()), stranger(Folder(), "rogue-tsa", {});
    // Sets the server on each call, since the authority is one setting for the process and the two
    // tokens come from different ones.
    const auto tokenFrom = [](CTestAuthority& server) {
        CPdfTimeStamp::SetTimeStampServerInterface(&server);
        CPdfAutoReleasePtr<CPdfTimeStamp> stamp = Stamp("signed bytes");
        EXPECT_EQ(stamp->RequestToken(u"", nullptr), TPdfError::None);
        return TokenOf(*stamp);
    };
    const std::string token = tokenFrom(authority);
    // Flips the lowest bit of the middle byte of the first match, such as byte 16 of a 32-byte
    // digest. The length stays the same, so the DER still parses and the failure comes from
    // verification, not from loading.
    const auto flipped = [&](const std::string& inside) {
        std::string altered = token;
        const size_t at = altered.find(inside);
        EXPECT_NE(at, std::string::npos);
        altered[at + inside.size() / 2] ^= 1;
        return altered;
    };
    const std::string certificate = ReadFile(PathOf("tsa.der"));
    // The signing-certificate attribute holds a hash of the authority's certificate, SHA-1 in its
    // first form and SHA-256 in the second. Looking for the SHA-256 value in the token tells which
    // form OpenSSL wrote.
    const std::string essHash = token.find(Digest(EVP_sha256(), certificate)) != std::string::npos
                                    ? Digest(EVP_sha256(), certificate)
                                    : Digest(EVP_sha1(), certificate);

    // The altered imprint no longer matches the data either, yet the status expected is
    // SignatureError: a broken signature outweighs a digest that differs.
    const struct {
        std::string_view label;
        std::string token, data;
        TStatus status;
    } cases[] = {
        {"intact", token, "signed bytes", TStatus::OK},
        {"other data", token, "other bytes", TStatus::DigestError},
        {"altered imprint", flipped(Digest(EVP_sha256(), "signed bytes")), "signed bytes", TStatus::SignatureError},
        {"altered signing-certificate attribute", flipped(essHash), "signed bytes", TStatus::CertificateError},
        {"stranger", tokenFrom(stranger), "signed bytes", TStatus::CertificateError},
    };
    for (const auto& row : cases)
        EXPECT_EQ(Verified(row.token, row.data), row.status) << row.label;
}

// An authority's chain is judged as a signer's: names that mimic an authority, or a self-issued authority over another
// key, give no trusted time, under the PKI's root or without one.
TEST_F(CTestPki, TimeStampTrustsNoForgedAuthority)
{
    CForge forge;
    const std::string authority = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign";
    const std::string stamper = "keyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping";
    // Issuers are made before what they sign, as Make reads the issuer's PEM file.
    // evil-intermediate has the same subject and issuer name but a key other than evil-root's, so
    // it is self-issued without being self-signed. named-as-its-issuer repeats that name on a
    // certificate that is no authority.
    forge.Make("evil-root", "/CN=Evil CA", "", authority);
    forge.Make("evil-intermediate", "/CN=Evil CA", forge / "evil-root.pem", authority);
    forge.Make("named-as-its-issuer", "/CN=Evil CA", forge / "evil-root.pem", stamper);
    forge.Make("under-a-self-issued-authority", "/CN=Evil TSA", forge / "evil-intermediate.pem", stamper);
    const struct {
        std::string_view name;
        std::vector<std::string_view> chain;
    } cases[] = {
        {"named-as-its-issuer", {"evil-root"}},
        {"under-a-self-issued-authority", {"evil-intermediate", "evil-root"}},
    };
    for (const auto& [name, chain] : cases) {
        CTestAuthority forged(forge.Folder(), name, chain);
        CPdfTimeStamp::SetTimeStampServerInterface(&forged);
        for (const bool withRoot : {true, false}) {
            CMemoryStore store;
            if (withRoot)
                TrustRoot(store);
            CPdfCertificate::Open(&store);
            CPdfAutoReleasePtr<CPdfTimeStamp> stamp = Stamp("signed bytes");
            ASSERT_EQ(stamp->RequestToken(u"", nullptr), TPdfError::None) << name;
            EXPECT_EQ(stamp->Status(), TStatus::CertificateError) << name;
            // The verdict has to hold for the token when it is loaded again, not just for the
            // reply as it arrives.
            EXPECT_EQ(Verified(TokenOf(*stamp), "signed bytes"), TStatus::CertificateError) << name;
            // The store lives for one round of the loop, so it is closed before it goes out of
            // scope.
            CPdfCertificate::Close();
        }
    }
}

TEST_F(CTestPki, TimeStampReadsTheTokensDetails)
{
    const CTrustedRoot trusted;
    CTestAuthority authority(Folder());
    authority.time = 1700000000;  // 2023-11-14 22:13:20 UTC
    CPdfTimeStamp::SetTimeStampServerInterface(&authority);
    CPdfAutoReleasePtr<CPdfTimeStamp> stamp = Stamp("signed bytes");
    ASSERT_EQ(stamp->RequestToken(u"", nullptr), TPdfError::None);

    CPdfAutoReleasePtr<CPdfTimeStamp> loaded;
    ASSERT_EQ(CPdfTimeStamp::Create(loaded), TPdfError::None);
    std::string token = TokenOf(*stamp);
    // Taken before the padding is added. The zeros stand for the unused rest of a signature's
    // Contents, and LoadToken has to report where the token itself ends.
    const size_t length = token.size();
    token += std::string(100, '\0');
    size_t consumed = 0;
    ASSERT_EQ(loaded->LoadToken(AsBytes(token), &consumed), TPdfError::None);
    EXPECT_EQ(consumed, length);
    EXPECT_EQ(loaded->Time().Time(), 1700000000);
    // The authority's accuracy of 1.5 seconds arrives split, as 1 second and 500 milliseconds.
    EXPECT_EQ(loaded->Accuracy().seconds, 1);
    EXPECT_EQ(loaded->Accuracy().milliseconds, 500);
    EXPECT_EQ(Utf8(loaded->TimeStampAuthorityName()), "tsa");
    EXPECT_EQ(loaded->DigestAlgorithm(), CPdfSignatureCapabilities::SHA256);
    EXPECT_EQ(loaded->SigningEncryptAlgorithm(), CPdfSignatureCapabilities::RSA);
    // Loading reads the details but judges nothing: without VerifyAt the status stays Unknown.
    EXPECT_EQ(loaded->Status(), TStatus::Unknown);

    EXPECT_EQ(loaded->LoadToken(AsBytes("no token")), TPdfError::Corrupted);
    // A well-formed signed message whose content is plain text, embedded by -nodetach. It parses,
    // unlike the bytes above, so the error is Unexpected and not Corrupted.
    const std::string signedData = CommandOutput(
        {"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-signer", PathOf("leaf.pem"), "-nodetach"},
        "not a time stamp");
    EXPECT_EQ(loaded->LoadToken(AsBytes(signedData)), TPdfError::Unexpected);
}
