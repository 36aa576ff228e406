#pragma once

#include "layout/layout_block.h"

/// A block with an ordered list of child blocks, in drawing order: a later child paints over an earlier one. It holds
/// a reference to each child, and each child knows its index, so that positions cost nothing.
class CPdfLayoutBlockContainer : public CPdfLayoutBlock {
public:
    const CPdfLayoutElement* Child(size_t index) const override;
    CPdfLayoutElement* Child(size_t index) override;
    size_t ChildrenCount() const override { return m_children.Size(); }
    CPdfLayoutBlock* ChildBlock(size_t index) const { return index < m_children.Size() ? m_children[index] : nullptr; }

    /// Unsupported for an element that is no block; InvalidArgument past the end or for a block that has a parent;
    /// NoMemory beyond kMaxLayoutChildren.
    TPdfError InsertChild(size_t index, CPdfLayoutElement& element) override;

    /// InvalidArgument when the element is not a child.
    TPdfError RemoveChild(CPdfLayoutElement& element) override;
    TPdfError RemoveChildren(size_t first, size_t count) override;

    /// Content without children is written as it stands; each child writes itself, except the root's foreground
    /// element, in whose place only the state and transformation that it leaves behind are written.
    TPdfError Serialize(CPdfAsciiStringBuffer& out) const override;

    /// Only what follows the change can draw otherwise: the children after the one that holds the source, or all of
    /// them when the source is this container.
    void NotifyChanged(CPdfLayoutElement& source, uint32_t& mask) override;

    void Invalidate(uint32_t mask) override;

protected:
    CPdfLayoutBlockContainer() = default;
    ~CPdfLayoutBlockContainer() override;

    /// Drops the caches of the children from `first` on.
    void InvalidateChildren(size_t first, uint32_t mask);

private:
    void Renumber(size_t first);

    CPdfVector<CPdfLayoutBlockPtr> m_children;
};
