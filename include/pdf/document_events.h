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

/// Names an outline item: its position among the top-level items, then among their children, and so on.
struct IndexPathEventArgs {
    std::vector<std::int32_t> IndexPath;
};

/// The destination counts without the item, which has left its source by then.
struct IndexPathMoveEventArgs {
    std::vector<std::int32_t> Source;
    std::vector<std::int32_t> Destination;
};

struct ErrorOccurredEventArgs {
    PDF::ErrorCode ErrorCode;
};

struct StateChangeEventArgs {
    std::shared_ptr<Dictionary> UserData;  ///< What was pushed with the step; may be empty.
    bool Backward;                         ///< True for undo.
};

}  // namespace PDF
