/*
 * Stands between the application's Environment and the engine. The engine puts its questions to
 * one EnvironmentOwner, which converts the arguments and hands them to the Environment; the
 * requests of scripts take the same way, but behind a guard that keeps exceptions from unwinding
 * into the engine. Where the Environment has no answer of its own, its methods here fall back on
 * the engine's defaults. PdfEnvironment() is the gate to the engine object and refuses once
 * Dispose has run. DocumentEnvironment adds the cache and update files of documents and shares
 * ownership of the Environment it was made from.
 */
#include "pdf/environment.h"

#include "api/background.h"
#include "api/bridge.h"
#include "api/platform/application_environment.h"
#include "api/platform/debug_output.h"
#include "document/event.h"
#include "js/js_event_handler.h"
#include "pdf/actions.h"
#include "pdf/document.h"
#include "xfa/model/xfa.h"

namespace PDF {

namespace {

/// Runs a notification of the application's; what its handlers throw stays here.
template <typename Notify, typename Answer = std::invoke_result_t<Notify>>
Answer Contained(Notify notify, Answer otherwise = {})
{
    try {
        return notify();
    } catch (const std::exception& error) {
        PdfDebugOutput(error.what());
    } catch (...) {
        PdfDebugOutput("a script notification threw");
    }
    // Reached only after one of the handlers above has logged, so the caller gets a usable answer
    // in place of the exception.
    return otherwise;
}

template <typename Notify>
void ContainedVoid(Notify notify)
{
    // The comma expression yields 0, which gives Contained a value to return; with a void result
    // its parameter of type Answer would not compile.
    Contained([&] { return (notify(), 0); });
}

/// Puts the engine's questions to the application, and the requests of its scripts.
class EnvironmentOwner final : public CPdfEnvironmentOwner, public IPdfJSApplication {
public:
    // The Environment is still being constructed when it passes itself in, so nothing may be
    // called on it here; only the reference is stored.
    explicit EnvironmentOwner(Environment& environment) : m_environment(environment) {}

    std::optional<TPdfFontLocation> GetFont(const CPdfFontDescriptor& descriptor,
                                            std::optional<std::string_view> collection, size_t fallbackLevel,
                                            const CPdfRichTextStyle* style) override
    {
        TPdfFontLocation location;
        // Weight, italic and stretch go in as references and are filled by the application, while
        // the returned Uri says whether there is a font at all.
        const std::optional<Uri> uri = m_environment.GetFont(
            FontDescriptor(descriptor), collection ? std::optional(FromUtf8(*collection)) : std::nullopt,
            int32_t(fallbackLevel), style ? std::make_shared<const RichTextStyle>(*style) : nullptr, location.weight,
            location.italic, location.stretch);
        if (!uri)
            return std::nullopt;
        location.uri = uri->ToString();
        return location;
    }

    int32_t XObjectCacheSize() const override { return m_environment.XObjectCacheSize(); }
    std::optional<std::u16string> ProductName() const override { return m_environment.ProductName(); }
    std::string TesseractDir() const override { return m_environment.TesseractDir(); }

    void Log(PdfLogLevel level, std::string_view message) override
    {
        m_environment.Log(LogLevel(level), FromUtf8(message));
    }

    // One object plays both roles, so the engine's owner and the scripts' application have the
    // same lifetime and speak to the same Environment.
    IPdfJSApplication* ScriptApplication() override { return this; }

    void OnConsoleWrite(std::u16string_view text) override
    {
        ContainedVoid([&] { m_environment.OnConsoleWrite(text); });
    }
    void OnBeep(TPdfJSBeepType type) override
    {
        ContainedVoid([&] { m_environment.OnBeep(BeepType(type)); });
    }
    // A handler that throws counts as Cancel. The fallback is spelled out because the default
    // would be the zero value of the enumeration, whatever button that is.
    TPdfJSAlertResult OnAlert(std::u16string_view message, TPdfJSAlertIcon icon, TPdfJSAlertType type,
                              std::u16string_view title) override
    {
        return Contained(
            [&] { return TPdfJSAlertResult(m_environment.OnAlert(message, AlertIcon(icon), AlertType(type), title)); },
            TPdfJSAlertResult::Cancel);
    }
    void OnExec(CPdfAction& action) override
    {
        // The action is wrapped inside the lambda, so that a failure to create the wrapper is
        // contained like one of the handler.
        ContainedVoid([&] { m_environment.OnExec(Action::Create(nullptr, &action)); });
    }
    void OnEditWidget(int32_t page, CPdfObjectIdentifier widget) override
    {
        ContainedVoid([&] { m_environment.OnEditWidget(page, FromEngine(widget)); });
    }
    void OnGoToPage(int32_t page) override
    {
        ContainedVoid([&] { m_environment.OnGoToPage(page); });
    }
    void OnPrint(const xfa::TPrintSettings& settings) override
    {
        // The settings are copied into the application's own type; what a handler changes in the
        // request does not travel back to the engine.
        PrintEventArgs request;
        request.PrintDlgBox = settings.showDialog;
        request.StartPage = settings.firstPage;
        request.EndPage = settings.lastPage;
        request.CancelDlgBox = settings.cancelDialog;
        request.FitPage = settings.fitPage;
        request.PrintAsImage = settings.asImage;
        request.ReverseOrder = settings.reverse;
        request.PrintAnnotations = settings.annotations;
        ContainedVoid([&] { m_environment.OnPrint(request); });
    }
    void OnCannotSaveWritable() override
    {
        ContainedVoid([&] { m_environment.OnCannotSaveWritable(); });
    }
    void OnEventProcessingStarted() override
    {
        ContainedVoid([&] { m_environment.OnEventProcessingStarted(); });
    }
    void OnEventProcessingEnded() override
    {
        ContainedVoid([&] { m_environment.OnEventProcessingEnded(); });
    }
    bool IsEditor() const override { return m_environment.IsEditor(); }
    IPdfEnvironment& PdfEnvironment() override { return m_environment.PdfEnvironment(); }
    std::string JavascriptDir() const override { return m_environment.JavascriptDir().string(); }

private:
    Environment& m_environment;
};

}  // namespace

// The engine takes the owner by reference, so the owner must exist first. Members are initialized
// in the order of their declaration, so m_pOwner has to stay declared before m_pEnvironment.
Environment::Environment(bool singlethreaded, bool scriptsEnabled)
    : m_pOwner(std::make_unique<EnvironmentOwner>(*this)),
      m_pEnvironment(
          std::make_unique<CPdfEnvironment>(*m_pOwner, CPdfEnvironment::TOptions{singlethreaded, scriptsEnabled}))
{}

Environment::~Environment() = default;

// A script with a document runs in that document. Without one it becomes an event for a handler
// that belongs to the Environment, and the returned task stands for its outcome.
Task<> Environment::EvaluateScript(const std::shared_ptr<Document>& document, std::u16string_view script,
                                   std::u16string_view contentType, std::stop_token cancellationToken)
{
    if (document)
        return document->EvaluateScript(script, contentType, std::move(cancellationToken));
    // Empty until MakeConsoleText, which takes it by reference, ties it to the event.
    Task<> task(nullptr);
    const auto event = MakeConsoleText(nullptr, script, contentType, std::move(cancellationToken),
                                       PdfEnvironment().IsSingleThreaded(), task);
    // Made for the first script and kept, so later scripts without a document go to the same
    // handler.
    if (!m_pScripts) {
        IPdfJSApplication* const application = PdfEnvironment().ScriptApplication();
        if (!application)
            Check(TPdfError::Unsupported);
        CPdfAutoReleasePtr<CPdfEventHandler> made;
        // A failure throws before m_pScripts is set, so the next call tries again from the start.
        Check(CJSEventHandler::Create(*application, nullptr, TPdfJSStartup::Postponed, CJSEventHandler::TXfaSupport::No,
                                      made));
        m_pScripts = Hold(*made);
    }
    Check(m_pScripts->Post(*event));
    return task;
}

// Uses m_pEnvironment directly: PdfEnvironment() throws from the moment mDisposed is set, and an
// exception leaving this noexcept method would end the process. The engine object itself is not
// destroyed here.
void Environment::Dispose() noexcept
{
    mDisposed = true;
    // The scripts that run end at their next step and route nothing more through RunOnUIThread, which would wait for
    // this thread while it waits for theirs.
    m_pEnvironment->StopScripts();
    if (m_pScripts)
        m_pScripts->Stop();
    // Comes last, since joining waits for the threads and they end only once they have been told
    // to stop.
    m_pEnvironment->JoinBackgroundThreads();
}

std::filesystem::path Environment::CMapDir() const
{
    return CPdfEnvironment::DefaultCMapDir();
}

std::filesystem::path Environment::JavascriptDir() const
{
    // This is string concatenation, so the resource directory has to end in a separator: "res/"
    // gives "res/JS/", but "res" would give "resJS/".
    return CPdfEnvironment::DefaultResourceDir() + "JS/";
}

std::filesystem::path Environment::TesseractDir() const
{
    // The qualified name bypasses virtual dispatch. A plain call would reach EnvironmentOwner,
    // which asks this Environment again, without end.
    return m_pOwner->CPdfEnvironmentOwner::TesseractDir();
}

std::int32_t Environment::XObjectCacheSize() const
{
    return CPdfEnvironment::DefaultXObjectCacheSize;
}

std::optional<std::u16string> Environment::ProductName() const
{
    return std::nullopt;
}

std::optional<Uri> Environment::GetFont(const FontDescriptor& descriptor,
                                        const std::optional<std::u16string>& cidFontCollection,
                                        std::int32_t fallbackLevel, const std::shared_ptr<const RichTextStyle>& style,
                                        std::int32_t& width, bool& italic, double& stretch)
{
    // Kept in a local because the engine receives only a view of the text, which must stay valid
    // during the call.
    const auto collection = cidFontCollection ? std::optional(ToUtf8(*cidFontCollection)) : std::nullopt;
    // Qualified for the same reason as in TesseractDir: the base class has to answer, not the
    // override that leads back here.
    const std::optional<TPdfFontLocation> location =
        m_pOwner->CPdfEnvironmentOwner::GetFont(descriptor.PdfFontDescriptor(), collection, size_t(fallbackLevel),
                                                style ? &style->PdfRichTextStyle() : nullptr);
    if (!location)
        return std::nullopt;
    // The three outputs are written only when a font was found; after a null answer they hold what
    // the caller put there.
    width = location->weight;
    italic = location->italic;
    stretch = location->stretch;
    return Uri(location->uri);
}

// Messages are dropped unless the application supplies its own Log.
void Environment::Log(LogLevel, std::u16string_view) {}

CPdfEnvironment& Environment::PdfEnvironment() const
{
    return Alive(mDisposed ? nullptr : m_pEnvironment.get());
}

DocumentEnvironment::DocumentEnvironment(std::shared_ptr<PDF::Environment> environment, CPdfDocumentEnvironment& engine)
    : mEnvironment(std::move(environment)), m_pEnvironment(Hold(engine))
{}

std::shared_ptr<DocumentEnvironment>
DocumentEnvironment::CreateEnvironment(const std::shared_ptr<PDF::Environment>& environment,
                                       const std::optional<std::filesystem::path>& cacheDir, bool autoUpdateSavedState)
{
    // Shares the ownership of the Environment while pointing at its engine object. Whoever holds
    // this pointer keeps the Environment alive, and the engine object is not deleted a second
    // time. A null or disposed environment throws here.
    const std::shared_ptr<CPdfEnvironment> application(environment, &Required(environment).PdfEnvironment());
    // Without a cache directory the last argument is true whatever the caller passed: no directory
    // and false give an empty path and true, a directory and false give false.
    const auto engine = MakeOrThrow<CPdfDocumentEnvironmentImpl>(application, cacheDir ? ToEngine(*cacheDir) : u"",
                                                                 autoUpdateSavedState || !cacheDir);
    return std::make_shared<DocumentEnvironment>(environment, *engine);
}

std::shared_ptr<DocumentEnvironment>
DocumentEnvironment::CreateTempEnvironment(const std::shared_ptr<DocumentEnvironment>& baseEnvironment)
{
    CPdfAutoReleasePtr<CPdfDocumentEnvironment> engine;
    Check(CPdfTempEnvironment::Create(Required(baseEnvironment).PdfDocumentEnvironment(),
                                      CPdfTempEnvironment::TAccess::Writable, engine, u".temporary"));
    // Shares the application environment of the base, so the temporary one keeps it alive as well.
    return std::make_shared<DocumentEnvironment>(baseEnvironment->mEnvironment, *engine);
}

std::optional<std::filesystem::path> DocumentEnvironment::CacheFile() const
{
    CPdfStringBuffer name;
    const TPdfError error = PdfDocumentEnvironment().GetCacheFileName(name);
    // Only fatal errors throw; another failure means that there is no cache file and gives null.
    // UpdateFile, in contrast, throws on every failure.
    Check(OnlyFatal(error));
    return Succeeded(error) ? std::optional(ToPath(name)) : std::nullopt;
}

std::filesystem::path DocumentEnvironment::UpdateFile() const
{
    CPdfStringBuffer name;
    Check(PdfDocumentEnvironment().GetUpdateFileName(name));
    return ToPath(name);
}

CPdfDocumentEnvironment& DocumentEnvironment::PdfDocumentEnvironment() const
{
    return Alive(m_pEnvironment);
}

}  // namespace PDF
