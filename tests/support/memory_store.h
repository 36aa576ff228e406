#pragma once

#include "signatures/certificate.h"

#include <map>
#include <string>

/// Certificates and CRLs held in memory; every certificate it hands out becomes a trust anchor. Nothing is fetched.
class CMemoryStore final : public CPdfCertificateStore {
public:
    CPdfVector<CPdfAutoReleasePtr<CPdfCertificateImpl>> certificates;
    std::map<std::u16string, std::string> crls;
    int crlRequests = 0;

    TPdfError FindCertificateBySubject(const CPdfCertificateName& subject, bool, const IPdfCancellationSignal*,
                                       CPdfAutoReleasePtr<CPdfCertificateImpl>& result) override;
    TPdfError GetCRLByUri(std::u16string_view uri, CPdfByteVector& crl, const IPdfCancellationSignal*) override;
};
