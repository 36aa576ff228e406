/*
 * Limits nested drawing: the constructor pushes the object onto the record's stack unless the
 * depth, the budget or a repeated identifier forbids it, and the destructor pops only what was
 * pushed.
 */
#include "raster/nesting.h"

#include "raster/graphics.h"

CPdfNestingScope::CPdfNestingScope(CPdfGraphics& graphics, CPdfObjectIdentifier id)
    : CPdfNestingScope(graphics.DrawingRecord(), id)
{}

CPdfNestingScope::CPdfNestingScope(TPdfDrawingRecord& record, CPdfObjectIdentifier id) : m_record(record)
{
    const auto open = std::span(m_record.openObjects).first(m_record.openCount);
    const size_t depth = open.size() + 1;
    const size_t cost = open.empty() ? 0 : depth * depth;
    m_isRefused = depth > TPdfDrawingRecord::kMaxOpenObjects || cost > m_record.nestingBudget ||
                  (!id.IsNull() && std::ranges::find(open, id) != open.end());
    // Refused objects are charged too. At 0, only outermost objects, which cost nothing, still
    // pass.
    m_record.nestingBudget -= std::min(cost, m_record.nestingBudget);
    if (!m_isRefused)
        m_record.openObjects[m_record.openCount++] = id;
}

CPdfNestingScope::~CPdfNestingScope()
{
    if (!m_isRefused)
        --m_record.openCount;
}
