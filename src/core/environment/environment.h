#pragma once

#include "core/environment/lock.h"
#include "core/environment/task.h"
#include "core/files/file.h"
#include "core/strings/string_buffer.h"

class CPdfDocument;
#include <optional>
#include <span>

class CPdfColorSpace;
class CPdfDictionary;
class CPdfDocumentBase;
class CPdfFontDescriptor;
class CPdfGenericCMap;
class CPdfRichTextStyle;
class CPdfSystemFontLocator;
class CPdfEventHandler;
class CPdfFormField;
class IPdfTextRecognizer;

enum class TPdfFieldType : int32_t;
enum class PdfLogLevel : int32_t { Debug, Info, Warnning, Error };

/// Everything the engine asks of its host. Any thread may call it.
class IPdfEnvironment {
public:
    static constexpr size_t kSaslPrepBufferSize = 128;

    /// An installed font to stand in for the described one; `collection` is that of a CID font, and `style` may be
    /// null. Each further level proposes a font for the characters that the ones before lack. NotFound when there is
    /// none.
    virtual TPdfError FindSystemFont(const CPdfFontDescriptor& descriptor, std::optional<std::string_view> collection,
                                     size_t fallbackLevel, const CPdfRichTextStyle* style,
                                     CPdfAutoReleasePtr<CPdfSystemFontLocator>& result) = 0;

    /// An installed face that shows the character, for text that the fonts of every fallback level lack; nearest to
    /// the style's weight and slant where several do. NotFound when no installed face has the character.
    virtual TPdfError FindSystemFontForCharacter(char32_t /*codePoint*/, const CPdfRichTextStyle* /*style*/,
                                                 CPdfAutoReleasePtr<CPdfSystemFontLocator>& /*result*/)
    {
        return TPdfError::NotFound;
    }

    /// Tells that a font for editing was made from the located file and is described so. Until its program is in the
    /// document, the font is drawn from whatever FindSystemFont answers for this description.
    virtual void OnFontDescriptorCreated(CPdfSystemFontLocator& /*locator*/, const CPdfFontDescriptor& /*descriptor*/)
    {}

    /// Adds a predefined CMap to `cmap`. NotFound for an unknown name.
    virtual TPdfError LoadSystemCMap(std::string_view name, CPdfGenericCMap& cmap) = 0;

    /// A standard icon of an annotation kind ("Text", "Stamp" and so on) as a form XObject's stream dictionary and
    /// its plain content, with the icon's coloured parts in `fillColor`. A missing name gives the kind's default icon.
    virtual TPdfError LoadSystemXObject(std::string_view category, std::string_view name,
                                        const CPdfColorSpace& fillColor, CPdfAutoReleasePtr<CPdfDictionary>& header,
                                        CPdfAsciiStringBuffer& content) = 0;

    /// Replaces `names` by the names of the standard icons of an annotation kind, in byte order.
    virtual TPdfError GetSystemXObjectNames(std::string_view category, CPdfStringArray<char>& names) = 0;

    /// A Little CMS profile handle, which the caller closes; null, with success, when the profile cannot be read.
    virtual TPdfError LoadSystemCMYKProfile(void*& profile) = 0;

    /// Appends the bytes of a new, unique file identifier.
    virtual TPdfError GenerateDocumentId(const CPdfDocumentBase& document, CPdfByteVector& id) const = 0;
    virtual TPdfError GenerateRandomSequence(std::span<uint8_t> buffer) const = 0;

    /// Every 8-bit form that a password may have had when it was set.
    virtual TPdfError GetCodePageRepresentations(std::u16string_view text,
                                                 IPdfCollection<std::string_view>& sequences) const = 0;

    /// The zero-terminated RFC 4013 form of a UTF-8 password. NotImplemented leaves the work to the caller.
    virtual TPdfError SaslPrep(std::string_view /*password*/, std::span<char, kSaslPrepBufferSize> /*prepared*/) const
    {
        return TPdfError::NotImplemented;
    }

    /// The thinnest stroke that the rasterizer draws.
    virtual double MinLineWidthInPixels() const { return 1.0; }

    /// AccessDenied when the file cannot be opened, which includes writing one that is open elsewhere.
    virtual TPdfError OpenFile(std::u16string_view path, CPdfFile::TFlags mode, CPdfFilePtr& result) const = 0;

    /// A file that does not exist is no error.
    virtual TPdfError DeleteFile(std::u16string_view path) const = 0;

    /// Replaces the destination in one step. A failure leaves both files as they were.
    virtual TPdfError MoveFile(std::u16string_view destination, std::u16string_view source) const = 0;

    /// Gives an open file a further name, as CPdfFile::Link does.
    virtual TPdfError LinkFile(std::u16string_view path, const CPdfFile& file) const { return file.Link(path); }

    /// Creates an empty file with a unique name that only its owner can read.
    virtual TPdfError GetTempFilePath(CPdfStringBuffer& result) const = 0;

    /// The byte budget of each document's XObject cache.
    virtual size_t XObjectCacheSize() const = 0;

    /// Runs the first step here, the work on another thread, and the last step back on the caller's side.
    virtual TPdfError RunInBackground(IPdfAsyncTaskInternal& task, CPdfTaskHandlePtr* taskHandle) = 0;
    /// Whether RunInBackground can start work from this thread, and bring its last step back to it.
    virtual bool CanRunInBackground() const { return true; }
    virtual bool RunningOnMainThread() const = 0;

    /// The text with which the names of new form fields of that type begin.
    virtual TPdfError GetDefaultFieldNamePrefix(TPdfFieldType type, CPdfStringBuffer& prefix) const = 0;

    /// NotImplemented when the host gives none.
    virtual TPdfError GetProductName(CPdfStringBuffer& name) const = 0;
    virtual TPdfError CreateLock(CPdfAutoReleasePtr<IPdfSyncLock>& result) const = 0;
    virtual void Sleep(int32_t milliseconds) const = 0;

    /// What runs the document's scripts. Unsupported when none are to run.
    virtual TPdfError CreateEventHandler(CPdfDocument&, CPdfAutoReleasePtr<CPdfEventHandler>& /*result*/)
    {
        return TPdfError::Unsupported;
    }

    /// Takes the fields' new values into the data of the document's XFA form, without running a script, and writes the
    /// data into the document. Unsupported where no data can take them all: without XFA support, for a value that
    /// reaches no data, or for a form whose saved state would then no longer agree.
    virtual TPdfError TakeValuesIntoXfa(CPdfDocument&, std::span<const CPdfAutoReleasePtr<CPdfFormField>> /*fields*/)
    {
        return TPdfError::Unsupported;
    }

    [[gnu::format(printf, 3, 0)]] virtual void Log(PdfLogLevel level, const char* format, va_list arguments) = 0;
    virtual TPdfError CreateTextRecognizer(const CPdfStringArray<char16_t>& languages,
                                           CPdfAutoReleasePtr<IPdfTextRecognizer>& result) = 0;

protected:
    ~IPdfEnvironment() = default;
};

/// Writes a line to the host's log; the engine itself never prints. Nothing is written without an environment.
[[gnu::format(printf, 3, 4)]] inline void PdfLog(IPdfEnvironment* environment, PdfLogLevel level, const char* format,
                                                 ...)
{
    if (!environment)
        return;
    va_list arguments;
    va_start(arguments, format);
    environment->Log(level, format, arguments);
    va_end(arguments);
}
