/*
 * Keeps two maps in step, identifier to object and object to identifier, so that an object added
 * twice gets its first number back and either can be looked up.
 */
#include "xfa/script/object_map.h"

namespace xfa {

TPdfError ObjectMap::Add(Object& object, int32_t& id)
{
    id = -1;
    if (const int32_t* known = m_ids.Find(&object)) {
        id = *known;
        return TPdfError::None;
    }
    const int32_t next = ++m_lastId;
    PDF_TRY(m_objects.SetEx(next, PdfRetain(&object)));
    if (Failed(m_ids.SetEx(&object, next))) {
        // Both maps hold the pair or neither does; otherwise FindObject would answer for an
        // identifier that Add never returned.
        m_objects.Remove(next);
        return TPdfError::NoMemory;
    }
    id = next;
    return TPdfError::None;
}

TPdfError ObjectMap::FindId(const Object& object, int32_t& id) const
{
    const int32_t* known = m_ids.Find(&object);
    id = known ? *known : -1;
    return known ? TPdfError::None : TPdfError::NotFound;
}

TPdfError ObjectMap::FindObject(int32_t id, CPdfAutoReleasePtr<Object>& object) const
{
    const CPdfAutoReleasePtr<Object>* known = m_objects.Find(id);
    if (!known)
        return TPdfError::NotFound;
    object = *known;
    return TPdfError::None;
}

}  // namespace xfa
