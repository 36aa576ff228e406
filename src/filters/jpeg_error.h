#pragma once

// libjpeg reports a fatal error through a function that must not return. Ours jumps back to the last setjmp on the
// error manager, so no object with a destructor may be made between that setjmp and the library call.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct TPdfJpegErrorManager {
    jpeg_error_mgr library;
    std::jmp_buf jump;
};

[[noreturn]] void PdfJpegErrorExit(j_common_ptr codec);

/// Answers the value for a codec's `err`. The library's messages are dropped.
jpeg_error_mgr* PdfJpegInitErrorManager(TPdfJpegErrorManager& manager);
