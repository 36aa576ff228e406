/*
 * Keeps one note per thread, a code with a reason, between the place that fails and the place that
 * reports the failure. Noting overwrites what was there, and taking empties it, so a reason is
 * given out at most once. A task that changes threads moves the whole note out with one call and
 * puts it back with another.
 */
#include "core/failure_note.h"

#include <utility>

namespace {

thread_local TPdfFailureNote failureNote;

void Note(TPdfError error, std::string_view reason)
{
    // Copying the reason may throw for lack of memory, and the failure being reported must not
    // turn into an exception.
    try {
        failureNote = {error, std::string(reason)};
    } catch (...) {
        failureNote = {};  // The code alone still tells what failed.
    }
}

}  // namespace

TPdfError PdfNoteFailure(TPdfError error, std::string_view reason)
{
    Note(error, reason);
    return error;
}

void PdfNoteAboutFile(std::string_view reason)
{
    Note(TPdfError::None, reason);
}

std::string PdfTakeFailureNote(TPdfError error)
{
    // Emptied before the codes are compared, so a note that does not match cannot explain a later
    // failure.
    TPdfFailureNote note = std::exchange(failureNote, {});
    const bool isAboutFiles = note.error == TPdfError::None;
    // A file note stored with None explains WriteFailure but not NotFound; a note stored with
    // NotFound explains NotFound alone.
    const bool explains = isAboutFiles ? error == TPdfError::AccessDenied || error == TPdfError::WriteFailure ||
                                             error == TPdfError::StorageIsFull
                                       : note.error == error;
    return explains ? std::move(note.reason) : std::string();
}

void PdfClearFailureNote()
{
    failureNote = {};
}

TPdfFailureNote PdfTakeWholeFailureNote()
{
    return std::exchange(failureNote, {});
}

void PdfRestoreFailureNote(TPdfFailureNote note)
{
    failureNote = std::move(note);
}

std::string_view PdfErrorPhrase(TPdfError error)
{
    constexpr struct {
        TPdfError error;
        std::string_view text;
    } kPhrases[] = {
        {TPdfError::Unexpected, "the script has an error"},
        {TPdfError::NotFound, "a name or an object was not found"},
        {TPdfError::InvalidArgument, "a function was given an argument that it cannot take"},
        {TPdfError::StackOverflow, "the script nests too deep"},
        {TPdfError::NotImplemented, "the script asks for something that is not supported"},
        {TPdfError::Unsupported, "the script asks for something that is not supported"},
        {TPdfError::AccessDenied, "the script asks for something that is not allowed"},
    };
    for (const auto& [known, text] : kPhrases) {
        if (known == error)
            return text;
    }
    // Codes outside the table, such as NoMemory, get an empty view. The views returned above point
    // to string literals and stay valid.
    return {};
}
