/*
 * Breaks a page's text and graphics boxes into lines of a given width, then draws a slice of those
 * lines or feeds them to a text loader. Layout must come first: it stores where lines start, how
 * high they are and the scale of each item, and Draw and the line queries read that. Both passes
 * walk the items through ForEachItem and count positions alike, one for each UTF-16 unit and one
 * for each box, so the painter finds its line by comparing its position with the stored starts. A
 * changed text, scale, width or rotation needs a new Layout.
 */
#include "text/text_reflow.h"

#include "content/graphics_state.h"
#include "core/scope.h"
#include "document/page.h"
#include "fonts/font.h"
#include "raster/graphics.h"
#include "text/page_text.h"
#include "text/page_text_loader.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// A paragraph's first line of text 12 high takes 18, the extra 6 lying above the text.
constexpr double kFirstLineFactor = 1.5;

/// The run's height as the page shows it.
double DrawnHeight(const CPdfTextCharSequence& run)
{
    // Subtracting the transformed origin removes the matrix's translation, which leaves the length
    // of the height vector even under rotation.
    return std::sqrt((run.matrix.Transform({0, run.height}) - run.matrix.Transform({})).LenSq());
}

/// Reflowed units of the run's text space. Text shown at size 0 has no height: it takes no room and draws nothing.
double RunScale(const CPdfTextCharSequence& run, double scale)
{
    // Heights and advances are both multiplied by this. With a height of 10 drawn 20 high and a
    // scale of 1.5, the result is 20 * 1.5 / 10 = 3, so the run becomes 30 high.
    return run.height > 0 ? DrawnHeight(run) * scale / run.height : 0;
}

/// The region's extent on the page as it is shown.
CPdfPoint BoxSize(const CPdfGraphicsCollector& collector, size_t box, int32_t rotation)
{
    // The region goes back from device to page space, which knows nothing of the page's rotation.
    // At 90 or 270 degrees width and height therefore change places: 200 by 100 becomes 100 by
    // 200.
    const CPdfRect onPage = collector.DeviceToPage().TransformBounds(collector.Boxes()[box].region);
    return rotation % 180 == 0 ? CPdfPoint{onPage.Width(), onPage.Height()}
                               : CPdfPoint{onPage.Height(), onPage.Width()};
}

/// Visits the items in reading order as (entry, run or null, box or -1); the entry indexes the item scales. Graphics
/// boxes stand in the order only; a run inside one is drawn with it.
template <typename Visit>
TPdfError ForEachItem(const CPdfText& text, Visit visit)
{
    // Entries below the run count are runs, and those from there on are boxes: with 5 runs, entry
    // 7 is box 2. Without an order the runs come as stored and the collector is left out, so no
    // box is visited and no run is held back as part of one. The first failure of `visit` ends the
    // walk.
    const auto runs = text.Runs();
    const CPdfGraphicsCollector* const collector = text.Order().empty() ? nullptr : text.GraphicsCollector();
    const auto isBox = [&](size_t box) {
        // A negative index turns into a huge size_t and fails the range check, so a run with such
        // a graphicsBox counts as standing outside any box.
        return collector && box < collector->BoxCount() && !collector->Boxes()[box].isDeleted;
    };
    const auto visitEntry = [&](size_t entry) {
        if (entry < runs.size())
            return isBox(size_t(runs[entry]->graphicsBox)) ? TPdfError::None : visit(entry, runs[entry].get(), -1);
        return isBox(entry - runs.size()) ? visit(entry, nullptr, int32_t(entry - runs.size())) : TPdfError::None;
    };
    if (text.Order().empty()) {
        for (size_t i = 0; i < runs.size(); ++i)
            PDF_TRY(visitEntry(i));
        return TPdfError::None;
    }
    // Negative entries are skipped, as are boxes that are deleted or out of range.
    for (const int32_t entry : text.Order())
        if (entry >= 0)
            PDF_TRY(visitEntry(size_t(entry)));
    return TPdfError::None;
}

}  // namespace

// Empties the layout, so that laying out again does not add to the old lines. Until the next
// Layout, Draw refuses to work and the line queries answer 0.
void CPdfTextReflowPrint::Reset()
{
    m_lineStarts.Clear();
    m_lineHeights.Clear();
    m_itemScales.Clear();
    m_totalHeight = 0;
}

// While lines are being laid, m_lineStarts is one entry ahead of m_lineHeights, since the line in
// progress has a start but no height yet. The last statement adds that height and brings the two
// to the same size, which the painter relies on when it indexes both by line.
TPdfError CPdfTextReflowPrint::Layout(const CPdfText& text, double scale, double width, int32_t rotation)
{
    Reset();
    m_width = width;
    m_rotation = rotation;
    PDF_TRY(m_lineStarts.Add(0));
    const CPdfGraphicsCollector* const collector = text.GraphicsCollector();
    // One scale for each run, then one for each box, matching the entry numbers that ForEachItem
    // passes on. Draw compares this size with its text.
    PDF_TRY(m_itemScales.SetSize(text.Runs().size() + (collector ? collector->BoxCount() : 0)));

    double minLineHeight = INFINITY;
    size_t units = 0;
    size_t rightToLeftUnits = 0;
    for (const CPdfText::CRunPtr& run : text.Runs()) {
        minLineHeight = std::min(minLineHeight, DrawnHeight(*run) * scale);
        units += run->Length();
        if (!run->IsEmpty() && PdfIsRightToLeftChar(run->Text()[0]))
            rightToLeftUnits += run->Length();
    }
    // Without runs the minimum is still infinite, and would make the height of a line with a box
    // infinite too.
    minLineHeight = std::isfinite(minLineHeight) ? minLineHeight : 0;
    // Right to left needs more than half of the units, each run being judged by its first one: 6
    // of 10 is enough, 5 of 10 is not. An empty text stays left to right.
    m_isRightToLeft = units < 2 * rightToLeftUnits;

    // The line in progress: its height, its advance, and where it may break (after its last space).
    double height = 0;
    double advance = 0;
    std::optional<int32_t> breakAt;
    double advanceAtBreak = 0;
    bool isFirstLine = true;
    int32_t position = 0;
    bool endsInText = false;
    // Closes the current line and opens one at `next`. The break point is dropped because it
    // belongs to the closed line. `height` and `advance` are left to the caller, who knows what
    // moves on to the new line.
    const auto endLine = [&](double lineHeight, int32_t next) {
        PDF_TRY(m_lineHeights.Add(lineHeight));
        m_totalHeight += lineHeight;
        breakAt.reset();
        advanceAtBreak = 0;
        isFirstLine = false;
        return m_lineStarts.Add(next);
    };
    // A paragraph's first line stands apart from the one above it: by half its text, or by half the smallest text.
    const auto firstLineHeight = [&](bool afterBox) {
        if (!isFirstLine)
            return height;
        // For a line that is closed by a box, the extra depends on the smallest text: a height of
        // 200 with text of 8 gives 204, where a factor of 1.5 would give 300.
        return afterBox ? height + (kFirstLineFactor - 1) * minLineHeight : kFirstLineFactor * height;
    };
    const auto endParagraph = [&](bool afterBox) {
        PDF_TRY(endLine(firstLineHeight(afterBox), position));
        isFirstLine = true;
        height = advance = 0;
        return TPdfError::None;
    };

    const auto layRun = [&](size_t entry, const CPdfTextCharSequence& run) {
        const double runScale = RunScale(run, scale);
        m_itemScales[entry] = runScale;
        const double runHeight = runScale * run.height;
        height = std::max(height, runHeight);
        for (size_t i = 0; i < run.Length(); ++i) {
            const double unitAdvance = run.Advances()[i] * runScale;
            advance += unitAdvance;
            // The second condition keeps at least one item on each line, so a unit wider than the
            // whole width stands alone and does not open empty lines without end.
            if (advance > width && position > m_lineStarts.Last()) {
                const int32_t next = breakAt.value_or(position);
                // The units after the last space move down with this one. If the advance is 105
                // and was 80 at the space, the new line begins with 25. Without a space the line
                // breaks right before this unit, which is then all the new line holds.
                advance = breakAt ? advance - advanceAtBreak : unitAdvance;
                PDF_TRY(endLine(firstLineHeight(false), next));
                height = runHeight;
                // What follows the last space may still be too wide with this unit: it then breaks here too.
                if (advance > width && position > next) {
                    PDF_TRY(endLine(height, position));
                    advance = unitAdvance;
                }
            }
            ++position;
            // The space itself stays on the line it ends, as the break lies after it.
            if (run.Text()[i] == u' ') {
                breakAt = position;
                advanceAtBreak = advance;
            }
        }
        endsInText = true;
        // A newline counts as a paragraph's end when it is the run's last unit. The position is
        // already past it, so the next line starts with the following item.
        return !run.IsEmpty() && run.Text().back() == u'\n' ? endParagraph(false) : TPdfError::None;
    };

    const auto layBox = [&](size_t entry, int32_t box) {
        const CPdfPoint size = BoxSize(*collector, size_t(box), rotation);
        double boxScale = scale;
        double drawnWidth = size.x * scale;
        // A box too wide for the line shrinks to fit: 600 at scale 1 in a width of 300 gets a
        // scale of 0.5, which halves its height as well.
        if (drawnWidth > width) {
            boxScale = width / size.x;
            drawnWidth = width;
        }
        m_itemScales[entry] = boxScale;
        advance += drawnWidth;
        if (advance > width && position > m_lineStarts.Last()) {
            // The break comes right before the box, not after the last space, so the text ahead of
            // it stays where it is.
            PDF_TRY(endLine(firstLineHeight(true), position));
            height = 0;
            advance = drawnWidth;
        }
        height = std::max(height, boxScale * size.y);
        ++position;
        endsInText = false;
        return collector->Boxes()[box].isLineBreakAfter ? endParagraph(true) : TPdfError::None;
    };

    PDF_TRY(ForEachItem(text, [&](size_t entry, const CPdfTextCharSequence* run, int32_t box) {
        return run ? layRun(entry, *run) : layBox(entry, box);
    }));
    // Text at the end keeps a line's height of margin below it.
    m_totalHeight += endsInText ? 2 * height : height;
    return m_lineHeights.Add(height);
}

size_t CPdfTextReflowPrint::GetLineAt(double y) const
{
    double bottom = 0;
    for (size_t line = 0; line < m_lineHeights.Size(); ++line) {
        bottom += m_lineHeights[line];
        if (y <= bottom)
            return line;
    }
    return m_lineHeights.IsEmpty() ? 0 : m_lineHeights.Size() - 1;
}

size_t CPdfTextReflowPrint::GetLineOfPosition(int32_t position) const
{
    const auto after = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    return after == m_lineStarts.begin() ? 0 : size_t(after - m_lineStarts.begin()) - 1;
}

double CPdfTextReflowPrint::GetLineTop(size_t line) const
{
    // A line number that is too large gives the top of the last line.
    line = std::min(line, m_lineHeights.IsEmpty() ? 0 : m_lineHeights.Size() - 1);
    double top = 0;
    for (size_t i = 0; i < line; ++i)
        top += m_lineHeights[i];
    return top;
}

/// Walks the layout's lines with a pen, drawing what reaches into the slice.
class CPdfTextReflowPrint::CPainter {
public:
    // Keeps references to all but the numbers, so layout, page, text and graphics must outlive the
    // painter. Items have to be drawn in layout order, as the pen's line never goes back up.
    CPainter(const CPdfTextReflowPrint& layout, CPdfPage& page, const CPdfText& text, CPdfGraphics& graphics,
             CPdfTextLoader* loader, double offset, double visibleHeight)
        : m_layout(layout),
          m_page(page),
          m_text(text),
          m_graphics(graphics),
          m_loader(loader),
          m_offset(offset),
          m_visibleHeight(visibleHeight)
    {
        StartLine(0);
    }

    TPdfError DrawRun(const CPdfTextCharSequence& run, double runScale)
    {
        bool isStyled = false;
        for (size_t from = 0; from < run.Length();) {
            MoveTo(int32_t(m_position));
            // Cuts the run where the layout broke it: with the run's first unit at position 20 and
            // the next line starting at 25, `to` is 5 and the rest follows on the next line. After
            // MoveTo the next start lies beyond the position, so each round takes at least one
            // unit.
            const size_t to = std::min(run.Length(), NextLineStart() - m_position + from);
            double width = 0;
            for (size_t i = from; i < to; ++i)
                width += run.Advances()[i] * runScale;
            const double x = Advance(width);
            if (runScale > 0 && IsLineVisible()) {
                // The style is set once, at the run's first visible stretch, so runs outside the
                // slice cost no font lookup.
                if (!std::exchange(isStyled, true))
                    PDF_TRY(SetStyle(run, runScale));
                PDF_TRY(DrawUnits(run, runScale, from, to, x));
            }
            m_position += to - from;
            from = to;
        }
        return TPdfError::None;
    }

    TPdfError DrawBox(const TPdfGraphicsBox& box, CPdfPoint size, double boxScale)
    {
        MoveTo(int32_t(m_position));
        // Must be asked before the position moves past the box.
        const bool startsLine = m_position == size_t(m_layout.m_lineStarts[m_line]);
        ++m_position;
        const double x = Advance(boxScale * size.x);
        if (!IsLineVisible())
            return TPdfError::None;
        const double lineTop = m_lineTop - m_offset;
        const double lineHeight = m_layout.m_lineHeights[m_line];
        const double height = boxScale * size.y;
        // A box that has a line to itself is centred in the line's height, which shares the
        // paragraph's extra space above and below it: 200 in a line of 204 starts 2 down. Other
        // boxes stand on the line's bottom.
        const double top =
            startsLine && box.isLineBreakAfter ? lineTop + (lineHeight - height) * 0.5 : lineTop + lineHeight - height;
        const CPdfRect clip{x, top, x + boxScale * size.x, top + height};

        PDF_TRY(m_graphics.SaveState());
        // Runs on each way out, failures included, so that neither the clip and matrix nor the
        // filter reach the items that follow.
        const CPdfScopeExit restore([&] {
            m_graphics.ResetTextShowFilter();
            PdfIgnore(m_graphics.RestoreState());
        });
        PDF_TRY(m_graphics.ClipRectangle(clip));
        m_graphics.State().ctm = PlaceBox(box, boxScale, clip);
        m_graphics.SetTextShowFilter(box.ordinals);
        // Runs through the whole page's contents for each visible box, with the clip and the box's
        // ordinals to narrow down what shows.
        return m_page.DrawContents(m_graphics, CPdfPage::TLoadContentFlags::DrawContent);
    }

private:
    /// The page as it is shown, at the box's scale, with the box's region on the clip.
    CPdfMatrix PlaceBox(const TPdfGraphicsBox& box, double boxScale, const CPdfRect& clip) const
    {
        const CPdfRect shown = m_page.GetRotationMatrix().TransformBounds(m_page.CropBox());
        CPdfMatrix matrix;
        static_cast<void>(m_page.FitBoxMatrix(matrix, 0, 0, boxScale * shown.Width(), boxScale * shown.Height()));
        const CPdfGraphicsCollector& collector = *m_text.GraphicsCollector();
        const CPdfRect placed = matrix.TransformBounds(collector.DeviceToPage().TransformBounds(box.region));
        // Both rectangles have the same scale, so bringing one corner together aligns them: a
        // region placed at 40 whose clip starts at 10 moves by -30.
        return matrix * CPdfMatrix::Translation(clip.left - placed.left, clip.bottom - placed.bottom);
    }

    size_t NextLineStart() const
    {
        const auto& starts = m_layout.m_lineStarts;
        // The last line has no end. Half of SIZE_MAX leaves room for DrawRun to add its index
        // without wrapping round.
        return m_line + 1 < starts.Size() ? size_t(starts[m_line + 1]) : SIZE_MAX / 2;
    }

    void StartLine(size_t line)
    {
        m_line = line;
        // Right-to-left lines are filled from the right edge towards 0.
        m_pen = m_layout.m_isRightToLeft ? m_layout.m_width : 0;
    }

    /// Goes down to the line that holds the position.
    void MoveTo(int32_t position)
    {
        while (m_line + 1 < m_layout.m_lineStarts.Size() && position >= m_layout.m_lineStarts[m_line + 1]) {
            m_lineTop += m_layout.m_lineHeights[m_line];
            StartLine(m_line + 1);
        }
    }

    /// Moves the pen over a stretch of this width, and answers where the stretch starts on the left.
    double Advance(double width)
    {
        // Going right to left, the pen's new place is the stretch's left edge: from 300, a width
        // of 40 gives 260. Going left to right, it is the old place.
        if (m_layout.m_isRightToLeft)
            return m_pen -= width;
        return std::exchange(m_pen, m_pen + width);
    }

    bool IsLineVisible() const
    {
        // Lines that merely touch the slice are left out. For an offset of 100 and a height of 50,
        // a line from 95 to 105 is visible, and one that starts at 150 is not.
        const double top = m_lineTop - m_offset;
        return top < m_visibleHeight && top + m_layout.m_lineHeights[m_line] > 0;
    }

    TPdfError SetStyle(const CPdfTextCharSequence& run, double runScale)
    {
        CPdfGraphicsState& state = m_graphics.State();
        state.fontSize = runScale * run.fontSize;
        PDF_TRY(state.SetDeviceColorSpace(TPdfPaint::Fill, &m_page.Document(), "DeviceRGB"));
        // Red is in the highest of the three bytes: 0xFF8000 gives 1, about 0.5 and 0.
        for (size_t c = 0; c < 3; ++c)
            PDF_TRY(state.Color(TPdfPaint::Fill).SetComponent(c, double(run.color >> (16 - 8 * c) & 0xFF) / 255));
        CPdfFont* font = nullptr;
        PDF_TRY(FindFont(run, font));
        return font ? state.SetFont(*font, run.fontName.View()) : TPdfError::None;
    }

    TPdfError DrawUnits(const CPdfTextCharSequence& run, double runScale, size_t from, size_t to, double x)
    {
        // The descent line lies on the line's bottom, y downwards; the run's shift lifts it.
        const double lineBottom = m_lineTop - m_offset + m_layout.m_lineHeights[m_line];
        const double descentLine = lineBottom - runScale * run.baselineShift;
        const double fontSize = run.fontSize;
        if (m_loader) {
            // Text space has y upwards and the slice has it downwards, hence the -1. The two
            // heights after it are given as fractions of the font size: with height 12, depth 3
            // and size 10 they are 0.9 and -0.3.
            const CPdfMatrix toDevice{1, 0, 0, -1, x, descentLine};
            PDF_TRY(m_loader->BeginTextShow(toDevice, m_graphics.State(), (run.height - run.descentDepth) / fontSize,
                                            -run.descentDepth / fontSize,
                                            run.ordinals.IsEmpty() ? 0 : run.ordinals[0]));
        }
        CPdfFont* const font = m_graphics.State().GetFont();
        double pen = x;
        for (size_t i = from; i < to; ++i) {
            const uint16_t code = run.Codes()[i];
            // Without a font, a code or a target nothing is drawn, but the unit still reaches the
            // loader and moves the pen.
            if (font && code != 0 && m_graphics.HasTarget()) {
                m_graphics.TextMatrix() = {1, 0, 0, -1, pen, descentLine - runScale * run.descentDepth};
                // The advance that the font reports is ignored. The pen follows the run's
                // advances, with which Layout measured the lines.
                double unused = 0;
                PDF_TRY(OnlyFatal(font->DrawGlyph(code, m_graphics, unused)));
            }
            if (m_loader)
                PDF_TRY(m_loader->AddChar(run.Text()[i], code, run.Advances()[i] * runScale));
            pen += run.Advances()[i] * runScale;
        }
        return TPdfError::None;
    }

    /// Null when the resources have no such font, or it cannot be made.
    TPdfError FindFont(const CPdfTextCharSequence& run, CPdfFont*& font)
    {
        // The same font name can mean different fonts in different resources, so the form is part
        // of the key: F1 shown by form 12 0 is kept apart from the page's own F1.
        CPdfAsciiStringBuffer key;
        if (!run.form.IsNull())
            PDF_TRY(key.AppendFormatted("/%u-%u-", run.form.number, run.form.generation));
        PDF_TRY(key.Append(run.fontName.View()));
        if ((font = m_fonts.Find(key.View())))
            return TPdfError::None;

        CPdfAutoReleasePtr<const CPdfDictionary> resources;
        PDF_TRY(FindResources(run.form, resources));
        CPdfResolver resolver(m_page.Document());
        const CPdfDictionary* fonts = nullptr;
        const CPdfObject* entry = nullptr;
        if (!resources || Failed(resources->GetValueEx("Font", fonts, resolver)) ||
            !(entry = fonts->Find(run.fontName.View())))
            return TPdfError::None;
        CPdfFontPtr created;
        PDF_TRY(OnlyFatal(CPdfFont::Create(m_page.Document(), *entry, resources, created)));
        if (!created)
            return TPdfError::None;
        // `created` ends with this call while the caller goes on using a plain pointer, so the
        // font goes into the cache first. Fonts that are not found are not remembered, and the
        // next run looks again.
        PDF_TRY(m_fonts.Add(key.View(), *created));
        font = created;
        return TPdfError::None;
    }

    /// Of the form that showed the run, or of the page. Unexpected when a form or its resources are no dictionary.
    TPdfError FindResources(CPdfObjectIdentifier form, CPdfAutoReleasePtr<const CPdfDictionary>& resources) const
    {
        if (form.IsNull())
            return PageResources(resources);
        CPdfDictionaryPtr dictionary;
        if (Failed(m_page.Document().LoadDictionary(form, dictionary)))
            return TPdfError::Unexpected;
        CPdfResolver resolver(m_page.Document());
        const CPdfDictionary* own = nullptr;
        const TPdfError error = dictionary->GetValueEx("Resources", own, resolver);
        // A form without resources of its own uses the page's.
        if (error == TPdfError::NotFound)
            return PageResources(resources);
        if (Failed(error))
            return TPdfError::Unexpected;
        // `own` is part of the form's dictionary, which is let go on return, so it needs a
        // reference of its own.
        resources = PdfRetain(own);
        return TPdfError::None;
    }

    TPdfError PageResources(CPdfAutoReleasePtr<const CPdfDictionary>& resources) const
    {
        CPdfDictionaryPtr copy;
        PDF_TRY(m_page.GetResources(copy));
        resources = std::move(copy);
        return TPdfError::None;
    }

    const CPdfTextReflowPrint& m_layout;
    CPdfPage& m_page;
    const CPdfText& m_text;
    CPdfGraphics& m_graphics;
    CPdfTextLoader* const m_loader;
    const double m_offset;
    const double m_visibleHeight;
    CPdfFontCache m_fonts;

    // The line in progress, and its top measured from the layout's start, not the slice's.
    // DrawUnits, DrawBox and IsLineVisible subtract the offset themselves.
    size_t m_line = 0;
    double m_lineTop = 0;
    double m_pen = 0;
    size_t m_position = 0;
};

TPdfError CPdfTextReflowPrint::Draw(CPdfPage& page, const CPdfText& text, double offset, const TPdfBitmap* target,
                                    CPdfTextLoader* loader, const TStopQuery& stop)
{
    const CPdfGraphicsCollector* const collector = text.GraphicsCollector();
    // Refuses to draw before a Layout, or with a text whose number of items differs. Another text
    // with the same number would pass, so the caller must give the one that was laid out.
    if (m_lineHeights.IsEmpty() || m_itemScales.Size() != text.Runs().size() + (collector ? collector->BoxCount() : 0))
        return TPdfError::InvalidArgument;
    CPdfSet<CPdfObjectIdentifier> excluded;
    PDF_TRY(page.Document().GetHiddenOCGroupIds(excluded));
    CPdfGraphics graphics;
    PDF_TRY(graphics.Init({}, target, loader, &excluded));

    // Without a target the slice is as high as the whole layout, so with an offset of 0 the loader
    // gets the text of all lines.
    CPainter painter(*this, page, text, graphics, loader, offset, target ? double(target->height) : m_totalHeight);
    PDF_TRY(ForEachItem(text, [&](size_t entry, const CPdfTextCharSequence* run, int32_t box) {
        if (stop && stop())
            return TPdfError::Canceled;
        if (run)
            return painter.DrawRun(*run, m_itemScales[entry]);
        PDF_TRY(painter.DrawBox(collector->Boxes()[box], BoxSize(*collector, size_t(box), m_rotation),
                                m_itemScales[entry]));
        // A box can take long, as it draws the page's contents, so the query is asked again after
        // it.
        return stop && stop() ? TPdfError::Canceled : TPdfError::None;
    }));
    // Hands over the run still being gathered. A cancelled or failed walk returns before this.
    return loader ? loader->FlushRun() : TPdfError::None;
}
