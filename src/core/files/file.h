#pragma once

#include "core/environment/cancellation.h"
#include "core/numbers.h"
#include "core/parsing/parser.h"

#include <optional>

class CPdfDateTime;
class CPdfFile;
class CPdfVersion;

using CPdfFilePtr = std::unique_ptr<CPdfFile>;

/// A source of bytes. It ends at a read of 0 bytes, not at a short read.
class IPdfInputStream {
public:
    virtual TPdfError Read(std::span<uint8_t> buffer, size_t& countRead) = 0;

protected:
    ~IPdfInputStream() = default;
};

/// A file on disk or in memory, with a position. One thread uses it at a time; others take duplicates.
/// Every operation answers Canceled, and does nothing, while the file's cancellation signal is set.
/// Closing reports nothing, so a writer calls Flush before it lets go.
class CPdfFile : public IPdfInputStream {
public:
    enum class TFlags : int32_t {
        Read = 1,
        Write = 2,
        Create = 4,  ///< Or truncate.
        DeleteOnClose = 8,
        ReadWrite = Read | Write,  ///< Keeps the contents; creates the file only when it does not exist.
        WriteNew = Write | Create,
        ReadWriteNew = ReadWrite | Create,
        Temporary = ReadWriteNew | DeleteOnClose,
    };

    /// Where the cross-reference reader found things. Offsets that a PDF file states count from its header.
    struct TLandmarks {
        uint64_t headerOffset = 0;
        uint64_t endPosition = 0;
        uint64_t xrefPosition = 0;
        bool beginsWithXRef = false;
    };

    CPdfFile(const CPdfFile&) = delete;
    CPdfFile& operator=(const CPdfFile&) = delete;
    virtual ~CPdfFile() = default;

    /// Fills the buffer unless the file ends first.
    TPdfError Read(std::span<uint8_t> buffer, size_t& countRead) final;
    TPdfError Write(TPdfBytes data);
    TPdfError Write(std::string_view text) { return Write(AsBytes(text)); }

    /// Ignores the locale.
    [[gnu::format(printf, 2, 3)]] TPdfError Printf(const char* format, ...);

    TPdfError Seek(uint64_t position);
    TPdfError SeekEnd();
    TPdfError Tell(uint64_t& position);
    TPdfError Size(uint64_t& size);

    /// Cuts the file after its first `size` bytes, unwritten ones included; a shorter file stays as it is, and so does
    /// the position. Unsupported for a file that cannot be cut, WriteFailure when the system refuses.
    TPdfError Truncate(uint64_t size);

    /// Hands what was written to the system, where duplicates and other processes see it.
    TPdfError Flush();

    /// Flushes, and waits until the bytes are on the storage device: for a file that is about to replace another.
    TPdfError Sync();

    /// The same contents and landmarks, with a position of its own and no signal; seek before reading.
    /// A duplicate for reading costs no system call. Several threads may take them at once while nobody writes.
    TPdfError Duplicate(TFlags mode, CPdfFilePtr& result) const;

    /// Gives the bytes that the file reads a further name at `path`, where nothing may lie yet, without copying them.
    /// Unsupported for a file that is not on disk, has no name left, or lies where the path cannot reach it.
    TPdfError Link(std::u16string_view path) const { return OnLink(path); }

    /// How many names the file has, when `path` is one of them (a symbolic link to it is not); nothing otherwise.
    std::optional<uint64_t> NamesAt(std::u16string_view path) const { return OnNamesAt(path); }

    /// Unsupported for a file that is not on disk.
    virtual TPdfError GetModificationTime(CPdfDateTime&) const { return TPdfError::Unsupported; }
    virtual TPdfError GetCreationTime(CPdfDateTime&) const { return TPdfError::Unsupported; }

    /// The signal is not owned: whoever sets it for an operation clears it afterwards.
    void SetCancellationSignal(const IPdfCancellationSignal* signal) { m_signal = signal; }
    const IPdfCancellationSignal* CancellationSignal() const { return m_signal; }
    bool IsCancelled() const { return m_signal && m_signal->IsCancelled(); }

    /// Finds "%PDF-" near the start. Corrupted without it, Unexpected for a version that is none.
    TPdfError ReadHeader(CPdfVersion& version);

    /// Move to where the last "startxref" before the end position points, and to the last "trailer" before it.
    /// An end position of 0 is the file's size. NotFound without the keyword.
    TPdfError FindStartXRef(uint64_t endPosition = 0);
    TPdfError FindTrailer(uint64_t endPosition = 0);

    /// Tokenizes from the position on until the handler stops the parser, and answers the parser's error.
    /// Afterwards the file stands just after the last token that was read.
    TPdfError Parse(CPdfParser::IDataHandler& handler);

    /// The same, a byte at a time: during a callback the file stands just after the byte that ended the token.
    TPdfError ParseBytewise(CPdfParser::IDataHandler& handler);

    TLandmarks& Landmarks() { return m_landmarks; }
    const TLandmarks& Landmarks() const { return m_landmarks; }

protected:
    CPdfFile() = default;

    virtual TPdfError OnRead(std::span<uint8_t> buffer, size_t& countRead) = 0;
    virtual TPdfError OnWrite(TPdfBytes data) = 0;
    virtual TPdfError OnSeek(uint64_t position) = 0;
    virtual TPdfError OnSeekEnd() = 0;
    virtual TPdfError OnTell(uint64_t& position) = 0;
    virtual TPdfError OnFlush() = 0;
    virtual TPdfError OnSync() { return OnFlush(); }
    virtual TPdfError OnTruncate(uint64_t) { return TPdfError::Unsupported; }
    virtual TPdfError OnDuplicate(TFlags mode, CPdfFilePtr& result) const = 0;
    virtual TPdfError OnLink(std::u16string_view) const { return TPdfError::Unsupported; }
    virtual std::optional<uint64_t> OnNamesAt(std::u16string_view) const { return std::nullopt; }

private:
    const IPdfCancellationSignal* m_signal = nullptr;
    TLandmarks m_landmarks;
};

PDF_FLAG_OPERATORS(CPdfFile::TFlags)
