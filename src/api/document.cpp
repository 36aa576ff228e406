// The document's lifetime and properties.

#include "pdf/document.h"

#include "api/background.h"
#include "api/document_observer.h"
#include "api/load_observer.h"
#include "api/platform/application_environment.h"
#include "api/platform/file_win.h"
#include "content/optional/optional_content.h"
#include "core/environment/document_environment.h"
#include "core/failure_note.h"
#include "core/version.h"
#include "document/document.h"
#include "document/event.h"
#include "pdf/document_info.h"
#include "pdf/name_dictionary.h"
#include "pdf/optional_content.h"
#include "pdf/outline.h"
#include "pdf/utils.h"

namespace PDF {

namespace {

/// The document owns the part, so the pointer that is handed out holds the document.
template <typename Part>
std::shared_ptr<Part> KeptPart(Document& document, std::unique_ptr<Part>& part)
{
    if (!part)
        part = std::make_unique<Part>(document);
    return {document.shared_from_this(), part.get()};
}

template <typename... Parts>
void DisposeParts(const std::unique_ptr<Parts>&... parts)
{
    ((parts ? parts->Dispose() : void()), ...);
}

/// A failure to open names the file, as one that cannot be read does already: among many, it says which one failed.
std::string NamingTheFile(std::string_view about, const std::filesystem::path& path)
{
    const std::string named = path.string();
    return about.starts_with(named) ? std::string(about) : about.empty() ? named : named + ": " + std::string(about);
}

void CheckOpening(TPdfError error, const std::filesystem::path& path)
{
    if (Succeeded(error) || error == TPdfError::Canceled)
        return;
    Check(error, NamingTheFile(PdfTakeFailureNote(error), path));
}

/// The same for a failure that a background opening ended with.
[[noreturn]] void RethrowNamingTheFile(const Error& error, const std::filesystem::path& path)
{
    std::string_view about = error.what();
    about.remove_prefix(std::min(about.size(), Error::Description(error.Code()).size()));
    if (about.starts_with(": "))
        about.remove_prefix(2);
    throw Error(error.Code(), NamingTheFile(about, path));
}

}  // namespace

std::shared_ptr<Document> Document::Open(const std::filesystem::path& path,
                                         const std::shared_ptr<DocumentEnvironment>& environment)
{
    BeginFileWork();
    CPdfDocumentPtr engine;
    if (environment) {
        // Through the environment, which reads the working copy that a save left, so that the steps made on it are
        // replayed.
        CheckOpening(CPdfDocument::Open(environment->PdfDocumentEnvironment(), ToEngine(path), {}, engine), path);
        return Wrap(environment, *engine, path);
    }
    CPdfFilePtr file;
    CheckOpening(CPdfFileWin::Open(ToEngine(path), CPdfFile::TFlags::Read, file), path);
    CheckOpening(CPdfDocument::Open(nullptr, *file, {}, engine), path);
    return Wrap(environment, *engine, path);
}

Task<std::shared_ptr<Document>> Document::OpenAsync(const std::filesystem::path& path,
                                                    const std::shared_ptr<DocumentEnvironment>& environment,
                                                    std::stop_token cancellationToken)
{
    const auto observer = MakeOrThrow<CPdfLoadDocumentObserver>();
    const Task<> opening = StartTask(&Required(environment), [&](CPdfTaskHandlePtr* handle) {
        return CPdfDocument::OpenAsync(environment->PdfDocumentEnvironment(), ToEngine(path),
                                       {.makeWorkingCopy = !Utils::IsLocalPath(path)},
                                       CPdfCancellationSignalImpl::Create(cancellationToken), *observer, handle);
    });
    return opening.Then([=](const Task<>& ended) {
        try {
            return Wrap(environment, observer->Result(ended), path);
        } catch (const Error& error) {
            RethrowNamingTheFile(error, path);
        }
    });
}

std::shared_ptr<Document> Document::Create(const std::shared_ptr<DocumentEnvironment>& environment)
{
    CPdfDocumentPtr engine;
    Check(CPdfDocument::Create(Required(environment).PdfDocumentEnvironment(), engine));
    const std::shared_ptr<Document> document = Wrap(environment, *engine, {});
    if (const auto workingCopy = environment->CacheFile())
        document->SaveCopy(*workingCopy);
    return document;
}

std::shared_ptr<Document> Document::Wrap(const std::shared_ptr<DocumentEnvironment>& environment, CPdfDocument& engine,
                                         const std::filesystem::path& path)
{
    const auto document = std::make_shared<Document>(environment, engine);
    document->m_pObserver = std::make_unique<CPdfDocumentObserverImpl>(document);
    engine.SetObserver(document->m_pObserver.get());
    document->LockFile(path);
    document->mContainsXFA = Utils::ContainsXFA(document);
    return document;
}

Document::Document(std::shared_ptr<DocumentEnvironment> environment, CPdfDocument& document)
    : mEnvironment(std::move(environment)), m_pDocument(Hold(document))
{}

Document::~Document()
{
    Dispose();
}

void Document::Close(bool postEvent)
{
    if (!m_pDocument)
        return;
    if (mOptionalContent)
        mOptionalContent->Close();
    if (mOutline)
        mOutline->Close();
    m_pDocument->Close(postEvent);
    m_pDocument->SetObserver(nullptr);
    UnlockFile();
}

void Document::Dispose() noexcept
{
    Close(false);
    DisposeParts(mOutline, mDocumentInfo, mNameDictionary, mOptionalContent);
    m_pDocument.reset();
}

CPdfDocument& Document::PdfDocument() const
{
    return AliveAndOpen(m_pDocument);
}

/// A document that reads a working copy holds its own file open too, so that nobody overwrites it meanwhile.
void Document::LockFile(const std::filesystem::path& path)
{
    UnlockFile();
    if (m_pDocument && m_pDocument->IsCached() && m_pDocument->Environment())
        PdfIgnore(m_pDocument->Environment()->OpenFile(ToEngine(path), CPdfFile::TFlags::Read, m_pLockFile));
    mPath = path;
}

void Document::UnlockFile()
{
    m_pLockFile.reset();
}

bool Document::RequiresPassword() const
{
    return PdfDocument().RequiresPassword();
}

void Document::SetPassword(std::u16string_view password)
{
    const PDF::Permissions before = Permissions();
    const TPdfError accepted = PdfDocument().Authenticate(password);
    Check(accepted, accepted == TPdfError::AccessDenied ? "the password is not the document's" : "");
    mContainsXFA = mContainsXFA || Utils::ContainsXFA(shared_from_this());
    if (Permissions() != before) {
        Notify(weak_from_this(), &Document::PropertyChanged, {"Permissions"});
        Notify(weak_from_this(), &Document::PropertyChanged, {"EffectivePermissions"});
    }
}

std::u16string Document::Password() const
{
    CPdfStringBuffer password;
    Check(PdfDocument().Password(password));
    return std::u16string(password.View());
}

Permissions Document::Permissions() const
{
    const auto granted = PDF::Permissions(PdfDocument().Permissions());
    return mContainsXFA ? granted & ~(Permissions::Assemble | Permissions::GeneralModify) : granted;
}

Permissions Document::FullAccessPermissions() const
{
    return PDF::Permissions(PdfDocument().FullAccessPermissions());
}

Permissions Document::EffectivePermissions() const
{
    return Permissions() & (PdfDocument().UIModificationsDisabled() ? Permissions::ReadOnly : Permissions::All);
}

void Document::DisableModifications()
{
    PdfDocument().DisableUIModifications();
}

void Document::EnableModifications()
{
    PdfDocument().EnableUIModifications();
}

std::u16string Document::Version() const
{
    CPdfAsciiStringBuffer text;
    Check(PdfDocument().Version().Format(text));
    return FromUtf8(text);
}

std::int64_t Document::OriginalFileSize() const
{
    return std::int64_t(PdfDocument().OriginalFileSize());
}

std::optional<PageLayoutMode> Document::PageLayout() const
{
    CPdfDocument::TPageLayout layout{};
    return Succeeded(PdfDocument().GetPageLayout(layout)) ? std::optional(PageLayoutMode(layout)) : std::nullopt;
}

std::optional<PageMode> Document::PageMode() const
{
    CPdfDocument::TPageMode mode{};
    return Succeeded(PdfDocument().GetPageMode(mode)) ? std::optional(PDF::PageMode(mode)) : std::nullopt;
}

bool Document::IsModified() const
{
    return m_pDocument && m_pDocument->IsModified();
}

bool Document::IsTagged() const
{
    return m_pDocument && m_pDocument->IsTagged();
}

bool Document::HasAnyIdsMarkedAsQuickSign() const
{
    return m_pDocument && m_pDocument->HasAnyIdsMarkedAsQuickSign();
}

std::shared_ptr<OptionalContent> Document::OptionalContent()
{
    const CPdfDocument& document = PdfDocument();
    if (!mOptionalContent) {
        CPdfAutoReleasePtr<CPdfOptionalContent> engine;
        if (Failed(document.GetOptionalContent(engine)) || !engine->HasActiveConfiguration())
            return nullptr;
        mOptionalContent = std::make_unique<PDF::OptionalContent>(*this, *engine);
    }
    return {shared_from_this(), mOptionalContent.get()};
}

std::shared_ptr<Outline> Document::Outline()
{
    return KeptPart(*this, mOutline);
}

std::shared_ptr<DocumentInfo> Document::DocumentInfo()
{
    return KeptPart(*this, mDocumentInfo);
}

std::shared_ptr<NameDictionary> Document::NameDictionary()
{
    return KeptPart(*this, mNameDictionary);
}

void Document::ClearFocus()
{
    PdfIgnore(PdfDocument().ClearFocus());
}

bool Document::InteractiveFeaturesEnabled() const
{
    return PdfDocument().InteractiveFeaturesEnabled();
}

void Document::SetInteractiveFeaturesEnabled(bool enabled)
{
    if (enabled)
        PdfDocument().EnbleInteractiveFeatures();
    else
        PdfDocument().DisableIntractiveFeatures();
}

void Document::PauseScripts()
{
    PdfDocument().PauseScripts();
}

void Document::ResumeScripts()
{
    PdfDocument().ResumeScripts();
}

Task<> Document::EvaluateScript(std::u16string_view script, std::u16string_view contentType,
                                std::stop_token cancellationToken)
{
    Task<> task(nullptr);
    const bool singleThreaded = Environment()->Environment()->PdfEnvironment().IsSingleThreaded();
    const auto event =
        MakeConsoleText(&PdfDocument(), script, contentType, std::move(cancellationToken), singleThreaded, task);
    Check(PdfDocument().Post(*event));
    return task;
}

void Document::UpdateCurrentPage(std::int32_t page)
{
    if (page < 0)
        Check(TPdfError::InvalidArgument);
    Check(PdfPostNewEvent<CPdfPageChangedEvent>(PdfDocument(), PdfDocument(), size_t(page)));
}

bool Document::IsProcessingScript() const
{
    return PdfDocument().ProcessingScript();
}

bool Document::IsEventQueueEmpty() const
{
    return PdfDocument().IsEventQueueEmpty();
}

bool Document::CanSaveWritableForm() const
{
    return PdfDocument().CanSaveWritableForm();
}

}  // namespace PDF
