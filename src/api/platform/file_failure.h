#pragma once

// Why the last file of this thread could not be opened, created or moved: the platform layer notes the path and the
// system's reason as the thread's failure note (core/failure_note.h), which the API's Check takes into the exception.

/// "path: reason", with the reason of errno as the failed call left it.
void PdfNoteFileFailure(const char* nativePath);
void PdfNoteFileFailure(const char* nativePath, const char* reason);
