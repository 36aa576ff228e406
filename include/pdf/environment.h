#pragma once

#include "pdf/font_descriptor.h"
#include "pdf/host.h"
#include "pdf/rich_text_style.h"
#include "pdf/task.h"
#include "pdf/uri.h"

class CPdfDocumentEnvironment;
class CPdfEnvironment;
class CPdfEventHandler;
class CPdfEnvironmentOwner;

namespace PDF {

class Document;

enum class LogLevel : std::int32_t { Debug, Info, Warnning, Error };

/// The application's side of the library: derive from it, implement RunOnUIThread, and make one for the process.
/// The virtual members are called from any thread, several at once.
class PDF_API Environment : public Host {
public:
    /// In a single-threaded environment an asynchronous member does its work at once and answers a completed task.
    /// With `scriptsEnabled` false no document runs scripts, and EvaluateScript without a document throws Unsupported.
    explicit Environment(bool singlethreaded = false, bool scriptsEnabled = true);
    ~Environment() override;

    /// Stops the scripts of every document, waits for background work and ends the pool's threads. Open documents stay
    /// usable, without their scripts, but no new document environment can be made.
    void Dispose() noexcept;

    /// Runs console text as JavaScript: in the document's scripts, or, without a document, in the environment's own
    /// script handler, made at the first call and kept, with the task of Document::EvaluateScript. Throws for a
    /// handler that cannot be made or a script that cannot be queued.
    Task<> EvaluateScript(const std::shared_ptr<Document>& document, std::u16string_view script,
                          std::u16string_view contentType = u"application/javascript",
                          std::stop_token cancellationToken = {});

    /// Where the library's resources lie. The engine asks for TesseractDir and, for the start-up scripts of
    /// documents, for JavascriptDir.
    virtual std::filesystem::path CMapDir() const;
    virtual std::filesystem::path JavascriptDir() const;
    virtual std::filesystem::path TesseractDir() const;

    /// How many bytes of decoded images and forms each document may keep; 256 MiB by default.
    virtual std::int32_t XObjectCacheSize() const;

    /// The producer that saved documents name; none by default.
    virtual std::optional<std::u16string> ProductName() const;

    /// The font file to draw with in place of one that a document does not embed, or none. Level 0 asks for the font
    /// itself, and later levels for characters that the earlier answers lack. `style`, given for new text, is what
    /// its writer asked for; it may be empty. `width` (a weight), `italic` and `stretch` choose the typeface of a
    /// variable font. By default, in the weight and slant of the style, or else of the descriptor: the first family of
    /// the style that is installed (the URW base 35 faces for the standard names Times, Helvetica, Courier, Symbol and
    /// ZapfDingbats; the Liberation families for "serif", "sans-serif", "monospace", and for Arial, Times New Roman
    /// and Courier New when Fontconfig lacks them; else Fontconfig's face of that family); else the URW face of a
    /// standard name in the descriptor, Liberation for the others; at level 1 DejaVu Sans, and at level 2, for text
    /// without a CID font collection such as new text, Fontconfig's East Asian fonts (Noto Sans CJK).
    virtual std::optional<Uri> GetFont(const FontDescriptor& descriptor,
                                       const std::optional<std::u16string>& cidFontCollection,
                                       std::int32_t fallbackLevel, const std::shared_ptr<const RichTextStyle>& style,
                                       std::int32_t& width, bool& italic, double& stretch);

    /// Does nothing by default.
    virtual void Log(LogLevel level, std::u16string_view message);

    /// Tells scripts whether the application edits documents or only views them.
    bool IsEditor() const { return mEditor; }
    void SetIsEditor(bool isEditor) { mEditor = isEditor; }

    /// The library's side.
    CPdfEnvironment& PdfEnvironment() const;

private:
    std::unique_ptr<CPdfEnvironmentOwner> m_pOwner;
    std::unique_ptr<CPdfEnvironment> m_pEnvironment;
    std::shared_ptr<CPdfEventHandler> m_pScripts;
    bool mEditor = false;
    bool mDisposed = false;
};

/// Where one document keeps its working files.
class PDF_API DocumentEnvironment : public Object {
public:
    /// The cache directory must exist and belong to this one document: an update file that is found there is replayed
    /// as crash recovery when it was written for the same file, and otherwise kept there as ".update.N", which the
    /// log reports. Without a cache directory the document is read-only. When `autoUpdateSavedState` is false, the
    /// application confirms each asynchronous save with Document::OnSaveSuccess or OnSaveFailure.
    static std::shared_ptr<DocumentEnvironment> CreateEnvironment(const std::shared_ptr<PDF::Environment>& environment,
                                                                  const std::optional<std::filesystem::path>& cacheDir,
                                                                  bool autoUpdateSavedState = true);

    /// For a temporary document beside the base's. It has no working copy and does no background work.
    static std::shared_ptr<DocumentEnvironment>
    CreateTempEnvironment(const std::shared_ptr<DocumentEnvironment>& baseEnvironment);

    void Dispose() noexcept { m_pEnvironment.reset(); }

    std::shared_ptr<PDF::Environment> Environment() const { return mEnvironment; }

    /// The working copy, if there can be one.
    std::optional<std::filesystem::path> CacheFile() const;

    /// The file of undo and recovery states. Throws Unsupported without a cache directory.
    std::filesystem::path UpdateFile() const;

    /// The library's side.
    DocumentEnvironment(std::shared_ptr<PDF::Environment> environment, CPdfDocumentEnvironment& engine);
    CPdfDocumentEnvironment& PdfDocumentEnvironment() const;

private:
    std::shared_ptr<PDF::Environment> mEnvironment;
    std::shared_ptr<CPdfDocumentEnvironment> m_pEnvironment;
};

}  // namespace PDF
