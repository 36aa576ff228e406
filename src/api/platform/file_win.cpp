/*
 * Implements files on POSIX calls, with buffering in both directions. A file object keeps its own
 * position and read-ahead block, while the descriptor beneath it holds the handle, the lock and
 * the unwritten bytes, and may be shared by several objects. Writes gather in the descriptor and
 * reach the system when they stop being adjacent, when the buffer would overflow, or before a
 * read, status query or sync. A version number that rises with writes and truncations tells the
 * file objects that their read-ahead is outdated.
 */
#include "api/platform/file_win.h"

#include "api/platform/file_failure.h"
#include "api/platform/paths.h"
#include "core/strings/date_time.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kReadAheadSize = 4096;
constexpr size_t kWriteBufferSize = 64 * 1024;

/// AccessDenied, with the path and the reason noted for the caller.
template <typename... Reason>
TPdfError Refused(const char* path, Reason... reason)
{
    // Without a reason the note takes it from errno, so no other system call may come between the
    // failure and this one.
    PdfNoteFileFailure(path, reason...);
    return TPdfError::AccessDenied;
}

}  // namespace

/// The open file and its unwritten bytes, shared by a file object and its duplicates on any thread.
class CPdfFileWin::CDescriptor final : public CPdfRefObjectBase {
public:
    // Pending bytes are not written here; the file object flushes them in its own destructor,
    // before it lets go of the descriptor.
    ~CDescriptor() override
    {
        if (m_handle >= 0)
            close(m_handle);
    }

    TPdfError Open(const char* path, TFlags mode)
    {
        const bool writes = HasFlag(mode, TFlags::Write);
        // Any writing mode creates a missing file, not only the modes with Create.
        const int access = !writes ? O_RDONLY : O_CREAT | (HasFlag(mode, TFlags::Read) ? O_RDWR : O_WRONLY);
        PDF_TRY(m_path.Set(path));
        m_handle = open(path, access | O_CLOEXEC, HasFlag(mode, TFlags::DeleteOnClose) ? 0600 : 0666);
        struct stat status {};
        if (m_handle < 0 || fstat(m_handle, &status) != 0)
            return Refused(path);
        // A directory opens for reading without an error, so errno holds no reason and it is
        // passed explicitly.
        if (S_ISDIR(status.st_mode))
            return Refused(path, std::strerror(EISDIR));
        // Devices and pipes are neither locked nor emptied.
        if (!S_ISREG(status.st_mode))
            return TPdfError::None;

        // Only a lock that somebody holds refuses: some file systems have no locks at all.
        const bool isRefused = flock(m_handle, (writes ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        // A reader goes on without the lock; only a writer is turned away.
        if (writes && isRefused)
            return Refused(path, "another program has it open");
        // The file is emptied only once the lock is settled. O_TRUNC in the open call would wipe a
        // file that another program is using.
        if (HasFlag(mode, TFlags::Create) && ftruncate(m_handle, 0) != 0)
            return Refused(path);

        // A new file that is deleted on closing has no name from the start, so that not even a process that is
        // killed leaves it behind; what is open of it stays readable.
        m_isUnnamed = HasFlag(mode, TFlags::Temporary) && unlink(path) == 0;
        return TPdfError::None;
    }

    /// StorageIsFull for a full disk or quota, WriteFailure otherwise, with the path and the system's reason noted in
    /// words that say what the user can do about it.
    TPdfError WriteRefused(int error) const
    {
        const bool isFull = error == ENOSPC || error == EDQUOT;
        const char* reason = isFull           ? "the disk is full"
                             : error == EFBIG ? "the file would grow past the largest size allowed"
                                              : std::strerror(error);
        PdfNoteFileFailure(Path(), reason);
        return isFull ? TPdfError::StorageIsFull : TPdfError::WriteFailure;
    }

    /// Whether the file's name is gone already.
    bool IsUnnamed() const { return m_isUnnamed; }

    int Handle() const { return m_handle; }
    const char* Path() const { return m_path.Data(); }

    /// Changes with every write.
    uint64_t Version() const { return m_version; }

    TPdfError Read(uint64_t position, std::span<uint8_t> buffer, size_t& countRead)
    {
        // Pending bytes may lie in the range asked for, and pread sees only what has been written.
        PDF_TRY(Flush());
        for (countRead = 0; countRead < buffer.size();) {
            const ssize_t count = TEMP_FAILURE_RETRY(
                pread(m_handle, buffer.data() + countRead, buffer.size() - countRead, off_t(position + countRead)));
            // Zero is the end of the file: the read succeeds with a count below the buffer's size.
            if (count <= 0)
                return count < 0 ? TPdfError::Corrupted : TPdfError::None;
            countRead += count;
        }
        return TPdfError::None;
    }

    TPdfError Write(uint64_t position, TPdfBytes data)
    {
        const std::lock_guard lock(m_mutex);
        ++m_version;
        // Pending bytes form one unbroken run. With 50 bytes pending at 100, a write at 150 joins
        // them, while one at 120 first sends them out and starts a new run. So does a write of
        // 10000 bytes when 60000 are pending, since 70000 exceeds 65536.
        if (position != m_pendingPosition + m_pending.Size() || m_pending.Size() + data.size() > kWriteBufferSize) {
            PDF_TRY(WritePending());
            m_pendingPosition = position;
        }
        // Data this large has already forced out the pending run above, so writing it directly
        // keeps the order of writes.
        if (data.size() > kWriteBufferSize)
            return WriteThrough(position, data);
        m_hasPending = true;
        return m_pending.Append(data);
    }

    TPdfError Flush()
    {
        // Checked without the lock, so that reads of a file with nothing pending stay cheap.
        if (!m_hasPending)
            return TPdfError::None;
        const std::lock_guard lock(m_mutex);
        return WritePending();
    }

    /// Unwritten bytes past the cut are dropped, not written first: they may be what a full disk refused.
    TPdfError Truncate(uint64_t size)
    {
        const std::lock_guard lock(m_mutex);
        ++m_version;
        // With 50 bytes pending at 100, a cut at 120 keeps the first 20, and a cut at 100 or below
        // drops them all.
        if (m_pendingPosition >= size)
            m_pending.Clear();
        else if (m_pending.Size() > size - m_pendingPosition)
            m_pending.Truncate(size - m_pendingPosition);
        m_hasPending = !m_pending.IsEmpty();
        PDF_TRY(WritePending());
        struct stat status {};
        if (fstat(m_handle, &status) != 0)
            return TPdfError::WriteFailure;
        // A file that is already short enough is left alone; truncating never extends it.
        if (uint64_t(status.st_size) <= size)
            return TPdfError::None;
        return TEMP_FAILURE_RETRY(ftruncate(m_handle, off_t(size))) == 0 ? TPdfError::None : WriteRefused(errno);
    }

    TPdfError Status(struct statx& status)
    {
        // The size and times must take the pending bytes into account.
        PDF_TRY(Flush());
        const unsigned wanted = STATX_SIZE | STATX_MTIME | STATX_BTIME;
        return statx(m_handle, "", AT_EMPTY_PATH, wanted, &status) == 0 ? TPdfError::None : TPdfError::AccessDenied;
    }

private:
    /// Bytes that cannot be written stay pending, so every later flush fails too until they are.
    TPdfError WritePending()
    {
        // The caller holds m_mutex. After a partial failure the whole run is written again from
        // the same position, which repeats the same bytes.
        PDF_TRY(WriteThrough(m_pendingPosition, m_pending));
        m_pendingPosition += m_pending.Size();
        m_pending.Clear();
        m_hasPending = false;
        return TPdfError::None;
    }

    TPdfError WriteThrough(uint64_t position, TPdfBytes data) const
    {
        while (!data.empty()) {
            const ssize_t count = TEMP_FAILURE_RETRY(pwrite(m_handle, data.data(), data.size(), off_t(position)));
            // A write that takes nothing is reported as a full disk, since repeating it could loop
            // forever.
            if (count <= 0)
                return WriteRefused(count == 0 ? ENOSPC : errno);
            data = data.subspan(count);
            position += count;
        }
        return TPdfError::None;
    }

    int m_handle = -1;
    CPdfAsciiStringBuffer m_path;
    bool m_isUnnamed = false;
    // Atomic, because file objects compare it with their own copy without taking the mutex.
    std::atomic<uint64_t> m_version = 0;
    std::atomic<bool> m_hasPending = false;

    // Guards the pending bytes and their position.
    std::mutex m_mutex;
    CPdfByteVector m_pending;
    uint64_t m_pendingPosition = 0;
};

TPdfError CPdfFileWin::Open(std::u16string_view path, TFlags mode, CPdfFilePtr& result)
{
    CPdfAsciiStringBuffer native;
    PDF_TRY(PdfPathToNative(path, native));
    return Open(native.Data(), mode, result);
}

TPdfError CPdfFileWin::Open(const char* nativePath, TFlags mode, CPdfFilePtr& result)
{
    constexpr TFlags kOpenings[] = {TFlags::Read, TFlags::ReadWrite, TFlags::WriteNew, TFlags::ReadWriteNew};
    // Only the bits within ReadWriteNew are compared. A combination other than these four is
    // refused before the file system is touched.
    if (std::ranges::count(kOpenings, mode & TFlags::ReadWriteNew) == 0)
        return TPdfError::Unexpected;
    CPdfAutoReleasePtr<CDescriptor> descriptor;
    PDF_TRY(PdfCreate(descriptor));
    PDF_TRY(descriptor->Open(nativePath, mode));
    return PdfCreate<CPdfFileWin>(result, descriptor, mode);
}

CPdfFileWin::CPdfFileWin(CPdfAutoReleasePtr<CDescriptor> descriptor, TFlags mode)
    : m_descriptor(std::move(descriptor)), m_mode(mode)
{}

CPdfFileWin::~CPdfFileWin()
{
    // An error has nowhere to go from a destructor, so a writer that must know the outcome flushes
    // or syncs beforehand.
    PdfIgnore(m_descriptor->Flush());
    if (HasFlag(m_mode, TFlags::DeleteOnClose) && !m_descriptor->IsUnnamed())
        unlink(m_descriptor->Path());
}

bool CPdfFileWin::HasReadAhead(size_t count) const
{
    // A block of 4096 bytes read at 1000 serves requests that end at 5096 or before, as long as
    // nothing was written since.
    return m_readAheadVersion == m_descriptor->Version() && m_position >= m_readAheadPosition &&
           m_position + count <= m_readAheadPosition + m_readAhead.Size();
}

TPdfError CPdfFileWin::ReadAhead()
{
    PDF_TRY(m_readAhead.SetSizeUninitialized(kReadAheadSize));
    // Taken before the read, so that a write on another thread meanwhile makes the block outdated
    // rather than wrongly current.
    m_readAheadVersion = m_descriptor->Version();
    m_readAheadPosition = m_position;
    size_t count = 0;
    const TPdfError result = m_descriptor->Read(m_position, m_readAhead, count);
    m_readAhead.Truncate(count);
    return result;
}

TPdfError CPdfFileWin::OnRead(std::span<uint8_t> buffer, size_t& countRead)
{
    // From 2048 bytes on, reading straight into the caller's buffer saves a copy.
    if (buffer.size() >= kReadAheadSize / 2) {
        PDF_TRY(m_descriptor->Read(m_position, buffer, countRead));
    } else {
        if (!HasReadAhead(buffer.size()))
            PDF_TRY(ReadAhead());
        const TPdfBytes ahead = TPdfBytes(m_readAhead).subspan(m_position - m_readAheadPosition);
        // Fewer bytes than asked for remain near the end of the file.
        countRead = std::min(buffer.size(), ahead.size());
        std::copy_n(ahead.data(), countRead, buffer.data());
    }
    m_position += countRead;
    return TPdfError::None;
}

TPdfError CPdfFileWin::OnWrite(TPdfBytes data)
{
    if (!HasFlag(m_mode, TFlags::Write))
        return TPdfError::WriteFailure;
    PDF_TRY(m_descriptor->Write(m_position, data));
    m_position += data.size();
    return TPdfError::None;
}

TPdfError CPdfFileWin::OnSeek(uint64_t position)
{
    // The system calls take a signed offset. A position past the end of the file is accepted.
    if (position > INT64_MAX)
        return TPdfError::Corrupted;
    m_position = position;
    return TPdfError::None;
}

TPdfError CPdfFileWin::OnSeekEnd()
{
    struct statx status {};
    PDF_TRY(m_descriptor->Status(status));
    return OnSeek(status.stx_size);
}

TPdfError CPdfFileWin::OnTell(uint64_t& position)
{
    position = m_position;
    return TPdfError::None;
}

TPdfError CPdfFileWin::OnFlush()
{
    return m_descriptor->Flush();
}

TPdfError CPdfFileWin::OnTruncate(uint64_t size)
{
    if (!HasFlag(m_mode, TFlags::Write))
        return TPdfError::WriteFailure;
    return m_descriptor->Truncate(size);
}

TPdfError CPdfFileWin::OnSync()
{
    PDF_TRY(OnFlush());
    // EINVAL means that the file, such as a pipe, cannot be synced, which is no failure.
    return fdatasync(m_descriptor->Handle()) == 0 || errno == EINVAL ? TPdfError::None
                                                                     : m_descriptor->WriteRefused(errno);
}

TPdfError CPdfFileWin::OnDuplicate(TFlags mode, CPdfFilePtr& result) const
{
    // A reading duplicate shares the descriptor, and with it the lock and pending bytes, but has
    // its own position. Its mode is plain Read, so destroying it does not delete the file.
    if ((mode & TFlags::ReadWriteNew) == TFlags::Read && HasFlag(m_mode, TFlags::Read))
        return PdfCreate<CPdfFileWin>(result, m_descriptor, TFlags::Read);
    // A new descriptor does not see this one's pending bytes, so they are written first.
    PDF_TRY(m_descriptor->Flush());
    return Open(m_descriptor->Path(), mode, result);
}

/// Through the descriptor, so that the name is given to the file that is open even when its path stands for another.
TPdfError CPdfFileWin::OnLink(std::u16string_view path) const
{
    CPdfAsciiStringBuffer native, descriptor;
    PDF_TRY(PdfPathToNative(path, native));
    PDF_TRY(descriptor.AppendFormatted("/proc/self/fd/%d", m_descriptor->Handle()));
    // The entry under /proc is a symbolic link, which linkat must follow to reach the file itself.
    // An existing file at the new path is not replaced, and the call fails.
    if (m_descriptor->IsUnnamed() ||
        linkat(AT_FDCWD, descriptor.Data(), AT_FDCWD, native.Data(), AT_SYMLINK_FOLLOW) != 0)
        return TPdfError::Unsupported;
    return TPdfError::None;
}

std::optional<uint64_t> CPdfFileWin::OnNamesAt(std::u16string_view path) const
{
    CPdfAsciiStringBuffer native;
    struct stat named {};
    struct stat open {};
    // Device and inode together identify a file. With lstat, a symbolic link at the path does not
    // count as a name of its target.
    if (Failed(PdfPathToNative(path, native)) || lstat(native.Data(), &named) != 0 ||
        fstat(m_descriptor->Handle(), &open) != 0 || named.st_dev != open.st_dev || named.st_ino != open.st_ino)
        return std::nullopt;
    return open.st_nlink;
}

TPdfError CPdfFileWin::GetModificationTime(CPdfDateTime& time) const
{
    struct statx status {};
    PDF_TRY(m_descriptor->Status(status));
    return time.Init(status.stx_mtime.tv_sec);
}

TPdfError CPdfFileWin::GetCreationTime(CPdfDateTime& time) const
{
    struct statx status {};
    PDF_TRY(m_descriptor->Status(status));
    // Some file systems record no creation time; the modification time then stands in.
    return time.Init((status.stx_mask & STATX_BTIME ? status.stx_btime : status.stx_mtime).tv_sec);
}
