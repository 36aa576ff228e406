/*
 * Parses objects with readers borrowed from a shared idle list, which the mutex guards; parsing
 * itself runs outside the lock, so loads can overlap.
 */
#include "document/document_source.h"

#include "core/objects/indirect_object.h"
#include "core/scope.h"

namespace {

constexpr size_t kMaxIdleReaders = 16;

}  // namespace

TPdfError CPdfDocumentSource::Parse(uint64_t offset, CPdfIndirectObject& handler, const IPdfCancellationSignal* signal)
{
    uint64_t position = 0;
    // With the header at byte 10, offset 500 means position 510; a sum that overflows is refused.
    if (!PdfCheckedAdd(position, m_file->Landmarks().headerOffset, offset))
        return TPdfError::Unexpected;

    CPdfFilePtr reader;
    PDF_TRY(TakeReader(reader));
    // Gives the reader back on failure too.
    const CPdfScopeExit giveBack([&] { ReturnReader(std::move(reader)); });
    reader->SetCancellationSignal(signal);
    PDF_TRY(reader->Seek(position));
    return reader->Parse(handler);
}

TPdfError CPdfDocumentSource::TakeReader(CPdfFilePtr& reader)
{
    const std::lock_guard lock(m_mutex);
    if (m_idleReaders.IsEmpty())
        return m_file->Duplicate(CPdfFile::TFlags::Read, reader);
    reader = std::move(m_idleReaders.Last());
    m_idleReaders.RemoveLast();
    return TPdfError::None;
}

void CPdfDocumentSource::ReturnReader(CPdfFilePtr reader)
{
    // The signal belongs to one call, so it must not stay with an idle reader.
    reader->SetCancellationSignal(nullptr);
    const std::lock_guard lock(m_mutex);
    // With 16 readers idle, a further one is dropped.
    if (m_idleReaders.Size() < kMaxIdleReaders)
        PdfIgnore(m_idleReaders.Add(std::move(reader)));
}
