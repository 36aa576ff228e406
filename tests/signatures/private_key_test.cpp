/*
 * Signs a SHA-256 digest with the keys of two test certificates and has the openssl tool verify
 * each signature against a file with the same text, which works only if both sides hash identical
 * bytes.
 */
#include "test_pki.h"

#include "support/command.h"

// The host's key signs the bare digest; what it answers must verify as a signature over the data itself.
TEST_F(CTestPki, TestKeySignsDigestsAsOpensslVerifies)
{
    const CTempDir dir;
    const std::string data = dir.Write("data", "signed bytes");
    for (const std::string_view name : {"leaf", "revoked-leaf"}) {
        auto key = PdfMake<CTestKey>(Folder(), name);
        CPdfHash hash(CPdfSignatureCapabilities::SHA256), signature;
        ASSERT_EQ(hash.ComputeHash(AsBytes("signed bytes")), TPdfError::None);
        ASSERT_EQ(key->SignHash(hash, signature, nullptr), TPdfError::None) << name;
        EXPECT_EQ(signature.EncryptAlgorithm(), key->KeyAlgorithm());
        const std::string certificate = PathOf(std::string(name) + ".pem");
        // The -verify option of openssl dgst takes a public key and not a certificate, so the key
        // is extracted first.
        const std::string publicKey =
            dir.Write("public", CommandOutput({"openssl", "x509", "-in", certificate, "-pubkey", "-noout"}));
        EXPECT_EQ(CommandOutput({"openssl", "dgst", "-sha256", "-verify", publicKey, "-signature",
                                 dir.Write("signature", AsText(signature.Hash())), data}),
                  "Verified OK\n")
            << name;
    }
}
