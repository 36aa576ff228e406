// The standard annotation icons of the application environment.

#include "api/platform/application_environment.h"
#include "api/platform/paths.h"

TPdfError CPdfEnvironment::LoadSystemIcons()
{
    // The first attempt decides: a set that failed to open stays empty, and its requests answer Unexpected.
    if (m_systemIcons)
        return TPdfError::None;
    PDF_TRY(PdfCreate(m_systemIcons));
    CPdfStringBuffer path;
    PDF_TRY(PdfPathFromNative(DefaultResourceDir() + "icons.pdf", path));
    CPdfFilePtr file;
    PDF_TRY(OpenFile(path.View(), CPdfFile::TFlags::Read, file));
    return m_systemIcons->Init(*file);
}

TPdfError CPdfEnvironment::LoadSystemXObject(std::string_view category, std::string_view name,
                                             const CPdfColorSpace& fillColor, CPdfDictionaryPtr& header,
                                             CPdfAsciiStringBuffer& content)
{
    const std::lock_guard lock(m_iconsLock);
    PDF_TRY(LoadSystemIcons());
    return m_systemIcons->Get(category, name, fillColor, header, content);
}

TPdfError CPdfEnvironment::GetSystemXObjectNames(std::string_view category, CPdfStringArray<char>& names)
{
    names.Clear();
    const std::lock_guard lock(m_iconsLock);
    PDF_TRY(LoadSystemIcons());
    return m_systemIcons->GetNames(category, names);
}
