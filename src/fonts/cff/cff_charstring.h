#pragma once

// Type 2 charstrings, rewritten so that a subset needs none of the font's subroutines.

#include "fonts/cff/cff_reader.h"

/// The subroutines that a charstring may call: the font's global ones, and the local ones of its Private DICT.
struct TCffSubroutines {
    const CCffIndex* global = nullptr;
    const CCffIndex* local = nullptr;  ///< Null when its Private DICT has none.
};

/// Appends to `output` a charstring that draws as `charstring` does and calls no subroutine: each call is replaced by
/// the bytes of the subroutine, without its return. False, with `output` as it was, for a call of a subroutine that
/// does not exist or whose number comes from arithmetic, for calls nested deeper than readers allow, and for bytes
/// that make no charstring. `composesAccent` tells whether it ends as the old seac did, by the standard codes of an
/// accent and its base letter, which only a font that names its glyphs can look up.
bool PdfInlineSubroutines(TPdfBytes charstring, const TCffSubroutines& subroutines, CPdfByteVector& output,
                          bool& composesAccent);
