// Validating every signature of a file signed N times, each in a field of its own, without revocation checks. The
// time should grow with N, not faster: each signature judges the revisions after it once, and a widget that no later
// revision touched is not compared. Each signature after the first is a change that the first one's report lists, so
// beyond 101 signatures that report exceeds the detector's limit.

#include "forms/form.h"
#include "forms/signature_field.h"
#include "signatures/signature_cache.h"
#include "signatures/signing_info.h"
#include "support/check.h"
#include "support/command.h"
#include "support/controlled_environment.h"
#include "support/pdf_builder.h"
#include "test_pki.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

/// A page with `count` empty signature fields, "Sig0" onwards.
std::string FieldsFile(int64_t count)
{
    CPdfBuilder pdf;
    const int page = pdf.Reserve();
    std::string fields;
    for (int64_t i = 0; i < count; ++i)
        fields += Ref(pdf.Add("<< /FT /Sig /T (Sig" + std::to_string(i) +
                              ") /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 2 /P " + Ref(page) + " >>")) +
                  " ";
    pdf.Set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + fields + "] >>");
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 1 /Kids [" + Ref(page) + "] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + fields + "] >>");
    return pdf.Build();
}

/// The test PKI, a store that trusts its root, and the file signed `count` times by its leaf.
class CSignedFile {
public:
    explicit CSignedFile(int64_t count)
    {
        CommandOutput({"python3", SourcePath("tests/signatures/make_pki.py"), m_pki.Path(), "http://127.0.0.1:9"});
        REQUIRE_OK(m_store.trusted.Add(Load(m_pki / "root.der")));
        CPdfCertificate::Open(&m_store);
        CTestKey key(m_pki.Path(), "leaf", {"intermediate"});
        std::string bytes = FieldsFile(count);
        for (int64_t i = 0; i < count; ++i) {
            const CPdfDocumentPtr document = m_environment->Open(m_dir.Write("unsigned.pdf", bytes));
            CPdfAutoReleasePtr<CPdfFormField> field;
            REQUIRE_OK(document->Part<CPdfForm>()->GetField(Utf16("Sig" + std::to_string(i)), field));
            CPdfAutoReleasePtr<CPdfSigningInfo> info;
            REQUIRE_OK(CPdfSigningInfo::Create(info));
            REQUIRE_OK(static_cast<CPdfSignatureFormField&>(*field).Approve(key, *info, Utf16(m_dir / "signed.pdf"),
                                                                            nullptr, nullptr, nullptr));
            bytes = ReadFile(m_dir / "signed.pdf");
        }
    }
    ~CSignedFile() { CPdfCertificate::Close(); }

    /// Opens the file, validates its signatures and answers how many came out valid.
    int64_t Validate() const
    {
        const CPdfDocumentPtr document = m_environment->Open(m_dir / "signed.pdf");
        REQUIRE_OK(
            document->ValidateSignaturesAsync(TPdfSignatureValidationTime::Current, false, nullptr, nullptr, nullptr));
        CPdfSignature::TList signatures;
        REQUIRE_OK(document->Part<CPdfSignatureCache>()->GetSignatures(signatures));
        return std::ranges::count_if(
            signatures, [](const auto& signature) { return signature->Status() == CPdfSignature::TStatus::Valid; });
    }

private:
    CTempDir m_pki, m_dir;
    CMemoryStore m_store;
    CPdfAutoReleasePtr<CControlledEnvironment> m_environment = PdfMake<CControlledEnvironment>();
};

void ValidateSignatures(benchmark::State& state)
{
    const CSignedFile file(state.range());
    if (file.Validate() != state.range())
        state.SkipWithError("not every signature is valid");
    for (auto _ : state)
        benchmark::DoNotOptimize(file.Validate());
    state.SetComplexityN(state.range());
}

BENCHMARK(ValidateSignatures)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Arg(80)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
