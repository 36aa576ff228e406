#pragma once

#include "core/error.h"

namespace jbig2 {

/// How a segment or a decoding procedure ended. None of these leaves the filter.
enum class [[nodiscard]] TStatus{
    Ok = 0,
    UnknownSegment = 1,
    Unsupported = 2,  ///< Profiles and user-supplied Huffman tables.
    InvalidReferredCount = 3,
    BitmapFailed = 4,
    HalftoneFailed = 5,
    OutOfRange = 6,
    Missing = 8,  ///< A referred-to segment, an intermediate region or the page.
    EmptyBitmap = 9,
    EndOfData = -10,
    InvalidCode = -30,
    MissingEndOfBlock = -31,
    InvalidSymbol = -32,
    NoMemory = -1000,  ///< Also a size above the decoder's limits, and an exhausted budget.
};

constexpr TStatus ToStatus(TStatus status)
{
    return status;
}

/// For the containers, which fail only for want of memory.
constexpr TStatus ToStatus(TPdfError error)
{
    return Succeeded(error) ? TStatus::Ok : TStatus::NoMemory;
}

/// Any failure as `failure`.
constexpr TStatus FailAs(TStatus failure, TStatus status)
{
    return status == TStatus::Ok ? status : failure;
}

/// For a step whose result is used even when its data is damaged.
constexpr TStatus OnlyNoMemory(TStatus status)
{
    return status == TStatus::NoMemory ? status : TStatus::Ok;
}

}  // namespace jbig2

/// Returns a failed status, or a container's failure as NoMemory, to the caller.
#define JBIG2_TRY(...)                                                                                                 \
    do {                                                                                                               \
        if (const jbig2::TStatus tried = jbig2::ToStatus(__VA_ARGS__); tried != jbig2::TStatus::Ok) [[unlikely]]       \
            return tried;                                                                                              \
    } while (false)
