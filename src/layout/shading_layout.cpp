/*
 * Works out a shading's extent from its surroundings in the layout tree and caches the result.
 * BoundingBox fills the cache on demand, and Invalidate drops it when the mask holds the
 * special-state bit. Without a root nothing is cached, so a later call inside a tree computes
 * afresh.
 */
#include "layout/shading_layout.h"

#include "layout/layout_root.h"

#include <limits>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Left above right marks emptiness: such a box never passes OverlapsWithArea, and it ends the
// climb in BoundingBox.
constexpr CPdfRect kEmptyBox{kInfinity, kInfinity, -kInfinity, -kInfinity};

bool OverlapsWithArea(const CPdfRect& a, const CPdfRect& b)
{
    // Strict comparisons keep boxes that merely share an edge, such as 0 to 10 and 10 to 20,
    // apart.
    return a.right > b.left && b.right > a.left && a.top > b.bottom && b.top > a.bottom;
}

}  // namespace

void CPdfShadingLayout::Invalidate(uint32_t mask)
{
    CPdfLayoutBlock::Invalidate(mask);
    if (mask & CPdfContentStreamElement::kSpecialState)
        m_isBoxValid = false;
}

CPdfRect CPdfShadingLayout::BoundingBox() const
{
    if (m_isBoxValid)
        return m_box;
    auto& self = const_cast<CPdfShadingLayout&>(*this);  // The matrices it asks for are caches.
    CPdfLayoutRoot* root = self.LayoutRoot();
    if (!root)
        return kEmptyBox;

    CPdfMatrix toShading;
    CPdfRect box = kEmptyBox;
    // A matrix without an inverse leaves the box empty, and that result is cached too.
    if (self.ContentMatrix().Inverse(toShading)) {
        box = toShading.TransformBounds(root->BoundingBox());
        // Only the clips before the shading on its way up narrow it.
        for (CPdfLayoutElement* onPath = &self; onPath->Parent() && box.left <= box.right && box.bottom <= box.top;
             onPath = onPath->Parent()) {
            CPdfLayoutElement& parent = *onPath->Parent();
            for (size_t i = 0; i < onPath->IndexInParent(); ++i) {
                CPdfLayoutBlock* clip = parent.Child(i)->AsLayoutBlock();
                if (!clip || !clip->IsClipping())
                    continue;
                const CPdfRect clipped = (clip->ContentMatrix() * toShading).TransformBounds(clip->BoundingBox());
                box = OverlapsWithArea(box, clipped) ? box.Intersection(clipped) : kEmptyBox;  // Clipped away.
                // This leaves just the sibling loop; the outer condition then ends the climb.
                if (box.right < box.left || box.top < box.bottom)
                    break;
            }
        }
    }
    m_box = box;
    m_isBoxValid = true;
    return box;
}
