#pragma once

// A blocking client for http and https only, because addresses come from documents. It follows at most 4 redirections,
// takes at most 4 KB of response headers in all, verifies the peer, gives up after 100 seconds unless the caller says
// otherwise, and at once when the signal is cancelled. The body is appended to `reply`. Every failure of the transfer,
// a status of 400 or above, a timeout and headers beyond the limit included, is HttpRequest. Any number of threads
// may call it.

#include "core/containers/vector.h"
#include "core/environment/cancellation.h"

/// What a POST sends: the body and the media types of it and of the reply; and how long the whole may take.
struct TPdfHttpPost {
    const char* contentType;
    const char* accept;
    TPdfBytes body;
    long timeoutSeconds = 100;
};

TPdfError PdfHttpPost(const char* url, const TPdfHttpPost& post, CPdfByteVector& reply,
                      const IPdfCancellationSignal* signal);

/// Fetches a revocation list or the like. Nothing is reserved from the length that the server states; a body beyond
/// `maxBytes` ends the transfer with HttpRequest, and one that cannot be kept with NoMemory.
TPdfError PdfHttpGet(const char* url, size_t maxBytes, CPdfByteVector& reply, const IPdfCancellationSignal* signal);
