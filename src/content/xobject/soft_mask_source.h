#pragma once

class CPdfArray;
class CPdfFunction;

enum class TPdfSoftMaskType { Luminosity, Alpha };

/// What a soft-mask dictionary says about turning its group into a mask. It borrows what it points to.
struct TPdfSoftMaskSource {
    TPdfSoftMaskType type = TPdfSoftMaskType::Luminosity;
    const CPdfArray* backdrop = nullptr;  ///< Components in the group's colour space; null for black.
    const CPdfFunction* transfer = nullptr;
};
