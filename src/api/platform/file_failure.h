#pragma once

// Why the last file of this thread could not be opened, created or moved, for the error that the caller then sees.
// The engine answers only a code; the platform layer notes the path and the system's reason here, and the API's Check
// takes the note into the exception it throws. Each thread has its own note.

#include <string>

/// "path: reason", with the reason of errno as the failed call left it.
void PdfNoteFileFailure(const char* nativePath);
void PdfNoteFileFailure(const char* nativePath, const char* reason);

/// Replaces the note, for a task that carries it from its pool thread to the caller's.
void PdfRestoreFileFailure(std::string note);

/// The note, which is cleared; empty when there is none.
std::string PdfTakeFileFailure();
void PdfClearFileFailure();
