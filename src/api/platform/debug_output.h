#pragma once

#include <cstdio>

/// A line on standard error in debug builds, and nothing otherwise.
inline void PdfDebugOutput([[maybe_unused]] const char* text)
{
#ifndef NDEBUG
    std::fprintf(stderr, "ovpdf: %s\n", text);
#endif
}
