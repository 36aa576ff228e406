#pragma once

#include "core/error.h"

#include <cstddef>
#include <new>

/// What CPdfMap, CPdfSet and CPdfList share: a standard container whose failed allocations become NoMemory.
/// Elements stay where they are until they are removed. It moves but does not copy: use CopyFrom.
template <typename Container>
class CPdfNodeContainer {
public:
    using Iterator = typename Container::iterator;
    using ConstIterator = typename Container::const_iterator;

    CPdfNodeContainer() = default;
    CPdfNodeContainer(CPdfNodeContainer&&) noexcept = default;
    CPdfNodeContainer& operator=(CPdfNodeContainer&&) noexcept = default;

    size_t Size() const { return m_nodes.size(); }
    bool IsEmpty() const { return m_nodes.empty(); }
    void Clear() { m_nodes.clear(); }

    Iterator begin() { return m_nodes.begin(); }
    Iterator end() { return m_nodes.end(); }
    ConstIterator begin() const { return m_nodes.begin(); }
    ConstIterator end() const { return m_nodes.end(); }

    /// Removes one element and answers the position after it.
    Iterator Erase(ConstIterator position) { return m_nodes.erase(position); }

    TPdfError CopyFrom(const CPdfNodeContainer& other)
    {
        return Allocating([&] { m_nodes = Container(other.m_nodes); });
    }

protected:
    template <typename Operation>
    static TPdfError Allocating(Operation operation)
    {
        try {
            operation();
            return TPdfError::None;
        } catch (const std::bad_alloc&) {
            return TPdfError::NoMemory;
        }
    }

    Container m_nodes;
};
