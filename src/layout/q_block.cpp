#include "layout/q_block.h"

void CPdfQBlock::NotifyChanged(CPdfLayoutElement& source, uint32_t& mask)
{
    CPdfLayoutBlockContainer::NotifyChanged(source, mask);
    mask = 0;  // What changes inside the group ends at its "Q".
}

TPdfError CPdfQBlock::Serialize(CPdfAsciiStringBuffer& out) const
{
    PDF_TRY(CPdfLayoutBlockContainer::Serialize(out));
    return m_isEndedByContent && First() ? out.Append("Q\n") : TPdfError::None;
}
