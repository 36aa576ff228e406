/*
 * Works out where the parts of a glyph end, and finds glyphs by number. GlyphTable cuts a glyph's
 * bytes out of 'glyf' with two neighbouring entries of 'loca'. Measure then walks the flags of a
 * simple glyph, or the component records of a composite one, to find the instructions and the true
 * end of the data.
 */
#include "fonts/sfnt/glyph_table.h"

namespace sfntly {
namespace {

// The flags of a component.
constexpr uint16_t kWordArguments = 0x0001;
constexpr uint16_t kHasScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHasXAndYScale = 0x0040;
constexpr uint16_t kHasTwoByTwo = 0x0080;

// The flags of a point.
constexpr uint8_t kShortX = 0x02;
constexpr uint8_t kShortY = 0x04;
constexpr uint8_t kRepeat = 0x08;
constexpr uint8_t kSameX = 0x10;
constexpr uint8_t kSameY = 0x20;

size_t CoordinateSize(uint8_t flags, uint8_t isShort, uint8_t isSame)
{
    // In a short coordinate the other flag gives the sign, so `isShort` is tested first. Otherwise
    // that flag means an unchanged coordinate, which takes no bytes.
    return flags & isShort ? 1 : flags & isSame ? 0 : 2;
}

}  // namespace

size_t GlyphComponent::End() const
{
    // A record at 10 with word arguments and one scale ends at 12 + 2 + 4 + 2 = 20.
    const size_t argumentsSize = flags & kWordArguments ? 4 : 2;
    const size_t transformSize = flags & kHasScale ? 2 : flags & kHasXAndYScale ? 4 : flags & kHasTwoByTwo ? 8 : 0;
    return GlyphOffset() + 2 + argumentsSize + transformSize;
}

bool GlyphComponent::IsLast() const
{
    return !(flags & kMoreComponents);
}

std::optional<Glyph::Layout> Glyph::Measure() const
{
    Layout layout = {};
    // A read beyond the data throws inside Guarded and so ends as no layout. The end is compared
    // as well, because coordinates are counted and not read.
    const bool fits = m_data.Length() >= kHeaderSize && Guarded([&] {
                          layout = IsComposite() ? MeasureComposite() : MeasureSimple();
                          return layout.end <= m_data.Length();
                      });
    return fits ? std::optional(layout) : std::nullopt;
}

Glyph::Layout Glyph::MeasureSimple() const
{
    const size_t contourCount = m_data.ReadU16(0);
    const size_t countOffset = kHeaderSize + 2 * contourCount;
    const size_t instructionLength = m_data.ReadU16(countOffset);

    size_t offset = countOffset + 2 + instructionLength;
    size_t coordinatesSize = 0;
    // The last contour's entry is the index of the last point, so the number of points is one
    // more. Without contours there is no such entry.
    for (size_t pointsLeft = contourCount == 0 ? 0 : m_data.ReadU16(countOffset - 2) + 1; pointsLeft > 0;) {
        const uint8_t flags = m_data.ReadU8(offset++);
        // The repeat byte counts the further points: 3 stands for a run of 4. A run that goes past
        // the last point is cut.
        const size_t run = std::min<size_t>(pointsLeft, flags & kRepeat ? m_data.ReadU8(offset++) + 1 : 1);
        coordinatesSize += run * (CoordinateSize(flags, kShortX, kSameX) + CoordinateSize(flags, kShortY, kSameY));
        pointsLeft -= run;
    }
    return {countOffset, instructionLength, offset + coordinatesSize};
}

Glyph::Layout Glyph::MeasureComposite() const
{
    GlyphComponent last = {};
    ForEachComponent([&](const GlyphComponent& component) { last = component; });
    // The instructions follow all the components, and the flag is taken from the last one.
    if (!(last.flags & GlyphComponent::kHasInstructions))
        return {last.End(), 0, last.End()};
    const size_t instructionLength = m_data.ReadU16(last.End());
    return {last.End(), instructionLength, last.End() + 2 + instructionLength};
}

GlyphTable::GlyphTable(const Font& font)
    : m_glyf(font.Table("glyf")),
      m_loca(font.Table("loca")),
      m_isLong(font.Table("head").ReadU16(kHeadIndexToLocFormat) != 0)
{
    const size_t entryCount = m_loca.Length() / (m_isLong ? 4 : 2);
    // N glyphs need N + 1 offsets. The maximum keeps an empty 'loca' from wrapping below 0.
    m_glyphCount = std::min<size_t>(font.Table("maxp").ReadU16(kMaxpNumGlyphs), std::max<size_t>(entryCount, 1) - 1);
}

Glyph GlyphTable::GlyphAt(size_t number) const
{
    if (number >= m_glyphCount)
        return Glyph();
    const size_t start = Offset(number);
    const size_t end = Offset(number + 1);
    // Equal offsets give a blank glyph. Offsets that run backwards or leave 'glyf' give an empty
    // one instead of throwing.
    return start <= end && end <= m_glyf.Length() ? Glyph(m_glyf.Slice(start, end - start)) : Glyph();
}

}  // namespace sfntly
