/*
 * Runs one blocking libcurl transfer for each call and appends the body to the caller's vector.
 * PdfHttpPost and PdfHttpGet set what is particular to them on a CTransfer, then Perform adds the
 * common limits and runs it. The static callbacks get the transfer back through their context
 * pointer. They stop it by recording an error in m_error, which Perform checks before and after
 * the run.
 */
#include "api/platform/http_client.h"

#include "core/late_library.h"
#include "core/strings/string_buffer.h"

#include <curl/curl.h>

namespace {

constexpr long kMaxRedirections = 4;
/// What the response headers may take, those of every redirection together: a server has no more to say.
constexpr size_t kMaxHeaderBytes = 4096;
// Set for the first request and for redirections alike, so a redirection cannot lead to another
// scheme such as file.
constexpr const char* kProtocols = "http,https";

struct CCurl : CPdfLateLibrary {
    CCurl() : CPdfLateLibrary("libcurl.so.4") {}

    PDF_IMPORT(curl_easy_cleanup);
    PDF_IMPORT(curl_easy_init);
    PDF_IMPORT(curl_easy_perform);
    PDF_IMPORT(curl_easy_setopt);
    PDF_IMPORT(curl_global_init);

    // Stays below the imports: members are initialised in order, and this one calls
    // curl_global_init.
    const bool isReady = IsLoaded() && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
};

constexpr auto Curl = PdfLateInstance<CCurl>;

/// One request. An option that cannot be set fails it, so that no restriction is ever silently missing.
class CTransfer {
public:
    // Without a usable library the handle is null, every Set fails, and Perform returns before it
    // would use the handle.
    CTransfer(CPdfByteVector& reply, const IPdfCancellationSignal* signal, long timeoutSeconds,
              size_t maxBytes = SIZE_MAX)
        : m_handle(Curl().isReady ? Curl().curl_easy_init() : nullptr, Curl().curl_easy_cleanup),
          m_reply(reply),
          m_signal(signal),
          m_timeoutSeconds(timeoutSeconds),
          m_maxBytes(maxBytes)
    {}

    template <typename Value>
    void Set(CURLoption option, Value value)
    {
        // The parentheses keep the macro of the same name in curl.h from expanding. The arguments
        // are variadic, so a value must have the exact type that its option expects, hence 1L and
        // curl_off_t.
        if (!m_handle || (Curl().curl_easy_setopt)(m_handle.get(), option, value) != CURLE_OK)
            m_error = TPdfError::Unexpected;
    }

    TPdfError Perform(const char* url)
    {
        Set(CURLOPT_URL, url);
        Set(CURLOPT_PROTOCOLS_STR, kProtocols);
        Set(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
        Set(CURLOPT_FOLLOWLOCATION, 1L);
        Set(CURLOPT_MAXREDIRS, kMaxRedirections);
        Set(CURLOPT_FAILONERROR, 1L);
        Set(CURLOPT_TIMEOUT, m_timeoutSeconds);
        // Timeouts must not rely on signals, which would disturb the other threads of the process.
        Set(CURLOPT_NOSIGNAL, 1L);
        Set(CURLOPT_WRITEFUNCTION, &OnData);
        Set(CURLOPT_WRITEDATA, static_cast<void*>(this));
        Set(CURLOPT_HEADERFUNCTION, &OnHeader);
        Set(CURLOPT_HEADERDATA, static_cast<void*>(this));
        // Progress is off by default, and OnProgress, which notices a cancellation, would not be
        // called.
        Set(CURLOPT_NOPROGRESS, 0L);
        Set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
        Set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
        PDF_TRY(m_error);
        const CURLcode result = Curl().curl_easy_perform(m_handle.get());
        // An error noted by a callback goes first, since libcurl reports only that a callback
        // stopped the transfer, not whether memory ran out or the caller cancelled.
        PDF_TRY(m_error);
        return result == CURLE_OK ? TPdfError::None : TPdfError::HttpRequest;
    }

private:
    // Keeps the first error and tells whether the transfer may go on.
    bool Note(TPdfError error)
    {
        m_error = Failed(m_error) ? m_error : error;
        return Succeeded(m_error);
    }

    static size_t OnData(char* data, size_t, size_t count, void* context)
    {
        auto& transfer = *static_cast<CTransfer*>(context);
        // The inner minimum keeps the subtraction from wrapping. With a limit of 1000 and 900
        // bytes in the reply, 100 more are taken and 101 end the transfer. Bytes that the reply
        // held beforehand count too.
        if (count > transfer.m_maxBytes - std::min(transfer.m_reply.Size(), transfer.m_maxBytes))
            return transfer.Note(TPdfError::HttpRequest) ? count : 0;
        return transfer.Note(transfer.m_reply.Append(AsBytes({data, count}))) ? count : 0;
    }

    static size_t OnHeader(char*, size_t, size_t count, void* context)
    {
        auto& transfer = *static_cast<CTransfer*>(context);
        // m_headerBytes never passes the limit, so this cannot wrap: after 4000 bytes, a line of
        // 96 is taken and one of 97 is not.
        if (count > kMaxHeaderBytes - transfer.m_headerBytes)
            return transfer.Note(TPdfError::HttpRequest) ? count : 0;
        transfer.m_headerBytes += count;
        return count;
    }

    static int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto& transfer = *static_cast<CTransfer*>(context);
        return transfer.Note(PdfCheckCancelled(transfer.m_signal)) ? 0 : 1;
    }

    std::unique_ptr<CURL, void (*)(CURL*)> m_handle;
    CPdfByteVector& m_reply;
    const IPdfCancellationSignal* m_signal;
    long m_timeoutSeconds;
    size_t m_maxBytes;
    size_t m_headerBytes = 0;
    TPdfError m_error = TPdfError::None;
};

}  // namespace

TPdfError PdfHttpPost(const char* url, const TPdfHttpPost& post, CPdfByteVector& reply,
                      const IPdfCancellationSignal* signal)
{
    CPdfAsciiStringBuffer contentType, accept;
    PDF_TRY(contentType.AppendFormatted("Content-Type: %s", post.contentType));
    PDF_TRY(accept.AppendFormatted("Accept: %s", post.accept));
    // The list lives on the stack and is not freed by libcurl, which keeps only the pointer; it
    // and both buffers must outlast Perform.
    curl_slist second{const_cast<char*>(accept.Data()), nullptr};
    curl_slist first{const_cast<char*>(contentType.Data()), &second};

    CTransfer transfer(reply, signal, post.timeoutSeconds);
    transfer.Set(CURLOPT_HTTPHEADER, &first);
    transfer.Set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(post.body.size()));
    // A null pointer would make libcurl ask a read callback for the body, so an empty body is sent
    // as "". The bytes are not copied and must stay valid until Perform returns.
    transfer.Set(CURLOPT_POSTFIELDS, post.body.empty() ? "" : AsText(post.body).data());
    return transfer.Perform(url);
}

TPdfError PdfHttpGet(const char* url, size_t maxBytes, CPdfByteVector& reply, const IPdfCancellationSignal* signal)
{
    constexpr long kTimeoutSeconds = 100;
    CTransfer transfer(reply, signal, kTimeoutSeconds, maxBytes);
    transfer.Set(CURLOPT_HTTPGET, 1L);
    return transfer.Perform(url);
}
