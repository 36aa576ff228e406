#include "api/platform/file_failure.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

thread_local std::string fileFailure;

}  // namespace

void PdfNoteFileFailure(const char* nativePath)
{
    PdfNoteFileFailure(nativePath, std::strerror(errno));
}

void PdfNoteFileFailure(const char* nativePath, const char* reason)
{
    try {
        fileFailure = std::string(nativePath) + ": " + reason;
    } catch (...) {
        fileFailure.clear();  // The code alone still tells what failed.
    }
}

void PdfRestoreFileFailure(std::string note)
{
    fileFailure = std::move(note);
}

std::string PdfTakeFileFailure()
{
    return std::exchange(fileFailure, {});
}

void PdfClearFileFailure()
{
    fileFailure.clear();
}
