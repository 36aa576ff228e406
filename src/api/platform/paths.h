#pragma once

// The engine's paths are UTF-16 and the system's are bytes, as a rule UTF-8. A byte that is not part of valid UTF-8
// travels as a lone surrogate from U+DC80 to U+DCFF, so that every file name survives the way there and back.

#include "core/strings/string_buffer.h"

TPdfError PdfPathFromNative(std::string_view native, CPdfStringBuffer& path);

/// AccessDenied for a path with a zero unit in it, which would name another file.
TPdfError PdfPathToNative(std::u16string_view path, CPdfAsciiStringBuffer& native);
