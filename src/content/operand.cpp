/*
 * Holds the parts of the operand types that need no inlining, among them an exact integer reading
 * and a lookup that tolerates missing operands.
 */
#include "content/operand.h"

#include "core/numbers.h"

std::optional<int32_t> CPdfOperand::Integer() const
{
    // 2.5 and 3e9 both differ from their saturated value, so neither counts as an integer.
    const int32_t value = PdfSaturate(m_number);
    return IsNumber() && value == m_number ? std::optional(value) : std::nullopt;
}

void CPdfOperand::SetObject(CPdfObjectPtr object)
{
    m_kind = TKind::Object;
    m_object = std::move(object);
}

CPdfOperandList& CPdfOperand::SetArray()
{
    m_kind = TKind::Array;
    m_elements.Truncate(0);
    return m_elements;
}

const CPdfOperand& PdfOperandAt(TPdfOperands operands, size_t position)
{
    static const CPdfOperand kMissing;
    return position < operands.size() ? operands[position] : kMissing;
}
