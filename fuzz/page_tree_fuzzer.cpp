// Opens a file, reads its pages and their labels, and edits the page tree.

#include "document/page_importer.h"
#include "support/test_document.h"

namespace {

// Bounds the time spent on a file with a long page tree: of 50 pages, only those with the indexes
// 0 to 19 are read.
constexpr uint32_t kMaxPages = 20;

void ReadPages(CPdfDocument& document)
{
    for (uint32_t index = 0; index < std::min<size_t>(document.PageCount(), kMaxPages); ++index) {
        CPdfStringBuffer label;
        size_t number = 0;
        // The number found is not compared with index, because several pages may carry the same
        // label.
        if (Succeeded(document.GetPageLabel(index, label)))
            PdfIgnore(document.GetPageNumber(label.View(), number));

        CPdfObjectIdentifier id;
        CPdfAutoReleasePtr<CPdfPage> page;
        CPdfDictionaryPtr resources;
        if (Succeeded(document.GetPageId(index, id)) && Succeeded(document.GetPage(id, page)))
            PdfIgnore(page->GetResources(resources));
    }
}

// Any of these edits may fail, for instance on a file with too few pages. The next ones then run
// on the tree as it stands, so their order decides which trees are reached.
void EditPages(CPdfDocument& document)
{
    constexpr CPdfDocument::PageRange kMoved[] = {{0, 1}};
    PdfIgnore(document.ExtendPrecedingPageLabelRange(1, 2));
    PdfIgnore(document.SetPageLabelRange(1, 1, u"x", 1, TPdfPageLabelStyle('r')));
    PdfIgnore(document.MovePages(kMoved, 2, nullptr));
    PdfIgnore(document.RemovePages(2, 1));
    // The document is both the source and the target, so the importer reads from the tree that it
    // is changing.
    CPdfPageImporter importer(document, document, CPdfPageImporter::TOwnPages::Duplicate);
    PdfIgnore(importer.ImportPage(0, 0, TPdfLabelsOfNewPages::EndingRange));
    PdfIgnore(document.PushState());
    // Reads through the edited tree before Undo takes the change back.
    ReadPages(document);
    PdfIgnore(document.Undo());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPdfDocumentPtr document;
    if (Failed(TryOpenDocument(AsText({data, size}), document)))
        return 0;
    ReadPages(*document);
    // The edits get a second document opened from the same bytes, apart from the one just read.
    // The temporary lives until EditPages returns.
    EditPages(*OpenEditableDocument(AsText({data, size})));
    return 0;
}
