#pragma once

// The host's certificates on Linux. The machine's roots are OpenSSL's default file and directory; the user's stores
// are the folders "root", "personal", "trusted-people", "trusted-publisher" and "intermediate" under
// $XDG_DATA_HOME/ostrelva-pdf/certificates (~/.local/share when unset), each holding PEM or DER files. A certificate
// of "personal" has a private key when its file holds one too. Roots, personal and trusted-people certificates are
// trusted; a self-signed certificate is handed out only from those, so that no other folder can add a trust anchor.
// CRLs come over http and https only, at most 256 MiB. Any number of threads may use the one instance.
//
// What each file holds is kept once read, and read again only when the file changed (its size, times or inode
// differ), so that a lookup costs about as much as finding one certificate. The folders are listed on each lookup, so
// a certificate added or removed is seen at the next one.

#include "core/containers/map.h"
#include "signatures/certificate_store.h"

#include <mutex>
#include <string>

class CPdfCertificateStoreImpl final : public CPdfCertificateStore {
public:
    static CPdfCertificateStoreImpl& Instance();

    /// Stores under `userFolder`, and the machine's roots unless `withMachineRoots` is false (for tests).
    CPdfCertificateStoreImpl(std::string userFolder, bool withMachineRoots);
    ~CPdfCertificateStoreImpl();

    TPdfError FindCertificateBySubject(const CPdfCertificateName& subject, bool privateKeyRequired,
                                       const IPdfCancellationSignal* signal,
                                       CPdfAutoReleasePtr<CPdfCertificateImpl>& result) override;

    TPdfError GetCRLByUri(std::u16string_view uri, CPdfByteVector& crl, const IPdfCancellationSignal* signal) override;

private:
    class CFile;
    enum class TTrust : bool { Untrusted = false, Trusted = true };

    /// What the file holds now, or null when it is missing or too large to be a certificate file.
    TPdfError ReadFile(const std::string& path, CPdfAutoReleasePtr<CFile>& file);
    TPdfError SearchFile(const std::string& path, const CPdfCertificateName& subject, bool privateKeyRequired,
                         TTrust trust, CPdfAutoReleasePtr<CPdfCertificateImpl>& result);
    TPdfError SearchFolder(const std::string& folder, const CPdfCertificateName& subject, bool privateKeyRequired,
                           TTrust trust, const IPdfCancellationSignal* signal,
                           CPdfAutoReleasePtr<CPdfCertificateImpl>& result);
    TPdfError SearchHashedFolder(const std::string& folder, const CPdfCertificateName& subject,
                                 CPdfAutoReleasePtr<CPdfCertificateImpl>& result);

    std::string m_userFolder;
    bool m_withMachineRoots;
    std::mutex m_mutex;                                       ///< For what follows.
    CPdfMap<std::string, CPdfAutoReleasePtr<CFile>> m_files;  ///< By path.
    size_t m_cachedBytes = 0;                                 ///< The size of those files together.
};
