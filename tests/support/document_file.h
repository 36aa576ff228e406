#pragma once

#include "document/document.h"
#include "support/temp_dir.h"

#include <string>
#include <string_view>

/// A PDF written to a directory of its own, which also holds the cache of each document opened from it.
/// Throws when the file cannot be written or opened.
class CDocumentFile {
public:
    explicit CDocumentFile(std::string_view bytes);

    /// A new, editable document over the file.
    CPdfDocumentPtr Open() const;

    const std::u16string& Path() const { return m_path; }

private:
    CTempDir m_dir;
    std::u16string m_path;
};
