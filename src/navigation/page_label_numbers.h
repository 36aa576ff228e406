#pragma once

// The numbers in page labels, written and read in each style.

#include "core/strings/string_buffer.h"

#include <optional>

/// The first character of a range's S entry. Any other character is written as decimal, and cannot be read.
enum class TPdfPageLabelStyle : int32_t {
    Undefined = 0,  ///< No number: the label is the prefix alone.
    Decimal = 'D',
    UppercaseRoman = 'R',
    LowercaseRoman = 'r',
    UppercaseLetter = 'A',
    LowercaseLetter = 'a',
};

/// Unexpected for a roman numeral or letters below 1. NotImplemented for a roman numeral from 4000 on, and for more
/// than 1000 letters.
TPdfError PdfAppendLabelNumber(int32_t number, TPdfPageLabelStyle style, CPdfStringBuffer& label);

/// Nothing when the text is not wholly a number of that style that fits 32 bits.
std::optional<uint32_t> PdfParseLabelNumber(std::u16string_view text, TPdfPageLabelStyle style);
