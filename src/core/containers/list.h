/*
 * Wraps std::list so that insertions report a failed allocation as an error, while access and
 * removal at the ends go straight to the list.
 */
#pragma once

#include "core/containers/node_container.h"

#include <list>
#include <utility>

/// A doubly linked list, for queues and for caches that keep their order of use.
template <typename T>
class CPdfList : public CPdfNodeContainer<std::list<T>> {
public:
    using TPosition = typename std::list<T>::const_iterator;

    TPdfError Insert(TPosition before, T value)
    {
        return this->Allocating([&] { this->m_nodes.insert(before, std::move(value)); });
    }

    TPdfError AddFirst(T value) { return Insert(this->begin(), std::move(value)); }
    TPdfError AddLast(T value) { return Insert(this->end(), std::move(value)); }

    // This and the three below need a list that is not empty.
    T& First() { return this->m_nodes.front(); }
    T& Last() { return this->m_nodes.back(); }
    void RemoveFirst() { this->m_nodes.pop_front(); }
    void RemoveLast() { this->m_nodes.pop_back(); }

    // Relinks the node without allocating, so it cannot fail and positions stay valid.
    void MoveToFront(TPosition position) { this->m_nodes.splice(this->begin(), this->m_nodes, position); }
};
