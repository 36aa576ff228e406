// Loads the input up to its first 0xFF byte as content into the editable layout of a small page, deletes its first
// block, moves the next one and types over its first text blocks, with the XHTML after that byte as their text. What
// the layout writes must load and write the same bytes again. The page is loaded twice, once with the trees of its
// runs dropped as a page's layout drops them and once with them kept: both must read and write the same.

#include "layout/layout_loader.h"
#include "layout/test_root.h"
#include "layout/variable_text_block.h"
#include "page_fuzzing.h"
#include "richtext/rich_text.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/test_document.h"

namespace {

constexpr size_t kBlocksEdited = 3;

/// A form, an image and fonts for the content to use: F2 reads its codes a, b and c as several characters each, as a
/// ligature, an Arabic word and a word beside a Latin letter.
CPdfDocumentPtr BuildDocument()
{
    CPdfBuilder builder;
    builder.AddStream("/Subtype /Form /BBox [0 0 10 10]", "0 0 5 5 re f");
    builder.AddStream("/Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "\x10\x80");
    builder.AddStream("",
                      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange <00> "
                      "<FF> endcodespacerange\n3 beginbfchar <61> <006600660069> <62> <062806330645> <63> "
                      "<0628064A00200068> endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end");
    builder.AddPage("");
    return OpenEditableDocument(builder.Build());
}

CPdfDictionaryPtr Resources()
{
    return PdfRetain(ParseObject("<< /XObject << /Fm0 3 0 R /Im0 4 0 R >> /ExtGState << /G0 << /ca 0.5 >> >> "
                                 "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                 "/Encoding /WinAnsiEncoding >> /F2 << /Type /Font /Subtype /Type1 /BaseFont "
                                 "/Helvetica /Encoding /WinAnsiEncoding /ToUnicode 5 0 R >> >> >>")
                         ->Dictionary());
}

TPdfError Load(CPdfDocument& document, CPdfDictionaryPtr resources, std::string_view content,
               CPdfAutoReleasePtr<CTestRoot>& root, bool dropTrees = false)
{
    root = PdfMake<CTestRoot>(document, std::move(resources));
    root->isPage = true;
    CPdfContentElementPtr head;
    PDF_TRY(CPdfContentStreamElement::Parse(document, content, head));
    return CPdfLayoutLoader::Load(*root, true, head, nullptr, dropTrees);
}

void TypeOver(CPdfVariableTextBlock& block, TPdfBytes xhtml)
{
    if (CPdfRichTextElementPtr text; Succeeded(PdfParseRichText(xhtml, text))) {
        if (Succeeded(block.SetRichText(*text)))
            PdfIgnore(block.ReformatParagraphs(block.ParagraphWidth()));
        return;
    }
    PdfIgnore(block.Replace(0, std::min<size_t>(block.ContentLength(), 2), u"ab\r\ncd"));
}

void Edit(CTestRoot& root, TPdfBytes xhtml)
{
    if (CPdfLayoutBlock* first = root.ChildBlock(0))
        PdfIgnore(root.Delete(*first));
    if (CPdfLayoutBlock* next = root.ChildBlock(0))
        PdfIgnore(root.Transform(*next, {0, 1, -1, 0, 50, 10}));
    for (size_t index = 0; index < kBlocksEdited; ++index) {
        if (CPdfLayoutBlock* block = root.ChildBlock(index); block && block->AsVariableTextBlock())
            TypeOver(*block->AsVariableTextBlock(), xhtml);
    }
}

/// The text of every text block, which a block without its tree reads from its paragraphs.
std::u16string Texts(CTestRoot& root)
{
    std::u16string texts;
    for (size_t i = 0; i < root.ChildrenCount(); ++i) {
        CPdfVariableTextBlock* block = root.Child(i)->AsVariableTextBlock();
        CPdfStringBuffer text;
        if (block && Succeeded(block->GetText(0, block->ContentLength(), text)))
            texts += std::u16string(text.View()) + u'\n';
    }
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input = AsText({data, size});
    const size_t split = std::min(input.find('\xFF'), input.size());
    const CPdfDocumentPtr document = BuildDocument();

    CPdfAutoReleasePtr<CTestRoot> root;
    if (Failed(Load(*document, Resources(), input.substr(0, split), root, true)))
        return 0;
    const CPdfDocumentPtr same = BuildDocument();
    CPdfAutoReleasePtr<CTestRoot> kept;
    FuzzRequire(Succeeded(Load(*same, Resources(), input.substr(0, split), kept)) && Texts(*root) == Texts(*kept));
    const TPdfBytes xhtml = AsBytes(input.substr(std::min(split + 1, input.size())));
    Edit(*root, xhtml);
    Edit(*kept, xhtml);
    const bool updated = Succeeded(root->UpdateContents());
    FuzzRequire(updated == Succeeded(kept->UpdateContents()) && Texts(*root) == Texts(*kept));
    if (!updated)
        return 0;
    const std::string written = root->contents;
    FuzzRequire(kept->contents == written);

    // The edits may have added resources, which the content now names.
    CPdfDictionaryPtr resources;
    CPdfAutoReleasePtr<CTestRoot> reloaded;
    FuzzRequire(Succeeded(root->GetResources(resources)) && Succeeded(Load(*document, resources, written, reloaded)) &&
                Succeeded(reloaded->UpdateContents()) && reloaded->contents == written);
    return 0;
}
