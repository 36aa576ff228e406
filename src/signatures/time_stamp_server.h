#pragma once

#include "core/containers/vector.h"
#include "core/environment/cancellation.h"

/// Carries an RFC 3161 request to a timestamp authority, knowing nothing of what it says.
class CPdfTimeStampServer {
public:
    /// Appends the reply, unchecked, to `result`. HttpTimestampRequest when the authority cannot be reached, refuses
    /// or does not answer in time; Canceled.
    virtual TPdfError RequestTimeStamp(std::u16string_view uri, TPdfBytes request, CPdfByteVector& result,
                                       const IPdfCancellationSignal* signal) = 0;

protected:
    ~CPdfTimeStampServer() = default;
};
