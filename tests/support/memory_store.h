#pragma once

#include "signatures/certificate.h"

#include <map>
#include <string>

/// Certificates and CRLs held in memory, handed out by subject: those of `trusted` marked as the trust anchors that
/// a root store holds, those of `certificates` unmarked, as a store of intermediates holds them. Nothing is fetched.
class CMemoryStore final : public CPdfCertificateStore {
public:
    CPdfVector<CPdfAutoReleasePtr<CPdfCertificateImpl>> trusted;
    CPdfVector<CPdfAutoReleasePtr<CPdfCertificateImpl>> certificates;
    std::map<std::u16string, std::string> crls;
    int crlRequests = 0;

    TPdfError FindCertificateBySubject(const CPdfCertificateName& subject, bool, const IPdfCancellationSignal*,
                                       CPdfAutoReleasePtr<CPdfCertificateImpl>& result) override;
    TPdfError GetCRLByUri(std::u16string_view uri, CPdfByteVector& crl, const IPdfCancellationSignal*) override;
};
