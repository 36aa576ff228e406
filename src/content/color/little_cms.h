#pragma once

// Little CMS, which only ICC profiles use, and the profile that stands for DeviceCMYK: it is loaded when the first one
// opens, so that drawing a page of grey and RGB colours never loads it.

#include "core/late_library.h"

#include <lcms2.h>

/// The functions of Little CMS that the library calls, under their own names. Any thread may use it. A profile opens
/// only when `IsLoaded`.
struct CPdfLittleCms : CPdfLateLibrary {
    CPdfLittleCms() : CPdfLateLibrary("liblcms2.so.2") {}

    PDF_IMPORT(cmsCloseProfile);
    PDF_IMPORT(cmsCreateTransform);
    PDF_IMPORT(cmsCreate_sRGBProfile);
    PDF_IMPORT(cmsDeleteTransform);
    PDF_IMPORT(cmsDoTransform);
    PDF_IMPORT(cmsEvalToneCurveFloat);
    PDF_IMPORT(cmsGetPCS);
    PDF_IMPORT(cmsIsCLUT);
    PDF_IMPORT(cmsIsMatrixShaper);
    PDF_IMPORT(cmsOpenProfileFromFile);
    PDF_IMPORT(cmsOpenProfileFromMem);
    PDF_IMPORT(cmsReadTag);
};

constexpr auto PdfLittleCms = PdfLateInstance<CPdfLittleCms>;
