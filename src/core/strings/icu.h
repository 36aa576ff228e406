#pragma once

// ICU's common library, which only text extraction, bidirectional text, case folding, word bounds, code pages and
// passwords use: it is loaded when one of them first runs, so that drawing a page never loads it.

#include "core/late_library.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ushape.h>
#include <unicode/usprep.h>
#include <unicode/uvernum.h>

#include <memory>

/// The functions of ICU that the library calls, under their own names. Any thread may use it. Before the first call
/// an operation asks `IsLoaded`: without ICU it fails, or folds only ASCII letters and reads all text left to right.
struct CPdfIcu : CPdfLateLibrary {
    CPdfIcu() : CPdfLateLibrary("libicuuc.so." U_ICU_VERSION_SHORT) {}

    PDF_IMPORT(u_charDirection);
    PDF_IMPORT(u_charType);
    PDF_IMPORT(u_getIntPropertyValue);
    PDF_IMPORT(u_shapeArabic);
    PDF_IMPORT(u_toupper);
    PDF_IMPORT(ubidi_close);
    PDF_IMPORT(ubidi_countRuns);
    PDF_IMPORT(ubidi_getBaseDirection);
    PDF_IMPORT(ubidi_getLogicalRun);
    PDF_IMPORT(ubidi_getVisualRun);
    PDF_IMPORT(ubidi_openSized);
    PDF_IMPORT(ubidi_setLine);
    PDF_IMPORT(ubidi_setPara);
    PDF_IMPORT(ucnv_close);
    PDF_IMPORT(UCNV_FROM_U_CALLBACK_STOP);
    PDF_IMPORT(ucnv_fromUChars);
    PDF_IMPORT(ucnv_open);
    PDF_IMPORT(ucnv_setFromUCallBack);
    PDF_IMPORT(usprep_close);
    PDF_IMPORT(usprep_openByType);
    PDF_IMPORT(usprep_prepare);
};

inline constexpr auto PdfIcu = PdfLateInstance<CPdfIcu>;

struct TPdfBidiCloser {
    void operator()(UBiDi* bidi) const { PdfIcu().ubidi_close(bidi); }
};

/// Owns a bidirectional analysis of ICU.
using TPdfBidiPtr = std::unique_ptr<UBiDi, TPdfBidiCloser>;
