/*
 * Settles at construction where the bytes go: m_device is set only for an existing path that is no
 * regular file, and both File() and Commit() branch on it.
 */
#include "api/file_output.h"

#include "api/bridge.h"
#include "core/environment/document_environment.h"

namespace PDF {

namespace {

/// Only a file can be left half written.
bool IsDevice(const std::filesystem::path& path)
{
    std::error_code absent;
    // The error code keeps this from throwing. A path that is missing or cannot be examined does
    // not count as existing and is treated as a file.
    const auto status = std::filesystem::status(path, absent);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

/// Refuses a file that a document or another program has open, as writing into it would.
TPdfError MoveUnlessOpen(const CPdfDocumentEnvironment& environment, const std::filesystem::path& path,
                         std::u16string_view target, std::u16string_view written)
{
    CPdfFilePtr replaced;
    std::error_code unknown;
    // The opening is a mere probe: nothing goes through it, and its failure returns before the
    // move. A new target needs none.
    if (std::filesystem::exists(path, unknown))
        PDF_TRY(environment.OpenFile(target, CPdfFile::TFlags::ReadWrite, replaced));
    return environment.MoveFile(target, written);
}

}  // namespace

CFileOutput::CFileOutput(const CPdfDocumentEnvironment& environment, const std::filesystem::path& path)
    : m_environment(environment), m_path(path)
{
    if (IsDevice(path))
        Check(environment.OpenFile(ToEngine(path), CPdfFile::TFlags::WriteNew, m_device));
    else
        Check(m_replacement.Create(environment, ToEngine(path), CPdfFile::TFlags::WriteNew));
}

void CFileOutput::Commit()
{
    Check(m_device ? m_device->Flush() : m_replacement.Commit([&](auto target, auto written) {
        return MoveUnlessOpen(m_environment, m_path, target, written);
    }));
}

}  // namespace PDF
