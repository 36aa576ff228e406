/*
 * Posts a time-stamp request over HTTP and hands back the reply, turning a general HTTP failure
 * into a time-stamp error whose note names the server and the time limit.
 */
#include "api/platform/timestamp_server_impl.h"

#include "api/platform/http_client.h"
#include "core/failure_note.h"
#include "core/strings/text.h"

namespace {

/// Signing waits for the authority, and the user with it.
constexpr long kTimeoutSeconds = 30;

}  // namespace

CPdfTimestampServerImpl& CPdfTimestampServerImpl::Instance()
{
    // Threads that race to the first call still get one instance, since C++ initialises a local
    // static once.
    static CPdfTimestampServerImpl instance;
    return instance;
}

TPdfError CPdfTimestampServerImpl::RequestTimeStamp(std::u16string_view uri, TPdfBytes request, CPdfByteVector& result,
                                                    const IPdfCancellationSignal* signal)
{
    CPdfAsciiStringBuffer url;
    PDF_TRY(ConvertToUTF8(uri, url));
    const TPdfError error = PdfHttpPost(
        url.Data(), {"application/timestamp-query", "application/timestamp-reply", request, kTimeoutSeconds}, result,
        signal);
    // Success and every other error go back unchanged; the note is written for HttpRequest alone.
    if (error != TPdfError::HttpRequest)
        return error;
    CPdfAsciiStringBuffer reason;
    PDF_TRY(reason.AppendFormatted("the time-stamp server %s cannot be reached, refused, or did not answer within %ld "
                                   "seconds",
                                   url.Data(), kTimeoutSeconds));
    return PdfNoteFailure(TPdfError::HttpTimestampRequest, reason.View());
}
