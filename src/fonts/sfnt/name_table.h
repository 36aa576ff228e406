#pragma once

#include "fonts/sfnt/font_data.h"

namespace sfntly {

enum class NameId : uint16_t { Family = 1, PostScript = 6 };

/// The first record of 'name' with this ID that is in UTF-16 or Mac Roman, whatever its language. Empty without one.
CPdfVector<char16_t> ReadName(ReadableFontData table, NameId id);

struct TNameRecord {
    NameId id;
    std::u16string_view name;
};

/// A 'name' table of these names, in UTF-16 for Windows in US English, with the empty ones left out.
WritableFontData WriteNameTable(std::span<const TNameRecord> records);

}  // namespace sfntly
