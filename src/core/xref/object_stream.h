#pragma once

#include "core/containers/list.h"
#include "core/containers/map.h"
#include "core/environment/cancellation.h"

#include <mutex>

class CPdfDocumentBase;
class CPdfIndirectObject;
class CPdfObjectStream;

/// Loads the members of a document's object streams, and keeps the streams that were used last in decoded form, so
/// that each is decoded once and not once for each member. Safe to use from several threads.
class CPdfObjectStreamCache {
public:
    static constexpr size_t kDefaultByteBudget = 32 << 20;

    /// The stream that was used last is kept even when it is above the budget.
    explicit CPdfObjectStreamCache(size_t byteBudget = kDefaultByteBudget);
    ~CPdfObjectStreamCache();

    /// Reads the member with that index into a reader that has been reset, as an object of generation 0, and marks the
    /// reader as being in an object stream. The stream itself comes from the document's LoadObject; hold no lock.
    /// Unexpected for an index or an offset table that is wrong; the members before any damage still load.
    TPdfError LoadObject(CPdfDocumentBase& document, uint32_t streamNumber, uint64_t index, CPdfIndirectObject& reader,
                         const IPdfCancellationSignal* signal);

    /// For whenever a number may come to mean other bytes: a repair, another file, a password.
    void Clear();

private:
    struct TSlot {
        uint32_t number;
        CPdfAutoReleasePtr<const CPdfObjectStream> stream;
    };

    CPdfAutoReleasePtr<const CPdfObjectStream> Find(uint32_t number, uint64_t& epoch);
    TPdfError Insert(TSlot slot, uint64_t epoch);

    const size_t m_byteBudget;
    std::mutex m_mutex;
    CPdfList<TSlot> m_slots;  ///< Most recently used first.
    CPdfMap<uint32_t, CPdfList<TSlot>::TPosition> m_positions;
    size_t m_byteCount = 0;
    uint64_t m_epoch = 0;  ///< Counts the calls of Clear, so that a load that began before one leaves nothing behind.
};
