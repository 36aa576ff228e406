#pragma once

#include "fonts/sfnt/font_data.h"

#include <optional>

namespace sfntly {

/// The glyph names in 'post'. They are bytes in no particular encoding, and view the table or a constant.
class PostScriptTable {
public:
    static constexpr size_t kHeaderSize = 32;

    explicit PostScriptTable(ReadableFontData data);

    ReadableFontData Header() const { return m_data.Slice(0, kHeaderSize); }

    /// None for a version without glyph names: any but 1.0 and 2.0.
    std::optional<size_t> CountOfGlyphs() const;

    /// None for a glyph beyond the count, and for a name that the table refers to but does not hold.
    std::optional<std::string_view> NameOfGlyph(size_t glyph) const;

private:
    void ReadStoredNames();

    ReadableFontData m_data;
    uint32_t m_version;
    CPdfVector<std::string_view> m_storedNames;  ///< The names that are not standard ones, without one cut short.
};

/// Writes 'post'. It views the header and the names that it is given.
class PostScriptTableBuilder {
public:
    void CopyHeader(const PostScriptTable& table) { m_header = table.Header(); }

    /// One name for each glyph.
    void ReplaceNames(CPdfVector<std::string_view> names) { m_names = std::move(names); }

    /// A table of version 2.0; without names, the header as it stands.
    WritableFontData Serialize() const;

private:
    static constexpr uint8_t kBlankHeader[PostScriptTable::kHeaderSize] = {};

    ReadableFontData m_header = TPdfBytes(kBlankHeader);
    CPdfVector<std::string_view> m_names;
};

}  // namespace sfntly
