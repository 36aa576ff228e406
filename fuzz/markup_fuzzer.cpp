// Reads the input as CSS, as XHTML and as an XMP packet. Whatever is written from it must be readable again.

#include "navigation/metadata/document_info.h"
#include "richtext/dom_factory.h"
#include "richtext/rich_text.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Parse must accept any bytes at all, so there is no early return here for a malformed style.
void RoundTripCss(std::string_view css)
{
    CPdfRichTextStyle style;
    Require(Succeeded(style.Parse(css)));
    CPdfAsciiStringBuffer written;
    // Serialize may fail, yet whatever it left in the buffer must still parse and give the same
    // font families. Those are the only part of the style that is compared.
    PdfIgnore(style.Serialize(written));
    CPdfRichTextStyle reread;
    Require(Succeeded(reread.Parse(written)) && std::ranges::equal(style.FontFamily(), reread.FontFamily()));
}

void RoundTripXhtml(TPdfBytes input)
{
    // Any bytes may end up in an attribute or a text.
    CPdfRichTextElementPtr root;
    // Input that is not rich text is not dropped: a "p" element is built around it, so the
    // serializer also meets bytes that no parser has filtered. The same bytes go in twice,
    // unconverted as the style attribute and read as UTF-16BE for the text.
    if (Failed(PdfParseRichText(input, root))) {
        CPdfStringBuffer text;
        Require(Succeeded(CPdfRichTextElement::Create("p", root)) && Succeeded(text.SetUtf16BEString(AsText(input))));
        Require(Succeeded(root->SetAttribute("style", AsText(input))) && Succeeded(root->InsertText(0, text)));
    }
    CPdfAsciiStringBuffer written;
    Require(Succeeded(root->Extension().Serialize(written)) && Succeeded(PdfParseRichText(AsBytes(written), root)));
}

// Gives null for input that is not well-formed, which EditXmp uses both to skip such input and to
// check its own output.
CPdfXmpElementPtr ParseXml(TPdfBytes input)
{
    CPdfDOMFactory<CPdfDummyDOMElementExtension> factory;
    return Succeeded(CPdfXmlParser::ParseBuffer(input, factory)) ? factory.GetRoot() : nullptr;
}

void EditXmp(TPdfBytes input)
{
    // rdf is a plain pointer into the tree that root holds, so root has to stay alive until the
    // last use of rdf.
    const CPdfXmpElementPtr root = ParseXml(input);
    CPdfXmpElement* rdf = root ? PdfXmpFindRdf(*root) : nullptr;
    if (!rdf)
        return;
    CPdfStringBuffer text;
    for (const CPdfXmpNode* node = root; node; node = node->Next()) {
        if (node->AsElement())
            PdfIgnore(PdfXmpPickLanguageItem(*node->AsElement(), "x-default", text));
    }
    constexpr TPdfXmpName kTitle{kPdfDublinCoreNamespace, "title"};
    // The result is ignored, so the steps below must cope with whatever text holds here, a title
    // or not. ParsePhrases in particular may not fail on it.
    PdfIgnore(PdfXmpGetTextProperty(*rdf, kTitle, text));
    CPdfDocumentInfo::TPhrases phrases;
    Require(Succeeded(CPdfDocumentInfo::ParsePhrases(text, phrases)));
    PdfIgnore(PdfXmpSetStringProperty(*rdf, kTitle, text));
    CPdfAsciiStringBuffer written;
    // The tree is written and must parse again even when setting the title failed.
    Require(Succeeded(PdfXmpSerializeElement(*root, 0, written)) && ParseXml(AsBytes(written)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TPdfBytes input(data, size);
    RoundTripCss(AsText(input));
    RoundTripXhtml(input);
    EditXmp(input);
    return 0;
}
