#include "api/clipboard_html.h"

#include "api/bridge.h"
#include "api/text_block_range.h"

#include <cstdio>

namespace {

constexpr std::string_view kPlaceholder = "XXXXXXXX";

/// Writes the buffer's current length over the placeholder at `place`.
TPdfError StampOffset(CPdfAsciiStringBuffer& out, size_t place)
{
    if (out.Length() > 99'999'999)
        return TPdfError::Unsupported;  // The format has room for 8 digits.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%.8zu", out.Length());
    return out.Replace(place, place + kPlaceholder.size(), digits);
}

const CPdfRichTextElement* FindBody(const CPdfRichTextElement& root)
{
    if (root.Name() == "body")
        return &root;
    if (root.Name() != "html")
        return nullptr;
    for (const auto& child : root.Children()) {
        if (const CPdfRichTextElement* element = child->AsElement(); element && element->Name() == "body")
            return element;
    }
    return nullptr;
}

/// Appends `text` and then the placeholder of an offset, whose place it answers.
TPdfError AppendField(CPdfAsciiStringBuffer& out, std::string_view text, size_t& place)
{
    PDF_TRY(out.Append(text));
    place = out.Length();
    return out.Append(kPlaceholder);
}

TPdfError SameStyle(const CPdfRichTextStyle& a, const CPdfRichTextStyle& b, bool& isSame)
{
    CPdfAsciiStringBuffer cssA;
    CPdfAsciiStringBuffer cssB;
    PDF_TRY(a.Serialize(cssA));
    PDF_TRY(b.Serialize(cssB));
    isSame = cssA == cssB;
    return TPdfError::None;
}

/// Appends a "span" of the style with the text to the paragraph element.
TPdfError AppendSpan(CPdfRichTextElement& paragraph, const CPdfRichTextStyle& style, const CPdfStringBuffer& text)
{
    CPdfRichTextElement* span = nullptr;
    PDF_TRY(paragraph.InsertElement(paragraph.ChildCount(), "span", span));
    PDF_TRY(span->Extension().SetStyle(style));
    return span->InsertText(0, text);
}

}  // namespace

TPdfError PdfSerializeClipboardHtml(const CPdfRichTextElement& root, CPdfAsciiStringBuffer& out)
{
    const CPdfRichTextElement* body = FindBody(root);
    if (!body)
        return TPdfError::Unexpected;
    out.Clear();
    size_t startHtml = 0;
    size_t endHtml = 0;
    size_t startFragment = 0;
    size_t endFragment = 0;
    PDF_TRY(AppendField(out, "Version:0.9\r\nStartHTML:", startHtml));
    PDF_TRY(AppendField(out, "\r\nEndHTML:", endHtml));
    PDF_TRY(AppendField(out, "\r\nStartFragment:", startFragment));
    PDF_TRY(AppendField(out, "\r\nEndFragment:", endFragment));
    PDF_TRY(out.Append("\r\n"));
    PDF_TRY(StampOffset(out, startHtml));
    PDF_TRY(out.Append("<html><body>\r\n<!-- StartFragment -->"));
    PDF_TRY(StampOffset(out, startFragment));
    for (const auto& child : body->Children()) {
        if (const CPdfRichTextElement* element = child->AsElement())
            PDF_TRY(element->Extension().Serialize(out));
        else if (const CPdfRichTextText* text = child->AsText())
            PDF_TRY(CPdfRichTextElementExtension::SerializeText(text->Text(), out));
    }
    PDF_TRY(StampOffset(out, endFragment));
    PDF_TRY(out.Append("<!-- EndFragment -->\r\n</body>\r\n</html>"));
    return StampOffset(out, endHtml);
}

TPdfError PdfExtractRichText(const CPdfVariableTextBlock& block, size_t offset, size_t length,
                             CPdfRichTextElementPtr& html)
{
    PDF_TRY(block.EnsureTree());
    CPdfRichTextElementPtr root;
    PDF_TRY(CPdfRichTextElement::Create("html", root));
    CPdfRichTextElement* body = nullptr;
    PDF_TRY(root->InsertElement(0, "body", body));

    CPdfRichTextElement* paragraph = nullptr;
    size_t paragraphIndex = 0;
    CPdfRichTextStyle runStyle;
    CPdfStringBuffer runText;
    const auto flush = [&]() -> TPdfError {
        if (!paragraph || runText.IsEmpty())
            return TPdfError::None;
        PDF_TRY(AppendSpan(*paragraph, runStyle, runText));
        runText.Clear();
        return TPdfError::None;
    };
    PDF_TRY(PdfForEachPosition(block, offset, length, [&](size_t at, size_t k, bool isBreak) -> TPdfError {
        if (!paragraph || k != paragraphIndex) {
            PDF_TRY(flush());
            CPdfRichTextStyle style;
            PDF_TRY(block.Paragraph(k).GetParagraphStyle(style));
            PDF_TRY(body->InsertElement(body->ChildCount(), "p", paragraph));
            PDF_TRY(paragraph->Extension().SetStyle(style));
            paragraphIndex = k;
        }
        if (isBreak)
            return TPdfError::None;  // The next "p" stands for it.
        CPdfRichTextStyle style;
        PDF_TRY(block.GetStyle(at, style));
        bool isSame = false;
        PDF_TRY(SameStyle(style, runStyle, isSame));
        if (!isSame) {
            PDF_TRY(flush());
            PDF_TRY(runStyle.Set(style));
        }
        return block.GetText(at, 1, runText);
    }));
    PDF_TRY(flush());
    html = std::move(root);
    return TPdfError::None;
}

namespace PDF {

std::string SerializeClipboardHtml(CPdfRichTextElement& root, double scale)
{
    for (CPdfRichTextNode* node = &root; node; node = node->Next()) {
        CPdfRichTextElement* element = node->AsElement();
        if (!element)
            continue;
        CPdfRichTextElementExtension& extension = element->Extension();
        Check(extension.EnsureStyle());
        CPdfRichTextStyle scaled;
        Check(scaled.Set(*extension.Style()));
        if (extension.Style()->Scale(scale, scaled) == TPdfError::NoMemory)
            Check(TPdfError::NoMemory);
        Check(extension.SetStyle(scaled));
    }
    CPdfAsciiStringBuffer out;
    Check(PdfSerializeClipboardHtml(root, out));
    return std::string(out.View());
}

}  // namespace PDF
