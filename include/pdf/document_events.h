#pragma once

// The arguments of a document's events.

#include "pdf/error.h"
#include "pdf/values.h"

#include <vector>

namespace PDF {

class Dictionary;

/// Both pages belong to the range.
struct PageRangeEventArgs {
    std::int32_t FromPage;
    std::int32_t ToPage;
};

/// With the changed areas of the first and the last page, when they are known.
struct PagesRestoredEventArgs : PageRangeEventArgs {
    std::optional<Rect> StartPageRect;
    std::optional<Rect> EndPageRect;
};

struct PageRangeIdsEventArgs {
    std::int32_t FromPage;
    std::vector<ObjectId> Ids;
};

struct ObjectIdEventArgs {
    ObjectId Id;
};

struct ErrorOccurredEventArgs {
    PDF::ErrorCode ErrorCode;
};

struct StateChangeEventArgs {
    std::shared_ptr<Dictionary> UserData;  ///< What was pushed with the step; may be empty.
    bool Backward;                         ///< True for undo.
};

}  // namespace PDF
