/*
 * Writes a PDF into a temporary directory and opens it there; m_path's initializer needs m_dir,
 * which is therefore declared first.
 */
#include "support/document_file.h"

#include "support/check.h"
#include "support/test_environment.h"

CDocumentFile::CDocumentFile(std::string_view bytes) : m_path(Utf16(m_dir.Write("document.pdf", bytes))) {}

CPdfDocumentPtr CDocumentFile::Open() const
{
    CPdfDocumentPtr document;
    REQUIRE_OK(CPdfDocument::Open(*TestDocumentEnvironment(m_dir.Path()), m_path, {}, document));
    return document;
}
