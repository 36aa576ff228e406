#pragma once

// The host's certificates on Linux. The machine's roots are OpenSSL's default file and directory; the user's stores
// are the folders "root", "personal", "trusted-people", "trusted-publisher" and "intermediate" under
// $XDG_DATA_HOME/ostrelva-pdf/certificates (~/.local/share when unset), each holding PEM or DER files. A certificate
// of "personal" has a private key when its file holds one too. Roots, personal and trusted-people certificates are
// trusted; a self-signed certificate is handed out only from those, so that no other folder can add a trust anchor.
// CRLs come over http and https only, at most 256 MiB. Any number of threads may use the one instance.

#include "signatures/certificate_store.h"

#include <string>

class CPdfCertificateStoreImpl final : public CPdfCertificateStore {
public:
    static CPdfCertificateStoreImpl& Instance();

    /// Stores under `userFolder`, and the machine's roots unless `withMachineRoots` is false (for tests).
    CPdfCertificateStoreImpl(std::string userFolder, bool withMachineRoots);

    TPdfError FindCertificateBySubject(const CPdfCertificateName& subject, bool privateKeyRequired,
                                       const IPdfCancellationSignal* signal,
                                       CPdfAutoReleasePtr<CPdfCertificateImpl>& result) override;

    TPdfError GetCRLByUri(std::u16string_view uri, CPdfByteVector& crl, const IPdfCancellationSignal* signal) override;

private:
    std::string m_userFolder;
    bool m_withMachineRoots;
};
