#pragma once

#include <compare>
#include <cstdint>

/// Names an indirect object. Ordered by number, then generation; all identifiers with number 0 are equal and name none.
struct CPdfObjectIdentifier {
    uint32_t number = 0;
    uint32_t generation = 0;

    constexpr bool IsNull() const { return number == 0; }
    constexpr uint64_t Key() const { return IsNull() ? 0 : uint64_t(number) << 32 | generation; }

    constexpr int Compare(CPdfObjectIdentifier other) const { return (*this > other) - (*this < other); }
    constexpr bool operator==(const CPdfObjectIdentifier& other) const { return Key() == other.Key(); }
    constexpr std::strong_ordering operator<=>(const CPdfObjectIdentifier& other) const
    {
        return Key() <=> other.Key();
    }
};
