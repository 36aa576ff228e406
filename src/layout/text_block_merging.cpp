// Joining adjacent text blocks of loaded content: the text of one line is often shown by several text objects, and
// is edited as one block.

#include "core/scope.h"
#include "layout/variable_text_block.h"
#include "richtext/bidi.h"

#include <algorithm>
#include <cmath>

namespace {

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

bool IsMoveOnly(const CPdfMatrix& m)
{
    return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1;
}

/// Whether a "q" stands between the blocks, or in the next before its text.
bool HasGroupsBetween(const CPdfVariableTextBlock& block, const CPdfVariableTextBlock& next)
{
    for (const CPdfContentStreamElement* element = block.Last() ? block.Last()->Next() : nullptr;
         element && element != next.Last(); element = element->Next()) {
        if (element->Type() == CPdfContentStreamElement::TType::q)
            return true;
        if (element->Type() == CPdfContentStreamElement::TType::BT)
            break;
    }
    return false;
}

/// Whether a marked-content operator stands between the blocks.
bool HasSectionsBetween(const CPdfVariableTextBlock& block, const CPdfVariableTextBlock& next)
{
    for (const CPdfContentStreamElement* element = block.Last() ? block.Last()->Next() : nullptr;
         element && element != next.First(); element = element->Next()) {
        if (element->Category() == CPdfContentStreamElement::kMarkedContent)
            return true;
    }
    return false;
}

/// The marked-content operators between the blocks, and those of the next block before its first text, go into the
/// paragraph that the next block's text joins, where that text begins: each section then stays around its own text
/// when the joined block is written anew, as the sections inside one text object do.
TPdfError KeepSectionsBetween(const CPdfVariableTextBlock& block, const CPdfVariableTextBlock& next,
                              CPdfVariableParagraph& target)
{
    using TType = CPdfContentStreamElement::TType;
    const auto isSection = [](const CPdfContentStreamElement& element) {
        const TType type = element.Type();
        return type == TType::BDC || type == TType::BMC || type == TType::EMC || type == TType::MP || type == TType::DP;
    };
    CPdfVector<CPdfContentStreamElement*> sections;
    CPdfContentStreamElement* element = block.Last() ? block.Last()->Next() : nullptr;
    for (; element && element != next.First(); element = element->Next()) {
        if (isSection(*element))
            PDF_TRY(sections.Add(element));
    }
    if (!element)
        return TPdfError::None;  // The next block does not follow this one in the content: nothing lies between.
    // Those that begin the next block's text object before its text are no entries of its paragraph, which holds them
    // ahead of its text; joined, they stand inside the line.
    const std::span<CPdfVariableLine::TContentInfo> entries =
        next.ParagraphCount() > 0 ? next.Paragraph(0).Entries() : std::span<CPdfVariableLine::TContentInfo>();
    for (; element && !(element->Category() & CPdfContentStreamElement::kTextShowing); element = element->Next()) {
        if (isSection(*element) &&
            std::none_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.element == element; }))
            PDF_TRY(sections.Add(element));
        if (element == next.Last())
            break;
    }
    for (CPdfContentStreamElement* section : sections)
        PDF_TRY(target.AddEntry({PdfRetain(section), target.ContentLength()}));
    return TPdfError::None;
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

}  // namespace

TPdfError CPdfVariableTextBlock::MergeWith(CPdfLayoutElement& next, CPdfLayoutElementPtr& merged)
{
    merged = nullptr;
    CPdfVariableTextBlock* other = next.AsVariableTextBlock();
    if (!other)
        return TPdfError::None;
    bool isSameLine = false;
    double horizontalGap = 0;
    PDF_TRY(CanMergeWith(*other, isSameLine, horizontalGap));
    if (!isSameLine)
        return TPdfError::None;
    PDF_TRY(MergeContent(*other, horizontalGap));
    merged = PdfRetain<CPdfLayoutElement>(this);
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::CanMergeWith(CPdfVariableTextBlock& other, bool& isSameLine, double& horizontalGap)
{
    PDF_TRY(EnsureTree());
    PDF_TRY(other.EnsureTree());
    isSameLine = false;
    if (m_rare)
        m_rare->isJoining = true;
    const CPdfScopeExit judged([this] {
        if (m_rare)
            m_rare->isJoining = false;
    });
    // Children stand in drawing order, so a later sibling's content follows.
    if (!Parent() || other.Parent() != Parent() || other.IndexInParent() <= IndexInParent())
        return TPdfError::None;
    // Only text that goes on along one line joins it: a line that a move places apart stays a block of its own, as
    // loading keeps it.
    if (!HasOneLine(*this) || !HasOneLine(other) || IsKeptApart(*this, other) || IsReadOnly() || other.IsReadOnly())
        return TPdfError::None;
    // A "cm" between the blocks, or of the other block, would transform the text of this one that it came to follow.
    // One that only moves the page, outside any group, goes on after the joined object instead, and the text after
    // it stands where it did.
    const CPdfMatrix space = ContentMatrix();
    const CPdfMatrix otherSpace = other.ContentMatrix();
    CPdfMatrix toSpace;
    if (!space.Inverse(toSpace))
        return TPdfError::None;
    CPdfMatrix inner = otherSpace * toSpace;
    other.ConcatContentMatrix(inner);
    if (otherSpace != space && !HasSameLinearPart(otherSpace, space))
        return TPdfError::None;
    if (inner != CPdfMatrix() && !(IsMoveOnly(inner) && !HasGroupsBetween(*this, other)))
        return TPdfError::None;

    const CPdfMatrix next = otherSpace == space ? other.Matrix() : other.Matrix() * otherSpace * toSpace;
    const CPdfMatrix end = Moved(Matrix(), m_paragraphs[0]->Lines()[0]->Width(), 0);
    if (!RunsAlongX(end))
        return TPdfError::None;
    CPdfRichTextStyle style;
    PDF_TRY(other.GetStyle(0, style));
    const std::optional<CPdfRichTextStyle::length_t> size = style.GetFontSize();
    if (!size)
        return TPdfError::Unexpected;
    if (size->unit != CPdfRichTextStyle::Unit::Pt)
        return TPdfError::NotImplemented;
    // Blocks join where they nearly touch; after a word gap, which parts words wherever the next stands, the next
    // goes on in the line however far along it, as it does in one text object: typing then moves it on with the gap.
    const double near = std::abs(size->value * end.a / 10);
    const double along = (next.e - end.e) * std::copysign(1.0, end.a);
    // Lines read from their right join in the order drawn, and are read in their order once joined; one read in
    // it already would join in the wrong one.
    const auto readsRightToLeft = [](const CPdfVariableTextBlock& block) {
        const std::u16string_view text = block.m_paragraphs[0]->Text();
        return PdfStartsRightToLeft(text).value_or(false) || PdfDrawnLineReadsRightToLeft(text).value_or(false);
    };
    const bool isAsDrawn =
        (m_flags & other.m_flags & kReadLater) || (!readsRightToLeft(*this) && !readsRightToLeft(other));
    const bool isAfterGap = ((m_flags & kEndsInWordGap) || (other.m_flags & kBeginsWithSpace)) && isAsDrawn;
    if (!HasSameLinearPart(next, end) || along > (isAfterGap ? INFINITY : near) || along < -near ||
        std::abs(next.f - end.f) > std::abs(size->value * end.a / 100))
        return TPdfError::None;
    // Sections around each object that the joined object could not hold whole keep the blocks apart. Once a line has
    // sections, they are followed from where the last object that joined it left them, so that a line of many
    // objects is followed once.
    TSectionScan* scan = m_rare ? &m_rare->sections : nullptr;
    if (const bool hasSections = HasSectionsBetween(*this, other); hasSections || (scan && scan->through == Last())) {
        if (!scan && !(scan = Rare() ? &Rare()->sections : nullptr))
            return TPdfError::NoMemory;
        if (scan->through != Last())
            *scan = {};
        CPdfVector<CPdfContentStreamElement*> opening, closing;
        if (!FindOuterSections(*this, other, opening, closing, scan) && hasSections)
            return TPdfError::None;
    }
    isSameLine = true;
    horizontalGap = (next.e - end.e) / end.a;
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::MergeContent(CPdfVariableTextBlock& other, double horizontalGap)
{
    PDF_TRY(EnsureTree());
    PDF_TRY(other.EnsureTree());
    if (m_paragraphs.IsEmpty() || other.m_paragraphs.IsEmpty())
        return TPdfError::Unexpected;
    m_hasUntoldChanges = true;
    CPdfVariableParagraph& joined = *other.m_paragraphs[0];
    CPdfRichTextElement* span = nullptr;
    PDF_TRY(EndWithJoinGap(other, horizontalGap));
    PDF_TRY(KeepSectionsBetween(*this, other, *m_paragraphs[0]));
    PDF_TRY(m_paragraphs[0]->MergeWith(joined, CPdfVariableParagraph::TJoin::SameLine, 0, 0));
    CPdfRichTextElement* lastElement = nullptr;
    for (size_t i = m_root->ChildCount(); i-- > 0 && !lastElement;)
        lastElement = m_root->Child(i)->AsElement();
    if (!lastElement)
        return TPdfError::Unexpected;
    PDF_TRY(lastElement->InsertElement(lastElement->ChildCount(), "span", span));

    m_flags = (m_flags & ~(kEndsInWordGap | kEndsWithSpace)) |
              (other.m_flags & (kInnerTextMatrix | kEndsInWordGap | kEndsWithSpace)) | kInnerTextObjects;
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

TPdfError CPdfVariableTextBlock::EndWithJoinGap(const CPdfVariableTextBlock& other, double gap)
{
    CPdfVariableParagraph& paragraph = *m_paragraphs[0];
    if (gap == 0)
        return TPdfError::None;
    // A column's joins and those of text that shows nothing move the line on, and keep no move of their own.
    if (paragraph.Text().empty() || (m_flags & kVertical))
        return paragraph.EndWithGap(gap, 0, false);
    // The gap is a move after the last character, as a "TJ" number is, counted in thousandths of its size as its
    // scaling stretches them. Text that no space parts from the joined text after a word gap takes one.
    CPdfRichTextStyle style;
    PDF_TRY(GetStyle(ContentLength() - 1, style));
    double size = 0;
    PDF_TRY(style.CalcFontSize(CPdfRichTextStyle::Unit::Pt, size));
    const auto scaling = style.GetXfaFontHorizontalScale();
    const double em = size * (scaling ? scaling->value : 100) / 100;
    if (em == 0)
        return paragraph.EndWithGap(gap, 0, false);
    const bool isSpace =
        (m_flags & kEndsInWordGap) && !(m_flags & kEndsWithSpace) && !(other.m_flags & kBeginsWithSpace);
    return paragraph.EndWithGap(gap, gap * 1000 / em, isSpace);
}
