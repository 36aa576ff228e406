#include "fonts/cff/cff_charset.h"

#include "fonts/cff/cff_reader.h"

namespace {

#include "fonts/cff/cff_standard_strings.inc"

struct TCidCharset {
    size_t offset = 0;
    size_t glyphCount = 0;  ///< 0 when the font is not CID-keyed or has no charset.
};

/// What the Top DICT says of the glyphs.
struct TGlyphEntries {
    TCffFontHead head;
    size_t charset = 0;
    size_t charStrings = 0;
    bool isCidKeyed = false;
};

std::optional<TGlyphEntries> ReadGlyphEntries(TPdfBytes table)
{
    const std::optional<TCffFontHead> head = TCffFontHead::Read(table);
    if (!head)
        return std::nullopt;

    std::optional<int32_t> charset = 0;
    std::optional<int32_t> charStrings;
    bool isCidKeyed = false;
    CCffDictReader reader(head->topDict);
    while (const std::optional<TCffDictEntry> entry = reader.Next()) {
        if (entry->op == TCffOperator::Charset)
            charset = entry->Integer();
        else if (entry->op == TCffOperator::CharStrings)
            charStrings = entry->Integer();
        else if (entry->op == TCffOperator::ROS)
            isCidKeyed = true;
    }
    if (!reader.AtEnd() || charset.value_or(-1) < 0 || charStrings.value_or(0) <= 0)
        return std::nullopt;
    return TGlyphEntries{*head, size_t(*charset), size_t(*charStrings), isCidKeyed};
}

std::optional<TCidCharset> FindCidCharset(TPdfBytes table)
{
    const std::optional<TGlyphEntries> entries = ReadGlyphEntries(table);
    if (!entries)
        return std::nullopt;
    if (!entries->isCidKeyed || entries->charset == 0)
        return TCidCharset{};
    const std::optional<CCffIndex> glyphs = CCffIndex::Read(table, entries->charStrings);
    return glyphs ? std::optional(TCidCharset{entries->charset, glyphs->Count()}) : std::nullopt;
}

/// The string of a font's charset; none for a number that names no string.
std::optional<std::string_view> StringOf(TPdfBytes table, const TCffFontHead& head, uint32_t sid)
{
    constexpr size_t kStandardCount = std::size(kStandardStringStarts) - 1;
    if (sid < kStandardCount) {
        const size_t start = kStandardStringStarts[sid];
        return std::string_view(kStandardStrings + start, kStandardStringStarts[sid + 1] - start);
    }
    const std::optional<CCffIndex> strings = CCffIndex::Read(table, head.topDicts.End());
    const std::optional<TPdfBytes> string = strings ? strings->Object(sid - kStandardCount) : std::nullopt;
    return string ? std::optional(AsText(*string)) : std::nullopt;
}

/// The charset's number of the glyph's name: a glyph of a range has the number after that of the glyph before it.
std::optional<uint32_t> SidOf(TPdfBytes table, size_t charset, uint32_t glyph)
{
    constexpr size_t kIsoAdobeCharset = 0;
    constexpr size_t kLastPredefinedCharset = 2;
    constexpr uint8_t kLastFormat = 2;
    if (charset == kIsoAdobeCharset)
        return glyph;
    if (charset <= kLastPredefinedCharset)
        return std::nullopt;
    CCffCursor cursor(table, charset);
    const uint8_t format = cursor.ReadCard8();
    if (format == 0) {
        CCffCursor sid(table, charset + 1 + 2 * size_t(glyph - 1));
        const uint32_t value = sid.ReadCard16();
        return sid.HasFailed() ? std::nullopt : std::optional(value);
    }
    if (format > kLastFormat)
        return std::nullopt;
    for (uint32_t first = 1; first <= glyph && !cursor.HasFailed();) {
        const uint32_t firstSid = cursor.ReadCard16();
        const uint32_t count = cursor.Read(format) + 1;
        if (glyph - first < count)
            return cursor.HasFailed() ? std::nullopt : std::optional(firstSid + (glyph - first));
        first += count;
    }
    return std::nullopt;
}

/// Joins the range to the last one when it continues both its CIDs and its glyphs.
TPdfError AppendRange(CPdfVector<TCffCidRange>& ranges, const TCffCidRange& range)
{
    if (ranges.IsEmpty() || ranges.Last().firstCid + ranges.Last().count != range.firstCid)
        return ranges.Add(range);
    ranges.Last().count += range.count;
    return TPdfError::None;
}

}  // namespace

TPdfError PdfReadCffCidCharset(TPdfBytes table, CPdfVector<TCffCidRange>& ranges)
{
    ranges.Clear();
    const std::optional<TCidCharset> charset = FindCidCharset(table);
    if (!charset)
        return TPdfError::Corrupted;
    if (charset->glyphCount == 0)
        return TPdfError::None;

    // The format number is also the size of the field that counts the further glyphs of a range.
    constexpr uint8_t kLastFormat = 2;
    CCffCursor cursor(table, charset->offset);
    const uint8_t format = cursor.ReadCard8();
    if (format > kLastFormat)
        return TPdfError::Corrupted;

    uint32_t glyph = 1;
    while (glyph < charset->glyphCount) {
        const uint32_t firstCid = cursor.ReadCard16();
        const uint32_t count = cursor.Read(format) + 1;
        PDF_TRY(AppendRange(ranges, {firstCid, count, glyph}));
        glyph += count;
    }
    return cursor.HasFailed() || glyph != charset->glyphCount ? TPdfError::Corrupted : TPdfError::None;
}

TPdfError CCffCIDtoGIDMap::Load(TPdfBytes table)
{
    m_ranges.Clear();
    CPdfVector<TCffCidRange> ranges;
    PDF_TRY(PdfReadCffCidCharset(table, ranges));
    std::ranges::sort(ranges, {}, &TCffCidRange::firstCid);
    const auto overlap = [](const TCffCidRange& a, const TCffCidRange& b) { return b.firstCid < a.firstCid + a.count; };
    if (std::ranges::adjacent_find(ranges, overlap) != ranges.end())
        return TPdfError::Corrupted;
    m_ranges = std::move(ranges);
    return TPdfError::None;
}

uint32_t CCffCIDtoGIDMap::GlyphOf(uint32_t cid) const
{
    const TCffCidRange* next = std::ranges::upper_bound(m_ranges, cid, {}, &TCffCidRange::firstCid);
    if (next == m_ranges.begin())
        return 0;
    const TCffCidRange& range = next[-1];
    return cid - range.firstCid < range.count ? range.firstGlyph + (cid - range.firstCid) : 0;
}

TPdfError CCffGIDtoCIDMap::Load(TPdfBytes table)
{
    const TPdfError error = PdfReadCffCidCharset(table, m_ranges);
    if (Failed(error))
        m_ranges.Clear();
    return error;
}

std::optional<uint32_t> CCffGIDtoCIDMap::CidOf(uint32_t glyph) const
{
    const TCffCidRange* next = std::ranges::upper_bound(m_ranges, glyph, {}, &TCffCidRange::firstGlyph);
    if (next == m_ranges.begin() || glyph - next[-1].firstGlyph >= next[-1].count)
        return std::nullopt;
    return next[-1].firstCid + (glyph - next[-1].firstGlyph);
}

std::optional<std::string_view> PdfCffGlyphName(TPdfBytes table, uint32_t glyph)
{
    const std::optional<TGlyphEntries> entries = ReadGlyphEntries(table);
    const std::optional<CCffIndex> glyphs =
        entries ? CCffIndex::Read(table, entries->charStrings) : std::optional<CCffIndex>();
    if (!glyphs || entries->isCidKeyed || glyph >= glyphs->Count())
        return std::nullopt;
    const std::optional<uint32_t> sid = glyph == 0 ? 0 : SidOf(table, entries->charset, glyph);
    return sid ? StringOf(table, entries->head, *sid) : std::nullopt;
}
