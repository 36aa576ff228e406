#include "pdf/page_layout.h"

#include "api/bridge.h"
#include "layout/page_layout.h"

namespace PDF {

PageLayout::PageLayout(CPdfPageLayout& layout) : m_layout(Hold(layout)) {}

void PageLayout::UpdatePageContents()
{
    Check(m_layout->UpdateContents());
}

void PageLayout::SaveChanges()
{
    Check(m_layout->SaveChanges());
}

}  // namespace PDF
