#pragma once

#include <utility>

/// Runs a function when the scope ends, unless dismissed.
template <typename Function>
class [[nodiscard]] CPdfScopeExit {
public:
    explicit CPdfScopeExit(Function function) : m_function(std::move(function)) {}

    CPdfScopeExit(const CPdfScopeExit&) = delete;
    CPdfScopeExit& operator=(const CPdfScopeExit&) = delete;

    ~CPdfScopeExit()
    {
        if (m_armed)
            m_function();
    }

    void Dismiss() { m_armed = false; }

private:
    Function m_function;
    bool m_armed = true;
};

/// Counts one level of a recursion that a file controls, to the end of the scope.
class [[nodiscard]] CPdfNestingGuard {
public:
    CPdfNestingGuard(int& depth, int limit) : m_depth(depth), m_tooDeep(++depth > limit) {}

    CPdfNestingGuard(const CPdfNestingGuard&) = delete;
    CPdfNestingGuard& operator=(const CPdfNestingGuard&) = delete;

    ~CPdfNestingGuard() { --m_depth; }

    bool IsTooDeep() const { return m_tooDeep; }

private:
    int& m_depth;
    bool m_tooDeep;
};
