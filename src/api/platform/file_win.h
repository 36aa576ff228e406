#pragma once

#include "core/files/file.h"

/// A buffered file on disk.
///
/// Advisory locks stand in for sharing modes: a reader keeps writers out, and a writer keeps other writers out. Nothing
/// is truncated before the lock is held. A duplicate for reading shares the descriptor, so it goes on reading the same
/// file when a save has replaced the path, and it sees everything that was written through the original.
class CPdfFileWin final : public CPdfFile {
public:
    class CDescriptor;

    /// AccessDenied when the file cannot be opened or locked, or is a directory; Unexpected for a mode that means
    /// nothing. A file that is deleted on closing is created readable by its owner only.
    static TPdfError Open(std::u16string_view path, TFlags mode, CPdfFilePtr& result);
    static TPdfError Open(const char* nativePath, TFlags mode, CPdfFilePtr& result);

    CPdfFileWin(CPdfAutoReleasePtr<CDescriptor> descriptor, TFlags mode);
    ~CPdfFileWin() override;

    TPdfError GetModificationTime(CPdfDateTime& time) const override;

    /// The birth time where the file system keeps one, otherwise the modification time.
    TPdfError GetCreationTime(CPdfDateTime& time) const override;

private:
    TPdfError OnRead(std::span<uint8_t> buffer, size_t& countRead) override;
    TPdfError OnWrite(TPdfBytes data) override;
    TPdfError OnSeek(uint64_t position) override;
    TPdfError OnSeekEnd() override;
    TPdfError OnTell(uint64_t& position) override;
    TPdfError OnFlush() override;
    TPdfError OnSync() override;
    TPdfError OnTruncate(uint64_t size) override;
    TPdfError OnDuplicate(TFlags mode, CPdfFilePtr& result) const override;
    TPdfError OnLink(std::u16string_view path) const override;
    std::optional<uint64_t> OnNamesAt(std::u16string_view path) const override;

    bool HasReadAhead(size_t count) const;
    TPdfError ReadAhead();

    CPdfAutoReleasePtr<CDescriptor> m_descriptor;
    TFlags m_mode;
    uint64_t m_position = 0;

    CPdfByteVector m_readAhead;
    uint64_t m_readAheadPosition = 0;
    uint64_t m_readAheadVersion = 0;
};
