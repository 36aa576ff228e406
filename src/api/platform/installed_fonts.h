#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

/// The URI of the installed font for a file name of CPdfEnvironment::DefaultFontPath: that file, or else the free
/// font that stands in for it. Each name is looked up once in a process.
std::optional<std::string> PdfResolveFontFile(std::string_view fileName);

/// The URI of the URW face for one of the fourteen standard font names ("Times-Roman", "Symbol" and so on), looked up
/// likewise. None for any other name, or when the URW base 35 fonts are not installed.
std::optional<std::string> PdfResolveStandardFont(std::string_view standardName);

/// The URI of the installed face of a family ("Liberation Serif") in the weight and slant asked for, or its nearest
/// face, as Fontconfig matches them. None when Fontconfig has no face of that family. Each is looked up once in a
/// process.
std::optional<std::string> PdfResolveFamily(std::string_view family, bool isBold, bool isItalic);

/// The face of a family in the weight and slant, which new text and text typed into a page take: the URW face of a
/// standard family ("Helvetica", "Times-Roman"), the Liberation face of a generic one ("serif") or of a name whose
/// metrics it has ("Arial"), else the face of that very family that Fontconfig has. None when none is installed.
std::optional<std::string> PdfResolveFace(std::string_view family, int32_t weight, bool isItalic);

/// The East Asian face, Noto Sans CJK where it is installed, else what Fontconfig has for Japanese.
std::optional<std::string> PdfResolveEastAsianFace(bool isBold);

/// The URI of an installed face that has the character, of an outline format that can be embedded: of those in the
/// weight and slant asked for, else of all, the first by family and file. None when no face has it. Each character
/// is looked up once in a process.
std::optional<std::string> PdfResolveFaceForCharacter(char32_t codePoint, bool isBold, bool isItalic);

/// The URI of each installed face by its PostScript name, as Fontconfig lists them; of faces with one name, the last
/// listed. Empty when Fontconfig cannot start.
std::map<std::string, std::string> PdfListFacesByPostscriptName();
