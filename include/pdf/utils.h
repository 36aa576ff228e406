#pragma once

#include "pdf/base.h"

#include <chrono>
#include <filesystem>
#include <optional>

namespace PDF {

class Document;

/// Helpers that any thread may call.
class PDF_API Utils {
public:
    /// Whether the document's form has an XFA entry. False for an empty pointer, and until the password is given.
    static bool ContainsXFA(const std::shared_ptr<Document>& document);

    /// The instant of a PDF date such as "D:20200105143007+05'30'", or nothing when the text is none.
    static std::optional<std::chrono::sys_seconds> TryParseTime(std::u16string_view time);

    /// False for a path on a network or optical file system, and for one that cannot be examined. It need not exist.
    static bool IsLocalPath(const std::filesystem::path& path);
};

}  // namespace PDF
