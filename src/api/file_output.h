#pragma once

// Where a copy that the application asked for goes.

#include "core/files/file_replacement.h"

#include <filesystem>

class CPdfDocumentEnvironment;

namespace PDF {

/// The target of a copy. A device or a pipe takes the bytes as they come; a file is written beside its path and moved
/// there once complete, so that a failure or a cancellation leaves what the path held. Throws as Check does. One
/// thread uses it; the environment must outlive it.
class CFileOutput {
public:
    CFileOutput(const CPdfDocumentEnvironment& environment, const std::filesystem::path& path);

    CPdfFile& File() const { return m_device ? *m_device : *m_replacement.File(); }

    /// Puts what was written in place. AccessDenied, with the target as it was, when a document or another program
    /// has it open.
    void Commit();

private:
    const CPdfDocumentEnvironment& m_environment;
    const std::filesystem::path m_path;
    CPdfFilePtr m_device;
    CPdfFileReplacement m_replacement;
};

}  // namespace PDF
