/*
 * Puts callbacks set by a test in front of file operations and leaves the real work to the shared
 * test environment. An error from beforeWrite is returned before the write, move, deletion or link
 * is carried out. Log lines are collected for the test to read.
 */
#include "support/controlled_environment.h"

#include "support/check.h"
#include "support/test_environment.h"

#include <filesystem>

namespace {

class CInterceptedFile final : public CPdfFile {
public:
    // Keeps a reference to the environment, which therefore has to outlive the file.
    CInterceptedFile(CPdfFilePtr file, const CControlledEnvironment& environment)
        : m_file(std::move(file)), m_environment(environment)
    {}

private:
    TPdfError OnRead(std::span<uint8_t> buffer, size_t& count) override { return m_file->Read(buffer, count); }
    TPdfError OnSeek(uint64_t position) override { return m_file->Seek(position); }
    TPdfError OnSeekEnd() override { return m_file->SeekEnd(); }
    TPdfError OnTell(uint64_t& position) override { return m_file->Tell(position); }
    TPdfError OnDuplicate(TFlags mode, CPdfFilePtr& result) const override { return m_file->Duplicate(mode, result); }
    TPdfError OnTruncate(uint64_t size) override { return m_file->Truncate(size); }

    /// Unbuffered, so that a process which dies leaves all that it wrote.
    TPdfError OnWrite(TPdfBytes data) override
    {
        // The order matters: when beforeWrite refuses, nothing of this block reaches the wrapped
        // file.
        PDF_TRY(m_environment.beforeWrite());
        PDF_TRY(m_file->Write(data));
        return m_file->Flush();
    }

    /// Stands for Sync too, which would only make the tests wait for the disk.
    TPdfError OnFlush() override { return m_environment.beforeWrite(); }

    CPdfFilePtr m_file;
    const CControlledEnvironment& m_environment;
};

}  // namespace

IPdfEnvironment& CControlledEnvironment::Environment() const
{
    return TestEnvironment();
}

TPdfError CControlledEnvironment::OpenFile(std::u16string_view path, CPdfFile::TFlags mode, CPdfFilePtr& result) const
{
    PDF_TRY(Environment().OpenFile(path, mode, result));
    // Files opened without the Write flag are returned unwrapped. Opening does not itself call
    // beforeWrite.
    if (HasFlag(mode, CPdfFile::TFlags::Write))
        result = std::make_unique<CInterceptedFile>(std::move(result), *this);
    return TPdfError::None;
}

TPdfError CControlledEnvironment::MoveFile(std::u16string_view destination, std::u16string_view source) const
{
    PDF_TRY(beforeWrite());
    return Environment().MoveFile(destination, source);
}

TPdfError CControlledEnvironment::DeleteFile(std::u16string_view path) const
{
    // Receives the bare file name, "b.pdf" for "/a/b.pdf", and is called even if beforeWrite then
    // refuses the deletion.
    beforeDelete(std::filesystem::path(path).filename());
    PDF_TRY(beforeWrite());
    return Environment().DeleteFile(path);
}

TPdfError CControlledEnvironment::LinkFile(std::u16string_view path, const CPdfFile& file) const
{
    PDF_TRY(beforeWrite());
    // With linksFiles off, the caller sees a file system that cannot link, but beforeWrite has
    // been consulted by then.
    return linksFiles ? Environment().LinkFile(path, file) : TPdfError::Unsupported;
}

TPdfError CControlledEnvironment::CreateEventHandler(CPdfDocument&, CPdfAutoReleasePtr<CPdfEventHandler>& result)
{
    // Without a handler set by the test, the answer is Unsupported.
    result = eventHandler;
    return result ? TPdfError::None : TPdfError::Unsupported;
}

void CControlledEnvironment::Log(PdfLogLevel, const char* format, va_list arguments)
{
    CPdfAsciiStringBuffer line;
    // Log returns nothing, so a formatting failure can only surface as an exception.
    REQUIRE_OK(line.AppendFormattedList(format, arguments));
    log.emplace_back(line.View());
}

CPdfDocumentPtr CControlledEnvironment::Open(const std::string& path)
{
    CPdfDocumentPtr document;
    // Passing this environment is what brings the document's file operations to the callbacks. A
    // failed opening throws.
    REQUIRE_OK(CPdfDocument::Open(*this, Utf16(path), {}, document));
    return document;
}
