#include "pdf/utils.h"

#include "core/strings/date_time.h"
#include "core/strings/text.h"
#include "document/document.h"
#include "pdf/document.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace PDF {

bool Utils::ContainsXFA(const std::shared_ptr<Document>& document)
{
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    if (!document || Failed(document->PdfDocument().GetCatalog(catalog)))
        return false;
    CPdfResolver resolver(document->PdfDocument());
    const CPdfDictionary* form = nullptr;
    return Succeeded(catalog->GetValueEx("AcroForm", form, resolver)) && form->Find("XFA");
}

std::optional<std::chrono::sys_seconds> Utils::TryParseTime(std::u16string_view time)
{
    CPdfAsciiStringBuffer text;
    CPdfDateTime date;
    if (Failed(ConvertToAscii(time, text)) || Failed(date.Init(CPdfDateTime::TStrType::Pdf, text)))
        return std::nullopt;
    return std::chrono::sys_seconds(std::chrono::seconds(date.Time()));
}

bool Utils::IsLocalPath(const std::filesystem::path& path)
{
    static constexpr uint32_t kNetworkAndOptical[] = {
        AFS_FS_MAGIC,    AFS_SUPER_MAGIC,  CEPH_SUPER_MAGIC, CIFS_SUPER_MAGIC, CODA_SUPER_MAGIC,  NCP_SUPER_MAGIC,
        NFS_SUPER_MAGIC, SMB2_SUPER_MAGIC, SMB_SUPER_MAGIC,  V9FS_MAGIC,       ISOFS_SUPER_MAGIC, UDF_SUPER_MAGIC,
    };
    std::error_code error;
    std::filesystem::path existing = std::filesystem::absolute(path, error);
    struct statfs fileSystem {};
    for (; statfs(existing.c_str(), &fileSystem) != 0; existing = existing.parent_path()) {
        if (errno != ENOENT || !existing.has_relative_path())
            return false;
    }
    return std::ranges::count(kNetworkAndOptical, uint32_t(fileSystem.f_type)) == 0;
}

}  // namespace PDF
