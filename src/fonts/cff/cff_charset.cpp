#include "fonts/cff/cff_charset.h"

#include "fonts/cff/cff_reader.h"

namespace {

struct TCidCharset {
    size_t offset = 0;
    size_t glyphCount = 0;  ///< 0 when the font is not CID-keyed or has no charset.
};

std::optional<TCidCharset> FindCidCharset(TPdfBytes table)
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
    if (!isCidKeyed || *charset == 0)
        return TCidCharset{};

    const std::optional<CCffIndex> glyphs = CCffIndex::Read(table, *charStrings);
    return glyphs ? std::optional(TCidCharset{size_t(*charset), glyphs->Count()}) : std::nullopt;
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
