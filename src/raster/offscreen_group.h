#pragma once

#include "raster/graphics.h"

struct TPdfGroupOptions {
    bool isolated = false;
    bool knockout = false;

    /// The group becomes a soft mask, and is never composited into its parent.
    bool isMask = false;

    /// What lies under a mask group that is not isolated: an opaque colour, or 0 for nothing.
    uint32_t backdropColor = 0;
};

/// The raster of one transparency group, and the context that draws into it. The parent context, and the state
/// that was current in it at Init, must outlive all drawing into the group and CompositeGroup.
/// An isolated group over pixels of its parent that are all clear is drawn in place: nothing shows through it, and
/// nothing else draws there before it is composited, so that the parent's pixels can hold the group's.
class CPdfOffscreenGroup {
public:
    /// `box` is in the parent's pixels; what lies outside the parent's target is cut off. The group's context starts
    /// with a copy of the parent's state, moved by the box's corner and without clip mask and soft mask. It shares the
    /// parent's cancellation signal, excluded objects and drawing record.
    /// InUse the second time; InvalidArgument when the parent has no pixels under the box; NoMemory.
    TPdfError Init(CPdfGraphics& parent, const TPdfPixelBox& box, const TPdfGroupOptions& options);

    bool IsInitialized() const { return m_bitmap.pixels != nullptr; }
    const TPdfPixelBox& Box() const { return m_box; }
    CPdfGraphics& Graphics() { return m_graphics; }
    const CPdfGraphics& Graphics() const { return m_graphics; }

    /// Each pixel has the group's own alpha, and a colour that already includes the backdrop.
    const TPdfBitmap& Bitmap() const { return m_bitmap; }

    /// Whether Bitmap lies in the parent's pixels, which then must be cleared as the group is composited.
    bool IsInParent() const { return m_bitmap.stride != 0; }

    /// Clears the pixels of a group in its parent that lie outside `kept`, in the parent's pixels.
    void ClearOutside(const TPdfPixelBox& kept) const;

    /// Row `y` of Bitmap from column `x` on, with the backdrop's share taken out of the colours.
    void ReadOwnColors(int32_t x, int32_t y, std::span<uint32_t> colors) const;

private:
    TPdfPixelBox m_box;
    CPdfVector<uint32_t> m_pixels;
    CPdfByteVector m_alphaLayer;
    TPdfBitmap m_bitmap;
    CPdfGraphics m_graphics;
};
