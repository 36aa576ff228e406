/*
 * Builds the shared ICU table on the first call and answers it.
 */
#include "core/strings/icu.h"

const CPdfIcu& PdfIcu()
{
    static const CPdfIcu library;
    return library;
}
