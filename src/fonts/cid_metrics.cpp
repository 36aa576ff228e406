/*
 * Turns the width entries of a CIDFont dictionary into range maps and answers metrics by CID. The
 * reader walks an array with a position that every helper moves past what it has read, so entries
 * of both shapes can follow one another. Lookups try the range map first and fall back on defaults
 * that loading may have replaced. The vertical fallback uses the horizontal width, so it depends
 * on DW and W too.
 */
#include "fonts/cid_metrics.h"

namespace {

using TMetrics = CPdfCIDMetrics::TMetrics;
using TOverlap = CPdfCIDMetrics::TOverlap;

// Signed, so that a negative CID compares as negative, and a loop counter can step to 65536 and
// stop.
constexpr int32_t kMaxCID = UINT16_MAX;

/// Reads a W array, which has one number for each glyph, or a W2 array, which has three.
class CWidthsReader {
public:
    // At most 3 numbers for each glyph, the size of the array in SetMetrics.
    CWidthsReader(CPdfRangeMap<TMetrics>& target, size_t numbersPerGlyph, CPdfResolver& resolver,
                  TOverlap overlap = TOverlap::LaterWins)
        : m_target(target), m_numbersPerGlyph(numbersPerGlyph), m_resolver(resolver), m_overlap(overlap)
    {}

    TPdfError LoadWidths(const CPdfDictionary& font, std::string_view key)
    {
        if (!font.Find(key))
            return TPdfError::None;
        const CPdfArray* entries = nullptr;
        PDF_TRY(font.GetValueEx(key, entries, m_resolver));
        return ReadEntries(*entries);
    }

    TPdfError ReadEntries(const CPdfArray& entries)
    {
        for (size_t position = 0; position < entries.Size();)
            PDF_TRY(ReadEntry(entries, position));
        return TPdfError::None;
    }

private:
    /// A first CID, and then either a list of metrics, or a last CID and the metrics of them all.
    TPdfError ReadEntry(const CPdfArray& entries, size_t& position)
    {
        int32_t first = 0;
        PDF_TRY(entries.GetValueEx(position++, first, m_resolver));
        if (first < 0 || first > kMaxCID)
            return TPdfError::Unexpected;

        const CPdfObject* second = nullptr;
        PDF_TRY(entries.GetValueEx(position++, second, m_resolver));
        if (const CPdfArray* list = second->Array()) {
            size_t listPosition = 0;
            // SetMetrics moves listPosition on, so with three numbers for each glyph a list of six
            // that starts at CID 10 sets 10 and 11. An empty list sets nothing, and numbers beyond
            // CID 65535 are ignored.
            for (int32_t cid = first; cid <= kMaxCID && listPosition < list->Size(); ++cid)
                PDF_TRY(SetMetrics(cid, cid, *list, listPosition));
            return TPdfError::None;
        }

        int32_t last = 0;
        PDF_TRY(second->GetValueEx(last));
        return last < first || last > kMaxCID ? TPdfError::Unexpected : SetMetrics(first, last, entries, position);
    }

    TPdfError SetMetrics(uint32_t first, uint32_t last, const CPdfArray& source, size_t& position)
    {
        // With one number for each glyph, vx and vy stay 0.
        double numbers[3] = {};
        for (size_t i = 0; i < m_numbersPerGlyph; ++i)
            PDF_TRY(source.GetValueEx(position++, numbers[i], m_resolver));
        // This must come before Set, after which the range would overlap itself. Entries the
        // target had before this array count as well.
        if (m_overlap == TOverlap::Unexpected && m_target.FindOverlap(first, last))
            return TPdfError::Unexpected;
        return m_target.Set(first, last, {numbers[0], numbers[1], numbers[2]});
    }

    CPdfRangeMap<TMetrics>& m_target;
    size_t m_numbersPerGlyph;
    CPdfResolver& m_resolver;
    TOverlap m_overlap;
};

}  // namespace

TPdfError CPdfCIDMetrics::LoadW(const CPdfArray& entries, TOverlap overlap, CPdfResolver& resolver,
                                CPdfRangeMap<TMetrics>& target)
{
    return CWidthsReader(target, 1, resolver, overlap).ReadEntries(entries);
}

TPdfError CPdfCIDMetrics::Load(const CPdfDictionary& font, CPdfResolver& resolver)
{
    m_defaultWidth = font.GetValueOr("DW", m_defaultWidth);
    // An error in W returns here, so DW2 and W2 are then not read and the vertical defaults stay.
    PDF_TRY(CWidthsReader(m_horizontal, 1, resolver).LoadWidths(font, "W"));
    return LoadVertical(font, resolver);
}

TPdfError CPdfCIDMetrics::LoadVertical(const CPdfDictionary& font, CPdfResolver& resolver)
{
    PDF_TRY(LoadDW2(font, resolver));
    // Entries are stored as they are read, so those before a fault are already in the map.
    return OnlyFatal(CWidthsReader(m_vertical, 3, resolver).LoadWidths(font, "W2"));
}

TPdfError CPdfCIDMetrics::LoadDW2(const CPdfDictionary& font, CPdfResolver& resolver)
{
    const CPdfObject* value = font.Find("DW2");
    if (!value)
        return TPdfError::None;
    PDF_TRY(resolver.Resolve(value));
    if (value->IsSimple())
        return TPdfError::InvalidArgument;
    const CPdfArray* numbers = value->Array();
    if (!numbers || numbers->Size() != 2)
        return TPdfError::Unexpected;
    // The height of the origin comes first, then the advance: [880 -1000] repeats the defaults.
    PDF_TRY(numbers->GetValueEx(0, m_defaultOriginHeight));
    return numbers->GetValueEx(1, m_defaultVerticalAdvance);
}

TMetrics CPdfCIDMetrics::Horizontal(uint16_t cid) const
{
    const TMetrics* metrics = m_horizontal.Find(cid);
    return metrics ? *metrics : TMetrics{m_defaultWidth, m_defaultWidth, 0};
}

TMetrics CPdfCIDMetrics::Vertical(uint16_t cid) const
{
    const TMetrics* metrics = m_vertical.Find(cid);
    // With a width of 600 and no vertical entries, this gives an advance of -1000 and the origin
    // (300, 880).
    return metrics ? *metrics : TMetrics{m_defaultVerticalAdvance, Horizontal(cid).w / 2, m_defaultOriginHeight};
}

double CPdfCIDMetrics::VerticalOrigin(uint16_t cid, double width) const
{
    const TMetrics* metrics = m_vertical.Find(cid);
    // Unlike in Vertical, the fallback halves the caller's width and not the one from W: 500 gives
    // 250.
    return metrics ? metrics->vx : width / 2;
}
