#pragma once

#include "content/color/color_space.h"

/// The fill or the stroke colour of a graphics state. It borrows the space of the state below until it is changed,
/// and keeps a small space in itself, so saving a state and setting a colour allocate nothing.
class CPdfColorSlot {
public:
    /// What to add to a pixel's position before asking the pattern, which may have been placed outside the group
    /// that is being drawn.
    struct TOffset {
        int32_t x = 0;
        int32_t y = 0;
    };

    CPdfColorSlot() = default;
    CPdfColorSlot(const CPdfColorSlot&) = delete;
    CPdfColorSlot& operator=(const CPdfColorSlot&) = delete;
    ~CPdfColorSlot() { Clear(); }

    const CPdfColorSpace& Space() const { return *m_space; }
    TOffset PatternOffset() const { return m_patternOffset; }

    /// Borrows the space of a slot that stays unchanged for as long as this one uses it.
    void Inherit(const CPdfColorSlot& parent);
    void Clear();

    /// Takes a clone of `space`, with its colour. A failure leaves the slot as it was.
    TPdfError SetSpace(const CPdfColorSpace& space);

    /// On the real scale.
    TPdfError SetComponent(size_t component, double value)
    {
        PDF_TRY(MakeOwn());
        return m_own->SetComponentF(component, value);
    }

    TPdfError SetPattern(CPdfPattern* pattern);

    /// For the first state of a group whose corner lies at (x, y) in its parent.
    void EnterGroup(int32_t x, int32_t y);

private:
    TPdfError TakeClone(const CPdfColorSpace& space);
    TPdfError MakeOwn() { return m_own ? TPdfError::None : TakeClone(*m_space); }

    const CPdfColorSpace* m_space = nullptr;
    CPdfColorSpace* m_own = nullptr;  ///< In m_storage or m_heap; null while the space is borrowed.
    CPdfColorSpacePtr m_heap;
    TOffset m_patternOffset;
    size_t m_nextStorage = 0;
    CPdfColorSpace::TInPlaceStorage m_storage[2];  ///< In turns: the old space lives until the new one is made.
};
