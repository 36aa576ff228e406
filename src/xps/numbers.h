#pragma once

// The three ways XPS markup writes a number, the same in every locale: a point for the decimal separator, no
// grouping, a minus sign only for values below zero once rounded, and 0 for a value that is not finite.

#include <cstdint>
#include <string>

/// At most 15 significant digits without trailing zeros; exponent form, as 1E-05, below 1E-4 and from 1E15 on.
std::string XpsGeneral(double value);

/// Exactly two decimals: 816.00.
std::string XpsFixed2(double value);

/// Exactly six decimals: 12.500000.
std::string XpsFixed6(double value);

/// "#AARRGGBB" of a 0xAARRGGBB word.
std::string XpsColor(uint32_t argb);
