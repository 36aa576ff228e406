#pragma once

#include "signatures/time_stamp_server.h"

/// The timestamp transport over HTTP. An authority that cannot be reached, refuses, or does not answer within 30
/// seconds gives HttpTimestampRequest. It has no state, so any number of threads may use the one instance.
class CPdfTimestampServerImpl final : public CPdfTimeStampServer {
public:
    static CPdfTimestampServerImpl& Instance();

    TPdfError RequestTimeStamp(std::u16string_view uri, TPdfBytes request, CPdfByteVector& result,
                               const IPdfCancellationSignal* signal) override;
};
