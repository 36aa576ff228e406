/*
 * Names the rights on a document as single bits of a 64-bit set, the type that
 * StandardSecurityHandler and Signature answer. The positions are not those of P in ISO 32000,
 * whose print bit, 4, would read here as AnnotationsDelete, so a P value can't be cast to this
 * type.
 */
#pragma once

#include "pdf/base.h"

namespace PDF {

/// What a document allows its user. The library reports these rights; enforcing them is the application's part.
enum class Permissions : std::int64_t {
    None = 0,
    DocumentFullSave = 1 << 0,
    AnnotationsCreate = 1 << 1,
    AnnotationsDelete = 1 << 2,
    AnnotationsModify = 1 << 3,
    AnnotationsCopy = 1 << 4,
    AnnotationsImport = 1 << 5,
    AnnotationsExport = 1 << 6,
    AnnotationsOnline = 1 << 7,
    AnnotationsSummaryView = 1 << 8,
    FormAdd = 1 << 9,
    FormDelete = 1 << 10,
    FormFillIn = 1 << 11,
    FormImport = 1 << 12,
    FormExport = 1 << 13,
    SubmitStandalone = 1 << 14,
    SpawnTemplate = 1 << 15,
    BarkodePlaintext = 1 << 16,
    FormOnline = 1 << 17,
    SignatureClear = 1 << 18,
    EFCreate = 1 << 19,
    EFDelete = 1 << 20,
    EFModify = 1 << 21,
    EFImport = 1 << 22,
    PrintLowQuality = 1 << 23,
    PrintHighQuality = 1 << 24,
    Extract = 1 << 25,
    ExtractForDisability = 1 << 26,
    Assemble = 1 << 27,
    SignatureSign = 1 << 28,
    GeneralModify = 1 << 29,
    FormModify = 1 << 30,
    // From here on the 1 must be widened before the shift: as a 32-bit int, 1 << 31 is negative
    // and would sign-extend over all higher bits.
    SecurityChange = std::int64_t(1) << 31,
    ExtractPages = std::int64_t(1) << 32,
    // Sets all 64 bits, also those without a name, so it differs from the named rights combined.
    All = -1,
    ReadOnly = AnnotationsExport | AnnotationsSummaryView | FormExport | PrintLowQuality | PrintHighQuality | Extract |
               ExtractForDisability | ExtractPages,
};

template <>
inline constexpr bool kIsFlags<Permissions> = true;

}  // namespace PDF
