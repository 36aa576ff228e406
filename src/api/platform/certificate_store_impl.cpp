/*
 * Finds certificates by subject in the user's folders and in OpenSSL's default places, and fetches
 * CRLs. FindCertificateBySubject sets the order of the places, SearchFolder and SearchHashedFolder
 * turn them into paths, SearchFile picks a match, and ReadFile supplies the parsed file from the
 * cache or the disk. The first match ends the search, so the order also decides the trust of a
 * certificate that lies in two folders. m_mutex guards the cache and its byte count, and is not
 * held while a file is read and parsed.
 */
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
#include <sys/stat.h>
#include <time.h>

namespace {

constexpr size_t kMaxCrlBytes = size_t(256) << 20;
constexpr size_t kMaxCertificateFileBytes = size_t(16) << 20;
// As large as the largest file that is read, so any such file fits once the cache is emptied.
constexpr size_t kMaxCachedBytes = kMaxCertificateFileBytes;  // Beyond it, or so many files, the cache starts again.
constexpr size_t kMaxCachedFiles = 4096;
constexpr int kMaxHashCollisions = 16;

// A file written this shortly before it was read may be written again, at the same size, within the same tick of the
// file system's clock and so unseen: it is read again at each lookup until it has been left alone for longer.
constexpr int64_t kSettledNanoseconds = 1'000'000'000;

int64_t Nanoseconds(const timespec& time)
{
    // One number makes times easy to compare: 5 s and 20 ns give 5000000020. The range lasts until
    // the year 2262.
    return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool IsSelfSigned(const CPdfCertificateImpl& certificate)
{
    // The const_cast is needed because OpenSSL works out the flags on demand and keeps them in the
    // X509 object.
    return PdfOpenSsl().X509_get_extension_flags(const_cast<X509*>(certificate.X509Certificate())) & EXFLAG_SS;
}

std::string DefaultUserFolder()
{
    // An empty XDG_DATA_HOME counts as unset.
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string folder = data && *data ? data : std::string(home ? home : "") + "/.local/share";
    return folder + "/ostrelva-pdf/certificates";
}

}  // namespace

/// What one file held when it was read: its certificates and whether a private key is among them. Shared by the
/// lookups that use it and never changed; a lookup hands out a copy of a certificate, which its caller may mark.
class CPdfCertificateStoreImpl::CFile final : public CPdfRefObjectBase {
public:
    /// What tells one version of a file from the next.
    struct TStamp {
        dev_t device;
        ino_t inode;
        off_t size;
        // The change time moves even when a tool sets the modification time back after writing, so
        // both are compared.
        int64_t modified, changed;

        bool operator==(const TStamp&) const = default;
    };

    explicit CFile(const struct stat& status)
        : stamp{status.st_dev, status.st_ino, status.st_size, Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)}
    {}

    TPdfError Read(const std::string& path);

    const TStamp stamp;
    CPdfVector<CPdfAutoReleasePtr<CPdfCertificateImpl>> certificates;
    bool hasPrivateKey = false;
};

TPdfError CPdfCertificateStoreImpl::CFile::Read(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // Without a PEM marker the file is taken as one DER certificate. Bytes that do not parse leave
    // the list empty, and that result is cached like any other. Such a file never counts as
    // holding a private key.
    if (bytes.find("-----BEGIN") == std::string::npos) {
        CPdfAutoReleasePtr<CPdfCertificateImpl> certificate;
        if (Succeeded(CPdfCertificateImpl::Create(AsBytes(bytes), certificate)))
            PDF_TRY(certificates.Add(std::move(certificate)));
        return TPdfError::None;
    }
    // Matches the end of the marker, so "BEGIN RSA PRIVATE KEY-----" and "BEGIN ENCRYPTED PRIVATE
    // KEY-----" both count. The key itself is not read.
    hasPrivateKey = bytes.find("PRIVATE KEY-----") != std::string::npos;
    // The BIO reads straight from bytes without a copy, so bytes must outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> memory(PdfOpenSsl().BIO_new_mem_buf(bytes.data(), int(bytes.size())),
                                                     PdfOpenSsl().BIO_free);
    if (!memory)
        return TPdfError::NoMemory;
    // OpenSSL passes over PEM blocks of other kinds, so a key may stand before or between the
    // certificates. Null comes at the end or at a certificate that does not parse.
    while (X509* parsed = PdfOpenSsl().PEM_read_bio_X509(memory.get(), nullptr, nullptr, nullptr)) {
        CPdfAutoReleasePtr<CPdfCertificateImpl> certificate;
        const TPdfError made = CPdfCertificateImpl::CreateFromX509(*parsed, certificate);
        // Freed before the result is checked, so that no return leaks it.
        PdfOpenSsl().X509_free(parsed);
        PDF_TRY(OnlyFatal(made));
        if (certificate)
            PDF_TRY(certificates.Add(std::move(certificate)));
    }
    // The loop's last read leaves an error in this thread's OpenSSL queue, where a later call
    // could take it for its own.
    PdfOpenSsl().ERR_clear_error();
    return TPdfError::None;
}

CPdfCertificateStoreImpl& CPdfCertificateStoreImpl::Instance()
{
    // Made on the first call, so later changes to XDG_DATA_HOME or HOME have no effect on it.
    static CPdfCertificateStoreImpl store(DefaultUserFolder(), true);
    return store;
}

CPdfCertificateStoreImpl::CPdfCertificateStoreImpl(std::string userFolder, bool withMachineRoots)
    : m_userFolder(std::move(userFolder)), m_withMachineRoots(withMachineRoots)
{}

CPdfCertificateStoreImpl::~CPdfCertificateStoreImpl() = default;

TPdfError CPdfCertificateStoreImpl::ReadFile(const std::string& path, CPdfAutoReleasePtr<CFile>& file)
{
    file = nullptr;
    // Call it with m_mutex held. The size is subtracted before the removal because cached points
    // into the map.
    const auto forget = [&] {
        if (const CPdfAutoReleasePtr<CFile>* cached = m_files.Find(path)) {
            m_cachedBytes -= size_t((*cached)->stamp.size);
            m_files.Remove(path);
        }
    };
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        uintmax_t(status.st_size) > kMaxCertificateFileBytes) {
        const std::lock_guard lock(m_mutex);
        forget();
        return TPdfError::None;  // Not a certificate file that we read.
    }
    CPdfAutoReleasePtr<CFile> read;
    // The stamp is taken before the contents are read. A write in between leaves an older stamp,
    // and the next lookup sees the difference.
    PDF_TRY(PdfCreate(read, status));
    {
        const std::lock_guard lock(m_mutex);
        if (const CPdfAutoReleasePtr<CFile>* cached = m_files.Find(path); cached && (*cached)->stamp == read->stamp) {
            file = *cached;
            return TPdfError::None;
        }
    }
    PDF_TRY(read->Read(path));  // Outside the lock: other lookups go on meanwhile.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    file = read;
    const std::lock_guard lock(m_mutex);
    // Another lookup may have stored the same path meanwhile; left in place, its size would be
    // counted twice.
    forget();
    // Modified at 10.2 s and read by 10.9 s, a file is used but not kept, as 10.2 is not below
    // 9.9. Read at 11.5 s, it is kept.
    if (read->stamp.modified >= Nanoseconds(now) - kSettledNanoseconds)
        return TPdfError::None;
    // With 12 MiB held, a file of 5 MiB would pass 16 MiB, so all is dropped and 5 MiB remain.
    // Lookups still using a dropped file hold their own references.
    if (m_files.Size() >= kMaxCachedFiles || m_cachedBytes + size_t(status.st_size) > kMaxCachedBytes) {
        m_files.Clear();
        m_cachedBytes = 0;
    }
    PDF_TRY(m_files.SetEx(path, std::move(read)));
    m_cachedBytes += size_t(status.st_size);
    return TPdfError::None;
}

/// Looks through one file for the subject; `result` stays null when it holds none that may be handed out.
TPdfError CPdfCertificateStoreImpl::SearchFile(const std::string& path, const CPdfCertificateName& subject,
                                               bool privateKeyRequired, TTrust trust,
                                               CPdfAutoReleasePtr<CPdfCertificateImpl>& result)
{
    CPdfAutoReleasePtr<CFile> file;
    PDF_TRY(ReadFile(path, file));
    if (!file || (privateKeyRequired && !file->hasPrivateKey))
        return TPdfError::None;
    for (const auto& certificate : file->certificates) {
        if (!certificate->HasSubject(subject) || (trust == TTrust::Untrusted && IsSelfSigned(*certificate)))
            continue;
        PDF_TRY(OnlyFatal(CPdfCertificateImpl::CreateFromX509(*certificate->X509Certificate(), result)));
        if (result) {
            // The mark goes on the copy, since the cached certificate may serve a folder with
            // another trust.
            result->SetTrusted(trust == TTrust::Trusted);
            return TPdfError::None;
        }
    }
    return TPdfError::None;
}

/// One of the user's folders, under its name.
TPdfError CPdfCertificateStoreImpl::SearchFolder(const std::string& folder, const CPdfCertificateName& subject,
                                                 bool privateKeyRequired, TTrust trust,
                                                 const IPdfCancellationSignal* signal,
                                                 CPdfAutoReleasePtr<CPdfCertificateImpl>& result)
{
    std::error_code error;
    // A missing folder sets error and gives no entries, so it counts as empty. The order of
    // entries is unspecified, and so is which of two certificates with the same subject is found.
    for (const auto& entry : std::filesystem::directory_iterator(m_userFolder + "/" + folder, error)) {
        PDF_TRY(PdfCheckCancelled(signal));
        if (entry.is_regular_file(error))
            PDF_TRY(SearchFile(entry.path().native(), subject, privateKeyRequired, trust, result));
        if (result)
            return TPdfError::None;
    }
    return TPdfError::None;
}

/// The machine's hashed directory names a certificate by the hash of its subject.
TPdfError CPdfCertificateStoreImpl::SearchHashedFolder(const std::string& folder, const CPdfCertificateName& subject,
                                                       CPdfAutoReleasePtr<CPdfCertificateImpl>& result)
{
    char name[32];
    const unsigned long hash = PdfOpenSsl().X509_NAME_hash_ex(subject.Name(), nullptr, nullptr, nullptr);
    for (int i = 0; i < kMaxHashCollisions && !result; ++i) {
        // Hash 0x1a2b gives "/00001a2b.0", then ".1" up to ".15" for other certificates with that
        // hash. The numbers run without gaps, so the first missing name ends the search. Different
        // subjects can share a hash, which is why SearchFile still compares the subject.
        std::snprintf(name, sizeof name, "/%08lx.%d", hash, i);
        std::error_code error;
        if (!std::filesystem::exists(folder + name, error))
            break;
        PDF_TRY(SearchFile(folder + name, subject, false, TTrust::Trusted, result));
    }
    return TPdfError::None;
}

TPdfError CPdfCertificateStoreImpl::FindCertificateBySubject(const CPdfCertificateName& subject,
                                                             bool privateKeyRequired,
                                                             const IPdfCancellationSignal* signal,
                                                             CPdfAutoReleasePtr<CPdfCertificateImpl>& result)
{
    result = nullptr;
    if (!subject.Name())
        return TPdfError::InvalidArgument;
    // Only "personal" is searched for a certificate with a private key; the other places are not
    // tried.
    if (privateKeyRequired)
        return SearchFolder("personal", subject, true, TTrust::Trusted, signal, result);

    PDF_TRY(SearchFolder("root", subject, false, TTrust::Trusted, signal, result));
    if (!result && m_withMachineRoots) {
        PDF_TRY(SearchFile(PdfOpenSsl().X509_get_default_cert_file(), subject, false, TTrust::Trusted, result));
        if (!result)
            PDF_TRY(SearchHashedFolder(PdfOpenSsl().X509_get_default_cert_dir(), subject, result));
    }
    // Trusted folders come first, so a certificate in both "personal" and "intermediate" is handed
    // out as trusted.
    constexpr std::pair<const char*, TTrust> kFolders[] = {
        {"personal", TTrust::Trusted},
        {"trusted-people", TTrust::Trusted},
        {"trusted-publisher", TTrust::Untrusted},
        {"intermediate", TTrust::Untrusted},
    };
    for (const auto& [folder, trust] : kFolders)
        if (!result)
            PDF_TRY(SearchFolder(folder, subject, false, trust, signal, result));
    return TPdfError::None;
}

TPdfError CPdfCertificateStoreImpl::GetCRLByUri(std::u16string_view uri, CPdfByteVector& crl,
                                                const IPdfCancellationSignal* signal)
{
    CPdfAsciiStringBuffer address;
    for (const char16_t unit : uri) {
        // Spaces, control characters and non-ASCII are refused, not escaped: "ü" must arrive as
        // "%C3%BC". A refusal leaves crl as it was.
        if (unit < 0x21 || unit > 0x7E)
            return TPdfError::InvalidArgument;
        PDF_TRY(address.AppendChar(char(unit)));
    }
    crl.Clear();
    return PdfHttpGet(address.Data(), kMaxCrlBytes, crl, signal);
}
