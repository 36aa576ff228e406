#include "content/operators/operator_table.h"

namespace {

constexpr size_t kMaxNameLength = 3;

/// Finds a handler by its name packed into one word, nearly always at the first probe.
class COperatorHashTable {
public:
    COperatorHashTable()
    {
        for (const auto operators :
             {PdfStateOperators(), PdfPathOperators(), PdfTextOperators(), PdfColorOperators(), PdfObjectOperators()}) {
            for (const auto& [name, handler] : operators)
                m_slots[SlotOf(Pack(name))] = {Pack(name), handler};
        }
    }

    TPdfOperatorHandler Find(std::string_view name) const { return m_slots[SlotOf(Pack(name))].handler; }

private:
    struct TSlot {
        uint32_t key = 0;
        TPdfOperatorHandler handler = nullptr;
    };

    static uint32_t Pack(std::string_view name)
    {
        uint32_t key = 1;
        for (const char byte : name)
            key = key << 8 | uint8_t(byte);
        return key;
    }

    /// The slot that has the key, or the free one where it belongs.
    uint8_t SlotOf(uint32_t key) const
    {
        constexpr uint32_t kGoldenRatio = 0x9E3779B1;
        uint8_t slot = key * kGoldenRatio >> 24;
        while (m_slots[slot].key != key && m_slots[slot].key != 0)
            ++slot;
        return slot;
    }

    std::array<TSlot, 256> m_slots;
};

}  // namespace

TPdfOperatorHandler PdfFindOperator(std::string_view name)
{
    static const COperatorHashTable kTable;
    return name.size() <= kMaxNameLength ? kTable.Find(name) : nullptr;
}

TPdfError PdfIgnoreOperator(CPdfGraphicsOperatorExecutor&, TPdfOperands)
{
    return TPdfError::None;
}
