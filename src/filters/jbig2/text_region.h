#pragma once

// The text region decoding procedure of T.88 6.4.

#include "filters/jbig2/symbol_coder.h"

namespace jbig2 {

/// The defaults are those of a dictionary's symbol that is made of several others.
struct TTextRegion {
    enum class TCorner { BottomLeft, TopLeft, BottomRight, TopRight };

    uint32_t instanceCount = 0;
    bool mayRefine = true;
    int logStripSize = 0;
    TCorner corner = TCorner::TopLeft;  ///< The one of each symbol whose place is coded.
    bool isTransposed = false;          ///< Strips run downwards: S is the vertical axis and T the horizontal one.
    TOperator combination = TOperator::Or;
    bool isBlack = false;
    int32_t spacing = 0;  ///< Added to every gap between the symbols of a strip.
};

/// Fills the bitmap and draws the symbol instances on it. Ends at the first that cannot be decoded.
TStatus DecodeTextRegion(CBitmap& bitmap, const TTextRegion& region, TSymbols symbols, CSymbolCoder& coder);

}  // namespace jbig2
