// Opens a document whose update file is the input, then walks its states, changes it and saves it.

#include "core/environment/document_environment.h"
#include "core/files/file_mem.h"
#include "document/document.h"
#include "support/pdf_builder.h"
#include "support/test_environment.h"

namespace {

// Stands in for the files beside a document: it names an update file, offers no cache file, and
// serves the fuzz input as the content.
class CMemoryEnvironment final : public CPdfDocumentEnvironment {
public:
    explicit CMemoryEnvironment(TPdfBytes updateFile) : m_updateFile(updateFile) {}

    IPdfEnvironment& Environment() const override { return TestEnvironment(); }
    TPdfError GetCacheFileName(CPdfStringBuffer&) const override { return TPdfError::Unsupported; }
    TPdfError GetUpdateFileName(CPdfStringBuffer& name) const override { return name.Set(u"update"); }

    // The name and flags are ignored, so whatever file is asked for has the input as its content.
    TPdfError OpenFile(std::u16string_view, CPdfFile::TFlags, CPdfFilePtr& result) const override
    {
        return CPdfFileMem::Create(m_updateFile, result);
    }

private:
    TPdfBytes m_updateFile;
};

// Two pages, so that one is left after the removal of the first.
std::string Source()
{
    CPdfBuilder builder;
    builder.AddPage("");
    builder.AddPage("");
    return builder.Build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once and kept, since the source document is the same for every input; only the update
    // file varies.
    static const std::string source = Source();
    CPdfFilePtr file;
    CPdfDocumentPtr document;
    if (Failed(CPdfFileMem::Create(AsBytes(source), file)) ||
        Failed(CPdfDocument::Open(PdfMake<CMemoryEnvironment>(TPdfBytes(data, size)), *file, {}, document)))
        return 0;

    // Each loop ends at the first call that fails. Going back as far as possible and then forward
    // again visits the states in both directions, and leaves the document at the last one it could
    // redo before it is changed.
    while (Succeeded(document->Undo()))
        continue;
    while (Succeeded(document->Redo()))
        continue;
    PdfIgnore(document->RemovePages(0, 1));
    PdfIgnore(document->PushState());
    // The copy goes to a new file in memory, so no input leaves anything on disk here.
    PdfIgnore(document->SaveCopy(*CPdfFileMem::Create()));
    return 0;
}
