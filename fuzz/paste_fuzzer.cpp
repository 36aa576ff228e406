// Pastes the input as the clipboard's bytes of an annotation onto a page turned by 90 degrees, then draws, hits,
// edits and copies what arrived back onto an upright page, and saves the document.

#include "annotation_fuzzing.h"
#include "support/pdf_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string kPdf = [] {
        CPdfBuilder builder;
        builder.AddPage("", "", "/MediaBox [0 0 100 200] /Rotate 90");
        builder.AddPage("0.5 g 10 10 80 80 re f");
        return builder.Build();
    }();
    const CPdfDocumentPtr document = OpenEditableDocument(kPdf);
    const CPdfAutoReleasePtr<CPdfPage> rotated = LoadPage(*document, 0);
    if (Succeeded(rotated->PasteAnnotation({data, size}, {50, 50}, nullptr)))
        EditAnnotations(*document, *rotated, *LoadPage(*document, 1));
    return 0;
}
