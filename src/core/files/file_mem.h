#pragma once

#include "core/files/file.h"

/// A file in memory. Its duplicates share the bytes, and start at its position. A seek beyond the end is NotFound.
class CPdfFileMem final : public CPdfFile {
public:
    using CContents = CPdfRefObject<CPdfByteVector>;

    /// An empty file, or null when memory runs out.
    static std::unique_ptr<CPdfFileMem> Create();

    /// A file with a copy of the bytes, positioned at its start.
    static TPdfError Create(TPdfBytes bytes, CPdfFilePtr& result);

    CPdfFileMem(CPdfAutoReleasePtr<CContents> contents, size_t position);

    /// Valid until the next write.
    TPdfBytes Contents() const { return *m_contents; }

private:
    TPdfError OnRead(std::span<uint8_t> buffer, size_t& countRead) override;
    TPdfError OnWrite(TPdfBytes data) override;
    TPdfError OnSeek(uint64_t position) override;
    TPdfError OnSeekEnd() override;
    TPdfError OnTell(uint64_t& position) override;
    TPdfError OnFlush() override { return TPdfError::None; }
    TPdfError OnTruncate(uint64_t size) override;
    TPdfError OnDuplicate(TFlags mode, CPdfFilePtr& result) const override;

    CPdfAutoReleasePtr<CContents> m_contents;
    size_t m_position;
};
