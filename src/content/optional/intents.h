#pragma once

#include "core/containers/map.h"
#include "core/objects/object.h"

/// The uses, such as viewing or designing, that an optional-content group is meant for or a configuration serves.
class CPdfOptionalContentIntents {
public:
    /// Reads the Intent entry, which is "View" unless it is a name or an array. Answers only fatal errors.
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver);

    /// Whether a configuration with these intents takes a group with those into account.
    bool Cover(const CPdfOptionalContentIntents& ofGroup) const;

private:
    TPdfError AddIntent(std::string_view name);

    CPdfSet<CPdfAsciiStringBuffer> m_names;
};
