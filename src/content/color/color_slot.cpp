/*
 * Moves a slot between a borrowed space and a clone of its own, which SetPattern makes only when
 * nothing is owned yet.
 */
#include "content/color/color_slot.h"

void CPdfColorSlot::Inherit(const CPdfColorSlot& parent)
{
    Clear();
    m_space = parent.m_space;
    m_patternOffset = parent.m_patternOffset;
}

void CPdfColorSlot::Clear()
{
    // A clone in m_storage has no owner to end it, so its destructor runs here; one on the heap
    // ends with the reset.
    if (m_own && !m_heap)
        std::destroy_at(m_own);
    m_heap.reset();
    m_space = m_own = nullptr;
}

TPdfError CPdfColorSlot::SetSpace(const CPdfColorSpace& space)
{
    PDF_TRY(TakeClone(space));
    m_patternOffset = {};
    return TPdfError::None;
}

TPdfError CPdfColorSlot::SetPattern(CPdfPattern* pattern)
{
    PDF_TRY(MakeOwn());
    m_patternOffset = {};
    return m_own->SetPattern(pattern);
}

void CPdfColorSlot::EnterGroup(int32_t x, int32_t y)
{
    m_patternOffset.x += x;
    m_patternOffset.y += y;
}

TPdfError CPdfColorSlot::TakeClone(const CPdfColorSpace& space)
{
    CPdfColorSpacePtr heap;
    CPdfColorSpace* clone = space.CloneInPlace(m_storage[m_nextStorage]);
    if (!clone) {
        heap = space.Clone();
        clone = heap.get();
    }
    if (!clone)
        return TPdfError::NoMemory;

    // `space` may be the one held here, so the old space goes only once the clone exists.
    Clear();
    m_space = m_own = clone;
    m_heap = std::move(heap);
    m_nextStorage ^= 1;
    return TPdfError::None;
}
