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

/// The first element after the construction of a path that begins at `element` in the loose content before `end`:
/// `end` or null where the construction runs up to there. Null too where no path begins at `element`.
const CPdfContentStreamElement* AfterLoosePath(const CPdfContentStreamElement& element,
                                               const CPdfContentStreamElement* end, bool& begins)
{
    begins =
        element.Type() == CPdfContentStreamElement::TType::m || element.Type() == CPdfContentStreamElement::TType::re;
    const CPdfContentStreamElement* next = begins ? &element : nullptr;
    while (next && next != end && next->Category() == CPdfContentStreamElement::kPathConstruction)
        next = next->Next();
    return next;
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

    const CPdfContentStreamElement* cursor = First();
    const auto writeUpTo = [&](const CPdfContentStreamElement* end) -> TPdfError {
        // Where the construction of a path that is written runs on, no path that begins in it can be left out, as
        // it follows a path left open: it is looked at once, not at each of its elements.
        bool isInPath = false;
        const CPdfContentStreamElement* afterPath = nullptr;
        for (; cursor && cursor != end; cursor = cursor->Next()) {
            isInPath &= cursor != afterPath;
            // A path that a group or a text object cut in two stays in the content as it stands. Once what cut it
            // goes, its parts draw nothing together where they end in "n": loaded again they would be a path that
            // the layout does not write, and so they are not written now either.
            if (!isInPath) {
                afterPath = AfterLoosePath(*cursor, end, isInPath);
                if (isInPath && afterPath && afterPath != end && CPdfPathLayout::IsPainting(*afterPath) &&
                    CPdfPathLayout::DrawsNothing(*cursor, *afterPath)) {
                    isInPath = false;
                    cursor = afterPath;
                    if (cursor == Last())
                        return TPdfError::None;
                    continue;
                }
            }
            PDF_TRY(root->LooseTextObject().Write(*cursor, out));
            if (cursor == Last())
                return TPdfError::None;
        }
        return TPdfError::None;
    };
    for (const CPdfLayoutBlockPtr& child : m_children) {
        if (!child->First())
            continue;
        PDF_TRY(writeUpTo(child->First()));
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
    }
    return writeUpTo(nullptr);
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
