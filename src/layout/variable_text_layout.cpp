/*
 * Builds the content of a text field, choice field or similar appearance as a tree of layout
 * elements and keeps it consistent while text, style, border and size change. Init adds the
 * elements in painting order: the given default appearance, border and bevels, then clipped groups
 * for the text and the options. Setters store their value and then redraw the frame, rewrap the
 * text or move the blocks; the border comes before wrapping, and wrapping before placing, since
 * each step depends on the previous one. UpdateContents serializes the tree and writes it to the
 * sink as marked content.
 */
#include "layout/variable_text_layout.h"

#include <algorithm>

#include "content/color/color_space.h"
#include "core/objects/resolver.h"
#include "document/document.h"
#include "fonts/editing/layout_font.h"
#include "fonts/font_descriptor.h"
#include "layout/layout_loader.h"
#include "layout/path_layout.h"
#include "layout/q_block.h"
#include "richtext/rich_text.h"
#include "richtext/style.h"

using CElement = CPdfContentStreamElement;
using Unit = CPdfRichTextStyle::Unit;

namespace {

// PDF viewers look for this pair to find the variable text of a field's appearance, so SetContents
// puts both around whatever it writes.
constexpr std::string_view kMarkedContentStart = "/Tx BMC\n";
constexpr std::string_view kMarkedContentEnd = "EMC\n";
constexpr uint32_t kHighlightColor = 0x99C1DA;

/// A colour operator's components in 0..1, through its device space; each other operand counts 0.
TPdfError AppearanceColor(CPdfDocument& document, const CElement& element, std::optional<uint32_t>& rgb)
{
    // The two tables run in parallel. Name and operand count must both match, otherwise rgb stays
    // unset and the caller knows that the element was no colour.
    constexpr std::pair<std::string_view, size_t> kSpaces[] = {{"g", 1}, {"rg", 3}, {"k", 4}};
    constexpr std::string_view kSpaceNames[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK"};
    for (size_t i = 0; i < std::size(kSpaces); ++i) {
        if (element.Name() != kSpaces[i].first || element.OperandCount() != kSpaces[i].second)
            continue;
        CPdfColorSpacePtr colors;
        PDF_TRY(CPdfColorSpace::Create(&document, kSpaceNames[i], colors));
        colors->Reset();
        for (size_t n = 0; n < element.OperandCount(); ++n) {
            double value = 0;
            // An unreadable operand counts as 0 and an excessive one is clamped, so "2 0 0 rg"
            // gives the same colour as "1 0 0 rg".
            if (Failed(element.GetNumber(n, value)))
                value = 0;
            PDF_TRY(colors->SetComponentF(n, std::clamp(value, 0.0, 1.0)));
        }
        rgb = colors->RGB() & 0xFFFFFF;
    }
    return TPdfError::None;
}

}  // namespace

// Making

TPdfError CPdfVariableTextLayout::Create(CPdfDocument& document, uint32_t contentFlags, double editHeight,
                                         int32_t rotation, CElement* defaultAppearance, const CPdfRichTextStyle& style,
                                         CPdfAsciiStringBuffer* sink,
                                         CPdfAutoReleasePtr<CPdfVariableTextLayout>& layout)
{
    // Negative turns pass too, since -90 % 90 is 0.
    if (rotation % 90 != 0)
        return TPdfError::InvalidArgument;
    CPdfAutoReleasePtr<CPdfVariableTextLayout> made;
    PDF_TRY(PdfCreate(made, document, sink));
    // Rotation and edit height must be set before Init, which already wraps the text and draws the
    // frame with them. The caller's pointer is assigned after Init has succeeded, so a failure
    // leaves it untouched.
    made->m_rotation = rotation;
    made->m_editHeight = editHeight;
    PDF_TRY(made->Init(contentFlags, defaultAppearance, style));
    layout = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfVariableTextLayout::Init(uint32_t contentFlags, CElement* defaultAppearance,
                                       const CPdfRichTextStyle& style)
{
    // The ends of the loaded elements are remembered before anything else is added.
    // WriteDefaultAppearance later uses them to tell the given operators from those of the layout.
    if (defaultAppearance) {
        PDF_TRY(CPdfLayoutLoader::Load(*this, false, defaultAppearance, nullptr));
        m_appearanceFirst = PdfRetain(First());
        m_appearanceLast = PdfRetain(Last());
    }

    PDF_TRY(AddPath(m_border));
    CPdfLayoutGraphicsState state;
    // The state is read where the border stands, right after the default appearance, so it holds
    // the colour and font which that appearance selected. The border's own colours are set
    // afterwards and do not disturb it.
    PDF_TRY(m_border->GetGraphicsState(state));
    PDF_TRY(m_border->WrapInQBlock());
    // The fill colour of the appearance becomes the border colour, and further down the text
    // colour as well.
    if (uint32_t argb = 0; Succeeded(state.FillColor(*this, argb)))
        m_borderColor = argb & 0xFFFFFF;
    PDF_TRY(OnlyFatal(state.ResolveFont(*this)));  // Without a font of its own, the text adds one.
    PDF_TRY(SetStrokeColor(m_borderColor, m_border));
    PDF_TRY(SetLineWidth(m_borderWidth, m_border));
    PDF_TRY(AddPath(m_lightBevel));
    PDF_TRY(AddPath(m_darkBevel));

    // The appearance selected no usable font, so one is added from the style, together with a Tf
    // operator in front of the text groups. This needs a size in points.
    if (!state.Font()) {
        std::string_view name;
        PDF_TRY(AddFontResource(CPdfFontDescriptor(), 0, &style, name));
        MarkFontShown(name);  // The appearance selects it, with text or without.
        const std::optional<CPdfRichTextStyle::length_t> size = style.GetFontSize();
        if (!size)
            return TPdfError::Unexpected;
        if (size->unit != Unit::Pt)
            return TPdfError::NotImplemented;
        const CPdfContentElementPtr font = CElement::CreateTf(name, size->value);
        if (!font)
            return TPdfError::NoMemory;
        InsertAfter(*font, *Last());
    }

    // The clip has to come directly before its text: AddTextBlock wraps everything from the clip
    // to the end in one block, which keeps the clip from affecting what follows.
    PDF_TRY(AddPath(m_textClip));
    if (contentFlags & kTextContent) {
        PDF_TRY(AddTextBlock(m_text, m_textClip->IndexInParent(), style));
        PDF_TRY(SetFillColor(m_borderColor, m_text));
        PDF_TRY(m_text->SetWordWrap(true));
    }
    if (contentFlags & kOptionContent) {
        // With options alone, the list takes over the text clip and the main border. With text as
        // well, that clip is already wrapped up with the text, so the list gets a border and clip
        // of its own, and its group starts there.
        size_t groupStart = m_textClip->IndexInParent();
        CPdfRichTextStyle optionStyle;
        PDF_TRY(optionStyle.Set(style));
        if (m_text) {
            PDF_TRY(AddPath(m_listBorder));
            PDF_TRY(SetFillColor(0xFFFFFF, m_listBorder));
            PDF_TRY(SetLineWidth(1, m_listBorder));
            PDF_TRY(SetStrokeColor(0x000000, m_listBorder));
            PDF_TRY(AddPath(m_listClip));
            groupStart = m_listClip->IndexInParent();
            // The copied style may carry the colour of the text; beside an edit part the options
            // are black on the white filled just above.
            optionStyle.SetColor(0x000000);
        }
        // Added before the options, so that it is painted beneath their text, and after the clip,
        // so that it is cut off with them.
        PDF_TRY(AddPath(m_highlight));
        PDF_TRY(m_highlight->WrapInQBlock());
        PDF_TRY(m_highlight->Parent()->AsLayoutBlock()->SetFillColor(kHighlightColor, m_highlight));
        PDF_TRY(AddTextBlock(m_options, groupStart, optionStyle));
        PDF_TRY(m_options->SetWordWrap(false));
    }
    // Comes last because it needs the clips as well as the borders.
    return UpdateBorderAndBackground();
}

TPdfError CPdfVariableTextLayout::AddTextBlock(CPdfVariableTextBlockPtr& block, size_t groupStart,
                                               const CPdfRichTextStyle& style)
{
    // The new block becomes the last child, so the range from groupStart to the end covers the
    // clip, an eventual highlight and the text. Wrapping to the area's width follows at once,
    // which is why rotation and border width must be known by now.
    PDF_TRY(CPdfLayoutRoot::AddTextBlock(&style, block));
    PDF_TRY(WrapChildrenInQBlock(groupStart, ChildrenCount() - groupStart, TGaps::Include));
    return block->ReformatParagraphs(TextAreaWidth());
}

TPdfError CPdfVariableTextLayout::GetDefaultStyle(CPdfDocument& document, CElement* defaultAppearance,
                                                  const CPdfRichTextStyle* base, CPdfRichTextStyle& style)
{
    // Three layers decide the result: what `base` sets wins, then the default appearance, then
    // Helvetica, 10 points, black. Within the appearance a later operator replaces an earlier one.
    CPdfRichTextStyle found;
    PDF_TRY(found.SetFontFamily("Helvetica"));
    PDF_TRY(found.SetFontSize(10, Unit::Pt));
    found.SetColor(0x000000);
    CPdfDictionaryPtr resources;
    bool hasResources = false;
    for (CElement* element = defaultAppearance; element; element = element->Next()) {
        if (element->Name() != "Tf") {
            std::optional<uint32_t> rgb;
            PDF_TRY(AppearanceColor(document, *element, rgb));
            if (rgb)
                found.SetColor(*rgb);
            continue;
        }
        // A font operator whose operands are not a name and a number says nothing, as though it were not there.
        const CPdfObject* fontName = element->Operand(0);
        const CPdfObject* sizeOperand = element->Operand(1);
        // The count is tested first, so the operands are looked into only when there are exactly
        // two.
        if (element->OperandCount() != 2 || fontName->Type() != CPdfObject::TType::Name ||
            (sizeOperand->Type() != CPdfObject::TType::Integer && sizeOperand->Type() != CPdfObject::TType::Real))
            continue;
        double size = 0;
        // Written as a negation so that NaN is caught along with zero and negative sizes.
        if (Failed(sizeOperand->GetValueEx(size)) || !(size > 0)) {
            size = 0;  // An automatic size, which the widget resolves.
            // This changes the caller's element: "/F1 -12 Tf" continues as "/F1 0 Tf", and a
            // layout made from it afterwards sees the 0.
            PDF_TRY(element->SetNumber(1, 0));
        }
        PDF_TRY(found.SetFontSize(size, Unit::Pt));

        CPdfName name;
        PDF_TRY(fontName->GetValueEx(name));
        // The form's resources are fetched once, at the first valid font operator, and not at all
        // without one.
        if (!std::exchange(hasResources, true))
            PDF_TRY(document.GetFormResources(resources));
        CPdfAutoReleasePtr<CPdfLayoutFont> font;
        // A font that cannot be loaded is no error unless the failure is fatal; the resource name
        // then serves as the family.
        PDF_TRY(OnlyFatal(document.GetLayoutFont(resources, name, font)));
        PDF_TRY(found.SetFontFamily(font ? font->GetFontDescriptor().FontNameWithoutSubsetPrefix() : name));
    }

    // Copied first, so that the checks below fill in just what is still missing. Without a base,
    // whatever `style` already holds is kept in the same way.
    if (base)
        PDF_TRY(style.Set(*base));
    if (!style.GetColor())
        style.SetColor(*found.GetColor());
    if (style.FontFamily().Size() == 0)
        PDF_TRY(style.SetFontFamily(found.FontFamily()[0]));
    if (const std::optional<CPdfRichTextStyle::length_t> size = style.GetFontSize(); !size)
        PDF_TRY(style.SetFontSize(found.GetFontSize()->value, Unit::Pt));
    else if (!size->IsAbsolute())
        return TPdfError::NotImplemented;
    return TPdfError::None;
}

// Content

TPdfError CPdfVariableTextLayout::SetContents(TPdfBytes content)
{
    CPdfAsciiStringBuffer* const sink = ContentSink();
    if (!sink)
        return TPdfError::AccessDenied;
    // Set replaces the old content, so the marks never pile up over repeated updates.
    PDF_TRY(sink->Set(kMarkedContentStart));
    PDF_TRY(sink->Append(AsText(content)));
    return sink->Append(kMarkedContentEnd);
}

TPdfError CPdfVariableTextLayout::UpdateContents()
{
    // A layout without a sink is valid and simply has nowhere to write, whereas SetContents
    // refuses in that case.
    if (!ContentSink())
        return TPdfError::None;
    CPdfAsciiStringBuffer content;
    PDF_TRY(Serialize(content));
    CPdfAsciiStringBuffer written;
    PDF_TRY(WriteDefaultAppearance(content.View(), written));
    return SetContents(AsBytes(written.View()));
}

TPdfError CPdfVariableTextLayout::WriteDefaultAppearance(std::string_view content, CPdfAsciiStringBuffer& out)
{
    // The default appearance stands first in the content as it was given, one element a line (strings escape their
    // line breaks). A "Tf" of it that names a font outside the stream's resources is left out, and so is every later
    // switch back to that font, which the lines restate when they end: the text is drawn in the layout's own fonts.
    size_t written = 0;
    CPdfVector<CPdfAsciiStringBuffer> unknownFonts;
    for (CElement* element = m_appearanceFirst; element; element = element->Next()) {
        CPdfAsciiStringBuffer line;
        PDF_TRY(element->Serialize(line));
        // The content is compared with the appearance line by line. `written` grows by matched
        // lines alone, so it stays within the content and marks where the remainder begins.
        if (content.substr(written, line.Length()) != line.View())
            break;  // Edited away: the rest is written as it stands.
        written += line.Length();
        CPdfName name;
        CPdfObjectPtr font;
        const bool isUnknownFont = element->Name() == "Tf" && element->Operand(0) &&
                                   Succeeded(element->Operand(0)->GetValueEx(name)) &&
                                   Failed(GetResource("Font", name, font));
        if (isUnknownFont) {
            CPdfAsciiStringBuffer operand;  // The font's name as written, and the space after it.
            // For "/F1 12 Tf" this keeps "/F1 " with the space. Without the space, the prefix test
            // below would also drop "/F12 10 Tf".
            PDF_TRY(operand.Set(line.View().substr(0, line.View().find(' ') + 1)));
            PDF_TRY(unknownFonts.Add(std::move(operand)));
        } else
            PDF_TRY(out.Append(line));
        // The elements after the last one belong to the layout, not to the given appearance.
        if (element == m_appearanceLast)
            break;
    }
    const auto isUnknownSwitch = [&](std::string_view line) {
        return line.ends_with(" Tf") && std::ranges::any_of(unknownFonts, [&](const CPdfAsciiStringBuffer& font) {
                   return line.starts_with(font.View());
               });
    };
    for (std::string_view rest = content.substr(written); !rest.empty();) {
        // The last line may lack its break. find then returns npos, and both limits fall back to
        // the length of the rest, so the loop still consumes it and ends.
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        const std::string_view withBreak = rest.substr(0, std::min(end + 1, rest.size()));
        rest.remove_prefix(withBreak.size());
        if (!isUnknownSwitch(line))
            PDF_TRY(out.Append(withBreak));
    }
    return TPdfError::None;
}

// Border and background

TPdfError CPdfVariableTextLayout::SetBorder(double width, std::span<const double> dashes, TBorderEffect effect)
{
    if (width < 0)
        return TPdfError::InvalidArgument;
    PDF_TRY(SetDashPattern(dashes, 0, m_border));
    PDF_TRY(SetLineWidth(width, m_border));
    // Measured before the width changes, for the comparison at the end. Rewrapping is costlier
    // than redrawing and is skipped if the text has as much room as before.
    const double areaWidth = TextAreaWidth();
    m_borderEffect = effect;
    m_borderWidth = width;

    struct TBevel {
        uint32_t color;
        double opacity;
    };
    const auto paint = [&](CPdfPathLayout& bevel, TBevel look) {
        PDF_TRY(SetFillColor(look.color, &bevel));
        return SetFillOpacity(look.opacity, &bevel);
    };
    // Beveled is lit from the upper left, with white there and half-transparent black opposite;
    // inset has a dark grey there and a lighter one opposite. An underline needs the light bevel
    // alone, since DrawBorder leaves the dark one empty for it.
    switch (effect) {
    case kUnderline: PDF_TRY(paint(*m_lightBevel, {m_borderColor, 1})); break;
    case kBeveled:
        PDF_TRY(paint(*m_lightBevel, {0xFFFFFF, 1}));
        PDF_TRY(paint(*m_darkBevel, {0x000000, 0.5}));
        break;
    case kInset:
        PDF_TRY(paint(*m_lightBevel, {0x505050, 1}));
        PDF_TRY(paint(*m_darkBevel, {0xA0A0A0, 1}));
        break;
    default: break;
    }
    // Colour and width of the callout line follow the border, so it is restyled with it.
    PDF_TRY(StyleCallout());
    PDF_TRY(UpdateBorderAndBackground());
    return TextAreaWidth() == areaWidth ? TPdfError::None : ReformatTextBlocks();
}

TPdfError CPdfVariableTextLayout::SetBorderColor(uint32_t rgb)
{
    m_borderColor = rgb & 0xFFFFFF;
    // A colour also switches the border on; ClearBorderColor switches it off again but keeps the
    // colour, which the callout line still uses.
    m_hasBorder = true;
    PDF_TRY(SetStrokeColor(m_borderColor, m_border));
    PDF_TRY(StyleCallout());
    return UpdateBorderAndBackground();
}

TPdfError CPdfVariableTextLayout::ClearBorderColor()
{
    m_hasBorder = false;
    return UpdateBorderAndBackground();
}

TPdfError CPdfVariableTextLayout::SetBackgroundColor(uint32_t rgb)
{
    PDF_TRY(SetFillColor(rgb & 0xFFFFFF, m_border));
    m_hasBackground = true;
    return UpdateBorderAndBackground();
}

TPdfError CPdfVariableTextLayout::ClearBackgroundColor()
{
    // The fill colour stays on the path; without this flag DrawBorder just no longer fills with
    // it.
    m_hasBackground = false;
    return UpdateBorderAndBackground();
}

TPdfError CPdfVariableTextLayout::SetCircular(bool isCircular)
{
    m_isCircular = isCircular;
    return UpdateBorderAndBackground();
}

TPdfError CPdfVariableTextLayout::SetOpacity(double opacity)
{
    // Stored as well as applied, so that a callout path made later starts with the same opacity.
    m_opacity = opacity;
    CPdfLayoutBlock* const text = m_text ? m_text.Ptr() : m_options.Ptr();
    for (CPdfLayoutBlock* block : {static_cast<CPdfLayoutBlock*>(m_border.Ptr()), text}) {
        if (!block)
            continue;
        PDF_TRY(SetStrokeOpacity(opacity, block));
        PDF_TRY(SetFillOpacity(opacity, block));
    }
    return StyleCallout();
}

double CPdfVariableTextLayout::TextAreaWidth() const
{
    const CPdfRect box = FrameBox();
    // Two border widths go on each side, one for the line and one for a bevel or padding: 100 wide
    // with an effective width of 2 leaves 92. After a quarter turn the lines run along the height.
    // A tiny frame gives 0, not a negative width.
    return std::max(0.0, (IsUpright() ? Width(box) : Height(box)) - 4 * EffectiveBorderWidth());
}

TPdfError CPdfVariableTextLayout::ReformatTextBlocks()
{
    // Wrapping must come before placing, because PlaceBlock reads the top of the block as it
    // stands after wrapping.
    for (CPdfVariableTextBlock* block : {m_text.Ptr(), m_options.Ptr()})
        if (block)
            PDF_TRY(block->ReformatParagraphs(TextAreaWidth()));
    return UpdateTextPosition();
}

TPdfError CPdfVariableTextLayout::OnBoundingBoxChanged()
{
    // Frame, then text, then highlight: the highlight is updated once the options stand at their
    // new place.
    PDF_TRY(UpdateBorderAndBackground());
    PDF_TRY(ReformatTextBlocks());
    return UpdateSelectionHighlight();
}

// Text

TPdfError CPdfVariableTextLayout::Replace(size_t offset, size_t length, std::u16string_view text, size_t* end,
                                          bool useSoftBreaks)
{
    if (!m_text)
        return TPdfError::AccessDenied;
    PDF_TRY(m_text->Replace(offset, length, text, end, useSoftBreaks));
    // An edit can change the block's bounding box, from which its position is computed, so the
    // methods that change text or format place the blocks again.
    return UpdateTextPosition();
}

TPdfError CPdfVariableTextLayout::Format(size_t offset, size_t length, const CPdfRichTextStyle& style)
{
    if (!m_text)
        return TPdfError::AccessDenied;
    PDF_TRY(m_text->Format(offset, length, style, true));
    return UpdateTextPosition();
}

TPdfError CPdfVariableTextLayout::FormatParagraphs(size_t offset, size_t length, const CPdfRichTextStyle& style)
{
    if (!m_text)
        return TPdfError::AccessDenied;
    PDF_TRY(m_text->FormatParagraphs(offset, length, style));
    return UpdateTextPosition();
}

TPdfError CPdfVariableTextLayout::SetRichText(CPdfRichTextElement& root)
{
    if (!m_text)
        return TPdfError::AccessDenied;
    PDF_TRY(m_text->SetRichText(root));
    // The new text is wrapped to the frame as it is now; RestoreText does the same with its saved
    // state.
    PDF_TRY(m_text->ReformatParagraphs(TextAreaWidth()));
    return UpdateTextPosition();
}

TPdfError CPdfVariableTextLayout::SaveText(TTextState& state) const
{
    return m_text ? m_text->SaveText(state) : TPdfError::AccessDenied;
}

TPdfError CPdfVariableTextLayout::SaveText(size_t offset, size_t length, TTextState& state) const
{
    return m_text ? m_text->SaveText(offset, length, state) : TPdfError::AccessDenied;
}

TPdfError CPdfVariableTextLayout::RestoreText(TTextState& state)
{
    if (!m_text)
        return TPdfError::AccessDenied;
    PDF_TRY(m_text->RestoreText(state));
    PDF_TRY(m_text->ReformatParagraphs(TextAreaWidth()));
    return UpdateTextPosition();
}

TPdfError CPdfVariableTextLayout::SetDefaultStyle(const CPdfRichTextStyle& style)
{
    if (!m_text)
        return TPdfError::Unexpected;
    PDF_TRY(m_text->SetDefaultStyle(style));
    // The style changes but the room does not, so the block is wrapped again to the width it
    // already has.
    PDF_TRY(m_text->ReformatParagraphs(m_text->ParagraphWidth()));
    return UpdateTextPosition();
}

TPdfError CPdfVariableTextLayout::SetOptionsDefaultStyle(const CPdfRichTextStyle& style)
{
    if (!m_options)
        return TPdfError::Unexpected;
    PDF_TRY(m_options->SetDefaultStyle(style));
    PDF_TRY(m_options->ReformatParagraphs(m_options->ParagraphWidth()));
    return UpdateTextPosition();
}

TPdfError CPdfVariableTextLayout::SetPassword(bool isPassword)
{
    // Asking for the current state returns early and spares the rewrap; a layout without text has
    // nothing to mask and reports success.
    if (!m_text || m_text->IsPassword() == isPassword)
        return TPdfError::None;
    m_text->SetPassword(isPassword);
    return m_text->ReformatParagraphs(m_text->ParagraphWidth());
}

TPdfError CPdfVariableTextLayout::SetWordWrap(bool isOn)
{
    return m_text ? m_text->SetWordWrap(isOn) : TPdfError::None;
}

TPdfError CPdfVariableTextLayout::SetCombCellWidth(double width)
{
    if (!m_text)
        return TPdfError::AccessDenied;
    PDF_TRY(m_text->SetMinCharAdvance(width));
    PDF_TRY(m_text->ReformatParagraphs(m_text->ParagraphWidth()));
    return UpdateTextPosition();
}

TPdfError CPdfVariableTextLayout::ToLayout(CPdfLayoutBlock& block, CPdfMatrix& matrix) const
{
    // The matrix leads from the block's own coordinates to those of the layout, including scroll
    // and rotation. Caret and text boxes go through it forwards, a point to be looked up goes
    // through its inverse.
    return CalcCTM(block, matrix);
}

TPdfError CPdfVariableTextLayout::GetCaretPosition(size_t offset, bool atLineEnd, CPdfPoint& top, CPdfPoint& bottom)
{
    if (!m_text)
        return TPdfError::AccessDenied;
    PDF_TRY(m_text->CaretPosition(offset, atLineEnd, top, bottom));
    CPdfMatrix matrix;
    PDF_TRY(ToLayout(*m_text, matrix));
    top = matrix.Transform(top);
    bottom = matrix.Transform(bottom);
    return TPdfError::None;
}

TPdfError CPdfVariableTextLayout::GetTextBoxes(size_t offset, size_t length, CPdfVector<CPdfQuadrilateral>& boxes)
{
    if (!m_text)
        return TPdfError::AccessDenied;
    PDF_TRY(m_text->TextBoxes(offset, length, boxes));
    CPdfMatrix matrix;
    PDF_TRY(ToLayout(*m_text, matrix));
    // Each corner is mapped by itself, so a box stays correct when the text is rotated.
    for (CPdfQuadrilateral& box : boxes)
        for (CPdfPoint& corner : box.corners)
            corner = matrix.Transform(corner);
    return TPdfError::None;
}

TPdfError CPdfVariableTextLayout::GetContentOffset(CPdfPoint point, size_t& offset, bool* atLineEnd, const size_t* line,
                                                   bool approximately)
{
    if (!m_text)
        return TPdfError::AccessDenied;
    CPdfMatrix matrix;
    PDF_TRY(ToLayout(*m_text, matrix));
    if (!matrix.Invert())
        return TPdfError::Unexpected;
    const CPdfPoint at = matrix.Transform(point);
    // A given line limits the search to that line, and `approximately` then has no effect.
    // Otherwise it decides between the nearest position and a hit on the text itself.
    return line ? m_text->OffsetAtPoint(at, *line, offset, atLineEnd)
                : m_text->OffsetAtPoint(at,
                                        approximately ? CPdfVariableTextBlock::TPointMatch::Nearest
                                                      : CPdfVariableTextBlock::TPointMatch::OnText,
                                        offset, atLineEnd);
}

TPdfError CPdfVariableTextLayout::GetStyle(size_t offset, CPdfRichTextStyle& style) const
{
    return m_text ? m_text->GetStyle(offset, style) : TPdfError::AccessDenied;
}

size_t CPdfVariableTextLayout::TextLineCount() const
{
    size_t count = 0;
    for (size_t i = 0; m_text && i < m_text->ParagraphCount(); ++i)
        count += m_text->Paragraph(i).Lines().Size();
    return count;
}

TPdfError CPdfVariableTextLayout::GetLineLength(size_t line, size_t& length) const
{
    if (!m_text)
        return TPdfError::AccessDenied;
    for (size_t i = 0; i < m_text->ParagraphCount(); ++i) {
        const auto& lines = m_text->Paragraph(i).Lines();
        if (line < lines.Size()) {
            length = lines[line]->Glyphs().Size();
            return TPdfError::None;
        }
        line -= lines.Size();
    }
    return TPdfError::InvalidArgument;
}

double CPdfVariableTextLayout::TextContentWidth() const
{
    if (!m_text)
        return 0;
    // The lines of a paragraph are added up, giving the width it would need unwrapped: lines of 80
    // and 30 count as 110. The widest paragraph decides.
    double widest = 0;
    for (size_t i = 0; i < m_text->ParagraphCount(); ++i) {
        double width = 0;
        for (const auto& line : m_text->Paragraph(i).Lines())
            width += line->Width();
        widest = std::max(widest, width);
    }
    // Adds the four border widths that TextAreaWidth takes off. Beside options at least 1 is
    // assumed for each, so a border of 0 still adds 4.
    return widest + 4 * (m_options && m_borderWidth < 1 ? 1 : m_borderWidth);
}

// Placement and scrolling

TPdfError CPdfVariableTextLayout::SetTextScroll(CPdfPoint scroll)
{
    m_textScroll = scroll;
    return UpdateTextPosition();
}

TPdfError CPdfVariableTextLayout::PlaceBlock(CPdfLayoutBlock& block, double dx, double dy)
{
    CPdfLayoutElement* parent = block.Parent();
    if (!parent)
        return TPdfError::Unexpected;
    // The matrix inserted below applies to everything after it in its block, so the text needs a
    // block to itself. One shared with a clip does not do: the clip would move along.
    if (!parent->AsQBlock() || parent->ChildrenCount() != 1)
        PDF_TRY(block.WrapInQBlock());

    const CPdfRect box = FrameBox();
    const double p = Padding();
    // The text hangs from its top edge, so the matrices subtract this value in the direction of
    // the lines. Unrotated, with a frame top of 50, padding 2 and t 10, the origin goes to 38 and
    // the top edge lands on 48.
    const double t = block.BoundingBox().top;
    CPdfMatrix target;
    switch (QuarterTurns()) {
    case 1: target = {0, 1, -1, 0, box.left + p + dx + t, box.bottom + p + dy}; break;
    case 2: target = {-1, 0, 0, -1, box.right - p + dx, box.bottom + p + dy + t}; break;
    case 3: target = {0, -1, 1, 0, box.right - p + dx - t, box.top - p + dy}; break;
    default: target = {1, 0, 0, 1, box.left + p + dx, box.top - p + dy - t}; break;
    }
    CPdfMatrix inverse;
    // The block may already have been placed, so its current matrix is cancelled instead of being
    // added to. This makes repeated calls with the same values end at the same position.
    if (!block.ContentMatrix().Inverse(inverse))
        return TPdfError::Unexpected;
    // Matrices apply left first: the target, then what undoes the matrix in force.
    const CPdfContentElementPtr concat = CElement::CreateConcatMatrix(target * inverse);
    if (!concat)
        return TPdfError::NoMemory;
    block.Parent()->AsLayoutBlock()->InsertBefore(*concat, *block.First());
    return MergeMatrices(block);
}

TPdfError CPdfVariableTextLayout::UpdateTextPosition()
{
    // The mean of both line widths: a list border of 1 and a main border of 3 give 2.
    const double listGap = (ListBorderWidth() + m_borderWidth) / 2;
    const CPdfRect box = FrameBox();
    // Where the second block goes, from the first, by rotation.
    const auto offset = [&](double distance) -> CPdfPoint {
        switch (QuarterTurns()) {
        case 1: return {distance, 0};
        case 2: return {0, distance};
        case 3: return {-distance, 0};
        default: return {0, -distance};
        }
    };
    // Edit part first: the list follows below it in reading direction. With a gap of 2 and an edit
    // height of 20 it moves by (0, -22) when upright. Without text the list starts at the frame's
    // own corner.
    if (m_listPlacement == 0) {
        CPdfPoint list;
        if (m_text) {
            // Scroll values count y downwards while the page counts it upwards, hence the minus
            // sign here and in the other calls.
            PDF_TRY(PlaceBlock(*m_text, m_textScroll.x, -m_textScroll.y));
            list = offset(listGap + m_editHeight);
        }
        if (m_options)
            PDF_TRY(PlaceBlock(*m_options, list.x + m_optionScroll.x, list.y - m_optionScroll.y));
        return TPdfError::None;
    }
    CPdfPoint text;
    if (m_options) {
        PDF_TRY(PlaceBlock(*m_options, m_optionScroll.x, -m_optionScroll.y));
        // The text goes to the far end of the frame: with an extent of 60, an edit height of 20
        // and a gap of 2 it moves 42 away from the list's start.
        text = offset((IsUpright() ? Height(box) : Width(box)) - m_editHeight + listGap);
    }
    if (m_text)
        PDF_TRY(PlaceBlock(*m_text, text.x + m_textScroll.x, text.y - m_textScroll.y));
    return TPdfError::None;
}

TPdfError CPdfVariableTextLayout::ScrollToMakeCaretVisible(size_t offset, bool atLineEnd)
{
    CPdfPoint p1;
    CPdfPoint p2;
    // The caret comes in layout coordinates with the present scroll included, so the shift
    // computed from it is a correction to that scroll and not a new value.
    PDF_TRY(GetCaretPosition(offset, atLineEnd, p1, p2));
    const CPdfRect caret = CPdfRect::FromCorners(p1, p2);

    const CPdfRect box = FrameBox();
    const double inset = 2 * EffectiveBorderWidth();
    CPdfRect band{box.left + inset, box.bottom + inset, box.right - inset, box.top - inset};
    // With a list, only the edit strip counts as visible. The sides match those in EditPart, so a
    // change to one switch needs the same change in the other.
    if (m_options) {
        const bool first = m_listPlacement == 0;
        switch (QuarterTurns()) {
        case 1: first ? band.right = band.left + m_editHeight : band.left = band.right - m_editHeight; break;
        case 2: !first ? band.bottom = band.top - m_editHeight : band.top = band.bottom + m_editHeight; break;
        case 3: !first ? band.right = band.left + m_editHeight : band.left = band.right - m_editHeight; break;
        default: first ? band.bottom = band.top - m_editHeight : band.top = band.bottom + m_editHeight; break;
        }
    }
    // Text without word wrap is centred across its line direction instead of being moved just as
    // far as needed.
    const bool centresAcross = !m_text || !m_text->IsWordWrap();
    const auto shift = [](double low, double high, double from, double to, bool centre) {
        // A caret larger than the band is centred too, as it cannot fit. Otherwise the smallest
        // move is chosen: for a band from 0 to 100, a caret from 110 to 112 gives -12, one from -5
        // to -3 gives 5, and one inside gives 0.
        if (centre || high - low < to - from)
            return (low + (high - low) / 2) - (from + (to - from) / 2);
        if (to > high)
            return high - to;
        return from < low ? low - from : 0.0;
    };
    // Lines of upright text are stacked vertically, so centring applies to dy; after a quarter
    // turn it applies to dx.
    const double dx = shift(band.left, band.right, caret.left, caret.right, centresAcross && !IsUpright());
    const double dy = shift(band.bottom, band.top, caret.bottom, caret.top, centresAcross && IsUpright());
    if (dx == 0 && dy == 0)
        return TPdfError::None;
    m_textScroll.x += dx;
    // Subtracted because the stored scroll counts downwards.
    m_textScroll.y -= dy;
    return UpdateTextPosition();
}
