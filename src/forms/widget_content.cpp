// What a widget's layout shows for each kind of field: the text of a text field, the options and edit text of a
// choice field, the glyph of a check box or radio button, the caption of a push button, and the font size that fits
// the box when the default appearance asks for an automatic one.

#include "annotations/appearance.h"
#include "core/failure_note.h"
#include "core/strings/charset.h"
#include "core/strings/text.h"
#include "core/trace.h"
#include "document/document.h"
#include "forms/barcode.h"
#include "forms/button_field.h"
#include "forms/choice_field.h"
#include "forms/text_field.h"
#include "forms/widget_annotation.h"
#include "layout/variable_text_layout.h"
#include "layout/xobject_layout.h"
#include "richtext/rich_text.h"
#include "richtext/style.h"

namespace {

using TLayout = CPdfVariableTextLayout;
using TAlign = CPdfRichTextStyle::TAlign;

constexpr char16_t kCheckMark = u'\u2714';

// What a drawn text field lays out of a long value: the least size and advance (in ems) that a legible character
// has, a margin over what they fit in the box, and a length that is always laid out whole.
constexpr double kLeastShownSize = 2;
constexpr double kLeastAdvance = 0.15;
constexpr double kShownMargin = 2;
constexpr double kAlwaysShown = 65'536;
constexpr char16_t kBlackCircle = u'\u25CF';

/// The box's extents across and along the lines, for the widget's rotation.
struct TContentExtent {
    double height;
    double width;
};

TContentExtent ContentExtent(const CPdfRect& rect, int32_t rotation)
{
    if (rotation == 90 || rotation == 270)
        return {rect.Width(), rect.Height()};
    return {rect.Height(), rect.Width()};
}

TAlign AlignmentOf(int32_t quadding)
{
    return quadding == 1 ? TAlign::Center : quadding == 2 ? TAlign::Right : TAlign::Left;
}

/// A caption in dingbats codes as the characters it shows. Units above the byte range already are characters.
TPdfError DingbatsText(std::u16string_view caption, CPdfStringBuffer& text)
{
    PDF_TRY(text.Set(u""));
    for (const char16_t unit : caption) {
        const bool isCode = unit <= 0xFF && ((unit >= 0x20 && unit <= 0x8D) || (unit >= 0xA1 && unit <= 0xFE));
        const char16_t character = isCode ? CPdfDingbatsCharset::kInstance.ToUnicode(uint8_t(unit)) : unit;
        PDF_TRY(text.Append(std::u16string_view(&character, 1)));
    }
    return TPdfError::None;
}

TPdfError ApplyAlignment(TLayout& layout, TAlign align)
{
    CPdfVariableTextBlock* const block = layout.TextBlock();
    if (!block)
        return TPdfError::AccessDenied;
    CPdfRichTextStyle style;
    PDF_TRY(style.Set(block->DefaultStyle()));
    PDF_TRY(style.SetTextAlign(align));
    PDF_TRY(layout.SetDefaultStyle(style));
    return layout.ScrollToMakeCaretVisible(0, true);
}

/// The font size of a block's default style, in points.
TPdfError FontSizeOf(const CPdfVariableTextBlock& block, double& size)
{
    const auto length = block.DefaultStyle().GetFontSize();
    if (!length)
        return TPdfError::Unexpected;
    if (length->unit != CPdfRichTextStyle::Unit::Pt)
        return TPdfError::NotImplemented;
    size = length->value;
    return TPdfError::None;
}

enum class TBlock { Text, Options };

TPdfError SetFontSize(TLayout& layout, TBlock which, double size)
{
    if (size < 0)
        return TPdfError::InvalidArgument;
    const CPdfVariableTextBlock* const block = which == TBlock::Text ? layout.TextBlock() : layout.OptionBlock();
    if (!block)
        return TPdfError::Unexpected;
    CPdfRichTextStyle style;
    PDF_TRY(style.Set(block->DefaultStyle()));
    PDF_TRY(style.SetFontSize(size, CPdfRichTextStyle::Unit::Pt));
    return which == TBlock::Text ? layout.SetDefaultStyle(style) : layout.SetOptionsDefaultStyle(style);
}

}  // namespace

TPdfError CPdfWidgetAnnotation::ReplaceLayoutText(CPdfVariableTextLayout& layout, std::u16string_view text)
{
    CPdfVariableTextBlock* const block = layout.TextBlock();
    if (!block)
        return TPdfError::AccessDenied;
    PDF_TRY(block->Replace(0, block->ContentLength(), text, nullptr, true));
    return layout.UpdateTextPosition();
}

TPdfError CPdfWidgetAnnotation::FillTextContent(CPdfVariableTextLayout& layout, TTextExtent extent,
                                                double fontSize) const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_field || m_field->Type() != CPdfFormField::TType::Text)
        return TPdfError::Unexpected;
    auto& field = static_cast<CPdfTextFormField&>(*m_field);
    if (m_paperMetadata)
        return FillBarcode(field, layout);

    PDF_TRY(layout.SetWordWrap(field.GetFlag(CPdfFormField::kMultiline)));
    PDF_TRY(layout.SetPassword(field.GetFlag(CPdfFormField::kPassword)));
    if (!layout.TextBlock())
        return TPdfError::AccessDenied;
    if (!IsFocused() && !m_displayText.IsEmpty()) {
        PDF_TRY(ReplaceLayoutText(layout, ShownPart(m_displayText.View(), layout, extent, fontSize)));
    } else {
        TPdfError rich = TPdfError::NotFound;
        if (field.GetFlag(CPdfFormField::kRichText)) {
            CPdfObjectPtr value;
            PDF_TRY(OnlyFatal(field.GetRichValueObject(value)));
            CPdfByteString xhtml;
            CPdfRichTextElementPtr root;
            if (value && Succeeded(value->GetValueEx(xhtml)) &&
                Succeeded(rich = PdfParseRichText(AsBytes(xhtml), root)))
                rich = layout.SetRichText(*root);
            PDF_TRY(OnlyFatal(rich));
            if (Succeeded(rich))
                PDF_TRY(layout.UpdateTextPosition());
        }
        if (Failed(rich)) {
            CPdfStringBuffer value;
            PDF_TRY(field.GetValue(value));
            PDF_TRY(ReplaceLayoutText(layout, ShownPart(value.View(), layout, extent, fontSize)));
        }
    }
    return ApplyAlignment(layout, AlignmentOf(field.TextAlignment()));
}

std::u16string_view CPdfWidgetAnnotation::ShownPart(std::u16string_view text, const CPdfVariableTextLayout& layout,
                                                    TTextExtent extent, double fontSize) const
{
    if (extent == TTextExtent::Whole)
        return text;
    // No more characters can show than fill the box at the least size and advance that a legible text has; a text
    // drawn smaller than that is cut short. An automatic size is taken as
    // at most 12 points, the most it is for lines that wrap.
    const auto [height, width] = ContentExtent(Rect(), m_rotation);
    const double size =
        std::max(fontSize > 0 ? fontSize : std::min(height - 2 * layout.Padding(), 12.0), kLeastShownSize);
    const double perLine = std::max(width, 0.0) / (size * kLeastAdvance) + 1;
    const double lines = layout.IsWordWrap() ? std::max(height, 0.0) / size + 1 : 1;
    const double shown = std::min(perLine * lines * kShownMargin + kAlwaysShown, double(text.size()));
    if (shown >= double(text.size()))
        return text;
    // A line too long for its box shows its start whatever its alignment, and lines that wrap fill from the top.
    size_t length = size_t(shown);
    if ((text[length - 1] & 0xFC00) == 0xD800)
        --length;  // The end does not split a surrogate pair.
    return text.substr(0, length);
}

TPdfError CPdfWidgetAnnotation::FillBarcode(CPdfTextFormField& field, CPdfVariableTextLayout& layout) const
{
    // A password is never drawn, and a scannable symbol would show it all the same.
    if (field.GetFlag(CPdfFormField::kPassword))
        return TPdfError::None;
    CPdfStringBuffer value;
    PDF_TRY(field.GetValue(value));
    CPdfDocument* document = nullptr;
    PDF_TRY(layout.GetDocument(document));
    TPdfBarcodeRequest request;
    if (const TPdfError refused = PdfReadBarcodeRequest(*document, *m_paperMetadata, request); Failed(refused)) {
        // Metadata that is not drawn leaves the widget without a symbol; the rest of the form is drawn and kept.
        if (refused == TPdfError::NoMemory)
            return refused;
        const std::string why = PdfTakeFailureNote(refused);
        CPdfStringBuffer name;
        CPdfAsciiStringBuffer utf8;
        if (Succeeded(field.GetFullName(name)) && Succeeded(ConvertToUTF8(name.View(), utf8)))
            PdfTrace("The barcode field \"" + std::string(utf8.View()) + "\" is drawn without its symbol: " + why);
        return TPdfError::None;
    }
    // A value that the symbol cannot hold fails the appearance, rather than show as a blank where it belongs.
    TPdfBarcodeSymbol symbol;
    PDF_TRY(PdfEncodeBarcode(request, value.View(), symbol));
    CPdfDictionaryPtr dictionary;
    PDF_TRY(PdfBarcodeImageDictionary(symbol, false, dictionary));
    CPdfObjectIdentifier id;
    CPdfAutoReleasePtr<CPdfImageLayout> image;
    const TPdfError added = document->AddObject(*dictionary, symbol.samples, id, {.compress = true});
    if (Succeeded(added)) {
        PDF_TRY(layout.AddImage(id, image));
    } else {
        // A document that takes no new objects, such as one opened only to be read, is drawn from memory all the
        // same: the symbol goes into the appearance itself.
        PDF_TRY(OnlyFatal(added));
        PDF_TRY(PdfBarcodeImageDictionary(symbol, true, dictionary));
        PDF_TRY(layout.AddInlineImage(*dictionary, symbol.samples, image));
    }
    // A bevelled border leaves its shadow's translucency in force, which would let the background through the symbol.
    PDF_TRY(layout.SetFillOpacity(1, image));
    // The image fills the box inside the widget's border, whatever the rotation, so that the border shows; the quiet
    // zone lies inside the image.
    uint32_t argb = 0;
    const bool hasBorder =
        PdfColorComponentsToRGB(m_borderColor, argb) || PdfColorComponentsToRGB(m_backgroundColor, argb);
    const auto effect = PdfBorderEffect(BorderStyle());
    const double border = !hasBorder ? 0
                          : effect == CPdfVariableTextLayout::kBeveled || effect == CPdfVariableTextLayout::kInset
                              ? 2 * GetBorderWidth()
                              : GetBorderWidth();
    const CPdfRect rect = Rect();
    const double width = std::max(rect.Width() - 2 * border, 0.0), height = std::max(rect.Height() - 2 * border, 0.0);
    return layout.Transform(*image, {width, 0, 0, height, (rect.Width() - width) / 2, (rect.Height() - height) / 2});
}

TPdfError CPdfWidgetAnnotation::FillChoiceContent(CPdfVariableTextLayout& layout) const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_field || m_field->Type() != CPdfFormField::TType::Choice)
        return TPdfError::Unexpected;
    auto& field = static_cast<CPdfChoiceField&>(*m_field);
    if (layout.TextBlock())
        PDF_TRY(layout.SetWordWrap(false));

    CPdfStringArray<char16_t> texts;
    CPdfChoiceField::TSelection selection;
    PDF_TRY(field.GetOptions(texts, &selection));
    CPdfVector<std::u16string_view> options;
    PDF_TRY(options.Reserve(texts.Size()));
    for (const auto& text : texts)
        PDF_TRY(options.Add(text.View()));
    PDF_TRY(layout.SetOptions(options));
    PDF_TRY(layout.SetSelectedOptions(selection));
    PDF_TRY(layout.UpdateSelectionHighlight());

    if (!field.GetFlag(CPdfFormField::kCombo)) {
        const int32_t top = field.GetTopIndex();
        if (options.Size() < 2 || top == 0)
            return TPdfError::None;
        // Scrolling down first leaves the top index at the top, not at the bottom.
        PDF_TRY(layout.ScrollToMakeOptionVisible(options.Size() - 1));
        return layout.ScrollToMakeOptionVisible(size_t(std::max(top, 0)));
    }
    CPdfStringBuffer text;
    if (IsFocused() || m_displayText.IsEmpty())
        PDF_TRY(field.GetValueString(text));
    else
        PDF_TRY(text.Set(m_displayText.View()));
    PDF_TRY(ReplaceLayoutText(layout, text.View()));
    return ApplyAlignment(layout, AlignmentOf(field.TextAlignment()));
}

TPdfError CPdfWidgetAnnotation::SetButtonContent(CPdfVariableTextLayout& layout, bool on) const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_field || m_field->Type() != CPdfFormField::TType::Button)
        return TPdfError::Unexpected;
    const auto& field = static_cast<const CPdfButtonField&>(*m_field);
    CPdfStringBuffer text;
    if (field.IsPushButton())
        PDF_TRY(text.Set(m_caption.View()));
    else if (on && m_caption.IsEmpty())
        PDF_TRY(text.Set(std::u16string_view(field.IsRadio() ? &kBlackCircle : &kCheckMark, 1)));
    else if (on)
        PDF_TRY(DingbatsText(m_caption.View(), text));
    PDF_TRY(ReplaceLayoutText(layout, text.View()));
    return ApplyAlignment(layout, TAlign::Center);
}

TPdfError CPdfWidgetAnnotation::ApplyCombCellWidth(CPdfVariableTextLayout& layout) const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!layout.TextBlock())
        return TPdfError::AccessDenied;
    double cell = 0;
    if (m_field && m_field->Type() == CPdfFormField::TType::Text && m_field->GetFlag(CPdfFormField::kComb) &&
        !layout.IsWordWrap()) {
        const int32_t cells = static_cast<const CPdfTextFormField&>(*m_field).GetMaxLen();
        if (cells < 1)
            return TPdfError::None;
        cell = ContentExtent(Rect(), m_rotation).width / cells;
    }
    return layout.SetCombCellWidth(cell);
}

TPdfError CPdfWidgetAnnotation::ApplyAutoFontSize(CPdfVariableTextLayout& layout) const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_field)
        return TPdfError::None;
    const auto [height, width] = ContentExtent(Rect(), m_rotation);
    const double border = layout.Padding() / 2, padding = layout.Padding();
    using TType = CPdfFormField::TType;
    switch (m_field->Type()) {
    case TType::Button: {
        const CPdfVariableTextBlock* const block = layout.TextBlock();
        if (!block)
            return TPdfError::Unexpected;
        double size = 0;
        PDF_TRY(FontSizeOf(*block, size));
        if (const double fitted = height - 2 * padding; fitted > 0) {
            PDF_TRY(SetFontSize(layout, TBlock::Text, fitted));
            size = fitted;
        }
        const double available = width - 4 * border;
        if (const double used = layout.TextBlockWidth(); available > 0 && used > available)
            PDF_TRY(SetFontSize(layout, TBlock::Text, available / used * size));
        return layout.ScrollToMakeCaretVisible(0, true);
    }
    case TType::Text: {
        if (!layout.TextBlock())
            return TPdfError::Unexpected;
        if (const double available = height - 4 * border; available > 0)
            PDF_TRY(SetFontSize(layout, TBlock::Text, layout.IsWordWrap() ? std::min(available, 12.0) : available));
        return layout.ScrollToMakeCaretVisible(0, true);
    }
    case TType::Choice: {
        const CPdfVariableTextBlock* const options = layout.OptionBlock();
        if (!options)
            return TPdfError::Unexpected;
        double size = 0;
        PDF_TRY(FontSizeOf(*options, size));
        double button = 0;  // A combo box's drop-down button takes a square of the box's height.
        if (m_field->GetFlag(CPdfFormField::kCombo)) {
            if (const double fitted = height - 2 * padding; fitted > 0) {
                if (layout.TextBlock())
                    PDF_TRY(SetFontSize(layout, TBlock::Text, fitted));
                PDF_TRY(SetFontSize(layout, TBlock::Options, fitted));
                size = fitted;
            }
            button = height;
        }
        const double available = width - 2 * padding - button;
        if (const double used = layout.OptionsWidth(); available > 0 && used > available) {
            PDF_TRY(SetFontSize(layout, TBlock::Options, available * size / used));
            if (layout.TextBlock())
                PDF_TRY(SetFontSize(layout, TBlock::Text, available * size / used));
        }
        const int32_t top = static_cast<const CPdfChoiceField&>(*m_field).GetTopIndex();
        return layout.ScrollToMakeOptionVisible(size_t(std::max(top, 0)));
    }
    default: return TPdfError::None;
    }
}

TPdfError CPdfWidgetAnnotation::SetButtonContent(bool on)
{
    const CPdfAutoSyncLock lock(Lock());
    return m_layout ? SetButtonContent(*m_layout, on) : TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::ApplyCombCellWidth()
{
    const CPdfAutoSyncLock lock(Lock());
    return m_layout ? ApplyCombCellWidth(*m_layout) : TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::ApplyAutoFontSize()
{
    const CPdfAutoSyncLock lock(Lock());
    return m_layout ? ApplyAutoFontSize(*m_layout) : TPdfError::None;
}

bool CPdfWidgetAnnotation::IsCircleCaption() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_caption == u"l" || m_caption == u"m";
}
