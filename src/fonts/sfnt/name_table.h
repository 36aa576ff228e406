#pragma once

#include "fonts/sfnt/font_data.h"

namespace sfntly {

enum class NameId : uint16_t { Family = 1, PostScript = 6 };

/// The first record of 'name' with this ID that is in UTF-16 or Mac Roman, whatever its language. Empty without one.
CPdfVector<char16_t> ReadName(ReadableFontData table, NameId id);

}  // namespace sfntly
