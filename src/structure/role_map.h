#pragma once

// Role maps: the structure types of a producer's own, mapped step by step to the standard types they stand for.

#include "core/error.h"

#include <string_view>

/// Whether the type is one of the standard structure types, which a role map does not map further.
bool PdfIsStandardStructureType(std::string_view type);

/// The most steps a chain of roles may take.
inline constexpr int kPdfMaxRoleSteps = 32;

/// Follows the role map from `type` until a standard type, or a type that the map does not hold. `lookUp(name,
/// mapped)` answers the map's value for a name, NotFound when it holds none; the views it gives must outlive the
/// answer. NotFound when the map does not hold `type`; a chain that comes back on itself, or takes more than
/// kPdfMaxRoleSteps steps, maps `type` to itself.
template <typename TLookUp>
TPdfError PdfFollowRoleMap(std::string_view type, TLookUp&& lookUp, std::string_view& mapped)
{
    PDF_TRY(lookUp(type, mapped));
    for (int step = 1; !PdfIsStandardStructureType(mapped); ++step) {
        std::string_view next;
        if (const TPdfError error = lookUp(mapped, next); Failed(error))
            return IsFatal(error) ? error : TPdfError::None;  // The chain ends at the last name it found.
        if (next == mapped || next == type || step == kPdfMaxRoleSteps) {
            mapped = type;
            return TPdfError::None;
        }
        mapped = next;
    }
    return TPdfError::None;
}
