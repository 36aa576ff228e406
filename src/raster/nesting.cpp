#include "raster/nesting.h"

#include "raster/graphics.h"

CPdfNestingScope::CPdfNestingScope(CPdfGraphics& graphics, CPdfObjectIdentifier id) : m_record(graphics.DrawingRecord())
{
    const auto open = std::span(m_record.openObjects).first(m_record.openCount);
    m_isCycle = open.size() == TPdfDrawingRecord::kMaxOpenObjects ||
                (!id.IsNull() && std::ranges::find(open, id) != open.end());
    if (!m_isCycle)
        m_record.openObjects[m_record.openCount++] = id;
}

CPdfNestingScope::~CPdfNestingScope()
{
    if (!m_isCycle)
        --m_record.openCount;
}
