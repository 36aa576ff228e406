#pragma once

// What the signature tests share: the test PKI that make_pki.py writes, a host store held in memory, and authorities
// that stamp times in this process.

#include "signatures/certificate.h"
#include "signatures/private_key.h"
#include "signatures/signature.h"
#include "signatures/time_stamp_server.h"

#include "support/memory_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <optional>

std::string Hex(TPdfBytes bytes);

CPdfAutoReleasePtr<CPdfCertificateImpl> Load(const std::string& path);

/// Validates every signature of the document now, as a validation that must finish, and answers them in signing
/// order.
CPdfSignature::TList ValidatedSignatures(CPdfDocument& document);

/// The signature bytes of the first signer of a PKCS#7 value: what its signature time stamp covers.
std::string SignatureBytes(const std::string& der);

/// A time-stamp authority over OpenSSL's response builder, with the certificate and key of the PKI's `name` (and the
/// issuers of `chain` above the PKI's own authority, which it carries), stating `time` (now when unset) and a quarter
/// of a second, with an accuracy of 1.5 seconds.
class CTestAuthority final : public CPdfTimeStampServer {
public:
    explicit CTestAuthority(const std::string& folder, std::string_view name = "tsa",
                            std::vector<std::string_view> chain = {"intermediate"});

    std::optional<std::time_t> time;
    /// Whether the token carries the intermediate above the authority.
    bool carriesIssuer = true;

    TPdfError RequestTimeStamp(std::u16string_view uri, TPdfBytes request, CPdfByteVector& result,
                               const IPdfCancellationSignal* signal) override;

private:
    std::string m_certificate, m_key;
    std::vector<std::string> m_chain;
};

/// The key and certificate of the PKI's `name`, over an OpenSSL key, with the issuers that the signature should carry.
class CTestKey final : public CPdfRefObjectBase, public CPdfCertificateKey {
public:
    CTestKey(const std::string& folder, std::string_view name, std::vector<std::string_view> issuers = {});
    ~CTestKey() override;

    TPdfError SignHash(const CPdfHash& hash, CPdfHash& signedHash, const IPdfCancellationSignal* signal) override;

private:
    EVP_PKEY* m_key = nullptr;
};

/// Answers every request with the same bytes.
class CFixedReply final : public CPdfTimeStampServer {
public:
    explicit CFixedReply(std::string reply) : m_reply(std::move(reply)) {}

    TPdfError RequestTimeStamp(std::u16string_view, TPdfBytes, CPdfByteVector& result,
                               const IPdfCancellationSignal*) override
    {
        return result.Append(AsBytes(m_reply));
    }

private:
    std::string m_reply;
};

/// Certificates made as anyone can make them, with the openssl command line: any subject and issuer name, over any
/// key, signed by any key. Each `name` leaves name.pem (the certificate, then its key), name.der and name.key (PKCS#8
/// DER), which the keys and authorities above take.
class CForge {
public:
    /// `issuer` is the path of a PEM file with certificate and key, empty for a certificate that signs itself;
    /// `extensions` are the lines of an openssl extension section; `digest` is that of the issuer's signature; `key`
    /// the options of openssl genpkey that make the certificate's key.
    void Make(const std::string& name, const std::string& subject, const std::string& issuer,
              const std::string& extensions, const std::string& digest = "sha256",
              const std::vector<std::string>& key = {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});

    const std::string& Folder() const { return m_dir.Path(); }
    std::string operator/(std::string_view file) const { return m_dir / file; }

private:
    CTempDir m_dir;
};

/// Makes the PKI once for the suite; forgets the host store and the authority after each test.
class CTestPki : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void TearDown() override;

    static std::string PathOf(std::string_view name) { return *s_folder / name; }
    static const std::string& Folder() { return s_folder->Path(); }

    /// A store that trusts the root, with the CRLs at the addresses that the certificates name.
    static void TrustRoot(CMemoryStore& store);

    /// The host store of TrustRoot, open while the test runs.
    class CTrustedRoot {
    public:
        CTrustedRoot()
        {
            TrustRoot(m_store);
            CPdfCertificate::Open(&m_store);
        }

    private:
        CMemoryStore m_store;
    };

    static CTempDir* s_folder;
};
