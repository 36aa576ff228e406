#pragma once

#include "layout/layout_block.h"

/// The clipping effect of a text block, to be repeated elsewhere in the tree: copies of the block's text operators
/// in a chain of their own, the text shown invisibly where it painted and as a pure clip where it clipped. Its matrix
/// and box are those of the block when it was copied.
class CPdfTextClip final : public CPdfLayoutBlock {
public:
    CPdfTextClip(const CPdfMatrix& matrix, const CPdfRect& box) : m_matrix(matrix), m_box(box) {}

    CPdfRect BoundingBox() const override { return m_box; }
    CPdfMatrix Matrix() const override { return m_matrix; }
    bool IsClipping() const override { return true; }
    bool IsTransparent() const override { return true; }

    /// Each element and a line feed; nothing for an empty clip.
    TPdfError Serialize(CPdfAsciiStringBuffer& out) const override;

    /// A clip with copies of the elements. Unexpected for an empty clip.
    TPdfError CopyClip(CPdfLayoutBlockPtr& clip) const override;

private:
    ~CPdfTextClip() override = default;

    CPdfMatrix m_matrix;
    CPdfRect m_box;
};
