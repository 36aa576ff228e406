#pragma once

#include "core/geometry.h"

#include <string>

/// A page 400 points high and `width` wide that draws `content` in one text object. /F1 is Helvetica that reads "a"
/// to "e" as shin, lamed, vav, final mem and ayin, /F2 Helvetica as it stands.
std::string HebrewTextPage(const std::string& content, const std::string& width = "500");

/// The middle of a glyph's box, where a click on the glyph lands.
CPdfPoint Centre(const CPdfQuadrilateral& box);
