// Opens the input as a document and validates every signature in each mode, revocations included. The host store is
// held in memory and trusts the signers' own certificates, so that a self-signed signer reaches the trusted paths;
// it has no CRLs, and no time-stamp authority is installed, so nothing is fetched.

#include "page_fuzzing.h"
#include "signatures/signature_cache.h"
#include "support/memory_store.h"
#include "support/test_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPdfDocumentPtr document;
    if (Failed(TryOpenDocument(AsText({data, size}), document)))
        return 0;
    const auto* cache = document->Part<CPdfSignatureCache>();
    CPdfSignature::TList signatures;
    if (!cache || Failed(cache->GetSignatures(signatures)) || signatures.IsEmpty())
        return 0;

    CMemoryStore store;
    for (const CPdfSignature* signature : signatures)
        if (signature->SignatureValue() && signature->SignatureValue()->SigningCertificate())
            PdfIgnore(store.certificates.Add(PdfRetain(signature->SignatureValue()->SigningCertificate())));
    CPdfCertificate::Open(&store);
    for (const auto mode : {CPdfSignature::TValidationTime::Current, CPdfSignature::TValidationTime::Signing,
                            CPdfSignature::TValidationTime::SecureSigning}) {
        PdfIgnore(document->ValidateSignaturesAsync(mode, true, PdfMake<CFuzzWorkLimit>(), nullptr, nullptr));
        // Whatever the file claims, a signature is valid only over a verified value and unchanged or permitted
        // content.
        for (const CPdfSignature* signature : signatures)
            if (signature->Status() == CPdfSignature::TStatus::Valid)
                FuzzRequire(signature->SignatureValue()->Status() == CPdfSignatureValue::TSignStatus::OK &&
                            signature->ModificationStatus() == CPdfSignature::TModStatus::OK);
    }
    CPdfCertificate::Close();
    return 0;
}
