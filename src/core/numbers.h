#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

/// Stores the product of the factors in `result`; false when it does not fit there.
template <std::integral Result, std::integral... Factors>
[[nodiscard]] constexpr bool PdfCheckedMultiply(Result& result, Factors... factors)
{
    result = 1;
    return !(__builtin_mul_overflow(result, factors, &result) || ...);
}

/// Stores the sum of the terms in `result`; false when it does not fit there.
template <std::integral Result, std::integral... Terms>
[[nodiscard]] constexpr bool PdfCheckedAdd(Result& result, Terms... terms)
{
    result = 0;
    return !(__builtin_add_overflow(result, terms, &result) || ...);
}

/// Truncates towards zero. A value outside the type's range gives the nearest limit, and NaN gives 0.
template <std::integral Integer = int32_t>
constexpr Integer PdfSaturate(double value)
{
    using TLimits = std::numeric_limits<Integer>;
    if (value > static_cast<double>(TLimits::min()) && value < static_cast<double>(TLimits::max())) [[likely]]
        return static_cast<Integer>(value);
    return value > 0 ? TLimits::max() : value < 0 ? TLimits::min() : Integer(0);
}

/// A quotient rounded towards negative infinity, with its remainder, from 0 up to the divisor.
struct TPdfFloorQuotient {
    int64_t quotient;
    int64_t remainder;
};

/// Divides by a positive divisor.
constexpr TPdfFloorQuotient PdfFloorDivide(int64_t dividend, int64_t divisor)
{
    const int64_t remainder = dividend % divisor;
    return {dividend / divisor - (remainder < 0), remainder + (remainder < 0 ? divisor : 0)};
}

/// The value of a hexadecimal digit of either case, or -1.
constexpr int PdfHexDigitValue(int character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    const int lower = character | 0x20;
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

/// A number as decimal text, whatever the locale. Allocates nothing.
class CPdfNumberText {
public:
    static constexpr int kMaxDecimals = 64;

    explicit CPdfNumberText(int64_t value);

    /// Fixed notation with exactly `decimals` digits after the point, and no point when there are none.
    CPdfNumberText(double value, int decimals);

    /// The shortest decimal in fixed notation that reads back as the value: what PDF syntax writes of a real, so that
    /// no digit of it is lost and no exponent is needed. Zero has no sign; a whole number past 64 bits has a point.
    static CPdfNumberText Shortest(double value);

    std::string_view View() const { return {m_text, m_length}; }
    operator std::string_view() const { return View(); }

private:
    CPdfNumberText() = default;

    // Room for the largest finite value with as many decimals as may be asked, and for the shortest of the smallest.
    char m_text[std::numeric_limits<double>::max_exponent10 + kMaxDecimals + 4];
    size_t m_length;
};

/// Gives an `enum class` of bits the bitwise operators and HasFlag.
#define PDF_FLAG_OPERATORS(Flags)                                                                                      \
    constexpr Flags operator|(Flags a, Flags b)                                                                        \
    {                                                                                                                  \
        return Flags(uint64_t(a) | uint64_t(b));                                                                       \
    }                                                                                                                  \
    constexpr Flags operator&(Flags a, Flags b)                                                                        \
    {                                                                                                                  \
        return Flags(uint64_t(a) & uint64_t(b));                                                                       \
    }                                                                                                                  \
    constexpr Flags operator~(Flags a)                                                                                 \
    {                                                                                                                  \
        return Flags(~uint64_t(a));                                                                                    \
    }                                                                                                                  \
    constexpr Flags& operator|=(Flags& a, Flags b)                                                                     \
    {                                                                                                                  \
        return a = a | b;                                                                                              \
    }                                                                                                                  \
    constexpr Flags& operator&=(Flags& a, Flags b)                                                                     \
    {                                                                                                                  \
        return a = a & b;                                                                                              \
    }                                                                                                                  \
    constexpr bool HasFlag(Flags set, Flags flag)                                                                      \
    {                                                                                                                  \
        return (set & flag) == flag;                                                                                   \
    }
