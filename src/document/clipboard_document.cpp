#include "document/clipboard_document.h"

#include "core/environment/document_environment.h"
#include "core/files/file_mem.h"

TPdfError CPdfClipboardDocument::Create(CPdfDocumentEnvironment* environment,
                                        CPdfAutoReleasePtr<CPdfClipboardDocument>& result)
{
    if (!environment)
        return TPdfError::Unexpected;
    CPdfAutoReleasePtr<CPdfDocumentEnvironment> temporary;
    PDF_TRY(CPdfTempEnvironment::Create(*environment, CPdfTempEnvironment::TAccess::Writable, temporary));
    CPdfAutoReleasePtr<CPdfClipboardDocument> document;
    PDF_TRY(PdfCreate(document, temporary.Ptr()));
    PDF_TRY(document->Init());
    PDF_TRY(document->InitNew());
    result = std::move(document);
    return TPdfError::None;
}

TPdfError CPdfClipboardDocument::CreateFromBytes(TPdfBytes bytes, CPdfDocumentEnvironment* environment,
                                                 CPdfAutoReleasePtr<CPdfClipboardDocument>& result)
{
    if (!environment)
        return TPdfError::Unexpected;
    CPdfAutoReleasePtr<CPdfDocumentEnvironment> temporary;
    PDF_TRY(CPdfTempEnvironment::Create(*environment, CPdfTempEnvironment::TAccess::ReadOnly, temporary));
    CPdfAutoReleasePtr<CPdfClipboardDocument> document;
    PDF_TRY(PdfCreate(document, temporary.Ptr()));
    PDF_TRY(document->Init());
    CPdfFilePtr file;
    PDF_TRY(CPdfFileMem::Create(bytes, file));
    PDF_TRY(document->AttachFile(*file, TFileRole::External, 0));
    result = std::move(document);
    return TPdfError::None;
}

TPdfError CPdfClipboardDocument::SetRoot(CPdfObjectIdentifier id)
{
    PDF_TRY(SetRootId(id));
    m_rootId = id;
    return TPdfError::None;
}

TPdfError CPdfClipboardDocument::GetRootId(CPdfObjectIdentifier& id) const
{
    if (!m_rootId.IsNull()) {
        id = m_rootId;
        return TPdfError::None;
    }
    const CPdfAutoReleasePtr<const CPdfDictionary> trailer = Trailer();
    return trailer ? trailer->GetValueEx("Root", id) : TPdfError::Unexpected;
}

TPdfError CPdfClipboardDocument::SaveToBuffer(CPdfByteVector& bytes)
{
    const std::unique_ptr<CPdfFileMem> file = CPdfFileMem::Create();
    if (!file)
        return TPdfError::NoMemory;
    PDF_TRY(SaveCopy(*file));
    return bytes.Set(file->Contents());
}
