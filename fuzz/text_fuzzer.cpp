// Reads the text of a tagged page in reading order, and builds the structure fragment of its layout. The input up to
// its first 0xFF byte is the page's content; the pieces after further such bytes are the entries of the structure tree
// root (object 3) and of the objects 4 to 8, for elements and their attributes. The page is object 11, with
// /StructParents 0, the font F1 and the image Im0.

#include "layout/page_layout.h"
#include "page_fuzzing.h"
#include "structure/structure_fragment.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

namespace {

constexpr size_t kStructureObjects = 6;

std::string BuildPdf(std::string_view input)
{
    const auto piece = [&] {
        const std::string_view front = input.substr(0, input.find('\xFF'));
        input.remove_prefix(std::min(front.size() + 1, input.size()));
        return std::string(front) + "\n";
    };
    const std::string content = piece();
    CPdfBuilder builder;
    builder.Add("<< /Type /StructTreeRoot " + piece() + ">>");
    for (size_t i = 1; i < kStructureObjects; ++i)
        builder.Add("<< " + piece() + ">>");
    builder.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    builder.AddStream("/Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "\x10\x80");
    builder.AddPage(content, "/Font << /F1 9 0 R >> /XObject << /Im0 10 0 R >>",
                    "/MediaBox [0 0 200 200] /StructParents 0");
    builder.AddCatalogEntries("/StructTreeRoot 3 0 R /MarkInfo << /Marked true >>");
    return builder.Build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPdfDocumentPtr document;
    try {
        document = OpenEditableDocument(BuildPdf(AsText({data, size})));
    } catch (const std::exception&) {
        return 0;
    }
    using enum CPdfPage::TLoadContentFlags;
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    CPdfAutoReleasePtr<CPdfText> text;
    PdfIgnore(RunPageTask(*page, DrawContent | LoadText | ReorderText | CollectImages | ProcessTags, nullptr, &text));
    if (text && !text->Order().IsEmpty()) {
        // Each run that was kept stands in the order once, under its new index.
        std::vector<int> seen(text->Runs().size());
        for (const int32_t index : text->Order()) {
            if (index >= 0 && size_t(index) < text->Runs().size())
                ++seen[size_t(index)];
        }
        FuzzRequire(std::ranges::all_of(seen, [](int count) { return count == 1; }));
    }

    // The structure fragment over the page's layout reads all of its text.
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    if (Failed(page->GetLayout(true, layout)) || !layout)
        return 0;
    CPdfLogicalStructureFragment::Factory factory(*document, true, false);
    CPdfLogicalStructureFragmentPtr fragment;
    if (Failed(factory.AddPage(*page, *layout)) || Failed(factory.CreateFragment(fragment)))
        return 0;
    CPdfStringBuffer all;
    FuzzRequire(Succeeded(fragment->ExtractText(0, fragment->ContentLength(), all)));
    CPdfRichTextElementPtr tree;
    PdfIgnore(fragment->ExtractText(0, fragment->ContentLength(), tree));
    return 0;
}
