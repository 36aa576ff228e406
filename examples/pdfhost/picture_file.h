#pragma once

#include <pdf/bitmap.h>

#include <filesystem>

/// Writes a bitmap drawn on nothing, laid on white paper, as PNG or binary PPM by the path's extension. Throws, and
/// leaves no file, when it fails.
void WritePicture(const PDF::Bitmap& bitmap, const std::filesystem::path& path);
