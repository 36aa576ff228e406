#pragma once

#include "core/objects/object.h"

#include <optional>

class CPdfOperand;

/// The operands of one operator, in stream order. They are overwritten by those of the next.
using TPdfOperands = std::span<const CPdfOperand>;

/// Operands that are used again and again, with the memory that they hold.
class CPdfOperandList {
public:
    TPdfOperands View() const;

    /// Appends an operand for the caller to set; null when memory runs out.
    CPdfOperand* Add();
    CPdfOperand& Last();
    void Truncate(size_t size) { m_size = size; }

private:
    CPdfVector<CPdfOperand> m_slots;
    size_t m_size = 0;
};

/// One operand of a content-stream operator, or an element of an array operand. Unlike a CPdfObject it needs no
/// allocation. Each accessor answers nothing for an operand of another kind.
class CPdfOperand {
public:
    std::optional<double> Number() const { return IsNumber() ? std::optional(m_number) : std::nullopt; }
    bool IsNumber() const { return m_kind <= TKind::Real; }

    /// Also from a real without a fraction.
    std::optional<int32_t> Integer() const;
    std::optional<bool> Boolean() const { return If(TKind::Boolean, m_number != 0); }
    std::optional<std::string_view> Name() const { return If(TKind::Name, AsText(m_bytes)); }
    std::optional<std::string_view> String() const { return If(TKind::String, AsText(m_bytes)); }
    std::optional<TPdfOperands> Array() const { return If(TKind::Array, m_elements.View()); }

    /// A dictionary, or an array that stands inside another.
    const CPdfObject* Object() const { return m_kind == TKind::Object ? m_object.Ptr() : nullptr; }

    void SetNull() { m_kind = TKind::Null; }
    void SetInteger(int32_t value) { SetNumber(TKind::Integer, value); }
    void SetReal(double value) { SetNumber(TKind::Real, value); }
    void SetBoolean(bool value) { SetNumber(TKind::Boolean, value); }
    TPdfError SetName(std::string_view name) { return SetBytes(TKind::Name, name); }
    TPdfError SetString(std::string_view bytes) { return SetBytes(TKind::String, bytes); }
    void SetObject(CPdfObjectPtr object);

    /// Makes it an empty array, and answers the elements to add to.
    CPdfOperandList& SetArray();

private:
    enum class TKind : uint8_t { Integer, Real, Boolean, Name, String, Array, Object, Null };

    template <typename T>
    std::optional<T> If(TKind kind, T value) const
    {
        return m_kind == kind ? std::optional(value) : std::nullopt;
    }

    void SetNumber(TKind kind, double value)
    {
        m_kind = kind;
        m_number = value;
    }

    TPdfError SetBytes(TKind kind, std::string_view bytes)
    {
        m_kind = kind;
        m_bytes.Clear();
        return m_bytes.Append(AsBytes(bytes));
    }

    TKind m_kind = TKind::Null;
    double m_number = 0;
    CPdfByteVector m_bytes;
    CPdfOperandList m_elements;
    CPdfObjectPtr m_object;
};

inline TPdfOperands CPdfOperandList::View() const
{
    return {m_slots.Data(), m_size};
}

inline CPdfOperand* CPdfOperandList::Add()
{
    if (m_size == m_slots.Size() && Failed(m_slots.SetSize(m_size + 1))) [[unlikely]]
        return nullptr;
    return &m_slots[m_size++];
}

inline CPdfOperand& CPdfOperandList::Last()
{
    return m_slots[m_size - 1];
}

/// The first `Count` operands, when all of them are numbers.
template <size_t Count>
std::optional<std::array<double, Count>> PdfLeadingNumbers(TPdfOperands operands)
{
    if (operands.size() < Count)
        return std::nullopt;
    std::array<double, Count> numbers;
    for (size_t i = 0; i < Count; ++i) {
        if (!operands[i].IsNumber())
            return std::nullopt;
        numbers[i] = *operands[i].Number();
    }
    return numbers;
}

/// The operand at a position; past the end, one of no kind.
const CPdfOperand& PdfOperandAt(TPdfOperands operands, size_t position);
