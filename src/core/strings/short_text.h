#pragma once

#include "core/error.h"

#include <cstdint>
#include <string_view>

/// Owned, zero-terminated 8-bit text that is mostly short, such as the name of a node: up to kInPlace bytes live in
/// the object itself, so that reading them costs no second cache line and keeping them no allocation. The text given
/// to Set may be a view of the object itself; a failed Set leaves it as it was. It neither copies nor moves.
class CPdfShortText {
public:
    static constexpr size_t kInPlace = 15;

    CPdfShortText() { m_inPlace[0] = '\0'; }
    CPdfShortText(const CPdfShortText&) = delete;
    CPdfShortText& operator=(const CPdfShortText&) = delete;
    ~CPdfShortText();

    /// NoMemory for a text that needs the heap and cannot have it.
    TPdfError Set(std::string_view text);

    /// Never null.
    const char* Data() const { return IsInPlace() ? m_inPlace : m_onHeap; }
    size_t Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    std::string_view View() const { return {Data(), m_length}; }
    operator std::string_view() const { return View(); }

private:
    bool IsInPlace() const { return m_length <= kInPlace; }

    uint32_t m_length = 0;
    union {
        char m_inPlace[kInPlace + 1];
        char* m_onHeap;
    };
};
