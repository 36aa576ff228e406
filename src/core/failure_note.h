#pragma once

// Why an operation failed, in words for the person who sees the error, where its code alone does not say: the file
// that could not be created and the system's reason, "the document is closed", the language whose recognition data is
// missing. The engine answers codes; the code that fails notes its reason here, and the public API takes the note into
// the exception that it throws for that failure. Each thread has its own note, the latest reason wins, and a background
// task carries its note to the thread that completes it. Noting never fails: without memory the code alone remains.

#include "core/error.h"

#include <string>
#include <string_view>

/// Replaces the note with the reason for `error`, and answers `error`, so that a failure leaves with its reason:
/// `return PdfNoteFailure(TPdfError::AccessDenied, "the document is closed");`
TPdfError PdfNoteFailure(TPdfError error, std::string_view reason);

/// Notes why a file could not be opened, created or moved; it explains an AccessDenied, a WriteFailure or a
/// StorageIsFull.
void PdfNoteAboutFile(std::string_view reason);

/// The note, when it explains `error`, and empty otherwise. The note is cleared either way.
std::string PdfTakeFailureNote(TPdfError error);
void PdfClearFailureNote();

/// A few words for what a code means where a script or its host call failed, such as "a name or an object was not
/// found", for a message that has no note to give; empty for a code without them.
std::string_view PdfErrorPhrase(TPdfError error);

/// The whole note, as a background task carries it to another thread, and back.
struct TPdfFailureNote {
    TPdfError error = TPdfError::None;  ///< None for a note about a file.
    std::string reason;
};
TPdfFailureNote PdfTakeWholeFailureNote();
void PdfRestoreFailureNote(TPdfFailureNote note);
