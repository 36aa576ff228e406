#include "pdf/environment.h"

#include "api/bridge.h"
#include "api/platform/application_environment.h"

namespace PDF {

namespace {

/// Puts the engine's questions to the application.
class EnvironmentOwner final : public CPdfEnvironmentOwner {
public:
    explicit EnvironmentOwner(Environment& environment) : m_environment(environment) {}

    std::optional<TPdfFontLocation> GetFont(const CPdfFontDescriptor& descriptor,
                                            std::optional<std::string_view> collection, size_t fallbackLevel,
                                            const CPdfRichTextStyle* style) override
    {
        TPdfFontLocation location;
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

private:
    Environment& m_environment;
};

}  // namespace

Environment::Environment(bool singlethreaded, bool)
    : m_pOwner(std::make_unique<EnvironmentOwner>(*this)),
      m_pEnvironment(std::make_unique<CPdfEnvironment>(*m_pOwner, CPdfEnvironment::TOptions{singlethreaded}))
{}

Environment::~Environment() = default;

void Environment::Dispose() noexcept
{
    mDisposed = true;
    m_pEnvironment->JoinBackgroundThreads();
}

std::filesystem::path Environment::CMapDir() const
{
    return CPdfEnvironment::DefaultCMapDir();
}

std::filesystem::path Environment::JavascriptDir() const
{
    return CPdfEnvironment::DefaultResourceDir() + "JS/";
}

std::filesystem::path Environment::TesseractDir() const
{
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
                                        std::int32_t fallbackLevel, const std::shared_ptr<const RichTextStyle>&,
                                        std::int32_t& width, bool& italic, double& stretch)
{
    const auto collection = cidFontCollection ? std::optional(ToUtf8(*cidFontCollection)) : std::nullopt;
    const std::optional<TPdfFontLocation> location = m_pOwner->CPdfEnvironmentOwner::GetFont(
        descriptor.PdfFontDescriptor(), collection, size_t(fallbackLevel), nullptr);
    if (!location)
        return std::nullopt;
    width = location->weight;
    italic = location->italic;
    stretch = location->stretch;
    return Uri(location->uri);
}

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
    const std::shared_ptr<CPdfEnvironment> application(environment, &Required(environment).PdfEnvironment());
    const auto engine = MakeOrThrow<CPdfDocumentEnvironmentImpl>(application, cacheDir ? ToEngine(*cacheDir) : u"",
                                                                 autoUpdateSavedState || !cacheDir);
    return std::make_shared<DocumentEnvironment>(environment, *engine);
}

std::shared_ptr<DocumentEnvironment>
DocumentEnvironment::CreateTempEnvironment(const std::shared_ptr<DocumentEnvironment>& baseEnvironment)
{
    const auto engine = MakeOrThrow<CPdfTempEnvironment>(Required(baseEnvironment).PdfDocumentEnvironment(),
                                                         CPdfTempEnvironment::TAccess::Writable);
    return std::make_shared<DocumentEnvironment>(baseEnvironment->mEnvironment, *engine);
}

std::optional<std::filesystem::path> DocumentEnvironment::CacheFile() const
{
    CPdfStringBuffer name;
    const TPdfError error = PdfDocumentEnvironment().GetCacheFileName(name);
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
