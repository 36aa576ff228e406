#pragma once

#include "core/error.h"

#include <span>
#include <string_view>

/// Which names stand for characters. The ZapfDingbats glyphs are named "a1" to "a191", and other fonts use such names
/// for glyphs of their own.
enum class TPdfGlyphList { Adobe, AdobeAndDingbats };

/// The text of a name in the list; empty for any other name. These read a variant such as "one.oldstyle" as the name
/// before its first full stop.
std::u16string_view PdfGlyphNameToUnicode(std::string_view name, TPdfGlyphList list);

/// How many units of a "uni" name an encoding makes room for.
inline constexpr size_t kPdfMaxUniNameUnits = 10;

/// Reads a name made of "uni" and groups of four hexadecimal digits, none of them a surrogate. InvalidArgument for
/// any other name and for one that does not fit; NotImplemented when there is no room at all.
TPdfError PdfUniNameToUnicode(std::string_view name, std::span<char16_t> units, size_t& count);
