// Copies of the DOM that put back the text of an edit that failed. An edit of a range changes the tree only below
// the paragraph element that holds its paragraphs: text nodes are cut and joined, spans split, wrapped and dropped,
// and "br" elements and whole "p" elements between the paragraphs inserted or removed there. So the children of that
// element from the one that holds the first paragraph through the one that holds the last are copied, and put back
// in the place of whatever the edit left between the children before and after them, which it did not touch.

#include "layout/variable_text_block.h"

namespace {

size_t Depth(const CPdfRichTextNode& node)
{
    size_t depth = 0;
    for (const CPdfRichTextElement* parent = node.Parent(); parent; parent = parent->Parent())
        ++depth;
    return depth;
}

/// The nearest element that holds both nodes, which lie in one tree.
CPdfRichTextElement* CommonElement(CPdfRichTextNode& a, CPdfRichTextNode& b)
{
    CPdfRichTextNode* x = &a;
    CPdfRichTextNode* y = &b;
    size_t dx = Depth(a);
    size_t dy = Depth(b);
    for (; dx > dy; --dx)
        x = x->Parent();
    for (; dy > dx; --dy)
        y = y->Parent();
    while (x != y) {
        x = x->Parent();
        y = y->Parent();
    }
    return x->AsElement() ? x->AsElement() : x->Parent();
}

/// The child of `holder` that is the node or holds it.
const CPdfRichTextNode& ChildOn(const CPdfRichTextElement& holder, const CPdfRichTextNode& node)
{
    const CPdfRichTextNode* child = &node;
    while (child->Parent() != &holder)
        child = child->Parent();
    return *child;
}

}  // namespace

TPdfError CPdfVariableTextBlock::SaveText(TSavedText& saved) const
{
    PDF_TRY(EnsureTree());
    saved.holder = nullptr;
    saved.nodes.Clear();
    PDF_TRY(saved.defaultStyle.Set(DefaultStyle()));
    return m_root ? m_root->Extension().Clone(saved.root) : TPdfError::None;
}

TPdfError CPdfVariableTextBlock::SaveText(size_t offset, size_t length, TSavedText& saved) const
{
    PDF_TRY(EnsureTree());
    const size_t total = ContentLength();
    if (offset > total || length > total - offset)
        return TPdfError::InvalidArgument;
    size_t first = 0;
    size_t last = 0;
    PDF_TRY(LocateOffset(offset, first));
    PDF_TRY(LocateOffset(offset + length, last));
    CPdfRichTextNode* from = m_paragraphs[first]->FirstNode();
    CPdfRichTextNode* to = m_paragraphs[last]->LastNode();
    if (!m_root || !from || !to || Depth(*from) == 0 || Depth(*to) == 0)
        return SaveText(saved);

    // The paragraph element above both ends; a span above it would be split around them, so then the whole tree.
    CPdfRichTextElement* holder = CommonElement(*from, *to);
    if (!holder)
        return SaveText(saved);
    while (!holder->Extension().IsParagraphElement() && holder->Parent())
        holder = holder->Parent();
    const CPdfRichTextElement* top = holder;
    for (; top->Parent(); top = top->Parent()) {
        if (top->Parent()->LocalName() == "span")
            return SaveText(saved);
    }
    if (top != m_root.Ptr())
        return SaveText(saved);

    size_t begin = 0;
    size_t end = 0;
    PDF_TRY(holder->IndexOf(ChildOn(*holder, *from), begin));
    PDF_TRY(holder->IndexOf(ChildOn(*holder, *to), end));
    saved.root = nullptr;
    saved.nodes.Clear();
    PDF_TRY(saved.nodes.Reserve(end - begin + 1));
    for (size_t k = begin; k <= end; ++k) {
        CPdfAutoReleasePtr<CPdfRichTextNode> copy;
        PDF_TRY(PdfCloneRichTextNode(*holder->Child(k), copy));
        PDF_TRY(saved.nodes.Add(std::move(copy)));
    }
    PDF_TRY(saved.defaultStyle.Set(DefaultStyle()));
    saved.holder = PdfRetain(holder);
    saved.first = begin;
    saved.after = holder->ChildCount() - 1 - end;
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::RestoreText(TSavedText& saved)
{
    PDF_TRY(EnsureTree());
    PDF_TRY(PdfShareRichTextStyle(saved.defaultStyle, m_defaultStyle));
    if (saved.root) {
        const CPdfRichTextElementPtr root = std::move(saved.root);
        return SetRichText(*root);
    }
    if (!saved.holder || !m_root)
        return TPdfError::Unexpected;
    CPdfRichTextElement& holder = *saved.holder;
    const CPdfRichTextElement* top = &holder;
    while (top->Parent())
        top = top->Parent();
    const size_t count = holder.ChildCount();
    if (top != m_root.Ptr() || count < saved.first + saved.after)
        return TPdfError::Unexpected;

    // The paragraphs point into what the edit left until they are made again.
    const size_t end = count - saved.after;
    CPdfVector<CPdfAutoReleasePtr<CPdfRichTextNode>> left;
    PDF_TRY(left.Reserve(end - saved.first));
    for (size_t k = saved.first; k < end; ++k)
        PDF_TRY(left.Add(PdfRetain(holder.Child(k))));
    size_t index = 0;
    holder.RemoveChildren([&](const CPdfRichTextNode&) {
        const size_t k = index++;
        return k >= saved.first && k < end;
    });
    for (size_t k = 0; k < saved.nodes.Size(); ++k)
        PDF_TRY(holder.InsertChild(saved.first + k, *saved.nodes[k]));
    saved.holder = nullptr;
    saved.nodes.Clear();
    const CPdfRichTextElementPtr root = m_root;
    return SetRichText(*root);
}
