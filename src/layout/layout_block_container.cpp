#include "layout/layout_block_container.h"

#include "layout/layout_root.h"
#include "layout/path_layout.h"

CPdfLayoutBlockContainer::~CPdfLayoutBlockContainer()
{
    for (const CPdfLayoutBlockPtr& child : m_children)
        child->m_parent = nullptr;
}

const CPdfLayoutElement* CPdfLayoutBlockContainer::Child(size_t index) const
{
    return ChildBlock(index);
}

CPdfLayoutElement* CPdfLayoutBlockContainer::Child(size_t index)
{
    return ChildBlock(index);
}

void CPdfLayoutBlockContainer::Renumber(size_t first)
{
    for (size_t i = first; i < m_children.Size(); ++i)
        m_children[i]->m_index = uint32_t(i);
}

TPdfError CPdfLayoutBlockContainer::InsertChild(size_t index, CPdfLayoutElement& element)
{
    CPdfLayoutBlock* block = element.AsLayoutBlock();
    if (!block)
        return TPdfError::Unsupported;
    if (index > m_children.Size() || block->m_parent)
        return TPdfError::InvalidArgument;
    if (m_children.Size() >= kMaxLayoutChildren)
        return TPdfError::NoMemory;
    PDF_TRY(m_children.Insert(index, PdfRetain(block)));
    block->m_parent = this;
    Renumber(index);
    return TPdfError::None;
}

TPdfError CPdfLayoutBlockContainer::RemoveChild(CPdfLayoutElement& element)
{
    size_t index = 0;
    if (!element.AsLayoutBlock())
        return TPdfError::Unsupported;
    return IndexOfChild(element, index) ? RemoveChildren(index, 1) : TPdfError::InvalidArgument;
}

TPdfError CPdfLayoutBlockContainer::RemoveChildren(size_t first, size_t count)
{
    if (first > m_children.Size() || count > m_children.Size() - first)
        return TPdfError::InvalidArgument;
    for (size_t i = first; i < first + count; ++i)
        m_children[i]->m_parent = nullptr;
    m_children.Remove(first, first + count);
    Renumber(first);
    return TPdfError::None;
}

namespace {

using TElement = CPdfContentStreamElement;

/// Where the construction of a path that begins at `element` in the loose content stops: at a painting operator or
/// at anything else that has no place in a path. A path among the children from `next` on takes its construction
/// on, as they are written side by side, and `next` moves past those that it enters. Null where it stops at the end,
/// at a child other than a path, or inside the last child that it enters.
const TElement* AfterLooseConstruction(const TElement& element, const CPdfVector<CPdfLayoutBlockPtr>& children,
                                       const CPdfLayoutBlock* foreground, size_t& next)
{
    const CPdfLayoutBlock* entered = nullptr;
    const TElement* cursor = &element;
    for (; cursor; cursor = cursor->Next()) {
        while (next < children.Size() && !children[next]->First())
            ++next;
        if (next < children.Size() && children[next]->First() == cursor) {
            if (children[next] == foreground || !children[next]->AsPathLayout())
                return nullptr;
            entered = children[next++];
        }
        if (cursor->Category() != TElement::kPathConstruction)
            break;
    }
    return !entered || cursor == entered->Last() ? cursor : nullptr;
}

}  // namespace

TPdfError CPdfLayoutBlockContainer::Serialize(CPdfAsciiStringBuffer& out) const
{
    if (!First())
        return TPdfError::None;
    const CPdfLayoutRoot* root = LayoutRoot();
    if (!root)
        return TPdfError::Unexpected;
    const CPdfLayoutBlock* foreground = root->ForegroundElement();

    // Where the construction of a path that is written runs on through the loose content, no path that begins in it
    // is left out, as it follows a path left open: the run is looked at once, not at each of its elements.
    bool isInPath = false;
    const TElement* afterPath = nullptr;
    const TElement* cursor = First();
    for (size_t index = 0;;) {
        CPdfLayoutBlock* const child = index < m_children.Size() ? m_children[index].Ptr() : nullptr;
        if (child && !child->First()) {
            ++index;
            continue;
        }
        if (cursor && (!child || cursor != child->First())) {
            // A path that a group or a text object cut in two stays in the content as it stands, and so do the parts
            // of one that a path loaded as a block goes on with. Once what cut it goes, or as they stand, its parts
            // draw nothing together where they end in "n": loaded again they would be a path that the layout does
            // not write, and so they are not written now either.
            isInPath &= cursor != afterPath;
            bool isLeftOut = false;
            if (!isInPath && (cursor->Type() == TElement::TType::m || cursor->Type() == TElement::TType::re)) {
                size_t next = index;
                afterPath = AfterLooseConstruction(*cursor, m_children, foreground, next);
                isLeftOut = afterPath && CPdfPathLayout::IsPainting(*afterPath) &&
                            CPdfPathLayout::DrawsNothing(*cursor, *afterPath);
                isInPath = !isLeftOut;
                for (; isLeftOut && index < next; ++index) {
                    if (root == this && m_children[index]->First())
                        PDF_TRY(root->NoteChildEnd(out.Length()));
                }
                if (isLeftOut)
                    cursor = afterPath;
            }
            if (!isLeftOut)
                PDF_TRY(root->LooseTextObject().Write(*cursor, out));
            if (cursor == Last())
                return TPdfError::None;
            cursor = cursor->Next();
            continue;
        }
        if (!child)
            return TPdfError::None;
        if (child == foreground) {
            // Only what the element leaves behind, so that what follows draws as before.
            CPdfLayoutGraphicsState state;
            PDF_TRY(child->CalcGraphicsState(state));
            PDF_TRY(state.Serialize(out));
            CPdfMatrix matrix;
            child->ConcatContentMatrix(matrix);
            if (matrix != CPdfMatrix())
                PDF_TRY(CPdfContentStreamElement::SerializeConcatMatrix(matrix, out));
        } else {
            PDF_TRY(child->Serialize(out));
        }
        if (root == this)
            PDF_TRY(root->NoteChildEnd(out.Length()));
        if (child->Last() == Last())
            return TPdfError::None;
        cursor = child->Last()->Next();
        isInPath = false;
        ++index;
    }
}

void CPdfLayoutBlockContainer::NotifyChanged(CPdfLayoutElement& source, uint32_t& mask)
{
    if (mask == 0)
        return;
    if (&source == this) {
        InvalidateChildren(0, mask);
        return;
    }
    const CPdfLayoutElement* onPath = &source;
    while (onPath && onPath->Parent() != this)
        onPath = onPath->Parent();
    InvalidateChildren(onPath ? onPath->IndexInParent() + 1 : 0, mask);
}

void CPdfLayoutBlockContainer::Invalidate(uint32_t mask)
{
    CPdfLayoutBlock::Invalidate(mask);
    InvalidateChildren(0, mask);
}

void CPdfLayoutBlockContainer::InvalidateChildren(size_t first, uint32_t mask)
{
    for (size_t i = first; i < m_children.Size(); ++i)
        m_children[i]->Invalidate(mask);
}
