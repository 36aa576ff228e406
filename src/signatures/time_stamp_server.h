#pragma once

#include "core/containers/vector.h"
#include "core/environment/cancellation.h"

/// Carries an RFC 3161 request to a timestamp authority, knowing nothing of what it says.
class CPdfTimeStampServer {
public:
    /// Appends the reply, unchecked, to `result`. HttpRequest when the authority cannot be reached or refuses.
    virtual TPdfError RequestTimeStamp(std::u16string_view uri, TPdfBytes request, CPdfByteVector& result,
                                       const IPdfCancellationSignal* signal) = 0;

protected:
    ~CPdfTimeStampServer() = default;
};
