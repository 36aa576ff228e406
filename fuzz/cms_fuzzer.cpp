// Bytes as the Contents of both kinds of signature value, verified over halves of themselves, with the revocation
// data that they carry, and as a certificate with its extensions. No host store is set, so nothing is looked up or
// fetched.

#include "core/files/file_mem.h"
#include "signatures/signature_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using TCaps = CPdfSignatureCapabilities;
    const TPdfBytes bytes(data, size);
    const int64_t half = int64_t(size / 2);
    const int64_t ranges[] = {0, half, half, int64_t(size) - half};
    for (const TCaps::TSubFilter kind : {TCaps::Pkcs7Detached, TCaps::Rfc3161}) {
        CPdfAutoReleasePtr<CPdfSignatureValue> value;
        CPdfFilePtr file;
        if (Failed(CPdfSignatureValue::Create(kind, bytes, value)) || Failed(CPdfFileMem::Create(bytes, file)))
            continue;
        PdfIgnore(value->Verify(*file, ranges, nullptr, nullptr));
        PdfIgnore(value->ValidateCertificateAt(nullptr, nullptr, nullptr, CPdfSignatureValue::TEmbeddedCrls::Use,
                                               CPdfCertificate::TRevocation::Skip, nullptr));
        PdfIgnore(value->FindCarriedRevocations(nullptr));
    }

    CPdfAutoReleasePtr<CPdfCertificateImpl> certificate;
    if (Succeeded(CPdfCertificateImpl::Create(bytes, certificate))) {
        CPdfStringBuffer text;
        PdfIgnore(certificate->GetSubjectAttribute("CN", text));
        PdfIgnore(certificate->GetIssuerAttribute("O", text));
    }
    return 0;
}
