// Reads a file's cross-reference, repairs it whether or not that is needed, and loads every object.

#include "core/files/file_mem.h"
#include "core/xref/xrefs.h"
#include "support/syntax.h"
#include "support/test_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (CPdfFilePtr file; Succeeded(CPdfFileMem::Create({data, size}, file))) {
        CPdfXRefs xrefs;
        PdfIgnore(xrefs.LoadChain(*file));
        PdfIgnore(xrefs.Rebuild(*file));
    }
    if (CPdfDocumentPtr document; Succeeded(TryOpenDocument(AsText({data, size}), document)))
        AllObjects(*document);
    return 0;
}
