// The members of a free text annotation: its text box, edited in place like a text field's, and its look.

#include "pdf/annotation.h"

#include "annotations/free_text_annotation.h"
#include "api/bridge.h"
#include "api/text_box.h"
#include "core/strings/text.h"
#include "document/page.h"
#include "pdf/page.h"
#include "pdf/rich_text_style.h"
#include "richtext/style.h"

namespace PDF {

namespace {

// The cast is unchecked, so each member here relies on its wrapper having been made over a free
// text annotation of the engine.
CPdfFreeTextAnnotation& Box(const FreeTextAnnotation& annotation)
{
    return static_cast<CPdfFreeTextAnnotation&>(annotation.PdfAnnotation());
}

/// The same for an edit, which a document that cannot keep it refuses at once, with its reason.
CPdfFreeTextAnnotation& EditedBox(const FreeTextAnnotation& annotation)
{
    CPdfFreeTextAnnotation& box = Box(annotation);
    // The document is asked before the caller gets the box, so a refused edit ends here and the
    // engine's setter is not reached.
    Check(box.Document().CheckWritable());
    return box;
}

}  // namespace

int FreeTextAnnotation::ContentLength() const
{
    return int(Box(*this).ContentLength());
}

std::pair<Point, Point> FreeTextAnnotation::GetCaretPosition(std::int32_t offset, bool keepAtLine)
{
    // Reads go through Box and not EditedBox, so measuring text and placing the caret do not
    // depend on the document being writable.
    return TextBox::GetCaretPosition(Box(*this), offset, keepAtLine);
}

std::vector<Quadrilateral> FreeTextAnnotation::GetTextBoxes(std::int32_t offset, std::int32_t length)
{
    return TextBox::GetTextBoxes(Box(*this), offset, length);
}

std::optional<std::int32_t> FreeTextAnnotation::GetContentOffset(const Point& point, bool aproximate, bool& atLineEnd)
{
    return TextBox::GetContentOffset(Box(*this), point, aproximate, atLineEnd);
}

std::int32_t FreeTextAnnotation::ContentOffset(const Point& point, std::int32_t line, bool& atLineEnd)
{
    return TextBox::ContentOffset(Box(*this), point, line, atLineEnd);
}

std::int32_t FreeTextAnnotation::GetLineNumber(std::int32_t offset, bool keepAtLineEnd)
{
    return TextBox::GetLineNumber(Box(*this), offset, keepAtLineEnd);
}

std::int32_t FreeTextAnnotation::GetLineStart(std::int32_t line)
{
    // GetLineStart and GetLineLength share one helper and differ only in the engine member they
    // hand it, so a change to how line numbers are converted belongs in LineMeasure.
    return TextBox::LineMeasure(Box(*this), &CPdfFreeTextAnnotation::GetLineStart, line);
}

std::int32_t FreeTextAnnotation::GetLineLength(std::int32_t line)
{
    return TextBox::LineMeasure(Box(*this), &CPdfFreeTextAnnotation::GetLineLength, line);
}

std::optional<ContentRange> FreeTextAnnotation::GetWordBoundaries(std::int32_t offset)
{
    // As with the line measures, the engine member passed here is all that sets this apart from
    // GetParagraphBoundaries.
    return TextBox::Boundaries(Box(*this), &CPdfFreeTextAnnotation::GetWordBoundaries, offset);
}

std::optional<ContentRange> FreeTextAnnotation::GetParagraphBoundaries(std::int32_t offset)
{
    return TextBox::Boundaries(Box(*this), &CPdfFreeTextAnnotation::GetParagraphBoundaries, offset);
}

std::shared_ptr<RichTextStyle> FreeTextAnnotation::GetStyle(std::int32_t selectionStart, std::int32_t selectionLength)
{
    return TextBox::GetStyle(Box(*this), selectionStart, selectionLength);
}

void FreeTextAnnotation::SetStyle(std::int32_t offset, std::int32_t lenght, const std::shared_ptr<RichTextStyle>& style)
{
    // EditedBox is evaluated before the arguments, so a document that cannot be written is
    // reported ahead of a bad range or a missing style.
    Check(EditedBox(*this).Format(ToIndex(offset), ToIndex(lenght), Required(style).PdfRichTextStyle()));
}

std::shared_ptr<RichTextStyle> FreeTextAnnotation::GetDefaultStyle() const
{
    // Each call makes a new wrapper and lets the engine fill the style inside it. To change the
    // default, pass a style to SetDefaultStyle.
    auto style = std::make_shared<RichTextStyle>();
    Check(Box(*this).GetDefaultStyle(style->PdfRichTextStyle()));
    return style;
}

void FreeTextAnnotation::SetDefaultStyle(const std::shared_ptr<RichTextStyle>& style)
{
    Check(EditedBox(*this).SetDefaultStyle(Required(style).PdfRichTextStyle()));
}

void FreeTextAnnotation::UpdateDefaultStuyle(const std::shared_ptr<RichTextStyle>& style, bool overrideOnctent)
{
    Check(EditedBox(*this).UpdateDefaultStyle(Required(style).PdfRichTextStyle(), overrideOnctent));
}

int FreeTextAnnotation::Replace(int offset, int length, const std::u16string& replacement)
{
    // The signs are tested before the casts, since uint64_t(-1) would become 18446744073709551615
    // and look like a huge offset or length.
    if (offset < 0 || length < 0)
        Check(TPdfError::InvalidArgument);
    uint64_t end = 0;
    Check(Box(*this).Replace(uint64_t(offset), uint64_t(length), replacement, &end));
    return int(end);
}

std::u16string FreeTextAnnotation::Extract(int offset, int length) const
{
    if (offset < 0 || length < 0)
        Check(TPdfError::InvalidArgument);
    // The text is copied out of this local buffer, because a view of it would not outlive the
    // call.
    CPdfStringBuffer text;
    Check(Box(*this).Extract(uint64_t(offset), uint64_t(length), text));
    return std::u16string(text.View());
}

std::string FreeTextAnnotation::ExtractClipboardHtml(std::int32_t offset, std::int32_t length)
{
    return TextBox::ExtractClipboardHtml(Box(*this), offset, length);
}

Rgb FreeTextAnnotation::BorderColor() const
{
    // The colour is packed as 0xRRGGBB, and each cast to eight bits drops what lies above its
    // channel: 0xFF8000 shifted by 8 is 0xFF80, which leaves 0x80 for green.
    const std::uint32_t rgb = Box(*this).BorderColor();
    return Rgb(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb));
}

void FreeTextAnnotation::SetBorderColor(const Rgb& color)
{
    // The inverse of BorderColor: red 255, green 128 and blue 0 give 0xFF0000 | 0x8000 | 0, which
    // is 0xFF8000.
    Check(EditedBox(*this).SetBorderColor(std::uint32_t(color.R) << 16 | color.G << 8 | color.B));
}

void FreeTextAnnotation::AlignInPage(const Page& page, bool allowHorizontalExtent)
{
    Check(Box(*this).AlignInPage(page.PdfPage(), allowHorizontalExtent, false));
}

std::optional<std::string> FreeTextAnnotation::Intent() const
{
    CPdfAsciiStringBuffer intent;
    Check(Box(*this).GetIntent(intent));
    // An empty intent is answered as none, so a caller cannot tell an empty entry from an absent
    // one.
    if (intent.IsEmpty())
        return std::nullopt;
    return std::string(intent.View());
}

void FreeTextAnnotation::SetIntent(const std::u16string& intent)
{
    // The conversion comes first, so text that it refuses is reported before the document is asked
    // whether it can be written, and the annotation keeps its intent.
    CPdfAsciiStringBuffer ascii;
    Check(ConvertToAscii(intent, ascii));
    Check(EditedBox(*this).SetIntent(ascii.View()));
}

}  // namespace PDF
