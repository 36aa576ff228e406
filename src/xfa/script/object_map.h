#pragma once

// The identifiers under which XFA objects cross into the JavaScript engine. Scripts hold numbers, never objects: each
// object handed to a script gets one identifier, 1, 2, 3... in the order of first crossing, and keeps it, and the map
// keeps the object alive until the map goes. Identifiers are never reused, and 0 is never given: scripts use it for
// the root. It takes no lock; it belongs to the thread that runs the form's scripts.

#include "core/containers/map.h"
#include "xfa/script/object.h"

namespace xfa {

class ObjectMap {
public:
    /// The object's identifier, given anew at its first registration. NoMemory uses the identifier up.
    TPdfError Add(Object& object, int32_t& id);

    /// NotFound, with -1 in `id`, for an object never registered.
    TPdfError FindId(const Object& object, int32_t& id) const;

    /// NotFound for an identifier never given; `object` is then left as it was.
    TPdfError FindObject(int32_t id, CPdfAutoReleasePtr<Object>& object) const;

private:
    CPdfMap<int32_t, CPdfAutoReleasePtr<Object>> m_objects;
    CPdfMap<const Object*, int32_t> m_ids;
    int32_t m_lastId = 0;
};

}  // namespace xfa
