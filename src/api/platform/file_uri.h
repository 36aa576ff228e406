#pragma once

#include "core/strings/string_buffer.h"

#include <string>

/// A file URI with the percent-encoded path and, for a later face of a font collection, the fragment "#n".
std::string PdfFontFileUri(std::string_view path, int faceIndex = 0);

/// Appends the decoded path. NotFound unless the URI names a file on this machine.
TPdfError PdfLocalPathOfUri(std::string_view uri, CPdfAsciiStringBuffer& path);
