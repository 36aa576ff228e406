/*
 * Makes the small PDF document that carries a copied annotation, and turns it into bytes and back.
 * A copy goes through Create, SetRoot and SaveToBuffer, a paste through CreateFromBytes and
 * GetRootId. Both begin in Make, which puts the document over a temporary environment.
 */
#include "document/clipboard_document.h"

#include "core/environment/document_environment.h"
#include "core/files/file_mem.h"

/// A document over a temporary environment of the given one, which only a writable one can change.
TPdfError CPdfClipboardDocument::Make(CPdfDocumentEnvironment* environment, bool writable,
                                      CPdfAutoReleasePtr<CPdfClipboardDocument>& result)
{
    if (!environment)
        return TPdfError::Unexpected;
    using TAccess = CPdfTempEnvironment::TAccess;
    CPdfAutoReleasePtr<CPdfDocumentEnvironment> temporary;
    PDF_TRY(CPdfTempEnvironment::Create(*environment, writable ? TAccess::Writable : TAccess::ReadOnly, temporary,
                                        u".clipboard"));
    // `result` is filled before Init runs, so a failing Init leaves a document in it. The callers
    // therefore pass a local pointer and hand it on only when every step has succeeded.
    PDF_TRY(PdfCreate(result, temporary.Ptr()));
    return result->Init();
}

TPdfError CPdfClipboardDocument::Create(CPdfDocumentEnvironment* environment,
                                        CPdfAutoReleasePtr<CPdfClipboardDocument>& result)
{
    CPdfAutoReleasePtr<CPdfClipboardDocument> document;
    PDF_TRY(Make(environment, true, document));
    PDF_TRY(document->InitNew());
    result = std::move(document);
    return TPdfError::None;
}

TPdfError CPdfClipboardDocument::CreateFromBytes(TPdfBytes bytes, CPdfDocumentEnvironment* environment,
                                                 CPdfAutoReleasePtr<CPdfClipboardDocument>& result)
{
    CPdfAutoReleasePtr<CPdfClipboardDocument> document;
    PDF_TRY(Make(environment, false, document));
    CPdfFilePtr file;
    PDF_TRY(CPdfFileMem::Create(bytes, file));
    PDF_TRY(document->AttachFile(*file, TFileRole::External, 0));
    result = std::move(document);
    return TPdfError::None;
}

TPdfError CPdfClipboardDocument::SetRoot(CPdfObjectIdentifier id)
{
    PDF_TRY(SetRootId(id));
    // Remembered only after the base class has accepted it, so a failure keeps the former root.
    m_rootId = id;
    return TPdfError::None;
}

TPdfError CPdfClipboardDocument::GetRootId(CPdfObjectIdentifier& id) const
{
    // A document opened from bytes has no identifier set, so its trailer answers.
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
    // The copy is written to a file in memory, and `bytes` changes only once that has succeeded.
    PDF_TRY(SaveCopy(*file));
    return bytes.Set(file->Contents());
}
