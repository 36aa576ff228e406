#include "layout/variable_paragraph.h"

#include "core/strings/text.h"
#include "layout/layout_block.h"
#include "layout/layout_root.h"
#include "richtext/bidi.h"

#include <cmath>
#include <limits>

namespace {

CPdfRichTextNode* LastDescendant(CPdfRichTextNode& node)
{
    CPdfRichTextNode* last = &node;
    while (CPdfRichTextElement* element = last->AsElement()) {
        if (element->ChildCount() == 0)
            break;
        last = element->Child(element->ChildCount() - 1);
    }
    return last;
}

CPdfRichTextNode* FirstDescendant(CPdfRichTextNode& node)
{
    CPdfRichTextNode* first = &node;
    while (first->AsElement() && first->AsElement()->ChildCount() > 0)
        first = first->AsElement()->Child(0);
    return first;
}

/// An element of the same name, style and loaded font.
TPdfError CloneElement(const CPdfRichTextElement& element, CPdfRichTextElementPtr& clone)
{
    PDF_TRY(CPdfRichTextElement::Create(element.Name(), clone));
    if (const CPdfRichTextStyle* style = element.Extension().Style())
        PDF_TRY(clone->Extension().SetStyle(*style));
    clone->Extension().SetRenderingMode(element.Extension().RenderingMode());
    clone->Extension().ShareFontResourceName(element.Extension().SharedFontResourceName());
    return TPdfError::None;
}

/// Moves the children of `from` from `first` on to the end of `to`.
TPdfError MoveChildren(CPdfRichTextElement& from, size_t first, CPdfRichTextElement& to)
{
    while (from.ChildCount() > first)
        PDF_TRY(to.InsertChild(to.ChildCount(), *from.Child(first)));
    return TPdfError::None;
}

/// Cuts the text node at a unit offset and copies its ancestors below `top` around the tail, the nodes after the cut
/// moving into the copies behind the tail. Answers the tail's branch, which no element holds yet, to follow `cut`, the
/// child of `top` that holds the node.
TPdfError CutTextBranch(CPdfRichTextElement& top, CPdfRichTextText& node, size_t offset,
                        CPdfAutoReleasePtr<CPdfRichTextNode>& branch, CPdfRichTextNode*& cut)
{
    CPdfRichTextElement* parent = node.Parent();
    size_t position = 0;
    if (offset > node.Text().Length() || !parent || Failed(parent->IndexOf(node, position)))
        return TPdfError::InvalidArgument;
    CPdfAutoReleasePtr<CPdfRichTextText> tail;
    PDF_TRY(CPdfRichTextText::Create(node.Text().View().substr(offset), tail));
    node.Text().Remove(offset, node.Text().Length() - offset);

    branch = tail;
    cut = &node;
    while (parent != &top) {
        if (!parent)
            return TPdfError::InvalidArgument;
        CPdfRichTextElementPtr clone;
        PDF_TRY(CloneElement(*parent, clone));
        PDF_TRY(clone->InsertChild(0, *branch));
        PDF_TRY(parent->IndexOf(*cut, position));
        PDF_TRY(MoveChildren(*parent, position + 1, *clone));
        branch = clone;
        cut = parent;
        parent = parent->Parent();
    }
    return TPdfError::None;
}

/// The same, the tail's branch following the branch of the node as a child of `top`, at the index answered.
TPdfError SplitTextBranch(CPdfRichTextElement& top, CPdfRichTextText& node, size_t offset, size_t& index)
{
    CPdfAutoReleasePtr<CPdfRichTextNode> branch;
    CPdfRichTextNode* cut = nullptr;
    PDF_TRY(CutTextBranch(top, node, offset, branch, cut));
    PDF_TRY(top.IndexOf(*cut, index));
    ++index;
    return top.InsertChild(index, *branch);
}

/// What a paragraph that its block let go asks: no fonts, no root, no place in the content, no one to tell.
class CDetachedContainer final : public IPdfVariableParagraphContainer {
public:
    double ParagraphWidth() const override { return 0; }
    double ParagraphLeft() const override { return 0; }
    bool IsPassword() const override { return false; }
    bool IsWordWrap() const override { return false; }
    const CPdfRichTextStyle& DefaultStyle() const override { return m_style; }
    double MinCharAdvance() const override { return 0; }
    bool IsMirrored() const override { return false; }
    TPdfError ColumnMiddle(double&) override { return TPdfError::NotFound; }
    TPdfError GetFont(const CPdfRichTextStyle&, size_t, CPdfCMap::TWritingMode, std::string_view&) override
    {
        return TPdfError::Unexpected;
    }
    TPdfError FindFont(const CPdfRichTextStyle&, size_t, std::string_view&) override { return TPdfError::Unexpected; }
    CPdfLayoutRoot* LayoutRoot() override { return nullptr; }
    CPdfContentStreamElement* PrecedingElement(const CPdfVariableParagraph&) override { return nullptr; }
    CPdfVariableParagraph* ParagraphBefore(const CPdfVariableParagraph&) override { return nullptr; }
    void OnLinesChanged(const CPdfVariableParagraph&) override {}
    void OnContentInserted(const CPdfVariableParagraph&, size_t, size_t) override {}
    void OnContentRemoved(const CPdfVariableParagraph&, size_t, size_t) override {}

private:
    const CPdfRichTextStyle m_style;
};

}  // namespace

void CPdfVariableParagraph::Detach()
{
    static CDetachedContainer detached;
    m_container = &detached;
    m_first = m_last = nullptr;
}

CPdfRichTextNode* PdfNextNode(const CPdfRichTextNode& node)
{
    return node.Next();
}

CPdfRichTextNode* PdfPreviousNode(const CPdfRichTextNode& node)
{
    if (CPdfRichTextNode* previous = node.PreviousSibling())
        return LastDescendant(*previous);
    return node.Parent();
}

CPdfRichTextText* PdfNextTextNode(const CPdfRichTextNode& node)
{
    for (CPdfRichTextNode* next = node.Next(); next; next = next->Next()) {
        if (CPdfRichTextText* text = next->AsText())
            return text;
    }
    return nullptr;
}

CPdfRichTextText* PdfPreviousTextNode(const CPdfRichTextNode& node)
{
    for (CPdfRichTextNode* previous = PdfPreviousNode(node); previous; previous = PdfPreviousNode(*previous)) {
        if (CPdfRichTextText* text = previous->AsText())
            return text;
    }
    return nullptr;
}

TPdfError CPdfVariableParagraph::Create(IPdfVariableParagraphContainer& container, CPdfRichTextText* first,
                                        CPdfRichTextText* last, CPdfVariableParagraphPtr& paragraph)
{
    CPdfVariableParagraphPtr made;
    PDF_TRY(PdfCreate(made, container));
    made->m_first = first;
    made->m_last = last;
    PDF_TRY(made->ShapeText());
    paragraph = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::ShapeText()
{
    m_lines.Clear();
    m_container->OnLinesChanged(*this);
    CPdfStringBuffer text;
    // Loaded text is drawn as the page shaped it, under the codes that showed it: only the letters typed take the
    // forms that their neighbours, loaded or typed, give them.
    struct TRange {
        size_t begin, end;
    };
    CPdfVector<TRange> loaded;
    TPdfError error = TPdfError::None;
    ForEachTextNode([&](CPdfRichTextText& node) {
        const size_t begin = text.Length();
        if (Failed(error = text.Append(node.Text())))
            return false;
        if (!IsLoadedTextNode(node) || node.Text().IsEmpty())
            return true;
        if (!loaded.IsEmpty() && loaded.Last().end == begin)
            loaded.Last().end = text.Length();
        else
            error = loaded.Add({begin, text.Length()});
        return Succeeded(error);
    });
    PDF_TRY(error);
    if (text.IsEmpty()) {
        m_text.Clear();
        return TPdfError::None;
    }
    CPdfVector<char16_t> shaped;
    PDF_TRY(PdfShapeArabic(text.View(), shaped));
    for (const auto [begin, end] : loaded)
        std::copy(text.View().begin() + begin, text.View().begin() + end, shaped.begin() + begin);
    return m_text.Set(shaped);
}

bool CPdfVariableParagraph::IsLoadedTextNode(const CPdfRichTextText& node)
{
    for (const CPdfRichTextElement* element = node.Parent(); element; element = element->Parent()) {
        if (!element->Extension().FontResourceName().empty())
            return true;
    }
    return false;
}

CPdfRect CPdfVariableParagraph::BoundingBox() const
{
    if (m_lines.IsEmpty())
        return {};
    double x0 = m_lines[0]->xOffset;
    double x1 = x0 + m_lines[0]->Width();
    double height = m_lines[0]->top - m_lines.Last()->bottom;
    for (size_t i = 1; i < m_lines.Size(); ++i) {
        x0 = std::min(x0, m_lines[i]->xOffset);
        x1 = std::max(x1, m_lines[i]->xOffset + m_lines[i]->Width());
        height += LineDistance(i - 1);
    }
    const double top = m_lines[0]->top;
    return CPdfRect::FromCorners({x0, top - height}, {x1, top});
}

CPdfRect CPdfVariableParagraph::VisibleBox() const
{
    CPdfRect box = BoundingBox();
    if (m_lines.IsEmpty())
        return box;
    box.left = std::numeric_limits<double>::infinity();
    box.right = -std::numeric_limits<double>::infinity();
    size_t start = 0;
    for (const auto& line : m_lines) {
        const TVisibleExtent visible = VisibleExtent(*line, start);
        box.left = std::min(box.left, line->xOffset + visible.left);
        box.right = std::max(box.right, line->xOffset + visible.right);
        start += line->Length();
    }
    return box;
}

void CPdfVariableParagraph::NotifyChanged(CPdfLayoutElement& source, uint32_t& mask)
{
    if (&source != this)
        m_hasStartState = false;
    CPdfLayoutElement::NotifyChanged(source, mask);
}

void CPdfVariableParagraph::ReplaceRange(CPdfContentStreamElement* newFirst, CPdfContentStreamElement* newLast)
{
    CPdfContentStreamElement* oldFirst = First();
    CPdfContentStreamElement* oldLast = Last();
    const CPdfContentElementPtr keepFirst = PdfRetain(oldFirst);
    const CPdfContentElementPtr keepLast = PdfRetain(oldLast);
    SetRange(newFirst, newLast);
    if (CPdfLayoutElement* parent = Parent(); parent && parent->AsLayoutBlock())
        parent->AsLayoutBlock()->ReplaceContentRange(oldFirst, oldLast, newFirst, newLast);
}

// Offsets

size_t CPdfVariableParagraph::ContentLength() const
{
    size_t length = 0;
    for (const auto& line : m_lines)
        length += line->Glyphs().Size();
    return length;
}

size_t CPdfVariableParagraph::LocateLine(size_t glyphOffset, size_t* offsetInLine) const
{
    size_t k = 0;
    for (; k < m_lines.Size() && glyphOffset > m_lines[k]->Glyphs().Size(); ++k)
        glyphOffset -= m_lines[k]->Glyphs().Size();
    if (offsetInLine)
        *offsetInLine = glyphOffset;
    return k;
}

size_t CPdfVariableParagraph::UnitOffset(size_t glyphOffset) const
{
    size_t units = 0;
    for (const auto& line : m_lines) {
        if (glyphOffset <= line->Glyphs().Size())
            return units + line->ContentLength(glyphOffset);
        glyphOffset -= line->Glyphs().Size();
        units += line->Length();
    }
    return units;
}

size_t CPdfVariableParagraph::GlyphOffset(size_t unitOffset) const
{
    size_t glyphs = 0;
    for (const auto& line : m_lines) {
        if (unitOffset <= line->Length()) {
            if (line->Glyphs().Size() == line->Length())
                return glyphs + unitOffset;
            for (const auto& glyph : line->Glyphs()) {
                if (unitOffset < glyph.count)
                    break;
                unitOffset -= glyph.count;
                ++glyphs;
            }
            return glyphs;
        }
        unitOffset -= line->Length();
        glyphs += line->Glyphs().Size();
    }
    return glyphs;
}

CPdfRichTextText* CPdfVariableParagraph::FindTextNode(size_t unitOffset, size_t& offsetInNode) const
{
    CPdfRichTextText* found = nullptr;
    ForEachTextNode([&](CPdfRichTextText& node) {
        const size_t length = node.Text().Length();
        if (unitOffset < length || (&node == m_last && unitOffset == length)) {
            found = &node;
            offsetInNode = unitOffset;
            return false;
        }
        unitOffset -= length;
        return &node != m_last;
    });
    return found;
}

CPdfRichTextText* CPdfVariableParagraph::FindTextNodeBefore(size_t unitOffset, size_t& offsetInNode) const
{
    CPdfRichTextText* node = FindTextNode(unitOffset, offsetInNode);
    if (node && offsetInNode == 0 && node != m_first && !node->Text().IsEmpty()) {
        if (CPdfRichTextText* previous = PdfPreviousTextNode(*node)) {
            offsetInNode = previous->Text().Length();
            return previous;
        }
    }
    return node;
}

bool CPdfVariableParagraph::ContainsNode(const CPdfRichTextNode& node) const
{
    for (const CPdfRichTextNode* walked = m_first; walked; walked = walked->Next()) {
        if (walked == &node)
            return true;
        if (walked == m_last)
            break;
    }
    return false;
}

// Styles

TPdfError CPdfVariableParagraph::GetElementStyle(CPdfRichTextElement& element, CPdfRichTextStyle& style,
                                                 std::string_view* fontName) const
{
    style = CPdfRichTextStyle();
    bool hasFont = false;
    for (CPdfRichTextElement* ancestor = &element; ancestor; ancestor = ancestor->Parent()) {
        PDF_TRY(ancestor->Extension().EnsureStyle());
        if (const CPdfRichTextStyle* own = ancestor->Extension().Style())
            PDF_TRY(ancestor == &element ? style.Set(*own) : style.Merge(*own));
        if (!hasFont && !ancestor->Extension().FontResourceName().empty()) {
            hasFont = true;
            if (fontName)
                *fontName = ancestor->Extension().FontResourceName();
        }
    }
    if (!hasFont && fontName)
        *fontName = {};
    return style.Merge(m_container->DefaultStyle());
}

TPdfError CPdfVariableParagraph::StyleOfNode(const CPdfRichTextText& node, CPdfRichTextStyle& style,
                                             std::string_view& fontName) const
{
    if (!node.Parent()) {
        fontName = {};
        return style.Set(m_container->DefaultStyle());
    }
    return GetElementStyle(*node.Parent(), style, &fontName);
}

TPdfError CPdfVariableParagraph::GetParagraphStyle(CPdfRichTextStyle& style) const
{
    if (!m_first)
        return TPdfError::Unexpected;
    for (CPdfRichTextElement* element = m_first->Parent(); element; element = element->Parent()) {
        if (element->LocalName() == "p" || element->LocalName() == "div")
            return GetElementStyle(*element, style);
    }
    return style.Set(m_container->DefaultStyle());
}

double CPdfVariableParagraph::MarginLeft() const
{
    CPdfRichTextStyle style;
    double margin = 0;
    if (Failed(GetParagraphStyle(style)) || !style.GetMarginLeft() ||
        Failed(style.CalcMarginLeft(CPdfRichTextStyle::Unit::Pt, margin)))
        return 0;
    return margin;
}

TPdfError CPdfVariableParagraph::GetBaselineShift(const CPdfRichTextText& node, double& shift)
{
    shift = 0;
    for (CPdfRichTextElement* span = node.Parent(); span && span->LocalName() == "span"; span = span->Parent()) {
        PDF_TRY(span->Extension().EnsureStyle());
        const CPdfRichTextStyle* style = span->Extension().Style();
        if (const auto align = style ? style->GetVerticalAlign() : std::nullopt) {
            double value = 0;
            PDF_TRY(align->Calc(CPdfRichTextStyle::Unit::Pt, value));
            shift += value;
        }
    }
    return TPdfError::None;
}

// Loading

TPdfError CPdfVariableParagraph::BeginTextRun(CPdfLayoutRoot& root, CPdfRichTextElement& paragraphElement,
                                              CPdfLayoutGraphicsState& state, double scale, double along, double raise)
{
    PDF_TRY(state.ResolveFont(root));
    double size = 0;
    PDF_TRY(state.FontSize(size));
    CPdfRichTextElement* span = nullptr;
    PDF_TRY(paragraphElement.InsertElement(paragraphElement.ChildCount(), "span", span));
    PDF_TRY(span->InsertText(0));
    m_last = span->Child(0)->AsText();
    if (!m_first)
        m_first = m_last;

    CPdfRichTextStyle style;
    PDF_TRY(style.SetFontSize(size * scale, CPdfRichTextStyle::Unit::Pt));
    if (uint32_t argb = 0; Succeeded(state.FillColor(root, argb)))
        style.SetColor(argb & 0xFFFFFF);
    // A span inherits the spacing and scaling of the block's first text: one without its own says so.
    const CPdfRichTextStyle& base = m_container->DefaultStyle();
    if (state.CharSpacing() != 0 || base.GetLetterSpacing())
        style.SetLetterSpacing(state.CharSpacing() * scale, CPdfRichTextStyle::Unit::Pt);
    if (state.WordSpacing() != 0 || base.GetWordSpacing())
        style.SetWordSpacing(state.WordSpacing() * scale, CPdfRichTextStyle::Unit::Pt);
    if (const double scaling = state.HorizontalScaling() * along; scaling != 100 || base.GetXfaFontHorizontalScale())
        PDF_TRY(style.SetXfaFontHorizontalScale(scaling, CPdfRichTextStyle::Unit::Percent));
    if (const double rise = state.TextRise() + raise; rise != 0)
        PDF_TRY(style.SetVerticalAlign(rise * scale, CPdfRichTextStyle::Unit::Pt));
    CPdfSharedRichTextStylePtr shared;
    PDF_TRY(root.LoadedStyles().Share(style, shared));
    PDF_TRY(span->Extension().ShareStyle(std::move(shared)));
    span->Extension().SetRenderingMode(state.TextRenderingMode());
    CPdfSharedNamePtr font;
    PDF_TRY(root.LoadedStyles().Share(state.FontResourceName(), font));
    span->Extension().ShareFontResourceName(std::move(font));
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::LoadShownText(CPdfLayoutRoot& root, CPdfRichTextElement& span,
                                               CPdfLayoutGraphicsState& state, double scale, double along,
                                               std::string_view codes, double wordGap, double backAfterGap,
                                               CPdfMatrix& textMatrix, size_t& spaces, double& spacingAfter)
{
    spaces = 0;
    spacingAfter = 0;
    double size = 0;
    PDF_TRY(state.FontSize(size));
    CPdfRichTextText* node = span.Child(0) ? span.Child(0)->AsText() : nullptr;
    CPdfLayoutFont* font = state.Font();
    if (!node || !font || m_lines.IsEmpty())
        return TPdfError::Unexpected;
    CPdfVariableLine& line = *m_lines.Last();
    while (!codes.empty()) {
        size_t byteCount = 0;
        uint16_t code = 0;
        PDF_TRY(font->ToUnicode(codes, byteCount, code));
        const CPdfLayoutFont::TGlyph* glyph = font->FindGlyph(code);
        if (!glyph)
            return TPdfError::Unexpected;
        if (glyph->width < 0)
            return TPdfError::NotImplemented;
        // A code without text keeps the character that the root gave it, which stands for that code.
        char16_t unmapped = u'\xFFFD';
        std::u16string_view text = glyph->text ? glyph->text->View() : std::u16string_view();
        if (text.empty() || text == u"\xFFFD") {
            unmapped = char16_t(root.UnmappedCharacter(state.FontResourceName(), code));
            text = std::u16string_view(&unmapped, 1);
        }
        // The spacing after the letter before parts it from this one.
        if (const double spaced = std::exchange(spacingAfter, 0); spaced != 0 && text != u" ") {
            const double thousandths = spaced * 1000 / (size * state.AdvanceScaling() / 100);
            PDF_TRY(TakeSpacing(spaced * scale * along, thousandths));
            PDF_TRY(line.AddGlyph(spaced * scale * along, 1));
            PDF_TRY(node->Text().Append(u" "));
            PDF_TRY(m_text.Add(u' '));
            PDF_TRY(AddShownMove(thousandths, true));
            ++spaces;
        }
        double gapInFront = 0;  // A word gap that a space shown next stands in, as a space put there would.
        if (const double gap = std::exchange(wordGap, 0); gap != 0) {
            const bool hasSpace = text != u" " && !m_text.IsEmpty() && m_text.Last() != u' ';
            spaces += hasSpace ? 1 : 0;
            if (hasSpace) {
                PDF_TRY(line.AddGlyph(gap, 1));
                PDF_TRY(node->Text().Append(u" "));
                PDF_TRY(m_text.Add(u' '));
            } else if (text == u" " && backAfterGap == 0 && !m_text.IsEmpty() && m_text.Last() != u' ') {
                gapInFront = gap;
            } else {
                line.AddAdvance(gap);
            }
            PDF_TRY(AddShownMove(gap * 1000 / (size * scale * along * state.AdvanceScaling() / 100), hasSpace));
            line.AddAdvance(backAfterGap);
            PDF_TRY(AddShownMove(backAfterGap * 1000 / (size * scale * along * state.AdvanceScaling() / 100), false));
        }
        double spacing = state.CharSpacing();
        if (text == u" ")
            spacing += state.WordSpacing();
        if (font->IsVertical())
            spacing = -spacing;  // It moves the text position up the page, against the column's advance.
        const double advance = state.AdvanceScaling() / 100 * (glyph->width / 1000 * size + spacing);
        // Spacing as wide as a word space parts letters, as the page's text reads them, where it draws forwards. It
        // moves after the glyph rather than belong to its shape, whether a space takes it or the line goes on
        // elsewhere.
        const double letterSpacing = state.AdvanceScaling() / 100 * state.CharSpacing();
        if (text != u" " && !font->IsVertical() && size > 0 && state.AdvanceScaling() > 0 &&
            letterSpacing > kPdfLetterGap * size && advance > letterSpacing)
            spacingAfter = letterSpacing;
        const double em = std::abs(size * scale) / 1000;
        PDF_TRY(line.AddGlyph(advance * scale * along + gapInFront, text.size(), spacingAfter * scale * along,
                              glyph->before * em, glyph->across * em));
        if (PdfCodePointCount(text) > 1 && byteCount <= std::min(codes.size(), TShownCluster{}.bytes.size())) {
            TShownCluster cluster{m_text.Size(), uint32_t(text.size()), uint8_t(byteCount)};
            std::copy_n(codes.begin(), byteCount, cluster.bytes.begin());
            if (!m_extra)
                PDF_TRY(PdfCreate(m_extra));
            PDF_TRY(m_extra->clusters.Add(cluster));
        }
        textMatrix = CPdfMatrix{1, 0, 0, 1, advance, 0} * textMatrix;
        PDF_TRY(node->Text().Append(text));
        PDF_TRY(m_text.Insert(m_text.Size(), std::span<const char16_t>(text.data(), text.size())));
        codes.remove_prefix(std::min(byteCount, codes.size()));
    }
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::TakeSpacing(double spacing, double thousandths)
{
    // Laid out again, the glyph takes the spacing of its style and moves back by it, and the space after it is the
    // move that the spacing made.
    if (m_lines.IsEmpty())
        return TPdfError::Unexpected;
    m_lines.Last()->Narrow(spacing);
    return AddShownMove(-thousandths, false);
}

void CPdfVariableParagraph::Compact()
{
    m_text.Compact();
    for (const auto& line : m_lines)
        line->Compact();
}

TPdfError CPdfVariableParagraph::CollectLineNodes(CPdfVector<TLineNode>& nodes, CPdfVector<size_t>& starts,
                                                  CPdfVector<size_t>& characters) const
{
    size_t nodeStart = 0;
    for (CPdfRichTextNode* node = m_first; node; node = node == m_last ? nullptr : node->Next()) {
        if (CPdfRichTextText* text = node->AsText(); text && !text->Text().IsEmpty()) {
            PDF_TRY(nodes.Add({text, nodeStart}));
            nodeStart += text->Text().Length();
        }
    }
    size_t start = 0;
    for (size_t i = 0, count = 0; i < m_lines.Size() && start + m_lines[i]->Length() <= m_text.Size(); ++i) {
        PDF_TRY(starts.Add(start));
        PDF_TRY(characters.Add(count));
        count += PdfCodePointCount(Text().substr(start, m_lines[i]->Length()));
        start += m_lines[i]->Length();
    }
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::PlaceLinesDrawnBackwards()
{
    constexpr double kLeastMove = 0.01;  // In thousandths: less is what measuring in single precision leaves.
    CPdfVector<TLineNode> nodes;
    CPdfVector<size_t> starts, characters;
    PDF_TRY(CollectLineNodes(nodes, starts, characters));
    CPdfVector<double> places, widths, sortedPlaces, sortedWidths;
    CPdfVector<size_t> order, placed;  // The drawn glyph at each place from the left, and the place of each
    CPdfVector<TShownMove> removed, kept;
    for (size_t i = starts.Size(); i-- > 0;) {
        CPdfVariableLine& line = *m_lines[i];
        const size_t start = starts[i];
        const size_t length = line.Length();
        if (length < 2 || line.Glyphs().Size() != length)
            continue;
        PDF_TRY(places.SetSize(length));
        PDF_TRY(widths.SetSize(length));
        PDF_TRY(order.SetSize(length));
        double pen = 0;
        double narrowest = std::numeric_limits<double>::infinity();
        for (size_t k = 0; k < length; ++k) {
            const auto& glyph = line.Glyphs()[k];
            places[k] = pen;
            widths[k] = glyph.Drawn();
            // A space that a word gap put in is as narrow as the gap, and says nothing of how far the letters reach
            // over each other.
            if (Text()[start + k] != u' ')
                narrowest = std::min(narrowest, widths[k]);
            pen += glyph.advance;
            order[k] = k;
        }
        std::ranges::stable_sort(order, {}, [&](size_t k) { return places[k]; });
        if (narrowest <= 0 || std::isinf(narrowest) || std::ranges::is_sorted(order))
            continue;
        // Only text that the moves lay out side by side was drawn from its right; a glyph drawn back over the text,
        // as a strike or an accent, keeps its place in the order. A glyph's advance takes in the spacing after it,
        // which reaches over the glyph placed there.
        const double reach = narrowest / 4 + WidestSpacing(nodes, start, length);
        bool isSideBySide = true;
        for (size_t k = 1; k < length && isSideBySide; ++k)
            isSideBySide = places[order[k]] >= places[order[k - 1]] + widths[order[k - 1]] - reach;
        if (!isSideBySide)
            continue;

        // The moves of the line go: spaces that a move made keep their widths, and what stands between the glyphs
        // laid out in order moves after each, measured as the line's moves measured it.
        std::optional<double> perThousandth;
        removed.Clear();
        if (m_extra) {
            size_t to = 0;
            for (const TShownMove& move : m_extra->moves) {
                const bool isInLine = move.unit >= start && move.unit < start + length;
                if (isInLine && !move.isWholeAdvance && !perThousandth && move.thousandths != 0)
                    perThousandth = line.Glyphs()[move.unit - start].moved / move.thousandths;
                if (isInLine)
                    PDF_TRY(removed.Add(move));
                else
                    m_extra->moves[to++] = move;
            }
            m_extra->moves.Truncate(to);
        }
        bool isReordered = false;
        PDF_TRY(ReadLineInOrder(line, start, characters[i], order, nodes, isReordered));
        kept.Clear();
        for (const TShownMove& move : removed) {
            if (move.isWholeAdvance || !isReordered)
                PDF_TRY(kept.Add(move));
        }
        if (!isReordered) {
            PDF_TRY(KeepMoves(kept));
            continue;  // A line whose text cannot take that order stays as drawn.
        }
        PDF_TRY(sortedPlaces.SetSize(length));
        PDF_TRY(sortedWidths.SetSize(length));
        PDF_TRY(placed.SetSize(length));
        for (size_t k = 0; k < length; ++k) {
            sortedPlaces[k] = places[order[k]] - places[order[0]];
            sortedWidths[k] = widths[order[k]];
            placed[order[k]] = k;
        }
        line.PlaceGlyphs(sortedPlaces, sortedWidths);
        line.xOffset += places[order[0]];
        for (TShownMove& move : kept)
            move.unit = start + placed[move.unit - start];
        for (size_t k = 0; k + 1 < length && perThousandth && *perThousandth != 0; ++k) {
            const double thousandths = std::round(line.Glyphs()[k].moved / *perThousandth * 1e4) / 1e4;
            if (std::abs(thousandths) >= kLeastMove)
                PDF_TRY(kept.Add({start + k, thousandths, false}));
        }
        PDF_TRY(KeepMoves(kept));
    }
    return TPdfError::None;
}

double CPdfVariableParagraph::WidestSpacing(std::span<const TLineNode> nodes, size_t start, size_t length) const
{
    double widest = 0;
    for (const TLineNode& entry : nodes) {
        if (entry.start >= start + length || entry.start + entry.node->Text().Length() <= start)
            continue;
        CPdfRichTextStyle style;
        std::string_view fontName;
        double spacing = 0;
        double scaling = 100;
        if (Succeeded(StyleOfNode(*entry.node, style, fontName)) &&
            Succeeded(style.CalcLetterSpacing(CPdfRichTextStyle::Unit::Pt, spacing)) &&
            Succeeded(style.CalcXfaFontHorizontalScale(CPdfRichTextStyle::Unit::Percent, scaling)))
            widest = std::max(widest, spacing * scaling / 100);
    }
    return widest;
}

TPdfError CPdfVariableParagraph::MoveTextAlong(size_t unit, size_t end, double thousandths)
{
    if (unit == 0 || end <= unit || end > m_text.Size())
        return TPdfError::InvalidArgument;
    const TShownMove moves[] = {{unit - 1, thousandths, false}, {end - 1, -thousandths, false}};
    return KeepMoves(std::span(moves, end < m_text.Size() ? 2 : 1));
}

TPdfError CPdfVariableParagraph::KeepMoves(std::span<const TShownMove> moves)
{
    if (moves.empty())
        return TPdfError::None;
    if (!m_extra)
        PDF_TRY(PdfCreate(m_extra));
    for (const TShownMove& move : moves)
        PDF_TRY(m_extra->moves.Add(move));
    std::ranges::stable_sort(m_extra->moves, {}, &TShownMove::unit);
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::ReadLoadedLinesInOrder()
{
    // Sections begun just before the text of the block's first paragraph hold what it draws first, which a line
    // read from its right reads last: they become the paragraph's own entries, to be placed with the others.
    if (First() && !m_container->ParagraphBefore(*this) &&
        (PdfStartsRightToLeft(Text()).value_or(false) || PdfDrawnLineReadsRightToLeft(Text()).value_or(false))) {
        using enum CPdfContentStreamElement::TType;
        const CPdfLayoutBlock* block = Parent() ? Parent()->AsLayoutBlock() : nullptr;
        CPdfContentStreamElement* first = First();
        while (block && first != block->First() && first->Previous() &&
               (first->Previous()->Type() == BDC || first->Previous()->Type() == BMC))
            first = first->Previous();
        if (first != First()) {
            TEntries* entries = nullptr;
            PDF_TRY(GetEntries(entries));
            size_t index = 0;
            for (CPdfContentStreamElement* section = first; section != First(); section = section->Next())
                PDF_TRY(entries->Insert(index++, {PdfRetain(section), 0}));
            SetRange(first, Last());
        }
    }

    PDF_TRY(PlaceLinesDrawnBackwards());
    // A paragraph is read in one direction: that of most of its lines that tell one.
    int votes = 0;
    size_t start = 0;
    for (const auto& line : m_lines) {
        const size_t length = line->Length();
        if (start + length > m_text.Size())
            break;
        if (const std::optional<bool> isRightToLeft = PdfDrawnLineReadsRightToLeft(Text().substr(start, length)))
            votes += *isRightToLeft ? 1 : -1;
        start += length;
    }
    // Each line's order, found before any changes: a line that reads in no order in the paragraph's direction is
    // read from the left as drawn.
    CPdfVector<CPdfVector<size_t>> orders;
    PDF_TRY(orders.SetSize(m_lines.Size()));
    CPdfVector<uint8_t> asDrawn;  // Lines laid out as they stand, in the order drawn
    PDF_TRY(asDrawn.SetSize(m_lines.Size()));
    // The levels of the lines read in stretches, which lay them out as drawn again; empty for the others.
    CPdfVector<CPdfVector<uint8_t>> inStretches;
    PDF_TRY(inStretches.SetSize(m_lines.Size()));
    bool isRightToLeft = votes > 0;
    for (bool isFound = false; !isFound;) {
        isFound = true;
        start = 0;
        for (size_t i = 0; i < m_lines.Size() && isFound; ++i) {
            const size_t length = m_lines[i]->Length();
            if (start + length > m_text.Size())
                break;
            const std::u16string_view drawn = Text().substr(start, length);
            bool isAsDrawn = false;
            inStretches[i].Clear();
            PDF_TRY(PdfReadingOrderOfDrawnLine(drawn, isRightToLeft, orders[i], isAsDrawn));
            if (m_lines[i]->Glyphs().Size() != length) {
                // Glyphs that show several units, or none, keep the order drawn.
                isAsDrawn = isAsDrawn || !orders[i].IsEmpty();
                orders[i].Clear();
                isFound = !std::exchange(isRightToLeft, false);
            } else if (isAsDrawn && PdfDrawnLineReadsRightToLeft(drawn).value_or(false) == isRightToLeft) {
                // A line of the paragraph's direction that no order of its characters lays out as drawn is read
                // from the side where it begins, each stretch of the other direction from its own start; its units
                // keep levels that lay it out as drawn.
                PDF_TRY(PdfOrderReadInStretches(drawn, isRightToLeft, orders[i], inStretches[i]));
                isAsDrawn = false;
            }
            asDrawn[i] = isAsDrawn;
            start += length;
        }
    }

    // The lines are read in order from the last up: cutting the text of one into branches leaves the nodes before
    // it as they were, so one list of the nodes and where they begin serves them all.
    CPdfVector<TLineNode> nodes;
    CPdfVector<size_t> starts, characters;
    PDF_TRY(CollectLineNodes(nodes, starts, characters));
    bool isReordered = false;
    for (size_t i = starts.Size(); i-- > 0;) {
        bool isLineReordered = false;
        if (!orders[i].IsEmpty())
            PDF_TRY(ReadLineInOrder(*m_lines[i], starts[i], characters[i], orders[i], nodes, isLineReordered));
        isReordered = isReordered || isLineReordered;
        // A line read in stretches whose text cannot take that order stays as drawn.
        asDrawn[i] = asDrawn[i] || (!inStretches[i].IsEmpty() && !isLineReordered);
    }
    // The lines were judged in that direction, and are laid out again in it, whatever their first letter.
    m_isBaseRightToLeft = isRightToLeft;
    PDF_TRY(KeepLoadedLevels(asDrawn, inStretches, isRightToLeft, isReordered));
    // A right-to-left paragraph goes on from the right end of its first line when it is laid out again, wherever
    // the content began to draw it.
    if (isRightToLeft && isReordered && !m_lines.IsEmpty()) {
        if (!m_extra)
            PDF_TRY(PdfCreate(m_extra));
        m_extra->rightEnd = m_lines[0]->xOffset + m_lines[0]->Width();
    }
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::KeepPlacedExtent()
{
    if (m_lines.IsEmpty())
        return TPdfError::None;
    if (!m_extra)
        PDF_TRY(PdfCreate(m_extra));
    m_extra->placedTop = m_lines[0]->top;
    m_extra->placedBottom = m_lines.Last()->bottom;
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::KeepLoadedLevels(std::span<const uint8_t> asDrawn,
                                                  std::span<const CPdfVector<uint8_t>> inStretches, bool isRightToLeft,
                                                  bool isReordered)
{
    if (!isReordered && std::ranges::none_of(asDrawn, [](uint8_t line) { return line != 0; }))
        return TPdfError::None;
    // Each unit keeps the level that its line resolved on its own, in the paragraph's direction: text typed beside
    // it then cannot turn it round. A line laid out as drawn runs from left to right at the least such level.
    if (!m_extra)
        PDF_TRY(PdfCreate(m_extra));
    CPdfVector<uint8_t>& levels = m_extra->levels;
    PDF_TRY(levels.SetSize(m_text.Size()));
    size_t start = 0;
    for (size_t i = 0; i < m_lines.Size() && start < m_text.Size(); start += m_lines[i]->Length(), ++i) {
        const size_t length = std::min(m_lines[i]->Length(), m_text.Size() - start);
        const std::span<uint8_t> line(levels.begin() + start, length);
        if (asDrawn[i] || length == 0) {
            std::ranges::fill(line, uint8_t(isRightToLeft ? 3 : 1));
            continue;
        }
        if (inStretches[i].Size() == length) {
            std::ranges::copy(inStretches[i], line.begin());
            continue;
        }
        CPdfBidiParagraph bidi;
        PDF_TRY(bidi.Analyse(Text().substr(start, length), isRightToLeft));
        PDF_TRY(bidi.GetLevels(line));
    }
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::ReadLineInOrder(CPdfVariableLine& line, size_t start, size_t characters,
                                                 std::span<const size_t> order, std::span<const TLineNode> nodes,
                                                 bool& isReordered)
{
    const size_t length = line.Length();
    CPdfRichTextElement* top = m_first ? m_first->Parent() : nullptr;
    while (top && !top->Extension().IsParagraphElement() && top->Parent())
        top = top->Parent();
    if (!top || order.size() != length)
        return TPdfError::None;
    CPdfVector<size_t> place;  // Where each drawn unit is read
    PDF_TRY(place.SetSize(length));
    for (size_t i = 0; i < length; ++i)
        place[order[i]] = i;
    // Each stretch that is read in one piece, forwards or backwards, becomes a branch of its own, and so do the
    // line's ends: the branches then take the order in which they are read, each keeping its style.
    const auto isCut = [&](size_t q) {
        return q == 0 || q == length || (place[q] != place[q - 1] + 1 && place[q] + 1 != place[q - 1]);
    };
    // The node that holds unit `unit` of the paragraph, by its index in `nodes`.
    const auto nodeAt = [&](size_t unit) {
        const auto after = std::ranges::upper_bound(nodes, unit, {}, &TLineNode::start);
        return static_cast<size_t>(after - nodes.begin()) - 1;
    };
    // The child of the paragraph element that a node lies in.
    const auto branchOf = [&](CPdfRichTextNode* node) {
        while (node && node->Parent() != top)
            node = node->Parent();
        return node;
    };
    if (nodes.empty() || start < nodes[0].start)
        return TPdfError::None;
    // The line's text is cut from its end back, each tail's branch held apart to follow the branch that it was cut
    // from: the children then take their places at once, however many they are.
    struct TTail {
        CPdfRichTextNode* cut = nullptr;
        CPdfAutoReleasePtr<CPdfRichTextNode> branch;
    };
    CPdfVector<TTail> tails;
    CPdfRichTextNode* firstNode = nullptr;  // The branch where the line begins
    bool isKept = false;
    for (size_t q = length + 1; q-- > 0 && !isKept;) {
        if (!isCut(q) || start + q >= nodes.back().start + nodes.back().node->Text().Length())
            continue;
        const size_t k = nodeAt(start + q);
        CPdfRichTextText& node = *nodes[k].node;
        const size_t offset = start + q - nodes[k].start;
        if (offset == 0) {
            isKept = k > 0 && branchOf(nodes[k - 1].node) == branchOf(&node);
            firstNode = q == 0 ? branchOf(&node) : firstNode;
            continue;
        }
        TTail tail;
        const bool isLast = &node == m_last;
        PDF_TRY(CutTextBranch(*top, node, offset, tail.branch, tail.cut));
        if (q == 0)
            firstNode = tail.branch;
        if (isLast)
            m_last = FirstDescendant(*tail.branch)->AsText();
        PDF_TRY(tails.Add(std::move(tail)));
    }
    CPdfVector<CPdfAutoReleasePtr<CPdfRichTextNode>> children;
    PDF_TRY(children.Reserve(top->ChildCount() + tails.Size()));
    std::optional<size_t> firstBranch;
    for (size_t i = 0, t = tails.Size(); i < top->ChildCount(); ++i) {
        PDF_TRY(children.Add(PdfRetain(top->Child(i))));
        for (; t > 0 && tails[t - 1].cut == top->Child(i); --t)
            PDF_TRY(children.Add(std::move(tails[t - 1].branch)));
    }
    for (size_t i = 0; i < children.Size() && !firstBranch; ++i) {
        if (children[i] == firstNode)
            firstBranch = i;
    }
    if (isKept || !firstBranch)
        return top->ReplaceChildren(children);  // Cut, in the order drawn

    // The branches that hold the line, with where each is read; one that holds nothing goes with the next.
    struct TBranch {
        CPdfAutoReleasePtr<CPdfRichTextNode> node;
        CPdfRichTextText* text = nullptr;
        size_t read = 0;
        bool isBackwards = false;
    };
    CPdfVector<TBranch> branches;
    for (size_t unit = 0, empty = 0, index = *firstBranch; unit < length && !isKept; ++index) {
        if (index >= children.Size()) {
            isKept = true;
            break;
        }
        CPdfRichTextNode* child = children[index];
        TBranch branch{PdfRetain(child)};
        size_t units = 0;
        const CPdfRichTextNode* last = LastDescendant(*child);
        for (CPdfRichTextNode* node = child; node && !isKept; node = node == last ? nullptr : node->Next()) {
            CPdfRichTextText* text = node->AsText();
            if (text && !text->Text().IsEmpty()) {
                isKept = branch.text != nullptr;  // Text of several nodes in one stretch keeps its order.
                branch.text = text;
                units = text->Text().Length();
            }
        }
        isKept = isKept || unit + units > length;
        if (units > 0 && !isKept) {
            branch.isBackwards = units > 1 && place[unit + 1] < place[unit];
            branch.read = std::min(place[unit], place[unit + units - 1]);
            for (size_t k = branches.Size() - empty; k < branches.Size(); ++k)
                branches[k].read = branch.read;
        }
        empty = units > 0 ? 0 : empty + 1;
        unit += units;
        PDF_TRY(branches.Add(std::move(branch)));
    }
    if (isKept)
        return top->ReplaceChildren(children);
    std::ranges::stable_sort(branches, {}, &TBranch::read);
    for (size_t k = 0; k < branches.Size(); ++k) {
        children[*firstBranch + k] = branches[k].node;
        if (branches[k].isBackwards) {
            CPdfStringBuffer& text = branches[k].text->Text();
            CPdfVector<char16_t> reversed;
            PDF_TRY(reversed.SetSize(text.Length()));
            std::reverse_copy(text.begin(), text.end(), reversed.begin());
            PDF_TRY(text.Set({reversed.Data(), reversed.Size()}));
        }
    }
    PDF_TRY(top->ReplaceChildren(children));
    for (CPdfRichTextNode* node = top->Child(*firstBranch); node && start == 0; node = node->Next()) {
        if (CPdfRichTextText* text = node->AsText()) {
            m_first = text;
            break;
        }
    }
    if (start + length == m_text.Size()) {
        CPdfRichTextNode* last = LastDescendant(*top->Child(*firstBranch + branches.Size() - 1));
        m_last = last->AsText() ? last->AsText() : m_last;
    }

    CPdfVector<char16_t> read;
    PDF_TRY(read.SetSize(length));
    for (size_t i = 0; i < length; ++i)
        read[i] = m_text[start + order[i]];
    PDF_TRY(line.Reorder(order));
    std::copy(read.begin(), read.end(), m_text.begin() + start);

    // What stood between two drawn units stands between them where they are read side by side; at the edge of a
    // stretch of one direction, with the unit before it.
    const auto between = [&](size_t q) {
        const size_t before = place[q - 1];
        return place[q] + 1 == before ? before : place[q] == before + 1 ? place[q] : before + 1;
    };
    if (const TPdfError placing = ReadLineEntriesInOrder(characters, length, place);
        placing == TPdfError::Unsupported) {
        for (auto& entry : Entries()) {
            if (entry.count > characters && entry.count < characters + length)
                entry.count = characters + between(entry.count - characters);
        }
        std::ranges::stable_sort(Entries(), {}, &CPdfVariableLine::TContentInfo::count);
    } else {
        PDF_TRY(placing);
    }
    if (m_extra) {
        // A space that a move made goes with its character, and any other move stays at the right of the unit
        // drawn before it, however the runs about it are written.
        for (TShownMove& move : m_extra->moves) {
            if (move.isWholeAdvance && move.unit >= start && move.unit < start + length) {
                move.unit = start + place[move.unit - start];
            } else if (move.unit >= start && move.unit + 1 < start + length) {
                move.unit = start + place[move.unit - start];
                move.isOnRight = true;
            }
        }
        std::ranges::stable_sort(m_extra->moves, {}, &TShownMove::unit);
    }
    isReordered = true;
    return TPdfError::None;
}

TPdfEntryKind CPdfVariableParagraph::EntryKind(const CPdfVariableLine::TContentInfo& entry)
{
    using enum CPdfContentStreamElement::TType;
    const auto type = entry.element->Type();
    return type == BDC || type == BMC ? TPdfEntryKind::Begin : type == EMC ? TPdfEntryKind::End : TPdfEntryKind::Point;
}

TPdfError CPdfVariableParagraph::ReadLineEntriesInOrder(size_t characters, size_t length, std::span<const size_t> place)
{
    const std::span<CPdfVariableLine::TContentInfo> entries = Entries();
    const auto first = std::ranges::lower_bound(entries, characters, {}, &CPdfVariableLine::TContentInfo::count);
    const auto last =
        std::ranges::upper_bound(first, entries.end(), characters + length, {}, &CPdfVariableLine::TContentInfo::count);
    const std::span<CPdfVariableLine::TContentInfo> line(first, last);
    CPdfVector<size_t> positions, placed, order;
    CPdfVector<TPdfEntryKind> kinds;
    for (const auto& entry : line) {
        PDF_TRY(positions.Add(entry.count - characters));
        PDF_TRY(kinds.Add(EntryKind(entry)));
    }
    PDF_TRY(PdfPlaceLineEntries(place, positions, kinds, placed, order));
    CPdfVector<CPdfVariableLine::TContentInfo> read;
    PDF_TRY(read.Reserve(line.size()));
    for (const size_t k : order)
        PDF_TRY(read.Add({std::move(line[k].element), characters + placed[k]}));
    std::ranges::move(read, line.begin());
    return TPdfError::None;
}

// Splitting and joining

TPdfError CPdfVariableParagraph::Split(size_t glyphOffset, bool isSoftBreak, CPdfVariableParagraphPtr& tail)
{
    const size_t units = UnitOffset(glyphOffset);
    size_t offset = 0;
    CPdfRichTextText* node = FindTextNode(units, offset);
    if (!node)
        return TPdfError::InvalidArgument;
    if (node != m_first && offset == 0 && !node->Text().IsEmpty()) {
        if (CPdfRichTextText* previous = PdfPreviousTextNode(*node)) {
            node = previous;
            offset = previous->Text().Length();
        }
    }
    const size_t characters = PdfCodePointCount(Text().substr(0, units));
    NormalizeEntryPositions();
    CPdfVariableParagraphPtr made;
    PDF_TRY(SplitDom(*node, offset, isSoftBreak, made));
    if (!Entries().empty()) {
        TEntries* entries = nullptr;
        PDF_TRY(made->GetEntries(entries));
        PDF_TRY(CPdfVariableLine::SplitContentInfos(m_extra->entries, characters, *entries));
    }
    PDF_TRY(made->AppendMoves(*this, 0, units));
    made->m_isBaseRightToLeft = m_isBaseRightToLeft;
    if (m_extra && (m_extra->rightEnd || m_extra->placedBottom)) {
        if (!made->m_extra)
            PDF_TRY(PdfCreate(made->m_extra));
        made->m_extra->rightEnd = m_extra->rightEnd;
        // The tail ends the paragraph where the content placed its end; the break begins it as typed.
        made->m_extra->placedBottom = std::exchange(m_extra->placedBottom, std::nullopt);
    }
    PDF_TRY(ShiftMoves(units, -ptrdiff_t(Text().size() - units)));
    PDF_TRY(ShapeText());
    PDF_TRY(Relayout());
    PDF_TRY(made->ShapeText());
    made->m_areEntriesNormalized = true;
    tail = std::move(made);
    m_container->OnContentInserted(*this, characters, 1);
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::SplitDom(CPdfRichTextText& node, size_t offset, bool isSoftBreak,
                                          CPdfVariableParagraphPtr& tail)
{
    // The paragraph element; rich text from a file may have none, and then the root stands in.
    CPdfRichTextElement* top = node.Parent();
    while (top && !top->Extension().IsParagraphElement() && top->Parent())
        top = top->Parent();
    if (!top)
        return TPdfError::InvalidArgument;

    // Nothing after the paragraph's end may share an ancestor below the paragraph element with it.
    for (CPdfRichTextNode* end = m_last; end && end->Parent() && end->Parent() != top; end = end->Parent()) {
        CPdfRichTextElement& parent = *end->Parent();
        size_t position = 0;
        PDF_TRY(parent.IndexOf(*end, position));
        if (position + 1 == parent.ChildCount())
            continue;
        CPdfRichTextElementPtr rest;
        PDF_TRY(CloneElement(parent, rest));
        PDF_TRY(MoveChildren(parent, position + 1, *rest));
        size_t parentPosition = 0;
        PDF_TRY(parent.Parent()->IndexOf(parent, parentPosition));
        PDF_TRY(parent.Parent()->InsertChild(parentPosition + 1, *rest));
    }

    size_t index = 0;
    PDF_TRY(SplitTextBranch(*top, node, offset, index));
    CPdfRichTextText* firstText = FirstDescendant(*top->Child(index))->AsText();
    if (!firstText)
        return TPdfError::Unexpected;
    CPdfVariableParagraphPtr made;
    PDF_TRY(PdfCreate(made, *m_container));
    made->m_first = firstText;
    made->m_last = &node == m_last ? firstText : m_last;

    if (isSoftBreak) {
        CPdfRichTextElement* br = nullptr;
        PDF_TRY(top->InsertElement(index, "br", br));
    } else {
        CPdfRichTextElementPtr p;
        PDF_TRY(CPdfRichTextElement::Create("p", p));
        // The run of the top's children from the new branch through the one that holds the new paragraph's end.
        size_t end = index;
        for (; end + 1 < top->ChildCount(); ++end) {
            const CPdfRichTextNode* walk = made->m_last;
            while (walk && walk != top->Child(end))
                walk = walk->Parent();
            if (walk)
                break;
        }
        CPdfRichTextElement* parent = top->Parent();
        if (top->LocalName() == "p" && parent) {
            size_t position = 0;
            PDF_TRY(parent->IndexOf(*top, position));
            PDF_TRY(parent->InsertChild(position + 1, *p));
            if (const CPdfRichTextStyle* style = top->Extension().Style())
                PDF_TRY(p->Extension().MergeStyle(*style));
            // Later paragraphs of this "p" move along, so that document order stays paragraph order.
            PDF_TRY(MoveChildren(*top, index, *p));
        } else {
            for (size_t k = index; k <= end; ++k)
                PDF_TRY(p->InsertChild(p->ChildCount(), *top->Child(index)));
            PDF_TRY(top->InsertChild(index, *p));
        }
    }
    m_last = &node;
    tail = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::GetEntries(TEntries*& entries)
{
    if (!m_extra)
        PDF_TRY(PdfCreate(m_extra));
    entries = &m_extra->entries;
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::AddShownMove(double thousandths, bool isWholeAdvance)
{
    // Measured through the size and back, the number keeps its own digits.
    thousandths = std::round(thousandths * 1e4) / 1e4;
    if (m_text.IsEmpty() || thousandths == 0 || !std::isfinite(thousandths))
        return TPdfError::None;
    const size_t unit = m_text.Size() - 1;
    if (!m_extra)
        PDF_TRY(PdfCreate(m_extra));
    CPdfVector<TShownMove>& moves = m_extra->moves;
    if (!moves.IsEmpty() && moves.Last().unit == unit && !isWholeAdvance && !moves.Last().isWholeAdvance) {
        moves.Last().thousandths += thousandths;
        return TPdfError::None;
    }
    return moves.Add({unit, thousandths, isWholeAdvance});
}

TPdfError CPdfVariableParagraph::ShiftMoves(size_t unit, ptrdiff_t delta)
{
    if (!m_extra)
        return TPdfError::None;
    CPdfVector<uint8_t>& levels = m_extra->levels;
    if (delta < 0)
        levels.Remove(std::min(unit, levels.Size()), std::min(unit + size_t(-delta), levels.Size()));
    else if (const size_t size = levels.Size(); unit < size) {
        PDF_TRY(levels.SetSize(size + size_t(delta)));
        std::rotate(levels.begin() + unit, levels.begin() + size, levels.end());
    }
    CPdfVector<TShownMove>& moves = m_extra->moves;
    size_t kept = 0;
    for (size_t i = 0; i < moves.Size(); ++i) {
        TShownMove move = moves[i];
        if (move.unit >= unit) {
            if (delta < 0 && move.unit < unit + size_t(-delta))
                continue;  // Its character is gone.
            move.unit = size_t(ptrdiff_t(move.unit) + delta);
        }
        moves[kept++] = move;
    }
    moves.Truncate(kept);
    CPdfVector<TShownCluster>& clusters = m_extra->clusters;
    kept = 0;
    for (TShownCluster cluster : clusters) {
        const bool isReached = delta < 0 ? cluster.unit < unit + size_t(-delta) && cluster.unit + cluster.length > unit
                                         : cluster.unit < unit && cluster.unit + cluster.length > unit;
        if (isReached)
            continue;
        if (cluster.unit >= unit)
            cluster.unit = size_t(ptrdiff_t(cluster.unit) + delta);
        clusters[kept++] = cluster;
    }
    clusters.Truncate(kept);
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::AppendMoves(const CPdfVariableParagraph& other, size_t units, size_t from)
{
    if (const std::span<const uint8_t> levels = other.LoadedLevels(); levels.size() > from) {
        if (!m_extra)
            PDF_TRY(PdfCreate(m_extra));
        PDF_TRY(m_extra->levels.SetSize(units));
        PDF_TRY(m_extra->levels.Append(levels.subspan(from)));
    }
    for (TShownMove move : other.ShownMoves()) {
        if (move.unit < from)
            continue;
        if (!m_extra)
            PDF_TRY(PdfCreate(m_extra));
        move.unit = move.unit - from + units;
        PDF_TRY(m_extra->moves.Add(move));
    }
    for (TShownCluster cluster : other.ShownClusters()) {
        if (cluster.unit < from)
            continue;
        if (!m_extra)
            PDF_TRY(PdfCreate(m_extra));
        cluster.unit = cluster.unit - from + units;
        PDF_TRY(m_extra->clusters.Add(cluster));
    }
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::AddEntry(CPdfVariableLine::TContentInfo entry)
{
    TEntries* entries = nullptr;
    PDF_TRY(GetEntries(entries));
    return entries->Add(std::move(entry));
}

TPdfError CPdfVariableParagraph::Append(CPdfVariableParagraph& next)
{
    NormalizeEntryPositions();
    next.NormalizeEntryPositions();
    const size_t length = PdfCodePointCount(Text());
    if (!next.Entries().empty()) {
        TEntries* entries = nullptr;
        PDF_TRY(GetEntries(entries));
        PDF_TRY(CPdfVariableLine::AppendContentInfos(*entries, length, next.Entries()));
    }
    PDF_TRY(AppendMoves(next, Text().size()));
    m_container->OnContentRemoved(*this, length, 1);
    if (next.Last())
        ReplaceRange(First() ? First() : next.First(), next.Last());

    // Joins the two paragraph elements.
    CPdfRichTextNode* node = m_last ? PdfNextNode(*m_last) : nullptr;
    while (node && node != next.m_first) {
        CPdfRichTextNode* following = PdfNextNode(*node);
        CPdfRichTextElement* element = node->AsElement();
        if (element && element->LocalName() == "br") {
            following = PdfNextNode(*LastDescendant(*element));
            PDF_TRY(element->Parent()->RemoveChild(*element));
        } else if (element && element->LocalName() == "p" && element->Parent()) {
            CPdfRichTextElement& parent = *element->Parent();
            const CPdfAutoReleasePtr<CPdfRichTextNode> keep = PdfRetain<CPdfRichTextNode>(element);
            CPdfRichTextNode* previous = element->PreviousSibling();
            if (previous && previous->AsElement()) {
                PDF_TRY(MoveChildren(*element, 0, *previous->AsElement()));
            } else {
                size_t position = 0;
                PDF_TRY(parent.IndexOf(*element, position));
                while (element->ChildCount() > 0)
                    PDF_TRY(parent.InsertChild(position++, *element->Child(element->ChildCount() - 1)));
            }
            following = m_last ? PdfNextNode(*m_last) : nullptr;
            PDF_TRY(parent.RemoveChild(*element));
        }
        node = following;
    }
    if (!m_first)
        m_first = next.m_first;
    m_last = next.m_last;
    // The joined paragraph ends where the one taken over did.
    if (m_extra || next.PlacedBottom()) {
        if (!m_extra)
            PDF_TRY(PdfCreate(m_extra));
        m_extra->placedBottom = next.PlacedBottom();
    }
    PDF_TRY(ShapeText());
    return Relayout();
}

void CPdfVariableParagraph::RemoveNode(CPdfRichTextNode& node)
{
    const CPdfAutoReleasePtr<CPdfRichTextNode> keep = PdfRetain(&node);
    if (&node == m_last)
        m_last = PdfPreviousTextNode(node);
    if (&node == m_first)
        m_first = PdfNextTextNode(node);
    CPdfRichTextNode* removed = &node;
    while (CPdfRichTextElement* parent = removed->Parent()) {
        PdfIgnore(parent->RemoveChild(*removed));  // A node is always its parent's child.
        if (parent->ChildCount() > 0 || !parent->Parent())
            break;
        removed = parent;
    }
}

TPdfError CPdfVariableParagraph::SplitTextNode(CPdfRichTextText& node, size_t unitOffset, CPdfRichTextText** tail)
{
    CPdfRichTextElement* parent = node.Parent();
    size_t position = 0;
    if (unitOffset > node.Text().Length() || !parent || Failed(parent->IndexOf(node, position)))
        return TPdfError::InvalidArgument;
    CPdfAutoReleasePtr<CPdfRichTextText> made;
    PDF_TRY(CPdfRichTextText::Create(node.Text().View().substr(unitOffset), made));
    PDF_TRY(parent->InsertChild(position + 1, *made));
    node.Text().Remove(unitOffset, node.Text().Length() - unitOffset);
    if (&node == m_last)
        m_last = made;
    if (tail)
        *tail = made;
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::Relayout()
{
    spaceBefore = spaceAfter = 0;
    NormalizeEntryPositions();
    PDF_TRY(Layout(std::max(0.0, m_container->ParagraphWidth() - MarginLeft())));
    return AlignLines();
}
