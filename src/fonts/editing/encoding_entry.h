#pragma once

#include "core/objects/object.h"

#include <optional>

/// What the Encoding of a simple font says, leaving out whatever is unreadable or of the wrong kind.
/// The name and the array are lent by the font dictionary or the resolver.
struct TPdfEncodingEntry {
    std::optional<std::string_view> baseEncoding;
    const CPdfArray* differences = nullptr;

    TPdfError Load(const CPdfDictionary& font, CPdfResolver& resolver);
};
