#pragma once

// One laid-out line of a paragraph of variable text: the advance of each character, the line's extent, and the
// content-stream elements that showed its characters. Text loading fills lines as it reads text objects; the
// paragraph layout rebuilds them and reads them for carets, boxes and writing. A line belongs to one thread.

#include "core/containers/small_vector.h"
#include "layout/content_element.h"

class CPdfVariableLine final : public CPdfRefObjectBase {
public:
    /// One character, in logical order.
    struct TGlyph {
        double advance = 0;  ///< How far the character moves the text position, in the paragraph's units.
        uint32_t count = 0;  ///< Its UTF-16 units: 2 for a character above U+FFFF.
        double moved = 0;    ///< What of the advance moves after the glyph, rather than spans what it draws.
        /// In a column, what the glyph spans across it, in points: from `before` its axis on over `across`, which
        /// the horizontal scaling stretches. An `across` of 0 leaves its font's em there.
        float before = 0;
        float across = 0;

        /// How far along the line the glyph draws from where it stands: its advance without the moves after it.
        double Drawn() const { return advance - moved; }
    };
    /// A loaded line is mostly one short string shown by one element: those are held in place.
    using TGlyphs = CPdfSmallVector<TGlyph, 2>;

    /// In a line, an element and the number of characters it showed there. In a paragraph's list of marked-content
    /// elements, the element and the character offset at which it stood.
    struct TContentInfo {
        CPdfContentElementPtr element;
        size_t count = 0;
    };
    using TContentInfos = CPdfSmallVector<TContentInfo, 1>;

    /// NoMemory when it cannot be made, with `line` untouched.
    static TPdfError Create(CPdfAutoReleasePtr<CPdfVariableLine>& line);

    /// The sum of the advances, adjustments after the first glyph included.
    double Width() const { return m_width; }
    /// How far from its start the line draws or moves to: beyond its width where a move goes back over its text.
    double Reach() const;
    /// The UTF-16 units of its text.
    size_t Length() const { return m_length; }
    const TGlyphs& Glyphs() const { return m_glyphs; }
    const TContentInfos& ContentInfos() const { return m_contentInfos; }
    /// Where each unit of the text is read, in the order in which the elements showed the units: empty for a line
    /// read as it was drawn, which keeps that order.
    std::span<const uint32_t> ReadPlaces() const { return {m_readPlaces.Data(), m_readPlaces.Size()}; }

    /// Ascent and descent around the baseline; the descent is usually negative. Set by the line's owner.
    double top = 0;
    double bottom = 0;
    /// Where the line starts from the paragraph's left edge.
    double xOffset = 0;

    /// An adjustment between characters ("TJ" numbers, joined lines) widens the glyph before it, or moves the line's
    /// start when no glyph came yet, so that positions summed from the start stay right.
    void AddAdvance(double x);
    /// Widens the last glyph by what it draws beyond its advance: the hyphen that a line broken after it shows.
    void Widen(double x);
    /// Takes `x` off the last glyph's advance and off what moves after it, as character spacing wide enough to part
    /// letters that a space after it takes. The glyph was added with that spacing as its move.
    void Narrow(double x);

    /// Each answers NoMemory, with the line as it was, when a vector cannot grow.
    TPdfError AddGlyph(double advance, size_t count, double moved = 0, double before = 0, double across = 0);
    TPdfError AddElement(CPdfContentStreamElement& element, size_t count);

    /// Puts glyph `order[i]` at i, for a line whose glyphs are one unit each, and keeps where each unit shown is
    /// read.
    TPdfError Reorder(std::span<const size_t> order);
    /// Lays the glyphs out again where they were drawn, in the order of their places: glyph i, `widths[i]` wide,
    /// `places[i]` from the line's start, which then begins at the first of them. Each advance reaches the next
    /// glyph; what it reaches beyond the glyph's width moves after the glyph.
    void PlaceGlyphs(std::span<const double> places, std::span<const double> widths);

    /// Appends in order; on NoMemory the glyphs appended before stay, with their width and length.
    TPdfError AddGlyphs(std::span<const TGlyph> glyphs);

    /// Gives back the room beyond the glyphs, for a line that is kept long as loading left it.
    void Compact() { m_glyphs.Compact(); }

    /// The UTF-16 offset at which glyph `n` begins; the length for `n` at or beyond the glyph count.
    size_t ContentLength(size_t n) const;

    /// Joins another line's content to the end of this one: its start as an adjustment, its glyphs, width, length
    /// and elements, and the larger extent. On NoMemory what was appended stays.
    TPdfError Append(const CPdfVariableLine& other);

    /// Moves the entries of `from` that lie beyond `offset`, now counted from it, to the end of `to`. An entry at
    /// the offset itself stays: a marked-content element at a split stays with the first part. On NoMemory the
    /// entries moved so far stay moved.
    static TPdfError SplitContentInfos(TContentInfos& from, size_t offset, TContentInfos& to);

    /// Appends the entries of `from` to `to`, counted from `offset`: a paragraph's own length, when it absorbs the
    /// next. On NoMemory the earlier entries stay.
    static TPdfError AppendContentInfos(TContentInfos& to, size_t offset, std::span<const TContentInfo> from);

private:
    /// Units added after a reordering are read where they are shown.
    TPdfError KeepReadPlaces(size_t units);

    double m_width = 0;
    size_t m_length = 0;
    TGlyphs m_glyphs;
    TContentInfos m_contentInfos;
    CPdfVector<uint32_t> m_readPlaces;
};
