/*
 * Implements a file over a reference-counted byte vector. Duplicates hold the same vector but each
 * has its own position, so a write or a cut through one shows in the others. A position can
 * therefore lie beyond the end after another duplicate's cut, which reading and writing allow for.
 */
#include "core/files/file_mem.h"

std::unique_ptr<CPdfFileMem> CPdfFileMem::Create()
{
    const auto contents = CContents::Create();
    return contents ? PdfMakeUnique<CPdfFileMem>(contents, 0) : nullptr;
}

TPdfError CPdfFileMem::Create(TPdfBytes bytes, CPdfFilePtr& result)
{
    CPdfAutoReleasePtr<CContents> contents;
    PDF_TRY(PdfCreate(contents));
    PDF_TRY(contents->Set(bytes));
    return PdfCreate<CPdfFileMem>(result, contents, 0);
}

CPdfFileMem::CPdfFileMem(CPdfAutoReleasePtr<CContents> contents, size_t position)
    : m_contents(std::move(contents)), m_position(position)
{}

// With 10 bytes and the position at 8, a buffer of 5 gets 2 bytes, and the next read gets 0, which
// marks the end.
TPdfError CPdfFileMem::OnRead(std::span<uint8_t> buffer, size_t& countRead)
{
    // A duplicate may have cut the file before this one's position.
    countRead = std::min(buffer.size(), m_contents->Size() - std::min<size_t>(m_position, m_contents->Size()));
    std::copy_n(m_contents->Data() + m_position, countRead, buffer.data());
    m_position += countRead;
    return TPdfError::None;
}

TPdfError CPdfFileMem::OnWrite(TPdfBytes data)
{
    if (m_position > m_contents->Size())
        PDF_TRY(m_contents->SetSize(m_position));  // The gap that a cut by a duplicate left reads as zeros.
    // Grows but never shrinks: 3 bytes written at 4 of 10 leave the size at 10, while at 9 they
    // make it 12. The new bytes need no clearing, as the copy fills them.
    PDF_TRY(m_contents->SetSizeUninitialized(std::max(m_contents->Size(), m_position + data.size())));
    std::ranges::copy(data, m_contents->Data() + m_position);
    m_position += data.size();
    return TPdfError::None;
}

TPdfError CPdfFileMem::OnSeek(uint64_t position)
{
    // The end itself is allowed, since appending starts there.
    if (position > m_contents->Size())
        return TPdfError::NotFound;
    m_position = position;
    return TPdfError::None;
}

TPdfError CPdfFileMem::OnSeekEnd()
{
    return OnSeek(m_contents->Size());
}

TPdfError CPdfFileMem::OnTruncate(uint64_t size)
{
    if (size < m_contents->Size())
        m_contents->Truncate(size);
    return TPdfError::None;
}

TPdfError CPdfFileMem::OnTell(uint64_t& position)
{
    position = m_position;
    return TPdfError::None;
}

TPdfError CPdfFileMem::OnDuplicate(TFlags, CPdfFilePtr& result) const
{
    return PdfCreate<CPdfFileMem>(result, m_contents, m_position);
}
