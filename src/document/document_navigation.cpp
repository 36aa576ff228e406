// The document's way to its actions, attachments and descriptive data.

#include "document/document.h"
#include "navigation/actions/action_loader.h"
#include "navigation/actions/actions.h"
#include "navigation/metadata/document_info.h"
#include "navigation/name_dictionary.h"

// Gives access to the document's descriptive parts and passes the making of actions and
// attachments on to the navigation classes, with the document as their context. The two getters
// hold the object lock while they look up and retain the part, so the caller gets a reference of
// its own. A part the document does not have is reported as AccessDenied for the information and
// as Unexpected for the names.
TPdfError CPdfDocument::GetDocumentInfo(CPdfAutoReleasePtr<CPdfDocumentInfo>& info) const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    info = PdfRetain(Part<CPdfDocumentInfo>());
    return info ? TPdfError::None : TPdfError::AccessDenied;
}

TPdfError CPdfDocument::GetNameDictionary(CPdfAutoReleasePtr<CPdfNameDictionary>& names) const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    names = PdfRetain(Part<CPdfNameDictionary>());
    return names ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfDocument::LoadAction(const CPdfObject& value, TPdfKeepCopy keepCopy, CPdfActionPtr& action)
{
    return CPdfActionLoader(*this, keepCopy).Load(value, action);
}

// The destination has to load as an array before any action is made.
TPdfError CPdfDocument::CreateGoToAction(const CPdfObject& destination, CPdfActionPtr& action)
{
    CPdfDestination loaded;
    PDF_TRY(loaded.LoadArray(*this, destination));
    PDF_TRY(CPdfActionGoTo::Create(loaded, action));
    // PDF_TRY has returned by now if the creation failed, so there is an action to bind to this
    // document.
    action->MadeFor(*this);
    return TPdfError::None;
}

TPdfError CPdfDocument::EmbedFile(std::u16string_view path, std::string_view mimeType, std::u16string_view description,
                                  const IPdfCancellationSignal* signal, IPdfProgressListener* progress,
                                  CPdfFileSpecificationPtr& result)
{
    return CPdfFileSpecification::EmbedFile(*this, path, mimeType, description, signal, progress, result);
}
