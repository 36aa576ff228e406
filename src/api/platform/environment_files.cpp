// The application environment's operations on the file system.

#include "api/platform/application_environment.h"
#include "api/platform/file_failure.h"
#include "api/platform/file_win.h"
#include "api/platform/paths.h"
#include "core/scope.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Leaves errno as the failed call set it, because MoveFile reads it afterwards for the failure
// note.
TPdfError DeniedUnless(bool succeeded)
{
    return succeeded ? TPdfError::None : TPdfError::AccessDenied;
}

/// Creates an empty file, for its owner only, whose name is `path` with a unique ending.
TPdfError CreateUniqueFile(CPdfAsciiStringBuffer& path)
{
    constexpr size_t kUniqueLetters = 6;
    CPdfVector<char> pattern;
    PDF_TRY(pattern.Set(path.View()));
    // The extra place holds the terminating zero that mkostemp needs: "/tmp/ovpdf-" has 11
    // characters, so the pattern takes 18.
    PDF_TRY(pattern.SetSize(path.Length() + kUniqueLetters + 1));
    std::fill_n(&pattern[path.Length()], kUniqueLetters, 'X');
    const int handle = mkostemp(pattern.Data(), O_CLOEXEC);
    PDF_TRY(DeniedUnless(handle >= 0));
    // Only the name is wanted; the empty file stays behind to keep that name taken.
    close(handle);
    return path.Set(pattern.Data());
}

TPdfError CopyContents(const char* destination, const char* source)
{
    CPdfFilePtr input, output;
    PDF_TRY(CPdfFileWin::Open(source, CPdfFile::TFlags::Read, input));
    PDF_TRY(CPdfFileWin::Open(destination, CPdfFile::TFlags::WriteNew, output));
    uint8_t block[16 * 1024];
    // The count starts at 1 only to enter the loop, which ends when a read returns no bytes.
    for (size_t count = 1; count > 0;) {
        PDF_TRY(input->Read(block, count));
        PDF_TRY(output->Write(TPdfBytes(block, count)));
    }
    return output->Sync();
}

// The copy is made beside the destination, so that the last step is a rename within one file
// system and nobody sees a half-written file there. The source is removed last, so an earlier
// failure leaves it whole.
TPdfError MoveAcrossFileSystems(const char* destination, const char* source, mode_t permissions)
{
    CPdfAsciiStringBuffer beside;
    PDF_TRY(beside.AppendFormatted("%s.", destination));
    PDF_TRY(CreateUniqueFile(beside));
    CPdfScopeExit removeCopy([&] { unlink(beside.Data()); });
    PDF_TRY(DeniedUnless(Succeeded(CopyContents(beside.Data(), source))));
    chmod(beside.Data(), permissions);
    PDF_TRY(DeniedUnless(rename(beside.Data(), destination) == 0));
    removeCopy.Dismiss();
    unlink(source);
    return TPdfError::None;
}

/// Keeps the permissions of the file that it replaces, and copies where a rename cannot reach.
TPdfError MoveNativeFile(const char* to, const char* from)
{
    struct stat moved {};
    struct stat replaced {};
    PDF_TRY(DeniedUnless(stat(from, &moved) == 0));
    const bool replaces = stat(to, &replaced) == 0;
    if (replaces && !S_ISREG(replaced.st_mode)) {  // Never put a file in place of a device.
        // No failed call has set errno here, and MoveFile takes its reason from there.
        errno = S_ISDIR(replaced.st_mode) ? EISDIR : EEXIST;
        return TPdfError::AccessDenied;
    }

    // A file of mode 0600 that replaces one of mode 0644 becomes 0644; without a file to replace
    // it keeps 0600.
    const mode_t permissions = (replaces ? replaced : moved).st_mode & ACCESSPERMS;
    chmod(from, permissions);
    if (rename(from, to) == 0)
        return TPdfError::None;
    // The chmod that restores the source may change errno, which still has to tell EXDEV from
    // other failures.
    const int reason = errno;
    chmod(from, moved.st_mode & ALLPERMS);
    errno = reason;
    return reason == EXDEV ? MoveAcrossFileSystems(to, from, permissions) : TPdfError::AccessDenied;
}

}  // namespace

TPdfError CPdfEnvironment::OpenFile(std::u16string_view path, CPdfFile::TFlags mode, CPdfFilePtr& result) const
{
    return CPdfFileWin::Open(path, mode, result);
}

TPdfError CPdfEnvironment::DeleteFile(std::u16string_view path) const
{
    CPdfAsciiStringBuffer native;
    PDF_TRY(PdfPathToNative(path, native));
    // A file that is already gone counts as deleted.
    return DeniedUnless(unlink(native.Data()) == 0 || errno == ENOENT);
}

TPdfError CPdfEnvironment::MoveFile(std::u16string_view destination, std::u16string_view source) const
{
    CPdfAsciiStringBuffer to, from;
    PDF_TRY(PdfPathToNative(destination, to));
    PDF_TRY(PdfPathToNative(source, from));
    const TPdfError moved = MoveNativeFile(to.Data(), from.Data());
    if (moved == TPdfError::AccessDenied)
        PdfNoteFileFailure(to.Data());
    return moved;
}

TPdfError CPdfEnvironment::GetTempFilePath(CPdfStringBuffer& result) const
{
    // An empty TMPDIR is treated like an unset one.
    const char* directory = secure_getenv("TMPDIR");
    CPdfAsciiStringBuffer path;
    PDF_TRY(path.AppendFormatted("%s/ovpdf-", directory && *directory ? directory : "/tmp"));
    PDF_TRY(CreateUniqueFile(path));
    return PdfPathFromNative(path, result);
}
