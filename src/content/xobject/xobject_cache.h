#pragma once

#include "content/lru_cache.h"
#include "content/xobject/data_handler.h"
#include "core/object_identifier.h"

#include <mutex>

/// The decoded images and forms of one document, within a byte budget; those used longest ago go first.
/// Safe to use from several threads. A handler that is being painted outlives its eviction.
class CPdfXObjectCache final : public CPdfRefObjectBase {
public:
    /// A budget of 0 keeps nothing.
    explicit CPdfXObjectCache(size_t budget) : m_handlers(budget) {}

    size_t Budget() const { return m_handlers.Budget(); }

    /// Null when the object is not cached.
    CPdfXObjectDataHandlerPtr Find(CPdfObjectIdentifier id);

    /// Replaces what was kept for the object. A handler above the budget is not kept.
    TPdfError Add(CPdfObjectIdentifier id, CPdfXObjectDataHandler& handler);
    void Remove(CPdfObjectIdentifier id);
    void Clear();

private:
    std::mutex m_mutex;
    CPdfLruCache<CPdfObjectIdentifier, CPdfXObjectDataHandlerPtr> m_handlers;
};
