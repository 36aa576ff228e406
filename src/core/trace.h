#pragma once

// The engine's trace: text for whoever debugs the engine, such as the objects that CPdfObject::Dump shows. It goes
// nowhere until a sink is set, which a developer or a test does; a host's log is the environment's, not this.
// Any thread may trace; the sink is called on the tracing thread, and must be set before the threads that use it start.

#include <string_view>

using TPdfTraceSink = void (*)(std::string_view text);

/// Null stops the trace. Answers the sink that was set before.
TPdfTraceSink PdfSetTraceSink(TPdfTraceSink sink);

void PdfTrace(std::string_view text);

/// Traces `format`, whose one conversion is "%.*s", with the name, such as one that a file gives and the engine skips.
[[gnu::format(printf, 1, 0)]] void PdfTraceName(const char* format, std::string_view name);
