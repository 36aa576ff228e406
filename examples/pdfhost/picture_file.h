#pragma once

#include <pdf/bitmap.h>

#include <filesystem>

/// Writes a bitmap drawn on nothing, laid on white paper, as PNG or binary PPM by the path's extension, and leaves the
/// bitmap clear for the next page. Throws, and leaves no file, when it fails.
void WritePicture(PDF::Bitmap& bitmap, const std::filesystem::path& path);
