/*
 * Keeps handlers in one least-recently-used list, and beside it a list of those used only once and
 * a set of the objects whose load was noted. Every method here takes the same mutex before it
 * touches them, so the three change together.
 */
#include "content/xobject/xobject_cache.h"

CPdfXObjectDataHandlerPtr CPdfXObjectCache::Find(CPdfObjectIdentifier id)
{
    const std::lock_guard lock(m_mutex);
    // A find counts as the second use, even when the handler itself is gone.
    m_usedOnce.Remove(id);
    const CPdfXObjectDataHandlerPtr* handler = m_handlers.Find(id);
    return handler ? *handler : nullptr;
}

void CPdfXObjectCache::MakeRoom(CPdfObjectIdentifier id, size_t size)
{
    const std::lock_guard lock(m_mutex);
    if (m_loaded.Contains(id))
        return;
    // With a budget of 6400 the share is 100: when 80 are used and 50 are wanted, the oldest goes.
    // An image above the share by itself stops at the empty list.
    while (m_usedOnce.Used() > 0 && m_usedOnce.Used() + size > Budget() / kUsedOnceDivisor) {
        m_handlers.Remove(m_usedOnce.Oldest());
        m_usedOnce.Remove(m_usedOnce.Oldest());
    }
}

TPdfError CPdfXObjectCache::NoteLoad(CPdfObjectIdentifier id, bool& isRepeated)
{
    const std::lock_guard lock(m_mutex);
    isRepeated = m_loaded.Contains(id);
    return isRepeated ? TPdfError::None : m_loaded.Insert(id);
}

TPdfError CPdfXObjectCache::Add(CPdfObjectIdentifier id, CPdfXObjectDataHandler& handler)
{
    const size_t size = handler.CachedDataLen();
    const std::lock_guard lock(m_mutex);
    if (!m_loaded.Contains(id)) {
        PDF_TRY(m_loaded.Insert(id));
        PDF_TRY(m_usedOnce.Add(id, {}, size));
    }
    return m_handlers.Add(id, PdfRetain(&handler), size);
}

void CPdfXObjectCache::Remove(CPdfObjectIdentifier id)
{
    const std::lock_guard lock(m_mutex);
    m_handlers.Remove(id);
}

void CPdfXObjectCache::Clear()
{
    const std::lock_guard lock(m_mutex);
    m_handlers.Clear();
    m_usedOnce.Clear();
    m_loaded.Clear();
}
