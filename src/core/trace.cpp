/*
 * Holds one sink for the whole process in an atomic pointer, through which each traced text
 * passes; a name is formatted only while a sink is set.
 */
#include "core/trace.h"

#include "core/strings/string_buffer.h"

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
    // Loaded once, so that a sink set to null in between cannot be called.
    if (const TPdfTraceSink sink = traceSink.load(std::memory_order_relaxed))
        sink(text);
}

void PdfTraceName(const char* format, std::string_view name)
{
    if (!traceSink.load(std::memory_order_relaxed))
        return;
    CPdfAsciiStringBuffer text;
    if (Succeeded(text.AppendFormatted(format, int(name.size()), name.data())))
        PdfTrace(text.View());
}
