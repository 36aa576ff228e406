#pragma once

#include "pdf/base.h"
#include "pdf/uri.h"
#include "pdf/values.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>

namespace PDF {

class Document;
class Page;

/// Helpers that any thread may call.
class PDF_API Utils {
public:
    /// Whether the document's form has an XFA entry. False for an empty pointer, and until the password is given.
    static bool ContainsXFA(const std::shared_ptr<Document>& document);

    // The packets of an XFA form: the form's XFA array holds pairs of a packet's name and a reference to the stream
    // of its XML, such as ("template", 12 0 R). Backslashes in a path count as slashes.

    /// Writes the decoded XML of the packet of that name to the file, which is replaced; of several, the last one
    /// stays. A name that no packet has writes nothing. Throws NotFound without a form or an XFA array, and the
    /// engine's errors, after the file is closed.
    static void ExportXFA(const std::shared_ptr<Document>& document, const std::filesystem::path& path,
                          std::u16string_view name);

    /// Gives each packet of that name the content of the file as its data, in the document's next state. Throws the
    /// error of opening the file first, then NotFound without a form or an XFA array, and the engine's errors.
    static void ImportXFA(const std::shared_ptr<Document>& document, const std::filesystem::path& path,
                          std::u16string_view name);

    /// The same for the packets "datasets", "template", "config" and "form".
    static void ExportXfaDataset(const std::shared_ptr<Document>& document, const std::filesystem::path& path);
    static void ExportXfaTemplate(const std::shared_ptr<Document>& document, const std::filesystem::path& path);
    static void ExportXfaConfig(const std::shared_ptr<Document>& document, const std::filesystem::path& path);
    static void ExportXfaAdobeForm(const std::shared_ptr<Document>& document, const std::filesystem::path& path);
    static void ImportXfaDataset(const std::shared_ptr<Document>& document, const std::filesystem::path& path);
    static void ImportXfaTemplate(const std::shared_ptr<Document>& document, const std::filesystem::path& path);
    static void ImportXfaConfig(const std::shared_ptr<Document>& document, const std::filesystem::path& path);
    static void ImportXfaAdobeForm(const std::shared_ptr<Document>& document, const std::filesystem::path& path);

    /// The installed typefaces by PostScript name, each with the URI of its file (and "#n" for the face of a
    /// collection). Of faces with one name, the last found. Empty when the system's font list cannot be read.
    static std::map<std::string, Uri> LoadPostscriptNames();

    /// Whether the page shows no text but paints something, as a scanned page does. Throws the engine's errors, and
    /// OperationCanceled once the token asks to stop.
    static bool IsSimpleScannedPage(const std::shared_ptr<Page>& page, std::stop_token cancellationToken = {});

    /// Writes the text of the PDF file `src` to `dest` as UTF-8, in the order of its structure tree, a line feed
    /// between paragraphs; on an untagged page, paragraphs as they stand. Text that the tree leaves out of a tagged
    /// page, such as page numbers, is left out. The progress hears the share of the pages read before each page.
    /// Throws AccessDenied, before `dest` is touched, for a file that needs a password; OperationCanceled once the
    /// token asks to stop; the engine's errors.
    static void ConvetToPlainText(const std::filesystem::path& src, const std::filesystem::path& dest,
                                  Progress progress = {}, std::stop_token cancellationToken = {});

    /// The same as an XHTML document, whose elements are named by the roles of the structure elements.
    static void ConvetToHtml(const std::filesystem::path& src, const std::filesystem::path& dest,
                             Progress progress = {}, std::stop_token cancellationToken = {});

    /// The soft mask of the image, or InvalidObjectId when it has none. Throws InvalidArgument for an empty pointer
    /// and for an object that is no image.
    static ObjectId GetMaskId(const std::shared_ptr<Document>& document, ObjectId idImage);

    /// The number after "#" at the end of the URI, such as a face's index in a font collection; 0 without one.
    static std::int32_t ParseIntFromUriFragment(const Uri& uri);

    /// The text in the system's encoding (UTF-8), with a zero byte at its end.
    static std::string EncodeStringWithDefaultEncoding(std::u16string_view text);

    /// Whether the file can be opened for reading and writing; one that does not exist is created.
    static bool CanOverrideFile(const std::filesystem::path& path);

    /// The instant of a PDF date such as "D:20200105143007+05'30'". Throws InvalidArgument for text that is none.
    static std::chrono::sys_seconds ParseTime(std::u16string_view time);

    /// The instant of a PDF date such as "D:20200105143007+05'30'", or nothing when the text is none.
    static std::optional<std::chrono::sys_seconds> TryParseTime(std::u16string_view time);

    /// False for a path on a network or optical file system, and for one that cannot be examined. It need not exist.
    static bool IsLocalPath(const std::filesystem::path& path);
};

}  // namespace PDF
