/*
 * Turns a failed file call into the thread's failure note, and clears the note if building it
 * throws, so no exception escapes.
 */
#include "api/platform/file_failure.h"

#include "core/failure_note.h"

#include <cerrno>
#include <cstring>
#include <string>

void PdfNoteFileFailure(const char* nativePath)
{
    PdfNoteFileFailure(nativePath, std::strerror(errno));
}

void PdfNoteFileFailure(const char* nativePath, const char* reason)
{
    try {
        PdfNoteAboutFile(std::string(nativePath) + ": " + reason);
    } catch (...) {
        PdfClearFailureNote();  // The code alone still tells what failed.
    }
}
