#pragma once

#include "pdf/base.h"

#include <chrono>
#include <filesystem>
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

    /// Whether the page shows no text but paints something, as a scanned page does. Throws the engine's errors.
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

    /// The instant of a PDF date such as "D:20200105143007+05'30'", or nothing when the text is none.
    static std::optional<std::chrono::sys_seconds> TryParseTime(std::u16string_view time);

    /// False for a path on a network or optical file system, and for one that cannot be examined. It need not exist.
    static bool IsLocalPath(const std::filesystem::path& path);
};

}  // namespace PDF
