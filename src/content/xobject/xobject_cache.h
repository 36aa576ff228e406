#pragma once

#include "content/lru_cache.h"
#include "content/xobject/data_handler.h"
#include "core/objects/object_identifier.h"

#include <mutex>
#include <variant>

/// The decoded images and forms of one document, within a byte budget; those used longest ago go first.
/// Most large images are drawn only once, as when a scanned book is read through, so what has not yet been wanted a
/// second time gives way to new images long before the budget is spent.
/// Safe to use from several threads. A handler that is being painted outlives its eviction.
class CPdfXObjectCache final : public CPdfRefObjectBase {
public:
    /// A budget of 0 keeps nothing.
    explicit CPdfXObjectCache(size_t budget) : m_handlers(budget) {}

    size_t Budget() const { return m_handlers.Budget(); }

    /// Null when the object is not cached.
    CPdfXObjectDataHandlerPtr Find(CPdfObjectIdentifier id);

    /// Before an image of about `size` bytes is decoded, so that it can have the memory of what is dropped.
    void MakeRoom(CPdfObjectIdentifier id, size_t size);

    /// Notes that a form, or an image that is not kept, is read from the file, and whether it was read before. Most
    /// forms are drawn once, as when each page is one form, so that a form is worth keeping only from its second use.
    TPdfError NoteLoad(CPdfObjectIdentifier id, bool& isRepeated);

    /// Replaces what was kept for the object. A handler above the budget is not kept.
    TPdfError Add(CPdfObjectIdentifier id, CPdfXObjectDataHandler& handler);
    void Remove(CPdfObjectIdentifier id);
    void Clear();

private:
    /// The objects that were used once get one part in so many of the budget: held for a second use that may never
    /// come, they would add to the peak of every page that has many images.
    static constexpr size_t kUsedOnceDivisor = 64;

    std::mutex m_mutex;
    CPdfLruCache<CPdfObjectIdentifier, CPdfXObjectDataHandlerPtr> m_handlers;
    CPdfLruCache<CPdfObjectIdentifier, std::monostate> m_usedOnce{SIZE_MAX};
    CPdfSet<CPdfObjectIdentifier> m_loaded;  ///< Kept or not: to load one of these is to use it again.
};
