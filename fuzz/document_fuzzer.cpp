// Opens a document, draws its first pages with their annotations, removes an attachment and saves it in both forms.

#include "annotations/attachment_removal.h"
#include "core/files/file_mem.h"
#include "navigation/name_dictionary.h"
#include "support/render.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

/// Fontconfig loses a little of the configuration that it reads once, when a face is first searched for: its own, not
/// a finding. The fast unwinder stops in the library, so the frame that names it is the only one there to match.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

constexpr size_t kPagesDrawn = 2;
constexpr int kPictureSide = 96;

void Draw(CPdfDocument& document, size_t index)
{
    CPdfObjectIdentifier id;
    CPdfAutoReleasePtr<CPdfPage> page;
    CPdfMatrix matrix;
    if (Failed(document.GetPageId(index, id)) || Failed(document.GetPage(id, page)) ||
        Failed(page->MakeTransformMappingContentToRect(matrix, 0, 0, kPictureSide, kPictureSide)))
        return;
    CPicture picture(kPictureSide, kPictureSide);
    using enum CPdfPage::TLoadContentFlags;
    PdfIgnore(page->LoadBitmapAsync(matrix, PdfMake<CPictureBitmap>(picture), TPdfPixelFormat::Argb,
                                    DrawContent | DrawAnnotations, nullptr, nullptr, nullptr));
    if (Succeeded(page->Rotate(90)))
        PdfIgnore(page->Serialize());
}

/// Removing an attachment walks whatever may hold its file: the pages, their XObjects, the structure tree and the
/// form's fields.
void RemoveAttachment(CPdfDocument& document)
{
    CPdfAutoReleasePtr<CPdfNameDictionary> names;
    CPdfNameDictionary::TItems items;
    if (Failed(document.GetNameDictionary(names)) || Failed(names->LoadItems("EmbeddedFiles", items)) ||
        items.IsEmpty())
        return;
    if (Succeeded(PdfRemoveAttachment(document, items.begin()->first.View())))
        PdfIgnore(document.PushState());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CTempDir cache;
    CPdfFilePtr file;
    CPdfDocumentPtr document;
    if (Failed(CPdfFileMem::Create({data, size}, file)) ||
        Failed(CPdfDocument::Open(TestDocumentEnvironment(cache.Path()), *file, {}, document)))
        return 0;
    for (size_t index = 0; index < kPagesDrawn; ++index)
        Draw(*document, index);
    RemoveAttachment(*document);
    const std::u16string copy = Utf16(cache / "copy.pdf");
    PdfIgnore(document->SaveCopyAsync(copy, nullptr, nullptr, nullptr));
    PdfIgnore(document->SaveOptimizedCopyAsync(copy, {}, false, nullptr, nullptr, nullptr));
    document->Close(false);
    return 0;
}
