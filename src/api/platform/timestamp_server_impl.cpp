#include "api/platform/timestamp_server_impl.h"

#include "api/platform/http_client.h"
#include "core/strings/text.h"

CPdfTimestampServerImpl& CPdfTimestampServerImpl::Instance()
{
    static CPdfTimestampServerImpl instance;
    return instance;
}

TPdfError CPdfTimestampServerImpl::RequestTimeStamp(std::u16string_view uri, TPdfBytes request, CPdfByteVector& result,
                                                    const IPdfCancellationSignal* signal)
{
    CPdfAsciiStringBuffer url;
    PDF_TRY(ConvertToUTF8(uri, url));
    return PdfHttpPost(url.Data(), {"application/timestamp-query", "application/timestamp-reply", request}, result,
                       signal);
}
