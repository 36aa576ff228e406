/*
 * Opens, creates and saves documents held in memory. Read-only opening uses the test environment
 * for documents, while an editable or new document gets a scratch environment with its own
 * directory. The helpers turn an error into an exception, except for the one that returns it for
 * tests that expect a failure.
 */
#include "support/test_document.h"

#include "core/files/file_mem.h"
#include "support/check.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

/// An environment that takes its cache directory along when it goes.
class CScratchEnvironment final : public CPdfDocumentEnvironment {
public:
    IPdfEnvironment& Environment() const override { return TestEnvironment(); }
    // Both files lie in this environment's own directory, so documents made with separate
    // environments do not meet in them.
    TPdfError GetCacheFileName(CPdfStringBuffer& name) const override { return name.Set(Utf16(m_dir / "cached.pdf")); }
    TPdfError GetUpdateFileName(CPdfStringBuffer& name) const override { return name.Set(Utf16(m_dir / ".update")); }

private:
    // Its destructor deletes the directory, so the files in it last no longer than the
    // environment.
    CTempDir m_dir;
};

TPdfError Open(CPdfDocumentEnvironment& environment, std::string_view bytes, CPdfDocumentPtr& document)
{
    CPdfFilePtr file;
    // An error here returns before the document is opened.
    PDF_TRY(CPdfFileMem::Create(AsBytes(bytes), file));
    return CPdfDocument::Open(&environment, *file, {}, document);
}

}  // namespace

TPdfError TryOpenDocument(std::string_view bytes, CPdfDocumentPtr& document)
{
    return Open(*TestDocumentEnvironment(), bytes, document);
}

CPdfDocumentPtr OpenDocument(std::string_view bytes)
{
    CPdfDocumentPtr document;
    REQUIRE_OK(TryOpenDocument(bytes, document));
    return document;
}

CPdfDocumentPtr OpenEditableDocument(std::string_view bytes)
{
    CPdfDocumentPtr document;
    // A new environment for each call keeps the cache of one document apart from that of another.
    REQUIRE_OK(Open(*PdfMake<CScratchEnvironment>(), bytes, document));
    return document;
}

CPdfDocumentPtr CreateDocument()
{
    CPdfDocumentPtr document;
    REQUIRE_OK(CPdfDocument::Create(*PdfMake<CScratchEnvironment>(), document));
    return document;
}

std::string SavedBytes(CPdfDocument& document, const TPdfSaveOptions& options)
{
    const auto file = CPdfFileMem::Create();
    // A document that denies access to a new state is still saved as it stands; other errors
    // throw.
    if (const TPdfError error = document.PushState(); error != TPdfError::AccessDenied)
        REQUIRE_OK(error);
    REQUIRE_OK(document.SaveCopy(*file, options));
    return std::string(AsText(file->Contents()));
}

CPdfAutoReleasePtr<CPdfPage> LoadPage(CPdfDocument& document, size_t index)
{
    CPdfObjectIdentifier id;
    CPdfAutoReleasePtr<CPdfPage> page;
    // The index counts from 0 and gives an identifier, by which the page is then loaded.
    REQUIRE_OK(document.GetPageId(index, id));
    REQUIRE_OK(document.GetPage(id, page));
    return page;
}
