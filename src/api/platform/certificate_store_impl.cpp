#include "api/platform/certificate_store_impl.h"

#include "api/platform/http_client.h"
#include "filters/security/open_ssl.h"
#include "signatures/certificate.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr size_t kMaxCrlBytes = size_t(256) << 20;
constexpr size_t kMaxCertificateFileBytes = size_t(16) << 20;
constexpr int kMaxHashCollisions = 16;

enum class TTrust : bool { Untrusted = false, Trusted = true };

/// What one file holds: its certificates and whether a private key is among them.
struct TFileContents {
    CPdfVector<CPdfAutoReleasePtr<CPdfCertificateImpl>> certificates;
    bool hasPrivateKey = false;
};

TPdfError ReadFile(const std::filesystem::path& path, TFileContents& contents)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxCertificateFileBytes)
        return TPdfError::None;  // Not a certificate file that we read.
    std::ifstream stream(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (bytes.find("-----BEGIN") == std::string::npos) {
        CPdfAutoReleasePtr<CPdfCertificateImpl> certificate;
        if (Succeeded(CPdfCertificateImpl::Create(AsBytes(bytes), certificate)))
            PDF_TRY(contents.certificates.Add(std::move(certificate)));
        return TPdfError::None;
    }
    contents.hasPrivateKey = bytes.find("PRIVATE KEY-----") != std::string::npos;
    std::unique_ptr<BIO, decltype(&BIO_free)> memory(PdfOpenSsl().BIO_new_mem_buf(bytes.data(), int(bytes.size())),
                                                     PdfOpenSsl().BIO_free);
    if (!memory)
        return TPdfError::NoMemory;
    while (X509* parsed = PdfOpenSsl().PEM_read_bio_X509(memory.get(), nullptr, nullptr, nullptr)) {
        CPdfAutoReleasePtr<CPdfCertificateImpl> certificate;
        const TPdfError made = CPdfCertificateImpl::CreateFromX509(*parsed, certificate);
        PdfOpenSsl().X509_free(parsed);
        PDF_TRY(OnlyFatal(made));
        if (certificate)
            PDF_TRY(contents.certificates.Add(std::move(certificate)));
    }
    PdfOpenSsl().ERR_clear_error();
    return TPdfError::None;
}

bool IsSelfSigned(const CPdfCertificateImpl& certificate)
{
    return PdfOpenSsl().X509_get_extension_flags(const_cast<X509*>(certificate.X509Certificate())) & EXFLAG_SS;
}

/// Looks through one file for the subject; `result` stays null when it holds none that may be handed out.
TPdfError SearchFile(const std::filesystem::path& path, const CPdfCertificateName& subject, bool privateKeyRequired,
                     TTrust trust, CPdfAutoReleasePtr<CPdfCertificateImpl>& result)
{
    TFileContents contents;
    PDF_TRY(ReadFile(path, contents));
    if (privateKeyRequired && !contents.hasPrivateKey)
        return TPdfError::None;
    for (auto& certificate : contents.certificates) {
        if (!certificate->HasSubject(subject) || (trust == TTrust::Untrusted && IsSelfSigned(*certificate)))
            continue;
        certificate->SetTrusted(trust == TTrust::Trusted);
        result = std::move(certificate);
        return TPdfError::None;
    }
    return TPdfError::None;
}

TPdfError SearchFolder(const std::filesystem::path& folder, const CPdfCertificateName& subject, bool privateKeyRequired,
                       TTrust trust, const IPdfCancellationSignal* signal,
                       CPdfAutoReleasePtr<CPdfCertificateImpl>& result)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        PDF_TRY(PdfCheckCancelled(signal));
        if (entry.is_regular_file(error))
            PDF_TRY(SearchFile(entry.path(), subject, privateKeyRequired, trust, result));
        if (result)
            return TPdfError::None;
    }
    return TPdfError::None;
}

/// The machine's hashed directory names a certificate by the hash of its subject.
TPdfError SearchHashedFolder(const std::filesystem::path& folder, const CPdfCertificateName& subject,
                             CPdfAutoReleasePtr<CPdfCertificateImpl>& result)
{
    char name[32];
    const unsigned long hash = PdfOpenSsl().X509_NAME_hash_ex(subject.Name(), nullptr, nullptr, nullptr);
    for (int i = 0; i < kMaxHashCollisions && !result; ++i) {
        std::snprintf(name, sizeof name, "%08lx.%d", hash, i);
        std::error_code error;
        if (!std::filesystem::exists(folder / name, error))
            break;
        PDF_TRY(SearchFile(folder / name, subject, false, TTrust::Trusted, result));
    }
    return TPdfError::None;
}

std::string DefaultUserFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string folder = data && *data ? data : std::string(home ? home : "") + "/.local/share";
    return folder + "/ostrelva-pdf/certificates";
}

}  // namespace

CPdfCertificateStoreImpl& CPdfCertificateStoreImpl::Instance()
{
    static CPdfCertificateStoreImpl store(DefaultUserFolder(), true);
    return store;
}

CPdfCertificateStoreImpl::CPdfCertificateStoreImpl(std::string userFolder, bool withMachineRoots)
    : m_userFolder(std::move(userFolder)), m_withMachineRoots(withMachineRoots)
{}

TPdfError CPdfCertificateStoreImpl::FindCertificateBySubject(const CPdfCertificateName& subject,
                                                             bool privateKeyRequired,
                                                             const IPdfCancellationSignal* signal,
                                                             CPdfAutoReleasePtr<CPdfCertificateImpl>& result)
{
    result = nullptr;
    if (!subject.Name())
        return TPdfError::InvalidArgument;
    const std::filesystem::path user(m_userFolder);
    if (privateKeyRequired)
        return SearchFolder(user / "personal", subject, true, TTrust::Trusted, signal, result);

    PDF_TRY(SearchFolder(user / "root", subject, false, TTrust::Trusted, signal, result));
    if (!result && m_withMachineRoots) {
        PDF_TRY(SearchFile(PdfOpenSsl().X509_get_default_cert_file(), subject, false, TTrust::Trusted, result));
        if (!result)
            PDF_TRY(SearchHashedFolder(PdfOpenSsl().X509_get_default_cert_dir(), subject, result));
    }
    constexpr std::pair<const char*, TTrust> kFolders[] = {
        {"personal", TTrust::Trusted},
        {"trusted-people", TTrust::Trusted},
        {"trusted-publisher", TTrust::Untrusted},
        {"intermediate", TTrust::Untrusted},
    };
    for (const auto& [folder, trust] : kFolders)
        if (!result)
            PDF_TRY(SearchFolder(user / folder, subject, false, trust, signal, result));
    return TPdfError::None;
}

TPdfError CPdfCertificateStoreImpl::GetCRLByUri(std::u16string_view uri, CPdfByteVector& crl,
                                                const IPdfCancellationSignal* signal)
{
    CPdfAsciiStringBuffer address;
    for (const char16_t unit : uri) {
        if (unit < 0x21 || unit > 0x7E)
            return TPdfError::InvalidArgument;
        PDF_TRY(address.AppendChar(char(unit)));
    }
    crl.Clear();
    return PdfHttpGet(address.Data(), kMaxCrlBytes, crl, signal);
}
