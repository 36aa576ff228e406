#pragma once

#include "layout/layout_block.h"

/// One "sh": a shading painted over the whole clipping region. Its box is the root's box in the shading's space,
/// narrowed by the clipping blocks that come before it on its way up to the root.
class CPdfShadingLayout final : public CPdfLayoutBlock {
public:
    static TPdfError Create(CPdfAutoReleasePtr<CPdfShadingLayout>& block) { return PdfCreate(block); }

    /// Empty outside a tree.
    CPdfRect BoundingBox() const override;
    CPdfMatrix Matrix() const override { return {}; }
    CPdfShadingLayout* AsShadingLayout() override { return this; }

    /// A changed transformation in front of the shading moves its box.
    void Invalidate(uint32_t mask) override;

private:
    mutable CPdfRect m_box;
    mutable bool m_isBoxValid = false;
};
