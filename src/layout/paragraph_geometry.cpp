// Where the caret of an offset stands, which offset lies under a point, and which boxes cover a range, walking the
// glyphs of a line in the order they appear on the page.

#include "layout/layout_root.h"
#include "layout/paragraph_pass.h"
#include "richtext/bidi.h"

#include <algorithm>

namespace {

using Unit = CPdfRichTextStyle::Unit;

}  // namespace

/// The lines' glyphs by UTF-16 position, with the node of each position and the style of each node.
class CPdfLineWalk {
public:
    CPdfLineWalk(CPdfVariableParagraph& paragraph, IPdfVariableParagraphContainer& container)
        : m_paragraph(paragraph), m_container(container)
    {}

    TPdfError Prepare()
    {
        m_root = m_container.LayoutRoot();
        if (!m_root)
            return TPdfError::Unexpected;
        for (CPdfRichTextNode* node = m_paragraph.FirstNode(); node; node = node->Next()) {
            if (CPdfRichTextText* text = node->AsText())
                PDF_TRY(m_nodeEnds.Add(m_nodeEnds.IsEmpty() ? text->Text().Length()
                                                            : m_nodeEnds.Last() + text->Text().Length()));
            if (node == m_paragraph.LastNode())
                break;
        }
        PDF_TRY(m_advances.SetSize(m_paragraph.Text().size()));
        PDF_TRY(m_drawn.SetSize(m_paragraph.Text().size()));
        PDF_TRY(m_across.SetSize(m_paragraph.Text().size()));
        size_t unit = 0;
        for (const auto& line : m_paragraph.Lines()) {
            for (const auto& glyph : line->Glyphs()) {
                if (unit < m_advances.Size()) {
                    m_advances[unit] = glyph.advance;
                    m_drawn[unit] = glyph.Drawn();
                    m_across[unit] = {glyph.before, glyph.across};
                }
                unit += glyph.count;
            }
        }
        if (!m_paragraph.Text().empty())
            PDF_TRY(m_bidi.Analyse(m_paragraph.Text(), m_paragraph.BaseDirection(), m_paragraph.LoadedLevels()));
        return SelectNode(0);
    }

    /// The units before line k.
    size_t LineStart(size_t k) const
    {
        size_t units = 0;
        for (size_t i = 0; i < k; ++i)
            units += m_paragraph.Lines()[i]->Length();
        return units;
    }

    double Baseline(size_t k) const
    {
        double y = 0;
        for (size_t i = 1; i <= k; ++i)
            y -= m_paragraph.LineDistance(i - 1);
        return y;
    }

    TPdfError Runs(size_t k, CPdfVector<CPdfBidiParagraph::TRun>& runs)
    {
        runs.Clear();
        const size_t length = m_paragraph.Lines()[k]->Length();
        return length == 0 ? TPdfError::None : m_bidi.GetVisualRuns(LineStart(k), length, runs);
    }

    double Advance(size_t unit) const { return unit < m_advances.Size() ? m_advances[unit] : 0; }

    /// Where the glyph at the pen stands: from the pen over what it draws. A move after it, such as a "TJ" number or
    /// the gap to the next text object, parts it from the next glyph and is no part of its shape.
    std::pair<double, double> Span(size_t unit, double pen) const
    {
        const double drawn = pen + (unit < m_drawn.Size() ? m_drawn[unit] : 0);
        return {std::min(pen, drawn), std::max(pen, drawn)};
    }

    /// The second unit of a surrogate pair continues the glyph of the first.
    bool IsContinuation(size_t unit) const
    {
        const std::u16string_view text = m_paragraph.Text();
        return unit > 0 && unit < text.size() && text[unit] >= 0xDC00 && text[unit] <= 0xDFFF &&
               text[unit - 1] >= 0xD800 && text[unit - 1] <= 0xDBFF;
    }

    size_t NodeAt(size_t unit) const
    {
        if (m_nodeEnds.IsEmpty())
            return 0;
        const auto after = std::upper_bound(m_nodeEnds.begin(), m_nodeEnds.end() - 1, unit);
        return static_cast<size_t>(after - m_nodeEnds.begin());
    }

    /// Takes the style of the node holding the unit when it differs from the last one taken.
    TPdfError SelectAt(size_t unit) { return NodeAt(unit) == m_node ? TPdfError::None : SelectNode(NodeAt(unit)); }

    /// The ascent and descent of the selected style's font, in points, with its baseline shift; across a column,
    /// where the glyphs of the units from `first` to `end` are drawn, or its em where they are not known.
    TPdfError Extent(double& top, double& bottom, size_t first = 0, size_t end = 0)
    {
        const CPdfLayoutFont* font = nullptr;
        PDF_TRY(FontExtent(font, top, bottom));
        if (!font->IsVertical())
            return TPdfError::None;
        // Each glyph of a column stands with the middle of its em on the column's axis, which the block's first
        // glyph places: one in a font of other metrics, such as one typed in a font of its own, stands there too.
        if (!m_columnMiddle) {
            double middle = 0;
            const TPdfError error = m_container.ColumnMiddle(middle);
            PDF_TRY(OnlyFatal(error));
            m_columnMiddle = Succeeded(error) ? middle : (top + bottom) / 2;
        }
        // A glyph of a column stands as wide across it as it is drawn, its position vector putting its left edge,
        // half its width unless the font says otherwise, before the axis. The horizontal scaling stretches it from
        // that edge, which a mirrored block has on its other side.
        const auto scaling = m_style.GetXfaFontHorizontalScale();
        const double scale = scaling ? scaling->value / 100 : 1;
        const double side = m_container.IsMirrored() ? 1 : -1;
        const auto span = [&](double before, double across) {
            const double edge = *m_columnMiddle + side * before;
            const double end = edge + across * scale;
            return std::pair{std::min(edge, end), std::max(edge, end)};
        };
        const double em = top - bottom;
        std::tie(bottom, top) = span(em / 2, em);
        bool isFirst = true;
        for (size_t t = first; t < std::min(end, m_across.Size()); ++t) {
            const auto [before, across] = m_across[t];
            if (across <= 0)
                continue;
            const auto [from, to] = span(before, across);
            bottom = isFirst ? from : std::min(bottom, from);
            top = isFirst ? to : std::max(top, to);
            isFirst = false;
        }
        return TPdfError::None;
    }

    /// The same for every font: the extent of its em, the middle of which is the axis of a column.
    TPdfError FontExtent(const CPdfLayoutFont*& font, double& top, double& bottom)
    {
        std::string_view name = m_fontName;
        if (name.empty())
            PDF_TRY(m_container.FindFont(m_style, 0, name));
        double size = 0;
        PDF_TRY(m_style.CalcFontSize(Unit::Pt, size));
        font = m_root->FindFont(name);
        if (!font)
            return TPdfError::Unexpected;
        PdfFontExtent(*font, size, m_shift, 1, top, bottom);
        return TPdfError::None;
    }

private:
    TPdfError SelectNode(size_t index)
    {
        // The walk goes on from the text node selected last when it lies before: a line is walked once.
        CPdfRichTextNode* node = m_selected && m_node <= index ? m_selected : m_paragraph.FirstNode();
        for (size_t k = m_selected && m_node <= index ? m_node : 0; node; node = node->Next()) {
            if (node->AsText() && k++ == index)
                break;
        }
        m_node = index;
        m_selected = node;
        if (!node || !node->Parent())
            return TPdfError::Unexpected;
        PDF_TRY(m_paragraph.GetElementStyle(*node->Parent(), m_style, &m_fontName));
        return CPdfVariableParagraph::GetBaselineShift(*node->AsText(), m_shift);
    }

    CPdfVariableParagraph& m_paragraph;
    IPdfVariableParagraphContainer& m_container;
    CPdfLayoutRoot* m_root = nullptr;
    CPdfBidiParagraph m_bidi;
    CPdfVector<size_t> m_nodeEnds;
    CPdfVector<double> m_advances;
    CPdfVector<double> m_drawn;
    CPdfVector<std::pair<float, float>> m_across;  ///< CPdfVariableLine::TGlyph::before and across.
    size_t m_node = 0;
    CPdfRichTextNode* m_selected = nullptr;  ///< The text node of index m_node, once selected.
    CPdfRichTextStyle m_style;
    std::string_view m_fontName;
    double m_shift = 0;
    std::optional<double> m_columnMiddle;  ///< IPdfVariableParagraphContainer::ColumnMiddle, once asked.
};

TPdfError CPdfVariableParagraph::CaretPosition(size_t offset, bool keep, CPdfPoint& top, CPdfPoint& bottom)
{
    if (offset > ContentLength() || m_lines.IsEmpty())
        return TPdfError::InvalidArgument;
    CPdfLineWalk walk(*this, *m_container);
    PDF_TRY(walk.Prepare());
    size_t o = 0;
    size_t k = std::min(LocateLine(offset, &o), m_lines.Size() - 1);
    if (!keep && o == m_lines[k]->Glyphs().Size() && k + 1 < m_lines.Size()) {
        ++k;
        o = 0;
    }
    const CPdfVariableLine& line = *m_lines[k];
    const double baseline = walk.Baseline(k);
    double pen = line.xOffset;
    const size_t start = walk.LineStart(k);
    const size_t u = start + line.ContentLength(o);
    CPdfVector<CPdfBidiParagraph::TRun> runs;
    PDF_TRY(walk.Runs(k, runs));
    const auto walkUnits = [&](size_t from, size_t to) {
        for (size_t t = from; t < to; ++t) {
            if (walk.IsContinuation(t))
                continue;
            PDF_TRY(walk.SelectAt(t));
            pen += walk.Advance(t);
        }
        return TPdfError::None;
    };
    for (const auto& run : runs) {
        if (run.start <= u && u <= run.start + run.length) {
            PDF_TRY(run.isRightToLeft ? walkUnits(u, run.start + run.length) : walkUnits(run.start, u));
            break;
        }
        PDF_TRY(walkUnits(run.start, run.start + run.length));
    }
    double ascent = 0;
    double descent = 0;
    PDF_TRY(walk.Extent(ascent, descent));
    top = {pen, baseline + ascent};
    bottom = {pen, baseline + descent};
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::GetContentOffset(size_t k, double x, size_t& offset, bool& lineEnd)
{
    if (k >= m_lines.Size())
        return TPdfError::InvalidArgument;
    CPdfLineWalk walk(*this, *m_container);
    PDF_TRY(walk.Prepare());
    const size_t start = walk.LineStart(k);
    x -= m_lines[k]->xOffset;
    CPdfVector<CPdfBidiParagraph::TRun> runs;
    PDF_TRY(walk.Runs(k, runs));
    double pen = 0;
    for (const auto& run : runs) {
        for (size_t n = 0; n < run.length; ++n) {
            const size_t t = run.isRightToLeft ? run.start + run.length - 1 - n : run.start + n;
            if (walk.IsContinuation(t))
                continue;
            const size_t units = walk.IsContinuation(t + 1) ? 2 : 1;
            const auto [left, right] = walk.Span(t, pen);
            pen += walk.Advance(t);
            if (x < right) {
                const double middle = (left + right) / 2;
                const bool isAfter = run.isRightToLeft ? x <= middle : x >= middle;
                offset = GlyphOffset(isAfter ? t + units : t);
                lineEnd = false;
                return TPdfError::None;
            }
        }
    }
    size_t end = start;
    if (!runs.IsEmpty())
        end = runs.Last().isRightToLeft ? runs.Last().start : runs.Last().start + runs.Last().length;
    offset = GlyphOffset(end);
    lineEnd = true;
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::TextBoxes(size_t offset, size_t count, CPdfVector<CPdfQuadrilateral>& boxes)
{
    if (count == 0)
        return TPdfError::None;
    PDF_TRY(CharacterCheck(offset, count));
    CPdfLineWalk walk(*this, *m_container);
    PDF_TRY(walk.Prepare());
    const size_t first = UnitOffset(offset);
    const size_t end = UnitOffset(offset + count);
    // A glyph that does not advance, such as a mark over the letter before it, has a shape without width.
    // Across a column, the box spans the glyphs between the units `low` and `high`.
    size_t low = 0;
    size_t high = 0;
    const auto addBox = [&](double x, double baseline, double right, bool holdsGlyphs) {
        if (!holdsGlyphs || right < x)
            return TPdfError::None;
        double ascent = 0;
        double descent = 0;
        PDF_TRY(walk.Extent(ascent, descent, low, high + 1));
        return boxes.Add(CPdfQuadrilateral({CPdfPoint{x, baseline + descent},
                                            {right, baseline + descent},
                                            {right, baseline + ascent},
                                            {x, baseline + ascent}}));
    };
    CPdfVector<CPdfBidiParagraph::TRun> runs;
    for (size_t k = LocateLine(offset); k < m_lines.Size(); ++k) {
        const size_t start = walk.LineStart(k);
        if (start >= end)
            break;
        const double baseline = walk.Baseline(k);
        double pen = m_lines[k]->xOffset;
        PDF_TRY(walk.Runs(k, runs));
        for (const auto& run : runs) {
            // Each box spans the glyphs of one style in the range, each where it is drawn.
            double left = 0;
            double right = 0;
            size_t node = SIZE_MAX;
            for (size_t n = 0; n < run.length; ++n) {
                const size_t t = run.isRightToLeft ? run.start + run.length - 1 - n : run.start + n;
                if (walk.IsContinuation(t))
                    continue;
                if (t >= first && t < end) {
                    const auto [from, to] = walk.Span(t, pen);
                    if (walk.NodeAt(t) != node) {
                        PDF_TRY(addBox(left, baseline, right, node != SIZE_MAX));
                        PDF_TRY(walk.SelectAt(t));
                        node = walk.NodeAt(t);
                        left = from;
                        right = to;
                        low = t;
                        high = t;
                    }
                    left = std::min(left, from);
                    right = std::max(right, to);
                    low = std::min(low, t);
                    high = std::max(high, t);
                }
                pen += walk.Advance(t);
            }
            PDF_TRY(addBox(left, baseline, right, node != SIZE_MAX));
        }
    }
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::GlyphBoxes(CPdfVector<TGlyphBox>& boxes)
{
    boxes.Clear();
    CPdfLineWalk walk(*this, *m_container);
    PDF_TRY(walk.Prepare());
    CPdfVector<size_t> glyphOfUnit;
    PDF_TRY(glyphOfUnit.SetSize(m_text.Size()));
    size_t unit = 0;
    size_t glyph = 0;
    for (const auto& line : m_lines) {
        for (const auto& shown : line->Glyphs()) {
            for (size_t k = 0; k < shown.count && unit < glyphOfUnit.Size(); ++k)
                glyphOfUnit[unit++] = glyph;
            ++glyph;
        }
    }
    CPdfVector<CPdfBidiParagraph::TRun> runs;
    for (size_t k = 0; k < m_lines.Size(); ++k) {
        const double baseline = walk.Baseline(k);
        double pen = m_lines[k]->xOffset;
        PDF_TRY(walk.Runs(k, runs));
        for (const auto& run : runs) {
            for (size_t n = 0; n < run.length; ++n) {
                const size_t t = run.isRightToLeft ? run.start + run.length - 1 - n : run.start + n;
                if (walk.IsContinuation(t))
                    continue;
                if (t < unit) {
                    const auto [from, to] = walk.Span(t, pen);
                    double ascent = 0;
                    double descent = 0;
                    PDF_TRY(walk.SelectAt(t));
                    PDF_TRY(walk.Extent(ascent, descent, t, t + 1));
                    PDF_TRY(boxes.Add({glyphOfUnit[t], t,
                                       CPdfQuadrilateral({CPdfPoint{from, baseline + descent},
                                                          {to, baseline + descent},
                                                          {to, baseline + ascent},
                                                          {from, baseline + ascent}})}));
                }
                pen += walk.Advance(t);
            }
        }
    }
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::ColumnAxis(size_t offset, double& middle)
{
    PDF_TRY(CharacterCheck(offset, 1));
    CPdfLineWalk walk(*this, *m_container);
    PDF_TRY(walk.Prepare());
    PDF_TRY(walk.SelectAt(UnitOffset(offset)));
    const CPdfLayoutFont* font = nullptr;
    double top = 0;
    double bottom = 0;
    PDF_TRY(walk.FontExtent(font, top, bottom));
    middle = walk.Baseline(LocateLine(offset)) + (top + bottom) / 2;
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::ExtractText(size_t offset, size_t count, CPdfStringBuffer& text) const
{
    PDF_TRY(CharacterCheck(offset, count));
    const size_t first = UnitOffset(offset);
    size_t rest = UnitOffset(offset + count) - first;
    size_t inNode = 0;
    CPdfRichTextText* node = FindTextNode(first, inNode);
    if (!node)
        return TPdfError::InvalidArgument;
    while (rest > 0) {
        const std::u16string_view part = node->Text().View().substr(inNode, rest);
        PDF_TRY(text.Append(part));
        rest -= part.size();
        inNode = 0;
        if (rest > 0 && (node == m_last || !(node = PdfNextTextNode(*node))))
            return TPdfError::InvalidArgument;
    }
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::ExtractShownText(size_t offset, size_t count, CPdfStringBuffer& text) const
{
    PDF_TRY(CharacterCheck(offset, count));
    const size_t first = UnitOffset(offset);
    return text.Append(Text().substr(first, UnitOffset(offset + count) - first));
}

TPdfError CPdfVariableParagraph::AddGlyphStarts(size_t offset, size_t count, size_t unit,
                                                CPdfVector<size_t>& starts) const
{
    PDF_TRY(CharacterCheck(offset, count));
    for (const auto& line : m_lines) {
        for (const CPdfVariableLine::TGlyph& glyph : line->Glyphs()) {
            if (count == 0)
                return TPdfError::None;
            if (offset > 0) {
                --offset;
                continue;
            }
            PDF_TRY(starts.Add(unit));
            unit += glyph.count;
            --count;
        }
    }
    return TPdfError::None;
}
