#pragma once

// Which form fields a lock names: a FieldMDP reference's "TransformParams", or a signature field's "Lock", both as
// "Action" (All, Include or Exclude) and "Fields" (fully qualified names). Loaded once and then only read.

#include "core/containers/map.h"
#include "core/objects/object.h"
#include "core/strings/string_buffer.h"

class CPdfResolver;

enum class TPdfFieldLockAction : int32_t { None, All, Include, Exclude };

struct TPdfFieldLock {
    TPdfFieldLockAction action = TPdfFieldLockAction::None;
    CPdfSet<CPdfStringBuffer> names;

    /// Reads "Action" and, for Include and Exclude, "Fields". Unexpected for an action that is no name, a missing
    /// list or a name in it that is no string, whose reading goes on past it; NoMemory.
    TPdfError Load(CPdfResolver& resolver, const CPdfDictionary& dictionary);

    bool Locks(std::u16string_view name) const;

    /// The action of an "Action" name; None for another name.
    static TPdfFieldLockAction ActionNamed(std::string_view name);
};
