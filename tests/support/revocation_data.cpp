/*
 * Builds CRLs and OCSP responses in memory with libcrypto and returns them as DER strings. Both
 * builders read their identities from PEM files, fill in a structure, sign it once it is complete
 * and then encode it. A failed step is recorded as a gtest expectation instead of being thrown, so
 * the code runs on after it.
 */
#include "support/revocation_data.h"

#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The deleter is a plain function pointer, so it has to be passed along with each pointer; it is
// not called for null.
template <typename T>
using TOwned = std::unique_ptr<T, void (*)(T*)>;

struct TIdentity {
    TOwned<X509> certificate{nullptr, X509_free};
    TOwned<EVP_PKEY> key{nullptr, EVP_PKEY_free};
};

// Both reads go through one BIO, and the second continues where the first stopped, so the
// certificate has to come before the key. A missing key is not reported here, which lets a
// subject's file hold a certificate alone.
TIdentity Read(const std::string& path)
{
    TIdentity identity;
    TOwned<BIO> bio(BIO_new_file(path.c_str(), "r"), [](BIO* b) { BIO_free(b); });
    EXPECT_TRUE(bio) << path;
    identity.certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    identity.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(identity.certificate) << path;
    return identity;
}

// Without a time to adjust, libcrypto allocates a new one, and a null base means the present.
// Negative seconds lie in the past: -86400 is a day ago.
TOwned<ASN1_TIME> FromNow(long seconds)
{
    return {X509_time_adj_ex(nullptr, 0, seconds, nullptr), ASN1_TIME_free};
}

template <typename T, typename Encode>
std::string Der(T* value, Encode&& encode)
{
    // Given a null pointer, the encoder allocates the buffer itself, and the caller has to release
    // it with OPENSSL_free.
    unsigned char* bytes = nullptr;
    const int length = encode(value, &bytes);
    EXPECT_GT(length, 0);
    // An encoder reports failure with a negative length, which would turn into a huge size_t if it
    // were not raised to 0.
    std::string der(reinterpret_cast<const char*>(bytes), size_t(std::max(length, 0)));
    OPENSSL_free(bytes);
    return der;
}

}  // namespace

std::string CrlOf(const std::string& issuerPath, const std::vector<TRevokedCertificate>& revoked, long thisUpdate,
                  long nextUpdate, bool unknownCriticalExtension)
{
    const TIdentity issuer = Read(issuerPath);
    TOwned<X509_CRL> crl(X509_CRL_new(), X509_CRL_free);
    EXPECT_EQ(X509_CRL_set_version(crl.get(), X509_CRL_VERSION_2), 1);
    EXPECT_EQ(X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer.certificate.get())), 1);
    // The set1 functions copy the time, so the temporary may go at the end of the statement.
    EXPECT_EQ(X509_CRL_set1_lastUpdate(crl.get(), FromNow(thisUpdate).get()), 1);
    EXPECT_EQ(X509_CRL_set1_nextUpdate(crl.get(), FromNow(nextUpdate).get()), 1);
    for (const auto& [path, revokedAt] : revoked) {
        const TIdentity subject = Read(path);
        // A raw pointer, because X509_CRL_add0_revoked hands the entry over to the CRL, which
        // frees it.
        X509_REVOKED* entry = X509_REVOKED_new();
        EXPECT_EQ(X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(subject.certificate.get())), 1);
        EXPECT_EQ(X509_REVOKED_set_revocationDate(entry, FromNow(revokedAt).get()), 1);
        EXPECT_EQ(X509_CRL_add0_revoked(crl.get(), entry), 1);
    }
    if (unknownCriticalExtension) {
        TOwned<ASN1_OBJECT> type(OBJ_txt2obj("1.3.6.1.4.1.55555.9", 1), ASN1_OBJECT_free);
        TOwned<ASN1_OCTET_STRING> value(ASN1_OCTET_STRING_new(), ASN1_OCTET_STRING_free);
        // The length is given explicitly because the value contains a zero byte.
        EXPECT_EQ(ASN1_OCTET_STRING_set(value.get(), reinterpret_cast<const unsigned char*>("\x05\x00"), 2), 1);
        // The 1 marks the extension as critical.
        TOwned<X509_EXTENSION> extension(X509_EXTENSION_create_by_OBJ(nullptr, type.get(), 1, value.get()),
                                         X509_EXTENSION_free);
        EXPECT_EQ(X509_CRL_add_ext(crl.get(), extension.get(), -1), 1);
    }
    // Sorting and signing come last, in this order: the signature covers the encoded list, so a
    // later change would invalidate it.
    EXPECT_EQ(X509_CRL_sort(crl.get()), 1);
    EXPECT_GT(X509_CRL_sign(crl.get(), issuer.key.get(), EVP_sha256()), 0);
    return Der(crl.get(), i2d_X509_CRL);
}

std::string OcspResponseOf(const TOcspStatement& statement)
{
    const TIdentity subject = Read(statement.subject), issuer = Read(statement.issuer),
                    responder = Read(statement.responder);
    OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), subject.certificate.get(), issuer.certificate.get());
    TOwned<OCSP_BASICRESP> basic(OCSP_BASICRESP_new(), OCSP_BASICRESP_free);
    const auto revokedAt = FromNow(statement.revokedAt), thisUpdate = FromNow(statement.thisUpdate),
               nextUpdate = FromNow(statement.nextUpdate);
    // The reason and the revocation time accompany a revoked status only; a good one gets 0 and
    // null.
    EXPECT_TRUE(OCSP_basic_add1_status(
        basic.get(), id, statement.isRevoked ? V_OCSP_CERTSTATUS_REVOKED : V_OCSP_CERTSTATUS_GOOD,
        statement.isRevoked ? OCSP_REVOKED_STATUS_KEYCOMPROMISE : 0, statement.isRevoked ? revokedAt.get() : nullptr,
        thisUpdate.get(), nextUpdate.get()));
    // The status was added with a copy of the identifier, so this one is still owned here.
    OCSP_CERTID_free(id);
    EXPECT_EQ(OCSP_basic_sign(basic.get(), responder.certificate.get(), responder.key.get(), EVP_sha256(), nullptr, 0),
              1);
    TOwned<OCSP_RESPONSE> response(OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()),
                                   OCSP_RESPONSE_free);
    return Der(response.get(), i2d_OCSP_RESPONSE);
}
