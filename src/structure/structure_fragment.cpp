// The fragment's elements, their text, and how they follow the edits of the layout.

#include "structure/structure_fragment.h"

#include "document/page.h"
#include "layout/page_layout.h"

namespace {

using TElement = CPdfLogicalStructureFragment::TElement;

enum class TLevel { Document, Section, Paragraph, Inline };

struct TRoleLevel {
    std::string_view role;
    TLevel level;
};

// Every grouping and paragraph of the standard's block level starts a line of its own: a list's items and a table
// of contents' entries as much as paragraphs.
constexpr TRoleLevel kRoleLevels[] = {
    {"Document", TLevel::Document}, {"DocumentFragment", TLevel::Document},
    {"Part", TLevel::Section},      {"Sect", TLevel::Section},
    {"Div", TLevel::Section},       {"Aside", TLevel::Section},
    {"Art", TLevel::Section},       {"BlockQuote", TLevel::Section},
    {"TOC", TLevel::Section},       {"Index", TLevel::Section},
    {"THead", TLevel::Section},     {"TBody", TLevel::Section},
    {"TFoot", TLevel::Section},     {"NonStruct", TLevel::Section},
    {"P", TLevel::Paragraph},       {"H", TLevel::Paragraph},
    {"Table", TLevel::Paragraph},   {"TR", TLevel::Paragraph},
    {"TD", TLevel::Paragraph},      {"TH", TLevel::Paragraph},
    {"H1", TLevel::Paragraph},      {"H2", TLevel::Paragraph},
    {"H3", TLevel::Paragraph},      {"H4", TLevel::Paragraph},
    {"H5", TLevel::Paragraph},      {"H6", TLevel::Paragraph},
    {"Caption", TLevel::Paragraph}, {"LI", TLevel::Paragraph},
    {"TOCI", TLevel::Paragraph},    {"Sub", TLevel::Inline},
    {"Lbl", TLevel::Inline},        {"Span", TLevel::Inline},
    {"Em", TLevel::Inline},         {"Strong", TLevel::Inline},
    {"LBody", TLevel::Inline},
};

TLevel LevelOf(const TElement& element)
{
    const TElement* parent = element.Parent();
    if (!parent)
        return TLevel::Document;
    if (element.Extension().IsOwnParagraph())
        return TLevel::Paragraph;
    for (const auto& [role, level] : kRoleLevels) {
        if (element.Name() == role)
            return level;
    }
    const TLevel above = LevelOf(*parent);
    if (element.Name() == "Link")
        return above == TLevel::Document  ? TLevel::Section
               : above == TLevel::Section ? TLevel::Paragraph
                                          : TLevel::Inline;
    if (element.Name() == "L")
        return above <= TLevel::Section ? TLevel::Paragraph : TLevel::Inline;
    // Any other role, figures among them, takes its place from its parent.
    return above == TLevel::Paragraph ? TLevel::Inline : above;
}

/// Whether the element's text starts a line of its own: a paragraph or a section's.
bool StartsOwnLine(const TElement& element)
{
    const TLevel level = LevelOf(element);
    return level == TLevel::Paragraph || (level == TLevel::Section && element.Name() != "NonStruct");
}

/// Whether the element is a piece of the text of the structure element that holds it, as each marked sequence that
/// an element names is, rather than text that stands alone under the fragment's root.
bool IsTextOfElement(const TElement& element)
{
    const auto& extension = element.Extension();
    return element.ChildCount() == 0 && !extension.Blocks().empty() && !extension.IsOwnParagraph() &&
           !extension.IsParagraphRun() && element.Parent() && element.Parent()->Parent();
}

/// The element that follows the element's subtree in document order.
const TElement* NextAfterSubtree(const TElement& element)
{
    for (const TElement* node = &element; node; node = node->Parent()) {
        if (node->NextSibling())
            return node->NextSibling()->AsElement();
    }
    return nullptr;
}

size_t TextLength(CPdfLayoutElement& block)
{
    CPdfVariableTextBlock* text = block.AsVariableTextBlock();
    return text ? text->ContentLength() : 0;
}

}  // namespace

// Elements

CPdfLogicalStructureFragment::ElementExtension::~ElementExtension()
{
    for (const CPdfLayoutElementPtr& block : Blocks())
        block->AsVariableTextBlock()->RemoveDataLengthObserver(*this);
}

TPdfError CPdfLogicalStructureFragment::ElementExtension::AppendBlock(CPdfVariableTextBlock& block)
{
    if (Blocks().empty()) {
        m_block = PdfRetain<CPdfLayoutElement>(&block);
        return TPdfError::None;
    }
    if (!m_rare)
        PDF_TRY(PdfCreate(m_rare));
    PDF_TRY(m_rare->blocks.Reserve(m_rare->blocks.Size() + 2));
    if (m_block)
        PDF_TRY(m_rare->blocks.Add(std::move(m_block)));
    return m_rare->blocks.Add(PdfRetain<CPdfLayoutElement>(&block));
}

void CPdfLogicalStructureFragment::ElementExtension::RemoveBlock(size_t index)
{
    if (m_block)
        m_block = nullptr;
    else
        m_rare->blocks.Remove(index, index + 1);
}

TPdfError CPdfLogicalStructureFragment::ElementExtension::SetFragment(CPdfLogicalStructureFragment& fragment)
{
    if (!m_rare)
        PDF_TRY(PdfCreate(m_rare));
    m_rare->fragment = &fragment;
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureFragment::ElementExtension::AddBlock(CPdfVariableTextBlock& block, uint64_t start,
                                                                   uint64_t length)
{
    if (!block.LayoutRoot())
        return TPdfError::InvalidArgument;
    PDF_TRY(AppendBlock(block));
    if (const TPdfError error = block.AddDataLengthObserver(*this); Failed(error)) {
        RemoveBlock(Blocks().size() - 1);
        return error;
    }
    if (Blocks().size() == 1)
        m_start = start;
    m_tail = length;
    return TPdfError::None;
}

uint64_t CPdfLogicalStructureFragment::ElementExtension::CoveredLength(size_t index) const
{
    const std::span<const CPdfLayoutElementPtr> blocks = Blocks();
    if (index + 1 == blocks.size() && !m_isParagraphRun)
        return m_tail;
    const uint64_t length = TextLength(*blocks[index]);
    return index == 0 ? length - std::min(length, m_start) : length;
}

bool CPdfLogicalStructureFragment::ElementExtension::IsFollowedBySeparator() const
{
    return IsFollowedByLineFeed() || (m_spaceAfter && NextAfterSubtree(m_owner));
}

bool CPdfLogicalStructureFragment::ElementExtension::IsFollowedByLineFeed() const
{
    // The next text starts a line of its own where it opens a paragraph or a section; a grouping without a meaning of
    // its own, as typed blocks get, goes on where the text before it ends. Text that ends a paragraph of its block
    // ends its line too.
    const TElement* next = NextAfterSubtree(m_owner);
    if (m_endsLine && next)
        return true;
    if (next && IsTextOfElement(*next) && m_continuesLine) {
        // More of the text of an element that holds the text before, shown going on after it: its role is the
        // element's, whose line began already, so it goes on that line unless the text before ends a paragraph or a
        // section inside the element.
        for (const TElement* left = m_owner.Parent(); left != next->Parent(); left = left->Parent()) {
            if (StartsOwnLine(*left))
                return true;
        }
        return false;
    }
    for (; next;) {
        if (StartsOwnLine(*next))
            return true;
        const auto* first = next->Child(0);
        next = first ? first->AsElement() : nullptr;
    }
    return false;
}

uint64_t CPdfLogicalStructureFragment::ElementExtension::ContentLength() const
{
    if (m_owner.ChildCount() > 0)
        return 0;
    const size_t count = Blocks().size();
    uint64_t length = m_isParagraphRun && count > 0 ? count - 1 : 0;  // A line feed between its paragraphs
    for (size_t i = 0; i < count; ++i)
        length += CoveredLength(i);
    return length + (IsFollowedBySeparator() ? 1 : 0);
}

void CPdfLogicalStructureFragment::ElementExtension::InvalidateFragment() const
{
    const TElement* element = &m_owner;
    while (element->Parent())
        element = element->Parent();
    if (const std::unique_ptr<TRare>& rare = element->Extension().m_rare; rare && rare->fragment)
        rare->fragment->Invalidate();
}

void CPdfLogicalStructureFragment::ElementExtension::OnDataInserted(CPdfVariableTextBlock& block, size_t offset,
                                                                    size_t count)
{
    InvalidateFragment();
    const std::span<const CPdfLayoutElementPtr> blocks = Blocks();
    if (blocks.empty() || m_isParagraphRun)
        return;  // A run covers its blocks whole, whatever they hold.
    uint64_t at = offset;
    if (blocks.front() == &block) {
        // Typing in front of an element that begins inside its block moves it; at the block's start, or at the start
        // of the paragraph that the element begins, it grows it: the text before ends with that paragraph's break.
        size_t paragraph = 0;
        size_t inParagraph = 0;
        const bool isParagraphStart =
            at == m_start && Succeeded(block.LocateOffset(offset, paragraph, &inParagraph)) && inParagraph == 0;
        if (m_start != 0 && at <= m_start && !isParagraphStart) {
            m_start += count;
            return;
        }
        at -= std::min<uint64_t>(at, m_start);
    }
    if (blocks.back() == &block && m_tail >= at)
        m_tail += count;
}

void CPdfLogicalStructureFragment::ElementExtension::OnDataRemoved(CPdfVariableTextBlock& block, size_t offset,
                                                                   size_t count)
{
    InvalidateFragment();
    const std::span<const CPdfLayoutElementPtr> blocks = Blocks();
    if (blocks.empty() || m_isParagraphRun)
        return;  // A run covers its blocks whole, whatever they hold.
    uint64_t at = offset;
    uint64_t removed = count;
    if (blocks.front() == &block) {
        if (at < m_start) {
            const uint64_t before = std::min(removed, m_start - at);
            m_start -= before;
            removed -= before;
        }
        at -= std::min<uint64_t>(at, m_start);
    }
    if (blocks.back() == &block && at < m_tail)
        m_tail -= std::min(removed, m_tail - at);
}

void CPdfLogicalStructureFragment::ElementExtension::OnBlockRemoved(CPdfLayoutRoot&, CPdfVariableTextBlock& block)
{
    const CPdfAutoReleasePtr<TElement> keep = PdfRetain(&m_owner);  // Pruning may drop the owner meanwhile.
    bool isRemoved = false;
    for (size_t i = Blocks().size(); i-- > 0;) {
        if (Blocks()[i] != &block)
            continue;
        if (i == 0)
            m_start = 0;
        block.RemoveDataLengthObserver(*this);
        const bool wasLast = i + 1 == Blocks().size();
        RemoveBlock(i);
        if (wasLast && !Blocks().empty()) {
            const uint64_t length = TextLength(*Blocks().back());
            m_tail = Blocks().size() == 1 ? length - std::min(length, m_start) : length;
        }
        isRemoved = true;
    }
    if (!isRemoved)
        return;
    InvalidateFragment();
    if (!Blocks().empty())
        return;
    TElement* top = &m_owner;
    while (top->Parent() && top->Parent()->Parent() && top->Parent()->ChildCount() == 1)
        top = top->Parent();
    if (TElement* parent = top->Parent())
        PdfIgnore(parent->RemoveChild(*top));
}

// The fragment

CPdfLogicalStructureFragment::~CPdfLogicalStructureFragment()
{
    m_pages.Clear();
    for (const auto& root : m_layoutRoots)
        root->RemoveObserver(*this);
    // The elements withdraw from their blocks' roots, so they go while the roots live.
    m_root = nullptr;
    m_forms = {};
    m_layoutRoots.Clear();
}

void CPdfLogicalStructureFragment::Invalidate() const
{
    m_hasLeaves = false;
    m_leaves.Clear();
    m_lines = nullptr;
}

void CPdfLogicalStructureFragment::OnElementInserted(CPdfLayoutRoot&, CPdfLayoutElement& element)
{
    CPdfVariableTextBlock* block = element.AsVariableTextBlock();
    if (!block || !m_root)
        return;
    Invalidate();
    TElementPtr covering;
    if (Failed(TElement::Create("NonStruct", covering)) ||
        Failed(covering->Extension().AddBlock(*block, 0, block->ContentLength())))
        return;  // The block then stays outside the text.
    PdfIgnore(m_root->InsertChild(m_root->ChildCount(), *covering));
}

TPdfError CPdfLogicalStructureFragment::EnsureLeaves() const
{
    if (m_hasLeaves || !m_root)
        return TPdfError::None;
    m_leaves.Clear();
    const auto forEachLeaf = [&](auto&& visit) {
        for (const CPdfDOMNode<ElementExtension>* node = m_root; node; node = node->Next()) {
            TElement* element = const_cast<TElement*>(node->AsElement());
            if (element && element->ChildCount() == 0 && element != m_root)
                visit(*element);
        }
    };
    // The table is kept until the text changes, and a page may hold a leaf for each of its strings: it takes no room
    // beyond what it holds.
    // Each block of a run of paragraphs is a leaf of its own.
    const auto isRun = [](const ElementExtension& extension) {
        return extension.IsParagraphRun() && !extension.Blocks().empty();
    };
    size_t count = 0;
    forEachLeaf(
        [&](TElement& element) { count += isRun(element.Extension()) ? element.Extension().Blocks().size() : 1; });
    PDF_TRY(m_leaves.Reserve(count));
    uint64_t offset = 0;
    forEachLeaf([&](TElement& element) {
        const ElementExtension& extension = element.Extension();
        const auto blocks = uint32_t(extension.Blocks().size());
        if (!isRun(extension)) {
            PdfIgnore(m_leaves.Add({&element, offset, 0, blocks}));
            offset += extension.ContentLength();
            return;
        }
        for (uint32_t i = 0; i < blocks; ++i) {
            PdfIgnore(m_leaves.Add({&element, offset, i, i + 1}));
            offset += extension.CoveredLength(i) + (m_leaves.Last().IsFollowedBySeparator() ? 1 : 0);
        }
    });
    m_leavesEnd = offset;
    m_hasLeaves = true;
    return TPdfError::None;
}

uint64_t CPdfLogicalStructureFragment::LeafLength(const TLeaf& leaf) const
{
    return (&leaf + 1 == m_leaves.end() ? m_leavesEnd : (&leaf + 1)->offset) - leaf.offset;
}

bool CPdfLogicalStructureFragment::TLeaf::IsFollowedBySeparator() const
{
    const ElementExtension& extension = element->Extension();
    return end < extension.Blocks().size() || extension.IsFollowedBySeparator();
}

char16_t CPdfLogicalStructureFragment::TLeaf::Separator() const
{
    const ElementExtension& extension = element->Extension();
    return end < extension.Blocks().size() || extension.IsFollowedByLineFeed() ? u'\n' : u' ';
}

uint64_t CPdfLogicalStructureFragment::ContentLength() const
{
    if (Succeeded(EnsureLeaves()))
        return m_leavesEnd;
    uint64_t length = 0;  // Without room for the offsets, walk the tree.
    for (const CPdfDOMNode<ElementExtension>* node = m_root; node; node = node->Next()) {
        if (const TElement* element = node->AsElement())
            length += element->Extension().ContentLength();
    }
    return length;
}

const CPdfLogicalStructureFragment::TLeaf* CPdfLogicalStructureFragment::LeafAt(uint64_t offset, bool atLineEnd) const
{
    if (Failed(EnsureLeaves()) || m_leaves.IsEmpty())
        return nullptr;
    const TLeaf* after = std::upper_bound(m_leaves.begin(), m_leaves.end(), offset,
                                          [](uint64_t value, const TLeaf& leaf) { return value < leaf.offset; });
    for (const TLeaf* leaf = after; leaf-- > m_leaves.begin();) {
        const uint64_t length = LeafLength(*leaf);
        const uint64_t end = leaf->offset + length;
        if (offset < end)
            return leaf;
        if (end < offset)
            return nullptr;
        if (atLineEnd && length > 0 && !leaf->IsFollowedBySeparator())
            return leaf;
    }
    return nullptr;
}

bool CPdfLogicalStructureFragment::FindBlock(const TLeaf& leaf, uint64_t local, bool atLineEnd, TBlockPlace& place)
{
    const ElementExtension& extension = leaf.element->Extension();
    for (size_t i = leaf.first; i < leaf.end; ++i) {
        const uint64_t covered = extension.CoveredLength(i);
        if (local < covered || (atLineEnd && local == covered)) {
            place = {&leaf, i, extension.CoveredStart(i) + local};
            return true;
        }
        local -= covered;
    }
    // The separator's place is the end of the last block.
    if (leaf.end > leaf.first && local == 0 && leaf.IsFollowedBySeparator()) {
        const size_t last = leaf.end - 1;
        place = {&leaf, last, extension.CoveredStart(last) + extension.CoveredLength(last)};
        return true;
    }
    return false;
}

bool CPdfLogicalStructureFragment::FindPlace(uint64_t offset, bool atLineEnd, TBlockPlace& place) const
{
    const TLeaf* leaf = LeafAt(offset, atLineEnd);
    return leaf && FindBlock(*leaf, offset - leaf->offset, atLineEnd, place);
}

template <typename Visit>
TPdfError CPdfLogicalStructureFragment::ForEachPiece(uint64_t offset, uint64_t length, Visit&& visit) const
{
    if (length == 0)
        return TPdfError::None;
    PDF_TRY(EnsureLeaves());
    const TLeaf* leaf = LeafAt(offset, false);
    if (!leaf)
        return TPdfError::InvalidArgument;
    uint64_t local = offset - leaf->offset;
    for (; leaf != m_leaves.end(); ++leaf, local = 0) {
        const ElementExtension& extension = leaf->element->Extension();
        const std::span<const CPdfLayoutElementPtr> blocks = extension.Blocks();
        for (size_t i = leaf->first; i < leaf->end; ++i) {
            const uint64_t covered = extension.CoveredLength(i);
            if (local >= covered) {
                local -= covered;
                continue;
            }
            const uint64_t count = std::min(covered - local, length);
            PDF_TRY(visit(*leaf, &*blocks[i], extension.CoveredStart(i) + local, count));
            local = 0;
            length -= count;
            if (length == 0)
                return TPdfError::None;
        }
        if (leaf->IsFollowedBySeparator() && local == 0) {
            PDF_TRY(visit(*leaf, static_cast<CPdfLayoutElement*>(nullptr), uint64_t(0), uint64_t(1)));
            if (--length == 0)
                return TPdfError::None;
        }
    }
    return TPdfError::InvalidArgument;
}

TPdfError CPdfLogicalStructureFragment::ExtractText(uint64_t start, uint64_t count, CPdfStringBuffer& text,
                                                    CPdfVector<size_t>* starts) const
{
    return ForEachPiece(start, count, [&](const TLeaf& leaf, CPdfLayoutElement* block, uint64_t offset, uint64_t n) {
        if (!block) {
            if (starts)
                PDF_TRY(starts->Add(text.View().size()));
            return text.AppendChar(leaf.Separator());
        }
        CPdfVariableTextBlock* textBlock = block->AsVariableTextBlock();
        return textBlock ? textBlock->GetText(offset, n, text, starts) : TPdfError::NotImplemented;
    });
}

TPdfError CPdfLogicalStructureFragment::ExtractText(uint64_t start, uint64_t count,
                                                    CPdfRichTextElementPtr& result) const
{
    if (count == 0)
        return CPdfRichTextElement::Create("body", result);  // As nothing is the plain text of nothing.
    PDF_TRY(EnsureLeaves());
    const TLeaf* first = LeafAt(start, false);
    const TLeaf* last = LeafAt(start + count - 1, false);
    if (!first || !last)
        return TPdfError::InvalidArgument;
    // The nearest element that holds both ends.
    const TElement* top = first->element;
    for (; top; top = top->Parent()) {
        const TElement* at = last->element;
        while (at && at != top)
            at = at->Parent();
        if (at)
            break;
    }
    if (first != last && first->element == last->element && top->Extension().IsParagraphRun())
        top = top->Parent();  // Two paragraphs of one run
    CPdfRichTextElementPtr root;
    // The fragment's root has no role; its copy needs a name to be written as markup.
    PDF_TRY(CPdfRichTextElement::Create(top->Name().empty() ? "body" : top->Name(), root));
    CPdfMap<const TElement*, CPdfRichTextElement*> made;
    PDF_TRY(made.SetEx(top, root.Ptr()));
    // The copy of an element, made with the copies of its ancestors below the top when it is first met.
    const auto copyOf = [&](const TElement& element, CPdfRichTextElement*& copy) -> TPdfError {
        CPdfVector<const TElement*> missing;
        const TElement* at = &element;
        for (; !made.Contains(at); at = at->Parent())
            PDF_TRY(missing.Add(at));
        copy = *made.Find(at);
        for (size_t i = missing.Size(); i-- > 0;) {
            if (missing[i]->Extension().IsOwnParagraph())
                PDF_TRY(copy->InsertElement(copy->ChildCount(), "P", copy));
            // A piece of text that no structure element names is a span of the element around it.
            const std::string_view name = missing[i]->Name().empty() ? "span" : missing[i]->Name();
            PDF_TRY(copy->InsertElement(copy->ChildCount(), name, copy));
            PDF_TRY(made.SetEx(missing[i], copy));
        }
        return TPdfError::None;
    };
    CPdfStringBuffer text;
    const TLeaf* previous = nullptr;
    PDF_TRY(ForEachPiece(start, count, [&](const TLeaf& leaf, CPdfLayoutElement* block, uint64_t offset, uint64_t n) {
        if (!block && leaf.Separator() == u' ') {
            // The space between words apart on a line goes with the text before it.
            CPdfRichTextElement* copy = nullptr;
            PDF_TRY(copyOf(*leaf.element, copy));
            CPdfRichTextNode* lastChild = copy->ChildCount() > 0 ? copy->Child(copy->ChildCount() - 1) : nullptr;
            if (lastChild && lastChild->AsText())
                return lastChild->AsText()->Text().Append(u" ");
            return copy->InsertText(copy->ChildCount(), u" ");
        }
        if (!block)
            return TPdfError::None;
        CPdfVariableTextBlock* textBlock = block->AsVariableTextBlock();
        if (!textBlock)
            return TPdfError::NotImplemented;
        if (&leaf != previous && leaf.element != top && leaf.element->Extension().IsParagraphRun())
            made.Remove(leaf.element);  // Each paragraph of a run is a copy of its own.
        previous = &leaf;
        CPdfRichTextElement* copy = nullptr;
        PDF_TRY(copyOf(*leaf.element, copy));
        text.Clear();
        PDF_TRY(textBlock->GetText(offset, n, text));
        CPdfRichTextNode* lastChild = copy->Child(copy->ChildCount() - 1);
        if (lastChild && lastChild->AsText())
            return lastChild->AsText()->Text().Append(text.View());
        return copy->InsertText(copy->ChildCount(), text.View());
    }));
    result = std::move(root);
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureFragment::GetQuadrilaterals(CPdfPageLayout& layout, uint64_t offset, uint64_t length,
                                                          CPdfVector<CPdfQuadrilateral>& quadrilaterals) const
{
    quadrilaterals.Clear();
    return ForEachPiece(offset, length, [&](const TLeaf&, CPdfLayoutElement* element, uint64_t start, uint64_t n) {
        if (!element)
            return TPdfError::None;  // A separator has no shape.
        CPdfVariableTextBlock* block = element->AsVariableTextBlock();
        return block ? PageTextBoxes(layout, *block, start, n, quadrilaterals) : TPdfError::None;
    });
}
