#include "core/trace.h"

#include <atomic>

namespace {

std::atomic<TPdfTraceSink> traceSink = nullptr;

}  // namespace

TPdfTraceSink PdfSetTraceSink(TPdfTraceSink sink)
{
    return traceSink.exchange(sink);
}

void PdfTrace(std::string_view text)
{
    if (const TPdfTraceSink sink = traceSink.load(std::memory_order_relaxed))
        sink(text);
}
