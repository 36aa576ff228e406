#pragma once

#include "core/error.h"

#include <cstddef>
#include <span>
#include <string_view>

/// A value of a calculator program. A double holds every 32-bit integer exactly, and a Boolean as 0 or 1.
struct TPdfCalculatorValue {
    enum class TKind : uint8_t { Boolean, Integer, Real };

    TKind kind;
    double number;

    static TPdfCalculatorValue Of(bool value) { return {TKind::Boolean, double(value)}; }
    static TPdfCalculatorValue Of(int32_t value) { return {TKind::Integer, double(value)}; }
    static TPdfCalculatorValue Of(double value) { return {TKind::Real, value}; }

    bool IsBoolean() const { return kind == TKind::Boolean; }
    bool IsInteger() const { return kind == TKind::Integer; }
};

/// The operands of one run of a program. It answers StackOverflow, StackUndeflow, and InvalidArgument for a value of
/// the wrong kind.
class CPdfCalculatorStack {
public:
    using TValue = TPdfCalculatorValue;

    static constexpr size_t kCapacity = 100;

    /// The bottom entry first.
    std::span<TValue> Values() { return {m_values, m_size}; }

    /// A literal may take the last entry; an operator's result may not.
    TPdfError PushLiteral(TValue value) { return Push(value, kCapacity); }
    TPdfError PushResult(TValue value) { return Push(value, kCapacity - 1); }

    TPdfError Pop(TValue& value)
    {
        if (m_size == 0)
            return TPdfError::StackUndeflow;
        value = m_values[--m_size];
        return TPdfError::None;
    }

    TPdfError Pop(TValue::TKind kind, TValue& value)
    {
        PDF_TRY(Pop(value));
        return value.kind == kind ? TPdfError::None : TPdfError::InvalidArgument;
    }

    TPdfError PopNumber(TValue& value)
    {
        PDF_TRY(Pop(value));
        return value.IsBoolean() ? TPdfError::InvalidArgument : TPdfError::None;
    }

private:
    TPdfError Push(TValue value, size_t limit)
    {
        if (m_size >= limit)
            return TPdfError::StackOverflow;
        m_values[m_size++] = value;
        return TPdfError::None;
    }

    TValue m_values[kCapacity];
    size_t m_size = 0;
};

using TPdfCalculatorOperator = TPdfError (*)(CPdfCalculatorStack&);

/// Null for an unknown name, and for "if" and "ifelse".
TPdfCalculatorOperator PdfFindCalculatorOperator(std::string_view name);
