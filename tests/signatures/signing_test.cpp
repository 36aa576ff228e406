#include "forms/form.h"
#include "forms/signature_field.h"
#include "signatures/signature_cache.h"
#include "signatures/signing_info.h"
#include "support/check.h"
#include "support/command.h"
#include "support/controlled_environment.h"
#include "support/pdf_builder.h"
#include "test_pki.h"

#include <fstream>

namespace {

using TCaps = CPdfSignatureCapabilities;
using TStatus = CPdfSignature::TStatus;
using TSignStatus = CPdfSignatureValue::TSignStatus;

/// A page with an empty signature field and a text field.
std::string FormFile()
{
    CPdfBuilder builder;
    const int page = builder.Reserve();
    const int signature =
        builder.Add("<</FT /Sig /T (Sig1) /Type /Annot /Subtype /Widget /Rect [10 10 60 30] /P " + Ref(page) + ">>");
    const int text = builder.Add("<</FT /Tx /T (Name) /V (Ann) /Type /Annot /Subtype /Widget /Rect [10 40 60 60] /P " +
                                 Ref(page) + ">>");
    builder.Set(page, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + Ref(signature) + " " +
                          Ref(text) + "]>>");
    builder.Set(CPdfBuilder::kPageTree, "<</Type /Pages /Count 1 /Kids [" + Ref(page) + "]>>");
    builder.AddCatalogEntries("/AcroForm <</Fields [" + Ref(signature) + " " + Ref(text) + "]>>");
    return builder.Build();
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// The file with an update that gives object `number` the new `body`.
std::string Appended(const std::string& bytes, int number, const std::string& body)
{
    const size_t start = bytes.rfind("startxref") + 9;
    const std::string previous = std::to_string(std::stoull(bytes.substr(start)));
    const std::string trailer = bytes.substr(bytes.rfind("/Size "));
    const std::string size = std::to_string(std::stoi(trailer.substr(6)));
    std::string object = "\n" + std::to_string(number) + " 0 obj " + body + " endobj\n";
    const size_t offset = bytes.size() + 1;
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    const std::string xref = "xref\n0 1\n0000000000 65535 f \n" + std::to_string(number) + " 1\n" + entry;
    return bytes + object + xref + "trailer <</Size " + size + " /Root 1 0 R /Prev " + previous + ">>\nstartxref\n" +
           std::to_string(bytes.size() + object.size()) + "\n%%EOF\n";
}

class Signing : public CTestPki {
protected:
    void SetUp() override
    {
        TrustRoot(store);
        CPdfCertificate::Open(&store);
    }

    /// Signs the file in `source` with the key into "signed.pdf", and answers its bytes.
    std::string Sign(const std::string& source, CPdfPrivateKey& key, CPdfSigningInfo& info, bool certify = false)
    {
        const std::string input = dir.Write("input.pdf", source);
        CPdfDocumentPtr document = environment->Open(input);
        CPdfAutoReleasePtr<CPdfFormField> field;
        EXPECT_OK(document->Part<CPdfForm>()->GetField(u"Sig1", field));
        auto& signatureField = static_cast<CPdfSignatureFormField&>(*field);
        const std::string output = dir.Path() + "/signed.pdf";
        const TPdfError error = certify ? signatureField.Certify(key, info, Utf16(output), nullptr, nullptr, nullptr)
                                        : signatureField.Approve(key, info, Utf16(output), nullptr, nullptr, nullptr);
        EXPECT_OK(error);
        return ReadAll(output);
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

    CMemoryStore store;
    CTempDir dir;
    CPdfAutoReleasePtr<CControlledEnvironment> environment = PdfMake<CControlledEnvironment>();
};

TEST_F(Signing, SignsSoThatOthersVerifyAndWeValidate)
{
    struct TCase {
        const char* key;
        TCaps::TDigestAlgorithm digest;
        const char* digestName;
    };
    for (const TCase& test : {TCase{"leaf", TCaps::SHA256, "sha256"}, TCase{"leaf", TCaps::SHA512, "sha512"},
                              TCase{"revoked-leaf", TCaps::SHA256, "sha256"}}) {
        SCOPED_TRACE(test.key + std::string(" ") + test.digestName);
        const std::string original = FormFile();
        CTestKey key(Folder(), test.key, {"intermediate"});
        CPdfAutoReleasePtr<CPdfSigningInfo> info;
        ASSERT_OK(CPdfSigningInfo::Create(info));
        info->digest = test.digest;
        ASSERT_OK(info->reason.Set(u"Checked"));
        const std::string bytes = Sign(original, key, *info);
        ASSERT_GT(bytes.size(), original.size());
        EXPECT_EQ(bytes.substr(0, original.size()), original);

        const std::string path = dir.Write("out.pdf", bytes);
        EXPECT_EQ(QpdfComplaints(path), "");
        const TCommandResult pdfsig = RunCommand({"pdfsig", path});
        EXPECT_NE(pdfsig.output.find("Signature is Valid"), std::string::npos) << pdfsig.output;
        EXPECT_NE(pdfsig.output.find("Total document signed"), std::string::npos) << pdfsig.output;

        CPdfAutoReleasePtr<CPdfSignature> signature = Validate(bytes);
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->SignatureValue()->Status(), TSignStatus::OK);
        EXPECT_EQ(signature->Status(), TStatus::Valid);
        EXPECT_EQ(signature->SigningReason(), u"Checked");
        EXPECT_EQ(signature->SignatureValue()->ContentDigestAlgorithm(), test.digest);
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
    EXPECT_EQ(signature->Status(), TStatus::NotTrusted);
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

}  // namespace
