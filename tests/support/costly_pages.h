#pragma once

// Files of one page that once cost far more to draw or export than what they show, for the benchmarks.

#include <string>

/// Lines of 100 glyphs, `glyphCount` in all, whose one Type 3 procedure draws a flated 500 x 500 inline image.
std::string Type3InlineImagesFile(int glyphCount);

/// `runCount` runs of two stroked letters in a font that the file does not embed, each placed by its own text matrix.
std::string StrokedRunsFile(int runCount);
