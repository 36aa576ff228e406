#pragma once

#include "core/environment/environment.h"

/// A new empty file for reading and writing, removed when it is closed. Unexpected without an environment.
inline TPdfError PdfOpenTempFile(const IPdfEnvironment* environment, CPdfFilePtr& result)
{
    if (!environment)
        return TPdfError::Unexpected;
    CPdfStringBuffer path;
    PDF_TRY(environment->GetTempFilePath(path));
    return environment->OpenFile(path, CPdfFile::TFlags::Temporary, result);
}
