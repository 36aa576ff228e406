// The optimised save, which copies the document into a temporary one and writes that.

#include "core/environment/document_environment.h"
#include "core/failure_note.h"
#include "core/objects/object_filter.h"
#include "document/document.h"
#include "document/save_task.h"
#include "filters/security/security_handler.h"
#include "navigation/catalog.h"
#include "save/saver.h"
#include "save/trim_filter.h"
#include "save/update.h"

namespace {

// Saves a document by copying what is worth keeping into a temporary document and writing that one
// out. The task runs in two halves, each reporting up to 50 of 100: CopyFrom, which remaps
// references from the catalog and the trailer through a trimming filter, and then the output. The
// source supplies the security handler, and the copy supplies the objects. CopyFrom checks its
// work, so that a copy which lost pages fails the save before anything is written out.
constexpr uint64_t kWholeProgress = 100;
constexpr uint64_t kHalfProgress = kWholeProgress / 2;

using TOutcome = CPdfDocumentBase::CSaveTask::TOutcome;

/// Reports the progress of one operation as one half of the whole.
class CHalfProgress final : public IPdfProgressListener {
public:
    CHalfProgress(IPdfProgressListener* whole, uint64_t offset) : m_whole(whole), m_offset(offset) {}

    // The operation's own maximum is kept for scaling and not passed on, because the task has
    // already announced one maximum for both halves.
    void SetProgressMax(uint64_t progressMax) override { m_max = progressMax; }

    // Scales to the half and adds the offset: with offset 50 and maximum 200, a progress of 80 is
    // reported as 50 + 80 * 50 / 200 = 70. Progress beyond the maximum counts as the maximum.
    // Nothing is reported before a maximum is known, which also keeps zero out of the division.
    void SetProgress(uint64_t progress) override
    {
        if (m_whole && m_max != 0)
            m_whole->SetProgress(m_offset + std::min(progress, m_max) * kHalfProgress / m_max);
    }

private:
    IPdfProgressListener* m_whole;
    uint64_t m_offset;
    uint64_t m_max = 0;
};

class COptimizedSaveTask final : public CPdfDocumentBase::CSaveTask {
public:
    COptimizedSaveTask(CPdfDocument& document, const CPdfCompressionOptions& options, bool decodeContentStreams,
                       CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer)
        : CSaveTask(document, signal, observer),
          m_source(document),
          m_options(options),
          m_decodeContentStreams(decodeContentStreams)
    {}

    // Path and outcome are set before the task is started, since Write may then already be
    // running.
    TPdfError Start(std::u16string_view path, TOutcome outcome, CPdfTaskHandlePtr* taskHandle)
    {
        PDF_TRY(Init(path, outcome));
        return ExecuteAsync(*m_source.Environment(), taskHandle);
    }

private:
    // A set of identifiers asks for a save of some objects only, which is refused because the copy
    // is always made of the whole document.
    TPdfError Write(const CPdfSet<CPdfObjectIdentifier>* ids) override
    {
        if (ids)
            return RefuseLimitedSave("an optimised copy");
        if (Observer())
            Observer()->SetProgressMax(kWholeProgress);
        PDF_TRY(CacheFile());

        CPdfDocumentPtr copy;
        PDF_TRY(MakeCopy(copy));

        CPdfSecurityHandlerPtr securityHandler;
        // Loaded from the source, as the copy is a new document. The task's password is applied
        // only if there is one; otherwise the handler is used as loaded.
        PDF_TRY(CPdfSecurityHandler::Load(m_source, securityHandler));
        if (!Password().empty())
            PDF_TRY(securityHandler->SetPassword(Password()));

        CHalfProgress progress(Observer(), kHalfProgress);
        // The two forms exclude each other: decoding the content streams also turns object streams
        // off.
        return WriteOutput(*copy, {.progress = &progress,
                                   .securityHandler = securityHandler,
                                   .useObjectStreams = !m_decodeContentStreams,
                                   .decodeContentStreams = m_decodeContentStreams});
    }

    // The copy lives in a temporary environment derived from the source's. CreateInstance leaves
    // it without a catalog part, as CopyFrom demands.
    TPdfError MakeCopy(CPdfDocumentPtr& copy)
    {
        CPdfAutoReleasePtr<CPdfDocumentEnvironment> environment;
        PDF_TRY(CPdfTempEnvironment::Create(*m_source.Environment(), CPdfTempEnvironment::TAccess::Writable,
                                            environment, u".optimizing"));
        PDF_TRY(CPdfDocument::CreateInstance(environment, copy));
        CHalfProgress progress(Observer(), 0);
        PDF_TRY(copy->CopyFrom(m_source, m_options, Signal(), &progress));
        // The filter may have passed fewer objects than the announced maximum. The huge value is
        // cut to that maximum, so the first half ends at exactly 50.
        progress.SetProgress(UINT64_MAX);
        return TPdfError::None;
    }

    CPdfDocument& m_source;
    const CPdfCompressionOptions m_options;
    const bool m_decodeContentStreams;
};

/// The copy is the first version of a file, so both its identifiers are the source's permanent one.
TPdfError CopyFileIdentifier(CPdfDocument& source, const CPdfDictionary& trailer, CPdfDocument& copy)
{
    // Strings in the trailer's ID are never encrypted, so they must be taken as stored and not run
    // through decryption.
    CPdfResolver resolver(source, CPdfResolver::TStrings::AsStored);
    const CPdfArray* sourceIds = nullptr;
    CPdfByteString permanentId;
    TPdfError error = trailer.GetValueEx("ID", sourceIds, resolver);
    if (Succeeded(error))
        error = sourceIds->GetValueEx(0, permanentId, resolver);
    // A source without a usable identifier is no reason to stop; the copy then gets no ID here.
    if (Failed(error))
        return OnlyFatal(error);

    CPdfArrayPtr ids;
    PDF_TRY(PdfCreate(ids));
    PDF_TRY(ids->AddValueEx(permanentId));
    PDF_TRY(ids->AddValueEx(permanentId));
    return copy.SetTrailerValue("ID", ids);
}

// Handles only an Info entry that is a reference; with any other the copy gets none. The reference
// is wrapped in an object because RemapReferences works on objects.
TPdfError CopyInformation(CPdfDocument& source, const CPdfDictionary& trailer, CPdfDocument& copy,
                          CPdfIdentifierMap& map, const TPdfRemapOptions& options)
{
    CPdfObjectIdentifier id;
    if (Failed(trailer.GetValueEx("Info", id)))
        return TPdfError::None;
    const auto reference = CPdfSimpleObject::CreateReference(id);
    if (!reference)
        return TPdfError::NoMemory;
    PDF_TRY(RemapReferences(*reference, source, copy, map, options));
    // Remapping changes the reference in place, so the identifier is read again. It is null if the
    // target was not taken along, and then the trailer gets no Info.
    PDF_TRY(reference->GetValueEx(id));
    return id.IsNull() ? TPdfError::None : copy.SetTrailerValue("Info", reference);
}

/// Whether the catalog names a page tree, as an object or in place.
bool NamesPageTree(const CPdfDictionary& catalog)
{
    CPdfObjectIdentifier id;
    const CPdfObject* const pages = catalog.Find("Pages");
    // A reference that remapping has set to null does not count, which is how CopyFrom notices a
    // tree that was left out.
    return pages && (pages->Dictionary() || (Succeeded(pages->GetValueEx(id)) && !id.IsNull()));
}

/// The entries that no save writes anew, with what they reach.
TPdfError CopyKeptTrailerEntries(CPdfDocument& source, const CPdfDictionary& trailer, CPdfDocument& copy,
                                 CPdfIdentifierMap& map, const TPdfRemapOptions& options)
{
    for (const auto& [key, value] : trailer) {
        // Skips what a save writes by itself, such as entries that would describe the old file.
        if (!value || PdfIsRewrittenTrailerEntry(key))
            continue;
        CPdfObjectPtr kept;
        // Remapping changes the value in place, so it works on a clone and the source's trailer
        // stays as it was.
        PDF_TRY(value->Clone(kept));
        PDF_TRY(RemapReferences(*kept, source, copy, map, options));
        PDF_TRY(copy.SetTrailerValue(key, kept));
    }
    return TPdfError::None;
}

}  // namespace

// Fills a document fresh from CreateInstance; one that already has a catalog part is refused with
// InUse. If it fails later, the document is left half filled and should be thrown away.
TPdfError CPdfDocument::CopyFrom(CPdfDocument& source, const CPdfCompressionOptions& options,
                                 IPdfCancellationSignal* signal, IPdfProgressListener* progress)
{
    if (Part<CPdfCatalog>())
        return TPdfError::InUse;
    PDF_TRY(CreateCaches());
    PDF_TRY(InitNew());

    CPdfDictionaryPtr catalog;
    CPdfAutoReleasePtr<CPdfUpdate> sourceUpdate;
    PDF_TRY(source.GetCatalog(catalog));
    PDF_TRY(source.GetUpdate(sourceUpdate));
    // Object numbers in the source lie below this one, so it serves as the upper bound for the
    // filter's progress.
    if (progress)
        progress->SetProgressMax(sourceUpdate->NextObjectNumber());

    const CPdfObjectIdentifier catalogId = source.Part<CPdfCatalog>()->Id();
    PDF_TRY(PdfCheckEssentialObjects(source, catalogId, signal));
    CPdfIdentifierMap map;
    // The catalog is mapped to itself beforehand, so that references back to it resolve without
    // copying it a second time. It is stored under the same identifier once its own references are
    // remapped.
    PDF_TRY(map.SetEx(catalogId, catalogId));
    CPdfObjectTrimFilter filter(source, options, progress);
    const TPdfRemapOptions remap = {.filter = &filter, .keepIdentifiers = true, .drawsStreams = true, .signal = signal};
    // Asked before remapping, which changes `catalog` in place. A source that names no page tree
    // at all is not held to have lost one.
    const bool hasPageTree = NamesPageTree(*catalog);
    PDF_TRY(RemapReferences(*catalog, source, *this, map, remap));
    // The filter leaves out pages that are not in the tree, and nothing may take the tree, or a page of it, along.
    if (hasPageTree && !NamesPageTree(*catalog))
        return PdfNoteFailure(TPdfError::Corrupted, "the copy would lose the page tree that the catalog names");
    if (const auto trailer = source.Trailer()) {
        PDF_TRY(CopyFileIdentifier(source, *trailer, *this));
        PDF_TRY(CopyInformation(source, *trailer, *this, map, remap));
        PDF_TRY(CopyKeptTrailerEntries(source, *trailer, *this, map, remap));
    }
    RaiseVersion(source.Version());  // A save never lowers it, but the copy's is that of a new document.

    // The catalog is stored only now, with its final references, and must be in place before
    // LoadStructure makes the parts from it.
    PDF_TRY(SetObject(catalogId, *catalog));
    PDF_TRY(SetRootId(catalogId));
    PDF_TRY(LoadStructure(catalogId));
    // The earlier check sees only a missing tree; this one also finds a tree that survived with
    // fewer or more pages.
    return PageCount() == source.PageCount()
               ? TPdfError::None
               : PdfNoteFailure(TPdfError::Corrupted, "the copy would not hold every page of the document");
}

// The document goes on with the saved file, unlike after SaveOptimizedCopyAsync, which differs
// only in this outcome.
TPdfError CPdfDocument::SaveOptimizedAsync(std::u16string_view path, const CPdfCompressionOptions& options,
                                           bool decodeContentStreams, CPdfCancellationSignal* signal,
                                           CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle)
{
    const auto task = PdfMake<COptimizedSaveTask>(*this, options, decodeContentStreams, signal, observer);
    return task ? task->Start(path, TOutcome::ContinuesOnSavedFile, taskHandle) : TPdfError::NoMemory;
}

TPdfError CPdfDocument::SaveOptimizedCopyAsync(std::u16string_view path, const CPdfCompressionOptions& options,
                                               bool decodeContentStreams, CPdfCancellationSignal* signal,
                                               CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle)
{
    const auto task = PdfMake<COptimizedSaveTask>(*this, options, decodeContentStreams, signal, observer);
    return task ? task->Start(path, TOutcome::Nothing, taskHandle) : TPdfError::NoMemory;
}
