#pragma once

#include "annotations/system_icons.h"
#include "api/platform/font_locator.h"
#include "api/platform/thread_pool.h"
#include "core/environment/document_environment.h"

#include <mutex>

class IPdfJSApplication;
#include <optional>
#include <string>

/// What the application environment asks of the application, with the default answers. They may throw.
class CPdfEnvironmentOwner {
public:
    virtual ~CPdfEnvironmentOwner() = default;

    /// By default the URW face of a standard font, or else the installed font that answers to DefaultFontPath.
    virtual std::optional<TPdfFontLocation> GetFont(const CPdfFontDescriptor& descriptor,
                                                    std::optional<std::string_view> collection, size_t fallbackLevel,
                                                    const CPdfRichTextStyle* style);
    virtual int32_t XObjectCacheSize() const;
    virtual std::optional<std::u16string> ProductName() const { return std::nullopt; }
    virtual std::string TesseractDir() const;
    virtual void Log(PdfLogLevel, std::string_view /*message*/) {}

    /// Where document scripts show their output and ask the user; none by default, and then no script runs.
    virtual IPdfJSApplication* ScriptApplication() { return nullptr; }
};

/// The engine's environment on Linux. It outlives every document that uses it, and its owner outlives it.
class CPdfEnvironment : public IPdfEnvironment {
public:
    struct TOptions {
        bool singleThreaded = false;  ///< Every task runs at once, on the calling thread.
        bool scriptsEnabled = true;   ///< Documents run their scripts.
    };

    static constexpr int32_t DefaultXObjectCacheSize = 256 * 1024 * 1024;

    /// "ovpdf/Resources/" beside the library, and "CMap/" in it.
    static const std::string& DefaultResourceDir();
    static std::string DefaultCMapDir() { return DefaultResourceDir() + "CMap/"; }

    /// The file name of the font that stands in for another, chosen by its name and then by its descriptor's flags.
    /// Level 1 gives a font of symbols or, for a character collection, an East Asian one; later levels give none.
    static std::optional<std::string_view> DefaultFontPath(std::string_view name,
                                                           std::optional<std::string_view> collection,
                                                           int32_t fontFlags, int32_t weight, size_t fallbackLevel);

    CPdfEnvironment(CPdfEnvironmentOwner& owner, TOptions options) : m_owner(owner), m_options(options) {}
    virtual ~CPdfEnvironment() = default;

    bool IsSingleThreaded() const { return m_options.singleThreaded; }
    void JoinBackgroundThreads() { m_pool.Join(); }

    /// Stops the script handlers of every document, which refuse their later events; a script that runs is stopped
    /// at its next step, and shows nothing more. Any thread may call it.
    void StopScripts()
    {
        if (m_scriptsStop)
            m_scriptsStop->Cancel();
    }

    TPdfError FindSystemFont(const CPdfFontDescriptor& descriptor, std::optional<std::string_view> collection,
                             size_t fallbackLevel, const CPdfRichTextStyle* style,
                             CPdfAutoReleasePtr<CPdfSystemFontLocator>& result) override;

    /// Looks through every installed face, as Fontconfig lists them.
    TPdfError FindSystemFontForCharacter(char32_t codePoint, const CPdfRichTextStyle* style,
                                         CPdfAutoReleasePtr<CPdfSystemFontLocator>& result) override;

    /// Remembers the file for the font's name, without a subset tag, and answers it for that name at level 0.
    void OnFontDescriptorCreated(CPdfSystemFontLocator& locator, const CPdfFontDescriptor& descriptor) override;
    TPdfError LoadSystemCMap(std::string_view name, CPdfGenericCMap& cmap) override;

    /// The icons come from "icons.pdf" in the resource directory, opened on the first request. When that fails, this
    /// and every later request answer the failure, Unexpected after the first.
    TPdfError LoadSystemXObject(std::string_view category, std::string_view name, const CPdfColorSpace& fillColor,
                                CPdfDictionaryPtr& header, CPdfAsciiStringBuffer& content) override;
    TPdfError GetSystemXObjectNames(std::string_view category, CPdfStringArray<char>& names) override;
    TPdfError LoadSystemCMYKProfile(void*& profile) override;
    TPdfError GenerateDocumentId(const CPdfDocumentBase& document, CPdfByteVector& id) const override;
    TPdfError GenerateRandomSequence(std::span<uint8_t> buffer) const override;
    TPdfError GetCodePageRepresentations(std::u16string_view text,
                                         IPdfCollection<std::string_view>& sequences) const override;
    TPdfError OpenFile(std::u16string_view path, CPdfFile::TFlags mode, CPdfFilePtr& result) const override;
    TPdfError DeleteFile(std::u16string_view path) const override;
    TPdfError MoveFile(std::u16string_view destination, std::u16string_view source) const override;
    TPdfError GetTempFilePath(CPdfStringBuffer& result) const override;
    size_t XObjectCacheSize() const override;

    /// Unexpected, before any step has run, on a thread without a synchronization context.
    /// A single-threaded environment runs the task at once, answers its result and makes no handle.
    TPdfError RunInBackground(IPdfAsyncTaskInternal& task, CPdfTaskHandlePtr* taskHandle) override;
    bool CanRunInBackground() const override;
    bool RunningOnMainThread() const override { return std::this_thread::get_id() == m_mainThread; }
    TPdfError GetDefaultFieldNamePrefix(TPdfFieldType type, CPdfStringBuffer& prefix) const override;
    TPdfError GetProductName(CPdfStringBuffer& name) const override;
    TPdfError CreateLock(CPdfAutoReleasePtr<IPdfSyncLock>& result) const override;
    void Sleep(int32_t milliseconds) const override;
    void Log(PdfLogLevel level, const char* format, va_list arguments) override;
    /// The XFA handler for a document whose form carries XFA, else a script handler whose start-up scripts wait for
    /// the first script to run. Unsupported while scripts are off.
    TPdfError CreateEventHandler(CPdfDocument& document, CPdfAutoReleasePtr<CPdfEventHandler>& result) override;
    TPdfError TakeValuesIntoXfa(CPdfDocument& document,
                                std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields) override;
    bool ScriptsEnabled() const { return m_options.scriptsEnabled && m_owner.ScriptApplication(); }
    IPdfJSApplication* ScriptApplication() const { return ScriptsEnabled() ? m_owner.ScriptApplication() : nullptr; }
    TPdfError CreateTextRecognizer(const CPdfStringArray<char16_t>& languages,
                                   CPdfAutoReleasePtr<IPdfTextRecognizer>& result) override;

protected:
    /// The file at this path is parsed once in a process.
    virtual std::string GetCMapPath(std::string_view name) const { return DefaultCMapDir().append(name); }

private:
    /// Called with the icons lock held.
    TPdfError LoadSystemIcons();

    CPdfEnvironmentOwner& m_owner;
    TOptions m_options;
    std::thread::id m_mainThread = std::this_thread::get_id();
    CPdfThreadPool m_pool;
    /// Set once, and then every script handler that the environment made is stopped.
    const CPdfAutoReleasePtr<CPdfCancellationFlag> m_scriptsStop = PdfMake<CPdfCancellationFlag>();

    std::mutex m_createdFontsMutex;
    CPdfMap<CPdfAsciiStringBuffer, CPdfAutoReleasePtr<CPdfSystemFontLocator>> m_createdFonts;
    std::mutex m_iconsLock;
    std::unique_ptr<CPdfSystemIcons> m_systemIcons;
};

/// The environment of a document that keeps its files in a cache directory, or that has none and is read-only.
class CPdfDocumentEnvironmentImpl final : public CPdfDocumentEnvironment {
public:
    CPdfDocumentEnvironmentImpl(std::shared_ptr<IPdfEnvironment> environment, std::u16string cacheDir,
                                bool autoUpdateSavedState);

    IPdfEnvironment& Environment() const override { return *m_environment; }
    TPdfError GetCacheFileName(CPdfStringBuffer& result) const override { return GetPath(u"/cached.pdf", result); }
    TPdfError GetUpdateFileName(CPdfStringBuffer& result) const override { return GetPath(u"/.update", result); }
    bool ShouldAutoUpdateSavedState() const override { return m_autoUpdateSavedState; }

private:
    TPdfError GetPath(std::u16string_view entry, CPdfStringBuffer& result) const;

    std::shared_ptr<IPdfEnvironment> m_environment;
    std::u16string m_cacheDir;
    bool m_autoUpdateSavedState;
};
