#pragma once

#include <optional>
#include <string>

/// The URI of the installed font for a file name of CPdfEnvironment::DefaultFontPath: that file, or else the free
/// font that stands in for it. Each name is looked up once in a process.
std::optional<std::string> PdfResolveFontFile(std::string_view fileName);
