#include "content/xobject/xobject_cache.h"

CPdfXObjectDataHandlerPtr CPdfXObjectCache::Find(CPdfObjectIdentifier id)
{
    const std::lock_guard lock(m_mutex);
    const CPdfXObjectDataHandlerPtr* handler = m_handlers.Find(id);
    return handler ? *handler : nullptr;
}

TPdfError CPdfXObjectCache::Add(CPdfObjectIdentifier id, CPdfXObjectDataHandler& handler)
{
    const size_t size = handler.CachedDataLen();
    const std::lock_guard lock(m_mutex);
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
}
