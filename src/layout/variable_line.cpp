/*
 * Keeps the running sums of one line of text in step with its glyphs, so that positions can be
 * summed from the line's start. Width and length are stored rather than recomputed, and each
 * change to an advance or a glyph here adjusts them too. The start offset stays outside the width.
 * The read places stay empty until glyphs are reordered; from then on, additions and joins extend
 * them.
 */
#include "layout/variable_line.h"

TPdfError CPdfVariableLine::Create(CPdfAutoReleasePtr<CPdfVariableLine>& line)
{
    CPdfAutoReleasePtr<CPdfVariableLine> made;
    PDF_TRY(PdfCreate(made));
    line = std::move(made);
    return TPdfError::None;
}

void CPdfVariableLine::AddAdvance(double x)
{
    if (m_glyphs.IsEmpty()) {
        xOffset += x;
        return;
    }
    m_glyphs.Last().advance += x;
    m_glyphs.Last().moved += x;
    m_width += x;
}

// The move after the glyph stays as it was, so what the glyph draws grows: advance 6 with move 1
// draws 5, and widened by 3 it draws 8.
void CPdfVariableLine::Widen(double x)
{
    if (m_glyphs.IsEmpty())
        return;
    m_glyphs.Last().advance += x;
    m_width += x;
}

void CPdfVariableLine::Narrow(double x)
{
    if (m_glyphs.IsEmpty())
        return;
    m_glyphs.Last().advance -= x;
    m_glyphs.Last().moved -= x;
    m_width -= x;
}

double CPdfVariableLine::Reach() const
{
    double pen = 0;
    double reach = 0;
    for (const TGlyph& glyph : m_glyphs) {
        // A negative move makes the drawn extent exceed the advance. After a glyph of advance 10,
        // one that draws 5 with advance -4 reaches 15, while the width is 6.
        reach = std::max(reach, pen + std::max(glyph.advance, glyph.Drawn()));
        pen += glyph.advance;
    }
    return reach;
}

TPdfError CPdfVariableLine::KeepReadPlaces(size_t units)
{
    if (m_readPlaces.IsEmpty())
        return TPdfError::None;
    PDF_TRY(m_readPlaces.Reserve(m_length + units));
    // Each added unit gets its own index as its place: {2, 1, 0} and two more units give {2, 1, 0,
    // 3, 4}.
    while (m_readPlaces.Size() < m_length + units)
        PDF_TRY(m_readPlaces.Add(uint32_t(m_readPlaces.Size())));
    return TPdfError::None;
}

TPdfError CPdfVariableLine::AddGlyph(double advance, size_t count, double moved, double before, double across)
{
    // Must come before the length grows, as the places are extended from the old length.
    PDF_TRY(KeepReadPlaces(count));
    PDF_TRY(m_glyphs.Add({advance, uint32_t(count), float(moved), float(before), float(across)}));
    m_length += count;
    m_width += advance;
    return TPdfError::None;
}

TPdfError CPdfVariableLine::AddGlyphs(std::span<const TGlyph> glyphs)
{
    for (const TGlyph& glyph : glyphs)
        PDF_TRY(AddGlyph(glyph.advance, glyph.count, glyph.moved, glyph.before, glyph.across));
    return TPdfError::None;
}

TPdfError CPdfVariableLine::AddElement(CPdfContentStreamElement& element, size_t count)
{
    return m_contentInfos.Add({PdfRetain(&element), count});
}

size_t CPdfVariableLine::ContentLength(size_t n) const
{
    size_t length = 0;
    for (size_t i = 0; i < std::min(n, m_glyphs.Size()); ++i)
        length += m_glyphs[i].count;
    return length;
}

TPdfError CPdfVariableLine::Append(const CPdfVariableLine& other)
{
    // One reordered side is enough to need places for both; the other side counts as in order.
    // Length 2 without places, joined by {1, 0}, gives {0, 1, 3, 2}.
    if (!m_readPlaces.IsEmpty() || !other.m_readPlaces.IsEmpty()) {
        CPdfVector<uint32_t> places;
        PDF_TRY(places.Reserve(m_length + other.m_length));
        for (size_t u = 0; u < m_length; ++u)
            PDF_TRY(places.Add(m_readPlaces.IsEmpty() ? uint32_t(u) : m_readPlaces[u]));
        for (size_t u = 0; u < other.m_length; ++u)
            PDF_TRY(places.Add(uint32_t(m_length + (other.m_readPlaces.IsEmpty() ? u : other.m_readPlaces[u]))));
        m_readPlaces = std::move(places);
    }
    // Before the glyphs are appended, so that the other line's start widens this line's last
    // glyph, not the last of the joined ones.
    AddAdvance(other.xOffset);
    PDF_TRY(m_glyphs.Append(other.m_glyphs));
    m_length += other.m_length;
    m_width += other.m_width;
    PDF_TRY(m_contentInfos.Append(other.m_contentInfos));
    top = std::max(top, other.top);
    bottom = std::min(bottom, other.bottom);
    return TPdfError::None;
}

TPdfError CPdfVariableLine::SplitContentInfos(TContentInfos& from, size_t offset, TContentInfos& to)
{
    size_t first = 0;
    // Relies on counts in ascending order: with offset 5, entries at 3 and 5 stay and one at 8
    // moves as 3.
    while (first < from.Size() && from[first].count <= offset)
        ++first;
    size_t moved = first;
    for (; moved < from.Size(); ++moved) {
        const TPdfError error = to.Add({from[moved].element, from[moved].count - offset});
        if (Failed(error)) {
            // Drops the entries already added to the other list, so that none is in both.
            from.Remove(first, moved);
            return error;
        }
    }
    from.Remove(first, moved);
    return TPdfError::None;
}

TPdfError CPdfVariableLine::AppendContentInfos(TContentInfos& to, size_t offset, std::span<const TContentInfo> from)
{
    for (const TContentInfo& info : from)
        PDF_TRY(to.Add({info.element, info.count + offset}));
    return TPdfError::None;
}

void CPdfVariableLine::PlaceGlyphs(std::span<const double> places, std::span<const double> widths)
{
    if (places.empty() || places.size() != m_glyphs.Size() || widths.size() != m_glyphs.Size())
        return;
    xOffset += places[0];
    m_width = 0;
    for (size_t k = 0; k < places.size(); ++k) {
        // Places {2, 10, 15} with widths {6, 5, 4} give advances 8, 5 and 4, and the first glyph
        // moves 2 after it.
        const double advance = k + 1 < places.size() ? places[k + 1] - places[k] : widths[k];
        m_glyphs[k].advance = advance;
        m_glyphs[k].moved = advance - widths[k];
        m_width += advance;
    }
}

TPdfError CPdfVariableLine::Reorder(std::span<const size_t> order)
{
    if (order.size() != m_glyphs.Size())
        return TPdfError::InvalidArgument;
    TGlyphs reordered;
    PDF_TRY(reordered.Reserve(order.size()));
    for (const size_t from : order) {
        if (from >= m_glyphs.Size())
            return TPdfError::InvalidArgument;
        PDF_TRY(reordered.Add(m_glyphs[from]));
    }
    // Each unit shown is read where the glyph now at its place goes.
    CPdfVector<uint32_t> moved;
    // Inverts the order, which must name each glyph once: {2, 0, 1} becomes {1, 2, 0}.
    PDF_TRY(moved.SetSize(order.size()));
    for (size_t i = 0; i < order.size(); ++i)
        moved[order[i]] = uint32_t(i);
    CPdfVector<uint32_t> places;
    PDF_TRY(places.SetSize(order.size()));
    // Goes through the earlier place, so that a second reordering builds on the first.
    for (size_t u = 0; u < order.size(); ++u)
        places[u] = moved[m_readPlaces.Size() == order.size() ? m_readPlaces[u] : u];
    // Assigned only after every step that can fail, which leaves the line unchanged on an error.
    m_glyphs = std::move(reordered);
    m_readPlaces = std::move(places);
    return TPdfError::None;
}
