#include "core/failure_note.h"
#include "forms/form.h"
#include "forms/signature_field.h"
#include "signatures/security_store.h"
#include "signatures/signature_cache.h"
#include "signatures/signing_info.h"
#include "support/check.h"
#include "support/command.h"
#include "support/controlled_environment.h"
#include "support/pdf_builder.h"
#include "support/revocation_data.h"
#include "support/signed_file.h"
#include "support/test_document.h"
#include "test_pki.h"

#include <gmock/gmock.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using TCaps = CPdfSignatureCapabilities;
using TStatus = CPdfSignature::TStatus;
using TSignStatus = CPdfSignatureValue::TSignStatus;

/// A page with an empty signature field "Sig1", whose seed value is `seed` when given, a text field and a second
/// empty signature field "Sig2".
std::string FormFile(std::string_view seed = "")
{
    CPdfBuilder builder;
    const int page = builder.Reserve();
    const std::string sv = seed.empty() ? "" : " /SV " + std::string(seed);
    const int signature = builder.Add("<</FT /Sig /T (Sig1) /Type /Annot /Subtype /Widget /Rect [10 10 60 30] /P " +
                                      Ref(page) + sv + ">>");
    const int text = builder.Add("<</FT /Tx /T (Name) /V (Ann) /Type /Annot /Subtype /Widget /Rect [10 40 60 60] /P " +
                                 Ref(page) + ">>");
    const int second =
        builder.Add("<</FT /Sig /T (Sig2) /Type /Annot /Subtype /Widget /Rect [10 70 60 90] /P " + Ref(page) + ">>");
    const std::string fields = Ref(signature) + " " + Ref(text) + " " + Ref(second);
    builder.Set(page, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + fields + "]>>");
    builder.Set(CPdfBuilder::kPageTree, "<</Type /Pages /Count 1 /Kids [" + Ref(page) + "]>>");
    builder.AddCatalogEntries("/AcroForm <</Fields [" + fields + "]>>");
    return builder.Build();
}

/// The last signature dictionary of a file, as another program reads it: the DER of its Contents, without the
/// padding, and the bytes that its ByteRange signs.
struct TSignedParts {
    std::string contents;
    std::string signedBytes;
};

TSignedParts LastSignature(const std::string& bytes)
{
    const size_t at = bytes.rfind("/ByteRange [");
    std::istringstream stored(bytes.substr(at + 12, bytes.find(']', at) - at - 12));
    size_t range[4] = {};
    stored >> range[0] >> range[1] >> range[2] >> range[3];
    TSignedParts parts;
    parts.signedBytes = bytes.substr(range[0], range[1]) + bytes.substr(range[2], range[3]);
    for (size_t i = range[1] + 1; i + 1 < range[2] - 1; i += 2)
        parts.contents += char(std::stoi(bytes.substr(i, 2), nullptr, 16));
    // A DER SEQUENCE with a long-form length tells where the value ends and the zeros begin.
    const auto* der = reinterpret_cast<const unsigned char*>(parts.contents.data());
    size_t length = 0, header = 2 + (der[1] & 0x7F);
    for (size_t i = 2; i < header; ++i)
        length = length << 8 | der[i];
    parts.contents.resize(header + length);
    return parts;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Signing : public CTestPki {
protected:
    void SetUp() override
    {
        TrustRoot(store);
        CPdfCertificate::Open(&store);
    }

    /// Runs `sign` on the field `name` of the file in `source`, to save into the path it is given, and answers the
    /// bytes saved there; `expected` is what `sign` must answer.
    std::string SignField(const std::string& source, std::u16string_view name,
                          const std::function<TPdfError(CPdfSignatureFormField&, std::u16string_view)>& sign,
                          TPdfError expected = TPdfError::None)
    {
        const std::string input = dir.Write("input.pdf", source);
        CPdfDocumentPtr document = environment->Open(input);
        CPdfAutoReleasePtr<CPdfFormField> field;
        EXPECT_OK(document->Part<CPdfForm>()->GetField(name, field));
        const std::string output = dir.Path() + "/signed.pdf";
        std::filesystem::remove(output);
        EXPECT_EQ(sign(static_cast<CPdfSignatureFormField&>(*field), Utf16(output)), expected);
        return ReadAll(output);
    }

    /// Signs "Sig1" of the file in `source` with the key, and answers the signed bytes.
    std::string Sign(const std::string& source, CPdfPrivateKey& key, CPdfSigningInfo& info, bool certify = false,
                     TPdfError expected = TPdfError::None)
    {
        return SignField(
            source, u"Sig1",
            [&](CPdfSignatureFormField& field, std::u16string_view path) {
                return certify ? field.Certify(key, info, path, nullptr, nullptr, nullptr)
                               : field.Approve(key, info, path, nullptr, nullptr, nullptr);
            },
            expected);
    }

    /// Adds a document time stamp in "Sig2" from the authority that the module has.
    std::string Stamp(const std::string& source)
    {
        return SignField(source, u"Sig2", [](CPdfSignatureFormField& field, std::u16string_view path) {
            return field.TimeStamp(u"http://127.0.0.1/", path, nullptr, nullptr, nullptr);
        });
    }

    /// Validates every signature of the file and answers the first.
    CPdfAutoReleasePtr<CPdfSignature>
    Validate(const std::string& bytes, CPdfSignature::TValidationTime mode = CPdfSignature::TValidationTime::Current,
             TPdfError* result = nullptr)
    {
        CPdfDocumentPtr document = environment->Open(dir.Write("check.pdf", bytes));
        // A failed modification check ends the validation with its error, which `result` then receives.
        const TPdfError error = document->ValidateSignaturesAsync(mode, false, nullptr, nullptr, nullptr);
        if (result)
            *result = error;
        else
            EXPECT_OK(error);
        CPdfSignature::TList signatures;
        EXPECT_OK(document->Part<CPdfSignatureCache>()->GetSignatures(signatures));
        return signatures.IsEmpty() ? nullptr : signatures[0];
    }

    /// Validates every signature of the file, with revocation checked, by a validator that trusts the root and reaches
    /// no revocation list, and answers them in signing order.
    CPdfSignature::TList ValidateOffline(const std::string& bytes)
    {
        if (offline.trusted.IsEmpty())
            TrustRoot(offline);
        offline.crls.clear();
        CPdfCertificate::Open(&offline);
        CPdfDocumentPtr document = environment->Open(dir.Write("check.pdf", bytes));
        EXPECT_OK(document->ValidateSignaturesAsync(CPdfSignature::TValidationTime::SecureSigning, true, nullptr,
                                                    nullptr, nullptr));
        CPdfSignature::TList signatures;
        EXPECT_OK(document->Part<CPdfSignatureCache>()->GetSignatures(signatures));
        return signatures;
    }

    CMemoryStore store;
    CMemoryStore offline;
    CTempDir dir;
    CPdfAutoReleasePtr<CControlledEnvironment> environment = PdfMake<CControlledEnvironment>();
};

TEST_F(Signing, SignsSoThatOthersVerifyAndWeValidate)
{
    const std::string table = FormFile();
    const std::string plain = dir.Write("plain.pdf", table);
    const struct {
        const char* label;
        std::string bytes;
    } files[] = {
        {"cross-reference table", table},
        {"cross-reference stream", CommandOutput({"qpdf", plain, "-", "--object-streams=generate"})},
        {"AES", CommandOutput({"qpdf", plain, "-", "--encrypt", "", "owner", "128", "--use-aes=y", "--"})},
    };
    const struct {
        const char* key;  // leaf: RSA 2048; revoked-leaf: P-256
        TCaps::TDigestAlgorithm digest;
    } keys[] = {{"leaf", TCaps::SHA256}, {"leaf", TCaps::SHA512}, {"revoked-leaf", TCaps::SHA256}};
    for (const auto& file : files) {
        for (const auto& test : keys) {
            SCOPED_TRACE(file.label + std::string(", ") + test.key + " " + std::to_string(int(test.digest)));
            CTestKey key(Folder(), test.key, {"intermediate"});
            CPdfAutoReleasePtr<CPdfSigningInfo> info;
            ASSERT_OK(CPdfSigningInfo::Create(info));
            info->digest = test.digest;
            ASSERT_OK(info->reason.Set(u"Checked"));
            const std::string bytes = Sign(file.bytes, key, *info);
            ASSERT_GT(bytes.size(), file.bytes.size());
            EXPECT_EQ(bytes.substr(0, file.bytes.size()), file.bytes);

            const std::string path = dir.Write("out.pdf", bytes);
            EXPECT_EQ(QpdfComplaints(path), "");
            const TCommandResult pdfsig = RunCommand({"pdfsig", path});
            EXPECT_NE(pdfsig.output.find("Signature is Valid"), std::string::npos) << pdfsig.output;
            EXPECT_NE(pdfsig.output.find("Total document signed"), std::string::npos) << pdfsig.output;
            const TSignedParts parts = LastSignature(bytes);
            const TCommandResult cms =
                RunCommand({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                            dir.Write("value", parts.contents), "-content", dir.Write("content", parts.signedBytes),
                            "-CAfile", PathOf("root.pem"), "-out", "/dev/null"});
            EXPECT_EQ(cms.exitCode, 0) << cms.errors;

            CPdfAutoReleasePtr<CPdfSignature> signature = Validate(bytes);
            ASSERT_TRUE(signature);
            EXPECT_EQ(signature->SignatureValue()->Status(), TSignStatus::OK);
            EXPECT_EQ(signature->Status(), TStatus::Valid);
            EXPECT_EQ(signature->SigningReason(), u"Checked");
            EXPECT_EQ(signature->SignatureValue()->ContentDigestAlgorithm(), test.digest);
        }
    }
}

// The time that a signature states is the signer's own clock: a time to come is refused, the requested time after
// the validation time telling why, and a key that lapsed long ago validates at the stated time only in the mode that
// asks for it. A value over MD5 is invalid, whoever made it.
TEST_F(Signing, NeitherTheSignersClockNorAWeakDigestMakesAValidSignature)
{
    using TCertStatus = CPdfCertificate::TCertStatus;
    using TMode = CPdfSignature::TValidationTime;
    ASSERT_OK(store.trusted.Add(Load(PathOf("old-root.der"))));
    const std::time_t inThreeYears = std::time(nullptr) + 3 * 365 * 86400;  // when the future key is valid
    char future[32];
    std::strftime(future, sizeof future, "D:%Y%m%d%H%M%SZ", std::gmtime(&inThreeYears));
    const struct {
        const char *key, *issuer, *signingTime, *digest;
        TMode mode;
        TStatus status;
        TCertStatus certificate;
    } cases[] = {
        {"future-leaf", "intermediate", future, "sha256", TMode::Signing, TStatus::NotTrusted,
         TCertStatus::TimeInvalid},
        {"lapsed-leaf", "old-root", "D:20010101120000Z", "sha256", TMode::Signing, TStatus::Valid, TCertStatus::OK},
        {"lapsed-leaf", "old-root", "D:20010101120000Z", "sha256", TMode::SecureSigning, TStatus::NotTrusted,
         TCertStatus::TimeInvalid},
        {"leaf", "intermediate", "D:20250101120000Z", "md5", TMode::Current, TStatus::Invalid, TCertStatus::OK},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.key + std::string(" at ") + row.signingTime + " over " + row.digest);
        const std::string bytes =
            SignedByOpenssl(PathOf(std::string(row.key) + ".pem"), PathOf(std::string(row.issuer) + ".pem"),
                            "/M (" + std::string(row.signingTime) + ")", row.digest);
        CPdfAutoReleasePtr<CPdfSignature> signature = Validate(bytes, row.mode);
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->Status(), row.status);
        const CPdfCertificate& certificate = *signature->SignatureValue()->SigningCertificate();
        EXPECT_EQ(certificate.ChainStatus(), row.certificate);
        if (row.signingTime == future) {
            EXPECT_EQ(certificate.RequestedValidationTime(), signature->SigningTime());
            EXPECT_LT(certificate.ValidationTime().Compare(certificate.RequestedValidationTime()), 0);
        }
    }
}

// The seed value of a field decides the digest where the signing information names none, and refuses one that it
// forbids. An older file is signed as the version 1.7 file that the signing update makes of it: never with SHA-1, which
// neither a seed nor the signing information makes a new signature use.
TEST_F(Signing, SignsWithTheDigestThatTheSeedAndTheVersionAllow)
{
    const struct {
        const char* header;
        const char* seed;
        TCaps::TDigestAlgorithm asked;
        TPdfError error;
        const char* digest;  // as openssl names it
    } cases[] = {
        {"%PDF-1.7", "<< /Reasons [(Checked)] >>", TCaps::UnknownDigest, TPdfError::None, "sha512"},
        {"%PDF-1.6", "<< /Reasons [(Checked)] >>", TCaps::UnknownDigest, TPdfError::None, "sha512"},
        {"%PDF-1.4", "<< /Reasons [(Checked)] >>", TCaps::UnknownDigest, TPdfError::None, "sha512"},
        {"%PDF-1.7", "<< /DigestMethod [/SHA256] >>", TCaps::UnknownDigest, TPdfError::None, "sha256"},
        {"%PDF-1.7", "<< /DigestMethod [/SHA256] /Ff 64 >>", TCaps::SHA512, TPdfError::InvalidArgument, nullptr},
        {"%PDF-1.7", "<< /DigestMethod [/SHA1] >>", TCaps::UnknownDigest, TPdfError::InvalidArgument, nullptr},
        {"%PDF-1.7", "<< /Reasons [(Checked)] >>", TCaps::SHA1, TPdfError::InvalidArgument, nullptr},
    };
    CTestKey key(Folder(), "leaf", {"intermediate"});
    for (const auto& row : cases) {
        SCOPED_TRACE(row.header + std::string(" ") + row.seed);
        CPdfAutoReleasePtr<CPdfSigningInfo> info;
        ASSERT_OK(CPdfSigningInfo::Create(info));
        info->digest = row.asked;
        const std::string bytes =
            Sign(Replaced(FormFile(row.seed), "%PDF-1.7", row.header), key, *info, false, row.error);
        if (!row.digest) {
            EXPECT_EQ(bytes, "") << "nothing is saved";
            continue;
        }
        const std::string printed = CommandOutput({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in",
                                                   dir.Write("value", LastSignature(bytes).contents)});
        // The signer's digest algorithm, which the signed attributes' digest names too.
        const size_t signer = printed.find("algorithm: ", printed.find("digestAlgorithm:"));
        EXPECT_EQ(printed.substr(signer + 11, printed.find(' ', signer + 11) - signer - 11), row.digest) << printed;
        EXPECT_EQ(Validate(bytes)->Status(), TStatus::Valid);
        const bool raised = std::string_view(row.header) != "%PDF-1.7";
        EXPECT_EQ(bytes.find("/Version /1.7") != std::string::npos, raised);
    }
}

// A document time stamp is made over the digest that a signature would use, which others verify; a seed that allows
// only SHA-1 is refused with the reason, and nothing is saved.
TEST_F(Signing, TimeStampsOverTheDigestThatSignaturesUse)
{
    CTestAuthority authority(Folder());
    CPdfTimeStamp::SetTimeStampServerInterface(&authority);
    const struct {
        const char* seed;
        const char* digest;  // as openssl names it, or null where the stamp is refused
    } cases[] = {
        {"", "sha512"},
        {"<< /DigestMethod [/SHA256] >>", "sha256"},
        {"<< /DigestMethod [/SHA1] >>", nullptr},
        {"<< /DigestMethod [/SHA1] /Ff 8 >>", nullptr},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.seed);
        PdfClearFailureNote();
        const std::string bytes = SignField(
            FormFile(row.seed), u"Sig1",
            [](CPdfSignatureFormField& field, std::u16string_view path) {
                return field.TimeStamp(u"http://127.0.0.1/", path, nullptr, nullptr, nullptr);
            },
            row.digest ? TPdfError::None : TPdfError::InvalidArgument);
        if (!row.digest) {
            EXPECT_EQ(bytes, "") << "nothing is saved";
            EXPECT_THAT(PdfTakeFailureNote(TPdfError::InvalidArgument), testing::HasSubstr("only SHA-1"));
            continue;
        }
        const TSignedParts parts = LastSignature(bytes);
        const std::string token = dir.Write("token", parts.contents);
        EXPECT_THAT(CommandOutput({"openssl", "ts", "-reply", "-token_in", "-in", token, "-text"}),
                    testing::HasSubstr("Hash Algorithm: " + std::string(row.digest) + "\n"));
        EXPECT_EQ(CommandOutput({"openssl", "ts", "-verify", "-token_in", "-in", token, "-data",
                                 dir.Write("data", parts.signedBytes), "-CAfile", PathOf("root.pem"), "-untrusted",
                                 PathOf("intermediate.pem")}),
                  "Verification: OK\n");
        // pdfsig lists a document time stamp and its ranges, but verifies no token.
        const TCommandResult pdfsig = RunCommand({"pdfsig", dir.Write("stamped.pdf", bytes)});
        EXPECT_THAT(pdfsig.output, testing::HasSubstr("Total document signed")) << pdfsig.output;
        const CPdfAutoReleasePtr<CPdfSignature> stamp = Validate(bytes);
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->Status(), TStatus::Valid);
    }
}

// Revocation data that a signer embedded and that does not decode is that signature's fault alone: the validation
// goes on, and judges the signature before it, whose own value verifies. The later value no longer verifies, since
// its signed attributes changed, so for the earlier signature it signs nothing and fills its field unsigned.
TEST_F(Signing, JudgesTheOtherSignaturesPastUnreadableRevocationData)
{
    CTestAuthority authority(Folder());
    CPdfTimeStamp::SetTimeStampServerInterface(&authority);
    CTestKey key(Folder(), "leaf", {"intermediate"});
    CPdfAutoReleasePtr<CPdfSigningInfo> first, second;
    ASSERT_OK(CPdfSigningInfo::Create(first));
    ASSERT_OK(CPdfSigningInfo::Create(second));
    second->createTimeStamp = true;
    second->addRevocationInfo = true;
    ASSERT_OK(second->timeStampServerUrl.Set(u"http://127.0.0.1/"));
    std::string both =
        SignField(Sign(FormFile(), key, *first), u"Sig2", [&](CPdfSignatureFormField& field, std::u16string_view path) {
            return field.Approve(key, *second, path, nullptr, nullptr, nullptr);
        });
    // In the hexadecimal Contents: past the attribute's type, the set of its values and the archive's SEQUENCE, the
    // archive's lists of CRLs [0] get a tag that no field of it has.
    size_t at = both.rfind("06092A864886F72F010108");
    ASSERT_NE(at, std::string::npos);
    at += 22;
    for (int header = 0; header < 2; ++header) {
        const int length = std::stoi(both.substr(at + 2, 2), nullptr, 16);
        at += 4 + (length & 0x80 ? 2 * (length & 0x7F) : 0);
    }
    ASSERT_EQ(both.substr(at, 2), "A0");
    both.replace(at, 2, "A5");

    CPdfDocumentPtr document = environment->Open(dir.Write("check.pdf", both));
    EXPECT_OK(document->ValidateSignaturesAsync(CPdfSignature::TValidationTime::SecureSigning, false, nullptr, nullptr,
                                                nullptr));
    CPdfSignature::TList signatures;
    ASSERT_OK(document->Part<CPdfSignatureCache>()->GetSignatures(signatures));
    ASSERT_EQ(signatures.Size(), 2u);
    EXPECT_EQ(signatures[0]->SignatureValue()->Status(), TSignStatus::OK);
    EXPECT_EQ(signatures[0]->ModificationStatus(), CPdfSignature::TModStatus::Failure);
    EXPECT_EQ(signatures[1]->Status(), TStatus::Invalid);
    EXPECT_EQ(signatures[1]->SignatureValue()->Status(), TSignStatus::SignatureError);
    EXPECT_EQ(signatures[1]->SignatureValue()->SigningCertificate()->ChainStatus(),
              CPdfCertificate::TCertStatus::CrlError);
}

/// The file with an update that drops the security store that WithSecurityStore added.
std::string WithoutSecurityStore(const std::string& bytes)
{
    std::string catalog = LastCatalog(bytes);
    const size_t store = catalog.find("/DSS 900 0 R");
    EXPECT_NE(store, std::string::npos);
    return Appended(bytes, CPdfBuilder::kCatalog, catalog.erase(store, 12));
}

// A revoked signer is trusted by no way round its revocation, with no list reachable: not by its own time stamp, which
// validates its chain first, nor by junk beside the lists that revoke it, nor by an unreadable certificate in the
// store, nor by the want of a time stamp beside the list that it embedded. The same shapes keep a sound signer valid.
TEST_F(Signing, TrustsNoSignerWhomTheRevocationDataThatTheDocumentCarriesRevokes)
{
    using TCertStatus = CPdfCertificate::TCertStatus;
    CTestAuthority authority(Folder());
    CPdfTimeStamp::SetTimeStampServerInterface(&authority);
    const std::vector<std::string> revoking = {ReadFile(PathOf("intermediate.crl")), ReadFile(PathOf("root.crl"))};
    const std::string junk = "seventeen bytes!!";
    // Each signs, then adds a store of these certificates and lists when it has any, then a document time stamp, then
    // an update that drops the store.
    const struct {
        const char* name;
        bool ownStamp, embedsLists;
        std::vector<std::string> certificates, crls;
        bool documentStamp;
        bool dropsStore = false;
    } cases[] = {
        {"its own time stamp, then a store that revokes it", true, false, {}, revoking, true},
        {"no time stamp of its own, then a store that revokes it", false, false, {}, revoking, true},
        {"its own time stamp, then a store that revokes it, which a last update drops",
         true,
         false,
         {},
         revoking,
         true,
         true},
        {"its embedded lists, then junk in the store", false, true, {}, {junk}, true},
        {"its embedded lists", false, true, {}, {}, true},
        {"a certificate that does not parse beside the lists that revoke it", false, false, {junk}, revoking, true},
        {"its embedded lists, and no time stamp", false, true, {}, {}, false},
    };
    for (const auto& row : cases) {
        for (const std::string signer : {"revoked-leaf", "leaf"}) {
            SCOPED_TRACE(signer + ": " + row.name);
            CPdfCertificate::Open(&store);
            CTestKey key(Folder(), signer, {"intermediate"});
            CPdfAutoReleasePtr<CPdfSigningInfo> info;
            ASSERT_OK(CPdfSigningInfo::Create(info));
            info->createTimeStamp = row.ownStamp;
            info->addRevocationInfo = row.embedsLists;
            ASSERT_OK(info->timeStampServerUrl.Set(u"http://127.0.0.1/"));
            std::string bytes = Sign(FormFile(), key, *info);
            if (!row.certificates.empty() || !row.crls.empty())
                bytes = WithSecurityStore(bytes, row.certificates, row.crls);
            if (row.documentStamp)
                bytes = Stamp(bytes);
            if (row.dropsStore)
                bytes = WithoutSecurityStore(bytes);
            const CPdfSignature::TList signatures = ValidateOffline(bytes);
            ASSERT_FALSE(signatures.IsEmpty());
            const CPdfCertificate& certificate = *signatures[0]->SignatureValue()->SigningCertificate();
            const bool revoked = signer == "revoked-leaf";
            EXPECT_EQ(signatures[0]->Status(), revoked ? TStatus::NotTrusted : TStatus::Valid);
            EXPECT_EQ(certificate.ChainStatus(), revoked ? TCertStatus::Revoked : TCertStatus::OK);
        }
    }
}

// The OCSP responses and revocation lists that the file carries are read at every validation, whether or not the caller
// lets revocation data be fetched: as their issuer vouches for them, by signing them or by authorising a responder
// for OCSP signing, and at the time at which the signer is judged, which a verified time stamp gives. A revocation
// after that time leaves the signature valid; data that nobody vouches for, that had ended, that is about another
// certificate, or that holds what cannot be read says nothing.
constexpr long kDay = 86400;

TEST_F(Signing, JudgesTheSignerByTheRevocationDataThatTheFileCarries)
{
    using TCertStatus = CPdfCertificate::TCertStatus;
    CForge forge;
    const std::string signer = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature";
    forge.Make("responder", "/O=Test PKI/CN=responder", PathOf("intermediate.pem"),
               signer + "\nextendedKeyUsage=OCSPSigning");
    forge.Make("clerk", "/O=Test PKI/CN=clerk", PathOf("intermediate.pem"), signer);
    forge.Make("rogue", "/O=Test PKI/CN=Intermediate", "", signer + "\nextendedKeyUsage=OCSPSigning");
    const std::string leaf = PathOf("leaf.pem"), intermediate = PathOf("intermediate.pem");
    const std::string rootList = ReadFile(PathOf("root.crl"));
    const auto ocsp = [&](const std::string& responder, bool isRevoked = true, long revokedAt = -kDay,
                          long nextUpdate = 7 * kDay, const std::string& subject = "") {
        return OcspResponseOf({subject.empty() ? leaf : subject, intermediate, responder, isRevoked, revokedAt,
                               std::min(-3600L, nextUpdate - kDay), nextUpdate});
    };
    const struct {
        std::string_view label;
        bool isStamped;  ///< with a time stamp of its own from 30 days ago
        std::vector<std::string> crls, ocsps;
        bool isRevoked;
    } cases[] = {
        {"OCSP from the issuer", false, {}, {ocsp(intermediate)}, true},
        {"OCSP from a responder that the issuer authorised", false, {}, {ocsp(forge / "responder.pem")}, true},
        {"OCSP that says good", false, {}, {ocsp(intermediate, false)}, false},
        {"OCSP about another certificate",
         false,
         {},
         {ocsp(intermediate, true, -kDay, 7 * kDay, PathOf("soon-leaf.pem"))},
         false},
        {"OCSP that had expired", false, {}, {ocsp(intermediate, true, -20 * kDay, -3 * kDay)}, false},
        {"OCSP from a responder not authorised for OCSP", false, {}, {ocsp(forge / "clerk.pem")}, false},
        {"OCSP from a responder of its own making", false, {}, {ocsp(forge / "rogue.pem")}, false},
        {"OCSP beside junk", false, {}, {"junk", ocsp(intermediate)}, true},
        {"a CRL", false, {CrlOf(intermediate, {{leaf}})}, {}, true},
        {"a CRL with a critical extension that nobody reads",
         false,
         {CrlOf(intermediate, {{leaf}}, -kDay, 30 * kDay, true)},
         {},
         false},
        {"a CRL of a revocation before the time stamp",
         true,
         {CrlOf(intermediate, {{leaf, -40 * kDay}}, -60 * kDay), rootList},
         {},
         true},
        {"a CRL of a revocation after the time stamp",
         true,
         {CrlOf(intermediate, {{leaf, -10 * kDay}}, -60 * kDay), rootList},
         {},
         false},
        {"OCSP of a revocation before the time stamp", true, {}, {ocsp(intermediate, true, -40 * kDay)}, true},
        {"OCSP of a revocation after the time stamp", true, {}, {ocsp(intermediate, true, -10 * kDay)}, false},
    };
    CTestAuthority authority(Folder());
    authority.time = std::time(nullptr) - 30 * kDay;
    CPdfTimeStamp::SetTimeStampServerInterface(&authority);
    CTestKey key(Folder(), "leaf", {"intermediate"});
    for (const auto& row : cases) {
        CPdfCertificate::Open(&store);
        CPdfAutoReleasePtr<CPdfSigningInfo> info;
        ASSERT_OK(CPdfSigningInfo::Create(info));
        info->createTimeStamp = row.isStamped;
        ASSERT_OK(info->timeStampServerUrl.Set(u"http://127.0.0.1/"));
        const std::string bytes = WithSecurityStore(Sign(FormFile(), key, *info), {}, row.crls, row.ocsps);
        for (const bool checkRevocations : {false, true}) {
            SCOPED_TRACE(std::string(row.label) + (checkRevocations ? ", revocation checked" : ""));
            if (offline.trusted.IsEmpty())
                TrustRoot(offline);
            offline.crls.clear();
            CPdfCertificate::Open(checkRevocations ? &offline : &store);
            CPdfDocumentPtr document = environment->Open(dir.Write("check.pdf", bytes));
            EXPECT_OK(document->ValidateSignaturesAsync(CPdfSignature::TValidationTime::SecureSigning, checkRevocations,
                                                        nullptr, nullptr, nullptr));
            CPdfSignature::TList signatures;
            ASSERT_OK(document->Part<CPdfSignatureCache>()->GetSignatures(signatures));
            ASSERT_EQ(signatures.Size(), 1u);
            EXPECT_EQ(signatures[0]->IsVerifiedAtSigningTime(), row.isStamped);
            EXPECT_EQ(signatures[0]->Status(), row.isRevoked ? TStatus::NotTrusted : TStatus::Valid);
            EXPECT_EQ(signatures[0]->SignatureValue()->SigningCertificate()->ChainStatus(),
                      row.isRevoked ? TCertStatus::Revoked : TCertStatus::OK);
        }
    }
}

// Revocation lists and certificates of the store that do not read are passed over and counted, and the others count.
TEST_F(Signing, ChecksRevocationWithTheListsOfTheStoreThatRead)
{
    CTestAuthority authority(Folder());
    CPdfTimeStamp::SetTimeStampServerInterface(&authority);
    CTestKey key(Folder(), "leaf", {"intermediate"});
    CPdfAutoReleasePtr<CPdfSigningInfo> info;
    ASSERT_OK(CPdfSigningInfo::Create(info));
    const std::string junk = "seventeen bytes!!";
    const std::string bytes =
        Stamp(WithSecurityStore(Sign(FormFile(), key, *info), {junk},
                                {junk, ReadFile(PathOf("intermediate.crl")), ReadFile(PathOf("root.crl"))}));
    const CPdfSignature::TList signatures = ValidateOffline(bytes);
    ASSERT_EQ(signatures.Size(), 2u);
    EXPECT_EQ(signatures[0]->Status(), TStatus::Valid);
    const CPdfCertificateImpl& certificate = *signatures[0]->SignatureValue()->SigningCertificate();
    EXPECT_TRUE(certificate.IsRevocationCheckPerformed());
    EXPECT_EQ(certificate.UnreadableDataCount(), 2u);
    EXPECT_EQ(certificate.CrlCount(), 2u);
    EXPECT_EQ(signatures[1]->Status(), TStatus::Valid);
}

// A validation that fails on a later signature's store leaves that one unjudged, and trusts none of those before it,
// which would have been judged with its time and its store.
TEST_F(Signing, TrustsNoSignatureOnAValidationThatFailed)
{
    CTestAuthority authority(Folder());
    CPdfTimeStamp::SetTimeStampServerInterface(&authority);
    CTestKey key(Folder(), "leaf", {"intermediate"});
    CPdfAutoReleasePtr<CPdfSigningInfo> info;
    ASSERT_OK(CPdfSigningInfo::Create(info));
    const std::string approved = Sign(FormFile(), key, *info);
    for (const bool malformed : {false, true}) {
        SCOPED_TRACE(malformed ? "a store that does not load" : "a store that loads");
        std::string stored = WithSecurityStore(approved, {}, {});
        if (malformed)
            stored.replace(stored.rfind("/CRLs []"), 8, "/CRLs [7]");
        TPdfError result = TPdfError::None;
        const CPdfAutoReleasePtr<CPdfSignature> signature =
            Validate(Stamp(stored), CPdfSignature::TValidationTime::SecureSigning, &result);
        ASSERT_TRUE(signature);
        EXPECT_EQ(Failed(result), malformed);
        EXPECT_EQ(signature->Status(), malformed ? TStatus::NotTrusted : TStatus::Valid);
    }
}

TEST_F(Signing, ChangedSignedBytesAndWidenedRangesNeverValidate)
{
    CTestKey key(Folder(), "leaf", {"intermediate"});
    CPdfAutoReleasePtr<CPdfSigningInfo> info;
    ASSERT_OK(CPdfSigningInfo::Create(info));
    const std::string bytes = Sign(FormFile(), key, *info);
    ASSERT_EQ(Validate(bytes)->Status(), TStatus::Valid);

    std::string flipped = bytes;
    flipped[flipped.find("/Ann")] = 'X';  // signed, outside the Contents
    CPdfAutoReleasePtr<CPdfSignature> signature = Validate(flipped);
    EXPECT_EQ(signature->Status(), TStatus::Invalid);
    EXPECT_EQ(signature->SignatureValue()->Status(), TSignStatus::DigestError);

    // Content hidden in a widened gap: the ranges still leave out only the Contents, so the gap is refused.
    const size_t open = bytes.find("/Contents <") + 10;
    const size_t close = bytes.find('>', open) + 1;
    const size_t rangeStart = bytes.find("/ByteRange [");
    const size_t rangeEnd = bytes.find(']', rangeStart);
    std::string widened = bytes;
    const std::string ranges =
        "0 " + std::to_string(open) + " " + std::to_string(close + 1) + " " + std::to_string(bytes.size() - close - 1);
    widened.replace(rangeStart + 12, rangeEnd - rangeStart - 12,
                    ranges + std::string(rangeEnd - rangeStart - 12 - ranges.size(), ' '));
    EXPECT_NE(Validate(widened)->Status(), TStatus::Valid);
}

TEST_F(Signing, CertificationJudgesLaterUpdatesByTheSignedDictionary)
{
    CTestKey key(Folder(), "leaf", {"intermediate"});
    CPdfAutoReleasePtr<CPdfSigningInfo> info;
    ASSERT_OK(CPdfSigningInfo::Create(info));
    info->mdpPermissions = TPdfMDPAccess::None;
    const std::string bytes = Sign(FormFile(), key, *info, true);
    CPdfAutoReleasePtr<CPdfSignature> certified = Validate(bytes);
    ASSERT_TRUE(certified);
    ASSERT_EQ(certified->Type(), TCaps::Certification);
    EXPECT_EQ(certified->Status(), TStatus::Valid);
    EXPECT_EQ(certified->ModificationStatus(), CPdfSignature::TModStatus::OK);

    // Filling a field after a certification that permits no change.
    const std::string filled =
        Appended(bytes, 5, "<</FT /Tx /T (Name) /V (Bob) /Type /Annot /Subtype /Widget /Rect [10 40 60 60]>>");
    CPdfAutoReleasePtr<CPdfSignature> filledSignature = Validate(filled);
    ASSERT_TRUE(filledSignature);
    EXPECT_EQ(filledSignature->ModificationStatus(), CPdfSignature::TModStatus::Failure);
    EXPECT_EQ(filledSignature->Status(), TStatus::Invalid);

    // A later update that rewrites the signature dictionary to permit more is caught, whatever it permits.
    const size_t signatureStart = bytes.find("/ByteRange");
    const std::string number = bytes.substr(bytes.rfind("\n", bytes.rfind(" 0 obj", signatureStart)) + 1);
    const std::string dictionary = bytes.substr(signatureStart, bytes.find("endobj", signatureStart) - signatureStart);
    const std::string rewritten = Replaced(dictionary, "/P 1", "/P 3");
    ASSERT_NE(rewritten, dictionary);
    const std::string forged = Appended(bytes, std::stoi(number), "<<" + rewritten);
    for (const auto mode : {CPdfSignature::TValidationTime::Signing, CPdfSignature::TValidationTime::SecureSigning,
                            CPdfSignature::TValidationTime::Current}) {
        CPdfAutoReleasePtr<CPdfSignature> signature = Validate(forged, mode);
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->ModificationStatus(), CPdfSignature::TModStatus::Failure);
        EXPECT_EQ(signature->Status(), TStatus::Invalid);
    }
}

// A document that keeps its validation data for the long term gets the authority's chain after signing, and a time
// stamp over that: a time stamp whose chain its own revision cannot build verifies with the later revision's data.
TEST_F(Signing, TimeStampsVerifyWithTheValidationDataOfLaterRevisions)
{
    // The signer's machine knows the intermediate above the authority, which the authority's tokens leave out.
    ASSERT_OK(store.certificates.Add(Load(PathOf("intermediate.der"))));
    CTestAuthority bare(Folder()), full(Folder());
    bare.carriesIssuer = false;
    CPdfTimeStamp::SetTimeStampServerInterface(&bare);
    CTestKey key(Folder(), "leaf", {"intermediate"});
    CPdfAutoReleasePtr<CPdfSigningInfo> info;
    ASSERT_OK(CPdfSigningInfo::Create(info));
    info->createTimeStamp = true;
    info->addRevocationInfo = true;
    ASSERT_OK(info->timeStampServerUrl.Set(u"http://127.0.0.1/"));
    const std::string approved = Sign(FormFile(), key, *info);
    CPdfTimeStamp::SetTimeStampServerInterface(&full);
    const std::string stamped = Stamp(approved);

    // The authority's chain stands in the store under the SHA-1 of the signature time stamp's token.
    ASSERT_TRUE(info->TimeStamp());
    CPdfByteVector token;
    ASSERT_OK(info->TimeStamp()->Serialize(token));
    CPdfHash hash(TCaps::SHA1);
    ASSERT_OK(hash.ComputeHash({token.Data(), token.Size()}));
    {
        CPdfDocumentPtr document = environment->Open(dir.Write("approved.pdf", approved));
        auto dss = PdfMake<CPdfDocumentSecurityStore>(*document);
        ASSERT_OK(dss->Load());
        CPdfAutoReleasePtr<CPdfVRI> vri;
        ASSERT_OK(dss->FindVri(hash, vri));
        std::vector<std::string> chain;
        for (const auto& stream : vri->Certificates()) {
            TPdfBytes data;
            ASSERT_OK(stream->ReadData(data));
            chain.emplace_back(AsText(data));
        }
        EXPECT_EQ(chain, (std::vector{ReadFile(PathOf("tsa.der")), ReadFile(PathOf("intermediate.der")),
                                      ReadFile(PathOf("root.der"))}));
    }

    // Others accept both time stamps.
    const auto verifiedByOpenssl = [&](const std::string& stampToken, const std::string& data) {
        return CommandOutput({"openssl", "ts", "-verify", "-token_in", "-in", dir.Write("token", stampToken), "-data",
                              dir.Write("data", data), "-CAfile", PathOf("root.pem"), "-untrusted",
                              PathOf("intermediate.pem")});
    };
    const TSignedParts documentStamp = LastSignature(stamped);
    EXPECT_EQ(verifiedByOpenssl(documentStamp.contents, documentStamp.signedBytes), "Verification: OK\n");
    EXPECT_EQ(verifiedByOpenssl(std::string(AsText(token)), SignatureBytes(LastSignature(approved).contents)),
              "Verification: OK\n");

    // The validator trusts the root alone.
    CMemoryStore validator;
    TrustRoot(validator);
    CPdfCertificate::Open(&validator);
    const auto stampOf = [](const CPdfAutoReleasePtr<CPdfSignature>& signature) {
        return signature ? signature->SignatureValue()->SigningTimeStamp() : nullptr;
    };
    const CPdfAutoReleasePtr<CPdfSignature> alone = Validate(approved);
    ASSERT_TRUE(stampOf(alone));
    EXPECT_EQ(stampOf(alone)->Status(), CPdfTimeStamp::TStatus::CertificateError);
    for (const auto mode : {CPdfSignature::TValidationTime::Signing, CPdfSignature::TValidationTime::SecureSigning,
                            CPdfSignature::TValidationTime::Current}) {
        SCOPED_TRACE(int(mode));
        const CPdfAutoReleasePtr<CPdfSignature> signature = Validate(stamped, mode);
        ASSERT_TRUE(stampOf(signature));
        EXPECT_EQ(stampOf(signature)->Status(), CPdfTimeStamp::TStatus::OK);
        EXPECT_EQ(stampOf(signature)->TimeStampCertificate()->ChainStatus(), CPdfCertificate::TCertStatus::OK);
        EXPECT_EQ(signature->Status(), TStatus::Valid);
        EXPECT_EQ(signature->IsVerifiedAtSigningTime(), mode != CPdfSignature::TValidationTime::Current);
    }
}

// The time of a token is what its authority claims. A time that has not come, or one at which the authority's own
// certificate was not valid, gives no signing time, and the signer is judged now; a token within both validities gives
// the time, less its accuracy.
TEST_F(Signing, TakesATokensTimeOnlyWhereItsAuthorityCouldStateIt)
{
    using TCertStatus = CPdfCertificate::TCertStatus;
    using TStampStatus = CPdfTimeStamp::TStatus;
    ASSERT_OK(store.trusted.Add(Load(PathOf("old-root.der"))));
    const std::time_t now = std::time(nullptr), day = 86400, in2002 = 1025000000;
    const struct {
        const char *key, *issuer, *authority;
        std::time_t stated;
        TStampStatus stamp;
        TStatus status;
        TCertStatus certificate;
    } cases[] = {
        {"soon-leaf", "intermediate", "tsa", now + 200 * day, TStampStatus::InvalidResult, TStatus::NotTrusted,
         TCertStatus::TimeInvalid},
        {"lapsed-leaf", "old-root", "tsa", in2002, TStampStatus::CertificateError, TStatus::NotTrusted,
         TCertStatus::TimeInvalid},
        {"lapsed-leaf", "old-root", "old-tsa", in2002, TStampStatus::OK, TStatus::Valid, TCertStatus::OK},
        {"leaf", "intermediate", "tsa", now - day, TStampStatus::OK, TStatus::Valid, TCertStatus::OK},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.key + std::string(" stamped by ") + row.authority + " at " + std::to_string(row.stated));
        CTestAuthority authority(Folder(), row.authority,
                                 std::string_view(row.authority) == "tsa"
                                     ? std::vector<std::string_view>{"intermediate"}
                                     : std::vector<std::string_view>{});
        authority.time = row.stated;
        CPdfTimeStamp::SetTimeStampServerInterface(&authority);
        CTestKey key(Folder(), row.key, {row.issuer});
        CPdfAutoReleasePtr<CPdfSigningInfo> info;
        ASSERT_OK(CPdfSigningInfo::Create(info));
        info->createTimeStamp = true;
        ASSERT_OK(info->timeStampServerUrl.Set(u"http://127.0.0.1/"));
        const CPdfAutoReleasePtr<CPdfSignature> signature =
            Validate(Sign(FormFile(), key, *info), CPdfSignature::TValidationTime::SecureSigning);
        ASSERT_TRUE(signature && signature->SignatureValue()->SigningTimeStamp());
        EXPECT_EQ(signature->SignatureValue()->SigningTimeStamp()->Status(), row.stamp);
        EXPECT_EQ(signature->Status(), row.status);
        EXPECT_EQ(signature->IsVerifiedAtSigningTime(), row.stamp == TStampStatus::OK);
        const CPdfCertificate& certificate = *signature->SignatureValue()->SigningCertificate();
        EXPECT_EQ(certificate.ChainStatus(), row.certificate);
        const std::time_t judged = row.stamp == TStampStatus::OK ? row.stated - 2 : now;
        EXPECT_LE(std::abs(certificate.ValidationTime().Time() - judged), row.stamp == TStampStatus::OK ? 0 : 60);
    }
}

// A document time stamp's own authority is judged now, or at the time of a later verified time stamp that covers it:
// never at the time that its own token claims.
TEST_F(Signing, JudgesADocumentTimeStampsAuthorityAtATimeThatAnotherVouchesFor)
{
    const std::time_t now = std::time(nullptr), day = 86400;
    CTestAuthority expired(Folder(), "expired-tsa"), later(Folder());
    expired.time = now - 300 * day;  // the authority ended 100 days ago
    later.time = now - 200 * day;
    CPdfTimeStamp::SetTimeStampServerInterface(&expired);
    const std::string stamped =
        SignField(FormFile(), u"Sig1", [](CPdfSignatureFormField& field, std::u16string_view path) {
            return field.TimeStamp(u"http://127.0.0.1/", path, nullptr, nullptr, nullptr);
        });
    CPdfTimeStamp::SetTimeStampServerInterface(&later);
    const std::string covered = Stamp(stamped);

    const struct {
        std::string_view label;
        const std::string& bytes;
        TStatus status;
        CPdfCertificate::TCertStatus authority;
        std::time_t judged;
    } cases[] = {
        {"alone", stamped, TStatus::NotTrusted, CPdfCertificate::TCertStatus::TimeInvalid, now},
        {"covered by a later time stamp", covered, TStatus::Valid, CPdfCertificate::TCertStatus::OK,
         later.time.value() - 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        const CPdfAutoReleasePtr<CPdfSignature> signature =
            Validate(row.bytes, CPdfSignature::TValidationTime::SecureSigning);
        ASSERT_TRUE(signature && signature->SignatureValue()->SigningCertificate());
        ASSERT_EQ(signature->Type(), TCaps::TimeStamp);
        EXPECT_EQ(signature->Status(), row.status);
        const CPdfCertificate& authority = *signature->SignatureValue()->SigningCertificate();
        EXPECT_EQ(authority.ChainStatus(), row.authority);
        EXPECT_LE(std::abs(authority.ValidationTime().Time() - row.judged), 60);
    }
}

}  // namespace

// A certification that allows no change takes no further signature; one that allows signing takes it after a field
// was filled, and both signatures stay valid.
TEST_F(Signing, SignsACertifiedDocumentOnlyWhereItsLevelAllows)
{
    CTestKey key(Folder(), "leaf", {"intermediate"});
    for (const auto level : {TPdfMDPAccess::None, TPdfMDPAccess::Level2, TPdfMDPAccess::Level3}) {
        SCOPED_TRACE(int(level));
        CPdfAutoReleasePtr<CPdfSigningInfo> certification;
        ASSERT_OK(CPdfSigningInfo::Create(certification));
        certification->mdpPermissions = level;
        const std::string filled =
            Appended(Sign(FormFile(), key, *certification, true), 5,
                     "<</FT /Tx /T (Name) /V (Bob) /Type /Annot /Subtype /Widget /Rect [10 40 60 60] /P 3 0 R>>");
        CPdfAutoReleasePtr<CPdfSigningInfo> approval;
        ASSERT_OK(CPdfSigningInfo::Create(approval));
        const bool allowed = level != TPdfMDPAccess::None;
        const std::string approved = SignField(
            filled, u"Sig2",
            [&](CPdfSignatureFormField& field, std::u16string_view path) {
                return field.Approve(key, *approval, path, nullptr, nullptr, nullptr);
            },
            allowed ? TPdfError::None : TPdfError::AccessDenied);
        if (!allowed) {
            EXPECT_EQ(approved, "") << "nothing is saved";
            continue;
        }
        const CPdfSignature::TList signatures =
            ValidatedSignatures(*environment->Open(dir.Write("approved.pdf", approved)));
        ASSERT_EQ(signatures.Size(), 2u);
        for (const auto& signature : signatures)
            EXPECT_EQ(signature->Status(), TStatus::Valid);
        EXPECT_EQ(signatures[0]->Type(), TCaps::Certification);
    }
}

// A later update that fills a signature field with a signature that anyone may copy, here the certification's own
// value, signs nothing: a certification that allows signing counts it as a change of the field, and the copy is
// invalid.
TEST_F(Signing, CertificationCountsNoCopiedValueAsSigning)
{
    CTestKey key(Folder(), "leaf", {"intermediate"});
    CPdfAutoReleasePtr<CPdfSigningInfo> info;
    ASSERT_OK(CPdfSigningInfo::Create(info));
    info->mdpPermissions = TPdfMDPAccess::Level2;
    const std::string certified = Sign(FormFile(), key, *info, true);
    constexpr std::string_view kRanges = "[0 0000000000 0000000000 0000000000]";
    std::string forged = Appended(
        certified,
        {{6, "<</FT /Sig /T (Sig2) /V 50 0 R /Type /Annot /Subtype /Widget /Rect [10 70 60 90] /P 3 0 R /AP <</N 51 "
             "0 R>>>>"},
         {50, "<</Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange " + std::string(kRanges) +
                  " /Contents <" + Hex(AsBytes(LastSignature(certified).contents)) + ">>>"},
         {51, CPdfBuilder::Stream("/Type /XObject /Subtype /Form /BBox [0 0 50 20]", "BT (Signed) Tj ET")}});
    const size_t at = forged.find(kRanges), open = forged.find("/Contents <", at) + 10;
    const size_t close = forged.find('>', open) + 1;
    char ranges[64];
    std::snprintf(ranges, sizeof ranges, "[0 %010zu %010zu %010zu]", open, close, forged.size() - close);
    forged.replace(at, kRanges.size(), ranges);

    const std::string path = dir.Write("forged.pdf", forged);
    const CPdfSignature::TList signatures = ValidatedSignatures(*environment->Open(path));
    ASSERT_EQ(signatures.Size(), 2u);
    EXPECT_EQ(signatures[0]->SignatureValue()->Status(), TSignStatus::OK);
    EXPECT_EQ(signatures[0]->ModificationStatus(), CPdfSignature::TModStatus::Failure);
    EXPECT_EQ(signatures[0]->Status(), TStatus::Invalid);
    EXPECT_EQ(signatures[1]->SignatureValue()->Status(), TSignStatus::DigestError);
    EXPECT_EQ(signatures[1]->Status(), TStatus::Invalid);

    // Validated alone, the certification verifies the later value itself.
    const CPdfDocumentPtr document = environment->Open(path);
    CPdfSignature::TList alone;
    ASSERT_OK(document->Part<CPdfSignatureCache>()->GetSignatures(alone));
    ASSERT_EQ(alone.Size(), 2u);
    EXPECT_OK(
        alone[0]->ValidateAsync(*document, CPdfSignature::TValidationTime::Current, false, nullptr, nullptr, nullptr));
    EXPECT_EQ(alone[0]->ModificationStatus(), CPdfSignature::TModStatus::Failure);
    EXPECT_EQ(alone[1]->Status(), TStatus::NotValidated);
}

// Widgets that are kids of their fields, listed through an indirect Kids array and an indirect Annots array: each
// signature judges the later one as signing.
TEST_F(Signing, JudgesSignaturesOfFieldsWithIndirectKidsAndAnnots)
{
    CPdfBuilder builder;
    const int page = builder.Reserve();
    std::string fields, widgets;
    for (const char* name : {"First", "Second"}) {
        const int field = builder.Reserve();
        const int widget = builder.Add("<</Type /Annot /Subtype /Widget /Rect [10 10 60 30] /P " + Ref(page) +
                                       " /Parent " + Ref(field) + ">>");
        const int kids = builder.Add("[" + Ref(widget) + "]");
        builder.Set(field, "<</FT /Sig /T (" + std::string(name) + ") /Kids " + Ref(kids) + ">>");
        fields += Ref(field) + " ";
        widgets += Ref(widget) + " ";
    }
    // The page keeps the widgets in an array of its own, so signing needs no new page object; one written again
    // would not keep this box as it stands, and the signed page would read changed.
    const int annots = builder.Add("[" + widgets + "]");
    builder.Set(page, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 100.0000001 100] /Annots " + Ref(annots) + ">>");
    builder.Set(CPdfBuilder::kPageTree, "<</Type /Pages /Count 1 /Kids [" + Ref(page) + "]>>");
    builder.AddCatalogEntries("/AcroForm <</Fields [" + fields + "]>>");

    CTestKey key(Folder(), "leaf", {"intermediate"});
    std::string bytes = builder.Build();
    for (const std::u16string_view name : {u"First", u"Second"}) {
        CPdfAutoReleasePtr<CPdfSigningInfo> info;
        ASSERT_OK(CPdfSigningInfo::Create(info));
        bytes = SignField(bytes, name, [&](CPdfSignatureFormField& field, std::u16string_view path) {
            return field.Approve(key, *info, path, nullptr, nullptr, nullptr);
        });
        ASSERT_NE(bytes, "");
    }
    // A further signature in a new field: its widget joins the page's array, and the page object stays as it is.
    CPdfDocumentPtr document = environment->Open(dir.Write("input.pdf", bytes));
    CPdfAutoReleasePtr<CPdfFormField> added;
    ASSERT_OK(document->Form()->AddInvisibleField(*LoadPage(*document), TPdfFieldType::Signature, added));
    CPdfAutoReleasePtr<CPdfSigningInfo> info;
    ASSERT_OK(CPdfSigningInfo::Create(info));
    const std::string output = dir.Path() + "/thrice.pdf";
    ASSERT_OK(
        static_cast<CPdfSignatureFormField&>(*added).Approve(key, *info, Utf16(output), nullptr, nullptr, nullptr));
    document = nullptr;
    const CPdfSignature::TList signatures = ValidatedSignatures(*environment->Open(output));
    ASSERT_EQ(signatures.Size(), 3u);
    for (const auto& signature : signatures) {
        EXPECT_EQ(signature->ModificationStatus(), CPdfSignature::TModStatus::OK);
        EXPECT_EQ(signature->Status(), TStatus::Valid);
    }
}
