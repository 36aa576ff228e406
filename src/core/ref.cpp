/*
 * Adds references only while some remain, and deletes the object.
 */
#include "core/ref.h"

bool CPdfRefObjectBase::TryAddRef() const
{
    int64_t count = m_count.load(std::memory_order_relaxed);
    // A count of 0 must stay 0, because deletion has begun.
    while (count != 0 && !m_count.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {
    }
    return count != 0;
}

void CPdfRefObjectBase::Destroy() const
{
    delete this;
}
