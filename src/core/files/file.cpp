/*
 * Puts the checks shared by all kinds of file in front of the virtual On... methods that do the
 * work. Each public operation here asks the cancellation signal first, directly or through another
 * one, and then calls its counterpart.
 */
#include "core/files/file.h"

#include "core/strings/string_buffer.h"

TPdfError CPdfFile::Read(std::span<uint8_t> buffer, size_t& countRead)
{
    // Set before the check, so a cancelled or empty read also reports 0 bytes.
    countRead = 0;
    PDF_TRY(PdfCheckCancelled(m_signal));
    return buffer.empty() ? TPdfError::None : OnRead(buffer, countRead);
}

TPdfError CPdfFile::Write(TPdfBytes data)
{
    PDF_TRY(PdfCheckCancelled(m_signal));
    return data.empty() ? TPdfError::None : OnWrite(data);
}

TPdfError CPdfFile::Printf(const char* format, ...)
{
    CPdfAsciiStringBuffer text;
    va_list arguments;
    va_start(arguments, format);
    const TPdfError formatted = text.AppendFormattedList(format, arguments);
    va_end(arguments);
    // Checked only after va_end, because PDF_TRY may return.
    PDF_TRY(formatted);
    return Write(text.View());
}

TPdfError CPdfFile::Seek(uint64_t position)
{
    PDF_TRY(PdfCheckCancelled(m_signal));
    return OnSeek(position);
}

TPdfError CPdfFile::SeekEnd()
{
    PDF_TRY(PdfCheckCancelled(m_signal));
    return OnSeekEnd();
}

TPdfError CPdfFile::Tell(uint64_t& position)
{
    PDF_TRY(PdfCheckCancelled(m_signal));
    return OnTell(position);
}

TPdfError CPdfFile::Size(uint64_t& size)
{
    uint64_t position = 0;
    // Only this step asks the signal; the rest call the On... methods directly, so a cancellation
    // midway cannot leave the file at its end. From position 10 of 500 bytes, size becomes 500 and
    // the position returns to 10.
    PDF_TRY(Tell(position));
    PDF_TRY(OnSeekEnd());
    PDF_TRY(OnTell(size));
    return OnSeek(position);
}

TPdfError CPdfFile::Truncate(uint64_t size)
{
    PDF_TRY(PdfCheckCancelled(m_signal));
    return OnTruncate(size);
}

TPdfError CPdfFile::Flush()
{
    PDF_TRY(PdfCheckCancelled(m_signal));
    return OnFlush();
}

TPdfError CPdfFile::Sync()
{
    PDF_TRY(PdfCheckCancelled(m_signal));
    return OnSync();
}

TPdfError CPdfFile::Duplicate(TFlags mode, CPdfFilePtr& result) const
{
    PDF_TRY(PdfCheckCancelled(m_signal));
    PDF_TRY(OnDuplicate(mode, result));
    result->m_landmarks = m_landmarks;
    return TPdfError::None;
}
