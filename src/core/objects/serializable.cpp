/*
 * Ties a part to its document through a plain pointer guarded by m_lock. GetDocument turns it into
 * a counted reference, which the two checks hold while they ask the document.
 */
#include "core/objects/serializable.h"

#include "document/document_base.h"

void CPdfSerializable::SetDocument(CPdfDocumentBase* document)
{
    const CPdfAutoSyncLock lock(m_lock);
    m_document = document;
}

TPdfError CPdfSerializable::GetDocument(CPdfAutoReleasePtr<CPdfDocumentBase>& document) const
{
    const CPdfAutoSyncLock lock(m_lock);
    // A part that outlives its document may be asked while that is being destroyed on another thread.
    if (!m_document || !m_document->TryAddRef())
        return TPdfError::Unexpected;
    // TryAddRef has already counted this reference, so it is adopted here and not retained again.
    document = CPdfAutoReleasePtr<CPdfDocumentBase>(m_document);
    return TPdfError::None;
}

TPdfError CPdfSerializable::CheckWritable() const
{
    CPdfAutoReleasePtr<CPdfDocumentBase> document;
    PDF_TRY(GetDocument(document));
    return document->CheckWritable();
}

TPdfError CPdfSerializable::CheckSaveKeeps(std::string_view edit) const
{
    CPdfAutoReleasePtr<CPdfDocumentBase> document;
    PDF_TRY(GetDocument(document));
    return document->RefuseEditBesideXfa(edit);
}
