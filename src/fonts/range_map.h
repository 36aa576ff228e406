#pragma once

#include "core/containers/map.h"

#include <cstdint>
#include <optional>

/// Values by disjoint ranges of codes. A new range wins over whatever it overlaps.
template <typename Value>
class CPdfRangeMap {
public:
    /// Both are included.
    struct TBounds {
        uint32_t low;
        uint32_t high;
    };

    bool IsEmpty() const { return m_ranges.IsEmpty(); }

    /// The value of the range that holds the code, or null.
    const Value* Find(uint32_t code) const
    {
        const auto range = m_ranges.LowerBound(code);
        return range != m_ranges.end() && range->second.low <= code ? &range->second.value : nullptr;
    }

    /// The lowest range that has a code from `low` to `high`.
    std::optional<TBounds> FindOverlap(uint32_t low, uint32_t high) const
    {
        const auto range = m_ranges.LowerBound(low);
        if (range == m_ranges.end() || range->second.low > high)
            return std::nullopt;
        return TBounds{range->second.low, range->first};
    }

    /// Both bounds are included, and `low` is not above `high`.
    TPdfError Set(uint32_t low, uint32_t high, const Value& value)
    {
        for (auto old = m_ranges.LowerBound(low); old != m_ranges.end() && old->second.low <= high;) {
            if (old->second.low < low)
                PDF_TRY(m_ranges.SetEx(low - 1, old->second));
            if (old->first > high) {
                old->second.low = high + 1;
                break;
            }
            old = m_ranges.Erase(old);
        }
        return m_ranges.SetEx(high, {low, value});
    }

    /// Sets every range of the other map.
    TPdfError SetAll(const CPdfRangeMap& other)
    {
        for (const auto& [high, range] : other.m_ranges)
            PDF_TRY(Set(range.low, high, range.value));
        return TPdfError::None;
    }

private:
    struct TRange {
        uint32_t low;
        Value value;
    };

    CPdfMap<uint32_t, TRange> m_ranges;  ///< By their last code.
};
