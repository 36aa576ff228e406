/*
 * Owns an lcms2 transform from 8-bit CMYK, as the environment's system profile defines it, to
 * 8-bit sRGB.
 */
#include "document/cmyk_transform.h"

#include "core/environment.h"

#include <lcms2.h>

CPdfCMYKTransform::CPdfCMYKTransform(IPdfEnvironment& environment)
{
    cmsHPROFILE cmyk = nullptr;
    if (Failed(environment.LoadSystemCMYKProfile(cmyk)) || !cmyk)
        return;
    if (const cmsHPROFILE rgb = cmsCreate_sRGBProfile()) {
        m_handle = cmsCreateTransform(cmyk, TYPE_CMYK_8, rgb, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        cmsCloseProfile(rgb);
    }
    // A finished lcms2 transform no longer needs its profiles.
    cmsCloseProfile(cmyk);
}

CPdfCMYKTransform::~CPdfCMYKTransform()
{
    if (m_handle)
        cmsDeleteTransform(m_handle);
}
