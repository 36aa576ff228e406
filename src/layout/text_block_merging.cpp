// Joining adjacent text blocks of loaded content: text of one line or paragraph is often shown by several text
// objects, and is edited as one block.

#include "layout/variable_text_block.h"

#include <algorithm>
#include <cmath>

namespace {

using TAlign = CPdfRichTextStyle::TAlign;

bool IsUniformScale(const CPdfMatrix& m)
{
    return m.a == m.d && m.b == 0 && m.c == 0 && m.a != 0;
}

/// Upright text, or text mirrored top to bottom, as under a content matrix that flips the page: lines run along x.
bool RunsAlongX(const CPdfMatrix& m)
{
    return std::abs(m.a) == std::abs(m.d) && m.b == 0 && m.c == 0 && m.a != 0;
}

bool HasSameLinearPart(const CPdfMatrix& m, const CPdfMatrix& n)
{
    return m.a == n.a && m.b == n.b && m.c == n.c && m.d == n.d;
}

bool HasOneLine(const CPdfVariableTextBlock& block)
{
    return block.ParagraphCount() == 1 && block.Paragraph(0).Lines().Size() == 1;
}

CPdfMatrix Moved(const CPdfMatrix& matrix, double x, double y)
{
    return CPdfMatrix{1, 0, 0, 1, x, y} * matrix;
}

/// Content between the blocks that the joined block must not hold. Text that failed to load, which begins or ends a
/// text object, or places or shows text, would nest in the block's own object, or be read as part of it, where written
/// apart the root ends that object before it. A "Q" there restored nothing, as the blocks are siblings, but inside the
/// block it would end a group that an edit puts around it.
bool IsKeptApart(const CPdfVariableTextBlock& block, const CPdfVariableTextBlock& next)
{
    constexpr uint32_t kFailedText = CPdfContentStreamElement::kTextObject |
                                     CPdfContentStreamElement::kTextPositioning |
                                     CPdfContentStreamElement::kTextShowing;
    for (const CPdfContentStreamElement* element = block.Last() ? block.Last()->Next() : nullptr;
         element && element != next.First(); element = element->Next()) {
        if ((element->Category() & kFailedText) || element->Type() == CPdfContentStreamElement::TType::Q)
            return true;
    }
    return false;
}

/// The marked-content operators between the blocks go into the paragraph that the next block's text joins, where
/// that text begins: each section then stays around its own text when the joined block is written anew, as the
/// sections inside one text object do.
TPdfError KeepSectionsBetween(const CPdfVariableTextBlock& block, const CPdfVariableTextBlock& next,
                              CPdfVariableParagraph& target)
{
    using TType = CPdfContentStreamElement::TType;
    CPdfVector<CPdfContentStreamElement*> sections;
    CPdfContentStreamElement* element = block.Last() ? block.Last()->Next() : nullptr;
    for (; element && element != next.First(); element = element->Next()) {
        const TType type = element->Type();
        if (type == TType::BDC || type == TType::BMC || type == TType::EMC || type == TType::MP || type == TType::DP)
            PDF_TRY(sections.Add(element));
    }
    if (!element)
        return TPdfError::None;  // The next block does not follow this one in the content: nothing lies between.
    for (CPdfContentStreamElement* section : sections)
        PDF_TRY(target.AddEntry({PdfRetain(section), target.ContentLength()}));
    return TPdfError::None;
}

/// Whether the block's last line holds nothing but spaces.
bool EndsInBlankLine(const CPdfVariableTextBlock& block)
{
    if (block.ParagraphCount() == 0)
        return false;
    const CPdfVariableParagraph& paragraph = block.Paragraph(block.ParagraphCount() - 1);
    const std::u16string_view text = paragraph.Text();
    const size_t length = paragraph.Lines().IsEmpty() ? 0 : paragraph.Lines().Last()->Length();
    return length > 0 && length <= text.size() &&
           text.substr(text.size() - length).find_first_not_of(u' ') == std::u16string_view::npos;
}

/// The first character of the block's text, or 0 for an empty block.
char16_t CharacterAt(const CPdfVariableTextBlock& block, size_t offset)
{
    CPdfStringBuffer text;
    if (Failed(block.GetText(offset, 1, text)) || text.View().size() != 1)
        return 0;
    return text.View()[0];
}

/// The element's style completed by its ancestors' and the default style's, margins and vertical align left out.
TPdfError InheritedStyle(const CPdfRichTextElement& element, const CPdfRichTextStyle& defaults,
                         CPdfRichTextStyle& style)
{
    if (const CPdfRichTextStyle* own = element.Extension().Style())
        PDF_TRY(style.Set(*own));
    for (const CPdfRichTextElement* ancestor = element.Parent(); ancestor; ancestor = ancestor->Parent()) {
        if (const CPdfRichTextStyle* inherited = ancestor->Extension().Style())
            PDF_TRY(style.Merge(*inherited));
    }
    return style.Merge(defaults);
}

std::string_view LoadedFontName(const CPdfRichTextElement& element)
{
    for (const CPdfRichTextElement* e = &element; e; e = e->Parent()) {
        if (!e->Extension().FontResourceName().empty())
            return e->Extension().FontResourceName();
    }
    return {};
}

/// How a line from `lp` to `rp` aligns with the paragraph `above`, whose lines reach from `lx` to `rx`: along the left
/// edge, the right one or the middle, or nullopt. A line as wide as a paragraph of several lines meets it along both
/// edges: it goes on in the paragraph's own alignment.
TPdfError FindAlignment(const CPdfVariableParagraph& above, double lx, double rx, double lp, double rp,
                        std::optional<TAlign>& alignment)
{
    alignment.reset();
    const double tolerance = (std::abs(lx - rx) + std::abs(lp - rp)) / 1000;
    const bool meets[] = {std::abs(lx - lp) < tolerance, std::abs((rp - rx) + (lp - lx)) < tolerance,
                          std::abs(rx - rp) < tolerance};
    const TAlign order[] = {TAlign::Left, TAlign::Right, TAlign::Center};
    const auto found = std::find_if(std::begin(order), std::end(order), [&](TAlign a) { return meets[size_t(a)]; });
    if (found == std::end(order))
        return TPdfError::None;
    alignment = *found;
    if (above.Lines().Size() > 1) {
        CPdfRichTextStyle style;
        PDF_TRY(above.GetParagraphStyle(style));
        if (const TAlign own = style.GetTextAlign().value_or(TAlign::Left);
            own != TAlign::Justify && meets[size_t(own)])
            alignment = own;
    }
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfVariableTextBlock::MergeWith(CPdfLayoutElement& next, CPdfLayoutElementPtr& merged)
{
    merged = nullptr;
    CPdfVariableTextBlock* other = next.AsVariableTextBlock();
    if (!other)
        return TPdfError::None;
    TMergeMode mode = TMergeMode::None;
    TAlign alignment = TAlign::Left;
    double horizontalGap = 0;
    double verticalGap = 0;
    PDF_TRY(CanMergeWith(*other, mode, alignment, horizontalGap, verticalGap));
    if (mode == TMergeMode::NewParagraph) {
        // A block holds one paragraph: only the lines that carry it on join it, and not across a gap wider than
        // half a line or a blank line, which part paragraphs.
        if (-verticalGap > other->BoundingBox().Height() / 2 || EndsInBlankLine(*this))
            return TPdfError::None;
        bool isBreakNeeded = true;
        PDF_TRY(NeedsParagraphBreak(*other, alignment, isBreakNeeded));
        if (isBreakNeeded)
            return TPdfError::None;
    }
    if (mode == TMergeMode::None)
        return TPdfError::None;
    if (mode == TMergeMode::NewParagraph && !Rare())
        return TPdfError::NoMemory;  // Made first, so that the wrapping after the merge cannot fail.
    PDF_TRY(MergeContent(*other, mode, alignment, horizontalGap, verticalGap));
    if (mode == TMergeMode::NewParagraph)
        PDF_TRY(SetLoadedWrapping(BoundingBox()));
    merged = PdfRetain<CPdfLayoutElement>(this);
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::CanMergeWith(CPdfVariableTextBlock& other, TMergeMode& mode, TAlign& alignment,
                                              double& horizontalGap, double& verticalGap)
{
    PDF_TRY(EnsureTree());
    PDF_TRY(other.EnsureTree());
    mode = TMergeMode::None;
    // Children stand in drawing order, so a later sibling's content follows.
    if (!Parent() || other.Parent() != Parent() || other.IndexInParent() <= IndexInParent())
        return TPdfError::None;
    if (!HasOneLine(other) || ContentMatrix() != other.ContentMatrix() || IsKeptApart(*this, other) || IsReadOnly() ||
        other.IsReadOnly())
        return TPdfError::None;
    // A "cm" of the other block would transform the text of this one that it came to follow.
    CPdfMatrix inner;
    other.ConcatContentMatrix(inner);
    if (inner != CPdfMatrix())
        return TPdfError::None;

    const CPdfMatrix own = Matrix();
    const CPdfMatrix next = other.Matrix();
    if (HasOneLine(*this)) {
        const CPdfMatrix end = Moved(own, m_paragraphs[0]->Lines()[0]->Width(), 0);
        if (!RunsAlongX(end))
            return TPdfError::None;
        CPdfRichTextStyle style;
        PDF_TRY(other.GetStyle(0, style));
        const std::optional<CPdfRichTextStyle::length_t> size = style.GetFontSize();
        if (!size)
            return TPdfError::Unexpected;
        if (size->unit != CPdfRichTextStyle::Unit::Pt)
            return TPdfError::NotImplemented;
        if (HasSameLinearPart(next, end) && std::abs(next.e - end.e) <= std::abs(size->value * end.a / 10) &&
            std::abs(next.f - end.f) <= std::abs(size->value * end.a / 100)) {
            mode = TMergeMode::SameLine;
            horizontalGap = (next.e - end.e) / end.a;
            verticalGap = 0;
            return TPdfError::None;
        }
    }

    const CPdfRect ownBox = BoundingBox();
    const CPdfRect nextBox = other.BoundingBox();
    const CPdfMatrix a = Moved(own, ownBox.left, ownBox.bottom);
    const CPdfMatrix b = Moved(next, nextBox.left, nextBox.top);
    if (!IsUniformScale(a) || !HasSameLinearPart(a, b) || a.f < b.f)
        return TPdfError::None;
    verticalGap = (b.f - a.f) / a.a;
    horizontalGap = (b.e - a.e) / a.a;

    // Spaces that end a line hang past its edge: the visible text tells how lines align.
    const double lx = a.e;
    const double rx = a.e + a.a * (VisibleBox().right - ownBox.left);
    const double lp = b.e;
    const double rp = b.e + a.a * (other.VisibleBox().right - nextBox.left);
    std::optional<TAlign> found;
    PDF_TRY(FindAlignment(*m_paragraphs.Last(), lx, rx, lp, rp, found));
    if (!found)
        return TPdfError::None;
    alignment = *found;
    mode = TMergeMode::NewParagraph;
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::NeedsParagraphBreak(CPdfVariableTextBlock& other, TAlign alignment, bool& needed)
{
    PDF_TRY(EnsureTree());
    PDF_TRY(other.EnsureTree());
    needed = true;
    if (m_paragraphs.IsEmpty())
        return TPdfError::None;
    const CPdfVariableParagraph& last = *m_paragraphs.Last();
    if (last.Lines().Size() > 1) {
        CPdfRichTextStyle style;
        PDF_TRY(last.GetParagraphStyle(style));
        if (style.GetTextAlign().value_or(TAlign::Left) != alignment)
            return TPdfError::None;
    }
    const size_t length = ContentLength();
    if (length == 0)
        return TPdfError::None;
    // Text in another size begins a paragraph of its own.
    CPdfRichTextStyle own;
    CPdfRichTextStyle next;
    PDF_TRY(GetStyle(length - 1, own));
    PDF_TRY(other.GetStyle(0, next));
    if (own.GetFontSize() != next.GetFontSize())
        return TPdfError::None;
    if (CharacterAt(*this, length - 1) == u' ')
        needed = false;
    else if (other.ContentLength() > 0)
        needed = CharacterAt(other, 0) != u' ';
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::JoinAlignedLine(bool& joined)
{
    joined = false;
    PDF_TRY(EnsureTree());
    const size_t count = m_paragraphs.Size();
    if (count < 2 || m_paragraphs.Last()->Lines().Size() != 1)
        return TPdfError::None;
    CPdfVariableParagraph& upper = *m_paragraphs[count - 2];
    CPdfVariableParagraph& lower = *m_paragraphs[count - 1];
    // A space where they meet, and text in both.
    if (upper.Text().empty() || lower.Text().empty() || (upper.Text().back() != u' ' && lower.Text().front() != u' '))
        return TPdfError::None;
    double left = upper.Lines()[0]->xOffset;
    for (const auto& line : upper.Lines())
        left = std::min(left, line->xOffset);
    std::optional<TAlign> alignment;
    PDF_TRY(FindAlignment(upper, left, upper.VisibleBox().right, lower.Lines()[0]->xOffset, lower.VisibleBox().right,
                          alignment));
    CPdfRichTextElement* above = ParagraphElement(upper);
    CPdfRichTextElement* below = ParagraphElement(lower);
    if (!alignment || !above || !below || !below->Parent())
        return TPdfError::None;
    if (upper.Lines().Size() > 1) {
        CPdfRichTextStyle style;
        PDF_TRY(upper.GetParagraphStyle(style));
        if (style.GetTextAlign().value_or(TAlign::Left) != *alignment)
            return TPdfError::None;
    }
    CPdfRichTextStyle aligned;
    PDF_TRY(aligned.SetTextAlign(*alignment));
    PDF_TRY(above->Extension().MergeStyle(aligned));
    PDF_TRY(upper.MergeWith(lower, CPdfVariableParagraph::TJoin::NewLine, 0, 0));
    while (below->ChildCount() > 0)
        PDF_TRY(above->InsertChild(above->ChildCount(), *below->Child(0)));
    PDF_TRY(below->Parent()->RemoveChild(*below));
    RemoveParagraph(count - 1);
    joined = true;
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::MergeContent(CPdfVariableTextBlock& other, TMergeMode mode, TAlign alignment,
                                              double horizontalGap, double verticalGap)
{
    PDF_TRY(EnsureTree());
    PDF_TRY(other.EnsureTree());
    if (m_paragraphs.IsEmpty() || other.m_paragraphs.IsEmpty() || mode == TMergeMode::None)
        return TPdfError::Unexpected;
    m_hasUntoldChanges = true;
    CPdfVariableParagraph& joined = *other.m_paragraphs[0];
    CPdfRichTextElement* span = nullptr;
    if (mode == TMergeMode::NewParagraph) {
        bool isBreakNeeded = true;
        PDF_TRY(NeedsParagraphBreak(other, alignment, isBreakNeeded));
        CPdfVariableParagraph* target = m_paragraphs.Last();
        CPdfRichTextElement* element = nullptr;
        if (!isBreakNeeded) {
            for (element = target->LastNode() ? target->LastNode()->Parent() : nullptr;
                 element && element->LocalName() != "p";)
                element = element->Parent();
        }
        if (!element) {
            // The last paragraph ends with its text; what stands behind it stays in the block.
            const CPdfVariableLine& line = *target->Lines().Last();
            if (target->Last() && !line.ContentInfos().IsEmpty())
                target->SetRange(target->First(), line.ContentInfos().Last().element);
            CPdfVariableParagraphPtr paragraph;
            PDF_TRY(CPdfVariableParagraph::Create(*this, nullptr, nullptr, paragraph));
            target = paragraph;
            PDF_TRY(AppendParagraph(std::move(paragraph)));
            PDF_TRY(m_root->InsertElement(m_root->ChildCount(), "p", element));
        }
        CPdfRichTextStyle aligned;
        PDF_TRY(aligned.SetTextAlign(alignment));
        PDF_TRY(element->Extension().MergeStyle(aligned));
        PDF_TRY(element->InsertElement(element->ChildCount(), "span", span));
        // The gap runs between the boxes, the line's offset from the origins, as each line's box begins at its own.
        const double offset = horizontalGap + BoundingBox().left - other.BoundingBox().left;
        PDF_TRY(KeepSectionsBetween(*this, other, *target));
        PDF_TRY(target->MergeWith(joined, CPdfVariableParagraph::TJoin::NewLine, offset, verticalGap));
    } else {
        PDF_TRY(KeepSectionsBetween(*this, other, *m_paragraphs[0]));
        PDF_TRY(m_paragraphs[0]->MergeWith(joined, CPdfVariableParagraph::TJoin::SameLine, horizontalGap, verticalGap));
        CPdfRichTextElement* lastElement = nullptr;
        for (size_t i = m_root->ChildCount(); i-- > 0 && !lastElement;)
            lastElement = m_root->Child(i)->AsElement();
        if (!lastElement)
            return TPdfError::Unexpected;
        PDF_TRY(lastElement->InsertElement(lastElement->ChildCount(), "span", span));
    }

    m_flags |= (other.m_flags & kInnerTextMatrix) | kInnerTextObjects;
    const CPdfRichTextElement& otherRoot = *other.m_root;
    CPdfRichTextElement* moved = otherRoot.ChildCount() == 1 ? otherRoot.Child(0)->AsElement() : nullptr;
    if (!moved)
        return TPdfError::Unexpected;
    CPdfRichTextStyle style;
    PDF_TRY(InheritedStyle(*moved, other.DefaultStyle(), style));
    PDF_TRY(span->Extension().SetStyle(style));
    PDF_TRY(span->Extension().SetFontResourceName(LoadedFontName(*moved)));
    while (moved->ChildCount() > 0)
        PDF_TRY(span->InsertChild(span->ChildCount(), *moved->Child(0)));
    ExtendContentTo(*other.Last());
    return TPdfError::None;
}
