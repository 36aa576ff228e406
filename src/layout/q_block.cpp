#include "layout/q_block.h"

void CPdfQBlock::NotifyChanged(CPdfLayoutElement& source, uint32_t& mask)
{
    CPdfLayoutBlockContainer::NotifyChanged(source, mask);
    if (!m_isLeftOpen)
        mask = 0;  // What changes inside the group ends at its "Q".
}
