// Making a document, from a file or from nothing, and loading its parts.

#include "content/color/icc_profile.h"
#include "content/xobject/xobject_cache.h"
#include "core/environment/document_environment.h"
#include "core/strings/date_time.h"
#include "core/version.h"
#include "document/document_task.h"
#include "document/event_handler.h"
#include "document/page.h"
#include "document/page_ancestors.h"
#include "document/xfa_form.h"
#include "fonts/document_fonts.h"
#include "navigation/catalog.h"
#include "navigation/metadata/document_info.h"
#include "navigation/named_destinations.h"

namespace {

// Brings a document to life in stages, from a file or empty. CreateInstance makes the bare object,
// a file or a new state is attached to it, CreateCaches adds the caches, and LoadStructure makes
// the parts and loads their state. A file that needs a password stops before the last stage, which
// Authenticate then carries out. The second half keeps the caches in step with changed objects.
constexpr CPdfVersion kNewDocumentVersion(107);

// The page tree is added before the catalog, which refers to it by the identifier that AddObject
// hands back. It starts with a count of 0 and no kids.
TPdfError AddEmptyCatalog(CPdfDocument& document, CPdfObjectIdentifier& catalogId)
{
    CPdfDictionaryPtr pages;
    CPdfArrayPtr kids;
    CPdfObjectIdentifier pagesId;
    PDF_TRY(PdfCreate(pages));
    PDF_TRY(PdfCreate(kids));
    PDF_TRY(pages->SetValueEx("Type", CPdfName("Pages")));
    PDF_TRY(pages->SetValueEx("Count", 0));
    PDF_TRY(pages->SetValueEx("Kids", kids));
    PDF_TRY(document.AddObject(*pages, pagesId));

    CPdfDictionaryPtr catalog;
    PDF_TRY(PdfCreate(catalog));
    PDF_TRY(catalog->SetValueEx("Type", CPdfName("Catalog")));
    PDF_TRY(catalog->SetValueEx("Pages", pagesId));
    PDF_TRY(document.AddObject(*catalog, catalogId));
    return document.SetRootId(catalogId);
}

}  // namespace

// Opens a file in two steps: OnExecuteAsync attaches it and makes the caches, and OnPostExecute
// loads the structure. The options are the task's own copy, because OpenPath changes them.
class CPdfDocument::OpenDocumentTask final : public CPdfDocumentTask {
public:
    OpenDocumentTask(CPdfDocument& document, const TOpenOptions& options, CPdfCancellationSignal* signal = nullptr,
                     CPdfAsyncTaskObserver* observer = nullptr)
        : CPdfDocumentTask(document, signal, observer), m_options(options)
    {}

    /// The task needs one of these before it runs.
    TPdfError SetPath(std::u16string_view path) { return m_path.Set(path); }
    // The task keeps a duplicate for reading, so it does not depend on the caller's file object
    // while it runs.
    TPdfError SetFile(const CPdfFile& file) { return file.Duplicate(CPdfFile::TFlags::Read, m_file); }

private:
    TPdfError OnExecuteAsync() override
    {
        // A file given by SetFile wins; the path is used only without one.
        if (!m_file)
            PDF_TRY(OpenPath());
        const CPdfFilePtr file = std::move(m_file);
        // Read after OpenPath, which sets `external` according to the file it ended up with.
        const TFileRole role = m_options.external ? TFileRole::External : TFileRole::WorkingCopy;
        PDF_TRY(Document().AttachFile(*file, role, m_options.size, m_options.sections));
        if (m_options.makeWorkingCopy)
            PDF_TRY(Document().CacheFile(Signal()));
        return Document().CreateCaches();
    }

    // Waiting for a password counts as success: the document is handed over without its parts, and
    // the first successful Authenticate calls FinishOpening instead.
    TPdfError OnPostExecute(TPdfError result) override
    {
        PDF_TRY(result);
        return Document().RequiresPassword() ? TPdfError::None : Document().FinishOpening();
    }

    // Prefers the working copy in the cache to the file at the path. Only two failures mean that
    // there is no copy: Unsupported when asking for its name and AccessDenied when opening it. Any
    // other error ends the opening rather than passing over a copy that may hold changes.
    TPdfError OpenPath()
    {
        const CPdfDocumentEnvironment& environment = *Document().Environment();
        CPdfStringBuffer workingCopy;
        TPdfError error = environment.GetCacheFileName(workingCopy);
        bool isAbsent = error == TPdfError::Unsupported;
        if (Succeeded(error)) {
            error = environment.OpenFile(workingCopy, CPdfFile::TFlags::Read, m_file);
            isAbsent = error == TPdfError::AccessDenied;
        }
        if (Succeeded(error)) {
            // `isAbsent` is false on the way in; SettleWorkingCopy can set it, and then the opened
            // copy is dropped and the path is opened as if no copy had been found.
            PDF_TRY(Document().SettleWorkingCopy(*m_file, m_path, isAbsent));
            if (isAbsent)
                m_file.reset();
            else
                PDF_TRY(Document().OwnWorkingCopy(m_file, Signal()));
        }
        // With a working copy `external` becomes false whatever the caller asked for, and without
        // one it becomes true.
        m_options.external = isAbsent;
        return isAbsent ? environment.OpenFile(m_path, CPdfFile::TFlags::Read, m_file) : error;
    }

    TOpenOptions m_options;
    CPdfStringBuffer m_path;
    CPdfFilePtr m_file;
};

// The kinds are only remembered here. CreateParts makes the parts once the structure can be read,
// which may be after a password.
CPdfDocument::CPdfDocument(CPdfDocumentEnvironment* environment, std::span<const TPdfPartKind> parts)
    : CPdfDocumentBase(environment), m_partKinds(parts)
{}

CPdfDocument::~CPdfDocument()
{
    // The revision writer detaches the parts, which may still ask for the whole document.
    ReleaseFile();
}

// The page ancestors and named destinations are made here, so every document has them and the
// invalidating methods use them unchecked. The other caches come later with CreateCaches and are
// checked for null.
TPdfError CPdfDocument::CreateInstance(CPdfDocumentEnvironment* environment, CPdfDocumentPtr& result,
                                       std::span<const TPdfPartKind> parts)
{
    CPdfDocumentPtr document;
    PDF_TRY(PdfCreate(document, environment, parts));
    PDF_TRY(document->Init());
    PDF_TRY(PdfCreate(document->m_pageAncestors, *document));
    PDF_TRY(PdfCreate(document->m_namedDestinations, *document));
    result = std::move(document);
    return TPdfError::None;
}

// `result` is set only after the task has succeeded. The document may still need a password then,
// and has no parts until it gets one.
TPdfError CPdfDocument::Open(CPdfDocumentEnvironment* environment, const CPdfFile& file, const TOpenOptions& options,
                             CPdfDocumentPtr& result)
{
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<OpenDocumentTask> task;
    PDF_TRY(CreateInstance(environment, document, options.parts));
    PDF_TRY(PdfCreate(task, *document, options));
    PDF_TRY(task->SetFile(file));
    PDF_TRY(task->Execute());
    result = std::move(document);
    return TPdfError::None;
}

TPdfError CPdfDocument::Open(CPdfDocumentEnvironment& environment, std::u16string_view path,
                             const TOpenOptions& options, CPdfDocumentPtr& result)
{
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<OpenDocumentTask> task;
    PDF_TRY(CreateInstance(&environment, document, options.parts));
    PDF_TRY(PdfCreate(task, *document, options));
    PDF_TRY(task->SetPath(path));
    PDF_TRY(task->Execute());
    result = std::move(document);
    return TPdfError::None;
}

// The document has no out parameter here, since it is not ready on return: the task observer,
// which holds it, connects the end of the task with `observer`. The returned error tells only
// whether the task could be set up and started.
TPdfError CPdfDocument::OpenAsync(CPdfDocumentEnvironment& environment, std::u16string_view path,
                                  const TOpenOptions& options, CPdfCancellationSignal* signal,
                                  CPdfLoadObjectObserver<CPdfDocument>& observer, CPdfTaskHandlePtr* taskHandle)
{
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfLoadObjectTaskObserver<CPdfDocument>> taskObserver;
    CPdfAutoReleasePtr<OpenDocumentTask> task;
    PDF_TRY(CreateInstance(&environment, document, options.parts));
    PDF_TRY(PdfCreate(taskObserver, *document, observer));
    PDF_TRY(PdfCreate(task, *document, options, signal, taskObserver));
    PDF_TRY(task->SetPath(path));
    return task->ExecuteAsync(taskHandle);
}

TPdfError CPdfDocument::Create(CPdfDocumentEnvironment& environment, CPdfDocumentPtr& result)
{
    CPdfDocumentPtr document;
    PDF_TRY(CreateInstance(&environment, document));
    PDF_TRY(document->InitEmpty());
    PDF_TRY(document->PostOpenEvent());
    result = std::move(document);
    return TPdfError::None;
}

// The order matters: the catalog must exist before LoadStructure makes the parts from it, and the
// creation stamp needs the information part that LoadStructure makes.
TPdfError CPdfDocument::InitEmpty()
{
    PDF_TRY(InitNew());
    RaiseVersion(kNewDocumentVersion);
    PDF_TRY(CreateCaches());
    CPdfObjectIdentifier catalogId;
    PDF_TRY(AddEmptyCatalog(*this, catalogId));
    PDF_TRY(LoadStructure(catalogId));
    // Not every failure to write the date or the product name stops the creation; OnlyFatal
    // decides which ones do.
    PDF_TRY(OnlyFatal(StampCreation()));

    // A barrier, because undoing or discarding the first edit would otherwise take the catalog with it.
    return CPdfDocumentBase::PushState(nullptr, TPdfUndo::Disabled);
}

// Must run after LoadStructure, since it uses the information part without a check. The date is
// set first and remains if the product name cannot be had.
TPdfError CPdfDocument::StampCreation()
{
    CPdfDateTime now;
    PDF_TRY(now.InitNow());
    CPdfDocumentInfo& info = *Part<CPdfDocumentInfo>();
    PDF_TRY(info.SetCreationDate(now));
    CPdfStringBuffer productName;
    PDF_TRY(Environment()->GetProductName(productName));
    return info.SetCreator(productName);
}

TPdfError CPdfDocument::Authenticate(std::u16string_view password)
{
    PDF_TRY(CPdfDocumentBase::Authenticate(password));
    // A catalog part shows that FinishOpening has already run, and running it again would add the
    // parts twice. The catalog may be there although a later part failed, so the kept result is
    // returned and not plain success.
    return Part<CPdfCatalog>() ? m_structureResult : FinishOpening();
}

// The result is kept for later calls of Authenticate. The open event is posted only for a
// structure that loaded.
TPdfError CPdfDocument::FinishOpening()
{
    m_structureResult = LoadStructure({});
    PDF_TRY(m_structureResult);
    return PostOpenEvent();
}

TPdfError CPdfDocument::CreateCaches()
{
    // The size of this cache comes from the environment, so a document without one has no XObject
    // cache.
    if (Environment())
        PDF_TRY(PdfCreate(m_xobjectCache, Environment()->XObjectCacheSize()));
    PDF_TRY(PdfCreate(m_iccProfiles));
    return PdfCreate(m_fonts, *this);
}

// For a change of the whole state, where any object may differ: everything derived from objects is
// dropped. It can be called before CreateCaches, hence the checks.
void CPdfDocument::InvalidateCaches()
{
    m_pageAncestors->Clear();
    m_namedDestinations->Clear();
    if (m_fonts)
        m_fonts->Clear();
    if (m_xobjectCache)
        m_xobjectCache->Clear();
    if (m_iccProfiles)
        m_iccProfiles->Clear();
    if (IPdfXfaForm* const xfa = XfaForm())
        xfa->OnDocumentChanged({});  // Another state brings the data packet of its own.
}

// Drops as little as each cache allows: those that can be asked by identifier lose one entry,
// while named destinations and fonts are cleared whole.
void CPdfDocument::OnObjectReplaced(CPdfObjectIdentifier id)
{
    m_pageAncestors->Forget(id);
    m_namedDestinations->Clear();
    if (m_fonts)
        m_fonts->Clear();  // A font is made of many objects, and it is not known which.
    if (m_xobjectCache)
        m_xobjectCache->Remove(id);
    if (m_iccProfiles)
        m_iccProfiles->Remove(id);
    if (IPdfXfaForm* const xfa = XfaForm())
        xfa->OnDocumentChanged(id);
}

/// `catalogId` counts only when the trailer names no catalog.
TPdfError CPdfDocument::LoadStructure(CPdfObjectIdentifier catalogId)
{
    if (const auto trailer = Trailer())
        PdfIgnore(trailer->GetValueEx("Root", catalogId));
    // All parts are made and registered before any state is loaded, because LoadPartsState works
    // on the registered ones. The version comes last, since it is read from the catalog.
    PDF_TRY(CreateParts(catalogId));
    PDF_TRY(LoadPartsState());
    return AdoptCatalogVersion();
}

// `key` is the address of the part type's kPdfPartKey. The part is listed before it is registered,
// so a failed registration still leaves it in the list.
TPdfError CPdfDocument::AddPart(const void* key, CPdfSerializable& part)
{
    PDF_TRY(m_parts.Add({key, PdfRetain(&part)}));
    return RegisterSerializable(part);
}

/// The catalog comes first, because the others hang their objects off it.
TPdfError CPdfDocument::CreateParts(CPdfObjectIdentifier catalogId)
{
    const CPdfAutoSyncLock lock(ObjectLock());
    CPdfAutoReleasePtr<CPdfCatalog> catalog;
    PDF_TRY(PdfCreate(catalog, *this, catalogId));
    PDF_TRY(AddPart(&kPdfPartKey<CPdfCatalog>, *catalog));
    for (const TPdfPartKind& kind : m_partKinds) {
        CPdfAutoReleasePtr<CPdfSerializable> part;
        PDF_TRY(kind.create(*this, part));
        PDF_TRY(AddPart(kind.key, *part));
    }
    return TPdfError::None;
}

TPdfError CPdfDocument::AdoptCatalogVersion()
{
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    PDF_TRY(GetCatalog(catalog));
    CPdfResolver resolver(this);
    CPdfName name;
    // The entry is optional, so a catalog without a readable one leaves the version as it is.
    if (Failed(catalog->GetValueEx("Version", name, resolver)))
        return TPdfError::None;
    CPdfVersion version;
    PDF_TRY(version.Parse(name));
    RaiseVersion(version);
    return TPdfError::None;
}
